#include "ovLss/StoreThreads.h"

#include "ovUtils/ThreadName.h"

namespace orvo {

EventThread::~EventThread() { Stop(); }

void EventThread::Start(const char* name, std::function<void()> callback) {
  name_ = name;
  callback_ = std::move(callback);
  running_ = true;
  thread_ = std::thread([this] {
    SetThreadName(name_.c_str());
    for (;;) {
      event_.Wait();
      if (!running_) return;
      callback_();
    }
  });
}

void EventThread::Stop() {
  if (!thread_.joinable()) return;
  running_ = false;
  event_.Set();
  thread_.join();
}

PeriodicThread::~PeriodicThread() { Stop(); }

void PeriodicThread::Start(const char* name, int32 periodMilliSec, std::function<void(bool)> callback) {
  name_ = name;
  period_ = periodMilliSec;
  callback_ = std::move(callback);
  running_ = true;
  thread_ = std::thread([this] {
    SetThreadName(name_.c_str());
    for (;;) {
      bool woken = event_.WaitFor(period_);
      if (!running_) return;
      callback_(woken);
    }
  });
}

void PeriodicThread::Stop() {
  if (!thread_.joinable()) return;
  running_ = false;
  event_.Set();
  thread_.join();
}

}  // namespace orvo
