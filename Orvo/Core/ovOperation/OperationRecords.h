// The persistent records of a working set's operation history: CompOps,
// the root, holds the object-graph history (OidOps), the histories of
// assigned fields (AssignOps), of 64-bit counters (OffsetOps), of vectors of
// plain values (VectorOps), the OID spaces of objects replicated on demand
// (RodOidHighs), the cuts of the history kept across restarts
// (HistoryCuts), the working set's vector time and its operation count.
// SetOps is part of the stored schema only.
#pragma once

#include <set>
#include <vector>

#include "ovOperation/HistoryMaps.h"
#include "ovOperation/VectorTime.h"

namespace orvo {

struct ModelFieldEvent;
class TextWriter;

const ReflectedClass& GetReflectedClass_AssignOps();
const ReflectedClass& GetReflectedClass_OffsetOps();
const ReflectedClass& GetReflectedClass_SetOps();
const ReflectedClass& GetReflectedClass_VectorOps();
const ReflectedClass& GetReflectedClass_OidOps();
const ReflectedClass& GetReflectedClass_CompOps();
const ReflectedClass& GetReflectedClass_RodOidHighs();
const ReflectedClass& GetReflectedClass_HistoryCuts();

namespace history {
// A reference's object, checked to be of class C; a null reference raises
// DerefNullPrefException.
template <class C>
C* Deref(const PrefBase& p) {
  if (!p.IsSet()) throw DerefNullPrefException();
  return HistoryObject<C>::template NodeOf<C>(p);
}
// A new object of class C, registered with the thread's object space, and
// made by its OnCreate.
template <class C>
C* NewRecord() {
  C* c = new C();
  RegisterGcObject(c->AsIObject());
  c->OnCreate(true);
  return c;
}
}  // namespace history

// A record holding one history map. A record made by its create function
// has no map; OnCreate gives it a new empty one.
template <class Map, const ReflectedClass& (*RecordFn)()>
class HistoryRecord : public HistoryObject<HistoryRecord<Map, RecordFn>> {
 public:
  static const ReflectedClass& Record() { return RecordFn(); }

  PrefBase map;

  HistoryRecord() = default;
  HistoryRecord(const HistoryRecord&) = delete;
  HistoryRecord& operator=(const HistoryRecord&) = delete;

  // The map; a null reference raises DerefNullPrefException.
  Map& GetMap() const { return *history::Deref<Map>(map); }

  void VisitObjects(IObjectVisitor& v) { map.VisitPref(v); }
  void VisitPrefs(IPrefVisitor& v) { v.VisitPref(map); }
  void Serialise(Archive& ar) {
    ar.WriteCompactUInt32(1);
    SerialisePref(ar, map);
  }
  InputArchive Deserialise(InputArchive in) { return DeserialisePref(history::ReadSchema1(in), map); }
  void OnCreate(bool) {
    Map* m = new Map();
    RegisterGcObject(m->AsIObject());
    map = PrefBase(m->AsIPersistable());
  }
};

// Per assigned field of a plain value type, its Vdom.
using AssignOps = HistoryRecord<FieldIdToVdomMap, &GetReflectedClass_AssignOps>;
// Per 64-bit counter field, each site's offsets.
using OffsetOps = HistoryRecord<FieldIdToOffsetOpsOnInt64FieldMap, &GetReflectedClass_OffsetOps>;
// Per set field, the presence of its keys (no operation uses it).
using SetOps = HistoryRecord<FieldIdToKeyPresentInfoMap, &GetReflectedClass_SetOps>;

// A local offset of delta on a counter field by site, stamped gsn: the
// site's sum grows (wrapping) and takes gsn.
void RecordOffset(OffsetOps& ops, const FieldId& field, int32 site, GSN gsn, int64 delta);

// Per vector of plain values, its insertion and deletion runs.
class VectorOps : public HistoryRecord<FieldIdToVectorInsertionsAndDeletionsMap, &GetReflectedClass_VectorOps> {
 public:
  // A local insertion or erasure of the event's elements, stamped s. An
  // object without an OID records nothing; otherwise it is marked dirty.
  void RecordInsert(RunStamp s, const ModelFieldEvent& event);
  void RecordErase(RunStamp s, const ModelFieldEvent& event);

 private:
  VectorInsertionsAndDeletions* HistoryOf(const ModelFieldEvent& event);
};

// The history of the object graph.
class OidOps : public HistoryObject<OidOps> {
 public:
  static const ReflectedClass& Record() { return GetReflectedClass_OidOps(); }

  PrefBase places;        // OidToFieldIdMap: the owning position of each placed object
  PrefBase removals;      // OidToVdomMap: the Vdom of each object's last removal or move
  PrefBase prefFields;    // FieldIdToVdomMap: per reference field, its last assignment
  PrefBase insertions;    // FieldIdToVectorInsertionsMap: vectors of references
  PrefBase tombstones;    // FieldIdToVectorTombstonesMap: their deleted positions
  PrefBase createdBySite; // SiteNumTot_oidsMap: the objects each site created
  PrefBase deleted;       // OidToVdomMap: the objects deleted here, each with
                          // the Vdom of the transaction that deleted it

  OidOps() = default;
  OidOps(const OidOps&) = delete;
  OidOps& operator=(const OidOps&) = delete;

