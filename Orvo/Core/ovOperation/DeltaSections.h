// The sections of a delta message and what they share. After the flags
// byte and the vector-time delta come the sections whose flag bit is set,
// in ascending bit order:
//
//   bit 0  objects: creations and reference placement (ObjectSection.cpp)
//   bit 1  assignments (AssignmentSection.cpp)
//   bit 2  counter offsets (OffsetSection.cpp)
//   bit 3  vectors of values and strings (VectorSection.cpp)
//   bit 4  OID spaces of objects replicated on demand (RodOidSpaceSection.cpp)
//
// Every section writer takes a DeltaSectionWriter, every reader a
// DeltaSectionReader; each "Fill" function gives a DeltaRW, at Init, what
// its peer lacks of one history.
//
// A received message is read twice. The checking pass (reader.checking)
// runs on copies of the reader's caches and OidHigh conversions: it decodes
// every value into throwaway temporaries, numbers no site, allocates no OID
// space, changes no history and no object, and raises
// DeserialisationException (EndOfStreamException for cut input) on
// anything malformed. The checking pass also refuses a message with a
// record that brings an operation this site lacks but names an object of
// another class here, or a field the object does not have: the link then
// stops, the refusal traced with the record. Only a message that passed is
// read again by the apply pass, on the real caches, which applies it and
// does not fail on peer data.
//
// A record that brings an operation this site lacks but names an object
// this site does not hold (nor deleted itself, nor the message makes) is
// held back instead (HeldBack): the apply pass consumes it without effect,
// traced, and the vector time merged from the message stays below its
// operations; the rest of the message is applied and relayed.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ovObject/IObject.h"
#include "ovOperation/FieldId.h"
#include "ovOperation/IdCache.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/PendingSends.h"
#include "ovOperation/RemoteAssignment.h"
#include "ovOperation/VectorTime.h"
#include "ovUtils/Archive.h"

namespace orvo {

class DeltaRW;
class OidHighReader;
class OidHighWriter;
class SiteIdMap;
class VectorCutCursors;
class WorkingSetMachine;
struct WireVectorRuns;

// Flag bits of a delta message.
enum EDeltaSection : octet {
  kObjectSection = 1u << 0,
  kAssignmentSection = 1u << 1,
  kOffsetSection = 1u << 2,
  kVectorSection = 1u << 3,
  kRodOidSpaceSection = 1u << 4,
};

// What one received message applied: the relay hands it to the machine's
// other DeltaRWs. Filled by the apply pass only.
struct AppliedChanges {
  std::vector<FieldId> assigned;     // assignments, set and map elements
  std::vector<FieldId> offsets;      // counters
  std::vector<FieldId> vectors;      // vectors of values and strings
  std::vector<FieldId> refFields;    // reference fields
  std::vector<FieldId> refVectors;   // vectors of references
  std::vector<OID> objects;          // objects placed, moved or detached
  std::vector<StampedOid> creations;
  std::vector<StampedOidHigh> rodOidHighs;

  bool Empty() const;
  // Adds the lists to a writer's collections.
  void AddTo(PendingSends& pending) const;
};

// ---- the two halves of a DeltaRW

// The id caches both halves keep across the messages of their connection.
struct DeltaIdCaches {
  StringCache strings;
  SiteIdCache siteIds;
  FieldIdCache fieldIds;

