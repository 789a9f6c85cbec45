/*
 * Keeps the record of which position owns each object in step with the reference fields that hold
 * the objects. Two paths share the maps in OidOps. Local edits arrive as field events or reference
 * arrays, and their effect goes into the placements, deleted positions, insertion runs and removal
 * stamps. Changes from peers start from a FieldId instead: the holder is bound and marked dirty,
 * the field's kind picks the edit, and listeners are notified. Place joins the two by emptying the
 * old field before it records the new position. A separate search walks reflected values to find
 * the vector holding an object that has no placement.
 */
#include "ovOperation/ObjectPlacement.h"

#include <algorithm>

#include "ovObject/FieldNotification.h"
#include "ovObject/Reflection.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/TypeOpsTemplates.h"
#include "ovOperation/NonModelPrefPreparer.h"
#include "ovOperation/ValueWalk.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/WorkingSet.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/MapField.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/PathStreams.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

namespace {

const PrefBase& ReferenceAt(const void* elements, ssize32 stride, ssize32 i) {
  return *typeops::At<const PrefBase>(elements, stride, i);
}

ssize32 StrideOf(const ModelFieldEvent& e) {
  // An event without an element size is taken to carry bare references packed one after another,
  // so the stride falls back to the size of one reference.
  return e.ElementSize > 0 ? e.ElementSize : static_cast<ssize32>(sizeof(PrefBase));
}

void PrepareElements(WorkingSet& ws, RunStamp s, const FieldId& field, const ModelFieldEvent& e, PreparedObjects& out) {
  const ptr<IPersistable> holder = QueryIPersistable(e.Object);
  NonModelPrefPreparer preparer(ws, s, out);
  for (ssize32 i = 0; i < e.Count; ++i) {
    // The event exposes its elements as const, but preparing a reference needs it mutable, hence
    // the cast. Null references are passed over.
    auto& reference = const_cast<PrefBase&>(ReferenceAt(e.Elements, StrideOf(e), i));
    if (reference.IsSet()) preparer.PrepareReference(holder, reference, &field);
  }
  preparer.Finish();
}

}  // namespace

void RecordRefVectorInsert(WorkingSet& ws, RunStamp s, const FieldId& field, const ModelFieldEvent& e,
                           PreparedObjects& out) {
  PrepareElements(ws, s, field, e, out);
  OidOps& ops = ws.GetCompOps().GetOidOps();
  PositionIntervals& tombstones = ops.Tombstones()[field];
  // The live index must be translated before the new positions are opened, and the same x then
  // serves both records. With extended position 0 deleted, an insert of 3 at live index 2 gives x
  // = 3, opens positions 3 to 5 as live ones and records a run of 3 at 3.
  const int32 x = tombstones.ExtendedPositionOf(e.Index);
  tombstones.InsertPositions(x, e.Count, false);
  ops.Insertions()[field].Insert(s, x, e.Count);
}

void RecordSetInsert16(WorkingSet& ws, RunStamp s, const FieldId& field, const ModelFieldEvent& e,
                       PreparedObjects& out) {
  PrepareElements(ws, s, field, e, out);
}

void DetachRefs(OidOps& ops, RunStamp s, const PrefBase* references, ssize32 stride, ssize32 count,
                std::vector<OID>& detached) {
  for (ssize32 i = 0; i < count; ++i) {
    const PrefBase& r = ReferenceAt(references, stride, i);
    if (!r.IsSet()) continue;
    const OID oid = r.GetOid();
    if (oid.IsNull()) continue;
    ops.Places().Erase(oid);
    Vdom& v = ops.Removals()[oid];
    // The stamp is one past the run's gsn: a run with gsn 7 stores 8 for its site.
    v.Set(s.site, s.gsn + 1);
    v.site = s.site;
    detached.push_back(oid);
  }
}

