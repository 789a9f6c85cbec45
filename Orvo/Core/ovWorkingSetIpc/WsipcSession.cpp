#include "ovWorkingSetIpc/WsipcSession.h"

#include <algorithm>
#include <cstring>
#include <exception>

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

void WriteSessionError(TextWriter& t, const void* session) {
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

}  // namespace

void TraceSessionError(const void* session) {
  Tracer t;
  WriteSessionError(t, session);
}

void TraceSessionReadError(const void* session) {
  PeerTracer t("Error");
  WriteSessionError(t, session);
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

WsipcSession::WsipcSession(WorkingSetMachine* machine, MultiplexedMsgConnection* connection,
                           const WsipcHostInfo* hostInfo)
    : header_(MakeWsipcHeader()),
      localHostInfo_(hostInfo != nullptr ? *hostInfo : WsipcHostInfo{}),
      machine_(machine),
      pspace_(machine->GetPSpace()),
      connection_(connection) {
  // The replication on demand takes the space's lock.
  PSpaceSwitch p(pspace_);
  CSpaceSwitch c(pspace_->GetCSpace());
  rodSession_ = machine->CreateRodSession(AnyInterface(gen::InterfaceOf<IMoreToSend>(this)));
}

WsipcSession::~WsipcSession() {
  {
    std::lock_guard lock(writeMutex_);
    stopping_ = true;
  }
  asked_.notify_all();
  if (writer_.joinable()) writer_.join();
  PSpaceSwitch p(pspace_);
  CSpaceSwitch c(pspace_->GetCSpace());
  if (deltaRW_ != nullptr) deltaRW_->Close();
  // Waits for the session's agent: outside the space's lock.
  rodSession_->Close();
}

void WsipcSession::Release() {
  if (refCount_.fetch_sub(1) == 1) delete this;
}

AnyInterface WsipcSession::QueryInterface(const ReflectedInterface& i) {
  return gen::QueryInterface<WsipcSession, IMoreToSend>(this, i);
}

void WsipcSession::NotifyMoreToSend() { connection_->MoreToSend(); }

int32 WsipcSession::GetNextMessageSize(int32& channel) {
  {
    std::lock_guard lock(writeMutex_);
    if (written_) {
      written_ = false;
      channel = writtenChannel_;
      return writtenSize_;
    }
    if (waiting_) return -1;  // the thread kicks the connection once it wrote
  }
  CSpace* space = pspace_->GetCSpace();
  if (!space->TryLock(ECSpaceLockMode::Exclusive)) {
    // Held (a long merge, perhaps this session's own reader's): the
    // connection writes what else it has meanwhile, and the session's
    // thread waits for the lock instead of the connection's writer.
    std::lock_guard lock(writeMutex_);
    waiting_ = true;
    if (!writer_.joinable()) writer_ = std::thread([this] { WriteWhenFree(); });
    asked_.notify_one();
    return -1;
  }
  struct Held {
    CSpace* space;
    ~Held() { space->Unlock(); }  // (an exclusive level: nothing to end)
  } held{space};
  return Produce(channel);
}

void WsipcSession::WriteWhenFree() {
  std::unique_lock lock(writeMutex_);
  for (;;) {
    asked_.wait(lock, [this] { return stopping_ || (waiting_ && !written_); });
    if (stopping_) return;
    lock.unlock();
    int32 channel = 0;
    const int32 size = Produce(channel);
    lock.lock();
    waiting_ = false;
    if (size != -1) {
      written_ = true;
      writtenSize_ = size;
      writtenChannel_ = channel;
    }
    // Kicked also when nothing was written: a kick the connection's writer
    // answered meanwhile found the thread at work.
    lock.unlock();
    connection_->MoreToSend();
    lock.lock();
  }
}

int32 WsipcSession::Produce(int32& channel) {
  if (sendingFailed_) return -2;
  outgoing_.Resize(0);
  outgoing_.SetPosition(0);
  PagedBufferToOutputStreamAdapter sink(&outgoing_);
  try {
    Archive ar(&sink);
    const Written w = RunInSpaceTxn(pspace_, [&] { return WriteNext(ar, channel); });
    if (w == Written::Nothing) {
      KeepRoomTaken(0);
      return -1;
    }
    ar.Flush();
  } catch (...) {
    // A failure of the engine or the store: this connection sends nothing
    // more (its send side is shut and the end point closes it).
    TraceSessionError(this);
    sendingFailed_ = true;
    outgoing_.Resize(0);
    KeepRoomTaken(0);
    return -2;
  }
  KeepRoomTaken(outgoing_.GetSize());
  outgoingChannel_ = channel;
  return outgoing_.GetSize();
}

void WsipcSession::KeepRoomTaken(int64 bytes) {
  if (roomTaken_) connection_->KeepSendRoom(bytes);
  roomTaken_ = false;
}

WsipcSession::Written WsipcSession::WriteNext(Archive& ar, int32& channel) {
  if (!handshakeSent_) {
    channel = 0;
    ar.WriteBuffer(header_.bytes, kWsipcHeaderSize);
    const Guid dataSetId = machine_->GetDataSetId();
    ar.WriteBytes16(&dataSetId);
    SerialiseValue(ar, localHostInfo_);
    handshakeSent_ = true;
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
  if (!peerStarted_) return Written::Nothing;
  // A delta may be as large as its budget: room for it is had first, so
  // that peers that do not take their messages hold one each, and a
  // bounded share of the process's memory together.
  if (!TakeRoom()) return Written::Nothing;  // the connection's writer is kicked when room may be had
  return deltaRW_->WriteNextDelta(ar) ? Written::Message : Written::Nothing;
}

bool WsipcSession::TakeRoom() {
  if (roomTaken_) return true;
  const uint64 budget = deltaRW_ != nullptr ? deltaRW_->GetMessageBudget() : messageBudget_;
  if (!connection_->TakeSendRoom(int64(budget != 0 ? budget : DeltaRW::kDefaultMessageBudget))) return false;
  roomTaken_ = true;
  return true;
}

void WsipcSession::WriteMessage(octet* destination, int32 size) {
  ovAssert(size == outgoing_.GetSize());
  outgoing_.CopyTo(destination);
  // The connection holds the message now: the session keeps no copy.
  outgoing_.Resize(0);
  outgoing_.SetPosition(0);
  // An object the peer lacked goes to it: the connection serves a sync.
  if (outgoingChannel_ == 1 && size > 0 && destination[0] == MSG_HEADER_ROD_OBJECT) connection_->NoteSyncAdvanced();
}

int32 WsipcSession::ReadMessage(const octet* data, int32 size, int32 channel) {
  try {
    return RunInSpaceTxn(pspace_, [&] {
      if (channel == 0) return ReadHandshake(data, size);
      return Read(InputArchive(data, size), channel);
    });
  } catch (...) {
    TraceSessionReadError(this);
    return kErrBadFormat;
  }
}

int32 WsipcSession::ReadHandshake(const octet* data, int32 size) {
  if (handshakeReceived_) return kErrBadCommand;
  Guid dataSetId;
  WsipcHostInfo info;
  bool hasHostInfo;
  if (const int32 r = ParseWsipcHandshake(data, size, header_, dataSetId, info, hasHostInfo); r != 0) return r;
  if (!machine_->CheckCompatibleDataSetId(dataSetId)) {
    PeerTracer t("Connection failed : bad data set id");
    t << "Connection failed : bad data set id\n";
    return kErrInvalidData;
  }
  if (hasHostInfo) {
    peerHostInfo_ = std::move(info);
    PeerTracer t("Peer");
    t << "Peer : ";
    TraceHostInfo(t, peerHostInfo_);
    t << '\n';
  }
  handshakeReceived_ = true;
  return 0;
}

int32 WsipcSession::Read(InputArchive in, int32 channel) {
  if (channel > 2) return kErrBadCommand;
  if (!handshakeReceived_) return kErrBadCommand;
  if (channel == 1) {
    const bool object = in.GetRemaining() > 0 && *in.GetCursor() == MSG_HEADER_ROD_OBJECT;
    if (!rodSession_->ReadNextMessage(in).AtEnd()) return kErrBadLength;
    if (object) connection_->NoteSyncAdvanced();
    return 0;
  }
  if (!peerStarted_) return ReadStart(in);
  bool appliedChanges = false;
  in = deltaRW_->DeserialiseNextDelta(in, appliedChanges);
  if (!in.AtEnd()) return kErrBadLength;
  // A delta applied: the peer's large frames keep their room from now on,
  // and one that brought changes advanced the sync.
  connection_->NoteSyncCompleted();
  if (appliedChanges) connection_->NoteSyncAdvanced();
  return 0;
}

int32 WsipcSession::ReadStart(InputArchive in) {
  // The sender's SiteId is not used.
  FullVectorTime peerTime;
  if (!DeserialiseFullVectorTime(in.Skip(16), peerTime).AtEnd()) return kErrBadLength;
  deltaRW_ = machine_->CreateDeltaRW(gen::InterfaceOf<IMoreToSend>(this));
  if (messageBudget_ != 0) deltaRW_->SetMessageBudget(messageBudget_);
  deltaRW_->Init(peerTime);
  peerStarted_ = true;
  connection_->MoreToSend();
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
