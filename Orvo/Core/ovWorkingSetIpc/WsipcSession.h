// The working-set session: replicates one working set between two processes
// over one MultiplexedMsgConnection, on three channels each way.
//
//   channel 0   the handshake, exactly once, first
//   channel 1   messages of the replication of objects on demand
//   channel 2   the start message, then deltas
//
// Handshake: the protocol id (the product name in ASCII, padded with zero
// bytes to 28), the protocol version (int32 little-endian), the data set id
// of the working set (16 bytes) and, from offset 48, the sender's host
// information (WsipcHostInfo's binary form), which receivers may do
// without. The start message: the sender's SiteId (16 bytes), then its
// vector time in the connection form (SerialiseFullVectorTime).
//
// Every message is read and written with the machine's persistent space
// and its object space current, inside an Exclusive transaction of that
// space. On a connection with a socket, none of that runs on the pool's
// I/O workers: they answer the handshake (from the data set id the
// machine keeps for any thread) and read the peer's handshake and start;
// every other message is made, and every other message of the peer
// applied, as a step on the pool's work threads (IocpPool::PostWork), one
// step of a session at a time, queued behind the other sessions' steps.
// Until its start is sent a session's steps are urgent, so a newcomer gets
// its start while others' large messages are made. A peer's message taken
// for a step pauses reading on its connection until it was applied. The
// collections of what the peer lacks are made only once room for its
// first delta is had in the send budget, so peers that take nothing hold
// a bounded number of them. A message for a peer that lacks a long
// history (a joiner's first) is made by one session of a machine at a
// time, and in slices: between them the step lets go of the space's lock
// until each thread waiting for it had it, so a player's small delta and
// a local edit wait for one slice, not for the messages of every joiner. A session whose connection was let go makes
// and applies nothing more (a message being made is abandoned) and is
// freed once its last step ends. Without a socket (tests) the session
// works on the caller's thread. Peers are not authenticated: whoever
// reaches the port and presents the protocol id reads and writes the
// working set.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <vector>

#include "ovObject/IObject.h"
#include "ovOperation/VectorTime.h"
#include "ovPersistStore/PSpace.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Guid.h"
#include "ovUtils/PagedBuffer.h"
#include "ovWorkingSetIpc/gen/WsipcHostInfo.h"
#include "tcp/MultiplexedMsgConnection.h"

