#include "ovWorkingSetIpc/WsipcSession.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <unordered_map>

#include "ovObject/CSpace.h"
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
#include "tcp/SocketErrors.h"

namespace orvo {

// ---------------------------------------------------------------------------
// Handshake

WsipcHeader MakeWsipcHeader(const char* productName, int32 version) {
  WsipcHeader h;
  std::memcpy(h.bytes, productName, std::min<size_t>(std::strlen(productName), kWsipcProtocolIdSize));
  std::memcpy(h.bytes + kWsipcProtocolIdSize, &version, 4);
  return h;
}

int32 CheckWsipcPeerHeader(const octet* peer, const WsipcHeader& ours, const char* prefix) {
  if (std::memcmp(peer, ours.bytes, kWsipcProtocolIdSize) == 0) return 0;
  int32 version;
  std::memcpy(&version, peer + kWsipcProtocolIdSize, 4);
  PeerTracer t("Connection failed : bad protocol id");
  t << prefix << "Connection failed : bad protocol id [";
  for (int32 i = 0; i < kWsipcProtocolIdSize; ++i) {
    if (peer[i] >= 0x20 && peer[i] < 0x7F) t << char(peer[i]);
  }
  t << ':' << version << "]\n";
  return kWsaEProtoNoSupport;
}

int32 ParseWsipcHandshake(const octet* data, int32 size, const WsipcHeader& ours, Guid& dataSetId,
                          WsipcHostInfo& hostInfo, bool& hasHostInfo) {
  hasHostInfo = false;
  if (size < kWsipcHandshakeSize || size > kWsipcMaxHandshakeSize) {
    PeerTracer t("Connection failed : bad payload size");
    t << "Connection failed : bad payload size " << size << '\n';
    return kErrBadLength;
  }
  if (const int32 r = CheckWsipcPeerHeader(data, ours, ""); r != 0) return r;
  std::memcpy(&dataSetId, data + kWsipcHeaderSize, 16);
  if (size == kWsipcHandshakeSize) return 0;
  // The host information must fill the rest exactly; it is kept only then.
  WsipcHostInfo info;
  try {
    if (!DeserialiseValue(InputArchive(data + kWsipcHandshakeSize, size - kWsipcHandshakeSize), info).AtEnd()) {
      return kErrBadLength;
    }
  } catch (const IException&) {
    return kErrBadLength;
  }
  hostInfo = std::move(info);
  hasHostInfo = true;
  return 0;
}

namespace {

// Peer strings may hold anything: control characters go out escaped.
void WriteEscaped(TextWriter& w, const xstring& s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      w.WriteEscapedChar(c);
    } else {
      w.Put(c);
    }
  }
}

}  // namespace

void TraceSessionError(const void* session, MultiplexedMsgConnection* connection) {
  PeerTracer t("Error", connection);
  t << session << " : Error: ";
  try {
    throw;
  } catch (const IException& e) {
    e.Write(t);
  } catch (const std::exception& e) {
    t << e.what();
  } catch (...) {
    t << "unknown exception";
  }
  t << '\n';
}

void TraceHostInfo(TextWriter& w, const WsipcHostInfo& info) {
  StringTextWriter printed;
  Print(printed, info);
  const xstring text = printed.ToXString();
  if (text.Length() <= kWsipcMaxTracedHostInfo) {
    WriteEscaped(w, text);
    return;
  }
  WriteEscaped(w, xstring(text.Data(), kWsipcMaxTracedHostInfo));
  w.WriteCStr("...");
}

// ---------------------------------------------------------------------------
// WsipcSession

namespace {

std::mutex gHookMutex;
std::function<void()> gBeforeDelta;
std::function<void(WsipcSession*)> gBetweenSlices;

// Per machine, the session that may make a long message, and the sessions
// that asked meanwhile, first come first (each holding a reference until
// it is handed the turn or passed over).
struct Turn {
  WsipcSession* holder = nullptr;
  std::deque<WsipcSession*> waiting;
};
// Threads let in between two slices of a long message, at most.
constexpr int32 kHandoversASlice = 16;
std::mutex gTurnsMutex;
std::unordered_map<const WorkingSetMachine*, Turn> gTurns;
std::atomic<int64> gDeltasMade{0};
std::atomic<int64> gLiveSessions{0};

bool IsZeroId(const Guid& g) { return g == Guid{}; }

// The sink of a message being made: abandons it (raising) once its
// session's connection is gone.
class AbandoningSink final : public IOutputStream {
 public:
  AbandoningSink(PagedBuffer* buffer, std::function<bool()> gone) : buffer_(buffer), gone_(std::move(gone)) {}
  void WriteStream(const void* bytes, ssize32 n) override {
    if (gone_()) throw StreamClosedException();
    buffer_->Append(bytes, n);
  }
  void Flush() override {}

