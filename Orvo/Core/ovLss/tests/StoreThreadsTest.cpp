#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/StoreThreads.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits until pred holds, at most a few seconds.
template <class P>
bool Eventually(P pred) {
  const auto end = Clock::now() + 5s;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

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
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(EventThread, SeveralWakesWhileTheCallbackRunsCauseOneMoreCall) {
  Gate gate;
  std::atomic<int> calls{0};
  EventThread t;
  t.Start("Lazy CheckPointer", [&] {
    if (++calls == 1) gate.Pass();
  });
  t.Wake();
  ASSERT_TRUE(Eventually([&] { return calls == 1; }));
  t.Wake();
  t.Wake();
  t.Wake();
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return calls == 2; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls, 2);
  t.Stop();
  EXPECT_FALSE(t.IsRunning());
  EXPECT_EQ(calls, 2) << "Stop runs no callback";
}

TEST(EventThread, TheOsNameIsTheFirst15BytesOfTheName) {
  std::string seen;
  std::atomic<bool> done{false};
  EventThread t;
  t.Start("Lazy CheckPointer", [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen = name;
    done = true;
  });
  EXPECT_EQ(t.GetName(), "Lazy CheckPointer");
  t.Wake();
  ASSERT_TRUE(Eventually([&] { return done.load(); }));
  t.Stop();
  EXPECT_EQ(seen, "Lazy CheckPoint");
}

TEST(EventThread, AnEscapingExceptionIsTracedWithTheFullNameAndTheThreadGoesOn) {
  test::TraceCapture trace;
  std::atomic<int> calls{0};
  EventThread t;
  t.Start("Lazy CheckPointer", [&] {
    ++calls;
    if (calls == 1) throw CorruptLSSException("LSS is corrupt : test");
    throw std::runtime_error("plain failure");
  });
  t.Wake();
  ASSERT_TRUE(Eventually([&] { return calls == 1; }));
  std::this_thread::sleep_for(20ms);
  t.Wake();
  ASSERT_TRUE(Eventually([&] { return calls == 2; }));
  t.Stop();
  const std::string text = trace.Text();
  EXPECT_NE(text.find("Lazy CheckPointer: Exception: LSS is corrupt : test"), std::string::npos) << text;
  EXPECT_NE(text.find("Lazy CheckPointer: Exception: plain failure"), std::string::npos) << text;
}

TEST(EventThread, StartingTwiceIsRefusedAndARestartIgnoresAnOldWake) {
  std::atomic<int> calls{0};
  EventThread t;
  t.Start("Lazy Writer", [&] { ++calls; });
  EXPECT_THROW(t.Start("Lazy Writer", [] {}), ProgrammingErrorException);
  t.Stop();
  t.Stop();  // a second Stop does nothing
  t.Start("Lazy Writer", [&] { ++calls; });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls, 0) << "the wake of the earlier Stop must not run the callback";
  t.Wake();
  ASSERT_TRUE(Eventually([&] { return calls == 1; }));
  // Destroying a running thread object stops it rather than ending the process.
}

TEST(PeriodicThread, RunsOnTimeoutAndAWakeStartsThePeriodAgain) {
  std::mutex m;
  std::vector<std::pair<bool, Clock::time_point>> calls;
  PeriodicThread t;
  const auto started = Clock::now();
  t.Start("Lazy Flusher", 200, [&](bool woken) {
    std::lock_guard lock(m);
    calls.emplace_back(woken, Clock::now());
  });
  auto count = [&] {
    std::lock_guard lock(m);
    return calls.size();
  };
  ASSERT_TRUE(Eventually([&] { return count() >= 1; }));
  {
    std::lock_guard lock(m);
    EXPECT_FALSE(calls[0].first);
    EXPECT_GE(calls[0].second - started, 190ms);
  }
  std::this_thread::sleep_for(100ms);  // halfway through the next period
  const auto woke = Clock::now();
  t.Wake();
  ASSERT_TRUE(Eventually([&] { return count() >= 3; }));
  t.Stop();
  std::lock_guard lock(m);
  EXPECT_TRUE(calls[1].first);
  EXPECT_FALSE(calls[2].first);
  // The wake restarted the period: the next timeout comes a whole period
  // after it, not at the end of the period the wake interrupted.
  EXPECT_GE(calls[2].second - woke, 190ms);
}

TEST(PeriodicThread, StopReturnsAtOnceAndRunsNoMoreCallbacks) {
  std::atomic<int> calls{0};
  PeriodicThread t;
  t.Start("Lazy Cleaner", 60000, [&](bool) { ++calls; });
  std::this_thread::sleep_for(20ms);
  const auto before = Clock::now();
  t.Stop();
  EXPECT_LT(Clock::now() - before, 2s);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(t.IsRunning());
}

TEST(PeriodicThread, AnExceptionDoesNotEndTheThread) {
  test::TraceCapture trace;
  std::atomic<int> calls{0};
  PeriodicThread t;
  t.Start("Lazy Cleaner", 10, [&](bool) {
    ++calls;
    throw CorruptLSSException("LSS is corrupt : round");
  });
  ASSERT_TRUE(Eventually([&] { return calls >= 3; }));
  t.Stop();
  EXPECT_NE(trace.Text().find("Lazy Cleaner: Exception: LSS is corrupt : round"), std::string::npos);
}

}  // namespace
}  // namespace orvo
