// The window toolkit's one-shot timer: a wxTimer that is its own owner
// (identifier -1, so no timer event goes anywhere) and whose Notify runs the
// function given to the last Start, once. A recursive mutex serialises
// Start, Stop and Notify and is held while the function runs, so the
// function may start or stop its own timer (a blink restarts itself). GUI
// thread only; the timer fires on the GUI thread. Include IOneShotTimer.h
// where the toolkit is not needed.
#pragma once

#include <wx/timer.h>

#include <mutex>

#include "ovControls/scrolling/IOneShotTimer.h"

namespace orvo {

class OneShotTimer final : public wxTimer, public IOneShotTimer {
 public:
  // Stopped, with no function.
  OneShotTimer();
  ~OneShotTimer() override;
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Under the mutex: the function replaces the one stored, the timer is
  // armed and the toolkit's timer started once for the time given.
  void Start(int32 milliseconds, std::function<void()> function) override;
  // Under the mutex: when armed, disarms and stops the toolkit's timer.
  void Stop() override;
  // The time has elapsed (the toolkit calls it on the GUI thread): under
  // the mutex, when armed, disarms and runs the function (taken out of the
  // timer first, so that a Start from within it stores its own). A late
  // call while not armed does nothing. A failure of the function is traced.
  void Notify() override;

  bool IsArmed();
  // Clears the armed flag alone (any thread): a tick that comes runs
  // nothing. The toolkit's timer is left to be stopped on the GUI thread.
  void Disarm();
  // Whether Notify is running the function now (on this thread).
  bool IsRunningFunction();

 private:
  // Destroyed in the reverse order: the function, then the mutex, then the
  // toolkit's timer.
  std::recursive_mutex mutex_;
  bool armed_ = false;
  std::function<void()> function_;
  int running_ = 0;
};

}  // namespace orvo
