// The vector section of a delta message (flag bit 3): one record per vector
// field of plain values or string with operations the peer lacks, ended by
// the null FieldId:
//
//   field            FieldId through the FieldId cache
//   class            the object's class name through the string cache
//   runs and values  as VectorRecord.h lays them out
//
// The reader merges a record's runs into the field's history and edits the
// vector (VectorMerge.h), telling the field's listeners of every insertion
// and erasure with localOp false.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <optional>
#include <set>
#include <vector>

#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/VectorCutCursor.h"
#include "ovOperation/VectorMerge.h"
#include "ovOperation/VectorRecord.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/Persistable.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Pace.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

constexpr const char* kSection = "vector";

// The vector a resolved field holds, with how its elements travel; nothing
// for a field that is no vector of values or string (vectors of persistent
// references travel in the object section).
struct VectorField {
  RawBuffer* vector = nullptr;
  VectorFieldElements elements;
};

std::optional<VectorField> VectorFieldAt(const std::optional<ResolvedField>& f) {
  if (!f || !f->rest.AtEnd()) return std::nullopt;
  const ETypeByteCode code = f->type.GetUnderlyingType();
  if (code != FT_VECTOR && code != FT_STRING8 && code != FT_STRING16) return std::nullopt;
  VectorField out{static_cast<RawBuffer*>(f->address), VectorElementsOf(f->type)};
  const ETypeByteCode element = out.elements.element.GetUnderlyingType();
  if (code == FT_VECTOR && (element == FT_PREF || element == FT_CREF)) return std::nullopt;
  return out;
}

// Tells the field's listeners of the merge's edits (each Fire is one pass
// over the listener list, closed before it returns), and when it told any,
// ends the merge's notifications once as it goes.
class ListenerSink final : public IVectorEditSink {
 public:
  ListenerSink(ptr<IObject> object, const Path& path, void* field) : object_(object), path_(path), field_(field) {}
  ~ListenerSink() {
    if (told_) FireEndVectorFieldNotification(false, object_, path_, field_);
  }
  ListenerSink(const ListenerSink&) = delete;
  ListenerSink& operator=(const ListenerSink&) = delete;
  void OnVectorInsert(int32 first, int32 count) override {
    told_ = true;
    FireOnVectorInsert(false, object_, path_, field_, first, first + count);
  }
  void OnVectorErase(int32 first, int32 count) override {
    told_ = true;
    FireOnVectorErase(false, object_, path_, field_, first, first + count);
  }

 private:
  ptr<IObject> object_;
  const Path& path_;
  void* field_;
  bool told_ = false;
};

// A field whose value does not hold what its history describes: the
// replicas' values of it may differ.
void TraceVectorMismatch(const FieldId& field) {
  Tracer t;
  t << "Delta vector record of ";
  Print(t, field);
  t << " merged into a value that does not match the field's history: replicas may differ\n";
}

// What the writer keeps from one field to the next.
struct WriterScratch {
  std::vector<InsertionRunValue> insertions;
  std::vector<DeletionRunValue> deletions;
  std::vector<LiveRange> ranges;
  std::vector<ValueStretch> stretches;
};

// Writes k and the stretches' elements: raw kinds by their bytes (zero for
// placeholders), others through the byte-code coder (a default-made element
// for each placeholder).
void WriteValueStretches(Archive& ar, const RawBuffer& vector, const VectorFieldElements& e,
                         std::span<const ValueStretch> stretches) {
  int64 k = 0;
  for (const ValueStretch& s : stretches) {
    if (!s.placeholder && (s.index < 0 || (int64{s.index} + s.count) * e.size > vector.SizeBytes()))
      throw ProgrammingErrorException("A vector record names elements outside the vector");
    k += s.count;
  }
  ar.WriteCompactUInt32(static_cast<uint32>(k));
  const auto* data = static_cast<const octet*>(vector.Data());
  std::vector<octet> blank;
  if (e.coding == VectorElementCoding::Raw) {
    for (const ValueStretch& s : stretches) {
      const std::size_t bytes = static_cast<std::size_t>(s.count) * static_cast<std::size_t>(e.size);
      if (!s.placeholder) {
        ar.WriteBuffer(data + int64{s.index} * e.size, bytes);
        continue;
      }
      blank.assign(bytes, 0);
      ar.WriteBuffer(blank.data(), bytes);
    }
    return;
  }
  std::vector<std::max_align_t> storage(static_cast<std::size_t>(e.size) / sizeof(std::max_align_t) + 1);
  for (const ValueStretch& s : stretches) {
    for (int32 i = 0; i < s.count; ++i) {
      if (!s.placeholder) {
        WriteValueByByteCode(ar, data + (int64{s.index} + i) * e.size, e.element);
        continue;
      }
      std::fill(storage.begin(), storage.end(), std::max_align_t{});
      ConstructValueByByteCode(storage.data(), e.element);
      WriteValueByByteCode(ar, storage.data(), e.element);
      DestroyValueByByteCode(storage.data(), e.element);
    }
  }
}

