// The multi-working-set session: replicates any number of working sets over
// one MultiplexedMsgConnection, on five channels each way. Either side adds
// and removes working sets, each named by a 16-byte TWorkingSetId, at any
// time; a WorkingSetIpcState serves each one on the connection.
//
//   channel 0   the handshake: protocol id (28 bytes) and version, once, first
//   channel 1   start: slot, working-set id, data set id, SiteId, vector time
//   channel 2   end: slot
//   channel 3   slot, then one message of the replication of objects on demand
//   channel 4   slot, then one delta
//
// The slot, a compact unsigned integer, is the sender's number of the
// working set on the connection; the receiver learns it from the start.
//
// Lock order: the session's mutex, then a space's lock; the request queue's
// mutex is taken alone. The messages of each working set are read and
// written inside Exclusive transactions of its machine's space.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "ovObject/IObject.h"
#include "ovObject/ObjectValueOps.h"
#include "ovUtils/Archive.h"
#include "ovUtils/PagedBuffer.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "tcp/MultiplexedMsgConnection.h"

namespace orvo {

class DeltaRW;
class MwsipcSession;
class WorkingSetMachine;
class PSpace;
class RodSession;

// Names one working set on a multi-working-set connection (a typedef of the
// module's reflection).
using TWorkingSetId = Guid;

// Peer slots from this number on are refused.
inline constexpr uint32 kMaxMwsipcPeerSlots = 65536;

enum ESendStatus : int32 { SS_NotStarted = 0, SS_Started = 1, SS_PendingEnd = 2, SS_Ended = 3 };
enum EReceiveStatus : int32 { RS_NotStarted = 0, RS_Started = 1, RS_Ended = 2 };

// One working set on the connection, as the session's writer and reader
// see it; used under the session's mutex only.
class WorkingSetIpcState final : public IObjectBaseMixin<WorkingSetIpcState> {
 public:
  WorkingSetIpcState(MwsipcSession* session, const TWorkingSetId& wsid, WorkingSetMachine* machine, int32 slot);
  // Closes the DeltaRW and the RodSession and tells the session's handler
  // that the machine is no longer used. Outside the space's lock.
  ~WorkingSetIpcState() override;
  WorkingSetIpcState(const WorkingSetIpcState&) = delete;
  WorkingSetIpcState& operator=(const WorkingSetIpcState&) = delete;

  // IMoreToSend: the session's.
  void NotifyMoreToSend();
  AnyInterface QueryInterface(const ReflectedInterface& i);

  // Back to a state that has sent and received nothing (the working set was
  // added again before its end completed).
  void Reset();
  // Writes the next message for the peer into ar: true with its channel,
  // false when there is none now.
  bool WriteNext(Archive& ar, int32& channel);
  // A message of the peer (after the session's prefix): 0 or an error code.
  int32 Read(InputArchive in, int32 channel);

  MwsipcSession* const session;
  const TWorkingSetId wsid;
  WorkingSetMachine* const machine;
  PSpace* const pspace;
  const int32 slot;
  bool wanted = false;
  int32 peerSlot = -1;
  DeltaRW* deltaRW = nullptr;
  RodSession* rodSession = nullptr;  // owned; made with the state
  bool lastWasDelta = false;
  ESendStatus sendStatus = SS_NotStarted;
  EReceiveStatus receiveStatus = RS_NotStarted;

 private:
  void CloseDeltaRW();
  // Made and closed with the space current, outside its lock (a
  // RodSession takes it, and waits for its agent).
  void OpenRodSession();
  void CloseRodSession();
  int32 ReadStart(InputArchive in);
};

class MwsipcSession final : public IMessageWriter, public IMessageReader, public IObjectBaseMixin<MwsipcSession> {
 public:
  // handler: an IMwsipcSessionHandler pair, or null.
  MwsipcSession(MultiplexedMsgConnection* connection, const WsipcHeader& header, AnyInterface handler);
  // Destroys every state.
  ~MwsipcSession() override;
  MwsipcSession(const MwsipcSession&) = delete;
  MwsipcSession& operator=(const MwsipcSession&) = delete;

  // ---- the reflected methods: requests that take effect when the writer
  // next runs; they never wait for it.

  // Shares the working set of that id, served by the machine.
  void AddWorkingSet(const TWorkingSetId& wsid, WorkingSetMachine* wsm);
  // Ends sharing it.
  void RemoveWorkingSet(const TWorkingSetId& wsid);

  // ---- IMessageWriter and IMessageReader; Release drops one of the
  // connection's two references, the last destroys the session.
  void Release() override;
  int32 GetNextMessageSize(int32& channel) override;
  void WriteMessage(octet* destination, int32 size) override;
  int32 ReadMessage(const octet* data, int32 size, int32 channel) override;

  // IMoreToSend: kicks the connection's writer.
  void NotifyMoreToSend();
  // A delta of the peer was applied (MultiplexedMsgConnection); advanced:
  // it brought changes.
  void NoteSyncCompleted(bool advanced);
  AnyInterface QueryInterface(const ReflectedInterface& i);

  AnyInterface GetHandler() const { return handler_; }
  // Whether a failure ended sending: the writer answers -2 from then on.
  bool SendingFailed() const { return sendingFailed_; }
  // The state in this side's slot, or null (under no lock: for tests, while
  // the session is idle).
  WorkingSetIpcState* GetState(size_t slot) const { return slot < states_.size() ? states_[slot] : nullptr; }
  size_t GetNumSlots() const { return states_.size(); }

 private:
  struct Request {
    TWorkingSetId wsid;
    WorkingSetMachine* machine;  // null: a removal
  };

  bool WriteNext(Archive& body, int32& channel, int32& slot);
  // Resets or destroys the states that have ended both ways; true when it
  // reset one (which then has a start to send).
  bool Sweep();
  // Under the mutex: the sweep, then the queued requests; true when a state
  // may have something new to send.
  bool Update();
  void Apply(const Request& r);
  WorkingSetIpcState* Find(const TWorkingSetId& wsid) const;
  WorkingSetIpcState* MakeState(const TWorkingSetId& wsid, WorkingSetMachine* machine);
  void DestroyState(WorkingSetIpcState* state);
  int32 Read(InputArchive in, int32 channel);
  int32 ReadHandshake(const octet* data, int32 size);

  const WsipcHeader header_;
  const AnyInterface handler_;
  std::atomic<int32> refCount_{2};
  MultiplexedMsgConnection* connection_;

  bool handshakeSent_ = false;      // the writer's
  bool handshakeReceived_ = false;  // the reader's
  bool sendingFailed_ = false;      // the writer's

  // The message between GetNextMessageSize and WriteMessage.
  PagedBuffer prefixBuffer_;
  PagedBuffer bodyBuffer_;

  std::mutex mutex_;  // guards the tables and the states
  std::vector<WorkingSetIpcState*> states_;     // by this side's slot; null: free
  std::vector<WorkingSetIpcState*> peerSlots_;  // by the peer's slot

  std::mutex requestMutex_;
  std::vector<Request> requests_;
};

// A new session on the connection, registered as writer on its next 5
// outgoing channels and as reader on its next 5 incoming ones, with the
// protocol header it sends and expects and its handler (null for none).
// Before the connection starts.
MwsipcSession* AttachMwsipcSession(MultiplexedMsgConnection* connection, const WsipcHeader& header,
                                   AnyInterface handler = {});

}  // namespace orvo
