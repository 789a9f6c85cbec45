#include "ovOperation/ObjectPlacement.h"

#include "ovObject/OperationCallBacks.h"
#include "ovObject/TypeOpsTemplates.h"
#include "ovOperation/NonModelPrefPreparer.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/WorkingSet.h"
#include "ovPersistStore/Pref.h"

namespace orvo {

namespace {

const PrefBase& ReferenceAt(const void* elements, ssize32 stride, ssize32 i) {
  return *typeops::At<const PrefBase>(elements, stride, i);
}

ssize32 StrideOf(const ModelFieldEvent& e) {
  return e.ElementSize > 0 ? e.ElementSize : static_cast<ssize32>(sizeof(PrefBase));
}

void PrepareElements(WorkingSet& ws, RunStamp s, const FieldId& field, const ModelFieldEvent& e, PreparedObjects& out) {
  const ptr<IPersistable> holder = QueryIPersistable(e.Object);
  NonModelPrefPreparer preparer(ws, s, out);
  for (ssize32 i = 0; i < e.Count; ++i) {
    auto& reference = const_cast<PrefBase&>(ReferenceAt(e.Elements, StrideOf(e), i));
    if (reference.IsSet()) preparer.PrepareReference(holder, reference, &field);
  }
  preparer.Finish();
}

}  // namespace

void RecordRefVectorInsert(WorkingSet& ws, RunStamp s, const FieldId& field, const ModelFieldEvent& e,
                           PreparedObjects& out) {
  PrepareElements(ws, s, field, e, out);
  OidOps& ops = ws.GetCompOps().GetOidOps();
  PositionIntervals& tombstones = ops.Tombstones()[field];
  const int32 x = tombstones.ExtendedPositionOf(e.Index);
  tombstones.InsertPositions(x, e.Count, false);
  ops.Insertions()[field].Insert(s, x, e.Count);
}

void RecordSetInsert16(WorkingSet& ws, RunStamp s, const FieldId& field, const ModelFieldEvent& e,
                       PreparedObjects& out) {
  PrepareElements(ws, s, field, e, out);
}

void DetachRefs(OidOps& ops, RunStamp s, const PrefBase* references, ssize32 stride, ssize32 count,
                std::vector<OID>& detached) {
  for (ssize32 i = 0; i < count; ++i) {
    const PrefBase& r = ReferenceAt(references, stride, i);
    if (!r.IsSet()) continue;
    const OID oid = r.GetOid();
    if (oid.IsNull()) continue;
    ops.Places().Erase(oid);
    Vdom& v = ops.Removals()[oid];
    v.Set(s.site, s.gsn + 1);
    v.site = s.site;
    detached.push_back(oid);
  }
}

bool ForgetCreated(OidOps& ops, OID oid) {
  SiteNumTot_oidsMap& created = ops.CreatedBySite();
  for (auto it = created.begin(), end = created.end(); it != end; ++it) {
    TOidsVector& list = it.value();
    for (auto e = list.begin(); e != list.end(); ++e) {
      if (e->oid != oid) continue;
      list.erase(e);
      it.GetLeaf()->MarkDirty();
      if (list.empty()) created.Erase(it.key());
      return true;
    }
  }
  return false;
}

}  // namespace orvo