// A record of a message that ends at a cut, from its parts.
void WriteCutRecordParts(DeltaSectionWriter& w, const VectorInsertionsAndDeletions& history, const FieldId& field,
                         ptr<IObject> object, const VectorField& vf, std::span<const InsertionRunValue> insertions,
                         std::span<const DeletionRunValue> deletions, std::span<const ValueStretch> stretches) {
  WriteRecordHead(w, field, object.GetReflectedClass()->GetName());
  WriteVectorRecordRuns(w.ar, w.caches.siteIds, w.sites, history.insertions.NextSequenceNumber(), insertions,
                        deletions);
  ItemSerialiserScope hook(w.ar, &w.oidHighs);
  WriteValueStretches(w.ar, *vf.vector, vf.elements, stretches);
}

// The record of a field in a message that ends at a cut (w.upto): the runs
// in [known, upto), at their positions as if no run beyond upto had been
// inserted, and the values of their elements that no deletion below upto
// took. An element a deletion beyond upto took since travels as a default
// element (that deletion follows in a later message, as the element's
// value is gone here).
void WriteCutRecord(DeltaSectionWriter& w, VectorInsertionsAndDeletions& history, const FieldId& field,
                    ptr<IObject> object, const VectorField& vf) {
  // Runs beyond the cut, by their start now, each with the positions of the
  // ones before it: where positions now map to positions at the cut. The
  // walk takes each node whole: a node of runs of one element (typing)
  // holds at most a part below what the peer knows, a part that is sent and
  // a part beyond the cut, in this order (beyond the cut wins where the
  // peer knows more of a site than the cut holds).
  std::vector<int64> beyondStart, beyondBelow;
  std::vector<InsertionRunValue> insertions, insertionsNow;
  int64 beyond = 0;
  const auto send = [&](InsertionRunValue run) {
    insertionsNow.push_back(run);
    run.position = static_cast<int32>(run.position - beyond);
    insertions.push_back(run);
  };
  for (auto it = history.insertions.Stretches(); !it.Done(); it.Next()) {
    const InsertionRunValue node = *it;
    const int64 known = w.known.Get(node.site), upto = w.upto->Get(node.site);
    int32 sentFrom = 0, beyondFrom = 1;  // in runs of the node
    if (!it.Unit()) {
      if (node.gsn >= upto) beyondFrom = 0;
      else if (node.gsn >= known) send(node);
    } else {
      beyondFrom = static_cast<int32>(std::clamp<int64>(upto - node.gsn, 0, node.count));
      sentFrom = static_cast<int32>(std::clamp<int64>(known - node.gsn, 0, beyondFrom));
      for (int32 k = sentFrom; k < beyondFrom; ++k)
        send({node.site, node.gsn + k, node.position + k, 1, node.seq + k});
    }
    const int32 elementsFrom = it.Unit() ? beyondFrom : beyondFrom * node.count;
    if (elementsFrom < node.count) {
      beyondStart.push_back(node.position + elementsFrom);
      beyondBelow.push_back(beyond);
      beyond += node.count - elementsFrom;
    }
  }
  const auto atCut = [&](int64 p) {
    // (Deletion runs never cover an element inserted after them: no run
    // beyond the cut starts inside one below it.)
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(beyondStart.begin(), beyondStart.end(), p) -
                                                   beyondStart.begin());
    return p - (k < beyondBelow.size() ? beyondBelow[k] : beyond);
  };
  std::vector<DeletionRunValue> deletions, all;
  for (auto it = history.deletions.Walk(); !it.Done(); it.Next()) {
    DeletionRunValue run = *it;
    all.push_back(run);
    if (w.Beyond(run.Stamp()) || run.gsn < w.known.Get(run.site)) continue;
    run.position = static_cast<int32>(atCut(run.position));
    deletions.push_back(run);
  }
  if (insertions.empty() && deletions.empty()) return;

  // The values: each element of the runs sent, in order, as the deletion
  // runs now cover it.
  std::vector<ValueStretch> stretches;
  std::size_t d = 0;
  int64 coveredBefore = 0;  // positions now covered below all[d]
  for (const InsertionRunValue& run : insertionsNow) {
    int64 p = run.position;
    while (p < run.End()) {
      while (d < all.size() && all[d].End() <= p) coveredBefore += all[d++].count;
      if (d < all.size() && all[d].position <= p) {
        const int64 end = std::min(run.End(), all[d].End());
        if (w.Beyond(all[d].Stamp())) stretches.push_back({true, 0, static_cast<int32>(end - p)});
        p = end;
        continue;
      }
      const int64 end = std::min(run.End(), d < all.size() ? int64{all[d].position} : run.End());
      stretches.push_back({false, static_cast<int32>(p - coveredBefore), static_cast<int32>(end - p)});
      p = end;
    }
  }
  WriteCutRecordParts(w, history, field, object, vf, insertions, deletions, stretches);
}

