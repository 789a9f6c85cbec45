// Visitors of persistent references that the store's callbacks and
// containers run over the references of changed fields.
#pragma once

#include <vector>

#include "ovPersistStore/Oid.h"
#include "ovPersistStore/Persistable.h"

namespace orvo {

class PSpace;

// Queues every object a reference refers to for deletion with everything it
// owns, on the space, but for the OIDs kept (those a field's new value still
// references). The reference's OID is queued as it stands: the object is not
// loaded for it (the deletion walk loads what it deletes).
class PermanentlyDeleteReachablePrefVisitor final : public IPrefVisitor {
 public:
  explicit PermanentlyDeleteReachablePrefVisitor(PSpace& space, const std::vector<OID>* kept = nullptr)
      : space_(space), kept_(kept) {}
  void VisitPref(PrefBase& p) override;

 private:
  PSpace& space_;
  const std::vector<OID>* kept_;
};

// Gives an OID near the affiliate to every in-memory object that a
// reference holds and that has none, and to every in-memory object it
// references in turn.
class AllocateOidsReachablePrefVisitor final : public IPrefVisitor {
 public:
  AllocateOidsReachablePrefVisitor(PSpace& space, OidLow affiliate) : space_(space), affiliate_(affiliate) {}
  void VisitPref(PrefBase& p) override;

 private:
  PSpace& space_;
  OidLow affiliate_;
};

class DeletionState;

// The deletion walk's visitor: each reference's object (bound; null and
// dangling references are skipped) is visited once (the visited bit); one
// that represents a sub-tree of its own goes on the sub-tree work list for a
// later step, any other is pushed on the walk's stack and its OID added to
// those this step deletes. Every object whose visited bit it sets is listed
// in `visited`, so that a step that fails can clear the bits again.
class ObjectDeleterPrefVisitor final : public IPrefVisitor {
 public:
  ObjectDeleterPrefVisitor(DeletionState& state, std::vector<OID>& toDelete, std::vector<ptr<IPersistable>>& stack,
                           std::vector<ptr<IPersistable>>& visited)
      : state_(state), toDelete_(toDelete), stack_(stack), visited_(visited) {}
  void VisitPref(PrefBase& p) override;

 private:
  DeletionState& state_;
  std::vector<OID>& toDelete_;
  std::vector<ptr<IPersistable>>& stack_;
  std::vector<ptr<IPersistable>>& visited_;
};

}  // namespace orvo
