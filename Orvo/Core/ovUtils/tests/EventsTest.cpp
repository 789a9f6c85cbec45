/*
 * Checks two kinds of event by letting threads block on them and counting in an atomic how many
 * get past. The manual-reset event stays set until Reset, while a successful wait on the
 * auto-reset event uses the flag up.
 */
#include "ovUtils/Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

TEST(ManualResetEvent, SetReleasesEveryWaiterAndStaysSet) {
  ManualResetEvent ev;
  std::atomic<int> passed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      ev.Wait();
      ++passed;
    });
  }
  // No waiter may pass before Set. A thread that reaches Wait only after Set still passes because
  // the event stays set, so the joins end either way.
  EXPECT_FALSE(ev.WaitFor(20));
  EXPECT_EQ(passed.load(), 0);
  ev.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(passed.load(), 3);
  EXPECT_TRUE(ev.WaitFor(0));
  EXPECT_TRUE(ev.IsSet());

  ev.Reset();
  EXPECT_FALSE(ev.IsSet());
  EXPECT_FALSE(ev.WaitFor(10));
}

TEST(ManualResetEvent, StartsSetWhenAsked) {
  ManualResetEvent ev(true);
  ev.Wait();
  EXPECT_TRUE(ev.IsSet());
}

TEST(AutoResetEvent, OneSetWakesOneWaiter) {
  AutoResetEvent ev;
  std::atomic<int> passed{0};
  std::atomic<pid_t> tids[2] = {0, 0};
  auto waiter = [&](int i) {
    tids[i] = test::ThreadId();
    ev.Wait();
    ++passed;
  };
  std::thread a(waiter, 0), b(waiter, 1);
  ev.Set();
  // Exactly one of the two gets through; the other needs a second Set.
  EXPECT_TRUE(test::WaitUntil([&] {
    // A waiter that has passed never waits again, so a thread blocked on ev is the other one. A
    // tid of 0 belongs to a thread that hasn't started.
    if (passed.load() != 1) return false;
    for (auto& tid : tids)
      if (tid != 0 && test::IsBlockedOn(tid, ev)) return true;
    return false;
  }));
  EXPECT_EQ(passed.load(), 1);
  ev.Set();
  a.join();
  b.join();
  EXPECT_EQ(passed.load(), 2);
}

TEST(AutoResetEvent, SetsBeforeAWaitCollapseAndTheWaitClearsTheFlag) {
  AutoResetEvent ev;
  ev.Set();
  ev.Set();
  EXPECT_TRUE(ev.WaitFor(0));
  EXPECT_FALSE(ev.WaitFor(10));

  AutoResetEvent initiallySet(true);
  initiallySet.Wait();
  EXPECT_FALSE(initiallySet.WaitFor(0));

  AutoResetEvent reset(true);
  reset.Reset();
  EXPECT_FALSE(reset.WaitFor(0));
}

}  // namespace
}  // namespace orvo
