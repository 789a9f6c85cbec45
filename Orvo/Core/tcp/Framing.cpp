#include "tcp/Framing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tcp/TcpMsgSocket.h"

namespace orvo {

ByteBuffer::~ByteBuffer() { std::free(data_); }

void ByteBuffer::Allocate(int64 n) {
  octet* p = static_cast<octet*>(std::calloc(size_t(std::max<int64>(n, 1)), 1));
  if (p == nullptr) throw std::bad_alloc();
  std::free(data_);
  data_ = p;
  size_ = n;
}

void ByteBuffer::Resize(int64 n) {
  octet* p = static_cast<octet*>(std::realloc(data_, size_t(std::max<int64>(n, 1))));
  if (p == nullptr) throw std::bad_alloc();
  data_ = p;
  size_ = n;
}

// ---------------------------------------------------------------------------
// FrameReader

FrameReader::FrameReader(const TcpMsgReaderSettings& settings) : settings_(settings) {
  settings_.initialBufferSize = std::max(settings_.initialBufferSize, 4);
  settings_.maxReadSize = std::max(settings_.maxReadSize, 1);
  buffer_.Allocate(settings_.initialBufferSize);
}

int32 FrameReader::ReceiveSize() const {
  return int32(std::min<int64>(buffer_.Size() - writePos_, settings_.maxReadSize));
}

FrameReader::Parse FrameReader::ParseNextFrame(const octet*& data, int32& size) {
  octet* buf = buffer_.Data();
  if (msgSize_ == -1) {
    const int64 avail = writePos_ - readPos_;
    if (avail == 0) {
      readPos_ = writePos_ = 0;
      return Parse::Empty;
    }
    if (avail < 4) {
      std::memmove(buf, buf + readPos_, size_t(avail));
      writePos_ = avail;
      readPos_ = 0;
      return Parse::NeedMore;
    }
    int32 n;
    std::memcpy(&n, buf + readPos_, 4);
    if (n < 0 || n > settings_.maxMessageSize) return Parse::BadSize;
    msgSize_ = n;
  }
  const int64 end = readPos_ + 4 + int64(msgSize_);
  if (end <= writePos_) {
    data = buf + readPos_ + 4;
    size = msgSize_;
    readPos_ = end;
    msgSize_ = -1;
    return Parse::Message;
  }
  if (buffer_.Size() >= end) return Parse::NeedMore;
  // Move the frame's bytes to the start, then make room for what may come
  // next of it, as far as the bytes received allow.
  std::memmove(buf, buf + readPos_, size_t(writePos_ - readPos_));
  writePos_ -= readPos_;
  readPos_ = 0;
  const int64 frame = int64(msgSize_) + 4;
  if (frame > buffer_.Size()) {
    const int64 want = std::min(frame, writePos_ + settings_.maxReadSize);
    if (want > buffer_.Size()) buffer_.Resize(want);
  }
  return Parse::NeedMore;
}

// ---------------------------------------------------------------------------
// FrameWriter

FrameWriter::FrameWriter(const TcpMsgWriterSettings& settings) : settings_(settings) {
  settings_.initialBufferSize = std::max(settings_.initialBufferSize, 0);
  settings_.maxSendSize = std::max(settings_.maxSendSize, 1);
  buffer_.Allocate(settings_.initialBufferSize);
}

FrameWriter::Fill FrameWriter::FillFrom(ITcpMsgHandler& handler) {
  int32 last = -1;
  while (fillEnd_ < settings_.fillTarget) {
    const int32 s = handler.GetNextMessageSize();
    last = s;
    if (s < 0) break;
    Reserve(int64(s) + 4);
    std::memcpy(buffer_.Data() + fillEnd_, &s, 4);
    handler.WriteMessage(buffer_.Data() + fillEnd_ + 4, s);
    fillEnd_ += int64(s) + 4;
  }
  if (fillEnd_ > sendPos_) return Fill::Ready;
  return last == -2 ? Fill::NothingEver : Fill::NothingNow;
}

int32 FrameWriter::SendSize() const { return int32(std::min<int64>(fillEnd_ - sendPos_, settings_.maxSendSize)); }

void FrameWriter::Reserve(int64 n) {
  if (buffer_.Size() >= fillEnd_ + n) return;
  const int64 unsent = fillEnd_ - sendPos_;
  std::memmove(buffer_.Data(), buffer_.Data() + sendPos_, size_t(unsent));
  sendPos_ = 0;
  fillEnd_ = unsent;
  const int64 size = (unsent + n + 4095) / 4096 * 4096;
  if (size > buffer_.Size()) {
    ByteBuffer grown;
    grown.Allocate(size);
    std::memcpy(grown.Data(), buffer_.Data(), size_t(unsent));
    buffer_.Swap(grown);
    shrinkCountdown_ = settings_.shrinkAfterBytes;
  }
}

void FrameWriter::Advance(int32 n) {
  sendPos_ += n;
  const int64 unsent = fillEnd_ - sendPos_;
  if (unsent >= settings_.compactThreshold) return;
  bool shrink = false;
  if (shrinkCountdown_ > 0) {
    shrinkCountdown_ -= sendPos_;
    shrink = shrinkCountdown_ <= 0;
  }
  if (shrink) {
    ByteBuffer small;
    small.Allocate(std::max<int64>(settings_.initialBufferSize, unsent));
    std::memcpy(small.Data(), buffer_.Data() + sendPos_, size_t(unsent));
    buffer_.Swap(small);
  } else {
    std::memmove(buffer_.Data(), buffer_.Data() + sendPos_, size_t(unsent));
  }
  sendPos_ = 0;
  fillEnd_ = unsent;
}

}  // namespace orvo
