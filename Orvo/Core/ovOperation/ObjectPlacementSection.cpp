// Sub-sections 2 to 5 of the object section: reference vectors, reference
// fields, object placements and set placements of created objects, and the
// placement decisions the creations share with them.
//
// A record takes effect whole or not at all: its Vdom is stored only with
// the change it stands for. A record whose holder this site lacks (or has
// deleted) is consumed and traced; raising would stall the link, since the
// peer sends it again with every message until it is taken.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/ObjectPlacement.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/RemoteAssignment.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/VectorMerge.h"
#include "ovOperation/VectorRecord.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/Persistable.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

namespace {

// The kinds of field a record may name.
enum class RefKind { Reference, ReferenceVector, Set };

bool IsReference(ETypeByteCode code) { return code == FT_PREF || code == FT_CREF; }

bool IsOfKind(const std::optional<ResolvedField>& at, RefKind kind) {
  if (!at || !at->rest.AtEnd()) return false;
  const ETypeByteCode code = at->type.GetUnderlyingType();
  switch (kind) {
    case RefKind::Reference:
      return IsReference(code);
    case RefKind::ReferenceVector: {
      if (code != FT_VECTOR) return false;
      const VectorFieldElements e = VectorElementsOf(at->type);
      return IsReference(e.element.GetUnderlyingType()) && e.size == static_cast<int32>(sizeof(PrefBase));
    }
    case RefKind::Set: {
      // (A set of other keys would take the reference as one of its own.)
      if (code != FT_SET) return false;
      ReflectionByteCode key = at->type;
      key.AdvanceToUnderlyingType();
      key.increment();
      return IsReference(key.GetUnderlyingType());
    }
  }
  return false;
}

// Whether the class of a live holder has a field of the kind at the path,
// looked for in an instance of the class: nothing of the holder changes.
bool ClassHasField(DeltaSectionReader& r, ptr<IObject> holder, const FieldId& field, RefKind kind) {
  const ReflectedClass* cls = holder.GetReflectedClass();
  if (cls == nullptr || !cls->CanCreate()) return false;
  try {
    return IsOfKind(ResolvePath(field.path, r.ThrowawayOf(*cls), true), kind);
  } catch (const DeserialisationException&) {
    // The checking pass could not look at a holder this message creates.
    return false;
  }
}

// The field of the kind a peer's record names in a live holder, resolved
// creating what is missing (map entries, dynamic array elements); nothing,
// and nothing changed, when the holder's class has no such field.
std::optional<ResolvedField> LiveField(DeltaSectionReader& r, ptr<IObject> holder, const FieldId& field,
                                       RefKind kind) {
  if (!ClassHasField(r, holder, field, kind)) return std::nullopt;
  std::optional<ResolvedField> at = ResolvePath(field.path, holder, true);
  return IsOfKind(at, kind) ? at : std::nullopt;
}

// Checking pass, for a record that brings an operation this site lacks: its
// holder, when held here (or made by the message), has a field of the kind
// at the path, else the message is refused; a holder this site does not
// hold is noted missing (CheckRecordTarget).
void CheckRecordKind(DeltaSectionReader& r, const char* section, const FieldId& field, RefKind kind,
                     NotedRecord& note) {
  CheckRecordTarget(r, section, field, note);
  if (r.created.count(field.oid) != 0 || !note.missing.IsNull()) return;
  const ptr<IPersistable> holder = TryBindObjectGivenOid(field.oid);
  if (holder && !ClassHasField(r, AsIObject(holder), field, kind))
    RefuseRecord(section, field, "the path names no field of that kind in the object");
}

// The object's owning position becomes `to`, as Place does; an old holder
// that this site lacks or has deleted keeps its field (there is nothing to
// take the object out of).
void MoveTo(OidOps& ops, const FieldId& to, OID oid) {
  OidToFieldIdMap& places = ops.Places();
  const auto it = places.Find(oid);
  if (it != places.end() && !TryBindObjectGivenOid(it.value().oid)) {
    TraceIgnoredRecord("object placement", it.value(), "the old holder is missing or deleted");
    places[oid] = to;
    return;
  }
  Place(ops, to, oid);
}

// Whether the position is a set field of a live holder.
bool IsLiveSet(DeltaSectionReader& r, const FieldId& set) {
  const ptr<IPersistable> holder = TryBindObjectGivenOid(set.oid);
  return holder && ClassHasField(r, AsIObject(holder), set, RefKind::Set);
}

// The Vdom of the object's last removal, empty when it has none.
Vdom RemovalOf(OidOps& ops, OID oid) {
  const auto it = ops.Removals().Find(oid);
  return it == ops.Removals().end() ? Vdom{} : it.value();
}

}  // namespace

