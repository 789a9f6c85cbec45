// What a control needs of a timer that runs a function once: the scroll
// bar's repeat and the text box's caret blink reach their timer through it,
// so that tests can drive them by hand. OneShotTimer (OneShotTimer.h) is the
// window toolkit's; MakeOneShotTimer makes one without including the
// toolkit.
#pragma once

#include <functional>
#include <memory>

#include "ovUtils/BasicTypes.h"

namespace orvo {

class IOneShotTimer {
 public:
  virtual ~IOneShotTimer() = default;
  // Runs `function` once, `milliseconds` from now, on the GUI thread; a
  // start that is pending is replaced (its function dropped).
  virtual void Start(int32 milliseconds, std::function<void()> function) = 0;
  // Cancels a pending start; nothing when none is pending.
  virtual void Stop() = 0;
};

// A new OneShotTimer. GUI thread only.
std::unique_ptr<IOneShotTimer> MakeOneShotTimer();

// Stops the timer and frees it on the GUI thread: at once when called
// there, else soon from the toolkit's event loop (a view that owns a timer
// may be freed by the collector's thread). A null timer is ignored.
void DisposeOneShotTimer(std::unique_ptr<IOneShotTimer> timer);
// Frees the timers whose free waits for the toolkit's event loop (those
// disposed of on other threads), at once. GUI thread, when the loop has
// ended for good and before the toolkit cleans up: its queue is not run
// then, and what waits in it would never be freed.
void FreeWaitingOneShotTimers();

}  // namespace orvo
