#include "ovControls/scrolling/OneShotTimer.h"

#include <mutex>
#include <set>

#include <wx/app.h>
#include <wx/thread.h>

#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

OneShotTimer::OneShotTimer() { SetOwner(this, -1); }

OneShotTimer::~OneShotTimer() { wxTimer::Stop(); }

void OneShotTimer::Start(int32 milliseconds, std::function<void()> function) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  function_ = std::move(function);
  armed_ = true;
  wxTimer::Start(milliseconds, wxTIMER_ONE_SHOT);
}

void OneShotTimer::Stop() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!armed_) return;
  armed_ = false;
  wxTimer::Stop();
}

void OneShotTimer::Notify() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!armed_) return;
  armed_ = false;
  const std::function<void()> function = std::move(function_);
  function_ = nullptr;
  if (!function) return;
  struct Running {
    int& depth;
    explicit Running(int& d) : depth(d) { ++depth; }
    ~Running() { --depth; }
  } running(running_);
  try {
    function();
  } catch (...) {
    Tracer t;
    t << "OneShotTimer::Notify() failed";
    WriteCurrentExceptionText(t);
    t << '\n';
  }
}

void OneShotTimer::Disarm() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  armed_ = false;
}

bool OneShotTimer::IsRunningFunction() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return running_ > 0;
}

bool OneShotTimer::IsArmed() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return armed_;
}

std::unique_ptr<IOneShotTimer> MakeOneShotTimer() { return std::make_unique<OneShotTimer>(); }

namespace {

// The timers disposed of on other threads whose free waits in the event
// loop's queue.
std::mutex waitingMutex;
std::set<IOneShotTimer*>& Waiting() {
  static std::set<IOneShotTimer*>* const timers = new std::set<IOneShotTimer*>;  // never destroyed
  return *timers;
}

}  // namespace

void DisposeOneShotTimer(std::unique_ptr<IOneShotTimer> timer) {
  if (!timer) return;
  const bool gui = wxThread::IsMain();
  auto* own = dynamic_cast<OneShotTimer*>(timer.get());
  if (gui || !own)
    timer->Stop();
  else
    own->Disarm();  // a tick meanwhile runs nothing
  // Freed now on the GUI thread, unless its function is running (the
  // function ended the view that owns the timer): then, like a timer
  // disposed of on another thread, once the toolkit's loop comes round.
  const bool running = gui && own && own->IsRunningFunction();
  if (!wxTheApp || (gui && !running)) return;
  IOneShotTimer* t = timer.release();
  {
    std::lock_guard<std::mutex> lock(waitingMutex);
    Waiting().insert(t);
  }
  wxTheApp->CallAfter([t] {
    {
      // (Freed already when the loop ended first.)
      std::lock_guard<std::mutex> lock(waitingMutex);
      if (Waiting().erase(t) == 0) return;
    }
    t->Stop();
    delete t;
  });
}

void FreeWaitingOneShotTimers() {
  std::set<IOneShotTimer*> timers;
  {
    std::lock_guard<std::mutex> lock(waitingMutex);
    timers.swap(Waiting());
  }
  for (IOneShotTimer* t : timers) {
    t->Stop();
    delete t;
  }
}

}  // namespace orvo