void WriteRecord(DeltaSectionWriter& w, FieldIdToVectorInsertionsAndDeletionsMap& map, OidOps& oids,
                 const FieldId& field, WriterScratch& s) {
  const auto it = map.Find(field);
  if (it == map.end()) return;
  VectorInsertionsAndDeletions& history = it.value();
  const auto leftOut = [&](const char* why) {
    if (w.LeavesOutForGood([&](const VectorTime& v) { return history.HasOperationsNotCoveredBy(v); }))
      TraceLeftOutRecord(kSection, field, why);
  };
  const ptr<IPersistable> persistable = TryBindObjectGivenOid(field.oid);
  if (!persistable) {
    leftOut(WhyObjectGone(oids, field.oid));
    return;
  }
  const ptr<IObject> object = AsIObject(persistable);
  const std::optional<VectorField> vf = VectorFieldAt(ResolvePath(field.path, object, false));
  if (!vf) {
    // (A map entry or an array element that held it was assigned or
    // removed since, or the field's kind changed.)
    leftOut("its path names no vector of values here any more: nothing of it can be sent");
    return;
  }
  if (vf->elements.coding == VectorElementCoding::NotSendable) {
    TraceIgnoredRecord(kSection, field, "its elements are pointers or references, which are never sent");
    return;
  }
  // A long history's record from its cursor, the same bytes: at a cut, or
  // for the whole delta (a long delta's last message), which ends at the
  // time the cursors are kept for.
  VectorCutCursor* cursor = nullptr;
  if (w.cursors)
    cursor = w.upto ? w.cursors->For(field, history, w.known, w.upto, vf->elements.size)
                    : w.cursors->ForWhole(field, w.known);
  if (cursor) {
    cursor->Record(w.known, w.upto ? *w.upto : w.cursors->Current(), s.insertions, s.deletions, s.stretches);
    if (!s.insertions.empty() || !s.deletions.empty())
      WriteCutRecordParts(w, history, field, object, *vf, s.insertions, s.deletions, s.stretches);
    return;
  }
  if (w.upto != nullptr) {
    WriteCutRecord(w, history, field, object, *vf);
    return;
  }
  if (!SelectRunsForPeer(history, w.known, s.insertions, s.deletions)) return;
  WriteRecordHead(w, field, object.GetReflectedClass()->GetName());
  WriteVectorRecordRuns(w.ar, w.caches.siteIds, w.sites, history.insertions.NextSequenceNumber(), s.insertions,
                        s.deletions);
  LiveRangesOf(history.deletions, s.insertions, s.ranges);
  ItemSerialiserScope hook(w.ar, &w.oidHighs);
  WriteVectorValues(w.ar, *vf->vector, vf->elements, s.ranges);
}

// One record as read by either pass.
struct Record {
  FieldId field;
  WireVectorRuns runs;
};

// The target of a record's values: the live object when it exists, is not
// deleted and is of the record's class, else a throwaway instance of the
// class, in which the path is resolved creating what is missing; both
// passes find the same element kind. The checking pass sets no live target.
// Raises DeserialisationException when the class has no vector of values at
// the path.
struct VectorTarget {
  ptr<IObject> live;
  VectorField field;
};

VectorTarget FindVectorTarget(DeltaSectionReader& r, const ReflectedClass& cls, const FieldId& field, bool held) {
  VectorTarget t;
  // The checking pass, and the apply pass for a record held back, look at
  // the object, when there is one, only to find the field's type without
  // making a throwaway instance or changing the object.
  const bool apply = !r.checking && !held;
  ptr<IObject> live;
  if (apply) {
    live = FindLiveObject(r, field.oid);
  } else if (!r.oidHighs->IsNewSpace(field.oid.high)) {
    // (A space new in the message has a provisional number here.)
    if (const ptr<IPersistable> p = TryBindObjectGivenOid(field.oid)) live = AsIObject(p);
  }
  if (live && live.GetReflectedClass() == &cls) {
    if (std::optional<VectorField> vf = VectorFieldAt(ResolvePath(field.path, live, apply))) {
      if (apply) t.live = live;
      t.field = *vf;
      return t;
    }
  } else if (live && apply) {
    TraceIgnoredRecord(kSection, field, "the object is of another class");
  }
  std::optional<VectorField> vf = VectorFieldAt(ResolvePath(field.path, AsIObject(cls.Create()), true));
  if (!vf) ThrowDeserialisationException("A vector record names a field that is no vector of values");
  if (vf->elements.coding == VectorElementCoding::NotSendable)
    ThrowDeserialisationException("A vector record carries pointers or references");
  t.field = *vf;
  return t;
}

