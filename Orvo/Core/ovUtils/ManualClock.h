// A clock for tests whose time moves only when the test advances it (see
// ovUtils/WaitClock.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ovUtils/WaitClock.h"

namespace orvo {

class ManualClock final : public WaitClock {
 public:
  ManualClock() = default;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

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
  // How many of the threads waiting now wait without a time limit: no
  // Advance wakes them.
  int32 CountWaitersWithoutLimit();

 private:
  struct Waiter {
    AutoResetEvent* event;
    bool limited;
    int64 asleepAt = -1;  // under the event's lock: the time it sleeps at, -1 awake
  };
  void SleepChanged();

  std::atomic<int64> now_{0};
  // Lock order: the registry, then an event's own lock, then the sleep lock.
  std::mutex registryMutex_;
  std::vector<Waiter*> waiters_;
  std::mutex sleepMutex_;
  std::condition_variable sleepChanged_;
  uint64 sleepGeneration_ = 0;
};

}  // namespace orvo