 private:
  PagedBuffer* buffer_;
  std::function<bool()> gone_;
};

}  // namespace

void WsipcSession::SetBeforeDeltaHook(std::function<void()> hook) {
  std::lock_guard lock(gHookMutex);
  gBeforeDelta = std::move(hook);
}

void WsipcSession::SetBetweenSlicesHook(std::function<void(WsipcSession*)> hook) {
  std::lock_guard lock(gHookMutex);
  gBetweenSlices = std::move(hook);
}

int64 WsipcSession::GetDeltasMade() { return gDeltasMade.load(); }
int64 WsipcSession::GetLiveSessions() { return gLiveSessions.load(); }

WsipcSession::WsipcSession(WorkingSetMachine* machine, MultiplexedMsgConnection* connection,
                           const WsipcHostInfo* hostInfo)
    : header_(MakeWsipcHeader()),
      localHostInfo_(hostInfo != nullptr ? *hostInfo : WsipcHostInfo{}),
      machine_(machine),
      pspace_(machine->GetPSpace()),
      connection_(connection) {
  gLiveSessions.fetch_add(1);
}

WsipcSession::~WsipcSession() {
  GiveTurnBack();  // handed over to a session that went before its step came
  PSpaceSwitch p(pspace_);
  CSpaceSwitch c(pspace_->GetCSpace());
  if (deltaRW_ != nullptr) deltaRW_->Close();
  // Waits for the session's agent: outside the space's lock.
  if (rodSession_ != nullptr) rodSession_->Close();
  gLiveSessions.fetch_sub(1);
}

void WsipcSession::Release() {
  {
    // The connection lets the session go: a step still to run touches it
    // no more.
    std::lock_guard lock(mutex_);
    connection_ = nullptr;
  }
  if (refCount_.fetch_sub(1) == 1) delete this;
}

void WsipcSession::DropReference() {
  if (refCount_.fetch_sub(1) == 1) delete this;
}

void WsipcSession::TraceError() {
  std::lock_guard lock(mutex_);
  TraceSessionError(this, connection_);
}

bool WsipcSession::Gone() {
  std::lock_guard lock(mutex_);
  return connection_ == nullptr || connection_->IsStopped();
}

AnyInterface WsipcSession::QueryInterface(const ReflectedInterface& i) {
  return gen::QueryInterface<WsipcSession, IMoreToSend>(this, i);
}

void WsipcSession::NotifyMoreToSend() {
  // The engine's kick may come from any thread, also once the connection
  // let the session go.
  std::lock_guard lock(mutex_);
  if (connection_ != nullptr) connection_->MoreToSend();
}

void WsipcSession::MakeHandshake(const Guid& dataSetId) {
  handshake_.assign(header_.bytes, header_.bytes + kWsipcHeaderSize);
  handshake_.insert(handshake_.end(), reinterpret_cast<const octet*>(&dataSetId),
                    reinterpret_cast<const octet*>(&dataSetId) + 16);
  PagedBuffer info;
  PagedBufferToOutputStreamAdapter sink(&info);
  Archive ar(&sink);
  SerialiseValue(ar, localHostInfo_);
  ar.Flush();
  const size_t at = handshake_.size();
  handshake_.resize(at + size_t(info.GetSize()));
  info.CopyTo(handshake_.data() + at);
}

void WsipcSession::ScheduleLocked() {
  if (stepQueued_ || pool_ == nullptr) return;
  stepQueued_ = true;
  refCount_.fetch_add(1);  // the step's
  pool_.load()->PostWork(this, 0, !startSent_);
}