void Apply(DeltaSectionReader& r, VectorOps& ops, Record& rec, const VectorTarget& t, VectorValues& values) {
  const int32 nextSeq = rec.runs.nextSeq;
  InsertionRunList insertions;
  DeletionRunList deletions;
  MakeLocalVectorRuns(*r.sites, std::move(rec.runs), insertions, deletions);
  VectorTime common;
  common.Meet(*r.current, *r.received);
  if (!DropKnownInsertions(common, insertions, deletions, values.Buffer(), values.Kind())) return;
  VectorInsertionsAndDeletions& history = ops.GetMap()[rec.field];
  InvalidateModelField(rec.field.path, t.live.Object);
  GetThreadPSpace()->MarkPersistableAsDirtyWithoutTrace(QueryIPersistable(t.live));
  ListenerSink sink(t.live, rec.field.path, t.field.vector);
  try {
    if (!MergeRemoteVectorRuns(history, common, *r.sites, insertions, deletions, nextSeq, values.Buffer(),
                               *t.field.vector, values.Kind(), &sink))
      TraceVectorMismatch(rec.field);
  } catch (const DeserialisationException&) {
    // Positions beyond int32 with the local history: nothing was changed.
    TraceIgnoredRecord(kSection, rec.field, "its positions leave the int32 range");
    return;
  }
  r.applied->vectors.push_back(rec.field);
}

}  // namespace

void WriteVectorSection(DeltaSectionWriter& w, VectorOps& ops, OidOps& oids) {
  FieldIdToVectorInsertionsAndDeletionsMap& map = ops.GetMap();
  WriterScratch scratch;
  for (const FieldId& field : w.pending.vectors) {
    WriteRecord(w, map, oids, field, scratch);
    w.CheckBudget();
  }
  WriteSectionEnd(w);
  w.pending.vectors.clear();
}

// Records of at least this many runs are decoded once: decoding costs more
// than keeping a copy of the SiteId cache.
constexpr std::size_t kKeepRunsFrom = 256;

// The runs of the record whose runs begin at the reader's position: in the
// apply pass those the checking pass kept, with the cache as it left them;
// otherwise decoded. The checking pass keeps a copy of the cache after a
// large record's runs in keep.
void ReadRuns(DeltaSectionReader& r, WireVectorRuns& runs, std::optional<SiteIdCache>& keep) {
  KeptVectorRuns* kept = r.keptVectorRuns;
  if (!r.checking && kept && kept->taken < kept->entries.size() &&
      kept->entries[kept->taken].at == r.in.GetCursor()) {
    KeptVectorRuns::Entry& e = kept->entries[kept->taken++];
    runs = std::move(e.runs);
    *r.siteIds = std::move(e.cacheAfter);
    r.in = e.after;
    return;
  }
  r.in = ReadVectorRecordRuns(r.in, *r.siteIds, runs);
  if (r.checking && kept && runs.insertions.size() + runs.deletions.size() >= kKeepRunsFrom) keep = *r.siteIds;
}

// Checking pass: notes the runs this site's time lacks, the record as one of
// runs.
void NoteNewRuns(const DeltaSectionReader& r, const FieldId& field, const WireVectorRuns& runs, NotedRecord& note) {
  note.runs = field;
  for (const WireInsertionRun& run : runs.insertions) r.NoteLacked(note, runs.SiteOf(run), run.gsn);
  for (const WireDeletionRun& run : runs.deletions) r.NoteLacked(note, runs.SiteOf(run), run.gsn);
}

// Checking pass: refuses a record whose runs, merged into the field's
// history here, could take a position beyond int32 (as the merge would
// find; it then could not apply them).
void CheckPositionsFit(VectorOps& ops, const Record& rec) {
  const auto it = ops.GetMap().Find(rec.field);
  if (it == ops.GetMap().end()) return;
  const VectorInsertionsAndDeletions& history = it.value();
  int64 end = std::max(history.insertions.End(), history.deletions.End()), count = 0;
  for (const WireInsertionRun& run : rec.runs.insertions) {
    end = std::max<int64>(end, int64{run.position} + run.count);
    count += run.count;
  }
  for (const WireDeletionRun& run : rec.runs.deletions) end = std::max<int64>(end, int64{run.position} + run.count);
  if (end + history.insertions.ElementCount() + count > std::numeric_limits<int32>::max())
    RefuseRecord(kSection, rec.field, "its positions would leave the int32 range here");
}

// ---- batches (see VectorBatches)

// The histories of vector fields, found again after the lock was let go: a
// collection meanwhile may have evicted the record found before, once the
// store's writer had stored it.
VectorOps& OpsAfterUnlocking(const DeltaSectionReader& r) { return r.machine->GetCompOps().GetVectorOps(); }

// The nodes up to which the records into fields that hold nothing are taken
// whole (one hold moves them all into the fields).
constexpr std::size_t kMostNodesTakenWhole = 32768;

// A record taken whole by a field that holds nothing: its runs as lists,
// built without the lock, and the values of its live elements.
struct WholeRecord {
  InsertionRunList insertions;
  DeletionRunList deletions;
  RawBuffer values;
  int32 size = 1;  // of an element
};

