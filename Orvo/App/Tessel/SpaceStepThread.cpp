#include "Tessel/SpaceStepThread.h"

#include <optional>
#include <utility>

#include "ovObject/AfterUnlock.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"

namespace orvo {

struct SpaceStepThread::State {
  mutable std::mutex mutex;
  std::condition_variable_any wake;
  bool due = false;  // under mutex
  std::atomic<bool> waiting{false};
  std::atomic<uint64> turns{0};
  std::atomic<bool> joined{false};
};

SpaceStepThread::Pause SpaceStepThread::Sleep(std::chrono::milliseconds period) {
  return [period](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock<std::mutex> g(mutex);
    stopped.wait_for(g, stop, period, [] { return false; });
  };
}

SpaceStepThread::SpaceStepThread() : state_(std::make_shared<State>()) {}

SpaceStepThread::~SpaceStepThread() { Stop(); }

void SpaceStepThread::Start(CSpace* space, PSpace* pspace, const char* name, Pause pause,
                            std::function<void()> step) {
  if (started_) return;
  started_ = true;
  space_ = space;
  thread_ = std::make_shared<std::jthread>(
      [state = state_, space, pspace, name, pause = std::move(pause), step = std::move(step)](std::stop_token stop) {
        SetThreadName(name);
        CSpaceSwitch cspace(space);
        PSpaceSwitch ps(pspace);
        bool failing = false;
        for (;;) {
          {
            // Nothing to do: no wake-up until there is, or a stop.
            std::unique_lock<std::mutex> g(state->mutex);
            state->waiting = true;
            const bool due = state->wake.wait(g, stop, [&] { return state->due; });
            state->waiting = false;
            if (!due) return;
          }
          pause(stop);
          if (stop.stop_requested()) return;
          // A failure, of the step or of the lock's transaction (a store
          // that can no longer write), never leaves the thread: the first of
          // a row is traced and the next turn tries again.
          const std::optional<bool> stopped = Guarded(
              [&] {
                CSpaceLock lock(space, ECSpaceLockMode::Transaction);
                ++state->turns;
                // The stop is requested under the lock: read under it, it
                // tells whether the owner's parts may still be touched.
                if (stop.stop_requested()) return true;
                step();
                return false;
              },
              [&] {
                if (failing) return;
                Tracer t;
                t << name;
                WriteCurrentExceptionText(t);
                t << "\n";
              });
          if (stopped.value_or(false)) return;
          failing = !stopped.has_value();
        }
      });
}

void SpaceStepThread::SetDue(bool due) {
  {
    std::lock_guard<std::mutex> g(state_->mutex);
    if (state_->due == due) return;
    state_->due = due;
  }
  if (due) state_->wake.notify_one();
}

bool SpaceStepThread::TakeDue() {
  std::lock_guard<std::mutex> g(state_->mutex);
  return std::exchange(state_->due, false);
}

bool SpaceStepThread::IsDue() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->due;
}

void SpaceStepThread::Stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  // Wakes a thread that waits for work or pauses (the waits watch the stop).
  thread_->request_stop();
  RunAfterUnlock(*space_, [thread = std::move(thread_), state = state_] {
    thread->join();
    state->joined = true;
  });
}

bool SpaceStepThread::IsJoined() const { return state_->joined.load(); }

uint64 SpaceStepThread::Turns() const { return state_->turns.load(); }

bool SpaceStepThread::IsWaiting() const { return state_->waiting.load(); }

}  // namespace orvo
