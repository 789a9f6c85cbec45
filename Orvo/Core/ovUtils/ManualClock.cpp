/*
 * Lets threads wait on events against a time that moves only through Advance. A wait runs the
 * hook, enters itself in a registry and sleeps on the event's own condition variable, looking at
 * flag and time again after a wake. Falling asleep and leaving both raise a generation count,
 * which tells the Await methods to examine the registry again.
 */
#include "ovUtils/ManualClock.h"

#include <algorithm>
#include <chrono>

#include "ovUtils/Events.h"

namespace orvo {

bool ManualClock::WaitUntil(AutoResetEvent& event, int64 deadlineMs) {
  RunWaitHook(event, deadlineMs);
  return Sleep(event, deadlineMs);
}

bool ManualClock::WaitFor(AutoResetEvent& event, int32 ms) {
  if (ms < 0) return WaitUntil(event, kNoDeadline);
  // The time left counts from when the wait reads the clock, which a step
  // of another thread may precede: the hook lands there.
  RunWaitHook(event, now_.load() + ms);
  // A wait of 100 begun at time 0 gives the hook 100; if the hook advances by 30, the wait ends at
  // 130.
  return Sleep(event, now_.load() + ms);
}

void ManualClock::RunWaitHook(AutoResetEvent& event, int64 deadlineMs) {
  std::function<void(int64)> hook;
  {
    std::lock_guard lock(hookMutex_);
    // Copied so that the hook runs with none of the clock's locks held and may itself call Advance
    // or set another hook.
    hook = hook_;
  }
  if (!hook) return;
  // Only a wait that will sleep: a set event ends it before it looks at
  // the time.
  bool set;
  {
    std::lock_guard lock(event.mutex_);
    set = event.flag_;
  }
  if (!set) hook(deadlineMs);
}

bool ManualClock::Sleep(AutoResetEvent& event, int64 deadlineMs) {
  Waiter self{&event, deadlineMs != kNoDeadline};
  {
    std::lock_guard lock(registryMutex_);
    waiters_.push_back(&self);
  }
  bool set;
  {
    std::unique_lock lock(event.mutex_);
    for (;;) {
      // The flag is looked at before the time, so a set event wins even when the deadline has
      // passed.
      if (event.flag_) {
        event.flag_ = false;
        set = true;
        break;
      }
      // Read under the event's lock, which Advance takes after moving the time: this thread either
      // reads the new time or is already waiting when the notification comes.
      const int64 now = now_.load();
      if (now >= deadlineMs) {
        set = false;
        break;
      }
      self.asleepAt = now;
      SleepChanged();
      event.cond_.wait(lock);
      self.asleepAt = -1;
    }
  }
  {
    // Taken only once the event's lock is released, to keep the lock order. The registry points at
    // self on this stack, so the entry must go before the return.
    std::lock_guard lock(registryMutex_);
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &self));
  }
  SleepChanged();
  return set;
}

void ManualClock::SleepChanged() {
  {
    std::lock_guard lock(sleepMutex_);
    ++sleepGeneration_;
  }
  sleepChanged_.notify_all();
}

void ManualClock::Advance(int32 ms) {
  std::lock_guard lock(registryMutex_);
  now_ += ms;
  for (Waiter* w : waiters_) {
    std::lock_guard eventLock(w->event->mutex_);
    w->event->cond_.notify_all();
  }
}

bool ManualClock::AwaitWaiters(int32 n, int32 limitMs) {
  return AwaitSleepers([n](int32 count) { return count == n; }, limitMs) == n;
}

int32 ManualClock::AwaitSettled(int32 limitMs) {
  return AwaitSleepers([](int32) { return true; }, limitMs);
}

int32 ManualClock::AwaitSleepers(const std::function<bool(int32)>& accepted, int32 limitMs) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    uint64 generation;
    {
      std::lock_guard lock(sleepMutex_);
      // Noted before the waiters are examined, so a change in the meantime makes the wait below
      // return at once instead of being missed.
      generation = sleepGeneration_;
    }
    {
      std::lock_guard lock(registryMutex_);
      const int64 now = now_.load();
      const int32 count = static_cast<int32>(waiters_.size());
      // After an Advance from 0 to 50, a thread still marked asleep at 0 has not yet looked at the
      // new time and does not count as settled.
      const bool settled = accepted(count) && std::all_of(waiters_.begin(), waiters_.end(), [&](Waiter* w) {
                             std::lock_guard eventLock(w->event->mutex_);
                             return w->asleepAt == now && !w->event->flag_;
                           });
      if (settled) return count;
    }
    std::unique_lock lock(sleepMutex_);
    if (!sleepChanged_.wait_until(lock, limit, [&] { return sleepGeneration_ != generation; })) return -1;
  }
}

void ManualClock::SetWaitHookForTesting(std::function<void(int64)> hook) {
  std::lock_guard lock(hookMutex_);
  hook_ = std::move(hook);
}

int32 ManualClock::CountWaitersWithoutLimit() {
  std::lock_guard lock(registryMutex_);
  return static_cast<int32>(std::count_if(waiters_.begin(), waiters_.end(), [](Waiter* w) { return !w->limited; }));
}

}  // namespace orvo