// A record of a message that goes in batches, as read by the apply pass:
// cut at rising cuts, or whole when its field held nothing then.
struct BatchRecord {
  FieldId field;
  const ReflectedClass* cls = nullptr;
  int32 nextSeq = 0;
  std::unique_ptr<CutRecords> cuts;
  std::unique_ptr<WholeRecord> whole;
};

// Whether the field has neither history nor elements: it then takes a
// record's runs as they stand (MergeRemoteVectorRuns).
bool HoldsNothing(VectorOps& ops, const FieldId& field, const VectorField& vf) {
  if (vf.vector->SizeBytes() != 0) return false;
  const auto it = ops.GetMap().Find(field);
  return it == ops.GetMap().end() || (it.value().insertions.Empty() && it.value().deletions.Empty());
}

// The record's vector, found again for each batch: the threads let in
// between two batches may have changed anything. Raises
// DeserialisationException when it is no longer there: the message then
// stops at the last cut applied, which the vector time holds.
VectorTarget FindBatchTarget(DeltaSectionReader& r, const BatchRecord& rec) {
  VectorTarget t;
  t.live = FindLiveObject(r, rec.field.oid);
  if (t.live && t.live.GetReflectedClass() == rec.cls) {
    const std::optional<VectorField> vf = VectorFieldAt(ResolvePath(rec.field.path, t.live, true));
    if (vf && vf->elements.coding == VectorElementCoding::Raw) {
      t.field = *vf;
      return t;
    }
  }
  TraceIgnoredRecord(kSection, rec.field, "its object changed while its message was applied in batches");
  ThrowDeserialisationException("A vector record's object changed while its message was applied in batches");
}

// One record's part of one batch: its runs below the cut and their values,
// merged into the target's field.
void ApplyBatch(DeltaSectionReader& r, VectorOps& ops, const BatchRecord& rec, const VectorTarget& t,
                const VectorTime& cut, InsertionRunList& insertions, DeletionRunList& deletions, RawBuffer& values,
                AppliedChanges& applied) {
  const VectorElementKind kind{t.field.elements.size};
  VectorTime common;
  common.Meet(*r.current, cut);
  if (!DropKnownInsertions(common, insertions, deletions, values, kind)) return;
  VectorInsertionsAndDeletions& history = ops.GetMap()[rec.field];
  InvalidateModelField(rec.field.path, t.live.Object);
  GetThreadPSpace()->MarkPersistableAsDirtyWithoutTrace(QueryIPersistable(t.live));
  ListenerSink sink(t.live, rec.field.path, t.field.vector);
  if (!MergeRemoteVectorRuns(history, common, *r.sites, insertions, deletions, rec.nextSeq, values, *t.field.vector,
                             kind, &sink))
    TraceVectorMismatch(rec.field);
  applied.vectors.push_back(rec.field);
}

// What the message's sections before the vector section changed, relayed
// with the first batch: the peers the batches are relayed to are told each
// cut's time, which may cover those changes (their records were applied
// before any batch).
AppliedChanges TakeMessageChanges(DeltaSectionReader& r) {
  AppliedChanges changes;
  std::swap(changes, *r.applied);
  return changes;
}

// Records taken whole, when every record is one, each one's field still
// holds nothing and their lists hold no more than kMostNodesTakenWhole nodes:
// one batch, whose lists were built without the lock (typing makes few
// nodes of many runs). Otherwise (a record is cut, a field changed while
// the lock was let go, or the nodes are more: taking them costs time in
// proportion, edits at scattered places one node each, which one hold of
// the lock must not) the whole records are cut as the others are (without
// the lock), and false is returned.
bool ApplyWhole(DeltaSectionReader& r, VectorOps& ops, std::vector<BatchRecord>& records, int32 site, GSN from) {
  int64 nodes = 0;
  const bool whole = std::all_of(records.begin(), records.end(), [&](const BatchRecord& rec) {
    if (!rec.whole) return false;
    nodes += int64{rec.whole->insertions.NodeCount()} + rec.whole->deletions.RunCount();
    return nodes <= int64{kMostNodesTakenWhole} && HoldsNothing(ops, rec.field, FindBatchTarget(r, rec).field);
  });
  if (!whole) {
    r.RunWithoutLock([&] {
      for (BatchRecord& rec : records) {
        if (!rec.whole) continue;
        WholeRecord& w = *rec.whole;
        rec.cuts = std::make_unique<CutRecords>(site, from, w.insertions.Values(), w.deletions.Values(), w.values,
                                                w.size);
        rec.whole.reset();
      }
    });
    return false;
  }
  AppliedChanges applied = TakeMessageChanges(r);
  for (BatchRecord& rec : records) {
    // (Found again: the listeners told of the record before may have
    // changed anything.)
    WholeRecord& w = *rec.whole;
    ApplyBatch(r, ops, rec, FindBatchTarget(r, rec), *r.received, w.insertions, w.deletions, w.values, applied);
    rec.whole.reset();
  }
  r.machine->TakeApplied(*r.received, r.from, applied);
  r.appliedBatches = true;
  return true;
}