bool TakesFirstPlacement(OidOps& ops, OID oid) { return ops.Removals().Find(oid) == ops.Removals().end(); }

bool DecideRemotePlacement(DeltaSectionReader& r, OidOps& ops, OID oid, const WireVdom& remote) {
  const Vdom v = MakeLocalVdom(*r.sites, remote);
  OidToVdomMap& vdoms = ops.Removals();
  const auto it = vdoms.Find(oid);
  if (it != vdoms.end() && CompareVdomTimes(*r.sites, v.times, it.value().times) <= 0) return false;
  // An empty Vdom (an object never taken out of a position) is not kept:
  // an entry would make the object count as removed.
  if (!remote.times.empty()) vdoms[oid] = v;
  return true;
}

void ApplyReferenceFieldRecord(DeltaSectionReader& r, CompOps& c, const FieldId& field, const WireVdom& fieldVdom,
                               OID oid, const WireVdom& oidVdom) {
  constexpr const char* kSection = "reference-field";
  const Vdom v = MakeLocalVdom(*r.sites, fieldVdom);
  // Known already: the latest assignment it stands for is in this site's
  // time.
  if (r.current->Get(v.site) >= v.times.Get(v.site)) return;
  const ptr<IPersistable> holder = TryBindObjectGivenOid(field.oid);
  if (!holder) {
    TraceIgnoredRecord(kSection, field, "the object is missing or deleted");
    return;
  }
  const ptr<IObject> object = AsIObject(holder);
  if (!ClassHasField(r, object, field, RefKind::Reference)) {
    TraceIgnoredRecord(kSection, field, "the path names no reference field of the object");
    return;
  }
  OidOps& ops = c.GetOidOps();
  OID held = oid;
  if (!oid.IsNull()) {
    if (oidVdom.times.empty()) {
      if (TakesFirstPlacement(ops, oid))
        ops.Places()[oid] = field;
      else
        held = OID();
    } else if (DecideRemotePlacement(r, ops, oid, oidVdom)) {
      MoveTo(ops, field, oid);
      r.applied->objects.push_back(oid);
    } else {
      held = OID();
    }
  }
  FieldIdToVdomMap& vdoms = ops.PrefFields();
  if (!DecideRemoteAssignment(vdoms, *r.sites, field, v)) return;
  // (Moving the object may have taken it out of this very field.)
  const std::optional<ResolvedField> at = LiveField(r, object, field, RefKind::Reference);
  if (!at) return;  // (the check above found it)
  PSpace& space = RequireThreadPSpace("ApplyReferenceFieldRecord");
  space.MarkPersistableAsDirtyWithoutTrace(holder);
  InvalidateModelField(field.path, object.Object);
  *static_cast<PrefBase*>(at->address) = PrefBase(held);
  vdoms[field] = v;
  FireOnAssign(false, object, field.path, at->address);
  r.applied->refFields.push_back(field);
}

void ApplySetPlacement(DeltaSectionReader& r, CompOps& c, OID oid, const FieldId& set) {
  OidOps& ops = c.GetOidOps();
  if (ops.Places().Find(oid) != ops.Places().end() || ops.Removals().Find(oid) != ops.Removals().end()) return;
  if (!IsLiveSet(r, set)) {
    TraceIgnoredRecord("set placement", set, "the set's holder is missing or deleted, or the path names no set");
    return;
  }
  ops.Places().Insert(oid, set);
  AddToSet(oid, set);
}