int32 WsipcSession::GetNextMessageSize(int32& channel) {
  IocpPool* const pool = connection_->GetPool();
  if (pool == nullptr) {
    // Without a socket: made here.
    const int32 size = Produce(channel);
    std::swap(outgoing_, sending_);
    sendingChannel_ = outgoingChannel_;
    return size;
  }
  std::lock_guard lock(mutex_);
  if (made_) {
    // Handed over: a step may make the next message meanwhile.
    made_ = false;
    asked_ = false;
    std::swap(outgoing_, sending_);
    sendingChannel_ = outgoingChannel_;
    channel = madeChannel_;
    return madeSize_;
  }
  if (sendingFailed_.load()) return -2;
  if (!handshakeSent_) {
    // Answered here, at once: it needs no lock once the data set id is
    // known (a working set that may still adopt its peer's waits for a
    // step).
    Guid id;
    if (machine_->GetKnownDataSetId(id)) {
      MakeHandshake(id);
      handshakeSent_ = true;
      handshakeDue_ = true;
      channel = 0;
      return int32(handshake_.size());
    }
  }
  asked_ = true;
  pool_ = pool;
  ScheduleLocked();
  return -1;  // the step kicks the connection's writer once it made the message
}

void WsipcSession::OnCompletion(IocpPool*, bool, uint32, uintptr_t) {
  std::vector<octet> held;
  int32 heldChannel = -1;
  bool make = false;
  bool gone;
  {
    std::lock_guard lock(mutex_);
    gone = connection_ == nullptr || connection_->IsStopped();
    if (gone) {
      held_.clear();
      heldChannel_ = -1;
      asked_ = false;
    } else if (heldChannel_ >= 0) {
      held.swap(held_);
      heldChannel = heldChannel_;
      heldChannel_ = -1;
    } else if (asked_ && !made_) {
      asked_ = false;
      make = true;
    }
  }
  if (heldChannel >= 0) {
    int32 r;
    try {
      r = RunInSpaceTxn(pspace_, [&] { return Read(InputArchive(held.data(), int64(held.size())), heldChannel); });
    } catch (...) {
      TraceError();
      r = kErrBadFormat;
    }
    held = {};
    std::lock_guard lock(mutex_);
    if (connection_ != nullptr) connection_->ResumeReading(r);
  } else if (make) {
    bool deltaDue;
    {
      std::lock_guard lock(mutex_);
      deltaDue = peerStarted_ && startSent_;
    }
    if (deltaDue) {
      std::function<void()> hook;
      {
        std::lock_guard lock(gHookMutex);
        hook = gBeforeDelta;
      }
      if (hook) hook();
    }
    int32 channel = 0;
    const int32 size = Produce(channel);
    std::lock_guard lock(mutex_);
    if (size != -1) {
      made_ = true;
      madeSize_ = size;
      madeChannel_ = channel;
      if (connection_ != nullptr) connection_->MoreToSend();
    }
  }
  bool again;
  {
    // More is due: another step, behind the other sessions' steps.
    std::lock_guard lock(mutex_);
    again = connection_ != nullptr && (heldChannel_ >= 0 || (asked_ && !made_));
    if (again) {
      pool_.load()->PostWork(this, 0, !startSent_);
    } else {
      stepQueued_ = false;
    }
  }
  if (!again && refCount_.fetch_sub(1) == 1) delete this;
}

int32 WsipcSession::Produce(int32& channel) {
  struct TurnGivenBack {
    WsipcSession* s;
    ~TurnGivenBack() { s->GiveTurnBack(); }
  } turnGivenBack{this};
  if (sendingFailed_.load()) return -2;
  outgoing_->Resize(0);
  outgoing_->SetPosition(0);
  AbandoningSink sink(outgoing_.get(), [this] { return Gone(); });
  try {
    Archive ar(&sink);
    const Written w = RunInSpaceTxn(pspace_, [&] { return Gone() ? Written::Nothing : WriteNext(ar, channel); });
    if (w == Written::Nothing) {
      KeepRoomTaken(0);
      return -1;
    }
    ar.Flush();
  } catch (...) {
    // A failure of the engine or the store: this connection sends nothing
    // more (its send side is shut and the end point closes it). A message
    // abandoned because the connection is gone is no failure.
    if (!Gone()) TraceError();
    sendingFailed_ = true;
    outgoing_->Resize(0);
    KeepRoomTaken(0);
    return -2;
  }
  KeepRoomTaken(outgoing_->GetSize());
  outgoingChannel_ = channel;
  return outgoing_->GetSize();
}

