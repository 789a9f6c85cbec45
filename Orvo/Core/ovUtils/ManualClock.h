// A clock for tests whose time moves only when the test advances it (see
// ovUtils/WaitClock.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "ovUtils/WaitClock.h"

namespace orvo {

class ManualClock final : public WaitClock {
 public:
  ManualClock() = default;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  bool WaitUntil(AutoResetEvent& event, int64 deadlineMs) override;
  bool WaitFor(AutoResetEvent& event, int32 ms) override;

  int64 NowMs() const override { return now_.load(); }
  int64 NowUs() const override { return now_.load() * 1000; }
  // Moves the time on and makes every waiter look at it.
  void Advance(int32 ms);
  // Blocks until exactly n threads wait on this clock, each asleep after
  // seeing the time as it is now, its event not set: whatever an Advance
  // or a wake before the call caused has happened. The limit (real time)
  // only guards against a hang; false when it ran out.
  bool AwaitWaiters(int32 n, int32 limitMs = 120000);
  // Blocks until every thread that waits on this clock, however many, is
  // asleep after seeing the time as it is now, its event not set, and
  // returns how many wait (0 once the last has gone): a test learns whether
  // an Advance let a waiter go without waiting on a count it expects. -1
  // when the limit (real time, a guard against a hang) ran out.
  int32 AwaitSettled(int32 limitMs = 120000);
  // How many of the threads waiting now wait without a time limit: no
  // Advance wakes them.
  int32 CountWaitersWithoutLimit();
  // Runs `hook` (when not empty) with the deadline asked for on every
  // thread that begins a wait whose event is not set, before the wait looks
  // at the time: a test advances the clock there to land between what a
  // waiting thread read of the time and its sleep. A wait for a time left
  // reads the time after the hook (the hook is given the deadline it would
  // have had before the step).
  void SetWaitHookForTesting(std::function<void(int64 deadlineMs)> hook);

 private:
  struct Waiter {
    AutoResetEvent* event;
    bool limited;
    int64 asleepAt = -1;  // under the event's lock: the time it sleeps at, -1 awake
  };
  void RunWaitHook(AutoResetEvent& event, int64 deadlineMs);
  bool Sleep(AutoResetEvent& event, int64 deadlineMs);
  void SleepChanged();
  // Waits until the sleepers are settled and their number is accepted;
  // the number, or -1 when the limit ran out.
  int32 AwaitSleepers(const std::function<bool(int32)>& accepted, int32 limitMs);

  std::atomic<int64> now_{0};
  // Lock order: the registry, then an event's own lock, then the sleep lock.
  std::mutex registryMutex_;
  std::vector<Waiter*> waiters_;
  std::mutex sleepMutex_;
  std::condition_variable sleepChanged_;
  uint64 sleepGeneration_ = 0;
  std::mutex hookMutex_;
  std::function<void(int64)> hook_;
};

}  // namespace orvo
