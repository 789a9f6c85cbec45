/*
 * Numbers each read, write, resize and sync in Count before handing it to the wrapped store. A
 * matching fault throws there, so the failed operation never reaches that store. The mutex covers
 * the counters and faults but is released before the inner call.
 */
#include "ovLss/FaultRAS.h"

#include "ovUtils/Exceptions.h"

namespace orvo {

FaultRAS::FaultRAS(std::unique_ptr<IRAS> inner, const char* path) : inner_(std::move(inner)), path_(path) {}

void FaultRAS::FailAt(EOp op, int64 k, int32 error, bool persistent) {
  std::lock_guard lock(mutex_);
  faults_.push_back({op, k, error, persistent});
}

void FaultRAS::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

int64 FaultRAS::GetCount(EOp op) const {
  std::lock_guard lock(mutex_);
  return counts_[static_cast<int>(op)];
}

int64 FaultRAS::GetNumFailures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

void FaultRAS::Count(EOp op) {
  std::lock_guard lock(mutex_);
  int64 n = ++counts_[static_cast<int>(op)];
  for (const Fault& f : faults_) {
    // The failed operation is counted too: with k = 3 and no persistence, the third write throws
    // and the fourth passes. A one-time fault set for a number already passed never fires.
    if (f.op == op && (n == f.k || (f.persistent && n > f.k))) {
      ++failures_;
      throw FileException(f.error, path_.CStr());
    }
  }
}

void FaultRAS::Read(void* buffer, int64 offset, int32 n) {
  Count(EOp::Read);
  inner_->Read(buffer, offset, n);
}

void FaultRAS::Write(const void* buffer, int64 offset, int32 n) {
  Count(EOp::Write);
  inner_->Write(buffer, offset, n);
}

void FaultRAS::SetSize(int64 size) {
  Count(EOp::Resize);
  inner_->SetSize(size);
}

void FaultRAS::Sync() {
  Count(EOp::Sync);
  inner_->Sync();
}

}  // namespace orvo
