#include "ovUtils/WaitClock.h"

#include <chrono>

#include "ovUtils/Events.h"

namespace orvo {

namespace {

class SteadyWaitClock final : public WaitClock {
 public:
  bool WaitFor(AutoResetEvent& event, int32 ms) override { return event.WaitFor(ms); }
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
