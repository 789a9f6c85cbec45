#include "ovUtils/WaitClock.h"

#include "ovUtils/Events.h"

namespace orvo {

namespace {

class SteadyWaitClock final : public WaitClock {
 public:
  bool WaitFor(AutoResetEvent& event, int32 ms) override { return event.WaitFor(ms); }
};

}  // namespace

WaitClock& SystemWaitClock() {
  static SteadyWaitClock* clock = new SteadyWaitClock;  // never destroyed: threads may outlive statics
  return *clock;
}

}  // namespace orvo
