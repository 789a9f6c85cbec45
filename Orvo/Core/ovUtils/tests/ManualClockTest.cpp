#include "ovUtils/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ovUtils/Events.h"

namespace orvo {
namespace {

// A thread that waits once on the clock and reports how the wait ended:
// for `ms` from when the wait begins, or (`untilRead`) until `ms` after the
// time it read before its wait.
struct OneWait {
  OneWait(ManualClock& clock, int32 ms, bool untilRead = false) : thread([&clock, ms, untilRead, this] {
    result = (untilRead ? clock.WaitUntil(event, clock.NowMs() + ms) : clock.WaitFor(event, ms)) ? 1 : 0;
    atTime = clock.NowMs();
  }) {}
  ~OneWait() {
    if (thread.joinable()) thread.join();
  }
  AutoResetEvent event;
  std::atomic<int> result{-1};  // -1 still waiting, 0 timed out, 1 set
  std::atomic<int64> atTime{-1};
  std::thread thread;
};

TEST(ManualClock, AWaitEndsWhenTheClockReachesItsDeadline) {
  ManualClock clock;
  OneWait w(clock, 100);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  clock.Advance(60);
  ASSERT_TRUE(clock.AwaitWaiters(1));  // looked at 60 and went back to sleep
  EXPECT_EQ(w.result, -1);
  clock.Advance(40);
  w.thread.join();
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.atTime, 100);
}

TEST(ManualClock, ASetEndsTheWaitAndIsConsumed) {
  ManualClock clock;
  OneWait w(clock, 100);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  w.event.Set();
  w.thread.join();
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.atTime, 0);
  EXPECT_FALSE(w.event.WaitFor(0));
}

TEST(ManualClock, ASetBeforeTheWaitEndsItAtOnceAndNegativeWaitsOnlyForTheEvent) {
  ManualClock clock;
  AutoResetEvent set(true);
  EXPECT_TRUE(clock.WaitFor(set, 100));
  EXPECT_FALSE(clock.WaitFor(set, 0));  // the time is already there
  OneWait forever(clock, -1);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  clock.Advance(1 << 30);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(forever.result, -1);
  forever.event.Set();
  forever.thread.join();
  EXPECT_EQ(forever.result, 1);
}

TEST(ManualClock, AwaitWaitersCountsOnlySleepersWithoutAPendingSet) {
  ManualClock clock;
  OneWait a(clock, 10), b(clock, 20);
  ASSERT_TRUE(clock.AwaitWaiters(2));
  EXPECT_FALSE(clock.AwaitWaiters(1, 50));  // two wait, not one
  clock.Advance(10);
  a.thread.join();
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(b.result, -1);
  clock.Advance(10);
  b.thread.join();
  EXPECT_EQ(b.result, 0);
}

// A thread that works out its deadline from the time it read waits until
// that time, however far the clock moved before its wait began (the hook
// lands an Advance there); a deadline already passed ends the wait at once.
TEST(ManualClock, AWaitUntilADeadlineReadEarlierEndsAtItThoughTheClockMovedBeforeTheWait) {
  ManualClock clock;
  clock.SetWaitHookForTesting([&clock](int64) { clock.Advance(60); });
  OneWait w(clock, 100, true);
  ASSERT_TRUE(clock.AwaitWaiters(1));  // asleep at 60
  EXPECT_EQ(clock.NowMs(), 60);
  clock.SetWaitHookForTesting(nullptr);
  clock.Advance(40);
  // Gone at 100. A waiter that went back to sleep at 100 has slept past
  // its deadline: the test sees it asleep and lets it go by a step past
  // any deadline, failing at once rather than after a hang guard.
  const int32 asleep = clock.AwaitSettled();
  if (asleep != 0) clock.Advance(1 << 30);
  w.thread.join();
  EXPECT_EQ(asleep, 0);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.atTime, 100);
  EXPECT_FALSE(clock.WaitUntil(w.event, 99));
}

// A wait for a time left reads the clock once it has begun, after the hook:
// a step there moves its end out, as a step of another thread may. (A
// caller that works out its wait from a time it read is caught so, by a
// test that steps the clock in the hook.)
TEST(ManualClock, AWaitForATimeLeftReadsTheClockAfterTheHook) {
  ManualClock clock;
  std::atomic<bool> stepped{false};
  clock.SetWaitHookForTesting([&](int64 deadlineMs) {
    if (deadlineMs == 100 && !stepped.exchange(true)) clock.Advance(60);
  });
  OneWait w(clock, 100);
  ASSERT_TRUE(clock.AwaitWaiters(1));  // asleep at 60, until 160
  clock.Advance(40);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(w.result, -1);
  clock.Advance(60);
  w.thread.join();
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.atTime, 160);
}

}  // namespace
}  // namespace orvo
