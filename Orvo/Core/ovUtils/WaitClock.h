// The time that periodic threads measure their waits in.
//
// A thread that runs at a period waits for its wake event through a
// WaitClock. The program's threads use the steady clock (SystemWaitClock). A
// test hands them a ManualClock instead, whose time moves only when the test
// advances it: a period then ends exactly when the test says so, and the
// test can wait until every thread has seen the new time and gone back to
// sleep, however slow the machine.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class AutoResetEvent;

class WaitClock {
 public:
  virtual ~WaitClock() = default;
  // Waits until `event` is set (true, and its flag is cleared) or `ms` of
  // this clock's time have passed (false); a negative time waits without
  // limit.
  virtual bool WaitFor(AutoResetEvent& event, int32 ms) = 0;
  // The time of this clock in milliseconds, from an arbitrary start; it
  // never goes back.
  virtual int64 NowMs() const = 0;
  // The same time in microseconds, for timing what takes a few
  // milliseconds.
  virtual int64 NowUs() const = 0;
};

// The steady clock; lives as long as the process.
WaitClock& SystemWaitClock();

}  // namespace orvo
