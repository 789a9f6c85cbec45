// Orders the store's own readers of elements with its writer. The store
// file refuses to write or delete an element while someone reads it (and a
// reader of an element being written is refused): a load on the job-queue
// thread, which reads without any lock of a space, could otherwise meet the
// writer on the same element, and the writer's store transaction, which
// cannot be undone, would stop half way.
//
// Every read of the store's elements passes the gate: it waits while the
// writer's current batch holds its element. The writer claims its batch
// before it opens the store transaction and waits there until no reader
// holds any element of the batch; readers of those elements then wait until
// the claim ends. The writer waits outside the store transaction, so readers
// in progress, which need nothing but the store file, always finish.
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "ovPersistStore/Oid.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class ElementBatch;

class ElementGate {
 public:
  ElementGate() = default;
  ElementGate(const ElementGate&) = delete;
  ElementGate& operator=(const ElementGate&) = delete;

  // One reader of one element, from BeginRead until it goes.
  class Reading {
   public:
    Reading() = default;
    Reading(ElementGate& gate, OID oid) : gate_(&gate), oid_(oid) {}
    Reading(Reading&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)), oid_(other.oid_) {}
    Reading& operator=(Reading&&) = delete;
    ~Reading() {
      if (gate_ != nullptr) gate_->EndRead(oid_);
    }

   private:
    ElementGate* gate_ = nullptr;
    OID oid_;
  };

  // The writer's hold on a batch's elements, until it goes.
  class Claim {
   public:
    explicit Claim(ElementGate& gate) : gate_(&gate) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { gate_->EndClaim(); }

   private:
    ElementGate* gate_;
  };

  // Waits while a claimed batch holds the element.
  [[nodiscard]] Reading BeginRead(OID oid);
  // Claims the batch's elements and waits until none of them is being read.
  // One claim at a time (the writer's write mutex); the batch stays as it
  // is until the claim goes.
  [[nodiscard]] Claim ClaimBatch(const ElementBatch& batch);

 private:
  void EndRead(OID oid);
  void EndClaim();
  // Under the mutex: whether the claimed batch holds the element.
  bool IsClaimed(OID oid);
  bool AnyReaderClaimed();

  std::mutex mutex_;
  std::condition_variable changed_;
  // The elements being read, one entry a reader: a handful at a time, so a
  // read neither allocates nor searches far.
  std::vector<OID> readers_;
  const ElementBatch* claimed_ = nullptr;
  // The claimed batch's OIDs in order, made when a reader first needs them.
  std::vector<OID> sorted_;
  bool sortedMade_ = false;
};

}  // namespace orvo
