#include "ovLss/BackgroundFailure.h"

namespace orvo {

void BackgroundFailure::Record(std::exception_ptr e) {
  std::lock_guard lock(mutex_);
  if (failed_) return;
  failed_ = true;
  error_ = std::move(e);
}

bool BackgroundFailure::HasFailed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void BackgroundFailure::Rethrow() const {
  std::exception_ptr e;
  {
    std::lock_guard lock(mutex_);
    if (!failed_) return;
    e = error_;
  }
  std::rethrow_exception(e);
}

}  // namespace orvo
