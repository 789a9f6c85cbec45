/*
 * Turns calls written into an archive into sized messages, feeds them to the connection's writer
 * and pairs the replies with their calls by order. The owner's thread goes through BeginCall,
 * EndCall and Flush; message sizes move from pending_ to shared_ to current_, while the bytes
 * travel separately through the chunk chain. ReadMessage takes the expected replies from the front
 * of a linked list and counts down to the last mark. Two events block the owner, one for replies
 * and one for bytes sent, and closing sets both.
 */
#include "ovRmi/RmiCaller.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ovUtils/Assert.h"
#include "ovUtils/Exceptions.h"
#include "tcp/IocpPool.h"
#include "tcp/SocketErrors.h"

namespace orvo {

// An event that stays set until reset. A wait on a pool worker keeps running
// the pool's completions (the reply it waits for may need that worker).
class RmiEvent {
 public:
  explicit RmiEvent(bool set) : current_(std::make_shared<PoolAwareEvent>()) {
    if (set) current_->Set();
  }
  void Set() {
    std::lock_guard lock(mutex_);
    current_->Set();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    // A set event is replaced, not cleared, so a thread about to wait on the old one still gets
    // through. An unset event is kept, so that the next Set reaches those already waiting on it.
    if (current_->IsSet()) current_ = std::make_shared<PoolAwareEvent>();
  }
  void Wait() {
    std::shared_ptr<PoolAwareEvent> e;
    {
      std::lock_guard lock(mutex_);
      e = current_;
    }
    // Waits on a copy with the mutex free; holding it here would keep Set from ever running.
    e->Wait();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<PoolAwareEvent> current_;
};

// ---------------------------------------------------------------------------
// RmiChunkChain

void RmiChunkChain::WriteStream(const void* bytes, ssize32 n) {
  const auto* p = static_cast<const octet*>(bytes);
  std::lock_guard lock(mutex_);
  while (n > 0) {
    // fill_ starts at kChunkSize, so the first write allocates. With fill_ at 4000, a write of 200
    // bytes puts 96 in the last chunk and 104 in a new one.
    if (fill_ == kChunkSize) {
      chunks_.push_back(std::make_unique<octet[]>(kChunkSize));
      fill_ = 0;
    }
    const int32 k = std::min(n, kChunkSize - fill_);
    std::memcpy(chunks_.back().get() + fill_, p, size_t(k));
    fill_ += k;
    p += k;
    n -= k;
    size_ += k;
  }
}

void RmiChunkChain::Read(octet* out, int64 n) {
  std::lock_guard lock(mutex_);
  ovAssert(n <= size_);
  while (n > 0) {
    const int32 end = chunks_.size() == 1 ? fill_ : kChunkSize;
    const int32 k = int32(std::min<int64>(n, end - readPos_));
    std::memcpy(out, chunks_.front().get() + readPos_, size_t(k));
    readPos_ += k;
    out += k;
    n -= k;
    size_ -= k;
    // If this was the only chunk, fill_ is at kChunkSize too, and the next write starts a new one.
    if (readPos_ == kChunkSize) {
      chunks_.pop_front();
      readPos_ = 0;
    }
  }
}

int64 RmiChunkChain::GetSize() {
  std::lock_guard lock(mutex_);
  return size_;
}

int64 RmiChunkChain::GetChunkCount() {
  std::lock_guard lock(mutex_);
  return int64(chunks_.size());
}

// ---------------------------------------------------------------------------
// RmiCaller

RmiCaller* RmiCaller::Attach(MultiplexedMsgConnection* connection, RmiStub* stub) {
  auto* caller = new RmiCaller(connection, stub);
  connection->RegisterWriter(caller, stub->GetNumMethods() + 1);
  connection->RegisterReader(caller, 1);
  return caller;
}

RmiCaller::RmiCaller(MultiplexedMsgConnection* connection, RmiStub* stub)
    : stub_(stub),
      connection_(connection),
      markEvent_(std::make_unique<RmiEvent>(true)),
      throttleEvent_(std::make_unique<RmiEvent>(true)) {
  stub_->SetChannel(this);
}

RmiCaller::~RmiCaller() {
  // Frees the records of calls whose replies never came.
  for (RmiReturn* r = replyHead_; r != nullptr;) {
    RmiReturn* next = r->next;
    delete r;
    r = next;
  }
}

void RmiCaller::Unref() {
  if (refs_.fetch_sub(1) == 1) delete this;
}

void RmiCaller::Release() {
  // The connection is being destroyed; its socket is gone already.
  if (!connectionGone_.exchange(true)) Close();
  Unref();
}

void RmiCaller::Close() {
  {
    // Waits out a Flush that is inside MoreToSend; later ones find null and leave the connection
    // alone.
    std::lock_guard lock(connectionMutex_);
    connection_ = nullptr;
  }
  {
    std::lock_guard lock(replyMutex_);
    closed_ = true;
    markEvent_->Set();
  }
  throttleEvent_->Set();
  if (IRmiCallerHandler* h = handler_.load()) h->OnRmiCallerClosed(this);
}

Archive& RmiCaller::BeginCall(int32 methodIndex, RmiReturn* reply) {
  // Owned from the start, so each throw below frees the record.
  std::unique_ptr<RmiReturn> record(reply);
  // An index equal to the method count is accepted: it is the mark's channel.
  if (methodIndex < 0 || methodIndex > stub_->GetNumMethods()) {
    throw ProgrammingErrorException("RmiCaller::BeginCall() : bad method index");
  }
  if (record) {
    std::lock_guard lock(replyMutex_);
    if (closed_) throw StreamClosedException();
    record->next = nullptr;
    RmiReturn* r = record.release();
    (replyTail_ != nullptr ? replyTail_->next : replyHead_) = r;
    replyTail_ = r;
    ++outstanding_;
  } else if (IsClosed()) {
    throw StreamClosedException();
  }
  callChannel_ = methodIndex;
  return archive_;
}

void RmiCaller::EndCall() {
  const uint64 end = archive_.GetPosition();
  // The size is the distance between archive positions: with lastEnd_ at 100 and the end at 140,
  // the message has 40 bytes.
  const uint64 size = end - lastEnd_;
  // The connection adds at most five bytes of channel id to a frame.
  if (callChannel_ < 0 || size > uint64(std::numeric_limits<int32>::max() - 5)) {
    throw ProgrammingErrorException("RmiCaller::EndCall() : no call, or one too large");
  }
  lastEnd_ = end;
  pending_.push_back({callChannel_, int32(size)});
  callChannel_ = -1;
  pendingBytes_ += int64(size);
  {
    std::lock_guard lock(throttleMutex_);
    produced_ += int64(size);
  }
  if (pendingBytes_ > kFlushThreshold) Flush();
}

void RmiCaller::Flush() {
  if (pending_.empty()) return;
  // The bytes must be in the chain before their sizes are shared, or the writer could read past
  // the chain's end.
  archive_.Flush();
  {
    std::lock_guard lock(sharedMutex_);
    if (shared_.empty()) {
      shared_.swap(pending_);
    } else {
      shared_.insert(shared_.end(), pending_.begin(), pending_.end());
    }
  }
  pending_.clear();
  pendingBytes_ = 0;
  std::lock_guard lock(connectionMutex_);
  if (connection_ != nullptr) connection_->MoreToSend();
}

void RmiCaller::Mark() {
  BeginCall(stub_->GetNumMethods(), nullptr);
  EndCall();
  std::lock_guard lock(replyMutex_);
  // With 5 replies outstanding the count is 5. If 2 more calls follow, the first 5 replies bring
  // it to 0 and release the wait while 2 are still due.
  markCount_ = outstanding_;
  if (markCount_ > 0) {
    markEvent_->Reset();
  } else {
    markEvent_->Set();
  }
}

bool RmiCaller::ReachedMark() const {
  std::lock_guard lock(replyMutex_);
  return markCount_ == 0;
}

void RmiCaller::WaitForMark() {
  markEvent_->Wait();
  std::lock_guard lock(replyMutex_);
  // Throws after closure even if the mark had been reached.
  if (closed_) throw StreamClosedException();
}

void RmiCaller::Wait() {
  Flush();
  WaitForMark();
}

void RmiCaller::MarkAndWait() {
  Mark();
  Flush();
  WaitForMark();
}

AnyInterface RmiCaller::GetStub() { return stub_->GetInterface(); }

void RmiCaller::AbortWaitProducer() {
  std::lock_guard lock(throttleMutex_);
  aborted_ = true;
  throttleEvent_->Set();
}

void RmiCaller::WaitProducer(int64 bufferSize) {
  // Completed calls that are still pending would never reach the writer.
  Flush();
  {
    std::lock_guard lock(throttleMutex_);
    if (!aborted_ && !IsClosed() && produced_ - sent_ > bufferSize) {
      // With 1000 bytes produced, 200 sent and a bufferSize of 300, the wait ends once 700 are
      // sent. When the backlog is small enough the event stays set and the wait returns at once.
      target_ = produced_ - bufferSize;
      throttleEvent_->Reset();
    }
  }
  throttleEvent_->Wait();
  std::lock_guard lock(throttleMutex_);
  if (!aborted_ && IsClosed()) throw StreamClosedException();
}

// Runs when the writer has emptied its queue, not after each message, so sent_ lags behind the
// bytes copied. A target_ of -1 means no producer waits for a count.
void RmiCaller::AccountSent() {
  std::lock_guard lock(throttleMutex_);
  sent_ += unaccounted_;
  unaccounted_ = 0;
  if (target_ >= 0 && sent_ >= target_) {
    target_ = -1;
    throttleEvent_->Set();
  }
}

int32 RmiCaller::GetNextMessageSize(int32& channel) {
  if (cursor_ == current_.size()) {
    current_.clear();
    cursor_ = 0;
    {
      std::lock_guard lock(sharedMutex_);
      // Takes the whole batch in one swap, so the writer walks it without the lock while the owner
      // fills shared_ again.
      current_.swap(shared_);
    }
    if (current_.empty()) {
      AccountSent();
      // No lock is held here, so the handler may itself make calls and flush them.
      if (IRmiCallerHandler* h = handler_.load()) h->OnNothingToSend(this);
      return -1;
    }
  }
  channel = current_[cursor_].channel;
  return current_[cursor_].size;
}

void RmiCaller::WriteMessage(octet* destination, int32 size) {
  ovAssert(cursor_ < current_.size() && size == current_[cursor_].size);
  chain_.Read(destination, size);
  ++cursor_;
  unaccounted_ += size;
}

int32 RmiCaller::ReadMessage(const octet* data, int32 size, int32) {
  RmiReturn* r;
  {
    std::lock_guard lock(replyMutex_);
    r = replyHead_;
    if (r == nullptr) return kErrBadCommand;  // no call waits for a reply
    replyHead_ = r->next;
    if (replyHead_ == nullptr) replyTail_ = nullptr;
  }
  // The reader runs outside the lock, so new calls can be queued meanwhile, and the record is
  // freed on every path.
  const std::unique_ptr<RmiReturn> record(r);
  try {
    if (!record->reader(InputArchive(data, size), record->out).AtEnd()) return kErrBadLength;
  } catch (const EndOfStreamException&) {
    return kErrBadLength;
  } catch (...) {
    return kErrBadFormat;
  }
  // Only a reply read whole counts: after a bad one reading stops, and the
  // waits end when the connection lets the caller go.
  std::lock_guard lock(replyMutex_);
  // Counted only after the out-argument is filled, so a thread released by the mark finds its
  // results in place.
  --outstanding_;
  if (markCount_ > 0 && --markCount_ == 0) markEvent_->Set();
  return 0;
}

}  // namespace orvo
