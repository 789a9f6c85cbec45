// The offset section of a delta message: per counter field the running
// totals of the sites that the peer lacks.
//
//   FieldId through the FieldId cache       (the null FieldId ends it)
//   compact count n; n times the site through the SiteId cache, the
//   compact GSN and the total as 8 raw little-endian bytes
//
// Totals make offsets idempotent: the receiver adds the difference between
// a newer total and its own of that site.
#include <optional>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/DGSystem.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/RemoteAssignment.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

void WriteOffsetSection(DeltaSectionWriter& w, OffsetOps& ops) {
  FieldIdToOffsetOpsOnInt64FieldMap& map = ops.GetMap();
  std::vector<OffsetOpsOnInt64Field::Entry> entries;
  for (const FieldId& field : w.pending.offsets) {
    const auto it = map.Find(field);
    if (it == map.end() || !SelectOffsetsForPeer(it.value(), w.known, entries)) continue;
    std::erase_if(entries, [&](const auto& e) { return w.Beyond(RunStamp{e.first, e.second.gsn}); });
    if (entries.empty()) continue;
    ++w.records;
    WriteCachedFieldId(w.ar, w.caches.fieldIds, w.oidHighs, field);
    WriteOffsetEntries(w.ar, w.caches.siteIds, w.sites, entries);
  }
  WriteSectionEnd(w);
  w.pending.offsets.clear();
}

void ReadOffsetSection(DeltaSectionReader& r, OffsetOps& ops) {
  FieldId field;
  std::vector<WireOffset> wire;
  while (ReadRecordField(r, field)) {
    CheckRecordObject(r, field);
    r.in = ReadOffsetEntries(r.in, *r.siteIds, wire);
    NotedRecord& note = r.Note();
    if (r.checking) {
      CheckRecordPath(r, field);
      for (const WireOffset& e : wire) r.NoteLacked(note, e.site, e.op.gsn);
      if (!note.lacked.empty()) CheckRecordTarget(r, "offset", field, note);
      continue;
    }
    if (note.held) {
      TraceHeldRecord("offset", field, note);
      continue;
    }
    ApplyRemoteOffsets(r, ops, field, wire, "offset");
  }
}

void ApplyRemoteOffsets(DeltaSectionReader& r, OffsetOps& ops, const FieldId& field, std::span<const WireOffset> wire,
                        const char* section) {
  const ptr<IObject> object = FindLiveObject(r, field.oid);
  if (!object) {
    // (Totals this site holds already, or of an object replicated on
    // demand: the checking pass refused any other.)
    TraceIgnoredRecord(section, field, "the object is missing or deleted");
    return;
  }
  std::optional<ResolvedField> at;
  try {
    at = ResolvePath(field.path, object, true);
  } catch (const IException&) {
    // The checking pass resolved the path in an instance of the class.
  }
  if (!at) {
    TraceIgnoredRecord(section, field, "the path names no field of the object");
    return;
  }
  const std::vector<OffsetOpsOnInt64Field::Entry> received = MakeLocalOffsets(*r.sites, wire);
  int64 delta = 0;
  if (!MergeRemoteOffsets(ops.GetMap()[field], received, delta)) return;
  PSpace* space = r.machine->GetPSpace();
  space->MarkPersistableAsDirtyWithoutTrace(QueryIPersistable(object));
  space->GetCSpace()->GetDGSystem().GetDgiNodeMap().Invalidate(field.path, object.Object);
  AddOffsetToField(at->address, at->type.GetUnderlyingType(), delta);
  FireOnOffset(object, field.path, at->address, delta);
  r.applied->offsets.push_back(field);
}

void FillOffsetSection(std::set<FieldId>& pending, OffsetOps& ops, const VectorTime& peer) {
  FieldIdToOffsetOpsOnInt64FieldMap& map = ops.GetMap();
  for (auto it = map.begin(), end = map.end(); it != end; ++it) {
    for (const auto& [site, op] : it.value().Entries()) {
      if (op.gsn < peer.Get(site)) continue;
      pending.insert(it.key());
      break;
    }
  }
}

}  // namespace orvo