// ---- 2: reference vectors
//
//   FieldId through the FieldId cache       (the null FieldId ends it)
//   next sequence number and insertion runs (VectorRecord.h)
//   compact count, then one OID per position of every run, in run order:
//     null where the sender's vector no longer holds the element
//   compact count, then OID and Vdom of each of those elements that has a
//     removal Vdom, in the sender's OID order

namespace {

constexpr const char* kRefVectorSection = "reference-vector";

// One reference-vector record as read by either pass.
struct RefVectorRecord {
  FieldId field;
  WireVectorRuns runs;
  std::vector<OID> elements;
  std::vector<std::pair<OID, WireVdom>> vdoms;

  const WireVdom* VdomOf(OID oid) const {
    const auto it = std::lower_bound(vdoms.begin(), vdoms.end(), oid,
                                     [](const auto& e, OID o) { return e.first < o; });
    return it != vdoms.end() && it->first == oid ? &it->second : nullptr;
  }
};

void WriteRefVectorRecord(DeltaSectionWriter& w, OidOps& ops, const FieldId& field,
                          std::vector<InsertionRunValue>& runs) {
  const auto history = ops.Insertions().Find(field);
  if (history == ops.Insertions().end()) return;
  const auto leftOut = [&](const char* why) {
    if (w.LeavesOutForGood([&](const VectorTime& v) { return history.value().HasRunsNotCoveredBy(v); }))
      TraceLeftOutRecord(kRefVectorSection, field, why);
  };
  const ptr<IPersistable> holder = TryBindObjectGivenOid(field.oid);
  if (!holder) {
    leftOut(WhyObjectGone(ops, field.oid));
    return;
  }
  const std::optional<ResolvedField> at = ResolvePath(field.path, AsIObject(holder), false);
  if (!IsOfKind(at, RefKind::ReferenceVector)) {
    leftOut("its path names no vector of references here any more: nothing of it can be sent");
    return;
  }
  // Each run's position in the message: where it stood at the message's
  // end, without the runs beyond it. Elements stay where they are now.
  std::vector<int32> now;
  if (w.upto == nullptr) {
    history.value().RunsNotCoveredBy(w.known, runs);
  } else {
    runs.clear();
    int32 beyond = 0;
    for (auto it = history.value().Walk(); !it.Done(); it.Next()) {
      InsertionRunValue run = *it;
      if (w.Beyond(run.Stamp())) {
        beyond += run.count;
      } else if (run.gsn >= w.known.Get(run.site)) {
        now.push_back(run.position);
        run.position -= beyond;
        runs.push_back(run);
      }
    }
  }
  if (runs.empty()) return;
  const auto tombstones = ops.Tombstones().Find(field);
  const PositionIntervals none;
  const PositionIntervals& covered = tombstones == ops.Tombstones().end() ? none : tombstones.value();
  const auto& vector = *static_cast<const RawBuffer*>(at->address);
  const int32 live = vector.SizeBytes() / static_cast<int32>(sizeof(PrefBase));
  std::vector<OID> elements;
  std::map<OID, Vdom> vdoms;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const InsertionRunValue& run = runs[k];
    const int32 at = now.empty() ? run.position : now[k];
    for (int32 p = at; p < at + run.count; ++p) {
      const int32 i = covered.LiveIndexOf(p);
      OID oid;
      if (covered.LiveIndexOf(p + 1) > i && i < live)
        oid = static_cast<const PrefBase*>(vector.Data())[i].GetOid();
      elements.push_back(oid);
      if (oid.IsNull() || vdoms.count(oid) != 0) continue;
      const auto removal = ops.Removals().Find(oid);
      if (removal != ops.Removals().end()) vdoms.emplace(oid, removal.value());
    }
  }
  ++w.records;
  WriteCachedFieldId(w.ar, w.caches.fieldIds, w.oidHighs, field);
  WriteInsertionRecordRuns(w.ar, w.caches.siteIds, w.sites, history.value().NextSequenceNumber(), runs);
  w.ar.WriteCompactUInt32(static_cast<uint32>(elements.size()));
  for (OID oid : elements) WriteStreamOid(w.ar, w.oidHighs, oid);
  w.ar.WriteCompactUInt32(static_cast<uint32>(vdoms.size()));
  for (const auto& [oid, v] : vdoms) {
    WriteStreamOid(w.ar, w.oidHighs, oid);
    WriteWireVdom(w.ar, w.caches.siteIds, w.sites, v);
  }
  w.CheckBudget();
}

