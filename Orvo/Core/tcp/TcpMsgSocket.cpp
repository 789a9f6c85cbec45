#include "tcp/TcpMsgSocket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "tcp/IPv4.h"
#include "tcp/SocketErrors.h"
#include "tcp/SocketOperation.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// The peer's address and port, as traces show them.
void WritePeer(TextWriter& t, SocketHandle socket) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  const int fd = GetSocketFd(socket);
  if (fd >= 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
    WriteIPv4(t, peer.sin_addr.s_addr);
    t << ":" << static_cast<int32>(ntohs(peer.sin_port));
  } else {
    t << "a peer whose address is gone";
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TcpMsgReader

bool TcpMsgReader::PostReceive() {
  if (dropped_.load()) {
    owner_->handler_->OnReadError(owner_, SOP_ReadInvalidMessageSize, kWsaENoBufs);
    return false;
  }
  int32 error;
  {
    std::lock_guard lock(owner_->socketLock_);
    if (owner_->socket_ == kNoSocket) {
      error = kErrOperationAborted;
    } else if (StartReceive(owner_->socket_, frames_.ReceivePosition(), uint32(frames_.ReceiveSize()), this)) {
      // A drop that came meanwhile found no receive to cancel: this one
      // ends at once, and its completion reports the drop.
      if (dropped_.load()) CancelSocketReceive(owner_->socket_);
      return true;
    } else {
      error = GetLastSocketError();
    }
  }
  owner_->handler_->OnReadError(owner_, SOP_Reading, error);
  return false;
}

void TcpMsgReader::OnDropped(int64 bytes) {
  dropped_.store(true);
  std::lock_guard lock(owner_->socketLock_);
  {
    Tracer t;
    t << "A frame of which " << bytes << " bytes were held dropped from ";
    WritePeer(t, owner_->socket_);
    t << ": the frame budget is full and it was the oldest of a peer without a completed sync\n";
  }
  // Its receive ends now (a silent peer would otherwise never end it).
  if (owner_->socket_ != kNoSocket) CancelSocketReceive(owner_->socket_);
}

void TcpMsgReader::OnCompletion(IocpPool*, bool ok, uint32 bytes, uintptr_t key) {
  ITcpMsgHandler* handler = owner_->handler_;
  if (dropped_.load()) {
    handler->OnReadError(owner_, SOP_ReadInvalidMessageSize, kWsaENoBufs);
    owner_->io_.ReleasePending();
    return;
  }
  if (!ok) {
    handler->OnReadError(owner_, SOP_DequeuingRead, GetLastSocketError());
    owner_->io_.ReleasePending();
    return;
  }
  if (bytes == 0 && key != kPostedCompletionKey) {
    handler->OnReadError(owner_, frames_.HasPartialFrame() ? SOP_ReadInvalidEndOfStream : SOP_ReadEndOfStream, 0);
    owner_->io_.ReleasePending();
    return;
  }
  if (key == kPostedCompletionKey) {
    // Resumed after a held message.
    if (const int32 error = resumeError_.exchange(0); error != 0) {
      handler->OnReadError(owner_, SOP_ReadBadMessage, error);
      owner_->io_.ReleasePending();
      return;
    }
  } else {
    frames_.Received(int32(bytes));
    received_.fetch_add(bytes, std::memory_order_relaxed);
  }
  ParseAndReceive();
}

void TcpMsgReader::ParseAndReceive() {
  ITcpMsgHandler* handler = owner_->handler_;
  for (;;) {
    const octet* data;
    int32 size;
    switch (frames_.ParseNextFrame(data, size)) {
      case FrameReader::Parse::Message:
        if (const int32 r = handler->OnMessage(data, size); r == kMessageHeld) {
          // Nothing in flight until the handler resumes reading.
          owner_->io_.ReleasePending();
          return;
        } else if (r != 0) {
          handler->OnReadError(owner_, SOP_ReadBadMessage, r);
          owner_->io_.ReleasePending();
          return;
        }
        continue;
      case FrameReader::Parse::BadSize: {
        // Whoever hears of the error may tell the frame's length with it.
        refusedLength_ = frames_.RefusedLength();
        refusedLimit_ = frames_.GetMessageLimit();
        handler->OnReadError(owner_, SOP_ReadInvalidMessageSize, kWsaEMsgSize);
        owner_->io_.ReleasePending();
        return;
      }
      case FrameReader::Parse::OverBudget:
        // The process's receive buffers hold all they may for large frames.
        handler->OnReadError(owner_, SOP_ReadInvalidMessageSize, kWsaENoBufs);
        owner_->io_.ReleasePending();
        return;
      case FrameReader::Parse::Empty:
      case FrameReader::Parse::NeedMore:
        // The pending count passes to the next receive.
        if (!PostReceive()) owner_->io_.ReleasePending();
        return;
    }
  }
}

// ---------------------------------------------------------------------------
// TcpMsgWriter

TcpMsgWriter::Step TcpMsgWriter::FillAndSend() {
  if (dropped_.load()) {
    owner_->handler_->OnWriteError(owner_, SOP_DequeuingWrite, kWsaENoBufs);
    return Step::SendFailed;
  }
  const FrameWriter::Fill fill = frames_.FillFrom(*owner_->handler_);
  unsent_.store(frames_.GetUnsentSize(), std::memory_order_relaxed);
  switch (fill) {
    case FrameWriter::Fill::NothingNow:
      return Step::NothingNow;
    case FrameWriter::Fill::NothingEver:
      return Step::NothingEver;
    case FrameWriter::Fill::Ready:
      break;
  }
  int32 error;
  {
    std::lock_guard lock(owner_->socketLock_);
    if (owner_->socket_ == kNoSocket) {
      error = kErrOperationAborted;
    } else if (StartSend(owner_->socket_, frames_.SendData(), uint32(frames_.SendSize()), this)) {
      return Step::SendStarted;
    } else {
      error = GetLastSocketError();
    }
  }
  owner_->handler_->OnWriteError(owner_, SOP_Writing, error);
  return Step::SendFailed;
}

void TcpMsgWriter::OnCompletion(IocpPool*, bool ok, uint32 bytes, uintptr_t) {
  ITcpMsgHandler* handler = owner_->handler_;
  if (dropped_.load()) {
    handler->OnWriteError(owner_, SOP_DequeuingWrite, kWsaENoBufs);
    owner_->io_.ReleasePending();
    return;
  }
  if (!ok) {
    handler->OnWriteError(owner_, SOP_DequeuingWrite, GetLastSocketError());
    owner_->io_.ReleasePending();
    return;
  }
  frames_.Advance(int32(bytes));
  sent_.fetch_add(bytes, std::memory_order_relaxed);
  unsent_.store(frames_.GetUnsentSize(), std::memory_order_relaxed);
  for (;;) {
    switch (FillAndSend()) {
      case Step::SendStarted:
        return;  // the pending count passes to the send
      case Step::SendFailed:
        owner_->io_.ReleasePending();
        return;
      case Step::NothingNow:
        // A kick that came meanwhile may have brought something: ask again.
        if (moreToSend_.fetch_sub(1) - 1 > 0) continue;
        handler->OnWriteError(owner_, SOP_WriteStopped, 0);
        owner_->io_.ReleasePending();
        return;
      case Step::NothingEver: {
        {
          std::lock_guard lock(owner_->socketLock_);
          if (owner_->socket_ != kNoSocket) ShutdownSocketSend(owner_->socket_);
        }
        handler->OnWriteError(owner_, SOP_WriteShutdown, 0);
        owner_->io_.ReleasePending();
        return;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// TcpMsgSocket

TcpMsgSocket::TcpMsgSocket(IocpPool* pool, SocketHandle socket, ITcpMsgHandler* handler,
                           const TcpMsgReaderSettings& readerSettings, const TcpMsgWriterSettings& writerSettings)
    : pool_(pool),
      socket_(socket),
      handler_(handler),
      reader_(this, readerSettings, &pool->GetFrameBudget()),
      writer_(this, writerSettings) {}

TcpMsgSocket::~TcpMsgSocket() {
  if (!waited_) Close();
  handler_->OnSocketDestroyed(this);
}

void TcpMsgSocket::StartReading() {
  io_.AddPending();
  if (!reader_.PostReceive()) io_.ReleasePending();
}

void TcpMsgSocket::KickWriter() {
  if (writer_.moreToSend_.fetch_add(1) != 0) return;  // a cycle runs and will ask again
  // Counted before it is posted, so that no wait can end with it in flight.
  io_.AddPending();
  pool_->Post(&writer_, 0, kPostedCompletionKey);
}

void TcpMsgSocket::ResumeReading(int32 error) {
  reader_.resumeError_.store(error);
  io_.AddPending();
  pool_->Post(&reader_, 0, kPostedCompletionKey);
}

void TcpMsgSocket::DropSend(int64 bytes, int64 timeToLeaveMs) {
  writer_.dropped_.store(true);
  std::lock_guard lock(socketLock_);
  {
    Tracer t;
    t << "A message of which " << bytes << " bytes were held dropped for ";
    WritePeer(t, socket_);
    if (timeToLeaveMs > 0) {
      t << ": the send budget is full and at the pace its peer takes it, it would need " << timeToLeaveMs / 1000
        << " s more to leave\n";
    } else {
      t << ": the send budget is full and its peer had taken nothing of it for a while\n";
    }
  }
  // Its send ends now (a peer that reads nothing would never end it).
  if (socket_ != kNoSocket) CancelSocketSend(socket_);
}

void TcpMsgSocket::CloseHandle() {
  std::lock_guard lock(socketLock_);
  if (socket_ != kNoSocket) {
    CloseSocket(socket_);
    socket_ = kNoSocket;
  }
}

bool TcpMsgSocket::GetSegmentsIn(uint32& segments) {
  std::lock_guard lock(socketLock_);
  return socket_ != kNoSocket && orvo::GetSegmentsIn(socket_, segments);
}

bool TcpMsgSocket::GetBytesAcknowledged(uint64& bytes) {
  std::lock_guard lock(socketLock_);
  return socket_ != kNoSocket && orvo::GetBytesAcknowledged(socket_, bytes);
}

void TcpMsgSocket::WaitForOperations() {
  if (waited_) return;
  waited_ = true;
  io_.CloseAndWait();
  // (Its room in the send budget went back when the connection let it go:
  // the memory goes now, not when the connection is deleted, which may
  // wait long for a session's lock.)
  writer_.frames_.Discard();
}

}  // namespace orvo
