/*
 * These tests drive EventThread and PeriodicThread through a ManualClock, so periods pass only
 * when a test advances the clock. A typical test starts a thread with a callback that counts or
 * records its calls, then wakes the thread or advances the clock. It waits until the thread is
 * asleep again before it checks the record. That order matters: a check made earlier could miss a
 * call still on its way.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/StoreThreads.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

using test::WaitUntil;

// A gate that a callback waits at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(m_);
    // The predicate lets a callback that arrives after Open pass at once, since open_ is not
    // reset, and it absorbs spurious wakeups.
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The threads wait on a manual clock: once the clock sees them all asleep,
// nothing they were woken for is left to happen.
TEST(EventThread, SeveralWakesWhileTheCallbackRunsCauseOneMoreCall) {
  ManualClock clock;
  Gate gate;
  std::atomic<int> calls{0};
  EventThread t(clock);
  t.Start("Lazy CheckPointer", [&] {
    // The count goes up before the gate, so calls == 1 tells the test that the callback has begun
    // and is held there.
    if (++calls == 1) gate.Pass();
  });
  t.Wake();
  // Without this wait the later wakes could merge with the first before any call began, and the
  // count would end at 1.
  ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
  t.Wake();
  t.Wake();
  t.Wake();
  gate.Open();
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(calls, 2);
  t.Stop();
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(calls, 2) << "Stop runs no callback";
}

// Linux limits a thread name to 16 bytes with its terminator, so the 17 characters of "Lazy
// CheckPointer" lose their last two.
TEST(EventThread, TheOsNameIsTheFirst15BytesOfTheName) {
  std::string seen;
  std::atomic<bool> done{false};
  EventThread t;
  t.Start("Lazy CheckPointer", [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
    // Set after seen is written: the atomic store publishes the plain string to the test's thread.
    done = true;
  });
  EXPECT_EQ(t.GetName(), "Lazy CheckPointer");
  t.Wake();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  t.Stop();
  EXPECT_EQ(seen, "Lazy CheckPoint");
}

TEST(EventThread, AnEscapingExceptionIsTracedWithTheFullNameAndTheThreadGoesOn) {
  test::TraceCapture trace;
  ManualClock clock;
  std::atomic<int> calls{0};
  EventThread t(clock);
  t.Start("Lazy CheckPointer", [&] {
    ++calls;
    if (calls == 1) throw CorruptLSSException("LSS is corrupt : test");
    throw std::runtime_error("plain failure");
  });
  t.Wake();
  ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
  ASSERT_TRUE(clock.AwaitWaiters(1));  // waiting again after the first failure
  t.Wake();
  ASSERT_TRUE(WaitUntil([&] { return calls == 2; }));
  // calls reaches 2 before the second throw, so the count alone does not show that the failure was
  // traced; Stop comes before the text is read.
  t.Stop();
  const std::string text = trace.Text();
  EXPECT_NE(text.find("Lazy CheckPointer: Exception: LSS is corrupt : test"), std::string::npos) << text;
  EXPECT_NE(text.find("Lazy CheckPointer: Exception: plain failure"), std::string::npos) << text;
}

TEST(EventThread, StartingTwiceIsRefusedAndARestartIgnoresAnOldWake) {
  ManualClock clock;
  std::atomic<int> calls{0};
  // Declared after the clock and the counter, so it is destroyed first and its callback cannot
  // outlive what it refers to.
  EventThread t(clock);
  t.Start("Lazy Writer", [&] { ++calls; });
  EXPECT_THROW(t.Start("Lazy Writer", [] {}), ProgrammingErrorException);
  t.Stop();
  t.Stop();  // a second Stop does nothing
  t.Start("Lazy Writer", [&] { ++calls; });
  // Once the restarted thread sleeps, a leftover wake would already have run the callback, so a
  // count of 0 means something.
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(calls, 0) << "the wake of the earlier Stop must not run the callback";
  t.Wake();
  ASSERT_TRUE(WaitUntil([&] { return calls == 1; }));
  // Destroying a running thread object stops it rather than ending the process.
}

TEST(PeriodicThread, RunsOnTimeoutAndAWakeStartsThePeriodAgain) {
  ManualClock clock;
  std::mutex m;
  std::vector<std::pair<bool, int64>> calls;  // woken, the clock's time
  PeriodicThread t(clock);
  t.Start("Lazy Flusher", 200, [&](bool woken) {
    std::lock_guard lock(m);
    calls.emplace_back(woken, clock.NowMs());
  });
  // Copies the list under the lock, because the thread may append while the test compares.
  auto seen = [&] {
    std::lock_guard lock(m);
    return calls;
  };
  using Calls = std::vector<std::pair<bool, int64>>;
  ASSERT_TRUE(clock.AwaitWaiters(1));
  clock.Advance(199);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(seen(), Calls{});
  clock.Advance(1);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(seen(), (Calls{{false, 200}}));

  clock.Advance(100);  // halfway through the next period
  t.Wake();
  // Seeing the second call first ties the next AwaitWaiters to the sleep after that call, not to
  // the one the wake ended.
  ASSERT_TRUE(WaitUntil([&] { return seen().size() == 2; }));
  ASSERT_TRUE(clock.AwaitWaiters(1));
  // The wake restarted the period: the next timeout comes a whole period
  // after it, not at the end of the period the wake interrupted.
  clock.Advance(199);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  // The clock stands at 499, past 400, where the period begun at 200 would have ended; the one
  // restarted at 300 ends at 500.
  EXPECT_EQ(seen(), (Calls{{false, 200}, {true, 300}}));
  clock.Advance(1);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  t.Stop();
  EXPECT_EQ(seen(), (Calls{{false, 200}, {true, 300}, {false, 500}}));
}

TEST(PeriodicThread, ANewPeriodTakesEffectAtTheNextWait) {
  ManualClock clock;
  std::atomic<int> calls{0};
  PeriodicThread t(clock);
  t.Start("Lazy Cleaner", 1000, [&](bool) { ++calls; });
  ASSERT_TRUE(clock.AwaitWaiters(1));
  t.SetPeriod(10);
  clock.Advance(999);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(calls, 0) << "the wait under way keeps its period";
  clock.Advance(1);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  clock.Advance(10);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  // The calls came at 1000 and 1010; under the old period the second would have waited until 2000.
  EXPECT_EQ(calls, 2);
}

TEST(PeriodicThread, StopRunsNoMoreCallbacks) {
  ManualClock clock;
  std::atomic<int> calls{0};
  PeriodicThread t(clock);
  t.Start("Lazy Cleaner", 60000, [&](bool) { ++calls; });
  ASSERT_TRUE(clock.AwaitWaiters(1));
  // The clock is not advanced in this test, so only Stop itself can end the 60000 ms wait.
  t.Stop();  // returns without the period passing
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(t.IsRunning());
}

TEST(PeriodicThread, AnExceptionDoesNotEndTheThread) {
  test::TraceCapture trace;
  ManualClock clock;
  std::atomic<int> calls{0};
  PeriodicThread t(clock);
  t.Start("Lazy Cleaner", 10, [&](bool) {
    ++calls;
    throw CorruptLSSException("LSS is corrupt : round");
  });
  for (int i = 0; i < 3; ++i) {
    // The thread must be asleep before the clock moves: a wait begun after the advance would count
    // its 10 ms from the later time, and a round would be lost.
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(10);
  }
  ASSERT_TRUE(clock.AwaitWaiters(1));
  t.Stop();
  EXPECT_EQ(calls, 3);
  EXPECT_NE(trace.Text().find("Lazy Cleaner: Exception: LSS is corrupt : round"), std::string::npos);
}

}  // namespace
}  // namespace orvo
