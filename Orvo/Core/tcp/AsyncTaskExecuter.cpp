/*
 * Runs queued tasks in batches outside the mutex; a count shared by posting, completion and
 * destruction tells when the last packet is done.
 */
#include "tcp/AsyncTaskExecuter.h"

#include <exception>

#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

AsyncTaskExecuter::~AsyncTaskExecuter() {
  {
    std::lock_guard lock(mutex_);
    // With one packet in flight, 2 drops to 1 here and its completion brings it to 0.
    if (--outstanding_ == 0) return;
  }
  idle_.Wait();
}

void AsyncTaskExecuter::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    ++outstanding_;
    if (asWork_) {
      pool_->PostWork(this, kPostedCompletionKey, false);
    } else {
      pool_->Post(this, 0, kPostedCompletionKey);
    }
  }
  // Still under the lock, so a worker already holding the packet cannot swap the queue too early.
  queue_.push_back(std::move(task));
}

void AsyncTaskExecuter::OnCompletion(IocpPool*, bool, uint32, uintptr_t) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  for (std::function<void()>& task : batch) {
    try {
      task();
    } catch (...) {
      Tracer t;
      t.WriteCStr("Async task failed");
      WriteCurrentExceptionText(t);
      t.Put('\n');
    }
  }
  // Captured objects are destroyed while this packet's count still keeps the executer alive.
  batch.clear();
  bool last;
  {
    std::lock_guard lock(mutex_);
    last = --outstanding_ == 0;
  }
  // Only the destructor's wait is left; it may free the executer at once.
  if (last) idle_.Set();
}

}  // namespace orvo
