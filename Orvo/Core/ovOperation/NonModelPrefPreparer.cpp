/*
 * Gives OIDs to the new objects reachable from a value of a persistent object and records their
 * creation, places, moves and vector insertions in the working set's history. Walk follows the
 * reflection byte code down to the references, and Prepare decides what each one needs. New
 * objects go onto pending_, and Finish walks their contents until none are left. WalkValue ends
 * with Finish, while PrepareReference does not, so its caller has to. A null position means that
 * no place is recorded.
 */
#include "ovOperation/NonModelPrefPreparer.h"

#include <algorithm>
#include <cstring>

#include "ovObject/GenericContainers.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/PositionIntervals.h"
#include "ovOperation/ValueWalk.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/PrefVisitors.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/PathStreams.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

namespace {

// Cuts a path back to its size at construction.
class PositionMark {
 public:
  explicit PositionMark(FieldId* position) : position_(position), size_(position ? position->path.GetSize() : 0) {}
  ~PositionMark() {
    // Pops whatever was pushed since construction, one index or a long map key alike, and does so
    // when the walk throws too. The path must not have become shorter meanwhile.
    if (position_) position_->path.Pop(position_->path.GetSize() - size_);
  }
  PositionMark(const PositionMark&) = delete;
  PositionMark& operator=(const PositionMark&) = delete;

 private:
  FieldId* position_;
  ssize32 size_;
};

const ReflectedClass& ClassOfCode(const ReflectionByteCode& u) {
  // A byte code may give its class directly; otherwise the class is looked up by type name.
  if (const ReflectedClass* c = u.GetReflectedClass()) return *c;
  return FindReflectedClass(u.GetTypeName());
}

}  // namespace

NonModelPrefPreparer::NonModelPrefPreparer(WorkingSet& ws, RunStamp stamp, PreparedObjects& out)
    : ws_(ws),
      oidOps_(ws.GetCompOps().GetOidOps()),
      space_(RequireThreadPSpace("NonModelPrefPreparer")),
      savedHigh_(space_.GetOidHighForOidAllocations()),
      stamp_(stamp),
      out_(out) {
  // Until the destructor runs, this thread's PSpace allocates under the working set's own OidHigh.
  // Preparers nested on one thread must end in reverse order, or the wrong saved value is put
  // back.
  space_.SetOidHighForOidAllocations(ws.ownOidHigh, false);
}

NonModelPrefPreparer::~NonModelPrefPreparer() { space_.SetOidHighForOidAllocations(savedHigh_, false); }

void NonModelPrefPreparer::WalkValue(ptr<IPersistable> holder, ReflectionByteCode type, void* value, FieldId* position) {
  Walk(holder, type, value, position);
  Finish();
}

void NonModelPrefPreparer::PrepareReference(ptr<IPersistable> holder, PrefBase& reference, const FieldId* position) {
  Prepare(holder, reference, position);
}

void NonModelPrefPreparer::Finish() {
  // A work list, not recursion: a chain of new objects may be long.
  while (!pending_.empty()) {
    // Copied out and popped before the walk, because the walk may push more objects and back()
    // would then be another one.
    const ptr<IPersistable> object = pending_.back();
    pending_.pop_back();
    const ReflectedClass* c = object.GetReflectedClass();
    // Places inside a new object start from its own OID with an empty path, not from the path that
    // led to it.
    FieldId inside(GetOid(object), Path());
    if (c != nullptr) WalkClass(object, *c, object.Object, &inside);
    // Whatever else it holds gets an OID next to it.
    AllocateOidsReachablePrefVisitor rest(space_, inside.oid.low);
    object.VisitPrefs(rest);
  }
}