// One record's part of the next batch: its runs below the cut as lists and
// their values, made without the lock.
struct BatchPart {
  InsertionRunList insertions;
  DeletionRunList deletions;
  RawBuffer values;
  bool any = false;
};

// The hold a batch aims at: the next batch takes as many runs as the time
// per run of the batch before lets fit in it. A batch's runs are searched
// for in the field's lists, and the searches of runs spread thinly over
// long lists share few nodes, most of them out of the caches: a run costs
// more the longer the lists and the fewer the runs of its batch. So a batch
// of a fixed number of runs held the lock the longer the longer the
// history, while batches much smaller than these make the whole merge
// slower (and leave the store's writer more room to copy the lists between
// them, which it then brings up to date in one hold). Under load, where the
// same runs take longer, the batches get smaller, down to a floor.
constexpr double kBatchHoldMs = 25;
// The aim while a copy of the store's writer watches the lists: its slices
// of about 8 ms come between the batches, and a batch may take twice its
// pace or more (the runs noted for the copy, pages touched for the first
// time), so that a batch and a slice in a row held the lock past 50 ms.
constexpr double kWatchedBatchHoldMs = 17;
// The runs of a connection's first batch (a later message's first batch
// starts where the last one's batches left off), and the bounds of every
// batch's; a batch takes at most twice the runs of the one before.
constexpr std::size_t kFirstBatchRuns = 32768, kFewestRunsPerBatch = 8192, kMostRunsPerBatch = 131072;
// The floor while a copy watches: in lists of millions of nodes a watched
// run costs 4 to 7 us, so that batches held at the floor above took 32 to
// 56 ms, each one past the aim.
constexpr std::size_t kFewestRunsPerWatchedBatch = 4096;
// When a copy of the store's writer began to watch the lists since the last
// batch was timed, each run of the next batch costs more than that batch's
// pace says (every node it changes is noted for the copy; two to two and a
// half times as much was seen): the next batch takes a quarter of its runs,
// and the one after it is sized by that batch's own pace.
constexpr std::size_t kWatchBeganDivisor = 4;

// Whether a copy watches the history of any of the records' fields.
bool AnyWatched(VectorOps& ops, const std::vector<BatchRecord>& records) {
  for (const BatchRecord& rec : records) {
    const auto it = ops.GetMap().Find(rec.field);
    if (it != ops.GetMap().end() && (it.value().insertions.Watched() || it.value().deletions.Watched())) return true;
  }
  return false;
}

// The records, all up to one cut at a time, each cut a GSN of the site with
// a batch's runs below it and above the cut before, the last the sender's
// time; the vector time moves on to each cut as its batch is applied. The
// lists and values of each batch are made from the records while the lock
// is let go before the batch (the threads that wait for it go first), so
// that a batch holds the lock for its merge alone. Before a batch's cut is
// chosen, the threads that wait for the lock have it: the store's writer,
// when it begins a copy of the lists then, does so before the batch is
// sized.
void ApplyInBatches(DeltaSectionReader& r, std::vector<BatchRecord>& records, int32 site, GSN from) {
  if (ApplyWhole(r, OpsAfterUnlocking(r), records, site, from)) return;
  std::vector<GSN> gsns;  // the records' runs of the site from `from` on
  r.RunWithoutLock([&] {  // (the records' own runs only)
    for (const BatchRecord& rec : records) rec.cuts->CollectGsns(gsns);
  });
  const GSN to = r.received->Get(site);
  const auto given = [&](GSN upto) {  // the runs below a cut
    return static_cast<std::size_t>(std::lower_bound(gsns.begin(), gsns.end(), upto) - gsns.begin());
  };
  std::vector<BatchPart> parts(records.size());
  std::vector<InsertionRunValue> ins;
  std::vector<DeletionRunValue> del;
  VectorTime cut = *r.received;
  GSN upto = from;
  DeltaRW::BatchPace fresh;
  DeltaRW::BatchPace& pace = r.from != nullptr ? r.from->GetBatchPace() : fresh;
  if (pace.runs == 0) pace.runs = kFirstBatchRuns;
  std::size_t& runs = pace.runs;
  for (bool first = true;; first = false) {
    r.YieldToWaiters();
    const bool watched = AnyWatched(OpsAfterUnlocking(r), records);
    if (watched && !pace.watched) runs = std::max(kFewestRunsPerWatchedBatch, runs / kWatchBeganDivisor);
    pace.watched = watched;
    const std::size_t before = given(upto);
    std::size_t k = before + runs;
    while (k < gsns.size() && gsns[k] <= upto) ++k;
    GSN next = 0;
    if (k < gsns.size())
      next = gsns[k];
    else if (first || upto < to)
      next = to;
    else
      break;
    upto = next;
    r.RunWithoutLock([&] {
      for (std::size_t i = 0; i < records.size(); ++i) {
        BatchPart& p = parts[i];
        records[i].cuts->Next(upto, ins, del, p.values);
        p.any = !ins.empty() || !del.empty();
        if (!p.any) continue;
        p.insertions.Assign(ins);
        p.deletions.Assign(del);
      }
    });
    // A copy may have begun to watch the lists while the lock was let go:
    // the batch is timed with or without the watch as it stands now.
    pace.watched = AnyWatched(OpsAfterUnlocking(r), records);
    const auto t0 = std::chrono::steady_clock::now();
    cut.Set(site, upto);
    AppliedChanges applied = first ? TakeMessageChanges(r) : AppliedChanges();
    for (std::size_t i = 0; i < records.size(); ++i) {
      BatchPart& p = parts[i];
      if (!p.any) continue;
      ApplyBatch(r, OpsAfterUnlocking(r), records[i], FindBatchTarget(r, records[i]), cut, p.insertions,
                 p.deletions, p.values, applied);
      p.insertions.Clear();
      p.deletions.Clear();
    }
    r.machine->TakeApplied(cut, r.from, applied);
    r.appliedBatches = true;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    runs = static_cast<std::size_t>(NextPacedSize(static_cast<int64>(runs), static_cast<int64>(given(upto) - before), ms,
                                                  pace.watched ? kWatchedBatchHoldMs : kBatchHoldMs,
                                                  pace.watched ? kFewestRunsPerWatchedBatch : kFewestRunsPerBatch,
                                                  kMostRunsPerBatch));
  }
}