  OidToFieldIdMap& Places() const { return *history::Deref<OidToFieldIdMap>(places); }
  OidToVdomMap& Removals() const { return *history::Deref<OidToVdomMap>(removals); }
  FieldIdToVdomMap& PrefFields() const { return *history::Deref<FieldIdToVdomMap>(prefFields); }
  FieldIdToVectorInsertionsMap& Insertions() const { return *history::Deref<FieldIdToVectorInsertionsMap>(insertions); }
  FieldIdToVectorTombstonesMap& Tombstones() const { return *history::Deref<FieldIdToVectorTombstonesMap>(tombstones); }
  SiteNumTot_oidsMap& CreatedBySite() const { return *history::Deref<SiteNumTot_oidsMap>(createdBySite); }
  OidToVdomMap& Deleted() const { return *history::Deref<OidToVdomMap>(deleted); }

  void VisitObjects(IObjectVisitor& v);
  void VisitPrefs(IPrefVisitor& v);
  void Serialise(Archive& ar);
  InputArchive Deserialise(InputArchive in);
  // Makes the seven maps.
  void OnCreate(bool);
};

// The OID spaces that hold objects replicated on demand: per space the site
// that made it and that site's GSN then, in the order learnt.
class RodOidHighs : public HistoryObject<RodOidHighs> {
 public:
  static const ReflectedClass& Record() { return GetReflectedClass_RodOidHighs(); }

  struct Entry {
    uint32 site = 0;
    uint32 gsn = 0;
    OidHigh high = 0;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  RodOidHighs() = default;
  RodOidHighs(const RodOidHighs&) = delete;
  RodOidHighs& operator=(const RodOidHighs&) = delete;

  // Appends the entry and marks the record dirty.
  void Add(RunStamp stamp, OidHigh high);
  bool Contains(OidHigh high) const { return set_.count(high) != 0; }
  const std::vector<Entry>& Entries() const noexcept { return entries_; }
  // The spaces in ascending order.
  const std::set<OidHigh>& Highs() const noexcept { return set_; }

  void VisitObjects(IObjectVisitor&) {}
  void VisitPrefs(IPrefVisitor&) {}
  // Compact schema 1, compact count; per entry compact site, compact GSN
  // and the OidHigh as 4 raw bytes.
  void Serialise(Archive& ar);
  InputArchive Deserialise(InputArchive in);

 private:
  std::vector<Entry> entries_;
  std::set<OidHigh> set_;
};

// The cuts of the history that WorkingSetMachine::GetCuts gives, kept with
// the history, so that a long delta after a restart still ends its messages
// at them: a cut stays one as the history grows. Oldest first, with how
// many transactions and messages apart new ones are noted.
class HistoryCuts : public HistoryObject<HistoryCuts> {
 public:
  static const ReflectedClass& Record() { return GetReflectedClass_HistoryCuts(); }
  // More are never kept.
  static constexpr uint32 kMostCuts = 512;

  HistoryCuts() = default;
  HistoryCuts(const HistoryCuts&) = delete;
  HistoryCuts& operator=(const HistoryCuts&) = delete;

  const std::vector<VectorTime>& Cuts() const noexcept { return cuts_; }
  int64 Stride() const noexcept { return stride_; }
  // Takes the last kMostCuts cuts and the stride (at least 1), and marks
  // the record dirty.
  void Store(const std::vector<VectorTime>& cuts, int64 stride);

  void VisitObjects(IObjectVisitor&) {}
  void VisitPrefs(IPrefVisitor&) {}
  // Compact schema 1, the stride as 8 raw bytes, compact count (at most
  // kMostCuts), each cut's vector time.
  void Serialise(Archive& ar);
  InputArchive Deserialise(InputArchive in);

 private:
  std::vector<VectorTime> cuts_;
  int64 stride_ = 1;
};

// The root of a working set's history.
class CompOps : public HistoryObject<CompOps> {
 public:
  static const ReflectedClass& Record() { return GetReflectedClass_CompOps(); }

  PrefBase oidOps;
  PrefBase assignOps;
  PrefBase offsetOps;
  PrefBase vectorOps;
  PrefBase rodOidHighs;
  PrefBase historyCuts;
  // The working set's vector time and the sum of its GSNs.
  VectorTime time;
  int64 operationCount = 0;

  CompOps() = default;
  CompOps(const CompOps&) = delete;
  CompOps& operator=(const CompOps&) = delete;

  OidOps& GetOidOps() const { return *history::Deref<OidOps>(oidOps); }
  AssignOps& GetAssignOps() const { return *history::Deref<AssignOps>(assignOps); }
  OffsetOps& GetOffsetOps() const { return *history::Deref<OffsetOps>(offsetOps); }
  VectorOps& GetVectorOps() const { return *history::Deref<VectorOps>(vectorOps); }
  RodOidHighs& GetRodOidHighs() const { return *history::Deref<RodOidHighs>(rodOidHighs); }
  HistoryCuts& GetHistoryCuts() const { return *history::Deref<HistoryCuts>(historyCuts); }

  void VisitObjects(IObjectVisitor& v);
  void VisitPrefs(IPrefVisitor& v);
  // Compact schema 3, the six references, the vector time, the count as 8
  // raw bytes. A record of schema 1 has no RodOidHighs, one of schema 1 or
  // 2 no HistoryCuts: reading one makes each missing record new,
  // persistent and empty, and marks the record dirty.
  void Serialise(Archive& ar);
  InputArchive Deserialise(InputArchive in);
  // Builds the whole history: the records and their maps.
  void OnCreate(bool);
};

// The printed forms: a record prints its reference; CompOps prints "{",
// then, indented, the reference to OidOps's first map, then "}".
template <class Map, const ReflectedClass& (*RecordFn)()>
void Print(TextWriter& w, const HistoryRecord<Map, RecordFn>& r) {
  PrintPref(w, r.map);
}
inline void Print(TextWriter& w, const VectorOps& r) { PrintPref(w, r.map); }
void Print(TextWriter& w, const CompOps& c);

}  // namespace orvo