// Reads the record after its field. The element count must be the runs'
// element count; the Vdoms' OIDs are not null and each comes once. (They
// ascend in the sender's numbering of OID spaces, not necessarily in the
// receiver's: they are sorted here.)
void ReadRefVectorRecord(DeltaSectionReader& r, RefVectorRecord& rec) {
  r.in = ReadInsertionRecordRuns(r.in, *r.siteIds, rec.runs);
  int64 positions = 0;
  for (const WireInsertionRun& run : rec.runs.insertions) positions += run.count;
  uint32 n;
  r.in = DecodeCount(r.in, n, 1);
  if (n != positions) ThrowDeserialisationException("A reference-vector record's elements do not match its runs");
  rec.elements.resize(n);
  for (OID& oid : rec.elements) r.in = ReadStreamOid(r.in, *r.oidHighs, oid);
  r.in = DecodeCount(r.in, n, 2);  // an OID and a Vdom at least
  rec.vdoms.resize(n);
  for (auto& [oid, v] : rec.vdoms) {
    r.in = ReadStreamOid(r.in, *r.oidHighs, oid);
    if (oid.IsNull()) ThrowDeserialisationException("A reference-vector record gives a Vdom to no object");
    r.in = ReadWireVdom(r.in, *r.siteIds, v);
  }
  const auto byOid = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(rec.vdoms.begin(), rec.vdoms.end(), byOid);
  if (std::adjacent_find(rec.vdoms.begin(), rec.vdoms.end(), [](const auto& a, const auto& b) {
        return a.first == b.first;
      }) != rec.vdoms.end())
    ThrowDeserialisationException("A reference-vector record gives one object two Vdoms");
}

void CheckRefVectorRecord(DeltaSectionReader& r, const RefVectorRecord& rec, std::set<FieldId>& seen,
                          NotedRecord& note) {
  CheckRecordObject(r, rec.field);
  CheckRunRecord(r, rec.field, rec.runs, seen);
  note.runs = rec.field;
  // (Its runs are merged whole as the section is read: a message of them
  // does not go in batches, whose times would not cover them yet.)
  if (r.batches) r.batches->possible = false;
  for (const WireInsertionRun& run : rec.runs.insertions) r.NoteLacked(note, rec.runs.SiteOf(run), run.gsn);
  for (const auto& e : rec.vdoms) r.NoteLacked(note, e.second);
  if (!note.lacked.empty()) CheckRecordKind(r, kRefVectorSection, rec.field, RefKind::ReferenceVector, note);
  for (OID oid : rec.elements)
    if (!oid.IsNull() && !r.IsOwnOrNewSpace(oid))
      ThrowDeserialisationException("A reference-vector record names an object outside the working set");
  for (const auto& e : rec.vdoms)
    if (!r.IsOwnOrNewSpace(e.first))
      ThrowDeserialisationException("A reference-vector record names an object outside the working set");
  CheckRecordPath(r, rec.field);
}

// The last covered position's end, 0 for none.
int32 EndOf(const PositionIntervals& p) { return p.Empty() ? 0 : p.Intervals().back().end; }

