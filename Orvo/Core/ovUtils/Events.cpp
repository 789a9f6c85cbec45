/*
 * Blocks threads on a flag until another thread raises it or their time runs out. Both events wait
 * through one helper, with their mutex held. They part after a successful wait: the manual event
 * leaves the flag up, while the automatic one lowers it before it lets go of the mutex.
 */
#include "ovUtils/Events.h"

#include <chrono>

namespace orvo {
namespace {

// Waits under `lock` until `flag` is set, at most `milliseconds` (a negative
// time waits without limit); answers the flag.
bool WaitForFlag(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, const bool& flag,
                 int32 milliseconds) {
  // wait_for would take a negative time as already over, so waiting without limit needs its own
  // branch.
  if (milliseconds < 0) {
    cond.wait(lock, [&] { return flag; });
    return true;
  }
  return cond.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return flag; });
}

}  // namespace

void ManualResetEvent::Set() {
  std::lock_guard lock(mutex_);
  flag_ = true;
  cond_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  flag_ = false;
}

void ManualResetEvent::Wait() { WaitFor(-1); }

bool ManualResetEvent::WaitFor(int32 milliseconds) {
  std::unique_lock lock(mutex_);
  return WaitForFlag(cond_, lock, flag_, milliseconds);
}

bool ManualResetEvent::IsSet() {
  std::lock_guard lock(mutex_);
  return flag_;
}

void AutoResetEvent::Set() {
  std::lock_guard lock(mutex_);
  flag_ = true;
  cond_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  flag_ = false;
}

void AutoResetEvent::Wait() { WaitFor(-1); }

bool AutoResetEvent::WaitFor(int32 milliseconds) {
  std::unique_lock lock(mutex_);
  if (!WaitForFlag(cond_, lock, flag_, milliseconds)) return false;
  // The mutex has been held since the flag was seen up, so one Set releases one waiter; another
  // that wakes finds it down.
  flag_ = false;
  return true;
}

}  // namespace orvo
