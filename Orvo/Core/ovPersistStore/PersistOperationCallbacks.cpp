#include "ovPersistStore/PersistOperationCallbacks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ovObject/TypeOpsTemplates.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovPersistStore/PrefVisitors.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

// ---------------------------------------------------------------------------
// Visitors

void PermanentlyDeleteReachablePrefVisitor::VisitPref(PrefBase& p) {
  const OID oid = p.GetOid();
  if (oid.IsNull()) return;
  if (kept_ != nullptr && std::find(kept_->begin(), kept_->end(), oid) != kept_->end()) return;
  space_.QueueSubTreeForDeletion(oid);
}

void AllocateOidsReachablePrefVisitor::VisitPref(PrefBase& p) {
  const ptr<IPersistable> target = p.GetUnpersistedObject();
  if (!target) return;
  space_.SetAffiliate(affiliate_);
  space_.MakeObjectPersistTraced(target, true);
}

namespace {

// ---------------------------------------------------------------------------
// What every change callback starts with

// The changed object when it is persistent: its IPersistable pair, its OID
// and its space.
struct Container {
  ptr<IPersistable> object;
  OID oid;
  PSpace* space = nullptr;

  explicit Container(const ModelFieldEvent& e) {
    object = QueryIPersistable(e.Object);
    oid = GetOid(object);
    if (!oid.IsNull()) space = GetAssociatedPSpace(e.Object);
  }
  explicit operator bool() const { return space != nullptr; }

  void MarkDirty() const { space->MarkPersistableAsDirtyWithoutTrace(object); }

  // A new target gets an OID next to the container, with everything it
  // references.
  void GiveOid(ptr<IPersistable> target) const {
    if (!target || !GetOid(target).IsNull()) return;
    space->SetAffiliate(oid.low);
    space->MakeObjectPersistTraced(target, true);
  }
  // The object a set reference refers to gets an OID when it has none and
  // is told that it was attached.
  void Attach(const PrefBase& p) const {
    if (!p.IsSet()) return;
    const ptr<IPersistable> target = DerefPref(p);
    GiveOid(target);
    target.OnCreate(true);
  }
  // Queues the target of an erased reference; a null one raises.
  void Detach(const PrefBase& p) const {
    if (!p.IsSet()) throw DerefNullPrefException();
    space->QueueSubTreeForDeletion(p.GetOid());
  }
};

// The references of a value, collected.
struct OidCollector final : IPrefVisitor {
  std::vector<OID> oids;
  void VisitPref(PrefBase& p) override {
    const OID oid = p.GetOid();
    if (!oid.IsNull()) oids.push_back(oid);
  }
};

const PrefBase& PrefAt(const void* elements, ssize32 stride, ssize32 i) {
  return *typeops::At<const PrefBase>(elements, stride, i);
}

ssize32 StrideOf(const ModelFieldEvent& e) {
  return e.ElementSize > 0 ? e.ElementSize : static_cast<ssize32>(sizeof(PrefBase));
}

// Attaches each of count references at elements.
void AttachAll(const Container& c, const void* elements, ssize32 stride, ssize32 count) {
  for (ssize32 i = 0; i < count; ++i) c.Attach(PrefAt(elements, stride, i));
}

// Detaches each of count references at elements: all are checked first, so
// that a null one leaves the queues as they were.
void DetachAll(const Container& c, const void* elements, ssize32 stride, ssize32 count) {
  for (ssize32 i = 0; i < count; ++i)
    if (!PrefAt(elements, stride, i).IsSet()) throw DerefNullPrefException();
  for (ssize32 i = 0; i < count; ++i) c.Detach(PrefAt(elements, stride, i));
}

}  // namespace

// ---------------------------------------------------------------------------
// Write transactions

void PersistOperationCallbacks::BeginWriteTxn(CSpace* cspace) {
  PSpace* space = GetPSpaceOfCSpace(cspace);
  if (space == nullptr) return;
  // Once the store file has failed, nothing more is stored: an edit would
  // be lost without a word.
  space->GetPersistStore()->GetWriter().RethrowFailure();
  const PSpaceLockMode entry{space, ECSpaceLockMode::Transaction};
  space->SetWriteTxn(space->GetPersistStore()->OpenTxn(&entry, 1));
}

