/*
 * These helpers serve the sections of a delta message: they write and read record heads, check
 * received records and fill what a new peer is still to be sent. A received message is gone
 * through twice. The checking pass notes, for the records it takes a note for, the objects missing
 * here and the operations lacked; HeldBack::Decide then picks the records to hold back, and the
 * apply pass takes the same notes again in the same order. A malformed record raises, while one
 * that merely names an object this site lacks is noted instead.
 */
#include "ovOperation/DeltaSections.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <thread>

#include "ovObject/CSpace.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/VectorRecord.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/WorkingSetMgr.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovOperation/SiteIdMap.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

template <class T, class C>
void AppendTo(C& to, const std::vector<T>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

bool AppliedChanges::Empty() const {
  return assigned.empty() && offsets.empty() && vectors.empty() && refFields.empty() && refVectors.empty() &&
         objects.empty() && creations.empty() && rodOidHighs.empty();
}

// Most collections are merged by key, so a field already pending stays there once. Creations and
// rodOidHighs are appended instead: adding the same changes twice would list those entries twice.
void AppliedChanges::AddTo(PendingSends& pending) const {
  pending.assignments.insert(assigned.begin(), assigned.end());
  pending.offsets.insert(offsets.begin(), offsets.end());
  pending.vectors.insert(vectors.begin(), vectors.end());
  pending.refFields.insert(refFields.begin(), refFields.end());
  pending.refVectors.insert(refVectors.begin(), refVectors.end());
  pending.objects.insert(objects.begin(), objects.end());
  AppendTo(pending.creations, creations);
  AppendTo(pending.rodOidHighs, rodOidHighs);
}

// A zero high is no space at all. A space first met in this message counts as the working set's
// own; any other high must be mapped by the manager to this very machine, and without a manager
// the answer is false.
bool DeltaSectionReader::IsOwnOrNewSpace(OID oid) const {
  if (oid.high == 0) return false;
  if (oidHighs->IsNewSpace(oid.high)) return true;
  const WorkingSetMgr* mgr = FindWorkingSetMgr(machine->GetPSpace()->GetCSpace());
  return mgr != nullptr && mgr->FindMachine(oid.high) == machine;
}

// The field goes before the class name, the order in which ReadRecordField and ReadRecordClass
// take them. Both pass through caches that the peer's reader mirrors, so a changed order or a
// skipped write would put every later cached value out of step.
void WriteRecordHead(DeltaSectionWriter& w, const FieldId& field, const char* className) {
  ++w.records;
  WriteCachedFieldId(w.ar, w.caches.fieldIds, w.oidHighs, field);
  WriteCachedString(w.ar, w.caches.strings, className);
}

// A null FieldId ends the section, so no record may be written for one.
void WriteSectionEnd(DeltaSectionWriter& w) { WriteCachedFieldId(w.ar, w.caches.fieldIds, w.oidHighs, FieldId()); }

// Answers false at the section's end, which is a null object with an empty path. A null object
// with a path is neither a record nor an end, and raises.
bool ReadRecordField(DeltaSectionReader& r, FieldId& field) {
  r.in = ReadCachedFieldId(r.in, *r.fieldIds, *r.oidHighs, field);
  if (!field.oid.IsNull()) return true;
  if (field.path.GetSize() != 0) ThrowDeserialisationException("A delta record names a field of no object");
  return false;
}

// The name comes from the peer, so it is looked up and tested before use: the class returned is a
// model class whose CanCreate holds.
const ReflectedClass& ReadRecordClass(DeltaSectionReader& r) {
  std::string name;
  r.in = ReadCachedString(r.in, *r.strings, name);
  const ReflectedClass* c = ReflectedClassRegistry::Find(SubString(name.data(), name.data() + name.size()));
  if (c == nullptr || !c->IsModel() || !c->CanCreate()) {
    const std::string message = "A delta record names \"" + name + "\", which is no model class that can be made";
    ThrowDeserialisationException(message.c_str());
  }
  return *c;
}

void CheckRecordObject(const DeltaSectionReader& r, const FieldId& field) {
  if (!r.IsOwnOrNewSpace(field.oid)) ThrowDeserialisationException("A delta record names an object outside the working set");
}

// The path is tried on a throwaway object of the same class, so the live one is not touched. An
// object that is not bound here passes without a check.
void CheckRecordPath(DeltaSectionReader& r, const FieldId& field) {
  if (r.oidHighs->IsNewSpace(field.oid.high)) return;  // (a provisional number here)
  const ptr<IPersistable> p = TryBindObjectGivenOid(field.oid);
  if (!p) return;
  const ReflectedClass* cls = AsIObject(p).GetReflectedClass();
  if (cls != nullptr && cls->CanCreate()) ResolvePath(field.path, r.ThrowawayOf(*cls), true);
}

// The result follows runs.sites, since a run names its site by its index there; the index is not
// checked here. A site without runs keeps 0. For example, insertions at GSN 4 and 7 and a deletion
// at 5, all of one site, give 7.
std::vector<std::pair<SiteId, GSN>> LatestGsnBySite(const WireVectorRuns& runs) {
  std::vector<std::pair<SiteId, GSN>> latest;
  latest.reserve(runs.sites.size());
  for (const SiteId& site : runs.sites) latest.emplace_back(site, 0);
  for (const WireInsertionRun& run : runs.insertions) {
    GSN& g = latest[static_cast<std::size_t>(run.site)].second;
    g = std::max(g, run.gsn);
  }
  for (const WireDeletionRun& run : runs.deletions) {
    GSN& g = latest[static_cast<std::size_t>(run.site)].second;
    g = std::max(g, run.gsn);
  }
  return latest;
}

// The received time is an exclusive bound: with 5 for a site, a run at GSN 4 passes and one at 5
// raises. The caller's seen set has to span all records among which a field may come only once.
void CheckRunRecord(const DeltaSectionReader& r, const FieldId& field, const WireVectorRuns& runs,
                    std::set<FieldId>& seen) {
  if (!seen.insert(field).second) ThrowDeserialisationException("A vector record names its field twice");
  for (const auto& [site, gsn] : LatestGsnBySite(runs))
    if (gsn >= r.receivedById->Get(site))
      ThrowDeserialisationException("A vector run of an operation its sender does not hold");
}

// Does not return. The Tracer's scope closes before the raise, so the trace is complete by then.
void RefuseRecord(const char* section, const FieldId& field, const char* why) {
  StringTextWriter w;
  w << "Delta " << section << " record of ";
  Print(w, field);
  w << " refused, and its message with it: " << why;
  xstring text = w.ToXString();
  {
    Tracer t;
    t << text << "\n";
  }
  ThrowDeserialisationException(text.CStr());
}

// Starts from what the link already holds back, then holds each record with a missing object or a
// run field held earlier. Each hold may lower a site's limit and so catch a run record passed over
// before, hence the repeated passes; they end because each further pass needs a newly held record.
// Records without runs are held only for a missing object.
bool HeldBack::Decide(const OnLink& before) {
  link = before;
  bool any = false;
  const auto hold = [&](NotedRecord& n) {
    n.held = any = true;
    Limit(n);
    if (!n.runs.oid.IsNull()) link.runFields.insert(n.runs);
  };
  for (NotedRecord& n : records)
    if (!n.missing.IsNull() || (!n.runs.oid.IsNull() && link.runFields.count(n.runs) != 0)) hold(n);
  // Records of runs at or beyond a limit, until no more are.
  for (bool more = true; more;) {
    more = false;
    for (NotedRecord& n : records) {
      if (n.held || n.runs.oid.IsNull()) continue;
      // The last lacked GSN decides, as a record is held whole. With a limit of 5, a record
      // lacking 3 to 8 is held and lowers the limit to 3; one lacking only 4, which passed before,
      // is then caught in turn.
      const bool beyond = std::any_of(n.lacked.begin(), n.lacked.end(), [&](const NotedRecord::Lacked& l) {
        const auto it = link.limits.find(l.site);
        return it != link.limits.end() && l.last >= it->second;
      });
      if (!beyond) continue;
      hold(n);
      more = true;
    }
  }
  return any;
}

// Starts again from the earlier fields, so a field that Decide added stays only while its record
// is still marked held. The limits are left as they are.
void HeldBack::KeepRunFields(const OnLink& before) {
  link.runFields = before.runFields;
  for (const NotedRecord& n : records)
    if (n.held && !n.runs.oid.IsNull()) link.runFields.insert(n.runs);
}

// Sets the field by which KeepRunFields finds the record; the held mark itself is not set here.
void HoldRunRecord(const char* section, const FieldId& field, NotedRecord& note) {
  note.runs = field;
  TraceHeldRecord(section, field, note);
}

// Keeps the lowest first lacked GSN per site, so limits only go down: 7, then 4, then 9 leaves 4.
void HeldBack::Limit(const NotedRecord& record) {
  for (const NotedRecord::Lacked& l : record.lacked) {
    const auto [it, inserted] = link.limits.emplace(l.site, l.first);
    if (!inserted) it->second = std::min(it->second, l.first);
  }
}

// Both passes must call this for the same records in the same order, as the apply pass matches
// notes by position alone. Without a HeldBack the note is a scratch one, which the next call
// resets.
NotedRecord& DeltaSectionReader::Note() {
  if (held == nullptr) {
    scratch_ = NotedRecord();
    return scratch_;
  }
  if (checking) return held->records.emplace_back();
  if (held->taken >= held->records.size())
    throw ProgrammingErrorException("A delta's apply pass met more records than its checking pass");
  return held->records[held->taken++];
}

// The machine's time for a site is also the first GSN it lacks. A site without a number here gets
// the lowest GSN, so everything of it counts as lacked. The answer is remembered for later calls.
GSN DeltaSectionReader::FirstLacked(const SiteId& site) const {
  for (const auto& [s, first] : firstLacked_)
    if (s == site) return first;
  const int32 n = machine->GetSiteIdMap().FindSiteNumber(site);
  const GSN first = n == 0 ? std::numeric_limits<GSN>::min() : machine->GetCompOps().time.Get(n);
  firstLacked_.emplace_back(site, first);
  return first;
}

// Widens one range per site. If this site's time is 5, GSN 4 is ignored, and 7 followed by 5 gives
// the range 5 to 7.
void DeltaSectionReader::NoteLacked(NotedRecord& n, const SiteId& site, GSN gsn) const {
  if (!checking || gsn < FirstLacked(site)) return;
  for (NotedRecord::Lacked& l : n.lacked) {
    if (!(l.site == site)) continue;
    l.first = std::min(l.first, gsn);
    l.last = std::max(l.last, gsn);
    return;
  }
  n.lacked.push_back({site, gsn, gsn});
}

// Times count operations from 0, so the Vdom's own operation has the GSN one below its site's
// time: 6 stands for GSN 5, and 0 for none.
void DeltaSectionReader::NoteLacked(NotedRecord& n, const WireVdom& v) const {
  for (const auto& [site, gsn] : v.times)
    if (site == v.site && gsn > 0) NoteLacked(n, site, gsn - 1);
}

// There are three outcomes: the record passes, note.missing is set so that Decide holds it back,
// or RefuseRecord raises and the whole message fails. A null cls leaves out the class comparison.
void CheckRecordTarget(DeltaSectionReader& r, const char* section, const FieldId& field, NotedRecord& note,
                       const ReflectedClass* cls) {
  if (!r.checking || r.created.count(field.oid) != 0) return;
  if (r.oidHighs->IsNewSpace(field.oid.high)) {
    // (An OID space this site meets first in this message holds nothing
    // here.)
    note.missing = field.oid;
    return;
  }
  const ptr<IPersistable> p = TryBindObjectGivenOid(field.oid);
  if (!p) {
    if (r.machine->GetCompOps().GetRodOidHighs().Contains(field.oid.high)) return;
    // Deleted here, by a transaction of this site's: nothing can show the
    // operation here any more.
    OidToVdomMap& deleted = r.machine->GetCompOps().GetOidOps().Deleted();
    if (deleted.Find(field.oid) != deleted.end()) return;
    note.missing = field.oid;
    return;
  }
  const ReflectedClass* held = AsIObject(p).GetReflectedClass();
  if (cls != nullptr && held != cls) RefuseRecord(section, field, "the object is of another class here");
  // Comes before ThrowawayOf, which would raise a programming error for a class that cannot be
  // made, where this refuses the record.
  if (held == nullptr || !held->CanCreate()) RefuseRecord(section, field, "the object's class cannot be made");
  if (!ResolvePath(field.path, r.ThrowawayOf(*held), true))
    RefuseRecord(section, field, "the path names no field of the object");
}

// Null during the checking pass even when the object exists, so callers must take null as nothing
// to change rather than as a deleted object.
ptr<IObject> FindLiveObject(const DeltaSectionReader& r, OID oid) {
  if (r.checking) return {};
  const ptr<IPersistable> p = TryBindObjectGivenOid(oid);
  if (!p) return {};
  return AsIObject(p);
}

// One instance per class is made and shared by later checks, so nothing may rely on its field
// values.
ptr<IObject> DeltaSectionReader::ThrowawayOf(const ReflectedClass& cls) {
  for (const auto& [c, o] : throwaways_)
    if (c == &cls) return o;
  const ptr<IObject> made = AsIObject(cls.Create());
  if (!made) throw ProgrammingErrorException("A record's class cannot be made");
  throwaways_.emplace_back(&cls, made);
  return made;
}

// The throwaways are dropped first, so none is kept while others may hold the lock. A pointer
// taken from ThrowawayOf before this call should not be used as the current one after it.
void DeltaSectionReader::RunWithoutLock(const std::function<void()>& f) {
  throwaways_.clear();
  machine->RunWithoutLock(f);
}

// Others may change the space during the call, so whatever a caller looked up under the lock may
// be out of date afterwards.
void DeltaSectionReader::YieldToWaiters() {
  CSpace* space = machine->GetPSpace()->GetCSpace();
  if (!space->HasWaiters() && !space->IsPauseAsked()) return;
  // A waiter stops counting as one once it has the lock; one that does not
  // get it within 50 ms is not waited for. A pause asked (the store's
  // writer catching up with what the batches before changed) is waited
  // out.
  RunWithoutLock([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (space->HasWaiters() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    space->WaitWhilePauseAsked();
  });
}

void TraceHeldRecord(const char* section, const FieldId& field, const NotedRecord& note) {
  Tracer t;
  t << "Delta " << section << " record of ";
  Print(t, field);
  t << " held back: ";
  if (!note.missing.IsNull()) {
    t << "it names an object this site does not hold";
  } else {
    t << "its runs reach operations this site holds back";
  }
  t << "; this link's time stays below its operations\n";
}

void TraceIgnoredRecord(const char* section, const FieldId& field, const char* why) {
  Tracer t;
  t << "Delta " << section << " record of ";
  Print(t, field);
  t << " ignored: " << why << "\n";
}

void TraceLeftOutRecord(const char* section, const FieldId& field, const char* why) {
  Tracer t;
  t << "Delta " << section << " record of ";
  Print(t, field);
  t << " left out: " << why << "\n";
}

// The answer is a string literal, which the caller must not free. It presumes the object is
// already known to be gone.
const char* WhyObjectGone(OidOps& ops, OID oid) {
  OidToVdomMap& deleted = ops.Deleted();
  if (deleted.Find(oid) != deleted.end())
    return "its object was deleted here since, by a change of this site's that the peer is sent instead";
  return "its object is gone here, though no transaction of this site deleted it: nothing of it can be sent";
}

namespace {

// Whether the peer lacks the latest operation a Vdom records.
bool PeerLacks(const Vdom& v, const VectorTime& peer) { return v.times.Get(v.site) > peer.Get(v.site); }

}  // namespace

// The peer's time must use this machine's site numbers, as it is asked by them. Every field with
// recorded insertions is added without comparing times; the other collections take only what the
// peer lacks.
void FillObjectSection(PendingSends& pending, OidOps& ops, const VectorTime& peer) {
  FieldIdToVectorInsertionsMap& insertions = ops.Insertions();
  for (auto it = insertions.begin(), end = insertions.end(); it != end; ++it) pending.refVectors.insert(it.key());
  SiteNumTot_oidsMap& created = ops.CreatedBySite();
  for (auto it = created.begin(), end = created.end(); it != end; ++it) {
    const int32 site = it.key();
    const TOidsVector& list = it.value();
    // The list ascends by GSN: what the peer lacks is at its end.
    auto first = list.end();
    while (first != list.begin() && std::prev(first)->t >= peer.Get(site)) --first;
    // With a peer time of 4 and creations at GSN 2, 3, 4 and 6, the backward scan stops at 4, so 4
    // and 6 are added, in ascending order within the site.
    for (auto e = first; e != list.end(); ++e)
      pending.creations.push_back(StampedOid{RunStamp{site, static_cast<GSN>(e->t)}, e->oid});
  }
  // A Vdom is lacked when its own site's time there exceeds the peer's: 5 against 4 is pending, 5
  // against 5 is not.
  OidToVdomMap& removals = ops.Removals();
  for (auto it = removals.begin(), end = removals.end(); it != end; ++it)
    if (PeerLacks(it.value(), peer)) pending.objects.insert(it.key());
  FieldIdToVdomMap& refFields = ops.PrefFields();
  for (auto it = refFields.begin(), end = refFields.end(); it != end; ++it)
    if (PeerLacks(it.value(), peer)) pending.refFields.insert(it.key());
}

// Only the latest assignment of a field counts: once the peer holds that one, the field is left
// out. Fields already pending stay, since this only adds to the set.
void FillAssignmentSection(std::set<FieldId>& pending, AssignOps& ops, const VectorTime& peer) {
  FieldIdToVdomMap& vdoms = ops.GetMap();
  for (auto it = vdoms.begin(), end = vdoms.end(); it != end; ++it)
    if (PeerLacks(it.value(), peer)) pending.insert(it.key());
}


}  // namespace orvo
