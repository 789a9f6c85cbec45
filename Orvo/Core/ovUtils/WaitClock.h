// The time that periodic threads measure their waits in.
//
// A thread that runs at a period waits for its wake event through a
// WaitClock. The program's threads use the steady clock (SystemWaitClock). A
// test hands them a ManualClock instead, whose time moves only when the test
// advances it: a period then ends exactly when the test says so, and the
// test can wait until every thread has seen the new time and gone back to
// sleep, however slow the machine.
#pragma once

#include <limits>

#include "ovUtils/BasicTypes.h"

namespace orvo {

class AutoResetEvent;

class WaitClock {
 public:
  // A deadline that never comes.
  static constexpr int64 kNoDeadline = std::numeric_limits<int64>::max();

  virtual ~WaitClock() = default;
  // Waits until `event` is set (true, and its flag is cleared) or this
  // clock's time reaches `deadlineMs` (false, at once when it is there
  // already); kNoDeadline waits only for the event. A thread that works
  // out when to wake from a time it read waits until that time: the clock
  // may move between its read and its wait.
  virtual bool WaitUntil(AutoResetEvent& event, int64 deadlineMs) = 0;
  // Waits as WaitUntil for `ms` of this clock's time from when the wait
  // begins; a negative time waits without limit.
  virtual bool WaitFor(AutoResetEvent& event, int32 ms) {
    return WaitUntil(event, ms < 0 ? kNoDeadline : NowMs() + ms);
  }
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
