#include "ovOperation/OperationRecords.h"

#include "ovObject/OperationCallBacks.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

template <class C>
PrefBase NewReference() {
  return PrefBase(history::NewRecord<C>()->AsIPersistable());
}

}  // namespace

void RecordOffset(OffsetOps& ops, const FieldId& field, int32 site, GSN gsn, int64 delta) {
  ops.GetMap()[field].AddOffset(site, gsn, delta);
}

// ---- VectorOps

VectorInsertionsAndDeletions* VectorOps::HistoryOf(const ModelFieldEvent& event) {
  const ptr<IPersistable> object = QueryIPersistable(event.Object);
  const OID oid = GetOid(object);
  if (oid.IsNull()) return nullptr;
  MarkPersistentAsDirtyWithoutTrace(object);
  return &GetMap()[FieldId(oid, event.FieldPath)];
}

void VectorOps::RecordInsert(RunStamp s, const ModelFieldEvent& event) {
  if (VectorInsertionsAndDeletions* h = HistoryOf(event)) {
    const int32 x = h->deletions.ToExtendedPosition(event.Index, event.Count);
    h->insertions.Insert(s, x, event.Count);
  }
}

void VectorOps::RecordErase(RunStamp s, const ModelFieldEvent& event) {
  if (VectorInsertionsAndDeletions* h = HistoryOf(event)) h->deletions.Record(s, event.Index, event.Count);
}

// ---- OidOps

void OidOps::VisitObjects(IObjectVisitor& v) {
  for (PrefBase* p : {&places, &removals, &prefFields, &insertions, &tombstones, &createdBySite, &deleted})
    p->VisitPref(v);
}

void OidOps::VisitPrefs(IPrefVisitor& v) {
  for (PrefBase* p : {&places, &removals, &prefFields, &insertions, &tombstones, &createdBySite, &deleted})
    v.VisitPref(*p);
}

void OidOps::Serialise(Archive& ar) {
  ar.WriteCompactUInt32(2);
  for (PrefBase* p : {&places, &removals, &prefFields, &insertions, &tombstones, &createdBySite, &deleted})
    SerialisePref(ar, *p);
}

InputArchive OidOps::Deserialise(InputArchive in) {
  int32 version = 0;
  in = ReadSchemaVersion(in, 2, version);
  for (PrefBase* p : {&places, &removals, &prefFields, &insertions, &tombstones, &createdBySite})
    in = DeserialisePref(in, *p);
  if (version >= 2) {
    in = DeserialisePref(in, deleted);
  } else {
    // Written before deletions were kept.
    auto* map = new OidToVdomMap();
    RegisterGcObject(map->AsIObject());
    deleted = PrefBase(map->AsIPersistable());
    DeclareReachable(AsIPersistable(), map->AsIPersistable(), false);
    MarkDirty();
  }
  return in;
}

void OidOps::OnCreate(bool) {
  const auto make = [](auto* map) {
    RegisterGcObject(map->AsIObject());
    return PrefBase(map->AsIPersistable());
  };
  places = make(new OidToFieldIdMap());
  removals = make(new OidToVdomMap());
  prefFields = make(new FieldIdToVdomMap());
  insertions = make(new FieldIdToVectorInsertionsMap());
  tombstones = make(new FieldIdToVectorTombstonesMap());
  createdBySite = make(new SiteNumTot_oidsMap());
  deleted = make(new OidToVdomMap());
}

// ---- RodOidHighs

void RodOidHighs::Add(RunStamp stamp, OidHigh high) {
  entries_.push_back(Entry{static_cast<uint32>(stamp.site), static_cast<uint32>(stamp.gsn), high});
  set_.insert(high);
  MarkDirty();
}

void RodOidHighs::Serialise(Archive& ar) {
  ar.WriteCompactUInt32(1);
  ar.WriteCompactUInt32(static_cast<uint32>(entries_.size()));
  for (const Entry& e : entries_) {
    ar.WriteCompactUInt32(e.site);
    ar.WriteCompactUInt32(e.gsn);
    ar.WriteScalar(e.high);
  }
}

InputArchive RodOidHighs::Deserialise(InputArchive in) {
  int32 version = 0;
  in = ReadSchemaVersion(in, 1, version);
  uint32 n = 0;
  in = DecodeCount(in, n, 6);
  std::vector<Entry> read(n);
  for (Entry& e : read) {
    in = DecodeCompactUInt32(in, e.site);
    in = DecodeCompactUInt32(in, e.gsn);
    in = ReadScalar(in, e.high);
  }
  entries_.swap(read);
  set_.clear();
  for (const Entry& e : entries_) set_.insert(e.high);
  return in;
}

// ---- CompOps

void CompOps::VisitObjects(IObjectVisitor& v) {
  for (PrefBase* p : {&oidOps, &assignOps, &offsetOps, &vectorOps, &rodOidHighs}) p->VisitPref(v);
}

void CompOps::VisitPrefs(IPrefVisitor& v) {
  for (PrefBase* p : {&oidOps, &assignOps, &offsetOps, &vectorOps, &rodOidHighs}) v.VisitPref(*p);
}

void CompOps::Serialise(Archive& ar) {
  ar.WriteCompactUInt32(2);
  for (PrefBase* p : {&oidOps, &assignOps, &offsetOps, &vectorOps, &rodOidHighs}) SerialisePref(ar, *p);
  SerialiseVectorTime(ar, time);
  ar.WriteInt64(operationCount);
}

InputArchive CompOps::Deserialise(InputArchive in) {
  int32 version = 0;
  in = ReadSchemaVersion(in, 2, version);
  for (PrefBase* p : {&oidOps, &assignOps, &offsetOps, &vectorOps}) in = DeserialisePref(in, *p);
  if (version >= 2) in = DeserialisePref(in, rodOidHighs);
  in = DeserialiseVectorTime(in, time);
  in = ReadInt64(in, operationCount);
  if (version < 2) {
    // Written before objects were replicated on demand.
    RodOidHighs* rod = history::NewRecord<RodOidHighs>();
    rodOidHighs = PrefBase(rod->AsIPersistable());
    DeclareReachable(AsIPersistable(), rod->AsIPersistable(), false);
    MarkDirty();
  }
  return in;
}

void CompOps::OnCreate(bool) {
  oidOps = NewReference<OidOps>();
  assignOps = NewReference<AssignOps>();
  offsetOps = NewReference<OffsetOps>();
  vectorOps = NewReference<VectorOps>();
  rodOidHighs = NewReference<RodOidHighs>();
}

void Print(TextWriter& w, const CompOps& c) {
  w << "{\n    ";
  if (c.oidOps.IsSet()) PrintPref(w, c.GetOidOps().places);
  else PrintPref(w, c.oidOps);
  w << "\n}";
}

}  // namespace orvo
