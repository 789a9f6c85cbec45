/*
 * Turns a byte stream into frames, each a 4-byte length followed by that many bytes, and back.
 * FrameReader receives into one buffer and hands out frames in place, growing the buffer only as
 * bytes arrive and charging the growth to a FrameBudget shared between readers. FrameWriter pulls
 * messages from a handler into its own buffer, from which they are sent in pieces, with Advance
 * called after each. Both keep their pending bytes between two positions and move them to the
 * front to reuse space, so pointers into either buffer last only until the next call that moves
 * it.
 */
#include "tcp/Framing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tcp/TcpMsgSocket.h"

namespace orvo {

ByteBuffer::~ByteBuffer() { std::free(data_); }

// Old contents are lost and the new bytes are zero. At least one byte is requested because
// calloc(0) may return null, which would look like a failure. The old block is freed only once the
// new one exists, so a throw leaves the buffer as it was.
void ByteBuffer::Allocate(int64 n) {
  octet* p = static_cast<octet*>(std::calloc(size_t(std::max<int64>(n, 1)), 1));
  if (p == nullptr) throw std::bad_alloc();
  std::free(data_);
  data_ = p;
  size_ = n;
}

// Keeps the contents up to the smaller size; bytes added by growth are not zeroed, unlike with
// Allocate.
void ByteBuffer::Resize(int64 n) {
  octet* p = static_cast<octet*>(std::realloc(data_, size_t(std::max<int64>(n, 1))));
  if (p == nullptr) throw std::bad_alloc();
  data_ = p;
  size_ = n;
}

// ---------------------------------------------------------------------------
// FrameBudget

bool FrameBudget::TryTake(const void* taker, int64 n, Holder* holder) {
  std::lock_guard lock(mutex_);
  Taker& t = takers_[taker];
  // Once dropped, a taker stays refused until Forget erases its entry.
  if (t.dropped) return false;
  if (holder != nullptr) t.holder = holder;
  // With a limit of 100, 90 used and 30 wanted, dropping a frame of 15 leaves 75 + 30 = 105, still
  // too much; dropping the next, of 10, leaves 65 + 30 = 95, which fits.
  while (n > 0 && used_ + n > limit_) {
    // The oldest frame that may be dropped, not the taker's own.
    Taker* oldest = nullptr;
    for (auto& [key, other] : takers_) {
      if (key == taker || other.dropped || other.taken <= 0 || other.holder == nullptr) continue;
      // Holders are called with mutex_ held, and it is not recursive: neither MayBeDropped nor
      // OnDropped may call back into the budget.
      if (!other.holder->MayBeDropped()) continue;
      if (oldest == nullptr || other.since < oldest->since) oldest = &other;
    }
    if (oldest == nullptr) {
      // Removes the entry that the lookup above created for a taker holding nothing.
      if (t.taken == 0 && t.holder == nullptr) takers_.erase(taker);
      return false;
    }
    const int64 bytes = oldest->taken;
    used_ -= bytes;
    oldest->taken = 0;
    oldest->dropped = true;
    ++dropped_;
    oldest->holder->OnDropped(bytes);
  }
  if (n > 0 && t.taken == 0) t.since = next_++;
  t.taken += n;
  used_ += n;
  return true;
}

void FrameBudget::Give(const void* taker, int64 n) {
  std::lock_guard lock(mutex_);
  const auto it = takers_.find(taker);
  // A dropped taker's bytes left used_ when it was dropped; subtracting them here again would
  // count them twice.
  if (it == takers_.end() || it->second.dropped) return;
  it->second.taken -= n;
  used_ -= n;
}

void FrameBudget::Forget(const void* taker) {
  std::lock_guard lock(mutex_);
  const auto it = takers_.find(taker);
  if (it == takers_.end()) return;
  if (!it->second.dropped) used_ -= it->second.taken;
  takers_.erase(it);
}

int64 FrameBudget::GetUsed() const {
  std::lock_guard lock(mutex_);
  return used_;
}

int64 FrameBudget::GetLimit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

void FrameBudget::SetLimit(int64 limit) {
  std::lock_guard lock(mutex_);
  limit_ = limit;
}

int64 FrameBudget::GetDropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// ---------------------------------------------------------------------------
// FrameReader

FrameReader::FrameReader(const TcpMsgReaderSettings& settings, FrameBudget* budget, FrameBudget::Holder* holder)
    : settings_(settings), budget_(budget), holder_(holder) {
  // The buffer must at least hold a length prefix, or ParseNextFrame could never learn a frame's
  // size.
  settings_.initialBufferSize = std::max(settings_.initialBufferSize, 4);
  settings_.maxReadSize = std::max(settings_.maxReadSize, 1);
  limit_ = settings_.maxMessageSize;
  buffer_.Allocate(settings_.initialBufferSize);
}

FrameReader::~FrameReader() {
  // The budget knows readers by address, so an entry left behind would pass its state to a later
  // reader at the same address.
  if (budget_ != nullptr) budget_->Forget(this);
}

int32 FrameReader::ReceiveSize() const {
  return int32(std::min<int64>(buffer_.Size() - writePos_, settings_.maxReadSize));
}

void FrameReader::SetMessageLimit(int32 n) { limit_ = std::clamp(n, 0, settings_.maxMessageSize); }

// Makes the buffer n bytes long with the unparsed bytes at its start; n must be at least their
// number. Only the part above initialBufferSize is charged. The budget is asked before anything
// moves, so a refusal leaves the prefix in place for RefusedLength.
bool FrameReader::Rebuffer(int64 n) {
  const int64 unparsed = writePos_ - readPos_;
  const int64 taken = std::max<int64>(n - settings_.initialBufferSize, 0);
  if (budget_ != nullptr && taken > taken_ && !budget_->TryTake(this, taken - taken_, holder_)) return false;
  if (n > buffer_.Size()) {
    std::memmove(buffer_.Data(), buffer_.Data() + readPos_, size_t(unparsed));
    buffer_.Resize(n);
  } else {
    ByteBuffer smaller;
    smaller.Allocate(n);
    std::memcpy(smaller.Data(), buffer_.Data() + readPos_, size_t(unparsed));
    buffer_.Swap(smaller);
  }
  if (budget_ != nullptr && taken < taken_) budget_->Give(this, taken_ - taken);
  taken_ = taken;
  writePos_ = unparsed;
  readPos_ = 0;
  return true;
}

int32 FrameReader::RefusedLength() const {
  int32 n = 0;
  if (writePos_ - readPos_ >= 4) std::memcpy(&n, buffer_.Data() + readPos_, 4);
  return n;
}

FrameReader::Parse FrameReader::ParseNextFrame(const octet*& data, int32& size) {
  // -1 means that the next frame's length has not been read; otherwise readPos_ still points at
  // the prefix of a frame that is partly here.
  if (msgSize_ == -1) {
    const int64 avail = writePos_ - readPos_;
    // The frame that needed a large buffer is consumed: give the room back.
    if (buffer_.Size() > kShrinkFactor * settings_.initialBufferSize && avail <= settings_.initialBufferSize) {
      // Cannot be refused: shrinking to the start size asks the budget for nothing.
      Rebuffer(settings_.initialBufferSize);
    }
    octet* buf = buffer_.Data();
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
    // The limit is checked once, as the length is read; a later SetMessageLimit does not affect a
    // frame already begun.
    if (n < 0 || n > limit_) return Parse::BadSize;
    msgSize_ = n;
  }
  const int64 end = readPos_ + 4 + int64(msgSize_);
  if (end <= writePos_) {
    data = buffer_.Data() + readPos_ + 4;
    size = msgSize_;
    readPos_ = end;
    msgSize_ = -1;
    return Parse::Message;
  }
  if (buffer_.Size() >= end) return Parse::NeedMore;
  // Move the frame's bytes to the start, then make room for what may come
  // next of it, as far as the bytes received allow.
  const int64 frame = int64(msgSize_) + 4;
  const int64 have = writePos_ - readPos_;
  // An announced length alone claims no memory. With a 1024-byte buffer, maxReadSize 1000 and 500
  // bytes received of a 10004-byte frame, the buffer grows to 1500, and 476 bytes are charged if
  // it started at 1024.
  const int64 want = std::min(frame, have + settings_.maxReadSize);
  if (frame > buffer_.Size() && want > buffer_.Size()) {
    if (!Rebuffer(want)) return Parse::OverBudget;
  } else {
    std::memmove(buffer_.Data(), buffer_.Data() + readPos_, size_t(have));
    writePos_ = have;
    readPos_ = 0;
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
  // The target is tested before each message, so the last one may pass it: at 8000 of 8192, a
  // 5000-byte message still goes in and ends at 13004.
  while (fillEnd_ < settings_.fillTarget) {
    const int32 s = handler.GetNextMessageSize();
    last = s;
    if (s < 0) break;
    // Reserve may move the data and change fillEnd_, so the write addresses must be computed after
    // it.
    Reserve(int64(s) + 4);
    std::memcpy(buffer_.Data() + fillEnd_, &s, 4);
    handler.WriteMessage(buffer_.Data() + fillEnd_ + 4, s);
    fillEnd_ += int64(s) + 4;
  }
  if (fillEnd_ > sendPos_) return Fill::Ready;
  // -2 from the handler counts only once everything framed has been sent; until then the result is
  // Ready.
  return last == -2 ? Fill::NothingEver : Fill::NothingNow;
}

void FrameWriter::Discard() {
  ByteBuffer none;
  buffer_.Swap(none);
  sendPos_ = 0;
  fillEnd_ = 0;
  shrinkCountdown_ = -1;
}

int32 FrameWriter::SendSize() const { return int32(std::min<int64>(fillEnd_ - sendPos_, settings_.maxSendSize)); }

// Makes room for n bytes after fillEnd_, first by moving the unsent bytes over the sent ones, then
// by growing to a multiple of 4096: 5000 bytes needed give 8192. Growth restarts the countdown
// after which Advance shrinks the buffer.
void FrameWriter::Reserve(int64 n) {
  if (buffer_.Size() >= fillEnd_ + n) return;
  const int64 unsent = fillEnd_ - sendPos_;
  // (A discarded buffer has no memory, and nothing unsent.)
  if (unsent > 0) std::memmove(buffer_.Data(), buffer_.Data() + sendPos_, size_t(unsent));
  sendPos_ = 0;
  fillEnd_ = unsent;
  const int64 size = (unsent + n + 4095) / 4096 * 4096;
  if (size > buffer_.Size()) {
    ByteBuffer grown;
    grown.Allocate(size);
    if (unsent > 0) std::memcpy(grown.Data(), buffer_.Data(), size_t(unsent));
    buffer_.Swap(grown);
    shrinkCountdown_ = settings_.shrinkAfterBytes;
  }
}

void FrameWriter::Advance(int32 n) {
  sendPos_ += n;
  const int64 unsent = fillEnd_ - sendPos_;
  // A large remainder stays where it is, which saves copying it after each partial send.
  if (unsent >= settings_.compactThreshold) return;
  bool shrink = false;
  if (shrinkCountdown_ > 0) {
    // sendPos_ counts the bytes sent since the data last moved to the front. A countdown of 65536
    // falls to 25536 after 40000 bytes, and another 30000 take it below zero, which triggers the
    // shrink.
    shrinkCountdown_ -= sendPos_;
    shrink = shrinkCountdown_ <= 0;
  }
  if (shrink) {
    ByteBuffer small;
    // The remainder may exceed the initial size and must still fit.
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
