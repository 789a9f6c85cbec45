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
// and its object space current on the worker, inside an Exclusive
// transaction of that space. The connection's writer never waits for that
// lock: while another thread holds it (a long merge), the session answers
// that it has nothing now, so that the connection goes on writing what else
// it has, and a thread of the session's own writes its next message once
// the lock is free and kicks the connection's writer. Peers are not
// authenticated: whoever reaches the port and presents the protocol id
// reads and writes the working set.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ovObject/IObject.h"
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

class WsipcSession final : public IMessageWriter, public IMessageReader, public IObjectBaseMixin<WsipcSession> {
 public:
  // The session of the machine on the connection, which takes both
  // references; hostInfo is copied (null: an empty record). Takes the
  // machine's space's lock (for its replication on demand): not with it
  // held.
  WsipcSession(WorkingSetMachine* machine, MultiplexedMsgConnection* connection, const WsipcHostInfo* hostInfo);
  // Waits for the session's writing thread, which may wait for the space's
  // lock: not with it held.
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

  // For tests and traces; read while the session is idle.
  const WsipcHostInfo& GetPeerHostInfo() const { return peerHostInfo_; }
  bool HandshakeReceived() const { return handshakeReceived_; }
  bool PeerStarted() const { return peerStarted_; }
  // Whether a failure ended sending: the writer answers -2 from then on.
  bool SendingFailed() const { return sendingFailed_; }

 private:
  enum class Written { Message, Nothing };

  // The next message into outgoing_, inside the space's transaction (which
  // waits for its lock): its size and channel, -1 for none now, -2 once
  // sending failed.
  int32 Produce(int32& channel);
  // The session's writing thread: a message for each time the connection's
  // writer found the lock held.
  void WriteWhenFree();
  Written WriteNext(Archive& ar, int32& channel);
  // Room in the send budget for a message as large as a delta's budget,
  // unless taken for this one already; false when it must wait.
  bool TakeRoom();
  // The message that room in the send budget was taken for was made, of
  // this size (0: none): the room is kept at its size or given back.
  void KeepRoomTaken(int64 bytes);
  int32 Read(InputArchive in, int32 channel);
  int32 ReadHandshake(const octet* data, int32 size);
  int32 ReadStart(InputArchive in);

  const WsipcHeader header_;
  WsipcHostInfo localHostInfo_;
  WsipcHostInfo peerHostInfo_;
  std::atomic<int32> refCount_{2};
  WorkingSetMachine* machine_;
  PSpace* pspace_;
  MultiplexedMsgConnection* connection_;
  DeltaRW* deltaRW_ = nullptr;
  uint64 messageBudget_ = 0;
  RodSession* rodSession_ = nullptr;  // owned

  // Flags, each touched under the space's lock only.
  bool handshakeSent_ = false;
  bool handshakeReceived_ = false;
  bool startSent_ = false;
  bool peerStarted_ = false;
  bool sendingFailed_ = false;
  // Room in the send budget was taken for the message being made.
  bool roomTaken_ = false;

  // The message between GetNextMessageSize and WriteMessage, written by
  // the connection's writer or, while asked to (waiting_), by the
  // session's thread; and its channel.
  PagedBuffer outgoing_;
  int32 outgoingChannel_ = -1;

  // Between the connection's writer and the session's thread.
  std::mutex writeMutex_;
  std::condition_variable asked_;
  std::thread writer_;  // started the first time the lock was held
  bool waiting_ = false;   // the thread is to write the next message
  bool written_ = false;   // it did: writtenSize_ (-2: sending failed) and writtenChannel_
  int32 writtenSize_ = 0;
  int32 writtenChannel_ = 0;
  bool stopping_ = false;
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