void ApplyRefVectorRecord(DeltaSectionReader& r, OidOps& ops, RefVectorRecord& rec) {
  const FieldId& field = rec.field;
  const ptr<IPersistable> holder = TryBindObjectGivenOid(field.oid);
  if (!holder) {
    TraceIgnoredRecord(kRefVectorSection, field, "the object is missing or deleted");
    return;
  }
  const ptr<IObject> object = AsIObject(holder);
  if (!ClassHasField(r, object, field, RefKind::ReferenceVector)) {
    TraceIgnoredRecord(kRefVectorSection, field, "the path names no vector of references of the object");
    return;
  }
  // The runs the receiver holds already go, with their elements.
  VectorTime common;
  common.Meet(*r.current, *r.received);
  InsertionRunList received;
  DeletionRunList none;
  const int32 nextSeq = rec.runs.nextSeq;
  MakeLocalVectorRuns(*r.sites, std::move(rec.runs), received, none);
  RawBuffer elements;
  elements.Assign(rec.elements.data(), static_cast<ssize32>(rec.elements.size() * sizeof(OID)));
  VectorElementKind oidKind;
  oidKind.size = static_cast<int32>(sizeof(OID));
  if (!DropKnownInsertions(common, received, none, elements, oidKind)) return;
  {
    const auto history = ops.Insertions().Find(field);
    const auto tombstones = ops.Tombstones().Find(field);
    const InsertionRunList empty;
    try {
      CheckMergedPositions(history == ops.Insertions().end() ? empty : history.value(), received,
                           tombstones == ops.Tombstones().end() ? 0 : EndOf(tombstones.value()));
    } catch (const DeserialisationException&) {
      TraceIgnoredRecord(kRefVectorSection, field, "its positions leave the int32 range");
      return;
    }
  }
  // Each element is placed here, unless it lost to a later removal.
  const std::span<OID> kept(static_cast<OID*>(elements.Data()), elements.SizeBytes() / sizeof(OID));
  for (OID& oid : kept) {
    if (oid.IsNull()) continue;
    const WireVdom* v = rec.VdomOf(oid);
    if (v == nullptr) {
      if (TakesFirstPlacement(ops, oid))
        ops.Places()[oid] = field;
      else
        oid = OID();
    } else if (DecideRemotePlacement(r, ops, oid, *v))
      MoveTo(ops, field, oid);
    else
      oid = OID();
  }
  const std::optional<ResolvedField> at = LiveField(r, object, field, RefKind::ReferenceVector);
  if (!at) return;  // (the check above found it)
  RequireThreadPSpace("ApplyRefVectorRecord").MarkPersistableAsDirtyWithoutTrace(holder);
  InvalidateModelField(field.path, object.Object);
  InsertionRunList& history = ops.Insertions()[field];
  InsertionRunList concurrent;
  TransformConcurrentRuns(history, common, *r.sites, received, concurrent);
  // The received positions, in final positions and ascending: an element
  // opens an uncovered position and enters the vector at its live index, a
  // null one opens a covered position.
  PositionIntervals& tombstones = ops.Tombstones()[field];
  auto& vector = *static_cast<RawBuffer*>(at->address);
  constexpr int32 size = static_cast<int32>(sizeof(PrefBase));
  std::size_t k = 0;
  bool told = false;
  // Elements at consecutive positions (within a run, and runs that follow
  // one another, as a site's transactions typed one after another do) enter
  // at consecutive live indices: each stretch of them that stands is opened
  // with one gap, one move of the vector's tail. (A returning site's 300,000
  // chat messages, inserted ahead of the receiver's own concurrent ones,
  // moved the whole tail once a message, under the space's lock.)
  int32 from = 0, count = 0;  // the stretch not placed yet
  bool coveredStretch = false;
  const auto place = [&] {
    if (count == 0) return;
    if (!coveredStretch) {
      const int32 i = std::min(tombstones.LiveIndexOf(from), vector.SizeBytes() / size);
      octet* gap = vector.InsertGap(i * size, count * size);
      for (int32 e = 0; e < count; ++e) {
        const PrefBase reference(kept[k + static_cast<std::size_t>(e)]);
        std::memcpy(gap + e * size, &reference, sizeof reference);
      }
      FireOnVectorInsert(false, object, field.path, at->address, i, i + count);
      told = true;
    }
    tombstones.InsertPositions(from, count, coveredStretch);
    k += static_cast<std::size_t>(count);
    count = 0;
  };
  for (auto run = received.Walk(); !run.Done(); run.Next()) {
    const InsertionRunValue v = *run;
    for (int32 p = v.position; p < v.End(); ++p) {
      const bool covered = kept[k + static_cast<std::size_t>(count)].IsNull();
      if (count > 0 && (p != from + count || covered != coveredStretch)) place();
      if (count == 0) {
        from = p;
        coveredStretch = covered;
      }
      ++count;
    }
  }
  place();
  if (told) FireEndVectorFieldNotification(false, object, field.path, at->address);
  FoldTransformedRuns(history, received, concurrent, nextSeq);
  r.applied->refVectors.push_back(field);
}

}  // namespace