void ReadVectorSection(DeltaSectionReader& r, VectorOps& ops) {
  Record rec;
  std::set<FieldId> seen;  // checking pass
  std::vector<BatchRecord> batched;  // apply pass, in batches
  int32 batchSite = 0;
  GSN batchFrom = 0;
  int64 wholeNodes = 0;  // of the records taken whole so far
  while (ReadRecordField(r, rec.field)) {
    const ReflectedClass& cls = ReadRecordClass(r);
    const octet* runsAt = r.in.GetCursor();
    std::optional<SiteIdCache> keep;
    int64 live = -1;
    if (r.checking && r.batches) {
      // (Only the connection's cache and the message's bytes: nothing of
      // the space.)
      r.RunWithoutLock([&] {
        ReadRuns(r, rec.runs, keep);
        live = LiveValueCount(rec.runs);
      });
      r.batches->unlocked = true;
    } else {
      ReadRuns(r, rec.runs, keep);
    }
    const InputArchive afterRuns = r.in;
    CheckRecordObject(r, rec.field);
    NotedRecord& note = r.Note();
    if (r.checking) {
      CheckRunRecord(r, rec.field, rec.runs, seen);
      NoteNewRuns(r, rec.field, rec.runs, note);
      if (!note.lacked.empty()) {
        CheckRecordTarget(r, kSection, rec.field, note, &cls);
        CheckPositionsFit(r.batches ? OpsAfterUnlocking(r) : ops, rec);
      }
    }
    const VectorTarget t = FindVectorTarget(r, cls, rec.field, note.held);
    VectorValues values(t.field.elements);
    {
      OidHighDeserialiserScope hook(r.oidHighs);
      r.in = ReadVectorValues(r.in, values);
    }
    if (r.checking || !r.batches) {
      if (values.Count() != (live >= 0 ? live : LiveValueCount(rec.runs)))
        ThrowDeserialisationException("A vector record's values do not match the live elements of its runs");
    }
    if (r.checking) {
      if (r.batches && t.field.elements.coding != VectorElementCoding::Raw) r.batches->possible = false;
      if (keep) r.keptVectorRuns->entries.push_back({runsAt, afterRuns, std::move(rec.runs), std::move(*keep)});
      continue;
    }
    if (note.held) {
      HoldRunRecord(kSection, rec.field, note);
      continue;
    }
    if (!t.live) {
      // (Runs this site holds already, or of an object replicated on
      // demand or deleted here.)
      TraceIgnoredRecord(kSection, rec.field, "the object is missing or deleted");
      continue;
    }
    if (!r.batches) {
      Apply(r, ops, rec, t, values);
      continue;
    }
    if (batched.empty()) {
      batchSite = r.sites->GetSiteNumber(r.batches->site);
      batchFrom = r.current->Get(batchSite);
    }
    BatchRecord& b = batched.emplace_back();
    b.field = rec.field;
    b.cls = &cls;
    b.nextSeq = rec.runs.nextSeq;
    std::vector<InsertionRunValue> ins;
    std::vector<DeletionRunValue> del;
    LocalVectorRuns(*r.sites, std::move(rec.runs), ins, del);
    // Taken whole only while the records' lists hold no more than
    // kMostNodesTakenWhole nodes (see ApplyWhole), counted before any list
    // is made: longer ones would be made only to be cut.
    bool whole = HoldsNothing(OpsAfterUnlocking(r), rec.field, t.field);
    if (whole) {
      wholeNodes += InsertionRunList::NodesToAssign(ins) + static_cast<int64>(del.size());
      whole = wholeNodes <= int64{kMostNodesTakenWhole};
    }
    r.RunWithoutLock([&] {
      if (!whole) {
        b.cuts = std::make_unique<CutRecords>(batchSite, batchFrom, std::move(ins), std::move(del), values.Buffer(),
                                              values.Elements().size);
        return;
      }
      b.whole = std::make_unique<WholeRecord>();
      b.whole->insertions.Assign(ins);
      b.whole->insertions.SetNextSequenceNumber(b.nextSeq);
      ins = {};
      b.whole->deletions.Assign(del);
      b.whole->values.Steal(values.Buffer());
      b.whole->size = values.Elements().size;
    });
  }
  if (!batched.empty()) ApplyInBatches(r, batched, batchSite, batchFrom);
}

