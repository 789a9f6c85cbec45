#include "ovOperation/OperationCallbacks.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "ovObject/ObjectSpace.h"
#include "ovObject/TypeByteCode.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/NonModelPrefPreparer.h"
#include "ovOperation/ObjectPlacement.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/WorkingSetMgr.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PrefVisitors.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

namespace {

// A change resolved: the changed object when it is persistent, its space,
// and the open machine of its working set (null for an object of none).
struct Target {
  ptr<IPersistable> object;
  OID oid;
  PSpace* space = nullptr;
  WorkingSetMachine* machine = nullptr;
};

// The common first steps: false when the change concerns no persistent
// object. The object's OID goes into the event's hook words; the object is
// marked dirty; a machine met for the first time in the transaction is
// touched.
bool Resolve(ModelFieldEvent& e, Target& t) {
  t.object = QueryIPersistable(e.Object);
  if (!t.object) return false;
  t.oid = GetOid(t.object);
  e.HookWords[0] = t.oid.Value();
  if (t.oid.IsNull()) return false;
  t.space = GetAssociatedPSpace(e.Object);
  if (t.space == nullptr) return false;
  t.space->MarkPersistableAsDirtyWithoutTrace(t.object);
  // A space without a manager has no open working set (opening one makes
  // the manager): nothing is created for a space that never had one.
  WorkingSetMgr* mgr = FindWorkingSetMgr(t.space->GetCSpace());
  t.machine = mgr ? mgr->FindMachine(t.oid.high) : nullptr;
  if (t.machine != nullptr && t.machine->GetTouched() < 1) {
    t.machine->SetTouched(1);
    mgr->AddTouchedMachine(t.machine);
  }
  return true;
}

// The stamp of the operations of the current transaction.
RunStamp StampOf(WorkingSetMachine& m) {
  WorkingSet& ws = m.GetWorkingSet();
  ws.EnsureSite();
  return RunStamp{ws.siteNumber, ws.gsn};
}

FieldId FieldOf(const Target& t, const ModelFieldEvent& e) { return FieldId(t.oid, e.FieldPath); }

// Under the machine's mutex, f(pending) for every initialised DeltaRW.
template <class F>
void ForEachPending(WorkingSetMachine& m, F&& f) {
  std::lock_guard lock(m.GetMutex());
  for (DeltaRW* rw : m.GetDeltaRWs())
    if (rw->IsInitialised()) f(rw->Pending());
}

// The field's assignment Vdom takes the stamp: its own site's entry is the
// site's count of transactions including this one.
void StampAssignment(WorkingSetMachine& m, const FieldId& field, RunStamp s) {
  Vdom& v = m.GetCompOps().GetAssignOps().GetMap()[field];
  v.Set(s.site, s.gsn + 1);
  v.site = s.site;
}

// What one preparation found goes to every initialised peer.
void AddPrepared(WorkingSetMachine& m, const PreparedObjects& prepared, RunStamp s) {
  if (prepared.Empty()) return;
  ForEachPending(m, [&](PendingSends& p) { p.AddPrepared(prepared, s); });
}

// The references of a value, collected.
struct OidCollector final : IPrefVisitor {
  std::vector<OID> oids;
  void VisitPref(PrefBase& p) override {
    const OID oid = p.GetOid();
    if (!oid.IsNull()) oids.push_back(oid);
  }
};

// Deletes the objects an overwritten or erased value reaches, but for those
// the new value still references: each is queued for deletion with its
// sub-tree, and the OIDs of it and of the resident objects below it are
// collected, so that their creation is forgotten.
class DeleteObjectsPrefVisitor final : public IPrefVisitor {
 public:
  DeleteObjectsPrefVisitor(PSpace& space, const std::vector<OID>& kept) : space_(space), kept_(kept) {}
  void VisitPref(PrefBase& p) override {
    const OID oid = p.GetOid();
    if (oid.IsNull() || std::find(kept_.begin(), kept_.end(), oid) != kept_.end()) return;
    space_.QueueSubTreeForDeletion(oid);
    Collect(oid);
  }
  const std::vector<OID>& Deleted() const { return deleted_; }

