#include "ovUtils/Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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
  auto waiter = [&] {
    if (ev.WaitFor(5000)) ++passed;
  };
  std::thread a(waiter), b(waiter);
  ev.Set();
  // Exactly one of the two gets through; the other needs a second Set.
  for (int i = 0; i < 500 && passed.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
