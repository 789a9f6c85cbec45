// Manual- and auto-reset events: a flag guarded by a mutex, with a condition
// variable for the threads that wait for it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "ovUtils/BasicTypes.h"

namespace orvo {

// Stays set until Reset; every waiter passes while it is set.
class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initiallySet = false) : flag_(initiallySet) {}
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void Set();
  void Reset();
  void Wait();
  // Waits at most the given time (a negative time waits without limit);
  // true when the event is set. The flag is left set.
  bool WaitFor(int32 milliseconds);
  bool IsSet();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool flag_;
};

// Set wakes one waiter, whose successful wait clears the flag again; several
// Sets before a wait count as one.
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initiallySet = false) : flag_(initiallySet) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  void Wait();
  // Waits at most the given time (a negative time waits without limit);
  // true when the event was set, and then the flag is cleared.
  bool WaitFor(int32 milliseconds);

 private:
  friend class ManualClock;  // waits on the flag with a time of its own

  bool flag_;
  std::mutex mutex_;
  std::condition_variable cond_;
};

}  // namespace orvo
