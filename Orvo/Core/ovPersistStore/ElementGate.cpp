/*
 * One mutex guards the reader list and the claim, and one condition variable serves both waits:
 * readers wait for a claim to end, the claimer for readers to leave. Both test elements through
 * IsClaimed, which sorts the batch's OIDs once per claim.
 */
#include "ovPersistStore/ElementGate.h"

#include <algorithm>

#include "ovPersistStore/StoreFormat.h"
#include "ovUtils/Assert.h"

namespace orvo {

ElementGate::Reading ElementGate::BeginRead(OID oid) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return claimed_ == nullptr || !IsClaimed(oid); });
  readers_.push_back(oid);
  return Reading(*this, oid);
}

void ElementGate::EndRead(OID oid) {
  std::lock_guard lock(mutex_);
  // The latest reads tend to end first.
  const auto it = std::find(readers_.rbegin(), readers_.rend(), oid);
  // Drops one entry, so an element's other readers still count: ending 7 in 7, 9, 8 leaves 8, 9.
  if (it != readers_.rend()) {
    *it = readers_.back();
    readers_.pop_back();
  }
  // Without a claim nobody waits, as both waits need claimed_ set.
  if (claimed_ != nullptr) changed_.notify_all();
}

ElementGate::Claim ElementGate::ClaimBatch(const ElementBatch& batch) {
  std::unique_lock lock(mutex_);
  ovAssert(claimed_ == nullptr);
  // Set before the wait, so that new readers of these elements block and cannot prolong it.
  claimed_ = &batch;
  sortedMade_ = false;
  changed_.wait(lock, [&] { return !AnyReaderClaimed(); });
  return Claim(*this);
}

void ElementGate::EndClaim() {
  std::lock_guard lock(mutex_);
  claimed_ = nullptr;
  // The room of a large batch's OIDs is not kept.
  if (sorted_.capacity() > 4096) {
    std::vector<OID>().swap(sorted_);
  } else {
    sorted_.clear();
  }
  changed_.notify_all();
}

bool ElementGate::IsClaimed(OID oid) {
  if (!sortedMade_) {
    sorted_.clear();
    claimed_->ForEachOid([&](OID o) { sorted_.push_back(o); });
    std::sort(sorted_.begin(), sorted_.end());
    sortedMade_ = true;
  }
  return std::binary_search(sorted_.begin(), sorted_.end(), oid);
}

bool ElementGate::AnyReaderClaimed() {
  for (const OID oid : readers_) {
    if (IsClaimed(oid)) return true;
  }
  return false;
}

}  // namespace orvo
