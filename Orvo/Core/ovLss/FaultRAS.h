// A random-access store for tests that fails chosen operations of the store
// it wraps: the k-th read, write, resize (SetSize) or sync raises
// FileException with a chosen error number, and with a persistent fault so
// does every later one of that kind. It also counts the operations.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ovLss/RAS.h"
#include "ovUtils/xstring.h"

namespace orvo {

class FaultRAS final : public IRAS {
 public:
  enum class EOp { Read, Write, Resize, Sync };

  // `path` is the path named by the raised exceptions.
  FaultRAS(std::unique_ptr<IRAS> inner, const char* path);

  // The k-th operation (from 1, counted since construction) of kind op fails
  // with `error`; with persistent, every later one fails too.
  void FailAt(EOp op, int64 k, int32 error, bool persistent = false);
  void ClearFaults();
  int64 GetCount(EOp op) const;
  int64 GetNumFailures() const;
  IRAS& GetInner() { return *inner_; }

  int32 GetSectorSize() override { return inner_->GetSectorSize(); }
  void* AllocBuffer(int32 size) override { return inner_->AllocBuffer(size); }
  void FreeBuffer(void* buffer) override { inner_->FreeBuffer(buffer); }
  void Close() override { inner_->Close(); }
  void Read(void* buffer, int64 offset, int32 n) override;
  void Write(const void* buffer, int64 offset, int32 n) override;
  int64 GetSize() override { return inner_->GetSize(); }
  int64 GetGrowthStep() override { return inner_->GetGrowthStep(); }
  void SetSize(int64 size) override;
  void DisableWrites() override { inner_->DisableWrites(); }
  void Sync() override;

 private:
  struct Fault {
    EOp op;
    int64 k;
    int32 error;
    bool persistent;
  };
  // Counts one operation of kind op and raises when a fault hits it.
  void Count(EOp op);

  std::unique_ptr<IRAS> inner_;
  xstring path_;
  mutable std::mutex mutex_;
  int64 counts_[4] = {};
  int64 failures_ = 0;
  std::vector<Fault> faults_;
};

}  // namespace orvo