void WsipcSession::KeepRoomTaken(int64 bytes) {
  if (roomTaken_) {
    std::lock_guard lock(mutex_);
    if (connection_ != nullptr) connection_->KeepSendRoom(bytes);
  }
  roomTaken_ = false;
}

void WsipcSession::EnsureDeltaRW() {
  if (deltaRW_ != nullptr) return;
  std::unique_ptr<FullVectorTime> peerTime;
  {
    std::lock_guard lock(mutex_);
    peerTime = std::move(peerTime_);
  }
  deltaRW_ = machine_->CreateDeltaRW(gen::InterfaceOf<IMoreToSend>(this));
  if (messageBudget_ != 0) deltaRW_->SetMessageBudget(messageBudget_);
  if (pool_ != nullptr) deltaRW_->SetBetweenSlices([this] { LetWaitersIn(); });
  deltaRW_->Init(*peerTime);
}

WsipcSession::Written WsipcSession::WriteNext(Archive& ar, int32& channel) {
  if (rodSession_ == nullptr) rodSession_ = machine_->CreateRodSession(AnyInterface(gen::InterfaceOf<IMoreToSend>(this)));
  bool handshake = false;
  bool peerStarted;
  {
    std::lock_guard lock(mutex_);
    handshake = !handshakeSent_;
    handshakeSent_ = true;
    peerStarted = peerStarted_;
  }
  if (handshake) {
    channel = 0;
    ar.WriteBuffer(header_.bytes, kWsipcHeaderSize);
    const Guid dataSetId = machine_->GetDataSetId();
    ar.WriteBytes16(&dataSetId);
    SerialiseValue(ar, localHostInfo_);
    return Written::Message;
  }
  // An object replicated on demand may be as large as a delta: room for
  // it first, as for a delta, so that a peer that asks for objects and
  // reads nothing holds one message's room too (what goes before the
  // objects waits with them).
  if ((rodSession_->ObjectsQueued() == 0 || TakeRoom()) && rodSession_->WriteNextMessage(ar)) {
    channel = 1;
    return Written::Message;
  }
  channel = 2;
  if (!startSent_) {
    const SiteId site = machine_->GetSiteId();
    ar.WriteBytes16(&site);
    FullVectorTime now;
    machine_->GetVectorTime(now);
    SerialiseFullVectorTime(ar, now);
    startSent_ = true;
    return Written::Message;
  }
  if (!peerStarted) return Written::Nothing;
  // A message for a peer that lacks a long history is made by one session
  // of the machine at a time, in slices: the lock is held for one slice at
  // most while others wait for it, and the steps of the other sessions
  // that want such a message end at once (they wait in line, first come
  // first, each kicked when it is handed the turn, and hold no room
  // meanwhile) instead of each holding the
  // lock, and a work thread, in turn. (Without a socket the caller's lock
  // is never let go.)
  const bool slices = pool_ != nullptr && LongDeltaDue();
  if (slices && !TakeTurn()) return Written::Nothing;
  // A delta may be as large as its budget: room for it is had next, so
  // that peers that do not take their messages hold one each, and a
  // bounded share of the process's memory together. The collections of
  // what the peer lacks are made only then, so that they too are held by
  // a bounded number of sessions.
  if (!TakeRoom()) return Written::Nothing;  // the connection's writer is kicked when room may be had
  const bool made = deltaRW_ == nullptr;
  EnsureDeltaRW();
  if (slices && made) LetWaitersIn();  // the collections of what the peer lacks are made: a slice
  if (!deltaRW_->WriteNextDelta(ar)) return Written::Nothing;
  gDeltasMade.fetch_add(1);
  return Written::Message;
}

bool WsipcSession::LongDeltaDue() {
  if (deltaRW_ != nullptr) return deltaRW_->LacksMany();
  FullVectorTime peerTime;
  {
    std::lock_guard lock(mutex_);
    if (peerTime_ == nullptr) return false;
    peerTime = *peerTime_;
  }
  return CountLackedOperations(*machine_, peerTime) >= DeltaRW::kDefaultWholeBelow;
}