 private:
  void Collect(OID top) {
    std::vector<OID> work{top};
    while (!work.empty()) {
      const OID oid = work.back();
      work.pop_back();
      if (std::find(deleted_.begin(), deleted_.end(), oid) != deleted_.end()) continue;
      deleted_.push_back(oid);
      if (const ptr<IPersistable> o = space_.BindObjectIfMemoryResident(oid)) {
        OidCollector below;
        o.VisitPrefs(below);
        work.insert(work.end(), below.oids.begin(), below.oids.end());
      }
    }
  }

  PSpace& space_;
  const std::vector<OID>& kept_;
  std::vector<OID> deleted_;
};

// Deletes what the references among the values reach (kept aside), and
// forgets their creation in the history and in the peers' queues. The
// deletion stays with the history: a peer's later record of an object
// deleted here is one this site takes without effect.
void DeleteReachable(const Target& t, RunStamp stamp, TypeOps::VisitPrefsFn visit, void* values, ssize32 stride,
                     ssize32 n, const std::vector<OID>& kept) {
  DeleteObjectsPrefVisitor deleter(*t.space, kept);
  visit(deleter, values, stride, n);
  if (deleter.Deleted().empty()) return;
  OidOps& ops = t.machine->GetCompOps().GetOidOps();
  for (const OID oid : deleter.Deleted()) {
    ForgetCreated(ops, oid);
    Vdom& v = ops.Deleted()[oid];
    v.Set(stamp.site, stamp.gsn + 1);
    v.site = stamp.site;
  }
  ForEachPending(*t.machine, [&](PendingSends& p) {
    for (const OID oid : deleter.Deleted()) p.RemoveCreation(oid);
  });
}

bool IsNullReference(const void* element) { return !static_cast<const PrefBase*>(element)->IsSet(); }

ssize32 ElementStrideOf(const ModelFieldEvent& e) {
  return e.ElementSize > 0 ? e.ElementSize : static_cast<ssize32>(sizeof(PrefBase));
}

const PrefBase* ErasedReferences(const ModelFieldEvent& e) {
  const auto* data = static_cast<const octet*>(static_cast<RawBuffer*>(e.FieldAddress)->Data());
  return reinterpret_cast<const PrefBase*>(data + static_cast<std::size_t>(e.Index) * static_cast<std::size_t>(ElementStrideOf(e)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Write transactions

void OperationCallbacks::BeginWriteTxn(CSpace* space) { next_->BeginWriteTxn(space); }

void OperationCallbacks::EndWriteTxn(CSpace* space) {
  if (PSpace* pspace = GetPSpaceOfCSpace(space); pspace != nullptr) {
    if (WorkingSetMgr* mgr = FindWorkingSetMgr(space); mgr != nullptr) {
      PSpaceSwitch current(pspace);
      for (WorkingSetMachine* m : mgr->TakeTouchedMachines()) m->OnEndWriteTxn();
    }
  }
  next_->EndWriteTxn(space);
}

// ---------------------------------------------------------------------------
// Field changes

namespace {

// A change of an object of an open working set: what the recorders need.
struct Change {
  const Target& target;
  WorkingSetMachine& machine;
  RunStamp stamp;
  FieldId field;
};

// Resolves the change; a change of no open working set's object goes to the
// store's slot, any other to record(change), with the object's persistent
// space current.
template <class F>
void Dispatch(IOperationCallBacks* next, void (IOperationCallBacks::*slot)(ModelFieldEvent&), ModelFieldEvent& e,
              F&& record) {
  Target t;
  if (!Resolve(e, t) || t.machine == nullptr) {
    (next->*slot)(e);
    return;
  }
  PSpaceSwitch current(t.space);
  record(Change{t, *t.machine, StampOf(*t.machine), FieldOf(t, e)});
}

// Prepares what visit hands over of the values, held by the changed object.
PreparedObjects PrepareVisited(const Change& c, TypeOps::VisitPrefsFn visit, void* values, ssize32 stride,
                               ssize32 n) {
  PreparedObjects prepared;
  NonModelPrefPreparer preparer(c.machine.GetWorkingSet(), c.stamp, prepared);
  PrepareNonModelPrefVisitor visitor(preparer, c.target.object);
  visit(visitor, values, stride, n);
  preparer.Finish();
  return prepared;
}

// An assignment of a value field, or a change of a set of values.
void RecordAssignment(const Change& c) {
  StampAssignment(c.machine, c.field, c.stamp);
  ForEachPending(c.machine, [&](PendingSends& p) { p.assignments.insert(c.field); });
}

// The mark a whole value of a vector of references recorded as edits leaves
// in the event's second hook word for AfterAssign.
constexpr uint64 kAssignedAsEdits = 1;

// Whether the assigned field is a vector of references that changes by
// insertion and erasure (any but an assignable one).
bool IsEditedReferenceVector(const ModelFieldEvent& e) {
  if (e.VisitPrefs == nullptr || e.NewValue == nullptr) return false;
  const std::optional<ResolvedField> at = ResolvePath(e.FieldPath, e.Object, false);
  if (!at || at->address != e.FieldAddress) return false;
  ReflectionByteCode type = at->type;
  if (type.AdvanceToUnderlyingType2() & QualifierBit(EByteCodeQualifier::Assignable)) return false;
  if (type.ReadType() != FT_VECTOR) return false;
  ReflectionByteCode element(type.Cursor + 1, type.Strings, type.MapTables);
  element.AdvanceToUnderlyingType2();
  const auto code = element.ReadType();
  return (code == FT_PREF || code == FT_CREF) && element.GetTypeSize() == static_cast<ssize32>(sizeof(PrefBase));
}

// A whole value written into a vector of references that also changes by
// insertion and erasure is recorded as those edits, as the model writes a
// vector of values so: the start and end it shares with the old value
// stay, the rest of the old value is erased and the rest of the new one
// (without its null references) inserted. A peer that inserted into the
// vector meanwhile then merges the two as it merges any edits of it; a
// whole value would take the place of what it did not know.
void RecordReferenceVectorAsEdits(const Change& c, const ModelFieldEvent& e) {
  constexpr ssize32 kSize = static_cast<ssize32>(sizeof(PrefBase));
  const auto& old = *static_cast<const RawBuffer*>(e.FieldAddress);
  const auto& value = *static_cast<const RawBuffer*>(e.NewValue);
  if (&old == &value) return;
  const auto* before = reinterpret_cast<const PrefBase*>(old.Data());
  const ssize32 n = old.SizeBytes() / kSize;
  std::vector<PrefBase> after;
  for (ssize32 i = 0, m = value.SizeBytes() / kSize; i < m; ++i) {
    const PrefBase& p = reinterpret_cast<const PrefBase*>(value.Data())[i];
    if (p.IsSet()) after.push_back(p);
  }
  const ssize32 m = static_cast<ssize32>(after.size());
  ssize32 start = 0, end = 0;
  while (start < n && start < m && before[start] == after[static_cast<std::size_t>(start)]) ++start;
  while (end < n - start && end < m - start && before[n - 1 - end] == after[static_cast<std::size_t>(m - 1 - end)]) ++end;
  OidOps& ops = c.machine.GetCompOps().GetOidOps();
  if (const ssize32 erased = n - start - end; erased > 0) {
    std::vector<OID> detached;
    DetachRefs(ops, c.stamp, before + start, kSize, erased, detached);
    PositionIntervals::Ranges newlyCovered;
    ops.Tombstones()[c.field].Delete(start, erased, newlyCovered);
    ForEachPending(c.machine, [&](PendingSends& p) { p.objects.insert(detached.begin(), detached.end()); });
  }
  if (const ssize32 inserted = m - start - end; inserted > 0) {
    ModelFieldEvent insert(e.Object, e.FieldPath, e.FieldAddress);
    insert.Index = start;
    insert.Count = inserted;
    insert.Elements = after.data() + start;
    insert.ElementSize = kSize;
    PreparedObjects prepared;
    RecordRefVectorInsert(c.machine.GetWorkingSet(), c.stamp, c.field, insert, prepared);
    AddPrepared(c.machine, prepared, c.stamp);
    ForEachPending(c.machine, [&](PendingSends& p) { p.refVectors.insert(c.field); });
  }
}

}  // namespace

void OperationCallbacks::BeforeAssign(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::BeforeAssign, e, [&](const Change& c) {
    if (IsEditedReferenceVector(e)) {
      RecordReferenceVectorAsEdits(c, e);
      e.HookWords[1] = kAssignedAsEdits;
      return;
    }
    if (e.VisitPrefs != nullptr) {
      // What the new value still references stays.
      OidCollector kept;
      if (e.NewValue != nullptr) e.VisitPrefs(kept, const_cast<void*>(e.NewValue), 0, 1);
      DeleteReachable(c.target, c.stamp, e.VisitPrefs, e.FieldAddress, 0, 1, kept.oids);
    }
    RecordAssignment(c);
  });
}

void OperationCallbacks::AfterAssign(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::AfterAssign, e, [&](const Change& c) {
    if (e.HookWords[1] == kAssignedAsEdits) {
      // Recorded as the edits that give the new value without its nulls,
      // which the stored value loses too.
      auto& vector = *static_cast<RawBuffer*>(e.FieldAddress);
      auto* first = reinterpret_cast<PrefBase*>(vector.Data());
      auto* last = first + vector.SizeBytes() / static_cast<ssize32>(sizeof(PrefBase));
      auto* end = std::remove_if(first, last, [](const PrefBase& p) { return !p.IsSet(); });
      vector.SetSizeBytes(static_cast<ssize32>((end - first) * static_cast<std::ptrdiff_t>(sizeof(PrefBase))));
      return;
    }
    if (e.VisitPrefs == nullptr) return;
    AddPrepared(c.machine, PrepareVisited(c, e.VisitPrefs, e.FieldAddress, 0, 1), c.stamp);
  });
}

void OperationCallbacks::AssignPref(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::AssignPref, e, [&](const Change& c) {
    auto& field = *static_cast<PrefBase*>(e.FieldAddress);
    const auto& value = *static_cast<const PrefBase*>(e.NewValue);
    PreparedObjects prepared;
    {
      // The new reference is stored at every exit.
      struct Store {
        PrefBase& field;
        const PrefBase& value;
        ~Store() { std::memcpy(static_cast<void*>(&field), &value, sizeof(PrefBase)); }
      } store{field, value};
      OidOps& ops = c.machine.GetCompOps().GetOidOps();
      if (value.IsSet()) {
        NonModelPrefPreparer preparer(c.machine.GetWorkingSet(), c.stamp, prepared);
        preparer.PrepareReference(c.target.object, const_cast<PrefBase&>(value), &c.field);
        preparer.Finish();
      }
      Vdom& v = ops.PrefFields()[c.field];
      v.Set(c.stamp.site, c.stamp.gsn + 1);
      v.site = c.stamp.site;
      if (field.IsSet() && field.GetOid() != value.GetOid())
        DetachRefs(ops, c.stamp, &field, static_cast<ssize32>(sizeof(PrefBase)), 1, prepared.moved);
    }
    AddPrepared(c.machine, prepared, c.stamp);
    ForEachPending(c.machine, [&](PendingSends& p) { p.refFields.insert(c.field); });
  });
}

void OperationCallbacks::OffsetInt64(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::OffsetInt64, e, [&](const Change& c) {
    RecordOffset(c.machine.GetCompOps().GetOffsetOps(), c.field, c.stamp.site, c.stamp.gsn, e.Offset);
    ForEachPending(c.machine, [&](PendingSends& p) { p.offsets.insert(c.field); });
  });
}