void WriteReferenceVectors(DeltaSectionWriter& w, CompOps& c) {
  OidOps& ops = c.GetOidOps();
  std::vector<InsertionRunValue> runs;
  for (const FieldId& field : w.pending.refVectors) WriteRefVectorRecord(w, ops, field, runs);
  WriteSectionEnd(w);
}

void ReadReferenceVectors(DeltaSectionReader& r, CompOps& c) {
  RefVectorRecord rec;
  std::set<FieldId> seen;  // checking pass
  while (ReadRecordField(r, rec.field)) {
    ReadRefVectorRecord(r, rec);
    NotedRecord& note = r.Note();
    if (r.checking)
      CheckRefVectorRecord(r, rec, seen, note);
    else if (note.held)
      HoldRunRecord(kRefVectorSection, rec.field, note);
    else
      ApplyRefVectorRecord(r, c.GetOidOps(), rec);
  }
}

// ---- 3: reference fields
//
//   FieldId through the FieldId cache       (the null FieldId ends it)
//   the field's Vdom
//   the OID it holds; when not null, that object's removal Vdom

void WriteReferenceFields(DeltaSectionWriter& w, CompOps& c, const CreatedSet& created) {
  constexpr const char* kSection = "reference-field";
  OidOps& ops = c.GetOidOps();
  for (const FieldId& field : w.pending.refFields) {
    if (created.count(field.oid) != 0) continue;  // its contents carry it
    const auto v = ops.PrefFields().Find(field);
    if (v != ops.PrefFields().end() && w.Beyond(v.value())) continue;  // a later message's
    const ptr<IPersistable> holder = TryBindObjectGivenOid(field.oid);
    if (!holder) {
      TraceLeftOutRecord(kSection, field, WhyObjectGone(ops, field.oid));
      continue;
    }
    const std::optional<ResolvedField> at = ResolvePath(field.path, AsIObject(holder), false);
    if (!IsOfKind(at, RefKind::Reference)) {
      TraceLeftOutRecord(kSection, field, "its path names no reference field here any more: nothing of it can be sent");
      continue;
    }
    const OID oid = static_cast<const PrefBase*>(at->address)->GetOid();
    ++w.records;
    WriteCachedFieldId(w.ar, w.caches.fieldIds, w.oidHighs, field);
    WriteWireVdom(w.ar, w.caches.siteIds, w.sites, v == ops.PrefFields().end() ? Vdom{} : v.value());
    WriteStreamOid(w.ar, w.oidHighs, oid);
    if (!oid.IsNull()) WriteWireVdom(w.ar, w.caches.siteIds, w.sites, RemovalOf(ops, oid));
  }
  WriteSectionEnd(w);
}