void NonModelPrefPreparer::Walk(ptr<IPersistable> holder, ReflectionByteCode type, void* value, FieldId* position) {
  // Leaves type at the underlying type and collects the qualifiers passed on the way.
  const uint32 qualifiers = type.AdvanceToUnderlyingType2();
  // Nothing inside an assigned-as-a-whole value is placed.
  if (qualifiers & QualifierBit(EByteCodeQualifier::Assignable)) position = nullptr;
  const bool movable = (qualifiers & QualifierBit(EByteCodeQualifier::Movable)) != 0;
  switch (type.ReadType()) {
    case FT_PREF:
    case FT_CREF: {
      auto& reference = *static_cast<PrefBase*>(value);
      // The target of a reference without the Movable qualifier is still made persistent, but gets
      // no place.
      if (reference.IsSet()) Prepare(holder, reference, movable ? position : nullptr);
      return;
    }
    case FT_CLASS:
      WalkClass(holder, ClassOfCode(type), value, position);
      return;
    case FT_VARIANT: {
      const ReflectedVariant* v = type.GetReflectedVariant();
      if (v != nullptr && v->Ops.VisitPrefs != nullptr) {
        // The visitor is not given the position, so references inside a variant are prepared
        // without a place.
        PrepareNonModelPrefVisitor visitor(*this, holder);
        v->Ops.VisitPrefs(visitor, value, v->Size, 1);
      }
      return;
    }
    case FT_ARRAY:
    case FT_DYNARRAY: {
      const bool fixed = type.ReadType() == FT_ARRAY;
      int32 n = 0;
      // A fixed array's code byte is followed by a 4-byte length, so its element type starts at
      // offset 5. A dynamic array has no length there: its element type starts at 1 and the count
      // comes from the buffer, 24 bytes of 8-byte elements making 3.
      ReflectionByteCode element(type.Cursor + (fixed ? 5 : 1), type.Strings, type.MapTables);
      const ssize32 size = element.GetTypeSize();
      if (size <= 0) return;
      void* elements = value;
      if (fixed) {
        // Copied bytewise, as the length follows a single code byte and may be unaligned.
        std::memcpy(&n, type.Cursor + 1, 4);
      } else {
        auto& buffer = *static_cast<RawBuffer*>(value);
        elements = buffer.Data();
        n = buffer.SizeBytes() / size;
      }
      for (int32 i = 0; i < n; ++i) {
        PositionMark mark(position);
        if (position) position->path.PushIndex(static_cast<uint32>(i));
        Walk(holder, element, OffsetPtr(elements, int64{i} * size), position);
      }
      return;
    }
    case FT_VECTOR: {
      ReflectionByteCode element(type.Cursor + 1, type.Strings, type.MapTables);
      ReflectionByteCode probe = element;
      // Looks through a copy, so that element keeps its qualifiers for GetTypeSize and Walk.
      const bool ownsElements = (probe.AdvanceToUnderlyingType2() & QualifierBit(EByteCodeQualifier::Movable)) != 0;
      const ETypeByteCode code = static_cast<ETypeByteCode>(probe.ReadType());
      const ssize32 size = element.GetTypeSize();
      if (size <= 0) return;
      auto& buffer = *static_cast<RawBuffer*>(value);
      // The size must match because RecordAsInserted and CoverNulls treat the buffer as an array
      // of PrefBase.
      const bool references =
          position != nullptr && (code == FT_PREF || code == FT_CREF) && size == static_cast<ssize32>(sizeof(PrefBase));
      if (references && !ownsElements) {
        // This also covers the nulls and prepares the elements, so nothing is left to do here.
        RecordAsInserted(holder, buffer, *position);
        return;
      }
      // A null in a new object's vector that owns its elements leaves a
      // covered position, as a peer reads its contents.
      if (references) CoverNulls(holder, buffer, *position);
      // Counted after CoverNulls, which may have shortened the buffer.
      const int32 n = buffer.SizeBytes() / size;
      for (int32 i = 0; i < n; ++i) {
        void* e = OffsetPtr(buffer.Data(), int64{i} * size);
        if (ownsElements) {
          auto& reference = *static_cast<PrefBase*>(e);
          // Owned elements get the position of the vector itself, without an index.
          if (reference.IsSet()) Prepare(holder, reference, position);
        } else {
          Walk(holder, element, e, nullptr);
        }
      }
      return;
    }
    case FT_SET: {
      auto& tree = *static_cast<PrefBase*>(value);
      if (qualifiers & QualifierBit(EByteCodeQualifier::Assignable)) {
        // An assignable set is replaced as a whole: only the reference to its tree is prepared,
        // without a place.
        if (tree.IsSet()) Prepare(holder, tree, nullptr);
        return;
      }
      ReflectionByteCode element(type.Cursor + 1, type.Strings, type.MapTables);
      const bool ownsElements = (element.AdvanceToUnderlyingType2() & QualifierBit(EByteCodeQualifier::Movable)) != 0;
      if (!ownsElements || type.MapTables == nullptr || type.MapTables[0] == nullptr) return;
      const ptr<IXSet> set(value, static_cast<const IXSet::Table*>(type.MapTables[0]));
      IteratorGuard it{set.GetIterator()};
      for (const void* key; it.it && (key = it.it.GetElement()) != nullptr; it.it.Next()) {
        auto& reference = *static_cast<PrefBase*>(const_cast<void*>(key));
        if (reference.IsSet()) Prepare(holder, reference, position);
      }
      return;
    }
    case FT_MAP: {
      auto& tree = *static_cast<PrefBase*>(value);
      if (qualifiers & QualifierBit(EByteCodeQualifier::Assignable)) {
        if (tree.IsSet()) Prepare(holder, tree, nullptr);
        return;
      }
      if (type.MapTables == nullptr || type.MapTables[0] == nullptr) return;
      const ptr<IXMap> map(value, static_cast<const IXMap::Table*>(type.MapTables[0]));
      if (map.size() == 0) return;
      // The first table belongs to this map, so the value type gets the tables after it, which a
      // map nested in the value needs.
      ReflectionByteCode valueType(type.Cursor + 1, type.Strings, type.MapTables + 1);
      // Steps over the key type, which comes before the value type in the byte code.
      valueType.ScanType();
      const ssize32 payloadOffset = map.GetPayloadOffset();
      const ptr<IKeyType> keys = map.GetKeyType();
      IteratorGuard it{map.GetIterator()};
      for (const void* entry; it.it && (entry = it.it.GetElement()) != nullptr; it.it.Next()) {
        void* payload = OffsetPtr(const_cast<void*>(entry), payloadOffset);
        if (position == nullptr) {
          // Without a position the key need not be serialised, as no path is built.
          Walk(holder, valueType, payload, nullptr);
          continue;
        }
        PositionMark mark(position);
        {
          PathAsOutputStream stream;
          {
            // The path step of a map entry is its serialised key. The archive is flushed and ends
            // with this scope before the stream's bytes are appended to the path.
            Archive ar(&stream);
            keys.SerialiseVariable(ar, entry);
            ar.Flush();
          }
          position->path.Append(stream.path.GetBytes(), stream.path.GetSize());
        }
        Walk(holder, valueType, payload, position);
      }
      return;
    }
    default:
      return;
  }
}