namespace orvo {

class DeltaRW;
class RodSession;
class TextWriter;
class WorkingSetMachine;

inline constexpr const char* kWsipcProductName = "OrvoTessel";
inline constexpr int32 kWsipcProtocolVersion = 25;
inline constexpr int32 kWsipcProtocolIdSize = 28;
// Protocol id and version.
inline constexpr int32 kWsipcHeaderSize = 32;
// Header and data set id: the handshake without host information.
inline constexpr int32 kWsipcHandshakeSize = 48;
// The largest handshake read: host information is a few names.
inline constexpr int32 kWsipcMaxHandshakeSize = 4096;
// Traces show at most this many characters of a peer's host information.
inline constexpr int32 kWsipcMaxTracedHostInfo = 512;

// The first two fields of a handshake.
struct WsipcHeader {
  octet bytes[kWsipcHeaderSize] = {};
};
// The header of a product name (cut to 28 bytes) and version.
WsipcHeader MakeWsipcHeader(const char* productName = kWsipcProductName, int32 version = kWsipcProtocolVersion);

// Checks the 32 header bytes of a peer's handshake against ours: 0 when the
// protocol ids agree (the version is not compared), else 10043 after
// tracing "bad protocol id [name:version]" with the name's printable
// characters. `prefix` starts the trace line.
int32 CheckWsipcPeerHeader(const octet* peer, const WsipcHeader& ours, const char* prefix);

// Reads a peer's handshake (channel 0) without acting on it: 24 for one
// shorter than 48 bytes or longer than kWsipcMaxHandshakeSize, or whose host
// information does not end exactly at its end, 10043 for another protocol
// id (traced as the session traces them), else 0 with the data set id and
// the host information (left as it was when absent; hasHostInfo tells).
int32 ParseWsipcHandshake(const octet* data, int32 size, const WsipcHeader& ours, Guid& dataSetId,
                          WsipcHostInfo& hostInfo, bool& hasHostInfo);

// Writes the printed form of host information with the control characters
// of its strings escaped (they come from a peer), cut after
// kWsipcMaxTracedHostInfo characters with "...".
void TraceHostInfo(TextWriter& w, const WsipcHostInfo& info);

class WsipcSession final : public IMessageWriter,
                           public IMessageReader,
                           public IObjectBaseMixin<WsipcSession>,
                           private OverlappedIO {
 public:
  // The session of the machine on the connection, which takes both
  // references; hostInfo is copied (null: an empty record). Takes no lock:
  // the replication on demand begins with the session's first step.
  WsipcSession(WorkingSetMachine* machine, MultiplexedMsgConnection* connection, const WsipcHostInfo* hostInfo);
  // Closes what the session opened of the engine (the replication on
  // demand waits for its agent): not with the space's lock held.
  ~WsipcSession() override;
  WsipcSession(const WsipcSession&) = delete;
  WsipcSession& operator=(const WsipcSession&) = delete;

  // IMessageWriter, IMessageReader: Release drops one of the connection's
  // two references; the last one destroys the session (outside the
  // space's lock: the replication on demand waits for its agent).
  void Release() override;
  int32 GetNextMessageSize(int32& channel) override;
  void WriteMessage(octet* destination, int32 size) override;
  int32 ReadMessage(const octet* data, int32 size, int32 channel) override;

  // IMoreToSend: kicks the connection's writer, from any thread, and nothing
  // more (the engine calls it under its mutex).
  void NotifyMoreToSend();

  AnyInterface QueryInterface(const ReflectedInterface& i);

  // The most bytes of one delta message sent (DeltaRW::SetMessageBudget):
  // below the frame limit of the peer's reader. 0, the default, keeps the
  // engine's budget. Before the connection starts.
  void SetMessageBudget(uint64 bytes) { messageBudget_ = bytes; }

  // For tests and traces; the host information is read while the session
  // is idle, the rest at any time.
  const WsipcHostInfo& GetPeerHostInfo() const { return peerHostInfo_; }
  bool HandshakeReceived() const {
    std::lock_guard lock(mutex_);
    return handshakeReceived_;
  }
  bool PeerStarted() const {
    std::lock_guard lock(mutex_);
    return peerStarted_;
  }
  // Whether a failure ended sending: the writer answers -2 from then on.
  bool SendingFailed() const { return sendingFailed_.load(); }

  // For tests: runs on the session's step before each delta is made (on a
  // work thread, outside the space's lock), so a test may hold the making
  // back; null for none. Deltas made by every session of the process, and
  // sessions alive.
  static void SetBeforeDeltaHook(std::function<void()> hook);
  // For tests: runs on the step between two slices of a long message,
  // under the space's lock, before it is let go; null for none.
  static void SetBetweenSlicesHook(std::function<void(WsipcSession*)> hook);
  static int64 GetDeltasMade();
  static int64 GetLiveSessions();

 private:
  enum class Written { Message, Nothing };

  // The next message into outgoing_, inside the space's transaction (which
  // waits for its lock): its size and channel, -1 for none now, -2 once
  // sending failed.
  int32 Produce(int32& channel);
  // The session's step on a work thread: applies the peer's held message,
  // or makes the next message the connection asked for.
  void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) override;
  // Posts a step unless one is queued or running; under mutex_.
  void ScheduleLocked();
  // Whether the connection was let go: nothing more is made or applied.
  bool Gone();
  // Inside a handler: TraceSessionError, through the connection while it
  // holds the session.
  void TraceError();
  // The handshake into handshake_ (known: the data set id).
  void MakeHandshake(const Guid& dataSetId);
  // The DeltaRW of the peer's start, made on first need.
  void EnsureDeltaRW();
  Written WriteNext(Archive& ar, int32& channel);
  // Whether the next delta is for a peer that lacks a long history. Under
  // the space's lock.
  bool LongDeltaDue();
  // The machine's turn to make a long message, unless another session has
  // it or asked for it before: false, the session then waits in line and
  // is kicked when it is handed the turn.
  bool TakeTurn();
  // Gives the turn back, when held, handing it to the session first in
  // line (kicked). Outside the space's lock.
  void GiveTurnBack();
  // Between two slices of a long message: lets go of the space's lock until
  // each thread that waited for it had it, and takes it back.
  void LetWaitersIn();
  // Drops a reference taken beside the connection's two.
  void DropReference();
  // Room in the send budget for a message as large as a delta's budget,
  // unless taken for this one already; false when it must wait.
  bool TakeRoom();
  // The message that room in the send budget was taken for was made, of
  // this size (0: none): the room is kept at its size or given back.
  void KeepRoomTaken(int64 bytes);
  int32 Read(InputArchive in, int32 channel);
  int32 ReadHandshake(const octet* data, int32 size);
  // The peer's start kept; under mutex_.
  int32 ReadStartLocked(InputArchive in);

