// A view's thread that works in steps under its object space's lock: while
// it has work it pauses, takes the lock in Transaction mode (its writes are
// recorded and replicated) and runs one step; while it has none it waits,
// without waking, until work is noted or it is stopped. The board's
// animation and the chat overlay's expiry each run on one.
//
// The end of the thread. Its owner stops it under the space's lock (in its
// view's OnDestroyView), so that no step runs then and none runs after.
// The thread may be waiting for that very lock, so it is not joined there:
// it is joined as soon as the stopping thread has released its outermost
// level of the lock (RunAfterUnlock), which is before that thread can close
// the space or its store, so the thread never takes the lock of a space
// that is going. A stopped thread that waits for work or pauses ends at
// once, without the lock; one already waiting for the lock takes it once
// more and ends without a step. After the stop the thread touches only what
// it shares with this object through a shared state (the flags, the
// wake-up), so the owner may be collected before the join has run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "ovUtils/BasicTypes.h"

namespace orvo {

class CSpace;
class PSpace;

class SpaceStepThread {
 public:
  // The pause before each step, between the wake-up and the lock; it
  // returns early once a stop is requested.
  using Pause = std::function<void(std::stop_token)>;
  // A pause of period on the steady clock.
  static Pause Sleep(std::chrono::milliseconds period);

  SpaceStepThread();
  // Stops the thread and waits for it (call without the space's lock).
  ~SpaceStepThread();
  SpaceStepThread(const SpaceStepThread&) = delete;
  SpaceStepThread& operator=(const SpaceStepThread&) = delete;

  // Starts the thread (once), named name, with the two spaces made current
  // on it (pspace may be null). Each turn: the pause, the lock, a turn
  // counted, then step unless stopped. An IException of step is traced
  // under name and the thread goes on.
  void Start(CSpace* space, PSpace* pspace, const char* name, Pause pause, std::function<void()> step);

  // Any thread: whether a step is due. Setting it wakes a waiting thread;
  // the thread waits again once it is cleared.
  void SetDue(bool due);
  // Answers whether a step was due and clears it.
  bool TakeDue();
  bool IsDue() const;

  // Asks the thread to end, and joins it as soon as the calling thread
  // holds no level of the space's lock: at once when it holds none, else
  // when it releases its outermost level. Call under the lock (or without
  // it, where no step can be running on the owner's parts). Nothing when
  // the thread was never started or is stopped already.
  void Stop();

  bool IsStarted() const { return started_; }
  // Started and not stopped.
  bool IsRunning() const { return started_ && !stopped_; }
  // Whether a started thread has been joined.
  bool IsJoined() const;
  // How many times the thread took the lock, and whether it waits for work
  // now.
  uint64 Turns() const;
  bool IsWaiting() const;

 private:
  struct State;

  std::shared_ptr<State> state_;
  CSpace* space_ = nullptr;
  bool started_ = false;
  bool stopped_ = false;
  std::shared_ptr<std::jthread> thread_;
};

}  // namespace orvo