void NonModelPrefPreparer::WalkClass(ptr<IPersistable> holder, const ReflectedClass& c0, void* value, FieldId* position) {
  const ReflectedClass* c = &c0;
  if (const ReflectedModelField* embedded = c->GetEmbeddedModel()) {
    // From here on value and c are those of the embedded model, so the indices pushed below count
    // the model's fields, not the outer class's.
    value = OffsetPtr(value, embedded->Offset);
    c = &FindReflectedClass(embedded->Name);
  }
  if (position != nullptr && c->GetNumModelFields() > 0) {
    for (ssize32 i = 0; i < c->GetNumModelFields(); ++i) {
      const ReflectedModelField& f = c->GetModelField(i);
      // Absent fields are skipped but still count: with field 1 absent, fields 0 and 2 keep the
      // indices 0 and 2 in their paths.
      if (!f.Present()) continue;
      PositionMark mark(position);
      position->path.PushIndex(static_cast<uint32>(i));
      Walk(holder, GetModelFieldByteCode(*c, f), OffsetPtr(value, f.Offset), position);
    }
    return;
  }
  // Reached without a position or without model fields. A class with interfaces reports its
  // references through its own VisitPrefs, and its fields are not walked even when it is not an
  // IPersistable.
  if (c->GetNumInterfaces() > 0) {
    const ptr<IPersistable> p = QueryIPersistable(ptr<IObject>(value, c->IObjectTable));
    if (p) {
      PrepareNonModelPrefVisitor visitor(*this, holder);
      p.VisitPrefs(visitor);
    }
    return;
  }
  for (ssize32 i = 0; i < c->GetNumModelFields(); ++i) {
    const ReflectedModelField& f = c->GetModelField(i);
    if (f.Present()) Walk(holder, GetModelFieldByteCode(*c, f), OffsetPtr(value, f.Offset), nullptr);
  }
  for (ssize32 i = 0; i < c->GetNumFields(); ++i) {
    const ReflectedField& f = c->GetField(i);
    Walk(holder, GetFieldByteCode(*c, f), OffsetPtr(value, f.Offset), nullptr);
  }
}

void NonModelPrefPreparer::RecordAsInserted(ptr<IPersistable> holder, RawBuffer& vector, const FieldId& position) {
  const int32 n = vector.SizeBytes() / static_cast<int32>(sizeof(PrefBase));
  if (n == 0) return;
  PositionIntervals& tombstones = oidOps_.Tombstones()[position];
  // Taken before InsertPositions changes the intervals. The tombstones and the insertion run must
  // receive the same x and n, or the two records would disagree about which positions were
  // inserted.
  const int32 x = tombstones.ExtendedPositionOf(0);
  tombstones.InsertPositions(x, n, false);
  oidOps_.Insertions()[position].Insert(stamp_, x, n);
  out_.refVectors.push_back(position);
  // Comes after the insertion, so the nulls have positions to cover. For A, null, B three
  // positions are inserted, then the one at 1 is deleted and two elements remain.
  CoverNulls(holder, vector, position);
  auto* first = reinterpret_cast<PrefBase*>(vector.Data());
  // The count is taken anew, since CoverNulls may have shortened the vector and n would run past
  // its end.
  for (int32 i = 0, live = vector.SizeBytes() / static_cast<int32>(sizeof(PrefBase)); i < live; ++i)
    Prepare(holder, first[i], &position);
}