bool WsipcSession::TakeTurn() {
  std::lock_guard lock(gTurnsMutex);
  Turn& turn = gTurns[machine_];
  if (turn.holder == this) return true;  // handed over
  if (turn.holder == nullptr && turn.waiting.empty()) {
    turn.holder = this;
    return true;
  }
  if (std::find(turn.waiting.begin(), turn.waiting.end(), this) == turn.waiting.end()) {
    refCount_.fetch_add(1);  // the turn's, until it is handed over or passed over
    turn.waiting.push_back(this);
  }
  return false;
}

void WsipcSession::GiveTurnBack() {
  // The turn goes to the session that asked first (the others keep their
  // places, not kicked): it holds it from now on, until its step made a
  // message or found none to make, or it went. A session gone meanwhile
  // is passed over.
  std::vector<WsipcSession*> passed;
  WsipcSession* next = nullptr;
  {
    std::lock_guard lock(gTurnsMutex);
    const auto it = gTurns.find(machine_);
    if (it == gTurns.end() || it->second.holder != this) return;
    Turn& turn = it->second;
    turn.holder = nullptr;
    while (!turn.waiting.empty()) {
      WsipcSession* s = turn.waiting.front();
      turn.waiting.pop_front();
      if (s->Gone()) {
        passed.push_back(s);
        continue;
      }
      turn.holder = next = s;
      break;
    }
    if (turn.holder == nullptr) gTurns.erase(it);
  }
  if (next != nullptr) {
    next->NotifyMoreToSend();
    next->DropReference();
  }
  for (WsipcSession* s : passed) s->DropReference();
}

void WsipcSession::LetWaitersIn() {
  {
    std::function<void(WsipcSession*)> hook;
    {
      std::lock_guard lock(gHookMutex);
      hook = gBetweenSlices;
    }
    if (hook) hook(this);
  }
  // The threads waiting have the lock, one after another (a waiter that
  // was woken takes it the moment it runs: the step stays away until
  // then), up to a few: a steady stream of them leaves the message its
  // slices.
  CSpace* space = pspace_->GetCSpace();
  for (int32 handed = 0; handed < kHandoversASlice && space->HasWaiters();) {
    if (space->YieldToWaiters()) ++handed;
  }
}

bool WsipcSession::TakeRoom() {
  if (roomTaken_) return true;
  const uint64 budget = deltaRW_ != nullptr ? deltaRW_->GetMessageBudget() : messageBudget_;
  std::lock_guard lock(mutex_);
  if (connection_ == nullptr) return false;
  if (!connection_->TakeSendRoom(int64(budget != 0 ? budget : DeltaRW::kDefaultMessageBudget))) return false;
  roomTaken_ = true;
  return true;
}

void WsipcSession::WriteMessage(octet* destination, int32 size) {
  {
    std::lock_guard lock(mutex_);
    if (handshakeDue_) {
      handshakeDue_ = false;
      ovAssert(size == int32(handshake_.size()));
      std::memcpy(destination, handshake_.data(), size_t(size));
      handshake_ = {};
      return;
    }
  }
  ovAssert(size == sending_->GetSize());
  sending_->CopyTo(destination);
  // The connection holds the message now: the session keeps no copy.
  sending_->Resize(0);
  sending_->SetPosition(0);
  // An object the peer lacked goes to it: the connection serves a sync.
  if (sendingChannel_ == 1 && size > 0 && destination[0] == MSG_HEADER_ROD_OBJECT) connection_->NoteSyncAdvanced();
}

int32 WsipcSession::ReadMessage(const octet* data, int32 size, int32 channel) {
  IocpPool* const pool = connection_->GetPool();
  try {
    if (channel == 0) {
      // Read here, at once: it needs no lock once the data set id is known.
      Guid known;
      if (pool != nullptr && machine_->GetKnownDataSetId(known)) return ReadHandshake(data, size);
      return RunInSpaceTxn(pspace_, [&] { return ReadHandshake(data, size); });
    }
    if (pool == nullptr) return RunInSpaceTxn(pspace_, [&] { return Read(InputArchive(data, size), channel); });
    std::lock_guard lock(mutex_);
    if (channel > 2 || !handshakeReceived_) return kErrBadCommand;
    // The peer's start is only kept: its DeltaRW is made once a delta is
    // to be made or read.
    if (channel == 2 && !peerStarted_) return ReadStartLocked(InputArchive(data, size));
    // Anything else is applied by a step; reading waits for it.
    held_.assign(data, data + size);
    heldChannel_ = channel;
    pool_ = pool;
    ScheduleLocked();
    return kMessageHeld;
  } catch (...) {
    TraceError();
    return kErrBadFormat;
  }
}

