/*
 * Holds OIDs awaiting deletion in two stages: pending queues behind a mutex, and work lists that
 * Serialise stores. TakePendingIntoWork carries them from the first to the second, and only then
 * can they reach the element. The work lists and the dirty flag take no lock here.
 */
#include "ovPersistStore/DeletionState.h"

#include "ovPersistStore/StoreFormat.h"

namespace orvo {

namespace {

constexpr int32 kDeletionStateSchema = 1;

void AppendAll(std::vector<OID>& to, std::vector<OID>& from) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

}  // namespace

void DeletionState::QueueSubTree(OID oid) {
  if (oid.IsNull()) return;
  std::lock_guard lock(pendingMutex_);
  pendingSubTrees_.push_back(oid);
}

void DeletionState::QueueObject(OID oid) {
  if (oid.IsNull()) return;
  std::lock_guard lock(pendingMutex_);
  pendingObjects_.push_back(oid);
}

bool DeletionState::HasPending() const {
  std::lock_guard lock(pendingMutex_);
  return !pendingSubTrees_.empty() || !pendingObjects_.empty();
}

bool DeletionState::TakePendingIntoWork() {
  std::lock_guard lock(pendingMutex_);
  if (pendingSubTrees_.empty() && pendingObjects_.empty()) return false;
  // Read before the appends: two OIDs taken into empty lists answer true, a third taken while
  // those remain answers false.
  const bool hadWork = HasWork();
  dirty_ = true;
  AppendAll(subTreeWork_, pendingSubTrees_);
  AppendAll(objectWork_, pendingObjects_);
  return !hadWork;
}

void DeletionState::Append(DeletionState& other) {
  {
    std::scoped_lock lock(pendingMutex_, other.pendingMutex_);
    AppendAll(pendingSubTrees_, other.pendingSubTrees_);
    AppendAll(pendingObjects_, other.pendingObjects_);
  }
  // Moved pending OIDs alone change neither element, so both dirty flags stay as they are.
  if (!other.HasWork()) return;
  AppendAll(subTreeWork_, other.subTreeWork_);
  AppendAll(objectWork_, other.objectWork_);
  dirty_ = true;
  // Its stored element may still list the OIDs that moved away.
  other.dirty_ = true;
}

void DeletionState::Serialise(Archive& ar) const {
  ar.WriteCompactUInt32(kDeletionStateSchema);
  WriteOidList(ar, subTreeWork_);
  WriteOidList(ar, objectWork_);
}

InputArchive DeletionState::Deserialise(InputArchive in) {
  int32 schema = 0;
  in = ReadSchemaVersion(in, kDeletionStateSchema, schema);
  std::vector<OID> subTrees;
  std::vector<OID> objects;
  in = ReadOidList(ReadOidList(in, subTrees), objects);
  // Swapped in only after both lists are read, so a read that throws leaves the old ones.
  subTreeWork_.swap(subTrees);
  objectWork_.swap(objects);
  return in;
}

}  // namespace orvo