  // See IdCache::Mark.
  void Mark() {
    strings.Mark();
    siteIds.Mark();
    fieldIds.Mark();
  }
  void Undo() {
    strings.Undo();
    siteIds.Undo();
    fieldIds.Undo();
  }
  void Keep() noexcept {
    strings.Keep();
    siteIds.Keep();
    fieldIds.Keep();
  }
};

// What a writer keeps across the messages of its connection.
struct DeltaWriterCaches : DeltaIdCaches {};

// What a reader keeps across the messages of its connection. The received
// vector time is kept by SiteId, so that a message can be checked before
// any of its sites is numbered; the id caches' marks do not cover it.
struct DeltaReaderCaches : DeltaIdCaches {
  FullVectorTime received;
};

// ---- writing

// Raised by a section writer once the message passes the size its writer
// allows (DeltaSectionWriter::abortAbove): the message is thrown away and
// written again, ending at an earlier cut.
struct MessageOverBudget {};

// One message being written: the archive, the writer half's caches and
// OidHigh coder, the working set's site map and what the peer is known to
// hold (an operation stamped (s, g) is held when g < known.Get(s)).
struct DeltaSectionWriter {
  Archive& ar;
  DeltaWriterCaches& caches;
  OidHighWriter& oidHighs;
  const SiteIdMap& sites;
  const VectorTime& known;
  // The writer half's collections; each section writer empties its own.
  PendingSends& pending;
  // A message that ends at a cut below the current time (the rest of a
  // long delta follows in later ones): only operations stamped below upto
  // travel, each record as it stood there. Null: the whole delta.
  const VectorTime* upto = nullptr;
  // When not 0: the size past which the writers raise MessageOverBudget.
  uint64 abortAbove = 0;
  // The writer's cursors over long vector histories for the records at
  // cuts (may be null: each record is written from its history).
  VectorCutCursors* cursors = nullptr;
  // The records written so far (each section writer counts its own).
  int64 records = 0;

  // Whether the operation (s, g) waits for a later message.
  bool Beyond(RunStamp s) const { return upto != nullptr && s.gsn >= upto->Get(s.site); }
  // Whether the latest assignment a Vdom records does.
  bool Beyond(const Vdom& v) const { return upto != nullptr && v.times.Get(v.site) > upto->Get(v.site); }
  // Raises MessageOverBudget once the message has passed abortAbove.
  void CheckBudget() const {
    if (abortAbove != 0 && ar.GetPosition() > abortAbove) throw MessageOverBudget{};
  }
  // Whether the record of a history of runs that this message cannot carry
  // is left out for good, given whether the history holds runs a time does
  // not cover: the peer lacks some of them and the message reaches the last
  // (one that ends at a cut below leaves the rest to a later message, whose
  // writer tells).
  template <class NotCoveredBy>
  bool LeavesOutForGood(NotCoveredBy notCoveredBy) const {
    return notCoveredBy(known) && (upto == nullptr || !notCoveredBy(*upto));
  }
};

// ---- reading

// One message being read, by either pass.
// Large vector records as the checking pass decoded them, for the apply
// pass to take instead of decoding their runs again (both passes read the
// same bytes from caches in the same state, so they would decode the same).
struct KeptVectorRuns;

// ---- records held back
//
// The checking pass notes each record of a message; after it, the records
// that cannot be applied now are marked held (HeldBack::Decide) and the
// apply pass consumes them without effect. A held record's operations limit
// the vector time merged from the message: for each site among them, the
// time stays below the first GSN held back, on the connection from then on
// (its later messages do not bring the record again; a new connection sends
// it again from this site's time). So no time covers an operation this site
// did not take.
//
// What is held: a record whose object this site does not hold; a record of
// runs (vectors of values, vectors of references), which a second merge
// would take twice, when one of its operations lies at or beyond a limit
// (its own operations then limit the time too, and so on until nothing
// changes); and any later record of runs of a field whose record was held
// on the connection, whose runs may be placed by the runs this site did not
// take. Any other record is applied beyond a limit, and relayed (the
// writers send what this site took beyond its time though the peer holds
// that time): taking it again later changes nothing (a Vdom that orders no
// later, a counter's total of a GSN held already, a creation of an OID held
// already).
struct NotedRecord {
  // Per site, the first and the last GSN of the operations it brings that
  // this site lacks.
  struct Lacked {
    SiteId site;
    GSN first = 0, last = 0;
  };
  std::vector<Lacked> lacked;
  // The field of a record of runs; null for any other record.
  FieldId runs;
  // The object it names, when this site does not hold it.
  OID missing;
  bool held = false;
};

struct HeldBack {
  using Limits = std::map<SiteId, GSN, SiteIdLess>;
  // What a connection's reader keeps of the records it held.
  struct OnLink {
    // Per site the first GSN the merged time must not cover.
    Limits limits;
    // The fields of the records of runs held.
    std::set<FieldId> runFields;
    bool Empty() const { return limits.empty(); }
  };