void OperationCallbacks::AfterVectorInsert(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::AfterVectorInsert, e, [&](const Change& c) {
    if (e.VisitPrefs != nullptr)
      AddPrepared(c.machine, PrepareVisited(c, e.VisitPrefs, const_cast<void*>(e.Elements), e.ElementSize, e.Count),
                  c.stamp);
    c.machine.GetCompOps().GetVectorOps().RecordInsert(c.stamp, e);
    ForEachPending(c.machine, [&](PendingSends& p) { p.vectors.insert(c.field); });
  });
}

void OperationCallbacks::BeforeVectorErase(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::BeforeVectorErase, e, [&](const Change& c) {
    if (e.VisitPrefs != nullptr) {
      auto* data = static_cast<octet*>(static_cast<RawBuffer*>(e.FieldAddress)->Data());
      DeleteReachable(c.target, c.stamp, e.VisitPrefs,
                      data + static_cast<std::size_t>(e.Index) * static_cast<std::size_t>(e.ElementSize), e.ElementSize,
                      e.Count, {});
    }
    c.machine.GetCompOps().GetVectorOps().RecordErase(c.stamp, e);
    ForEachPending(c.machine, [&](PendingSends& p) { p.vectors.insert(c.field); });
  });
}

void OperationCallbacks::InsertIntoVector16(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::InsertIntoVector16, e, [&](const Change& c) {
    // A null reference is left out: a peer reads a null in an insertion run
    // as an erased position, and so would this site once it took its own
    // run back from a peer.
    std::vector<PrefBase> kept;
    ModelFieldEvent inserted = e;
    const ssize32 stride = ElementStrideOf(e);
    for (ssize32 i = 0; i < e.Count; ++i) {
      const auto& reference = *reinterpret_cast<const PrefBase*>(static_cast<const octet*>(e.Elements) +
                                                                 static_cast<std::size_t>(i) * static_cast<std::size_t>(stride));
      if (reference.IsSet()) kept.push_back(reference);
    }
    if (static_cast<ssize32>(kept.size()) != e.Count) {
      e.LeaveOut = &IsNullReference;
      if (kept.empty()) return;
      inserted.Elements = kept.data();
      inserted.Count = static_cast<ssize32>(kept.size());
      inserted.ElementSize = static_cast<ssize32>(sizeof(PrefBase));
    }
    PreparedObjects prepared;
    RecordRefVectorInsert(c.machine.GetWorkingSet(), c.stamp, c.field, inserted, prepared);
    AddPrepared(c.machine, prepared, c.stamp);
    ForEachPending(c.machine, [&](PendingSends& p) { p.refVectors.insert(c.field); });
  });
}

