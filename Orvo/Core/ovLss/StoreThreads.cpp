/*
 * Start stores the name, period and callback before it launches the thread, whose loop waits on
 * the event, checks running_ and only then calls back. Stop clears running_, signals that same
 * event and joins, so a callback in progress finishes first. EventThread just adapts its callback
 * to this loop.
 */
#include "ovLss/StoreThreads.h"

#include "ovUtils/Exceptions.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// Runs one callback; what escapes it is traced and dropped, since an
// exception leaving the thread would end the process.
template <class F>
void RunGuarded(const std::string& name, F&& f) noexcept {
  try {
    f();
  } catch (const IException& e) {
    Tracer t;
    t.WriteCStr(name.c_str());
    t.WriteCStr(": Exception: ");
    e.Write(t);
    t.Put('\n');
  } catch (const std::exception& e) {
    Tracer t;
    t.WriteCStr(name.c_str());
    t.WriteCStr(": Exception: ");
    t.WriteCStr(e.what());
    t.Put('\n');
  } catch (...) {
    Tracer t;
    t.WriteCStr(name.c_str());
    t.WriteCStr(": Exception: unknown\n");
  }
}

void CheckNotRunning(const std::thread& t) {
  if (t.joinable()) throw ProgrammingErrorException("Start() : Thread already running");
}

// Launches body on a new thread; a failed launch leaves the object stopped.
template <class Body>
void Launch(std::thread& thread, std::atomic<bool>& running, Body body) {
  // Set before the thread exists, because Run returns after its first wait if it reads false.
  running = true;
  try {
    thread = std::thread(body);
  } catch (...) {
    running = false;
    throw;
  }
}

}  // namespace

PeriodicThread::~PeriodicThread() { Stop(); }

void PeriodicThread::Start(const char* name, int32 periodMilliSec, std::function<void(bool)> callback) {
  CheckNotRunning(thread_);
  name_ = name;
  period_ = periodMilliSec;
  callback_ = std::move(callback);
  // Drops a signal left from an earlier run, which would cause a callback at once.
  event_.Reset();
  Launch(thread_, running_, [this] { Run(); });
}

void PeriodicThread::Run() {
  SetThreadName(name_.c_str());
  for (;;) {
    const bool woken = clock_.WaitFor(event_, period_);
    if (!running_) return;
    RunGuarded(name_, [&] { callback_(woken); });
  }
}

void PeriodicThread::Stop() {
  if (!thread_.joinable()) return;
  running_ = false;
  // Must follow the store to running_: otherwise the thread could use up the signal, still read
  // true and wait again, with period -1 for good, and the join would hang.
  event_.Set();
  thread_.join();
}

void EventThread::Start(const char* name, std::function<void()> callback) {
  thread_.Start(name, -1, [callback = std::move(callback)](bool) { callback(); });
}

}  // namespace orvo
