#include "ovLss/BackgroundFailure.h"

namespace orvo {

void BackgroundFailure::Record(std::exception_ptr e) {
  std::lock_guard lock(mutex_);
  if (failed_.load(std::memory_order_relaxed)) return;
  error_ = std::move(e);
  failed_.store(true, std::memory_order_release);
}

bool BackgroundFailure::HasFailed() const { return failed_.load(std::memory_order_acquire); }

void BackgroundFailure::Rethrow() const {
  // error_ never changes once the flag is set.
  if (failed_.load(std::memory_order_acquire)) std::rethrow_exception(error_);
}

}  // namespace orvo