  std::vector<NotedRecord> records;  // in reading order
  std::size_t taken = 0;             // the apply pass's next
  // The connection's, with those of this message's records held.
  OnLink link;

  // Marks the records held, from what the connection held before; whether
  // any is.
  bool Decide(const OnLink& before);
  // After the apply pass: the connection's fields of runs held are those it
  // held before and those of this message's records held, as the apply
  // pass numbers them (HoldRunRecord).
  void KeepRunFields(const OnLink& before);
  // Lowers the limits to take no (site, gsn) of the record.
  void Limit(const NotedRecord& record);
};

// A long message that brings the operations of one site only goes in
// batches: the checking pass decodes its vector records' runs without the
// space's lock, and the apply pass, once it has applied the sections before
// the vector section (assignments, counters, creations and placements, but
// no records of runs: those messages go whole), merges each vector record
// cut at rising cuts of that site's operations (CutRecords), all records up
// to one cut at a time, moving the vector time on to that cut and relaying
// it (the first batch relays the sections before too), and lets the
// threads waiting for the lock go first between two cuts. So the replica's
// other threads wait for one batch at most, and a time covers only what was
// applied. What the passes share of it:
struct VectorBatches {
  SiteId site{};       // the one site whose operations the message brings
  bool unlocked = false;  // the checking pass let go of the lock
  bool possible = true;   // false once a record cannot be cut (not raw, or runs elsewhere)
};

struct DeltaSectionReader {
  // The section's bytes; each reader leaves it after its end mark.
  InputArchive in;
  // True in the checking pass: decode and check, change nothing.
  bool checking = true;
  // The DeltaRW's own in both passes: marked in the checking pass, which
  // undoes what it changed in them.
  StringCache* strings = nullptr;
  SiteIdCache* siteIds = nullptr;
  FieldIdCache* fieldIds = nullptr;
  OidHighReader* oidHighs = nullptr;
  // Numbers sites in the apply pass only.
  SiteIdMap* sites = nullptr;
  WorkingSetMachine* machine = nullptr;
  // The sender's vector time after this message's time delta, by SiteId
  // (both passes).
  const FullVectorTime* receivedById = nullptr;
  // Apply pass only: the working set's current vector time and the
  // received one in site numbers.
  const VectorTime* current = nullptr;
  const VectorTime* received = nullptr;
  // Apply pass only.
  AppliedChanges* applied = nullptr;
  // Filled by the checking pass, emptied by the apply pass; null: every
  // record is decoded by both.
  KeptVectorRuns* keptVectorRuns = nullptr;
  // Both passes, when the message goes in batches (see VectorBatches).
  VectorBatches* batches = nullptr;
  // Apply pass: the connection the message came from (batches relay to the
  // machine's others), and whether batches were applied (the vector time
  // moved on with them).
  DeltaRW* from = nullptr;
  bool appliedBatches = false;
  // The objects the message creates (not those it finds held already), as
  // its creations are read.
  std::set<OID> created;
  // The same with the creations' sites and GSNs (checking pass).
  std::map<OID, std::pair<SiteId, GSN>> createdAt;
  // What the passes note and decide of each record (null: nothing is held).
  HeldBack* held = nullptr;

  // Called by each section reader once per record, in both passes, before
  // it decides anything of it: the checking pass gets a new note to fill,
  // the apply pass the note of the same record, whose `held` it obeys.
  NotedRecord& Note();
  // Checking pass: notes the operation, or the latest assignment a Vdom
  // records, as lacked when this site lacks it.
  void NoteLacked(NotedRecord& n, const SiteId& site, GSN gsn) const;
  void NoteLacked(NotedRecord& n, const WireVdom& v) const;

