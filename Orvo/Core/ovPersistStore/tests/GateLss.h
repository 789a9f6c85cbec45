// A store in front of the store file for the tests of asynchronous loads: it
// counts the element reads of every OID, while it holds keeps each reader
// waiting at the gate until it lets go (before its read, or after it with
// the element in hand, as the store file sees a reader at work), and fails
// reads when told (as a failing file would: FileException).
#pragma once

#include <errno.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "ovLss/LogStructuredStore.h"
#include "ovPersistStore/Oid.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/Waits.h"

namespace orvo::test {

class GateLss final : public ILogStructuredStore {
 public:
  explicit GateLss(ILogStructuredStore* inner) : inner_(inner) {}

  // Readers from now on wait at the gate: before they read, or with the
  // element read and held.
  void Hold(bool afterRead = false) {
    std::lock_guard lock(mutex_);
    holding_ = true;
    afterRead_ = afterRead;
  }
  void LetGo() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // Until n readers wait at the gate.
  void WaitUntilWaiting(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  // Reads from now on raise FileException (EIO), or read again.
  void FailReads(bool fail) {
    std::lock_guard lock(mutex_);
    failing_ = fail;
  }
  int Reads(OID oid) {
    std::lock_guard lock(mutex_);
    return reads_[oid];
  }

  IContiguousSerialElement* ReadContiguousSerialElement(uint32 low, uint32 high) override {
    std::unique_lock lock(mutex_);
    ++reads_[OID{low, high}];
    IContiguousSerialElement* read = nullptr;
    const bool after = holding_ && afterRead_;
    if (after) {
      lock.unlock();
      read = inner_->ReadContiguousSerialElement(low, high);
      lock.lock();
    }
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !holding_; });
    --waiting_;
    if (after) return read;
    if (failing_) throw FileException(EIO, "test.lss");
    lock.unlock();
    return inner_->ReadContiguousSerialElement(low, high);
  }

  void Close() override {
    ILogStructuredStore* inner = inner_;
    delete this;
    inner->Close();
  }
  void SetMaxNumSegmentsInCache(int32 n) override { inner_->SetMaxNumSegmentsInCache(n); }
  int32 GetMSSN() override { return inner_->GetMSSN(); }
  uint32 AllocateSeidHigh() override { return inner_->AllocateSeidHigh(); }
  Seid AllocateSeid(uint32 high) override { return inner_->AllocateSeid(high); }
  bool ReserveSeid(uint32 low, uint32 high) override { return inner_->ReserveSeid(low, high); }
  uint32 GetNextSeidLow(uint32 high) override { return inner_->GetNextSeidLow(high); }
  bool AllocateSeidNear(uint32& low, uint32 high) override { return inner_->AllocateSeidNear(low, high); }
  void GetSeidLows(std::vector<uint32>& out, uint32 high) override { inner_->GetSeidLows(out, high); }
  bool SerialElementExists(uint32 low, uint32 high) override { return inner_->SerialElementExists(low, high); }
  ICloseableInputStream* ReadSerialElement(uint32 low, uint32 high) override {
    return inner_->ReadSerialElement(low, high);
  }
  ILssTransaction* OpenTransaction() override { return inner_->OpenTransaction(); }
  void Reserved13() override { inner_->Reserved13(); }
  bool Reserved14() override { return inner_->Reserved14(); }
  void GetStats(LssStats& stats) override { inner_->GetStats(stats); }
  void Dump(LssStats& stats, TextWriter& w, const LssDumpOptions& options) override {
    inner_->Dump(stats, w, options);
  }
  bool GetChildSeids(std::vector<Seid>& out, uint32 low, uint32 high, bool all) override {
    return inner_->GetChildSeids(out, low, high, all);
  }
  bool DumpRPMNode(uint32 low, uint32 high, TextWriter& w) override { return inner_->DumpRPMNode(low, high, w); }

 private:
  ~GateLss() = default;

  ILogStructuredStore* inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool afterRead_ = false;
  bool failing_ = false;
  int waiting_ = 0;
  std::map<OID, int> reads_;
};

}  // namespace orvo::test