bool ForgetCreated(OidOps& ops, OID oid) {
  SiteNumTot_oidsMap& created = ops.CreatedBySite();
  for (auto it = created.begin(), end = created.end(); it != end; ++it) {
    TOidsVector& list = it.value();
    for (auto e = list.begin(); e != list.end(); ++e) {
      if (e->oid != oid) continue;
      list.erase(e);
      // The list was edited in place inside the tree's leaf, so the leaf has to be marked by hand.
      // This comes before the possible Erase of the key, after which the iterator can't be relied
      // on; the loops are left at once for the same reason.
      it.GetLeaf()->MarkDirty();
      if (list.empty()) created.Erase(it.key());
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Placements from peers

namespace {

// The field's type after its qualifiers, the cursor left at the code.
ETypeByteCode TypeCodeOf(ReflectionByteCode type) {
  // The byte code is passed by value, so moving the cursor here leaves the caller's copy where it
  // was.
  type.AdvanceToUnderlyingType2();
  return static_cast<ETypeByteCode>(type.ReadType());
}

ETypeByteCode PositionKind(ETypeByteCode code) {
  switch (code) {
    case FT_PREF:
    case FT_CREF:
      return FT_PREF;
    case FT_VECTOR:
    case FT_SET:
      return code;
    default:
      return FT_VOID;
  }
}

// Removes from a vector of references the first element holding oid.
void RemoveFromVector(OidOps& ops, const FieldId& old, const BoundPosition& at, OID oid) {
  ReflectionByteCode type = at.field->type;
  type.AdvanceToUnderlyingType2();
  // The element type starts one code after the vector's own. Its size is the divisor below, so a
  // size of zero or less ends the removal early. For example, a 24-byte buffer of 8-byte elements
  // gives n = 3.
  const ReflectionByteCode element(type.Cursor + 1, type.Strings, type.MapTables);
  const ssize32 size = element.GetTypeSize();
  if (size <= 0) return;
  auto& buffer = *static_cast<RawBuffer*>(at.field->address);
  const int32 n = buffer.SizeBytes() / size;
  int32 i = 0;
  while (i < n && ReferenceAt(buffer.Data(), size, i).GetOid() != oid) ++i;
  if (i == n) return;
  PositionIntervals& tombstones = ops.Tombstones()[old];
  const int32 x = tombstones.ExtendedPositionOf(i);
  // Both live indexes are read before the position is covered, since afterwards x would no longer
  // count as live and the range would be empty. With extended position 1 already deleted, an
  // object found at i = 2 gives x = 3, w = 2 and v = 3, so one element is erased at byte offset 2
  // * size and listeners are told of the range 2 to 3.
  const int32 w = tombstones.LiveIndexOf(x);
  const int32 v = tombstones.LiveIndexOf(x + 1);
  tombstones.Cover(x, x + 1);
  if (w >= v) return;
  buffer.Erase(w * size, size);
  FireOnVectorErase(false, AsIObject(at.holder), old.path, at.field->address, w, v);
  FireEndVectorFieldNotification(false, AsIObject(at.holder), old.path, at.field->address);
}

// A set field of references bound from the store, its tree's key and value
// types checked against the set's declared ones through the set's own table
// (CorruptLSSException when the store's ids resolved them to others), before
// a reference is inserted or erased by its raw key.
const PrefBase& TypedSetOfReferences(const ResolvedField& field) {
  ReflectionByteCode type = field.type;
  type.AdvanceToUnderlyingType();
  // The key type returned by the call is dropped, as the call is made only for its check. Without
  // a table the check is skipped and the reference is returned as it is.
  if (type.MapTables != nullptr && type.MapTables[0] != nullptr)
    ptr<IXSet>(field.address, static_cast<const IXSet::Table*>(type.MapTables[0])).GetKeyType();
  return *static_cast<const PrefBase*>(field.address);
}

}  // namespace

BoundPosition BindPosition(const FieldId& position) {
  PSpace& space = RequireThreadPSpace("BindPosition");
  BoundPosition at{space.BindObject(position.oid), std::nullopt};
  const ptr<IObject> object = AsIObject(at.holder);
  // This first pass only asks whether the path resolves. The resolving pass that marks leaves runs
  // only after it has succeeded.
  at.field = ResolvePath(position.path, object, false);
  // A map entry on the path lives in a leaf of the map's tree, a persistent
  // object of its own: resolving again through the entries found marks
  // those leaves dirty (it creates nothing), so that the change is stored.
  if (at.field) at.field = ResolvePath(position.path, object, true);
  // Invalidation and the dirty mark happen even when the path did not resolve, so a caller that
  // then finds no field has still dirtied the holder.
  InvalidateModelField(position.path, object.Object);
  space.MarkPersistableAsDirtyWithoutTrace(at.holder);
  return at;
}

ETypeByteCode KindOfPosition(const FieldId& position) {
  const ptr<IPersistable> holder = RequireThreadPSpace("KindOfPosition").BindObject(position.oid);
  const std::optional<ResolvedField> field = ResolvePath(position.path, AsIObject(holder), false);
  return field ? PositionKind(TypeCodeOf(field->type)) : FT_VOID;
}

void RemoveFromOwner(OidOps& ops, const FieldId& old, OID oid) {
  const BoundPosition at = BindPosition(old);
  if (!at.field) return;
  switch (PositionKind(TypeCodeOf(at.field->type))) {
    case FT_PREF: {
      auto& reference = *static_cast<PrefBase*>(at.field->address);
      // The reference is cleared only while it still holds this object; if another one has since
      // been assigned there, it stays.
      if (reference.GetOid() == oid) reference = PrefBase();
      FireOnAssign(false, AsIObject(at.holder), old.path, at.field->address);
      return;
    }
    case FT_VECTOR:
      RemoveFromVector(ops, old, at, oid);
      return;
    case FT_SET: {
      const PrefBase key(oid);
      EraseFromTreeByRef(TypedSetOfReferences(*at.field), &key);
      FireOnSetDelete(AsIObject(at.holder), old.path, at.field->address);
      return;
    }
    default:
      return;
  }
}

void AddToSet(OID oid, const FieldId& set) {
  const BoundPosition at = BindPosition(set);
  if (!at.field || TypeCodeOf(at.field->type) != FT_SET) return;
  const PrefBase key(oid);
  InsertIntoTreeByRef(TypedSetOfReferences(*at.field), &key);
  FireOnSetInsert(AsIObject(at.holder), set.path, at.field->address);
}

// Only the placement map and the old field change here. Nothing is written into the field at the
// new position; for a set, AddToSet does that.
void Place(OidOps& ops, const FieldId& position, OID oid) {
  OidToFieldIdMap& places = ops.Places();
  auto it = places.Find(oid);
  if (it == places.end()) {
    places.Insert(oid, position);
    return;
  }
  // A copy is taken because the removal below may move map entries, which would leave a reference
  // into the map pointing at the wrong place.
  const FieldId old = it.value();
  RemoveFromOwner(ops, old, oid);
  // Taking the object out may have moved entries: find it again.
  places[oid] = position;
}

namespace {

// The path, below the one given, of the first vector of references in the
// value that holds oid.
bool FindInValue(ReflectionByteCode type, void* value, Path& path, OID oid);

// Tries the present model fields in index order, pushing each index onto the path and popping it
// after a miss. On a hit the path is left as it stands, so when the recursion unwinds it leads
// from the object down to the vector.
bool FindInClass(const ReflectedClass& c, void* value, Path& path, OID oid) {
  const ModelFields m = ModelFieldsOf(c);
  for (ssize32 i = 0; i < m.cls->GetNumModelFields(); ++i) {
    const ReflectedModelField& field = m.cls->GetModelField(i);
    if (!field.Present()) continue;
    const ssize32 pushed = path.PushIndex(static_cast<uint32>(i));
    if (FindInValue(GetModelFieldByteCode(*m.cls, field), static_cast<octet*>(value) + m.offset + field.Offset, path,
                    oid))
      return true;
    path.Pop(pushed);
  }
  return false;
}

bool FindInValue(ReflectionByteCode type, void* value, Path& path, OID oid) {
  // Values whose qualifiers include Assignable are not searched at all.
  if (type.AdvanceToUnderlyingType2() & QualifierBit(EByteCodeQualifier::Assignable)) return false;
  switch (type.ReadType()) {
    case FT_VECTOR: {
      ReflectionByteCode element(type.Cursor + 1, type.Strings, type.MapTables);
      element.AdvanceToUnderlyingType2();
      const auto code = element.ReadType();
      // The scan below steps by the size of a bare reference, so vectors with other elements are
      // refused. A hit adds nothing to the path, which therefore names the vector and not the
      // element's index.
      if ((code != FT_PREF && code != FT_CREF) || element.GetTypeSize() != static_cast<ssize32>(sizeof(PrefBase)))
        return false;
      const auto& buffer = *static_cast<const RawBuffer*>(value);
      for (ssize32 i = 0, n = buffer.SizeBytes() / static_cast<ssize32>(sizeof(PrefBase)); i < n; ++i)
        if (ReferenceAt(buffer.Data(), static_cast<ssize32>(sizeof(PrefBase)), i).GetOid() == oid) return true;
      return false;
    }
    case FT_CLASS: {
      const ReflectedClass* c = type.GetReflectedClass();
      return c != nullptr && ModelFieldsOf(*c).cls->GetNumModelFields() > 0 && FindInClass(*c, value, path, oid);
    }
    case FT_MAP: {
      if (type.MapTables == nullptr || type.MapTables[0] == nullptr) return false;
      const ptr<IXMap> map(value, static_cast<const IXMap::Table*>(type.MapTables[0]));
      if (map.size() == 0) return false;
      // The cursor moves past the map's code and then past the key type to reach the value type.
      // The first table belongs to this map, so the value gets the tables from the second on, for
      // any map nested in it.
      ReflectionByteCode valueType(type.Cursor + 1, type.Strings, type.MapTables + 1);
      valueType.ScanType();
      const ssize32 payload = map.GetPayloadOffset();
      const ptr<IKeyType> keys = map.GetKeyType();
      IteratorGuard it{map.GetIterator()};
      for (const void* entry; it.it && (entry = it.it.GetElement()) != nullptr; it.it.Next()) {
        // Serialised keys can differ in length, so the size before the append is kept to undo it
        // exactly: a path of 3 bytes that grows to 9 has 6 popped before the next entry.
        const ssize32 size = path.GetSize();
        {
          PathAsOutputStream stream;
          {
            Archive ar(&stream);
            keys.SerialiseVariable(ar, entry);
            ar.Flush();
          }
          path.Append(stream.path.GetBytes(), stream.path.GetSize());
        }
        if (FindInValue(valueType, static_cast<octet*>(const_cast<void*>(entry)) + payload, path, oid)) return true;
        path.Pop(path.GetSize() - size);
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace

std::optional<FieldId> FindUnplacedElement(OidOps& ops, OID oid) {
  SiteNumTot_oidsMap& created = ops.CreatedBySite();
  for (auto site = created.begin(), end = created.end(); site != end; ++site) {
    const TOidsVector& list = site.value();
    const auto made = std::find_if(list.begin(), list.end(), [&](const t_oids& e) { return e.oid == oid; });
    if (made == list.end()) continue;
    for (const t_oids& e : list) {
      // Equal t under the same site marks objects made by the same transaction. With entries A at
      // 5, B at 5 and C at 6, a search for B looks only inside A.
      if (e.t != made->t || e.oid == oid) continue;
      const ptr<IPersistable> holder = TryBindObjectGivenOid(e.oid);
      const ReflectedClass* c = holder ? holder.GetReflectedClass() : nullptr;
      if (c == nullptr || ModelFieldsOf(*c).cls->GetNumModelFields() == 0) continue;
      Path path;
      if (FindInClass(*c, holder.Object, path, oid)) return FieldId(e.oid, path);
    }
    // The object's creation entry has been found by now, so the other sites are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

bool EraseFromTreeByRef(const PrefBase& tree, const void* key) {
  BPlusTree& t = MapField::TreeOf(tree);
  // The size is tested first, so an empty tree answers false without a key search.
  return t.GetSize() != 0 && t.Erase(key);
}

bool InsertIntoTreeByRef(const PrefBase& tree, const void* entry) { return MapField::TreeOf(tree).Insert(entry).second; }

}  // namespace orvo