  const WsipcHeader header_;
  WsipcHostInfo localHostInfo_;
  WsipcHostInfo peerHostInfo_;
  std::atomic<int32> refCount_{2};
  WorkingSetMachine* machine_;
  PSpace* pspace_;
  MultiplexedMsgConnection* connection_;  // null once the connection let the session go
  // The connection's: steps run on its work threads. Set (always to the
  // same pool) under mutex_ when the connection first asks or reads; a
  // step reads it without the lock to know whether it may make slices.
  std::atomic<IocpPool*> pool_{nullptr};
  DeltaRW* deltaRW_ = nullptr;
  uint64 messageBudget_ = 0;
  RodSession* rodSession_ = nullptr;  // owned; made by the first step

  // Touched under the space's lock only (startSent_ read anywhere).
  std::atomic<bool> startSent_{false};
  // Room in the send budget was taken for the message being made.
  bool roomTaken_ = false;
  std::atomic<bool> sendingFailed_{false};

  // The message being made by a step (or by the caller without a socket),
  // and the one between GetNextMessageSize and WriteMessage, handed over
  // from it; and its channel.
  std::unique_ptr<PagedBuffer> outgoing_ = std::make_unique<PagedBuffer>();
  std::unique_ptr<PagedBuffer> sending_ = std::make_unique<PagedBuffer>();
  int32 outgoingChannel_ = -1;
  int32 sendingChannel_ = -1;

  mutable std::mutex mutex_;  // guards what follows, and connection_ against its release
  bool handshakeSent_ = false;
  bool handshakeReceived_ = false;
  bool peerStarted_ = false;
  std::unique_ptr<FullVectorTime> peerTime_;  // the peer's start, until its DeltaRW is made
  std::vector<octet> handshake_;        // made on an I/O worker, until written
  bool handshakeDue_ = false;           // handshake_ is the message announced
  bool made_ = false;                   // a step made the message: madeSize_ (-2: sending failed), madeChannel_
  int32 madeSize_ = 0;
  int32 madeChannel_ = 0;
  bool asked_ = false;                  // the connection asked for a message a step is to make
  std::vector<octet> held_;             // the peer's message taken for a step, and its channel
  int32 heldChannel_ = -1;
  bool stepQueued_ = false;             // a step is queued or running
};

// A new session of the machine on the connection, registered as writer on
// its next 3 outgoing channels and as reader on its next 3 incoming ones;
// hostInfo null sends an empty record. Before the connection starts.
WsipcSession* AttachWsipcSession(WorkingSetMachine* machine, MultiplexedMsgConnection* connection,
                                 const WsipcHostInfo* hostInfo);

// A connection carrying one working-set session of the machine and the
// socket (associated with the pool) with the two settings records.
MultiplexedMsgConnection* CreateWsipcMsgConnection(IocpPool* pool, WorkingSetMachine* machine, SocketHandle socket,
                                                   const WsipcHostInfo* hostInfo,
                                                   const TcpMsgReaderSettings& readerSettings,
                                                   const TcpMsgWriterSettings& writerSettings);

}  // namespace orvo