void EstimateVectorSection(const std::set<FieldId>& fields, VectorOps& ops, const VectorTime& known,
                           std::span<const VectorTime> ends, std::vector<uint64>& perEnd,
                           VectorCutCursors* cursors) {
  perEnd.assign(ends.size() + 1, 0);
  // Each site's entries of the ends, ascending: an operation (s, g) goes
  // with the first end whose entry passes g (none: the whole delta only).
  std::vector<std::pair<int32, std::vector<GSN>>> entries;
  const auto entriesOf = [&](int32 site) -> const std::vector<GSN>& {
    for (const auto& [s, e] : entries)
      if (s == site) return e;
    std::vector<GSN> e;
    e.reserve(ends.size());
    for (const VectorTime& end : ends) e.push_back(end.Get(site));
    return entries.emplace_back(site, std::move(e)).second;
  };
  // Adds bytes for each of the runs (site, first + i), i < n, at and above
  // what the peer knows.
  const auto add = [&](int32 site, GSN first, int64 n, uint64 bytes) {
    const int64 from = std::max<int64>(first, known.Get(site)), to = int64{first} + n;
    if (from >= to) return;
    const std::vector<GSN>& e = entriesOf(site);
    std::size_t k = static_cast<std::size_t>(std::upper_bound(e.begin(), e.end(), from) - e.begin());
    for (int64 g = from; g < to; ++k) {
      const int64 next = k < e.size() ? std::min<int64>(to, e[k]) : to;
      perEnd[k] += static_cast<uint64>(next - g) * bytes;
      g = next;
    }
  };
  FieldIdToVectorInsertionsAndDeletionsMap& map = ops.GetMap();
  for (const FieldId& field : fields) {
    const auto it = map.Find(field);
    if (it == map.end()) continue;
    const ptr<IPersistable> persistable = TryBindObjectGivenOid(field.oid);
    if (!persistable) continue;
    const std::optional<VectorField> vf = VectorFieldAt(ResolvePath(field.path, AsIObject(persistable), false));
    if (!vf) continue;
    const uint64 size = static_cast<uint64>(vf->elements.size);
    VectorInsertionsAndDeletions& history = it.value();
    if (VectorCutCursor* cursor = cursors ? cursors->For(field, history, known, nullptr, vf->elements.size) : nullptr) {
      cursor->Estimate(known, ends, perEnd);
      continue;
    }
    const auto compact = [](int64 v) { return static_cast<uint64>(CompactUInt32Size(static_cast<uint32>(v))); };
    // (A site's slot in the cache takes a byte; positions at most the end.)
    const uint64 position = compact(std::max(history.insertions.End(), history.deletions.End()));
    history.insertions.ForEachStretchNotCoveredBy(known, [&](const InsertionRunValue& x, bool unit) {
      const int64 runs = unit ? x.count : 1, elements = unit ? 1 : x.count;
      add(x.site, x.gsn, runs,
          1 + compact(int64{x.gsn} + runs) + position + compact(elements) + compact(int64{x.seq} + runs) +
              static_cast<uint64>(elements) * size);
    });
    history.deletions.ForEachStretchNotCoveredBy(known, [&](const DeletionRunValue& x, bool) {
      add(x.site, x.gsn, 1, 1 + compact(x.gsn) + position + compact(x.count));
    });
  }
  for (std::size_t k = 1; k < perEnd.size(); ++k) perEnd[k] += perEnd[k - 1];
}

void FillVectorSection(std::set<FieldId>& pending, VectorOps& ops) {
  FieldIdToVectorInsertionsAndDeletionsMap& map = ops.GetMap();
  for (auto it = map.begin(); it != map.end(); ++it) pending.insert(it.key());
}

}  // namespace orvo
