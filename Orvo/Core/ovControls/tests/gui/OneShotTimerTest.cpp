// The one-shot timer in the toolkit's event loop. No test waits a fixed
// time: each starts a sentinel timer later than the timers it watches and
// pumps events until the sentinel has run (or until the function it waits
// for has run).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "guitest/GuiTest.h"
#include "ovControls/scrolling/OneShotTimer.h"

namespace orvo::test {
namespace {

class OneShotTimerLoop : public ::testing::Test {
 protected:
  // Pumps events until a timer started now for `milliseconds` has run.
  static bool RunSentinel(int32 milliseconds) {
    bool ran = false;
    OneShotTimer sentinel;
    sentinel.Start(milliseconds, [&] { ran = true; });
    return guitest::PumpEventsUntil([&] { return ran; });
  }

  std::vector<std::string> ran_;
};

TEST_F(OneShotTimerLoop, AStoppedStartNeverRuns) {
  OneShotTimer timer;
  timer.Start(20, [&] { ran_.push_back("f"); });
  EXPECT_TRUE(timer.IsArmed());
  timer.Stop();
  EXPECT_FALSE(timer.IsArmed());
  ASSERT_TRUE(RunSentinel(120));
  EXPECT_TRUE(ran_.empty());
}

TEST_F(OneShotTimerLoop, AStartReplacesThePendingOne) {
  OneShotTimer timer;
  timer.Start(20, [&] { ran_.push_back("f"); });
  timer.Start(40, [&] { ran_.push_back("g"); });
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return !ran_.empty(); }));
  ASSERT_TRUE(RunSentinel(120));
  EXPECT_EQ(ran_, (std::vector<std::string>{"g"}));
  EXPECT_FALSE(timer.IsArmed());
}

TEST_F(OneShotTimerLoop, AFunctionMayStartItsOwnTimerAgain) {
  OneShotTimer timer;
  int runs = 0;
  std::function<void()> tick = [&] {
    ++runs;
    if (runs < 3) timer.Start(10, tick);
  };
  timer.Start(10, tick);
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return runs == 3; }));
  ASSERT_TRUE(RunSentinel(60));
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(timer.IsArmed());
}

TEST_F(OneShotTimerLoop, StopAndALateNotifyDoNothingWhileNotArmed) {
  OneShotTimer timer;
  timer.Stop();
  timer.Notify();
  timer.Start(10, [&] { ran_.push_back("f"); });
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return !ran_.empty(); }));
  timer.Notify();  // a tick after the function ran
  timer.Stop();
  ASSERT_TRUE(RunSentinel(60));
  EXPECT_EQ(ran_, (std::vector<std::string>{"f"}));
}

// A function that ends what owns its timer (a scroll bar destroyed by the
// step it sent) disposes of the timer while Notify runs: it is freed after
// Notify has returned.
TEST_F(OneShotTimerLoop, ATimerDisposedOfByItsOwnFunctionIsFreedAfterIt) {
  std::unique_ptr<IOneShotTimer> timer = MakeOneShotTimer();
  timer->Start(10, [&] {
    DisposeOneShotTimer(std::move(timer));
    ran_.push_back("f");
  });
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return !ran_.empty(); }));
  EXPECT_EQ(timer, nullptr);
  ASSERT_TRUE(RunSentinel(60));
}

// A timer disposed of on another thread (a view the collector frees) waits
// for the event loop to be freed. Once the loop has ended for good, its
// queue is not run: FreeWaitingOneShotTimers frees it at once, and a later
// turn of the loop frees nothing a second time.
TEST_F(OneShotTimerLoop, ATimerDisposedOfElsewhereIsFreedWhenTheLoopEnds) {
  struct Counted final : IOneShotTimer {
    explicit Counted(int& freed) : freed_(freed) {}
    ~Counted() override { ++freed_; }
    void Start(int32, std::function<void()>) override {}
    void Stop() override {}
    int& freed_;
  };
  int freed = 0;
  std::thread([&] { DisposeOneShotTimer(std::make_unique<Counted>(freed)); }).join();
  EXPECT_EQ(freed, 0) << "its free waits for the loop";
  FreeWaitingOneShotTimers();
  EXPECT_EQ(freed, 1);
  ASSERT_TRUE(RunSentinel(20));
  EXPECT_EQ(freed, 1);
}

}  // namespace
}  // namespace orvo::test
