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
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/VectorMerge.h"
#include "ovOperation/VectorRecord.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/Persistable.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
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
  t << " merged into a value that does not match the field's history: replicas may differ";
}

// What the writer keeps from one field to the next.
struct WriterScratch {
  std::vector<InsertionRunValue> insertions;
  std::vector<DeletionRunValue> deletions;
  std::vector<LiveRange> ranges;
};

void WriteRecord(DeltaSectionWriter& w, FieldIdToVectorInsertionsAndDeletionsMap& map, const FieldId& field,
                 WriterScratch& s) {
  const ptr<IPersistable> persistable = TryBindObjectGivenOid(field.oid);
  if (!persistable) return;  // missing or deleted
  const auto it = map.Find(field);
  if (it == map.end()) return;
  VectorInsertionsAndDeletions& history = it.value();
  const ptr<IObject> object = AsIObject(persistable);
  const std::optional<VectorField> vf = VectorFieldAt(ResolvePath(field.path, object, false));
  if (!vf) return;
  if (vf->elements.coding == VectorElementCoding::NotSendable) {
    TraceIgnoredRecord(kSection, field, "its elements are pointers or references, which are never sent");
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
struct Target {
  ptr<IObject> live;
  VectorField field;
};

Target FindTarget(DeltaSectionReader& r, const ReflectedClass& cls, const FieldId& field) {
  Target t;
  // The checking pass looks at the object, when there is one, only to find
  // the field's type without making a throwaway instance.
  ptr<IObject> live;
  if (!r.checking) {
    live = FindLiveObject(r, field.oid);
  } else if (!r.oidHighs->IsNewSpace(field.oid.high)) {
    // (A space new in the message has a provisional number here.)
    if (const ptr<IPersistable> p = TryBindObjectGivenOid(field.oid)) live = AsIObject(p);
  }
  if (live && live.GetReflectedClass() == &cls) {
    if (std::optional<VectorField> vf = VectorFieldAt(ResolvePath(field.path, live, !r.checking))) {
      if (!r.checking) t.live = live;
      t.field = *vf;
      return t;
    }
  } else if (live && !r.checking) {
    TraceIgnoredRecord(kSection, field, "the object is of another class");
  }
  std::optional<VectorField> vf = VectorFieldAt(ResolvePath(field.path, AsIObject(cls.Create()), true));
  if (!vf) ThrowDeserialisationException("A vector record names a field that is no vector of values");
  if (vf->elements.coding == VectorElementCoding::NotSendable)
    ThrowDeserialisationException("A vector record carries pointers or references");
  t.field = *vf;
  return t;
}

void Apply(DeltaSectionReader& r, VectorOps& ops, const Record& rec, const Target& t, VectorValues& values) {
  InsertionRunList insertions;
  DeletionRunList deletions;
  MakeLocalVectorRuns(*r.sites, rec.runs, insertions, deletions);
  VectorTime common;
  common.Meet(*r.current, *r.received);
  if (!DropKnownInsertions(common, insertions, deletions, values.Buffer(), values.Kind())) return;
  VectorInsertionsAndDeletions& history = ops.GetMap()[rec.field];
  InvalidateModelField(rec.field.path, t.live.Object);
  GetThreadPSpace()->MarkPersistableAsDirtyWithoutTrace(QueryIPersistable(t.live));
  ListenerSink sink(t.live, rec.field.path, t.field.vector);
  try {
    if (!MergeRemoteVectorRuns(history, common, *r.sites, insertions, deletions, rec.runs.nextSeq, values.Buffer(),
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

void WriteVectorSection(DeltaSectionWriter& w, VectorOps& ops) {
  FieldIdToVectorInsertionsAndDeletionsMap& map = ops.GetMap();
  WriterScratch scratch;
  for (const FieldId& field : w.pending.vectors) WriteRecord(w, map, field, scratch);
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

// Checking pass: whether the record holds a run this site's time lacks.
bool BringsNewRuns(const DeltaSectionReader& r, const WireVectorRuns& runs) {
  for (const WireInsertionRun& run : runs.insertions)
    if (IsNewOperation(r, run.site, run.gsn)) return true;
  for (const WireDeletionRun& run : runs.deletions)
    if (IsNewOperation(r, run.site, run.gsn)) return true;
  return false;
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

void ReadVectorSection(DeltaSectionReader& r, VectorOps& ops) {
  Record rec;
  std::set<FieldId> seen;  // checking pass
  while (ReadRecordField(r, rec.field)) {
    const ReflectedClass& cls = ReadRecordClass(r);
    const octet* runsAt = r.in.GetCursor();
    std::optional<SiteIdCache> keep;
    ReadRuns(r, rec.runs, keep);
    const InputArchive afterRuns = r.in;
    CheckRecordObject(r, rec.field);
    if (r.checking) {
      CheckRunRecord(r, rec.field, rec.runs, seen);
      if (BringsNewRuns(r, rec.runs)) {
        CheckRecordTarget(r, kSection, rec.field, &cls);
        CheckPositionsFit(ops, rec);
      }
    }
    const Target t = FindTarget(r, cls, rec.field);
    VectorValues values(t.field.elements);
    {
      OidHighDeserialiserScope hook(r.oidHighs);
      r.in = ReadVectorValues(r.in, values);
    }
    if (values.Count() != LiveValueCount(rec.runs))
      ThrowDeserialisationException("A vector record's values do not match the live elements of its runs");
    if (r.checking) {
      if (keep) r.keptVectorRuns->entries.push_back({runsAt, afterRuns, std::move(rec.runs), std::move(*keep)});
      continue;
    }
    if (!t.live) {
      // (Runs this site holds already, or of an object replicated on
      // demand: the checking pass refused any other.)
      TraceIgnoredRecord(kSection, rec.field, "the object is missing or deleted");
      continue;
    }
    Apply(r, ops, rec, t, values);
  }
}

void FillVectorSection(std::set<FieldId>& pending, VectorOps& ops) {
  FieldIdToVectorInsertionsAndDeletionsMap& map = ops.GetMap();
  for (auto it = map.begin(); it != map.end(); ++it) pending.insert(it.key());
}

}  // namespace orvo
