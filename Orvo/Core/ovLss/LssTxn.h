// The store's one transaction. OpenTransaction locks the segment writer
// mutex and gives the transaction to the calling thread, which keeps the
// mutex until Close: transactions run one after the other, and the lazy
// flusher, check points and the cleaner wait for them.
#pragma once

#include <atomic>
#include <thread>

#include "ovLss/LogStructuredStore.h"
#include "ovLss/SerialElements.h"

namespace orvo {

class LSS;

class LssTxn final : public ILssTransaction {
 public:
  explicit LssTxn(LSS& store) : store_(store), writer_(store) {}

  // Waits for the segment writer mutex and takes the transaction for the
  // calling thread.
  void Open();
  bool IsOwnedByThisThread() const { return owner_.load() == std::this_thread::get_id(); }

  void Close() override;
  void FlushWhenClose() override;
  ICloseableOutputStream* WriteSerialElement(uint32 seidLow, uint32 seidHigh) override;
  bool DeleteSerialElement(uint32 seidLow, uint32 seidHigh) override;
  void DeleteSeidSpace(uint32 seidHigh) override;

 private:
  void CheckOwner(const char* operation);

  LSS& store_;
  SerialElementWriter writer_;
  std::atomic<std::thread::id> owner_{};  // no thread while idle
  bool flushWhenClose_ = false;
  bool wrote_ = false;
  bool deleted_ = false;
};

}  // namespace orvo