  // Whether an object of the peer's message may be touched: its OID space
  // belongs to this working set (the manager finds this machine for it),
  // or the space was announced for the first time in this message.
  bool IsOwnOrNewSpace(OID oid) const;

  // A transient instance of the class that absorbs the values of records
  // that reach no live field (one per class and message; the object
  // space's collector frees them after).
  ptr<IObject> ThrowawayOf(const ReflectedClass& cls);

  // The machine's RunWithoutLock, for a message applied in batches. The
  // throwaway instances are no roots of the collector, which may run while
  // the lock is let go: they are dropped first, and made again when needed.
  void RunWithoutLock(const std::function<void()>& f);
  // RunWithoutLock for the threads that wait for the lock alone: lets go
  // of it until they have had it and until no pause is asked of long
  // series of holds (CSpace::AskPause); nothing when none waits and none
  // is asked.
  void YieldToWaiters();

 private:
  std::vector<std::pair<const ReflectedClass*, ptr<IObject>>> throwaways_;
  NotedRecord scratch_;
  // Per site met, the first GSN this site lacks (checking pass: this site's
  // time does not change while it runs).
  mutable std::vector<std::pair<SiteId, GSN>> firstLacked_;
  GSN FirstLacked(const SiteId& site) const;
};

// ---- helpers shared by the section readers and writers

// Record head of the assignment and vector sections: the FieldId through
// the FieldId cache, then the object's class name through the string cache.
void WriteRecordHead(DeltaSectionWriter& w, const FieldId& field, const char* className);
// The section end: the null FieldId through the FieldId cache.
void WriteSectionEnd(DeltaSectionWriter& w);
// Reads a FieldId; false (r.in after it) when it is the section's end mark.
bool ReadRecordField(DeltaSectionReader& r, FieldId& field);
// Reads a class name and finds its class: only an application model class
// with a create function is taken; any other name raises
// DeserialisationException.
const ReflectedClass& ReadRecordClass(DeltaSectionReader& r);
// Raises DeserialisationException unless r.IsOwnOrNewSpace(field.oid).
void CheckRecordObject(const DeltaSectionReader& r, const FieldId& field);

// Checking pass: the path of a record for an object this site holds must
// read as a path of the object's class, as the apply pass resolves it
// (DeserialisationException otherwise). A record for an object this site
// lacks is consumed by the apply pass without resolving anything.
void CheckRecordPath(DeltaSectionReader& r, const FieldId& field);
// Checking pass, for a record of runs: its field once in the section
// (applying runs twice would insert their elements twice), and only
// operations that the sender's time, after this message's time delta,
// holds. Raises DeserialisationException.
void CheckRunRecord(const DeltaSectionReader& r, const FieldId& field, const WireVectorRuns& runs,
                    std::set<FieldId>& seen);
// The largest GSN of each site's runs.
std::vector<std::pair<SiteId, GSN>> LatestGsnBySite(const WireVectorRuns& runs);

// Checking pass, for a record that brings an operation this site lacks:
// notes the record's object as missing when this site does not hold it
// (nor the message creates it); refuses the message (the trace and
// DeserialisationException name the record) when the object held here is of
// another class than cls (when given) or the path does not resolve in it.
// Objects of spaces replicated on demand are exempt: one is fetched whole,
// as it is then, when first read, and its records meanwhile change
// nothing. So are objects this site deleted (OidOps::Deleted): a deletion
// is final and its own, and the apply pass takes their records without
// effect, traced.
void CheckRecordTarget(DeltaSectionReader& r, const char* section, const FieldId& field, NotedRecord& note,
                       const ReflectedClass* cls = nullptr);
// Refuses the message for the record, traced.
[[noreturn]] void RefuseRecord(const char* section, const FieldId& field, const char* why);

// The object of oid in the thread's persistent space; null when it is
// missing or marked deleted (or in the checking pass, which touches no
// object).
ptr<IObject> FindLiveObject(const DeltaSectionReader& r, OID oid);

// Appends a line to the trace about a record consumed without effect.
void TraceIgnoredRecord(const char* section, const FieldId& field, const char* why);
// The same for a record held back.
void TraceHeldRecord(const char* section, const FieldId& field, const NotedRecord& note);
// Apply pass, for a record of runs held back: traces it and notes its field
// as this pass numbers it (the checking pass numbers the objects of an OID
// space the message announces provisionally), for the connection's later
// records of runs of that field (HeldBack::OnLink).
void HoldRunRecord(const char* section, const FieldId& field, NotedRecord& note);
// Appends a line to the trace about a record a writer leaves out.
void TraceLeftOutRecord(const char* section, const FieldId& field, const char* why);
// Why a writer leaves out a pending record because the object it names
// (or the holder of its position) is gone here. A deletion of this site's
// own is made by a later transaction that replaced or erased the value that
// held the object, and that change goes to the peer as a record of its own:
// nothing of the object can show there after it either.
const char* WhyObjectGone(OidOps& ops, OID oid);

// ---- the sections (OidOps, CompOps and the other histories as the
// working set's CompOps holds them)

// Object section, bit 0 (ObjectSection.cpp): five sub-sections, each
// ended by its mark, in this order:
//   1 creations with the objects' contents    (ObjectCreations.cpp)
//   2 reference vectors                       (ObjectPlacementSection.cpp)
//   3 reference fields                        (ObjectPlacementSection.cpp)
//   4 object placements                       (ObjectPlacementSection.cpp)
//   5 set placements of created objects       (ObjectPlacementSection.cpp)
// The writer empties the four collections it sends (creations, refVectors,
// refFields, objects). The fill gives the peer the reference-vector set,
// the creation queue, the object set and the reference-field set.
void WriteObjectSection(DeltaSectionWriter& w, CompOps& c);
void ReadObjectSection(DeltaSectionReader& r, CompOps& c);
void FillObjectSection(PendingSends& pending, OidOps& ops, const VectorTime& peer);

// The objects the message being written sends as creations: the later
// sub-sections of the same message leave their holders' records out.
using CreatedSet = std::set<OID>;

// The sub-sections, called by WriteObjectSection / ReadObjectSection only.
void WriteObjectCreations(DeltaSectionWriter& w, CompOps& c, CreatedSet& created);
void ReadObjectCreations(DeltaSectionReader& r, CompOps& c);
void WriteReferenceVectors(DeltaSectionWriter& w, CompOps& c);
void ReadReferenceVectors(DeltaSectionReader& r, CompOps& c);
void WriteReferenceFields(DeltaSectionWriter& w, CompOps& c, const CreatedSet& created);
void ReadReferenceFields(DeltaSectionReader& r, CompOps& c);
void WriteObjectPlacements(DeltaSectionWriter& w, CompOps& c);
void ReadObjectPlacements(DeltaSectionReader& r, CompOps& c);
void WriteSetPlacements(DeltaSectionWriter& w, CompOps& c, const CreatedSet& created);
void ReadSetPlacements(DeltaSectionReader& r, CompOps& c);

// Shared by the creations' contents and the later sub-sections
// (ObjectPlacementSection.cpp); apply pass only.
//
// Decides the placement Vdom of a peer's OID against OidToVdomMap (the rule
// of DecideRemoteAssignment: inserted when absent, replaced when the
// remote orders greater; an empty remote wins only when there is no local
// Vdom, and is not stored); true when the remote wins. The caller makes
// the placement the win stands for.
//
// A reference-field record (sub-section 3, and the movable references of a
// creation the receiver already holds): the field's Vdom, the OID it holds
// and, when that is not null, the OID's Vdom. A record for a holder this
// site lacks or has deleted, or whose path names no reference field, is
// consumed and traced; no Vdom is stored without its change.
//
// A set placement of a created object (sub-section 5, and the movable set
// members of a creation the receiver already holds): applied only when the
// object has neither a position nor a Vdom; a holder this site lacks, or a
// path naming no set, consumes it.
bool DecideRemotePlacement(DeltaSectionReader& r, OidOps& ops, OID oid, const WireVdom& remote);
// Whether an object's first placement, one that comes without a Vdom (where
// the object was placed when it was made), is taken: only while this site
// has seen the object neither moved nor taken out, whose Vdom stands for a
// later placement. (A site that took a creation whose placement it held
// back may move the object before the placement arrives.) A placement not
// taken leaves the object where it is; in a vector its position is
// covered.
bool TakesFirstPlacement(OidOps& ops, OID oid);
void ApplyReferenceFieldRecord(DeltaSectionReader& r, CompOps& c, const FieldId& field, const WireVdom& fieldVdom,
                               OID oid, const WireVdom& oidVdom);
void ApplySetPlacement(DeltaSectionReader& r, CompOps& c, OID oid, const FieldId& set);

// Assignment section, bit 1. The writer leaves out, traced, a record whose
// object is gone here or whose path names nothing here any more: the
// object was deleted, or what held the field was replaced, by a later
// change that goes to the peer instead (OidOps tells this site's
// deletions).
void WriteAssignmentSection(DeltaSectionWriter& w, AssignOps& ops, OidOps& oids);
void ReadAssignmentSection(DeltaSectionReader& r, AssignOps& ops);
void FillAssignmentSection(std::set<FieldId>& pending, AssignOps& ops, const VectorTime& peer);

// Offset section, bit 2.
void WriteOffsetSection(DeltaSectionWriter& w, OffsetOps& ops);
void ReadOffsetSection(DeltaSectionReader& r, OffsetOps& ops);
// Apply pass: the totals of a field's sites, as an offset record brings
// them (and the contents of a creation this site holds already): each total
// newer than this site's adds the difference to the field, which is
// relayed. A record whose object is gone or whose path names nothing here
// is traced as ignored in the section named.
void ApplyRemoteOffsets(DeltaSectionReader& r, OffsetOps& ops, const FieldId& field, std::span<const WireOffset> wire,
                        const char* section);
void FillOffsetSection(std::set<FieldId>& pending, OffsetOps& ops, const VectorTime& peer);

// Vector section, bit 3 (VectorSection.cpp): per field of the pending set
// whose object is there, the runs the peer lacks and the live values they
// carry. The reader refuses a record that is not a vector of values or
// strings of a model class, whose runs are malformed or whose value count
// is not the live count of its runs; a record of a missing object is read
// into a throwaway instance of its class. The fill adds every field with a
// vector history (the writer leaves out what the peer holds). The writer
// leaves out, traced, the record of operations the peer lacks whose object
// is gone here or whose path names no vector of values any more.
void WriteVectorSection(DeltaSectionWriter& w, VectorOps& ops, OidOps& oids);
void ReadVectorSection(DeltaSectionReader& r, VectorOps& ops);
void FillVectorSection(std::set<FieldId>& pending, VectorOps& ops);
// What the records of the fields would add to a message ending at each of
// the ends (ascending, each dominating the one before and above known),
// estimated from the runs known does not cover (each at most as large as
// its numbers now, each element's value as large as it lies in memory):
// perEnd[k] for ends[k], and last, perEnd[ends.size()], for the whole delta.
// It visits only the nodes that hold such runs, or takes a field's from its
// cursor when cursors are given (made there for long histories).
void EstimateVectorSection(const std::set<FieldId>& fields, VectorOps& ops, const VectorTime& known,
                           std::span<const VectorTime> ends, std::vector<uint64>& perEnd,
                           VectorCutCursors* cursors = nullptr);

// OID spaces of objects replicated on demand, bit 4.
void WriteRodOidSpaceSection(DeltaSectionWriter& w);
void ReadRodOidSpaceSection(DeltaSectionReader& r, RodOidHighs& rod);
void FillRodOidSpaceSection(std::deque<StampedOidHigh>& pending, const RodOidHighs& rod, const VectorTime& peer);

}  // namespace orvo