int32 WsipcSession::ReadHandshake(const octet* data, int32 size) {
  {
    std::lock_guard lock(mutex_);
    if (handshakeReceived_) return kErrBadCommand;
  }
  Guid dataSetId;
  WsipcHostInfo info;
  bool hasHostInfo;
  if (const int32 r = ParseWsipcHandshake(data, size, header_, dataSetId, info, hasHostInfo); r != 0) return r;
  // A known id is compared without the space's lock; one still to be
  // adopted is checked (and adopted) under it, where the caller holds it.
  Guid known;
  const bool compatible = machine_->GetKnownDataSetId(known) ? IsZeroId(dataSetId) || dataSetId == known
                                                              : machine_->CheckCompatibleDataSetId(dataSetId);
  if (!compatible) {
    PeerTracer t("Connection failed : bad data set id");
    t << "Connection failed : bad data set id\n";
    return kErrInvalidData;
  }
  if (hasHostInfo) {
    PeerTracer t("Peer");
    t << "Peer : ";
    TraceHostInfo(t, info);
    t << '\n';
  }
  std::lock_guard lock(mutex_);
  if (hasHostInfo) peerHostInfo_ = std::move(info);
  handshakeReceived_ = true;
  return 0;
}

int32 WsipcSession::Read(InputArchive in, int32 channel) {
  if (rodSession_ == nullptr) rodSession_ = machine_->CreateRodSession(AnyInterface(gen::InterfaceOf<IMoreToSend>(this)));
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (channel > 2 || !handshakeReceived_) return kErrBadCommand;
    if (channel == 2 && !peerStarted_) {
      if (const int32 r = ReadStartLocked(in); r != 0) return r;
      start = true;
    }
  }
  if (start) {
    // Without a socket the start makes its DeltaRW at once (the caller
    // holds the lock).
    EnsureDeltaRW();
    return 0;
  }
  if (channel == 1) {
    const bool object = in.GetRemaining() > 0 && *in.GetCursor() == MSG_HEADER_ROD_OBJECT;
    if (!rodSession_->ReadNextMessage(in).AtEnd()) return kErrBadLength;
    if (object) {
      std::lock_guard lock(mutex_);
      if (connection_ != nullptr) connection_->NoteSyncAdvanced();
    }
    return 0;
  }
  EnsureDeltaRW();
  bool appliedChanges = false;
  in = deltaRW_->DeserialiseNextDelta(in, appliedChanges);
  if (!in.AtEnd()) return kErrBadLength;
  // A delta applied: the peer's large frames keep their room from now on,
  // and one that brought changes advanced the sync.
  std::lock_guard lock(mutex_);
  if (connection_ != nullptr) {
    connection_->NoteSyncCompleted();
    if (appliedChanges) connection_->NoteSyncAdvanced();
  }
  return 0;
}

int32 WsipcSession::ReadStartLocked(InputArchive in) {
  // The sender's SiteId is not used.
  auto peerTime = std::make_unique<FullVectorTime>();
  if (!DeserialiseFullVectorTime(in.Skip(16), *peerTime).AtEnd()) return kErrBadLength;
  peerTime_ = std::move(peerTime);
  peerStarted_ = true;
  if (connection_ != nullptr) connection_->MoreToSend();
  return 0;
}

// ---------------------------------------------------------------------------

WsipcSession* AttachWsipcSession(WorkingSetMachine* machine, MultiplexedMsgConnection* connection,
                                 const WsipcHostInfo* hostInfo) {
  auto* session = new WsipcSession(machine, connection, hostInfo);
  connection->RegisterWriter(session, 3);
  connection->RegisterReader(session, 3);
  return session;
}

MultiplexedMsgConnection* CreateWsipcMsgConnection(IocpPool* pool, WorkingSetMachine* machine, SocketHandle socket,
                                                   const WsipcHostInfo* hostInfo,
                                                   const TcpMsgReaderSettings& readerSettings,
                                                   const TcpMsgWriterSettings& writerSettings) {
  auto* connection = new MultiplexedMsgConnection;
  AttachWsipcSession(machine, connection, hostInfo);
  connection->AttachSocket(pool, socket, readerSettings, writerSettings);
  return connection;
}

}  // namespace orvo
