// What a persistent space has still to delete from the store.
//
// Removing a reference from the model queues the referenced object for
// permanent deletion: its OID goes to a pending queue, sub-tree or single
// object. The writer moves the pending queues into the work lists when it
// next writes the space, and the work lists are persisted in the space's
// deletion-state element, so that deletions survive a restart:
//
//   compact schema 1, the sub-tree work list, the object work list; each
//   list a compact count and every OID in the form of a reference
//
// The deletion walk works the lists off in later writer periods. Pending
// queues that never reached the work lists are lost with the process.
#pragma once

#include <mutex>
#include <vector>

#include "ovPersistStore/Oid.h"
#include "ovUtils/Archive.h"

namespace orvo {

class DeletionState {
 public:
  // A new space's state is dirty: its element is written with the space's
  // first write.
  explicit DeletionState(bool dirty) : dirty_(dirty) {}
  DeletionState(const DeletionState&) = delete;
  DeletionState& operator=(const DeletionState&) = delete;

  // ---- the pending queues (any thread; they have their own mutex)

  // Queue an OID for deletion with everything it owns, or alone. A null OID
  // is not queued.
  void QueueSubTree(OID oid);
  void QueueObject(OID oid);
  bool HasPending() const;

  // ---- the work lists (under the space's lock, by the writer)

  // Moves the pending queues to the ends of the work lists and marks the
  // state dirty when they held anything. Answers whether the work lists were
  // both empty and are not any more.
  bool TakePendingIntoWork();
  bool HasWork() const { return !subTreeWork_.empty() || !objectWork_.empty(); }
  // Last in, first out: the deletion walk takes the sub-trees from the end.
  std::vector<OID>& SubTreeWork() { return subTreeWork_; }
  std::vector<OID>& ObjectWork() { return objectWork_; }
  // Appends another space's pending queues and work lists to this one's.
  void Append(DeletionState& other);

  bool IsDirty() const { return dirty_; }
  void SetDirty(bool dirty) { dirty_ = dirty; }

  // ---- the element

  void Serialise(Archive& ar) const;
  // Replaces both work lists with the element's.
  InputArchive Deserialise(InputArchive in);

 private:
  bool dirty_;
  mutable std::mutex pendingMutex_;
  std::vector<OID> pendingSubTrees_;
  std::vector<OID> pendingObjects_;
  std::vector<OID> subTreeWork_;
  std::vector<OID> objectWork_;
};

}  // namespace orvo