void PersistOperationCallbacks::EndWriteTxn(CSpace* cspace) {
  PSpace* space = GetPSpaceOfCSpace(cspace);
  if (space == nullptr) return;
  PersistStoreTxn* txn = space->GetWriteTxn();
  space->SetWriteTxn(nullptr);
  if (txn != nullptr) txn->Close();
}

// ---------------------------------------------------------------------------
// Field changes

void PersistOperationCallbacks::BeforeAssign(ModelFieldEvent& e) {
  const Container c(e);
  if (!c) return;
  if (e.VisitPrefs != nullptr) {
    // Assigning a reference that the field holds already (the field to
    // itself, say) deletes nothing.
    OidCollector kept;
    if (e.NewValue != nullptr) e.VisitPrefs(kept, const_cast<void*>(e.NewValue), 0, 1);
    PermanentlyDeleteReachablePrefVisitor deleter(*c.space, &kept.oids);
    e.VisitPrefs(deleter, e.FieldAddress, 0, 1);
  }
  c.MarkDirty();
}

void PersistOperationCallbacks::AfterAssign(ModelFieldEvent& e) {
  const Container c(e);
  if (!c || e.VisitPrefs == nullptr) return;
  AllocateOidsReachablePrefVisitor allocate(*c.space, c.oid.low);
  e.VisitPrefs(allocate, e.FieldAddress, 0, 1);
}

void PersistOperationCallbacks::AssignPref(ModelFieldEvent& e) {
  auto& field = *static_cast<PrefBase*>(e.FieldAddress);
  const auto& value = *static_cast<const PrefBase*>(e.NewValue);
  if (const Container c(e); c) {
    PSpaceSwitch current(c.space);
    const OID old = field.GetOid();
    if (old != value.GetOid()) c.space->QueueSubTreeForDeletion(old);
    c.Attach(value);
    c.MarkDirty();
  }
  std::memcpy(static_cast<void*>(&field), &value, sizeof(PrefBase));
}

void PersistOperationCallbacks::OffsetInt64(ModelFieldEvent& e) {
  if (const Container c(e); c) c.MarkDirty();
}

void PersistOperationCallbacks::AfterVectorInsert(ModelFieldEvent& e) {
  const Container c(e);
  if (!c) return;
  if (e.VisitPrefs != nullptr) {
    AllocateOidsReachablePrefVisitor allocate(*c.space, c.oid.low);
    e.VisitPrefs(allocate, const_cast<void*>(e.Elements), e.ElementSize, e.Count);
  }
  c.MarkDirty();
}

void PersistOperationCallbacks::BeforeVectorErase(ModelFieldEvent& e) {
  const Container c(e);
  if (!c) return;
  if (e.VisitPrefs != nullptr) {
    auto* data = static_cast<octet*>(static_cast<RawBuffer*>(e.FieldAddress)->Data());
    PermanentlyDeleteReachablePrefVisitor deleter(*c.space);
    e.VisitPrefs(deleter, data + static_cast<size_t>(e.Index) * static_cast<size_t>(e.ElementSize), e.ElementSize,
                 e.Count);
  }
  c.MarkDirty();
}

void PersistOperationCallbacks::InsertIntoVector16(ModelFieldEvent& e) {
  const Container c(e);
  if (!c) return;
  PSpaceSwitch current(c.space);
  AttachAll(c, e.Elements, StrideOf(e), e.Count);
  c.MarkDirty();
}

void PersistOperationCallbacks::EraseFromVector16(ModelFieldEvent& e) {
  const Container c(e);
  if (!c) return;
  const ssize32 stride = StrideOf(e);
  const auto* data = static_cast<const octet*>(static_cast<RawBuffer*>(e.FieldAddress)->Data());
  DetachAll(c, data + static_cast<size_t>(e.Index) * static_cast<size_t>(stride), stride, e.Count);
  c.MarkDirty();
}

void PersistOperationCallbacks::InsertIntoSet16(ModelFieldEvent& e) {
  const Container c(e);
  if (!c) return;
  PSpaceSwitch current(c.space);
  AttachAll(c, e.Elements, StrideOf(e), e.Count);
  c.MarkDirty();
}

void PersistOperationCallbacks::EraseFromSet16(ModelFieldEvent& e) {
  const Container c(e);
  if (!c) return;
  DetachAll(c, e.Elements, StrideOf(e), e.Count);
  c.MarkDirty();
}

PersistOperationCallbacks& GetPersistOperationCallbacks() {
  static auto* callbacks = new PersistOperationCallbacks;
  return *callbacks;
}

}  // namespace orvo
