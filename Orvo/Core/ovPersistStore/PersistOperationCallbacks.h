// The store's operation hook, which makes persistence automatic: a changed
// persistent object is marked dirty, an in-memory object newly referenced
// from a persistent one gets an OID next to it, and an object that loses its
// reference is queued for deletion with everything it owns. Model references
// own their targets: replacing or erasing one deletes the old target's
// sub-tree.
//
// Every change callback does nothing unless the changed object is
// persistable and has an OID; its space is the space of its object space.
// The write-transaction callbacks keep a PersistStoreTxn in the space of a
// locked object space while it is locked in transaction mode.
#pragma once

#include "ovObject/OperationCallBacks.h"

namespace orvo {

class PersistOperationCallbacks final : public IOperationCallBacks {
 public:
  void BeginWriteTxn(CSpace* space) override;
  void EndWriteTxn(CSpace* space) override;
  // A reference field's old references are queued for deletion (but for
  // those that the new value keeps); the object is marked dirty.
  void BeforeAssign(ModelFieldEvent& e) override;
  // The new value's in-memory objects get OIDs.
  void AfterAssign(ModelFieldEvent& e) override;
  // Queues the old reference's target, gives the new one's an OID (and
  // tells it OnCreate(true)), marks the object dirty; stores the new
  // reference in every case.
  void AssignPref(ModelFieldEvent& e) override;
  void OffsetInt64(ModelFieldEvent& e) override;
  void AfterVectorInsert(ModelFieldEvent& e) override;
  void BeforeVectorErase(ModelFieldEvent& e) override;
  // Every inserted reference's object gets an OID when it has none and is
  // told OnCreate(true).
  void InsertIntoVector16(ModelFieldEvent& e) override;
  // Every erased reference's target is queued; a null one raises
  // DerefNullPrefException before anything is queued.
  void EraseFromVector16(ModelFieldEvent& e) override;
  void InsertIntoSet(ModelFieldEvent&) override {}
  void EraseFromSet(ModelFieldEvent&) override {}
  void InsertIntoSet16(ModelFieldEvent& e) override;
  void EraseFromSet16(ModelFieldEvent& e) override;
};

// The process's one instance, made on first use and never destroyed.
PersistOperationCallbacks& GetPersistOperationCallbacks();

}  // namespace orvo
