#include "ovUtils/Events.h"

#include <chrono>

namespace orvo {

void ManualResetEvent::Set() {
  std::lock_guard lock(mutex_);
  flag_ = true;
  cond_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  flag_ = false;
}

void ManualResetEvent::Wait() {
  std::unique_lock lock(mutex_);
  cond_.wait(lock, [this] { return flag_; });
}

bool ManualResetEvent::WaitFor(int32 milliseconds) {
  std::unique_lock lock(mutex_);
  if (milliseconds < 0) {
    cond_.wait(lock, [this] { return flag_; });
    return true;
  }
  return cond_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return flag_; });
}

bool ManualResetEvent::IsSet() {
  std::lock_guard lock(mutex_);
  return flag_;
}

void AutoResetEvent::Set() {
  std::lock_guard lock(mutex_);
  flag_ = true;
  cond_.notify_one();
}

void AutoResetEvent::Wait() {
  std::unique_lock lock(mutex_);
  cond_.wait(lock, [this] { return flag_; });
  flag_ = false;
}

bool AutoResetEvent::WaitFor(int32 milliseconds) {
  std::unique_lock lock(mutex_);
  if (milliseconds < 0) {
    cond_.wait(lock, [this] { return flag_; });
  } else if (!cond_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return flag_; })) {
    return false;
  }
  flag_ = false;
  return true;
}

}  // namespace orvo
