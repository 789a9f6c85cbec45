// The count of a socket object's operations in flight, and the wait for
// them to end before the object is destroyed.
#pragma once

#include <atomic>

#include "ovUtils/BasicTypes.h"
#include "tcp/IocpPool.h"

namespace orvo {

class PendingIoCount {
 public:
  PendingIoCount() = default;
  PendingIoCount(const PendingIoCount&) = delete;
  PendingIoCount& operator=(const PendingIoCount&) = delete;

  // Counts one more requested or outstanding operation; returns the count
  // before. A caller that gets 0 starts the next operation itself.
  int32 AddPending() {
    references_.fetch_add(1);
    return pending_.fetch_add(1);
  }

  // Ends one; returns the count after. A completion handler that gets 1 or
  // more starts the next requested operation itself. The owner may destroy
  // the object as soon as this has released the last reference.
  int32 ReleasePending() {
    const int32 now = pending_.fetch_sub(1) - 1;
    if (references_.fetch_sub(1) == 1) drained_.Set();
    return now;
  }

  // Drops the owner's reference and waits until no operation is in flight
  // (on a pool worker, running the pool's completions meanwhile). The
  // owner may then destroy the object.
  void CloseAndWait() {
    if (references_.fetch_sub(1) == 1) return;
    drained_.Wait();
  }

  int32 GetPending() const { return pending_.load(); }

 private:
  std::atomic<int32> references_{1};
  std::atomic<int32> pending_{0};
  PoolAwareEvent drained_;
};

}  // namespace orvo