void ReadReferenceFields(DeltaSectionReader& r, CompOps& c) {
  FieldId field;
  WireVdom fieldVdom, oidVdom;
  while (ReadRecordField(r, field)) {
    r.in = ReadWireVdom(r.in, *r.siteIds, fieldVdom);
    OID oid;
    r.in = ReadStreamOid(r.in, *r.oidHighs, oid);
    oidVdom = WireVdom{};
    if (!oid.IsNull()) r.in = ReadWireVdom(r.in, *r.siteIds, oidVdom);
    NotedRecord& note = r.Note();
    if (r.checking) {
      CheckRecordObject(r, field);
      if (!oid.IsNull() && !r.IsOwnOrNewSpace(oid))
        ThrowDeserialisationException("A reference-field record names an object outside the working set");
      CheckRecordPath(r, field);
      r.NoteLacked(note, fieldVdom);
      if (!note.lacked.empty()) CheckRecordKind(r, "reference-field", field, RefKind::Reference, note);
      r.NoteLacked(note, oidVdom);
      continue;
    }
    if (note.held) {
      TraceHeldRecord("reference-field", field, note);
      continue;
    }
    ApplyReferenceFieldRecord(r, c, field, fieldVdom, oid, oidVdom);
  }
}

// ---- 4: object placements
//
//   OID                                     (the null OID ends it)
//   its removal Vdom
//   the FieldId of the set that owns it, or the null FieldId for none

namespace {

void WriteObjectPlacement(DeltaSectionWriter& w, OidOps& ops, OID oid, const FieldId& set) {
  ++w.records;
  WriteStreamOid(w.ar, w.oidHighs, oid);
  WriteWireVdom(w.ar, w.caches.siteIds, w.sites, RemovalOf(ops, oid));
  WriteCachedFieldId(w.ar, w.caches.fieldIds, w.oidHighs, set);
}

// The object leaves its owning position (its old holder's field, when this
// site still has the holder).
void RemoveFromPosition(OidOps& ops, OID oid) {
  OidToFieldIdMap& places = ops.Places();
  const auto it = places.Find(oid);
  if (it == places.end()) {
    // An element that an earlier build left without a place.
    if (const std::optional<FieldId> at = FindUnplacedElement(ops, oid)) RemoveFromOwner(ops, *at, oid);
    return;
  }
  const FieldId old = it.value();
  if (TryBindObjectGivenOid(old.oid))
    RemoveFromOwner(ops, old, oid);
  else
    TraceIgnoredRecord("object placement", old, "the old holder is missing or deleted");
  places.Erase(oid);
}

}  // namespace

void WriteObjectPlacements(DeltaSectionWriter& w, CompOps& c) {
  constexpr const char* kSection = "object placement";
  OidOps& ops = c.GetOidOps();
  for (const OID oid : w.pending.objects) {
    if (const auto removal = ops.Removals().Find(oid); removal != ops.Removals().end() && w.Beyond(removal.value()))
      continue;
    const auto place = ops.Places().Find(oid);
    if (place == ops.Places().end()) {
      WriteObjectPlacement(w, ops, oid, FieldId());
      continue;
    }
    const FieldId position = place.value();
    const ptr<IPersistable> holder = TryBindObjectGivenOid(position.oid);
    if (!holder) {
      TraceLeftOutRecord(kSection, position, WhyObjectGone(ops, position.oid));
      continue;
    }
    const std::optional<ResolvedField> at = ResolvePath(position.path, AsIObject(holder), false);
    if (IsOfKind(at, RefKind::Reference)) {
      // A reference that holds it travels as a reference-field record.
      if (static_cast<const PrefBase*>(at->address)->GetOid() != oid) WriteObjectPlacement(w, ops, oid, FieldId());
    } else if (IsOfKind(at, RefKind::Set)) {
      WriteObjectPlacement(w, ops, oid, position);
    } else if (!IsOfKind(at, RefKind::ReferenceVector)) {
      // (An element of a vector of references travels in its records.)
      TraceLeftOutRecord(kSection, position,
                         "its position names no reference, set or vector of references here any more: nothing of it "
                         "can be sent");
    }
  }
  WriteStreamOid(w.ar, w.oidHighs, OID());
}

