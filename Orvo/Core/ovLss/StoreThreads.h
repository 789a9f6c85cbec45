// The two small worker threads under the store's lazy threads: one that runs
// its callback each time it is woken, and one that runs it each time its
// period runs out or it is woken.
//
// Wakes are an auto-reset event: several wakes before the thread gets to run
// cause one callback. Stop joins the thread, after which the callback runs no
// more; the owner stops its threads before it destroys what their callbacks
// use (destruction stops them too, as a last resort). No exception leaves a
// thread: callbacks handle their own failures, and whatever still escapes one
// is traced under the thread's full name and dropped.
//
// Both wait through a WaitClock: the steady clock unless a test gives them a
// manual one.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Events.h"
#include "ovUtils/WaitClock.h"

namespace orvo {

class PeriodicThread {
 public:
  explicit PeriodicThread(WaitClock& clock = SystemWaitClock()) : clock_(clock) {}
  ~PeriodicThread();
  PeriodicThread(const PeriodicThread&) = delete;
  PeriodicThread& operator=(const PeriodicThread&) = delete;

  // The thread carries `name` (the OS keeps its first 15 bytes; traces show
  // all of it). Starting a running thread is a programming error. The
  // callback receives true when the thread was woken, false when its period
  // ran out; a negative period never runs out.
  void Start(const char* name, int32 periodMilliSec, std::function<void(bool woken)> callback);
  // A wake runs the callback at once and starts the period again.
  void Wake() { event_.Set(); }
  void Stop();
  // Takes effect from the next wait on.
  void SetPeriod(int32 milliSec) { period_ = milliSec; }
  int32 GetPeriod() const { return period_; }
  bool IsRunning() const { return thread_.joinable(); }
  const std::string& GetName() const { return name_; }

 private:
  void Run();

  WaitClock& clock_;
  std::string name_;
  std::thread thread_;
  std::atomic<int32> period_{0};
  std::atomic<bool> running_{false};
  AutoResetEvent event_;
  std::function<void(bool)> callback_;
};

// Runs its callback each time it is woken: a periodic thread without a
// period.
class EventThread {
 public:
  explicit EventThread(WaitClock& clock = SystemWaitClock()) : thread_(clock) {}

  // The thread carries `name` (the OS keeps its first 15 bytes; traces show
  // all of it). Starting a running thread is a programming error.
  void Start(const char* name, std::function<void()> callback);
  void Wake() { thread_.Wake(); }
  void Stop() { thread_.Stop(); }
  bool IsRunning() const { return thread_.IsRunning(); }
  const std::string& GetName() const { return thread_.GetName(); }

 private:
  PeriodicThread thread_;
};

}  // namespace orvo
