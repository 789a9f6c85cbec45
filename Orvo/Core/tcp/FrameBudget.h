// The memory that receive buffers hold for large frames, counted across the
// connections of a process (one per completion pool).
#pragma once

#include <atomic>

#include "ovUtils/BasicTypes.h"

namespace orvo {

// The most bytes that the receive buffers of a process hold beyond their
// start size together, unless set otherwise: what large frames, and frames
// that have not yet arrived whole, take.
inline constexpr int64 kDefaultFrameBudget = int64{256} << 20;

// Counts the bytes that receive buffers hold beyond their start size, and
// refuses growth past a limit: a few peers sending parts of large frames
// cannot take the process's memory between them. Any thread.
class FrameBudget {
 public:
  explicit FrameBudget(int64 limit = kDefaultFrameBudget) : limit_(limit) {}
  FrameBudget(const FrameBudget&) = delete;
  FrameBudget& operator=(const FrameBudget&) = delete;

  // Takes n more bytes; false, taking nothing, when the total would pass
  // the limit.
  bool TryTake(int64 n);
  void Give(int64 n) { used_.fetch_sub(n); }
  int64 GetUsed() const { return used_.load(); }
  int64 GetLimit() const { return limit_.load(); }
  // Takes effect for the next growth; what is held stays held.
  void SetLimit(int64 limit) { limit_.store(limit); }

 private:
  std::atomic<int64> limit_;
  std::atomic<int64> used_{0};
};

}  // namespace orvo