void ReadObjectPlacements(DeltaSectionReader& r, CompOps& c) {
  OidOps& ops = c.GetOidOps();
  for (;;) {
    OID oid;
    r.in = ReadStreamOid(r.in, *r.oidHighs, oid);
    if (oid.IsNull()) return;
    WireVdom v;
    r.in = ReadWireVdom(r.in, *r.siteIds, v);
    FieldId set;
    const bool placed = ReadRecordField(r, set);
    NotedRecord& note = r.Note();
    if (r.checking) {
      if (!r.IsOwnOrNewSpace(oid))
        ThrowDeserialisationException("An object placement names an object outside the working set");
      r.NoteLacked(note, v);
      if (placed) {
        CheckRecordObject(r, set);
        CheckRecordPath(r, set);
        if (!note.lacked.empty()) CheckRecordKind(r, "object placement", set, RefKind::Set, note);
      }
      continue;
    }
    if (note.held) {
      TraceHeldRecord("object placement", set, note);
      continue;
    }
    if (placed && !IsLiveSet(r, set)) {
      TraceIgnoredRecord("object placement", set, "the set's holder is missing or deleted, or the path names no set");
      continue;
    }
    if (!DecideRemotePlacement(r, ops, oid, v)) continue;
    if (placed) {
      MoveTo(ops, set, oid);
      AddToSet(oid, set);
    } else {
      RemoveFromPosition(ops, oid);
    }
    r.applied->objects.push_back(oid);
  }
}

// ---- 5: set placements of created objects
//
//   OID                                     (the null OID ends it)
//   the FieldId of the set that owns it

void WriteSetPlacements(DeltaSectionWriter& w, CompOps& c, const CreatedSet& created) {
  constexpr const char* kSection = "set placement";
  OidOps& ops = c.GetOidOps();
  for (const StampedOid& e : w.pending.creations) {
    if (e.stamp.gsn < w.known.Get(e.stamp.site) || w.Beyond(e.stamp)) continue;
    const auto place = ops.Places().Find(e.oid);
    if (ops.Removals().Find(e.oid) != ops.Removals().end()) {
      // Where it was made is not where it is: an object placement says so.
      TraceLeftOutRecord(kSection, place == ops.Places().end() ? FieldId(e.oid, Path()) : place.value(),
                         "its object was moved or taken out since, and that change is sent instead");
      continue;
    }
    if (place == ops.Places().end()) continue;  // placed nowhere
    const FieldId position = place.value();
    if (created.count(position.oid) != 0) continue;  // its holder's contents carry it
    if (!TryBindObjectGivenOid(position.oid)) {
      TraceLeftOutRecord(kSection, position, WhyObjectGone(ops, position.oid));
      continue;
    }
    const ETypeByteCode kind = KindOfPosition(position);
    if (kind == FT_VOID) {
      TraceLeftOutRecord(kSection, position, "its path names no set here any more: nothing of it can be sent");
      continue;
    }
    if (kind != FT_SET) continue;  // a reference or a vector of them carries it
    ++w.records;
    WriteStreamOid(w.ar, w.oidHighs, e.oid);
    WriteCachedFieldId(w.ar, w.caches.fieldIds, w.oidHighs, position);
  }
  WriteStreamOid(w.ar, w.oidHighs, OID());
}

void ReadSetPlacements(DeltaSectionReader& r, CompOps& c) {
  for (;;) {
    OID oid;
    r.in = ReadStreamOid(r.in, *r.oidHighs, oid);
    if (oid.IsNull()) return;
    FieldId set;
    if (!ReadRecordField(r, set)) ThrowDeserialisationException("A set placement names no set");
    NotedRecord& note = r.Note();
    if (r.checking) {
      if (!r.IsOwnOrNewSpace(oid))
        ThrowDeserialisationException("A set placement names an object outside the working set");
      CheckRecordObject(r, set);
      CheckRecordPath(r, set);
      // Part of a creation that this message makes: the creation's
      // operation is the placement's.
      if (const auto made = r.createdAt.find(oid); made != r.createdAt.end()) {
        r.NoteLacked(note, made->second.first, made->second.second);
        CheckRecordKind(r, "set placement", set, RefKind::Set, note);
      }
      continue;
    }
    if (note.held) {
      TraceHeldRecord("set placement", set, note);
      continue;
    }
    ApplySetPlacement(r, c, oid, set);
  }
}

}  // namespace orvo