void NonModelPrefPreparer::CoverNulls(ptr<IPersistable> holder, RawBuffer& vector, const FieldId& position) {
  auto* first = reinterpret_cast<PrefBase*>(vector.Data());
  const int32 n = vector.SizeBytes() / static_cast<int32>(sizeof(PrefBase));
  // With no nulls, as in an empty vector, neither the buffer nor the history is touched.
  if (std::all_of(first, first + n, [](const PrefBase& p) { return p.IsSet(); })) return;
  PositionIntervals& tombstones = oidOps_.Tombstones()[position];
  PositionIntervals::Ranges covered;
  int32 kept = 0;
  for (int32 i = 0; i < n; ++i) {
    if (first[i].IsSet()) {
      first[kept++] = first[i];
    } else {
      // kept is the null's live position, because the nulls before it are already deleted. For A,
      // null, B, null this deletes at 1, moves B to 1, then deletes at 2.
      tombstones.Delete(kept, 1, covered);
    }
  }
  vector.SetSizeBytes(kept * static_cast<int32>(sizeof(PrefBase)));
  InvalidateModelField(position.path, holder.Object);
}

void NonModelPrefPreparer::Prepare(ptr<IPersistable> holder, PrefBase& reference, const FieldId* position) {
  const OID oid = reference.GetOid();  // refreshed from a cached object that has one
  if (!oid.IsNull()) {
    if (position != nullptr) {
      // An object that already has an OID is only placed anew; it is not queued, so its contents
      // are not walked again.
      oidOps_.Places()[oid] = *position;
      // The object's position changes: the change is stamped like a
      // removal, so that a peer initialised later, or one that holds the
      // Vdom of an earlier removal, takes it.
      Vdom& v = oidOps_.Removals()[oid];
      v.Set(stamp_.site, stamp_.gsn + 1);
      v.site = stamp_.site;
      out_.moved.push_back(oid);
    }
    return;
  }
  const ptr<IPersistable> object = reference.GetUnpersistedObject();
  if (!object) return;
  const ReflectedClass* c = object.GetReflectedClass();
  if (c != nullptr && c->ReplicateOnDemand()) {
    // An object replicated on demand is only declared: it gets no place or creation record here
    // and is not queued.
    DeclareRodObject(holder, object);
    return;
  }
  MakeNewPersistent(holder, object);
  // Asked again because the first answer was null; the object has received its OID in between.
  const OID made = reference.GetOid();
  if (position != nullptr && !made.IsNull()) oidOps_.Places().Insert(made, *position);
  // Cycles end because an object has its OID before its contents are walked: if A and B refer to
  // each other, B's reference to A takes the branch for existing OIDs and A is not queued twice.
  pending_.push_back(object);
}

void NonModelPrefPreparer::MakeNewPersistent(ptr<IPersistable> holder, ptr<IPersistable> object) {
  // The holder must already have an OID, as its low part is passed along for the new object.
  space_.MakeObjectPersist(GetOid(holder).low, object);
  const OID oid = GetOid(object);
  oidOps_.CreatedBySite()[stamp_.site].push_back(t_oids{stamp_.gsn, oid});
  out_.created.push_back(oid);
  // Runs last, when the object has its OID and its creation is recorded.
  object.OnCreate(true);
}

void NonModelPrefPreparer::DeclareRodObject(ptr<IPersistable> holder, ptr<IPersistable> object) {
  // 0 means that no OID space for these objects exists yet. The first one makes it and reports it
  // once in newRodOidHighs; later ones reuse it.
  if (ws_.rodOidHigh == 0) {
    ws_.rodOidHigh = ws_.NewRodOidSpace(stamp_);
    out_.newRodOidHighs.push_back(ws_.rodOidHigh);
  }
  struct Restore {
    PSpace& space;
    OidHigh own;
    // Goes back to the working set's own OidHigh, not to savedHigh_, because this preparer
    // continues to allocate there. It also runs when DeclareReachable throws.
    ~Restore() { space.SetOidHighForOidAllocations(own, false); }
  } restore{space_, ws_.ownOidHigh};
  space_.SetOidHighForOidAllocations(ws_.rodOidHigh, true);
  space_.DeclareReachable(holder, object, true);
  // The sessions offer it to their custodian peers.
  if (ws_.machine != nullptr) ws_.machine->InvalidateRodAgents(nullptr);
}

}  // namespace orvo
