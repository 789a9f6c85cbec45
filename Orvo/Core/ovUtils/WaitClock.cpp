/*
 * Provides the process-wide WaitClock on std::chrono::steady_clock, turning an absolute deadline
 * into the relative wait that AutoResetEvent takes.
 */
#include "ovUtils/WaitClock.h"

#include <algorithm>
#include <chrono>

#include "ovUtils/Events.h"

namespace orvo {

namespace {

class SteadyWaitClock final : public WaitClock {
 public:
  bool WaitUntil(AutoResetEvent& event, int64 deadlineMs) override {
    if (deadlineMs == kNoDeadline) return event.WaitFor(-1);
    // A deadline already past gives a wait of 0 and not a negative one.
    const int64 rest = std::max<int64>(deadlineMs - NowMs(), 0);
    // Capped before the cast, so that a far deadline cannot turn into a negative int32.
    return event.WaitFor(int32(std::min<int64>(rest, std::numeric_limits<int32>::max())));
  }
  int64 NowMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  int64 NowUs() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

WaitClock& SystemWaitClock() {
  static SteadyWaitClock* clock = new SteadyWaitClock;  // never destroyed: threads may outlive statics
  return *clock;
}

}  // namespace orvo
