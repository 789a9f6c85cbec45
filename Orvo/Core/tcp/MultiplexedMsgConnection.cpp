#include "tcp/MultiplexedMsgConnection.h"

#include <algorithm>
#include <limits>

#include "ovUtils/Archive.h"
#include "ovUtils/Assert.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"
#include "tcp/SocketErrors.h"

namespace orvo {
namespace {

int32 NextRange(int32& next, int32 numChannels) {
  if (numChannels < 0 || numChannels > std::numeric_limits<int32>::max() - next) {
    throw ProgrammingErrorException("MultiplexedMsgConnection : bad channel count");
  }
  const int32 first = next;
  next += numChannels;
  return first;
}

// The connection whose message the calling thread's reader is reading.
thread_local MultiplexedMsgConnection* tReading = nullptr;

std::atomic<void (*)(MultiplexedMsgConnection*)> gSyncCompletedHook{nullptr};

}  // namespace

void SetSyncCompletedHookForTesting(void (*hook)(MultiplexedMsgConnection*)) { gSyncCompletedHook.store(hook); }

void IMultiplexedMsgHandler::TraceAboutPeer(MultiplexedMsgConnection*, const std::string&, const std::string& line) {
  Tracer t;
  t.WriteCStr(line.c_str());
}

PeerTraceScope::PeerTraceScope(MultiplexedMsgConnection* connection) : outer_(tReading) { tReading = connection; }

PeerTraceScope::~PeerTraceScope() { tReading = outer_; }

PeerTracer::~PeerTracer() {
  const std::string line = ToXString().CStr();
  MultiplexedMsgConnection* const c = about_ != nullptr ? about_ : tReading;
  if (IMultiplexedMsgHandler* e = c != nullptr ? c->GetEndPoint() : nullptr) {
    e->TraceAboutPeer(c, reason_, line);
    return;
  }
  Tracer t;
  t.WriteCStr(line.c_str());
}

MultiplexedMsgConnection::~MultiplexedMsgConnection() {
  CloseSocket();
  for (WriterEntry& w : writers_) w.writer->Release();
  for (ReaderEntry& r : readers_) r.reader->Release();
  // The sessions have let the connection go: no step of theirs touches the
  // socket any more.
  delete socket_;
  socket_ = nullptr;
  // Its messages' memory is free now.
  if (sendBudget_ != nullptr) sendBudget_->TrimIfDue();
  if (IMultiplexedMsgHandler* e = endPoint_.load()) e->OnConnectionDestroyed(this);
}

int32 MultiplexedMsgConnection::RegisterWriter(IMessageWriter* writer, int32 numChannels) {
  const int32 first = NextRange(nextWriterChannel_, numChannels);
  writers_.push_back({writer, first, nextWriterChannel_});
  return first;
}

int32 MultiplexedMsgConnection::RegisterReader(IMessageReader* reader, int32 numChannels) {
  const int32 first = NextRange(nextReaderChannel_, numChannels);
  readers_.push_back({reader, first, nextReaderChannel_});
  return first;
}

void MultiplexedMsgConnection::AttachSocket(IocpPool* pool, SocketHandle socket,
                                            const TcpMsgReaderSettings& readerSettings,
                                            const TcpMsgWriterSettings& writerSettings) {
  socket_ = new TcpMsgSocket(pool, socket, this, readerSettings, writerSettings);
  pool_ = pool;
  sendBudget_ = &pool->GetSendBudget();
}

bool MultiplexedMsgConnection::TakeSendRoom(int64 n) {
  return sendBudget_ == nullptr || sendBudget_->TryTake(this, n);
}

void MultiplexedMsgConnection::KeepSendRoom(int64 n) {
  if (sendBudget_ == nullptr) return;
  if (n > 0) {
    sendBudget_->Keep(this, n);
  } else {
    sendBudget_->Give(this);
  }
}

void MultiplexedMsgConnection::OnDropped(int64 bytes, int64 timeToLeaveMs) {
  // Under the budget's lock, which Forget takes before the socket goes.
  if (socket_ != nullptr) socket_->DropSend(bytes, timeToLeaveMs);
  // A write cycle that has ended reports the drop in the next one.
  MoreToSend();
}

void MultiplexedMsgConnection::SetHandshakeLimit(int32 n) {
  if (socket_ != nullptr) socket_->SetMessageLimit(n);
}

void MultiplexedMsgConnection::Start(IMultiplexedMsgHandler* endPoint) {
  endPoint_.store(endPoint);
  if (socket_ != nullptr) socket_->StartReading();
  started_.exchange(true);
}

void MultiplexedMsgConnection::MoreToSend() {
  gate_.Pass([this] {
    if (socket_ != nullptr) socket_->KickWriter();
  });
}

void MultiplexedMsgConnection::ResumeReading(int32 error) {
  gate_.Pass([this, error] {
    if (socket_ != nullptr) socket_->ResumeReading(error);
  });
}

void MultiplexedMsgConnection::NoteSyncCompleted() {
  // A session's step, which may run while the socket closes: the socket
  // stays until the session has let the connection go.
  TcpMsgSocket* const socket = socket_;
  if (socket == nullptr) return;
  if (void (*hook)(MultiplexedMsgConnection*) = gSyncCompletedHook.load()) hook(this);
  socket->SetTrusted();
}

void MultiplexedMsgConnection::CloseSocket() {
  if (socket_ == nullptr || socketClosed_) return;
  socketClosed_ = true;
  // No room is held, and the budget calls nothing of it, from now on.
  if (sendBudget_ != nullptr) sendBudget_->Forget(this);
  socket_->CloseHandle();
  // No kick may post a packet once the wait for the socket's operations has
  // begun.
  gate_.Close();
  socket_->WaitForOperations();
}

int32 MultiplexedMsgConnection::OnMessage(const octet* data, int32 size) {
  if (stopped_.load()) return 0;
  // A payload too short for its channel id (an empty one too) is refused.
  InputArchive in(data, size);
  uint32 id;
  try {
    in = DecodeCompactUInt32(in, id);
  } catch (const EndOfStreamException&) {
    return kErrBadLength;
  }
  const int32 channel = int32(id);
  if (channel < 0 || channel >= nextReaderChannel_) return kErrBadCommand;
  // The last entry whose range begins at or before the id.
  auto it = std::upper_bound(readers_.begin(), readers_.end(), channel,
                             [](int32 c, const ReaderEntry& e) { return c < e.first; });
  const ReaderEntry& entry = *(it - 1);
  // Counted before its reader sees it: whoever learns of the message from
  // the reader finds it counted too (a message refused below ends the
  // connection anyway).
  const bool established = established_.load(std::memory_order_relaxed);
  if (established) peerTraffic_.fetch_add(1, std::memory_order_relaxed);
  int32 r;
  {
    PeerTraceScope reading(this);
    r = entry.reader->ReadMessage(in.GetCursor(), int32(in.GetRemaining()), channel - entry.first);
  }
  if (r != 0) return r;
  if (!established) {
    // Reading runs on one thread at a time: this is the first.
    established_.store(true);
    if (socket_ != nullptr) socket_->ClearMessageLimit();
    if (IMultiplexedMsgHandler* e = endPoint_.load()) e->OnConnectionEstablished(this);
  }
  return 0;
}

void MultiplexedMsgConnection::OnReadError(TcpMsgSocket*, int32 operation, int32 code) {
  if (IMultiplexedMsgHandler* e = endPoint_.load()) e->OnReadError(this, operation, code);
}

int32 MultiplexedMsgConnection::GetNextMessageSize() {
  if (framedWithRoom_) {
    // The message it was held for has left: after a large message the
    // writer asks again only once what it framed was sent.
    framedWithRoom_ = false;
    sendBudget_->Give(this);
    // Here, on the writer, under no lock of a session's (what it made its
    // message under): the memory of the messages that left goes back to
    // the system once there is enough of it.
    sendBudget_->TrimIfDue();
  }
  if (writers_.empty()) return -2;
  if (stopped_.load()) return -1;
  bool anyLater = false;
  for (const WriterEntry& w : writers_) {
    int32 channel = 0;
    const int32 s = w.writer->GetNextMessageSize(channel);
    if (s >= 0) {
      ovAssert(channel >= 0 && channel < w.end - w.first);
      current_ = w.writer;
      currentChannel_ = uint32(w.first + channel);
      currentSize_ = s;
      const int64 total = int64(s) + CompactUInt32Size(currentChannel_);
      if (total > std::numeric_limits<int32>::max()) {
        // No frame can carry it: this connection sends nothing more.
        ovAssert(total <= std::numeric_limits<int32>::max());
        return -2;
      }
      return int32(total);
    }
    if (s == -1) anyLater = true;
  }
  return anyLater ? -1 : -2;
}

void MultiplexedMsgConnection::WriteMessage(octet* destination, int32) {
  octet* p = EncodeCompactUInt32(destination, currentChannel_);
  current_->WriteMessage(p, currentSize_);
  if (sendBudget_ != nullptr && sendBudget_->Holds(this)) framedWithRoom_ = true;
}

void MultiplexedMsgConnection::OnWriteError(TcpMsgSocket*, int32 operation, int32 code) {
  if (IMultiplexedMsgHandler* e = endPoint_.load()) e->OnWriteError(this, operation, code);
}

}  // namespace orvo
