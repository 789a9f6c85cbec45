/*
 * Creates, updates, stores and reloads the history tree of a working set. OnCreate of the root
 * makes six records, and those that hold maps make theirs in turn, so the tree is complete before
 * anything is recorded. Recording then goes through a record to the entry of one field, or appends
 * to a list. Each writer puts a schema number first, and readers of older schemas fill in what
 * those lacked. The order of the references is the stored format, so each Serialise and its
 * Deserialise must list them alike.
 */
#include "ovOperation/OperationRecords.h"

#include <algorithm>
#include <cstddef>

#include "ovObject/OperationCallBacks.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

// NewRecord runs OnCreate before the reference is taken, so a record that holds a map already has
// an empty one.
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
  // Returns before the map is touched, so an object without an OID leaves no entry behind and is
  // not marked dirty.
  if (oid.IsNull()) return nullptr;
  MarkPersistentAsDirtyWithoutTrace(object);
  // The pointer leads into the map, so the callers use it at once and never keep it.
  return &GetMap()[FieldId(oid, event.FieldPath)];
}

void VectorOps::RecordInsert(RunStamp s, const ModelFieldEvent& event) {
  if (VectorInsertionsAndDeletions* h = HistoryOf(event)) {
    // The insertion history is keyed by the position the deletion history gives back, not by
    // event.Index, so this conversion has to precede the Insert.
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
  // These six references are common to both schemas; the seventh was added at the end, so a
  // version 1 record is simply a shorter one.
  for (PrefBase* p : {&places, &removals, &prefFields, &insertions, &tombstones, &createdBySite})
    in = DeserialisePref(in, *p);
  if (version >= 2) {
    in = DeserialisePref(in, deleted);
  } else {
    // Written before deletions were kept.
    auto* map = new OidToVdomMap();
    RegisterGcObject(map->AsIObject());
    deleted = PrefBase(map->AsIPersistable());
    // The map hangs on a record that is being loaded, so it must be declared reachable to become
    // persistent, and the record marked dirty so that the new reference gets written.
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
  // A space added twice gives two entries but one member here, so Contains and Highs do not tell
  // how often it was noted.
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
  // The 6 passed with the count is the least an entry takes in bytes: one for each compact number
  // and four for the OidHigh.
  uint32 n = 0;
  in = DecodeCount(in, n, 6);
  // Entries are decoded into a local vector, so a read that throws leaves entries_ and set_ as
  // they were.
  std::vector<Entry> read(n);
  for (Entry& e : read) {
    in = DecodeCompactUInt32(in, e.site);
    in = DecodeCompactUInt32(in, e.gsn);
    in = ReadScalar(in, e.high);
  }
  entries_.swap(read);
  // The set is not stored; it is derived from the entries and must be rebuilt whenever they are
  // replaced.
  set_.clear();
  for (const Entry& e : entries_) set_.insert(e.high);
  return in;
}

// ---- CompOps

// ---- HistoryCuts

void HistoryCuts::Store(const std::vector<VectorTime>& cuts, int64 stride) {
  // With 600 cuts, from is 88 and the newest 512 stay; with 512 or fewer it is 0. Comparing first
  // keeps the unsigned subtraction from wrapping.
  const std::size_t from = cuts.size() > kMostCuts ? cuts.size() - kMostCuts : 0;
  cuts_.assign(cuts.begin() + static_cast<std::ptrdiff_t>(from), cuts.end());
  // Deserialise rejects a stride below 1, so none may be stored.
  stride_ = std::max<int64>(stride, 1);
  MarkDirty();
}

void HistoryCuts::Serialise(Archive& ar) {
  ar.WriteCompactUInt32(1);
  ar.WriteInt64(stride_);
  ar.WriteCompactUInt32(static_cast<uint32>(cuts_.size()));
  for (const VectorTime& cut : cuts_) SerialiseVectorTime(ar, cut);
}

InputArchive HistoryCuts::Deserialise(InputArchive in) {
  int32 version = 0;
  in = ReadSchemaVersion(in, 1, version);
  int64 stride = 0;
  in = ReadInt64(in, stride);
  if (stride < 1) ThrowDeserialisationException("History cuts noted less than one transaction apart");
  uint32 n = 0;
  in = DecodeCount(in, n, 1);
  // Store never keeps more than this, and checking here comes before memory is taken for the cuts.
  if (n > kMostCuts) ThrowDeserialisationException("More history cuts than are ever kept");
  std::vector<VectorTime> read(n);
  for (VectorTime& cut : read) in = DeserialiseVectorTime(in, cut);
  cuts_.swap(read);
  stride_ = stride;
  return in;
}

// ---- CompOps

void CompOps::VisitObjects(IObjectVisitor& v) {
  for (PrefBase* p : {&oidOps, &assignOps, &offsetOps, &vectorOps, &rodOidHighs, &historyCuts}) p->VisitPref(v);
}

void CompOps::VisitPrefs(IPrefVisitor& v) {
  for (PrefBase* p : {&oidOps, &assignOps, &offsetOps, &vectorOps, &rodOidHighs, &historyCuts}) v.VisitPref(*p);
}

void CompOps::Serialise(Archive& ar) {
  ar.WriteCompactUInt32(3);
  for (PrefBase* p : {&oidOps, &assignOps, &offsetOps, &vectorOps, &rodOidHighs, &historyCuts}) SerialisePref(ar, *p);
  SerialiseVectorTime(ar, time);
  ar.WriteInt64(operationCount);
}

namespace {

// A record of class C that an older schema lacks: new, persistent, empty.
template <class C>
void AddMissingRecord(CompOps& c, PrefBase& to) {
  C* record = history::NewRecord<C>();
  to = PrefBase(record->AsIPersistable());
  DeclareReachable(c.AsIPersistable(), record->AsIPersistable(), false);
  c.MarkDirty();
}

}  // namespace

InputArchive CompOps::Deserialise(InputArchive in) {
  int32 version = 0;
  in = ReadSchemaVersion(in, 3, version);
  // Later references were inserted ahead of the vector time, so the version decides how many to
  // read before it: four, five or six.
  for (PrefBase* p : {&oidOps, &assignOps, &offsetOps, &vectorOps}) in = DeserialisePref(in, *p);
  if (version >= 2) in = DeserialisePref(in, rodOidHighs);
  if (version >= 3) in = DeserialisePref(in, historyCuts);
  in = DeserialiseVectorTime(in, time);
  in = ReadInt64(in, operationCount);
  // Written before objects were replicated on demand; before the cuts were
  // kept.
  if (version < 2) AddMissingRecord<RodOidHighs>(*this, rodOidHighs);
  // Missing records are made only after the whole input has been read, so a failed read creates
  // none.
  if (version < 3) AddMissingRecord<HistoryCuts>(*this, historyCuts);
  return in;
}

void CompOps::OnCreate(bool) {
  oidOps = NewReference<OidOps>();
  assignOps = NewReference<AssignOps>();
  offsetOps = NewReference<OffsetOps>();
  vectorOps = NewReference<VectorOps>();
  rodOidHighs = NewReference<RodOidHighs>();
  historyCuts = NewReference<HistoryCuts>();
}

void Print(TextWriter& w, const CompOps& c) {
  w << "{\n    ";
  // GetOidOps would throw on a null reference, so a root without its records prints that reference
  // instead.
  if (c.oidOps.IsSet()) PrintPref(w, c.GetOidOps().places);
  else PrintPref(w, c.oidOps);
  w << "\n}";
}

}  // namespace orvo