void OperationCallbacks::EraseFromVector16(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::EraseFromVector16, e, [&](const Change& c) {
    OidOps& ops = c.machine.GetCompOps().GetOidOps();
    std::vector<OID> detached;
    DetachRefs(ops, c.stamp, ErasedReferences(e), ElementStrideOf(e), e.Count, detached);
    PositionIntervals::Ranges newlyCovered;
    ops.Tombstones()[c.field].Delete(e.Index, e.Count, newlyCovered);
    ForEachPending(c.machine, [&](PendingSends& p) { p.objects.insert(detached.begin(), detached.end()); });
  });
}

void OperationCallbacks::InsertIntoSet(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::InsertIntoSet, e, [](const Change& c) { RecordAssignment(c); });
}

void OperationCallbacks::EraseFromSet(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::EraseFromSet, e, [](const Change& c) { RecordAssignment(c); });
}

void OperationCallbacks::InsertIntoSet16(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::InsertIntoSet16, e, [&](const Change& c) {
    PreparedObjects prepared;
    RecordSetInsert16(c.machine.GetWorkingSet(), c.stamp, c.field, e, prepared);
    AddPrepared(c.machine, prepared, c.stamp);
  });
}

void OperationCallbacks::EraseFromSet16(ModelFieldEvent& e) {
  Dispatch(next_, &IOperationCallBacks::EraseFromSet16, e, [&](const Change& c) {
    std::vector<OID> detached;
    DetachRefs(c.machine.GetCompOps().GetOidOps(), c.stamp, static_cast<const PrefBase*>(e.Elements), ElementStrideOf(e),
               e.Count, detached);
    ForEachPending(c.machine, [&](PendingSends& p) { p.objects.insert(detached.begin(), detached.end()); });
  });
}

OperationCallbacks& GetOperationCallbacks() {
  static OperationCallbacks* const instance = new OperationCallbacks();
  return *instance;
}

void InstallOperationCallbacks() {
  static std::once_flag once;
  std::call_once(once, [] {
    OperationCallbacks& hook = GetOperationCallbacks();
    hook.SetNext(SetOperationCallBacks(&hook));
  });
}

}  // namespace orvo
