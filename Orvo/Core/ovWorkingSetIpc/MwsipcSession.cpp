/*
 * Carries many working sets over one connection. The session frames messages and keeps the slot
 * tables, while a state object per working set decides what to send next and applies what arrives.
 * Additions and removals are queued, and Update applies them, run by the writer before each
 * message after the handshake and by the reader on a start. To send, GetNextMessageSize builds a
 * message in two buffers and WriteMessage then copies it out. To receive, ReadMessage insists on
 * the handshake first, turns the peer's slot into a state and hands it the rest.
 */
#include "ovWorkingSetIpc/MwsipcSession.h"

#include <algorithm>
#include <cstring>

#include "ovObject/GeneratedInterfaces.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/RodSession.h"
#include "ovOperation/VectorTime.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/gen/FullVectorTime.h"
#include "ovOperation/gen/IMoreToSend.h"
#include "ovOperation/gen/SiteId.h"
#include "ovOperation/gen/WorkingSetMachine.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"
#include "ovWorkingSetIpc/SessionTxn.h"
#include "ovWorkingSetIpc/gen/IMwsipcSessionHandler.h"
#include "ovWorkingSetIpc/gen/MwsipcSession.h"
#include "ovWorkingSetIpc/gen/TWorkingSetId.h"
#include "tcp/SocketErrors.h"

