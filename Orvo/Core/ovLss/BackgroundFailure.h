// The first failure met by one of a store's background threads. It is kept
// so that the next call of the store's users raises it again: a write error
// of the lazy writer thus reaches the transaction that follows it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace orvo {

class BackgroundFailure {
 public:
  // Keeps e when no failure has been recorded yet; later ones are dropped.
  void Record(std::exception_ptr e);
  // Records the exception being handled (call from a catch block).
  void RecordCurrent() { Record(std::current_exception()); }
  bool HasFailed() const;
  // Raises the recorded failure again, if any.
  void Rethrow() const;

 private:
  mutable std::mutex mutex_;
  // Set once, after error_, so that the checks of every call of the store
  // need no lock while nothing has failed.
  std::atomic<bool> failed_{false};
  std::exception_ptr error_;
};

}  // namespace orvo