namespace orvo {
namespace {

// The numbers go on the wire, so both peers must agree on them. kNumChannels is both the count
// registered with the connection and the bound ReadMessage checks.
enum : int32 {
  kHandshakeChannel = 0,
  kStartChannel = 1,
  kEndChannel = 2,
  kRodChannel = 3,
  kDeltaChannel = 4,
  kNumChannels = 5,
};

// The start body before the vector time: data set id and SiteId.
constexpr size_t kStartFixedSize = 32;

void ClearBuffer(PagedBuffer& b) {
  b.Resize(0);
  b.SetPosition(0);
}

}  // namespace

// ---------------------------------------------------------------------------
// WorkingSetIpcState

WorkingSetIpcState::WorkingSetIpcState(MwsipcSession* s, const TWorkingSetId& id, WorkingSetMachine* m, int32 n)
    : session(s), wsid(id), machine(m), pspace(m->GetPSpace()), slot(n) {
  OpenRodSession();
}

// The handler hears of the release last, once the DeltaRW and the RodSession made from the machine
// are closed. The handler is read through the session, which must therefore still exist: its own
// destructor deletes the states in its body, before its members go.
WorkingSetIpcState::~WorkingSetIpcState() {
  CloseDeltaRW();
  CloseRodSession();
  const AnyInterface handler = session->GetHandler();
  if (handler.Object != nullptr) ptr<IMwsipcSessionHandler>::FromAny(handler).ReleaseWorkingSetMachine(machine);
}

void WorkingSetIpcState::CloseDeltaRW() {
  // Null until the peer's start has been read, and again after a close, so a second call does
  // nothing.
  if (deltaRW == nullptr) return;
  PSpaceSwitch p(pspace);
  deltaRW->Close();
  deltaRW = nullptr;
}

void WorkingSetIpcState::OpenRodSession() {
  PSpaceSwitch p(pspace);
  CSpaceSwitch c(pspace->GetCSpace());
  rodSession = machine->CreateRodSession(AnyInterface(gen::InterfaceOf<IMoreToSend>(this)));
}

void WorkingSetIpcState::CloseRodSession() {
  PSpaceSwitch p(pspace);
  CSpaceSwitch c(pspace->GetCSpace());
  rodSession->Close();
  rodSession = nullptr;
}

// The slot, the machine and wanted are kept. With sendStatus back at SS_NotStarted the next
// WriteNext sends a new start, and with receiveStatus at RS_NotStarted a new start of the peer is
// accepted.
void WorkingSetIpcState::Reset() {
  CloseDeltaRW();
  CloseRodSession();
  OpenRodSession();
  sendStatus = SS_NotStarted;
  receiveStatus = RS_NotStarted;
  peerSlot = -1;
  lastWasDelta = false;
}

void WorkingSetIpcState::NotifyMoreToSend() { session->NotifyMoreToSend(); }

AnyInterface WorkingSetIpcState::QueryInterface(const ReflectedInterface& i) {
  return gen::QueryInterface<WorkingSetIpcState, IMoreToSend>(this, i);
}

bool WorkingSetIpcState::WriteNext(Archive& ar, int32& channel) {
  switch (sendStatus) {
    case SS_Ended:
      return false;
    // An end has an empty body, since the session's prefix already carries the slot, so it needs
    // no transaction of the space.
    case SS_PendingEnd: {
      Tracer t;
      t << static_cast<const void*>(this) << " send status is SS_PendingEnd so sending MessageId MSGID_END_WORKING_SET\n";
      channel = kEndChannel;
      sendStatus = SS_Ended;
      return true;
    }
    case SS_NotStarted:
    case SS_Started:
      break;
  }
  return RunInSpaceTxn(pspace, [&] {
    // The start goes before anything else, because the peer refuses the other channels for this
    // working set until it has read one.
    if (sendStatus == SS_NotStarted) {
      const Guid dataSetId = machine->GetDataSetId();
      ar.WriteBytes16(&dataSetId);
      const SiteId site = machine->GetSiteId();
      ar.WriteBytes16(&site);
      FullVectorTime now;
      machine->GetVectorTime(now);
      SerialiseFullVectorTime(ar, now);
      channel = kStartChannel;
      sendStatus = SS_Started;
      return true;
    }
    // Deltas and replication messages take turns while both have some.
    channel = kDeltaChannel;
    // With both kinds waiting the order is delta, replication message, delta, and so on. Before
    // the peer's start arrives deltaRW is null and only replication messages can go.
    if (!lastWasDelta && deltaRW != nullptr && deltaRW->WriteNextDelta(ar)) {
      lastWasDelta = true;
      return true;
    }
    if (rodSession->WriteNextMessage(ar)) {
      channel = kRodChannel;
      lastWasDelta = false;
      return true;
    }
    // When the last message was a delta and no replication message waits, deltas may go on in a
    // row. The channel is still kDeltaChannel from above.
    return deltaRW != nullptr && deltaRW->WriteNextDelta(ar);
  });
}

// Each message is applied in one transaction and must be used up exactly: bytes left over give
// kErrBadLength. RS_Started is set only after ReadStart made the DeltaRW, so the status check on
// the delta channel also ensures that deltaRW is not null.
int32 WorkingSetIpcState::Read(InputArchive in, int32 channel) {
  return RunInSpaceTxn(pspace, [&]() -> int32 {
    switch (channel) {
      case kStartChannel:
        return ReadStart(in);
      case kEndChannel:
        if (receiveStatus != RS_Started) return kErrBadCommand;
        if (!in.AtEnd()) return kErrBadLength;
        if (sendStatus == SS_NotStarted) {
          // The peer never saw a start from this side, so no end is owed to it.
          sendStatus = SS_Ended;
        } else if (sendStatus == SS_Started) {
          // A peer's end is answered with this side's own end. If that is already pending or sent,
          // sendStatus stays as it is.
          sendStatus = SS_PendingEnd;
          session->NotifyMoreToSend();
        }
        receiveStatus = RS_Ended;
        return 0;
      case kRodChannel:
        if (receiveStatus != RS_Started) return kErrBadCommand;
        return rodSession->ReadNextMessage(in).AtEnd() ? 0 : kErrBadLength;
      case kDeltaChannel: {
        if (receiveStatus != RS_Started) return kErrBadCommand;
        bool appliedChanges = false;
        if (!deltaRW->DeserialiseNextDelta(in, appliedChanges).AtEnd()) return kErrBadLength;
        session->NoteSyncCompleted(appliedChanges);
        return 0;
      }
      default:
        return kErrBadCommand;
    }
  });
}

int32 WorkingSetIpcState::ReadStart(InputArchive in) {
  if (receiveStatus != RS_NotStarted) return kErrBadCommand;
  // Checked before the fixed part is read: a body of 20 bytes, for instance, is refused here.
  if (in.GetRemaining() < kStartFixedSize) {
    Tracer t;
    t << "Connection failed : bad payload size " << int64(in.GetRemaining()) << '\n';
    return kErrBadLength;
  }
  Guid dataSetId;
  ReadBytes16(in, &dataSetId);
  // The sender's SiteId is not used.
  FullVectorTime peerTime;
  // The archive returned by ReadBytes16 above was dropped, so in still stands at the start of the
  // body and the skip covers both 16-byte ids.
  if (!DeserialiseFullVectorTime(in.Skip(kStartFixedSize), peerTime).AtEnd()) return kErrBadLength;
  if (!machine->CheckCompatibleDataSetId(dataSetId)) {
    Tracer t;
    t << "Connection failed : bad data set id\n";
    return kErrInvalidData;
  }
  deltaRW = machine->CreateDeltaRW(gen::InterfaceOf<IMoreToSend>(this));
  deltaRW->Init(peerTime);
  receiveStatus = RS_Started;
  // Deltas can be written from now on, so the writer is woken to look for one.
  session->NotifyMoreToSend();
  return 0;
}

// ---------------------------------------------------------------------------
// MwsipcSession

MwsipcSession::MwsipcSession(MultiplexedMsgConnection* connection, const WsipcHeader& header, AnyInterface handler)
    : header_(header), handler_(handler), connection_(connection) {}

MwsipcSession::~MwsipcSession() {
  for (WorkingSetIpcState* s : states_) delete s;
}

void MwsipcSession::AddWorkingSet(const TWorkingSetId& wsid, WorkingSetMachine* wsm) {
  {
    std::lock_guard lock(requestMutex_);
    requests_.push_back({wsid, wsm});
  }
  // Before the connection starts, the request just stays queued until the first Update. The
  // queue's mutex is already released here.
  if (connection_->IsStarted()) connection_->MoreToSend();
}

// Apply takes a null machine as a removal, so AddWorkingSet must be given a real one to share
// anything.
void MwsipcSession::RemoveWorkingSet(const TWorkingSetId& wsid) { AddWorkingSet(wsid, nullptr); }

void MwsipcSession::Release() {
  // fetch_sub returns the count before the decrement: of the two references the first release sees
  // 2 and the second sees 1 and deletes.
  if (refCount_.fetch_sub(1) == 1) delete this;
}

void MwsipcSession::NotifyMoreToSend() { connection_->MoreToSend(); }

void MwsipcSession::NoteSyncCompleted(bool advanced) {
  connection_->NoteSyncCompleted();
  if (advanced) connection_->NoteSyncAdvanced();
}

AnyInterface MwsipcSession::QueryInterface(const ReflectedInterface& i) {
  return gen::QueryInterface<MwsipcSession, IMoreToSend>(this, i);
}

WorkingSetIpcState* MwsipcSession::Find(const TWorkingSetId& wsid) const {
  for (WorkingSetIpcState* s : states_) {
    if (s != nullptr && s->wsid == wsid) return s;
  }
  return nullptr;
}

// Takes the lowest free slot or appends one: with slots A, null, C the new state gets 1, with A, B
// it gets 2. The slot must equal the index in states_, as sending and DestroyState look the state
// up by it.
WorkingSetIpcState* MwsipcSession::MakeState(const TWorkingSetId& wsid, WorkingSetMachine* machine) {
  auto free = std::find(states_.begin(), states_.end(), nullptr);
  if (free == states_.end()) free = states_.insert(free, nullptr);
  *free = new WorkingSetIpcState(this, wsid, machine, int32(free - states_.begin()));
  return *free;
}

void MwsipcSession::DestroyState(WorkingSetIpcState* state) {
  // The entry is emptied, not erased, so that the other states keep the slots the peer knows them
  // by.
  states_[size_t(state->slot)] = nullptr;
  delete state;
}

// Returns the size of the message now ready, -1 when there is nothing to send, or -2 once sending
// has failed. The handshake is answered before the mutex is taken, as it touches only the writer's
// own fields.
int32 MwsipcSession::GetNextMessageSize(int32& channel) {
  if (sendingFailed_) return -2;
  ClearBuffer(prefixBuffer_);
  ClearBuffer(bodyBuffer_);
  if (!handshakeSent_) {
    channel = kHandshakeChannel;
    bodyBuffer_.Append(header_.bytes, kWsipcHeaderSize);
    handshakeSent_ = true;
    return bodyBuffer_.GetSize();
  }
  std::lock_guard lock(mutex_);
  try {
    Update();
    PagedBufferToOutputStreamAdapter sink(&bodyBuffer_);
    Archive body(&sink);
    int32 slot = -1;
    if (!WriteNext(body, channel, slot)) return -1;
    // Brings all that the archive holds into bodyBuffer_ before its size is taken below.
    body.Flush();
    // The slot is known only after a state has written its body, so the prefix has a buffer of its
    // own and WriteMessage puts it in front.
    octet prefix[kMaxCompactUInt32Size + 16];
    octet* end = EncodeCompactUInt32(prefix, uint32(slot));
    if (channel == kStartChannel) {
      std::memcpy(end, &states_[size_t(slot)]->wsid, 16);
      end += 16;
    }
    prefixBuffer_.Append(prefix, int32(end - prefix));
  } catch (...) {
    // A failure of the engine or the store: this connection sends nothing
    // more (its send side is shut and the end point closes it).
    TraceSessionError(this, connection_);
    sendingFailed_ = true;
    return -2;
  }
  return prefixBuffer_.GetSize() + bodyBuffer_.GetSize();
}

bool MwsipcSession::Sweep() {
  bool reset = false;
  for (WorkingSetIpcState*& s : states_) {
    // A receive side that never started counts as finished too. One still in RS_Started keeps the
    // state, since the peer may send more until its end.
    if (s == nullptr || s->sendStatus != SS_Ended || s->receiveStatus == RS_Started) continue;
    // The peer may have given its slot to another working set meanwhile. The entry is cleared only
    // if it still points to this state.
    if (s->peerSlot >= 0 && size_t(s->peerSlot) < peerSlots_.size() && peerSlots_[size_t(s->peerSlot)] == s) {
      peerSlots_[size_t(s->peerSlot)] = nullptr;
    }
    // Still set when only the peer ended the working set, or when it was added again during the
    // end: the state then starts over in the same slot.
    if (s->wanted) {
      s->Reset();
      reset = true;
    } else {
      DestroyState(s);
    }
  }
  return reset;
}

bool MwsipcSession::Update() {
  std::vector<Request> requests;
  {
    std::lock_guard lock(requestMutex_);
    // The swap empties the queue quickly, so that Apply runs without the queue's mutex and new
    // requests are not held up.
    requests.swap(requests_);
  }
  // Swept before the requests, so that an addition does not find a state that is about to be
  // destroyed, and can reuse its slot.
  const bool reset = Sweep();
  for (const Request& r : requests) Apply(r);
  return reset || !requests.empty();
}

void MwsipcSession::Apply(const Request& r) {
  WorkingSetIpcState* s = Find(r.wsid);
  if (r.machine != nullptr) {
    // A state may exist already, made for a start of the peer or still ending. Marking it wanted
    // is then enough.
    if (s == nullptr) s = MakeState(r.wsid, r.machine);
    s->wanted = true;
    return;
  }
  if (s == nullptr) return;
  s->wanted = false;
  if (s->sendStatus == SS_NotStarted) {
    // Nothing was sent, so no end is needed; the next sweep takes the state unless the peer has a
    // run open.
    s->sendStatus = SS_Ended;
  } else if (s->sendStatus == SS_Started) {
    s->sendStatus = SS_PendingEnd;
    NotifyMoreToSend();
  }
}

bool MwsipcSession::WriteNext(Archive& body, int32& channel, int32& slot) {
  // States are asked in slot order from 0, and the first that writes settles both the channel and
  // the slot.
  for (WorkingSetIpcState* s : states_) {
    if (s != nullptr && s->WriteNext(body, channel)) {
      slot = s->slot;
      return true;
    }
  }
  return false;
}

void MwsipcSession::WriteMessage(octet* destination, int32 size) {
  // The size must be the one GetNextMessageSize last returned. For a handshake the prefix is
  // empty, so the same two copies serve it.
  ovAssert(size == prefixBuffer_.GetSize() + bodyBuffer_.GetSize());
  prefixBuffer_.CopyTo(destination);
  bodyBuffer_.CopyTo(destination + prefixBuffer_.GetSize());
}

int32 MwsipcSession::ReadMessage(const octet* data, int32 size, int32 channel) {
  if (channel == kHandshakeChannel) return ReadHandshake(data, size);
  if (!handshakeReceived_ || channel >= kNumChannels) return kErrBadCommand;
  std::lock_guard lock(mutex_);
  try {
    return Read(InputArchive(data, size), channel);
  } catch (...) {
    TraceSessionError(this, connection_);
    return kErrBadFormat;
  }
}

int32 MwsipcSession::ReadHandshake(const octet* data, int32 size) {
  if (handshakeReceived_) return kErrBadCommand;
  StringTextWriter prefix;
  prefix << static_cast<const void*>(this) << ' ';
  xstring p = prefix.ToXString();
  if (size != kWsipcHeaderSize) {
    Tracer t;
    t << p << "Connection failed : bad payload size " << size << '\n';
    return kErrBadLength;
  }
  // Only the protocol id decides. A differing version is traced when the id fails, but does not
  // refuse the peer by itself.
  if (const int32 r = CheckWsipcPeerHeader(data, header_, p.CStr()); r != 0) return r;
  handshakeReceived_ = true;
  return 0;
}

int32 MwsipcSession::Read(InputArchive in, int32 channel) {
  uint32 peerSlot;
  try {
    in = DecodeCompactUInt32(in, peerSlot);
  } catch (const EndOfStreamException&) {
    return kErrBadLength;
  }
  WorkingSetIpcState* state = nullptr;
  if (channel == kStartChannel) {
    TWorkingSetId wsid;
    if (in.GetRemaining() < 16) return kErrBadLength;
    in = ReadBytes16(in, &wsid);
    // Bounds the table before it is grown below: slot 65535 is the last accepted, so peerSlots_
    // has at most 65536 entries.
    if (peerSlot >= kMaxMwsipcPeerSlots) return kErrBadCommand;
    // The peer may start a working set before this side's writer has run
    // since it was added here, or since its last run on the connection
    // ended both ways: the writer's bookkeeping is done first.
    if (Update()) NotifyMoreToSend();
    state = Find(wsid);
    // The handler may supply a machine for an id that was not added here. Such a state has wanted
    // false, so once both ways have ended it is destroyed and its machine released.
    if (state == nullptr) {
      if (handler_.Object == nullptr) return kErrBadCommand;
      WorkingSetMachine* m = ptr<IMwsipcSessionHandler>::FromAny(handler_).OnReceiveUnmatchedWorkingSetId(wsid);
      if (m == nullptr) return kErrBadCommand;
      state = MakeState(wsid, m);
    }
    // A start for slot 5 with two entries grows the table to six, the new ones null until their
    // own starts come.
    if (peerSlots_.size() <= peerSlot) peerSlots_.resize(size_t(peerSlot) + 1, nullptr);
    peerSlots_[peerSlot] = state;
    state->peerSlot = int32(peerSlot);
  } else {
    if (peerSlot >= peerSlots_.size() || peerSlots_[peerSlot] == nullptr) return kErrBadCommand;
    state = peerSlots_[peerSlot];
  }
  return state->Read(in, channel);
}

// ---------------------------------------------------------------------------

MwsipcSession* AttachMwsipcSession(MultiplexedMsgConnection* connection, const WsipcHeader& header,
                                   AnyInterface handler) {
  auto* session = new MwsipcSession(connection, header, handler);
  // The same object is registered twice, which matches its initial count of two references. The
  // returned pointer holds none, so it is good only until the connection has released both.
  connection->RegisterWriter(session, kNumChannels);
  connection->RegisterReader(session, kNumChannels);
  return session;
}

}  // namespace orvo
