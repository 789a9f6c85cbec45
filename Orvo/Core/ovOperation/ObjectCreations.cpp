// Sub-section 1 of the object section: the objects a site created, each
// with its whole contents.
//
//   OID                                  (the null OID ends it)
//   the creating site through the SiteId cache, compact GSN
//   class name through the string cache
//   the contents, field by field
//
// The contents coder is not the byte-code value coder: it walks the model
// fields (building each field's path) and writes what placement needs
// beside the values. Per field, by its qualifiers and type:
//
//   assignable               the value by the value coder
//   movable reference        OID; the field's Vdom; the OID's removal Vdom
//                            when the OID is not null
//   offsettable              the field's offset entries, then the value
//   numbers, chars, bool     raw little-endian bytes
//   enumeration              compact unsigned
//   strings, vectors         compact count, then the elements (raw or by
//                            byte code); for a field edited since the
//                            object was made, only those at positions
//                            outside its insertion runs, a default element
//                            where a deletion run took one: the vector
//                            section brings the runs (for a vector of
//                            references that are not movable, whose
//                            insertions are runs of references, the
//                            reference-vector sub-section, and a null
//                            reference stands where one was erased)
//   vector of movable refs   compact base length (the extended length less
//                            the positions of the field's insertion runs),
//                            then per element outside every run its OID,
//                            compact base position and removal Vdom; then
//                            the null OID
//   set of movable refs      each element without a removal Vdom; then the
//                            null OID
//   other sets               compact count, then each key
//   references, variants     the value coder
//   dynamic arrays           compact count, then each element
//   fixed arrays             each element
//   maps                     compact count; per entry the key, then the
//                            value with the key on the path
//   model structs            their model fields in index order
//   other classes            their own binary form
//
// The insertion runs of a created vector of references, and later moves,
// travel in the later sub-sections.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ovObject/GenericContainers.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/TypeByteCode.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/ObjectPlacement.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/PositionIntervals.h"
#include "ovOperation/RemoteAssignment.h"
#include "ovOperation/RodObjects.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/ValueWalk.h"
#include "ovOperation/VectorRecord.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/PathStreams.h"
#include "ovUtils/RawBuffer.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

constexpr int32 kMaxInt32 = std::numeric_limits<int32>::max();

constexpr uint32 kAssignable = QualifierBit(EByteCodeQualifier::Assignable);
constexpr uint32 kMovable = QualifierBit(EByteCodeQualifier::Movable);
constexpr uint32 kOffsettable = QualifierBit(EByteCodeQualifier::Offsettable);

// A field's type read past its qualifiers.
struct FieldType {
  ReflectionByteCode type;        // as declared (qualifiers included)
  ReflectionByteCode underlying;  // the cursor at the type's code
  uint32 qualifiers = 0;
  ETypeByteCode code = FT_VOID;
};

FieldType TypeOf(ReflectionByteCode type) {
  FieldType t{type, type, 0, FT_VOID};
  t.qualifiers = t.underlying.AdvanceToUnderlyingType2();
  t.code = static_cast<ETypeByteCode>(t.underlying.ReadType());
  return t;
}

// The element type of a vector, dynamic array or set at the cursor.
ReflectionByteCode ElementOf(const ReflectionByteCode& u) {
  return ReflectionByteCode(u.Cursor + 1, u.Strings, u.MapTables);
}
ReflectionByteCode ArrayElementOf(const ReflectionByteCode& u) {
  return ReflectionByteCode(u.Cursor + 5, u.Strings, u.MapTables);
}
int32 ArrayCountOf(const ReflectionByteCode& u) {
  int32 n;
  std::memcpy(&n, u.Cursor + 1, 4);
  return n;
}

// Whether elements of this type are references that own their objects.
bool IsMovableReference(ReflectionByteCode element) {
  const FieldType t = TypeOf(element);
  return (t.qualifiers & kMovable) != 0 && (t.code == FT_PREF || t.code == FT_CREF);
}
// Whether elements of this type are references, owning or not.
bool IsReference(ReflectionByteCode element) {
  const FieldType t = TypeOf(element);
  return t.code == FT_PREF || t.code == FT_CREF;
}

ssize32 FieldSizeOf(const ReflectionByteCode& type) {
  const ssize32 size = type.GetTypeSize();
  if (size <= 0) throw ProgrammingErrorException("An object's field of a type without a size");
  return size;
}

const void* const* TablesOf(const FieldType& t) {
  const void* const* tables = t.underlying.MapTables;
  if (tables == nullptr || tables[0] == nullptr) throw ProgrammingErrorException("A set or map field without its table");
  return tables;
}
ptr<IXSet> SetAt(void* address, const FieldType& t) {
  return ptr<IXSet>(address, static_cast<const IXSet::Table*>(TablesOf(t)[0]));
}
ptr<IXMap> MapAt(void* address, const FieldType& t) {
  return ptr<IXMap>(address, static_cast<const IXMap::Table*>(TablesOf(t)[0]));
}
// The type of a map's values, with the tables of the maps nested in them.
ReflectionByteCode MapValueOf(const FieldType& t) {
  ReflectionByteCode value = ElementOf(t.underlying);
  value.ScanType();
  value.MapTables = TablesOf(t) + 1;
  return value;
}

// Cuts a path back to its size at construction.
class PathMark {
 public:
  explicit PathMark(Path& path) : path_(path), size_(path.GetSize()) {}
  ~PathMark() { path_.Pop(path_.GetSize() - size_); }
  PathMark(const PathMark&) = delete;
  PathMark& operator=(const PathMark&) = delete;

 private:
  Path& path_;
  ssize32 size_;
};

// Appends a map entry's key, in its local binary form, to the path.
void AppendKey(Path& path, const ptr<IKeyType>& keys, const void* entry) {
  PathAsOutputStream stream;
  {
    Archive ar(&stream);
    keys.SerialiseVariable(ar, entry);
    ar.Flush();
  }
  path.Append(stream.path.GetBytes(), stream.path.GetSize());
}

// f(type, address) for every stored model field of a class value, in
// index order, with the field's index on the path during the call; false
// when the class has no model fields.
template <class F>
bool ForEachModelField(const ReflectedClass& c, void* value, Path& path, F&& f) {
  const ModelFields m = ModelFieldsOf(c);
  if (m.cls->GetNumModelFields() == 0) return false;
  for (ssize32 i = 0; i < m.cls->GetNumModelFields(); ++i) {
    const ReflectedModelField& field = m.cls->GetModelField(i);
    if (!field.Present()) continue;
    PathMark mark(path);
    path.PushIndex(static_cast<uint32>(i));
    f(GetModelFieldByteCode(*m.cls, field), OffsetPtr(value, m.offset + field.Offset));
  }
  return true;
}

const Vdom* FindVdom(FieldIdToVdomMap& map, const FieldId& field) {
  const auto it = map.Find(field);
  return it == map.end() ? nullptr : &it.value();
}
const Vdom* FindVdom(OidToVdomMap& map, OID oid) {
  const auto it = map.Find(oid);
  return it == map.end() ? nullptr : &it.value();
}

// ---------------------------------------------------------------------------
// Writing

class ContentsWriter {
 public:
  ContentsWriter(DeltaSectionWriter& w, CompOps& c, OID object)
      : w_(w), oids_(c.GetOidOps()), offsets_(c.GetOffsetOps()), vectors_(c.GetVectorOps()), field_(object, Path()) {}

  void WriteObject(ptr<IObject> object, const ReflectedClass& cls) { WriteClass(cls, object.Object, nullptr); }

 private:
  void WriteVdom(const Vdom* v) {
    static const Vdom kNone;
    WriteWireVdom(w_.ar, w_.caches.siteIds, w_.sites, v != nullptr ? *v : kNone);
  }
  void WriteOid(OID oid) { WriteStreamOid(w_.ar, w_.oidHighs, oid); }
  void WriteByValueCoder(const void* value, const ReflectionByteCode& type) {
    ItemSerialiserScope hook(w_.ar, &w_.oidHighs);
    WriteValueByByteCode(w_.ar, value, type);
  }

  // type: the value's type, null for a whole object.
  void WriteClass(const ReflectedClass& c, const void* value, const ReflectionByteCode* type) {
    if (ForEachModelField(c, const_cast<void*>(value), field_.path,
                          [&](const ReflectionByteCode& t, void* field) { WriteField(t, field); }))
      return;
    ItemSerialiserScope hook(w_.ar, &w_.oidHighs);
    if (c.Ops.SerialiseN) {
      c.Ops.SerialiseN(w_.ar, value, c.Size, 1);
      return;
    }
    const ptr<IPersistable> p = QueryIPersistable(ptr<IObject>(const_cast<void*>(value), c.IObjectTable));
    if (p) {
      p.Serialise(w_.ar);
    } else if (type != nullptr) {
      WriteValueByByteCode(w_.ar, value, *type);
    }
  }

  void WriteField(ReflectionByteCode type, const void* value) {
    const FieldType t = TypeOf(type);
    if (t.qualifiers & kAssignable) {
      WriteByValueCoder(value, t.type);
      return;
    }
    if ((t.qualifiers & kMovable) && (t.code == FT_PREF || t.code == FT_CREF)) {
      WriteMovableReference(*static_cast<const PrefBase*>(value));
      return;
    }
    uint64 scratch = 0;  // a counter's value as the message's end has it
    if (t.qualifiers & kOffsettable) value = WriteOffsets(t, value, scratch);
    switch (t.code) {
      case FT_ENUM: {
        uint32 v;
        std::memcpy(&v, value, 4);
        w_.ar.WriteCompactUInt32(v);
        return;
      }
      case FT_VECTOR:
        if (IsMovableReference(ElementOf(t.underlying))) {
          WriteMovableVector(*static_cast<const RawBuffer*>(value), FieldSizeOf(ElementOf(t.underlying)));
        } else if (IsReference(ElementOf(t.underlying))) {
          if (!WriteReferenceVectorBase(*static_cast<const RawBuffer*>(value), ElementOf(t.underlying)))
            WriteByValueCoder(value, t.type);
        } else if (!WriteVectorBase(*static_cast<const RawBuffer*>(value), t)) {
          WriteByValueCoder(value, t.type);
        }
        return;
      case FT_SET:
        if (IsMovableReference(ElementOf(t.underlying))) {
          WriteMovableSet(SetAt(const_cast<void*>(value), t));
        } else {
          WriteSetKeys(SetAt(const_cast<void*>(value), t));
        }
        return;
      case FT_DYNARRAY: {
        const ReflectionByteCode element = ElementOf(t.underlying);
        const ssize32 size = FieldSizeOf(element);
        const auto& buffer = *static_cast<const RawBuffer*>(value);
        const int32 n = buffer.SizeBytes() / size;
        w_.ar.WriteCompactUInt32(static_cast<uint32>(n));
        WriteElements(buffer.Data(), n, size, element);
        return;
      }
      case FT_ARRAY: {
        const ReflectionByteCode element = ArrayElementOf(t.underlying);
        WriteElements(value, ArrayCountOf(t.underlying), FieldSizeOf(element), element);
        return;
      }
      case FT_MAP:
        WriteMap(const_cast<void*>(value), t);
        return;
      case FT_CLASS:
        WriteClass(ClassOfByteCode(t.underlying), value, &t.type);
        return;
      case FT_STRING8:
      case FT_STRING16:
        if (!WriteVectorBase(*static_cast<const RawBuffer*>(value), t)) WriteByValueCoder(value, t.type);
        return;
      default:
        // Numbers, references and variants have the value coder's form;
        // what it does not code carries nothing.
        WriteByValueCoder(value, t.type);
        return;
    }
  }

  // A counter's totals, then (the caller writes it) its value. A message
  // that ends at a cut carries the counter as it stood there: the totals of
  // the sites whose latest offset lies beyond the cut are left out, and the
  // value written is the counter without them (in `scratch`); those totals
  // follow in an offset record of a later message. (A receiver would
  // otherwise hold an offset beyond the time the message tells, which it
  // neither relays nor takes again once its time covers it.)
  const void* WriteOffsets(const FieldType& t, const void* value, uint64& scratch) {
    static const OffsetOpsOnInt64Field kNone;
    FieldIdToOffsetOpsOnInt64FieldMap& map = offsets_.GetMap();
    const auto it = map.Find(field_);
    const OffsetOpsOnInt64Field& ops = it == map.end() ? kNone : it.value();
    std::vector<OffsetOpsOnInt64Field::Entry> entries;
    uint64 beyond = 0;
    for (const OffsetOpsOnInt64Field::Entry& e : ops.Entries()) {
      if (w_.Beyond(RunStamp{e.first, e.second.gsn})) {
        beyond += static_cast<uint64>(e.second.offset);
      } else {
        entries.push_back(e);
      }
    }
    WriteOffsetEntries(w_.ar, w_.caches.siteIds, w_.sites, entries);
    const ssize32 size = t.type.GetTypeSize();
    if (beyond == 0 || size <= 0 || size > static_cast<ssize32>(sizeof scratch)) return value;
    std::memcpy(&scratch, value, static_cast<std::size_t>(size));
    AddOffsetToField(&scratch, t.code, -static_cast<int64>(beyond));
    return &scratch;
  }

  // A vector of values or a string edited since the object was made: the
  // element at every position outside the field's insertion runs, a
  // default one where a deletion run took it. The runs follow in the
  // vector section, which turns this base into the vector as it is here;
  // the vector as it is would take them twice. False (nothing written)
  // for a field without a history.
  bool WriteVectorBase(const RawBuffer& vector, const FieldType& t) {
    FieldIdToVectorInsertionsAndDeletionsMap& map = vectors_.GetMap();
    const auto it = map.Find(field_);
    if (it == map.end()) return false;
    const VectorFieldElements e = VectorElementsOf(t.type);
    if (e.coding == VectorElementCoding::NotSendable) return false;
    std::vector<PositionRange> inserted, deleted;
    int64 deletedCount = 0;
    for (const InsertionRunValue& r : it.value().insertions.Values()) inserted.push_back({r.position, r.position + r.count});
    for (const DeletionRunValue& r : it.value().deletions.Values()) {
      deleted.push_back({r.position, r.position + r.count});
      deletedCount += r.count;
    }
    const auto byStart = [](const PositionRange& a, const PositionRange& b) { return a.start < b.start; };
    std::sort(inserted.begin(), inserted.end(), byStart);
    std::sort(deleted.begin(), deleted.end(), byStart);
    const int32 live = vector.SizeBytes() / e.size;
    const int64 extended = live + deletedCount;
    // A default element stands for a deleted one.
    std::vector<octet> placeholder(static_cast<std::size_t>(e.size), 0);
    if (e.coding == VectorElementCoding::ByteCode) ConstructValueByByteCode(placeholder.data(), e.element);
    struct Destroy {
      const VectorFieldElements& e;
      void* p;
      ~Destroy() {
        if (e.coding == VectorElementCoding::ByteCode) DestroyValueByByteCode(p, e.element);
      }
    } destroy{e, placeholder.data()};
    ItemSerialiserScope hook(w_.ar, &w_.oidHighs);
    WriteBase(inserted,
              [&](auto&& visit) {
                std::size_t del = 0;
                int32 index = 0;  // the live index of position x
                for (int64 x = 0; x < extended; ++x) {
                  while (del < deleted.size() && deleted[del].end <= x) ++del;
                  // (A history that counts more positions than the vector
                  // holds gives placeholders past its end.)
                  const bool isDeleted = (del < deleted.size() && deleted[del].start <= x) || index >= live;
                  visit(x, isDeleted ? placeholder.data() : OffsetPtr(vector.Data(), int64{index++} * e.size));
                }
              },
              [&](const void* element) {
                if (e.coding == VectorElementCoding::Raw) {
                  w_.ar.WriteBuffer(element, static_cast<std::size_t>(e.size));
                } else {
                  WriteValueByByteCode(w_.ar, element, e.element);
                }
              });
    return true;
  }

  // The base of a vector edited since its object was made: its count, then
  // the element at each extended position that no insertion run (ranges
  // ascending by start) holds. walk(visit) calls visit(x, element) for every
  // extended position x of the vector in turn; it runs twice, to count and
  // to write, so that the count is what is written whatever the runs hold
  // (a history whose runs reach beyond the vector still gives a message its
  // reader reads to its end).
  template <class Walk, class Write>
  void WriteBase(const std::vector<PositionRange>& runs, Walk&& walk, Write&& write) {
    const auto outsideRuns = [&](auto&& f) {
      std::size_t run = 0;
      walk([&](int64 x, const void* element) {
        while (run < runs.size() && runs[run].end <= x) ++run;
        if (run < runs.size() && runs[run].start <= x) return;  // its run's record brings it
        f(element);
      });
    };
    uint32 n = 0;
    outsideRuns([&](const void*) { ++n; });
    w_.ar.WriteCompactUInt32(n);
    outsideRuns(write);
  }

  // A vector of references that are not movable, edited since the object
  // was made: every insertion into it is a run of the field's reference
  // insertions, which the reference-vector sub-section brings, as for a
  // vector that owns its objects; so its contents are the element at each
  // position outside those runs, a null reference where one was erased
  // (the coded form keeps no erased positions). The vector as it is would
  // take the runs twice, and would leave out the erased positions of one
  // edited by erases alone. False (nothing written) for a field without
  // runs or erased positions.
  bool WriteReferenceVectorBase(const RawBuffer& vector, const ReflectionByteCode& element) {
    const auto history = oids_.Insertions().Find(field_);
    PositionIntervals none;
    const PositionIntervals* tombstones = &none;
    if (const auto it = oids_.Tombstones().Find(field_); it != oids_.Tombstones().end()) tombstones = &it.value();
    if (history == oids_.Insertions().end() && tombstones->Empty()) return false;
    std::vector<PositionRange> runs;
    if (history != oids_.Insertions().end())
      for (const InsertionRunValue& run : history.value().Values()) runs.push_back({run.position, run.position + run.count});
    std::sort(runs.begin(), runs.end(), [](const PositionRange& a, const PositionRange& b) { return a.start < b.start; });
    int64 covered = 0;
    for (const PositionRange& r : tombstones->Intervals()) covered += r.end - r.start;
    const int32 live = vector.SizeBytes() / static_cast<int32>(sizeof(PrefBase));
    const int64 extended = live + covered;
    const PrefBase erased;
    ItemSerialiserScope hook(w_.ar, &w_.oidHighs);
    WriteBase(runs,
              [&](auto&& visit) {
                int32 next = 0;  // the next live element, at extended position at
                int64 at = live > 0 ? tombstones->ExtendedPositionOf(0) : extended;
                for (int64 x = 0; x < extended; ++x) {
                  const void* value = &erased;
                  if (x == at) {
                    value = OffsetPtr(vector.Data(), int64{next} * static_cast<int64>(sizeof(PrefBase)));
                    ++next;
                    at = next < live ? tombstones->ExtendedPositionOf(next) : extended;
                  }
                  visit(x, value);
                }
              },
              [&](const void* value) { WriteValueByByteCode(w_.ar, value, element); });
    return true;
  }

  void WriteElements(const void* first, int32 n, ssize32 size, const ReflectionByteCode& element) {
    for (int32 i = 0; i < n; ++i) {
      PathMark mark(field_.path);
      field_.path.PushIndex(static_cast<uint32>(i));
      WriteField(element, OffsetPtr(first, int64{i} * size));
    }
  }

  void WriteMovableReference(const PrefBase& reference) {
    const Vdom* assigned = FindVdom(oids_.PrefFields(), field_);
    if (assigned != nullptr && w_.Beyond(*assigned)) {
      // Assigned beyond the message's cut: a later message's reference-field
      // record brings the assignment. Sent here, it would be applied (and
      // its object placed) from a message whose time does not cover it, and
      // so never relayed: a peer that took the rest from this receiver
      // would never hold it.
      WriteOid(OID());
      WriteVdom(nullptr);
      return;
    }
    const OID oid = reference.GetOid();
    WriteOid(oid);
    WriteVdom(assigned);
    if (!oid.IsNull()) WriteVdom(FindVdom(oids_.Removals(), oid));
  }

  // The elements that no insertion run holds, at their positions with the
  // runs' positions taken out.
  void WriteMovableVector(const RawBuffer& vector, ssize32 size) {
    const int32 live = vector.SizeBytes() / size;
    std::vector<PositionRange> runs;
    {
      FieldIdToVectorInsertionsMap& map = oids_.Insertions();
      const auto it = map.Find(field_);
      if (it != map.end())
        for (const InsertionRunValue& run : it.value().Values()) runs.push_back({run.position, run.position + run.count});
    }
    std::sort(runs.begin(), runs.end(), [](const PositionRange& a, const PositionRange& b) { return a.start < b.start; });
    PositionIntervals none;
    const PositionIntervals* tombstones = &none;
    {
      FieldIdToVectorTombstonesMap& map = oids_.Tombstones();
      const auto it = map.Find(field_);
      if (it != map.end()) tombstones = &it.value();
    }
    int64 covered = 0;
    for (const PositionRange& r : tombstones->Intervals()) covered += r.end - r.start;
    int64 inRuns = 0;
    for (const PositionRange& r : runs) inRuns += r.end - r.start;
    w_.ar.WriteCompactUInt32(static_cast<uint32>(live + covered - inRuns));
    std::size_t run = 0;
    int64 below = 0;  // positions of the runs below the element
    for (int32 i = 0; i < live; ++i) {
      const int32 x = tombstones->ExtendedPositionOf(i);
      while (run < runs.size() && runs[run].end <= x) below += runs[run].end - runs[run].start, ++run;
      if (run < runs.size() && runs[run].start <= x) continue;  // inside a run
      const OID element = reinterpret_cast<const PrefBase*>(OffsetPtr(vector.Data(), int64{i} * size))->GetOid();
      if (element.IsNull()) continue;
      WriteOid(element);
      w_.ar.WriteCompactUInt32(static_cast<uint32>(x - below));
      WriteVdom(FindVdom(oids_.Removals(), element));
    }
    WriteOid(OID());
  }

  void WriteMovableSet(const ptr<IXSet>& set) {
    OidToVdomMap& removals = oids_.Removals();
    IteratorGuard it{set.GetIterator()};
    for (const void* key; it.it && (key = it.it.GetElement()) != nullptr; it.it.Next()) {
      const OID oid = static_cast<const PrefBase*>(key)->GetOid();
      if (!oid.IsNull() && FindVdom(removals, oid) == nullptr) WriteOid(oid);
    }
    WriteOid(OID());
  }

  void WriteSetKeys(const ptr<IXSet>& set) {
    w_.ar.WriteCompactUInt32(static_cast<uint32>(set.size()));
    const ptr<IKeyType> keys = set.GetKeyType();
    ItemSerialiserScope hook(w_.ar, &w_.oidHighs);
    IteratorGuard it{set.GetIterator()};
    for (const void* key; it.it && (key = it.it.GetElement()) != nullptr; it.it.Next()) keys.SerialiseVariable(w_.ar, key);
  }

  void WriteMap(void* value, const FieldType& t) {
    const ptr<IXMap> map = MapAt(value, t);
    const ReflectionByteCode valueType = MapValueOf(t);
    const ssize32 payloadOffset = map.GetPayloadOffset();
    const ptr<IKeyType> keys = map.GetKeyType();
    w_.ar.WriteCompactUInt32(static_cast<uint32>(map.size()));
    IteratorGuard it{map.GetIterator()};
    for (const void* entry; it.it && (entry = it.it.GetElement()) != nullptr; it.it.Next()) {
      {
        ItemSerialiserScope hook(w_.ar, &w_.oidHighs);
        keys.SerialiseVariable(w_.ar, entry);
      }
      PathMark mark(field_.path);
      AppendKey(field_.path, keys, entry);
      WriteField(valueType, OffsetPtr(entry, payloadOffset));
    }
  }

  DeltaSectionWriter& w_;
  OidOps& oids_;
  OffsetOps& offsets_;
  VectorOps& vectors_;
  FieldId field_;  // the object and the path of the field being written
};

}  // namespace

void WriteObjectCreations(DeltaSectionWriter& w, CompOps& c, CreatedSet& created) {
  for (const StampedOid& e : w.pending.creations) {
    if (e.stamp.gsn < w.known.Get(e.stamp.site) || w.Beyond(e.stamp)) continue;
    const ptr<IPersistable> p = TryBindObjectGivenOid(e.oid);
    const ReflectedClass* cls = p ? p.GetReflectedClass() : nullptr;
    if (cls == nullptr) {
      // Deleted here since (deletions stay local): no record of it is sent
      // any more.
      Tracer t;
      t << "Delta creation of ";
      Print(t, e.oid);
      t << " not sent: the object is gone\n";
      continue;
    }
    // Peers make only model classes with a create function. Left out, the
    // creation would be covered by the message's vector time while no peer
    // holds the object: the link stops here instead, naming it.
    if (!cls->IsModel() || !cls->CanCreate()) {
      StringTextWriter text;
      text << "Delta creation of ";
      Print(text, e.oid);
      text << " (" << cls->GetName() << ") cannot be sent: no peer can make its class";
      xstring message = text.ToXString();
      {
        Tracer t;
        t << message << "\n";
      }
      throw ProgrammingErrorException(message.CStr());
    }
    SiteId site;
    if (!w.sites.GetSiteId(e.stamp.site, site)) throw ProgrammingErrorException("A creation by a site the map does not know");
    ++w.records;
    WriteStreamOid(w.ar, w.oidHighs, e.oid);
    WriteCachedSiteId(w.ar, w.caches.siteIds, site);
    w.ar.WriteCompactUInt32(static_cast<uint32>(e.stamp.gsn));
    WriteCachedString(w.ar, w.caches.strings, cls->GetName());
    ContentsWriter(w, c, e.oid).WriteObject(AsIObject(p), *cls);
    created.insert(e.oid);
    w.CheckBudget();
  }
  WriteStreamOid(w.ar, w.oidHighs, OID());
}

namespace {

// How a creation's contents are read.
enum class ContentsMode {
  Check,  // the checking pass: into a throwaway instance, nothing changes
  Known,  // the receiver holds the object: values are read into a throwaway
          // instance, the placements they carry are decided
  New,    // into the new object, with the history entries they carry
};

class ContentsReader {
 public:
  ContentsReader(DeltaSectionReader& r, CompOps& c, ContentsMode mode, OID object)
      : r_(r), c_(c), mode_(mode), field_(object, Path()) {}

  void ReadObject(ptr<IObject> into, const ReflectedClass& cls) { ReadClass(cls, into.Object, nullptr); }

 private:
  OidOps& Oids() { return c_.GetOidOps(); }

  OID ReadOid() {
    OID oid;
    r_.in = ReadStreamOid(r_.in, *r_.oidHighs, oid);
    return oid;
  }
  WireVdom ReadVdom() {
    WireVdom v;
    r_.in = ReadWireVdom(r_.in, *r_.siteIds, v);
    return v;
  }
  int32 ReadInt32(const char* what) {
    uint32 v = 0;
    r_.in = DecodeCompactUInt32(r_.in, v);
    if (v > static_cast<uint32>(kMaxInt32)) ThrowDeserialisationException(what);
    return static_cast<int32>(v);
  }
  void ReadByValueCoder(void* value, const ReflectionByteCode& type) {
    OidHighDeserialiserScope hook(r_.oidHighs);
    r_.in = ReadValueByByteCode(r_.in, value, type);
  }

  void ReadClass(const ReflectedClass& c, void* value, const ReflectionByteCode* type) {
    if (ForEachModelField(c, value, field_.path, [&](const ReflectionByteCode& t, void* field) { ReadField(t, field); }))
      return;
    OidHighDeserialiserScope hook(r_.oidHighs);
    if (c.Ops.DeserialiseN) {
      r_.in = c.Ops.DeserialiseN(r_.in, value, c.Size, 1);
      return;
    }
    const ptr<IPersistable> p = QueryIPersistable(ptr<IObject>(value, c.IObjectTable));
    if (p) {
      r_.in = p.Deserialise(r_.in);
    } else if (type != nullptr) {
      r_.in = ReadValueByByteCode(r_.in, value, *type);
    }
  }

  void ReadField(ReflectionByteCode type, void* value) {
    const FieldType t = TypeOf(type);
    if (t.qualifiers & kAssignable) {
      ReadByValueCoder(value, t.type);
      return;
    }
    if ((t.qualifiers & kMovable) && (t.code == FT_PREF || t.code == FT_CREF)) {
      ReadMovableReference(*static_cast<PrefBase*>(value));
      return;
    }
    if (t.qualifiers & kOffsettable) ReadOffsets();
    switch (t.code) {
      case FT_ENUM: {
        uint32 v = 0;
        r_.in = DecodeCompactUInt32(r_.in, v);
        std::memcpy(value, &v, 4);
        return;
      }
      case FT_VECTOR:
        if (IsMovableReference(ElementOf(t.underlying))) {
          ReadMovableVector(*static_cast<RawBuffer*>(value), FieldSizeOf(ElementOf(t.underlying)));
          return;
        }
        ReadByValueCoder(value, t.type);
        if (mode_ == ContentsMode::New && IsReference(ElementOf(t.underlying)))
          CoverNullReferences(*static_cast<RawBuffer*>(value), FieldSizeOf(ElementOf(t.underlying)));
        return;
      case FT_SET:
        if (IsMovableReference(ElementOf(t.underlying))) {
          ReadMovableSet(*static_cast<PrefBase*>(value));
        } else {
          ReadSetKeys(SetAt(value, t));
        }
        return;
      case FT_DYNARRAY:
        ReadDynArray(*static_cast<RawBuffer*>(value), ElementOf(t.underlying));
        return;
      case FT_ARRAY: {
        const ReflectionByteCode element = ArrayElementOf(t.underlying);
        ReadElements(value, ArrayCountOf(t.underlying), FieldSizeOf(element), element);
        return;
      }
      case FT_MAP:
        ReadMap(value, t);
        return;
      case FT_CLASS:
        ReadClass(ClassOfByteCode(t.underlying), value, &t.type);
        return;
      default:
        ReadByValueCoder(value, t.type);
        return;
    }
  }

  void ReadElements(void* first, int32 n, ssize32 size, const ReflectionByteCode& element) {
    for (int32 i = 0; i < n; ++i) {
      PathMark mark(field_.path);
      field_.path.PushIndex(static_cast<uint32>(i));
      ReadField(element, OffsetPtr(first, int64{i} * size));
    }
  }

  void ReadDynArray(RawBuffer& buffer, const ReflectionByteCode& element) {
    const ssize32 size = FieldSizeOf(element);
    uint32 n = 0;
    r_.in = DecodeCount(r_.in, n);
    const int64 bytes = int64{n} * size;
    if (bytes > kMaxInt32) ThrowDeserialisationException("An array too large to hold");
    const int32 count = static_cast<int32>(n);
    const int32 old = buffer.SizeBytes() / size;
    if (count < old) {
      for (int32 i = count; i < old; ++i) DestroyValueByByteCode(OffsetPtr(buffer.Data(), int64{i} * size), element);
      buffer.SetSizeBytes(static_cast<ssize32>(bytes));
    } else if (count > old) {
      buffer.ResizeZeroed(static_cast<ssize32>(bytes));
      for (int32 i = old; i < count; ++i) ConstructValueByByteCode(OffsetPtr(buffer.Data(), int64{i} * size), element);
    }
    ReadElements(buffer.Data(), count, size, element);
  }

  // A counter's totals. A new object's become its history, beside the value
  // that holds them, and are relayed as an offset record: the message's
  // own offset record of them (when the sender had made an offset since
  // the creation) then brings nothing new here, and a peer that had the
  // object from elsewhere, to which the relay leaves the creation out, would
  // lack the offset its time covers once it took this site's next message.
  // A creation held already brings them as an offset record would, for the
  // same reason.
  void ReadOffsets() {
    std::vector<WireOffset> wire;
    r_.in = ReadOffsetEntries(r_.in, *r_.siteIds, wire);
    if (wire.empty()) return;
    switch (mode_) {
      case ContentsMode::Check:
        return;
      case ContentsMode::Known:
        ApplyRemoteOffsets(r_, c_.GetOffsetOps(), field_, wire, "creation's counter");
        return;
      case ContentsMode::New: {
        OffsetOpsOnInt64Field& ops = c_.GetOffsetOps().GetMap()[field_];
        for (const auto& [site, op] : MakeLocalOffsets(*r_.sites, wire)) ops[site] = op;
        r_.applied->offsets.push_back(field_);
        return;
      }
    }
  }

  // Whether a placed object stays here: an object that comes with a
  // removal Vdom is decided against the local one, one without is placed.
  bool PlaceHere(OID oid, const WireVdom& vdom) {
    if (vdom.times.empty()) {
      if (!TakesFirstPlacement(Oids(), oid)) return false;
      Oids().Places().Insert(oid, field_);
      return true;
    }
    if (!DecideRemotePlacement(r_, Oids(), oid, vdom)) return false;
    try {
      Place(Oids(), field_, oid);
    } catch (const DerefDanglingOidException&) {
      // Its old holder is gone here: there is nothing to take it out of.
      Oids().Places()[oid] = field_;
    }
    r_.applied->objects.push_back(oid);
    return true;
  }

  void ReadMovableReference(PrefBase& reference) {
    const OID oid = ReadOid();
    const WireVdom fieldVdom = ReadVdom();
    const WireVdom oidVdom = oid.IsNull() ? WireVdom() : ReadVdom();
    switch (mode_) {
      case ContentsMode::Check:
        return;
      case ContentsMode::Known:
        if (!fieldVdom.times.empty()) ApplyReferenceFieldRecord(r_, c_, field_, fieldVdom, oid, oidVdom);
        return;
      case ContentsMode::New:
        break;
    }
    if (!fieldVdom.times.empty()) {
      Oids().PrefFields().Insert(field_, MakeLocalVdom(*r_.sites, fieldVdom));
      r_.applied->refFields.push_back(field_);
    }
    reference = PrefBase(!oid.IsNull() && PlaceHere(oid, oidVdom) ? oid : OID());
  }

  // The elements outside every insertion run at their base positions; the
  // positions between them were deleted at the sender.
  void ReadMovableVector(RawBuffer& vector, ssize32 size) {
    const int32 base = ReadInt32("A vector of references longer than 2^31 - 1");
    PositionIntervals deleted;
    std::vector<OID> kept;
    int32 next = 0;  // the first base position not read yet
    for (OID oid; !(oid = ReadOid()).IsNull();) {
      const int32 p = ReadInt32("A vector element beyond 2^31 - 1");
      if (p < next || p >= base) ThrowDeserialisationException("Vector elements out of order or beyond their vector");
      const WireVdom vdom = ReadVdom();
      if (mode_ == ContentsMode::New) {
        if (p > next) deleted.InsertPositions(next, p - next, true);
        if (PlaceHere(oid, vdom)) {
          kept.push_back(oid);
        } else {
          deleted.InsertPositions(p, 1, true);
        }
      }
      next = p + 1;
    }
    if (mode_ != ContentsMode::New) return;
    if (base > next) deleted.InsertPositions(next, base - next, true);
    for (int32 i = 0, n = vector.SizeBytes() / size; i < n; ++i)
      reinterpret_cast<PrefBase*>(OffsetPtr(vector.Data(), int64{i} * size))->~PrefBase();
    vector.ResizeZeroed(0);
    vector.ResizeZeroed(static_cast<ssize32>(kept.size()) * size);
    for (std::size_t i = 0; i < kept.size(); ++i) new (OffsetPtr(vector.Data(), static_cast<int64>(i) * size)) PrefBase(kept[i]);
    if (!deleted.Empty()) Oids().Tombstones()[field_] = deleted;
  }

  // A vector of references that are not movable arrives as its base: a
  // null stands at a position whose element was erased, as it does in the
  // reference-vector sub-section's runs. Each null becomes a covered
  // position, the vector keeping the live elements, so that the extended
  // positions of the runs that come beside it match the sender's. (A vector
  // without runs arrives whole; a null there is covered too, as a run's
  // null is: it keeps its position.) Each live element sits here, as an
  // element a run brings does (unless it sits elsewhere already), so that
  // its later erasure, which travels as the removal of its object, finds
  // it.
  void CoverNullReferences(RawBuffer& vector, ssize32 size) {
    const int32 n = vector.SizeBytes() / size;
    int32 kept = 0;
    PositionIntervals* covered = nullptr;
    for (int32 i = 0; i < n; ++i) {
      auto* reference = reinterpret_cast<PrefBase*>(OffsetPtr(vector.Data(), int64{i} * size));
      const OID oid = reference->GetOid();
      if (oid.IsNull() || !TakesFirstPlacement(Oids(), oid)) {
        if (covered == nullptr) covered = &Oids().Tombstones()[field_];
        covered->Cover(i, i + 1);
        reference->~PrefBase();
        continue;
      }
      Oids().Places().Insert(oid, field_);
      if (kept != i)
        std::memcpy(OffsetPtr(vector.Data(), int64{kept} * size), static_cast<const void*>(reference),
                    static_cast<std::size_t>(size));
      ++kept;
    }
    if (kept != n) vector.SetSizeBytes(kept * size);
  }

  void ReadMovableSet(const PrefBase& tree) {
    for (OID oid; !(oid = ReadOid()).IsNull();) {
      switch (mode_) {
        case ContentsMode::Check:
          break;
        case ContentsMode::Known:
          ApplySetPlacement(r_, c_, oid, field_);
          break;
        case ContentsMode::New: {
          if (!TakesFirstPlacement(Oids(), oid)) break;
          Oids().Places().Insert(oid, field_);
          const PrefBase key(oid);
          InsertIntoTreeByRef(tree, &key);
          break;
        }
      }
    }
  }

  void ReadSetKeys(const ptr<IXSet>& set) {
    uint32 n = 0;
    r_.in = DecodeCount(r_.in, n);
    OidHighDeserialiserScope hook(r_.oidHighs);
    for (uint32 i = 0; i < n; ++i) r_.in = set.Insert(r_.in);
  }

  void ReadMap(void* value, const FieldType& t) {
    const ptr<IXMap> map = MapAt(value, t);
    const ReflectionByteCode valueType = MapValueOf(t);
    const ssize32 payloadOffset = map.GetPayloadOffset();
    const ptr<IKeyType> keys = map.GetKeyType();
    uint32 n = 0;
    r_.in = DecodeCount(r_.in, n);
    for (uint32 i = 0; i < n; ++i) {
      void* payload = nullptr;
      {
        OidHighDeserialiserScope hook(r_.oidHighs);
        r_.in = map.DeserialiseAndInsert(r_.in, payload);
      }
      if (payload == nullptr) throw ProgrammingErrorException("A map gave no entry for a key");
      PathMark mark(field_.path);
      AppendKey(field_.path, keys, OffsetPtr(payload, -int64{payloadOffset}));
      ReadField(valueType, payload);
    }
  }

  DeltaSectionReader& r_;
  CompOps& c_;
  ContentsMode mode_;
  FieldId field_;  // the object and the path of the field being read
};

// Whether the receiver holds the creation: its GSN is below the local
// time of its site. Numbers no site.
bool IsKnownCreation(const DeltaSectionReader& r, const SiteId& site, GSN gsn) {
  const int32 n = r.machine->GetSiteIdMap().FindSiteNumber(site);
  return n != 0 && gsn < r.machine->GetCompOps().time.Get(n);
}

// Allocations of the thread's space go to the working set's own OID space
// for the scope.
class OwnAllocationScope {
 public:
  OwnAllocationScope(PSpace& space, OidHigh own) : space_(space), saved_(space.GetOidHighForOidAllocations()) {
    space.SetOidHighForOidAllocations(own, false);
  }
  ~OwnAllocationScope() { space_.SetOidHighForOidAllocations(saved_, false); }
  OwnAllocationScope(const OwnAllocationScope&) = delete;
  OwnAllocationScope& operator=(const OwnAllocationScope&) = delete;

 private:
  PSpace& space_;
  OidHigh saved_;
};

// Makes the object of a new creation under its OID, with the objects it
// holds (its sets' and maps' trees) in the working set's own space; null
// when the OID is taken.
ptr<IPersistable> MakeCreated(DeltaSectionReader& r, const ReflectedClass& cls, OID oid) {
  // Registered with the thread's object space by its create function.
  const ptr<IPersistable> made = ptr<IObject>::FromAny(cls.Create()).Query<IPersistable>();
  if (!made) throw ProgrammingErrorException("A creatable model class without IPersistable");
  PSpace& space = *r.machine->GetPSpace();
  OwnAllocationScope own(space, r.machine->GetWorkingSet().ownOidHigh);
  return space.MakeObjectPersistWithGivenOID(made, oid, true) ? made : ptr<IPersistable>();
}

void TraceKnownCreation(OID oid) {
  Tracer t;
  t << "Delta creation of ";
  Print(t, oid);
  t << " read as known: the OID is held already\n";
}

}  // namespace

void ReadObjectCreations(DeltaSectionReader& r, CompOps& c) {
  for (;;) {
    OID oid;
    r.in = ReadStreamOid(r.in, *r.oidHighs, oid);
    if (oid.IsNull()) return;
    SiteId site;
    r.in = ReadCachedSiteId(r.in, *r.siteIds, site);
    uint32 gsn = 0;
    r.in = DecodeCompactUInt32(r.in, gsn);
    if (gsn > static_cast<uint32>(kMaxInt32)) ThrowDeserialisationException("A creation's GSN beyond 2^31 - 1");
    const ReflectedClass& cls = ReadRecordClass(r);
    if (!r.IsOwnOrNewSpace(oid)) ThrowDeserialisationException("A creation names an object outside the working set");
    const bool known = IsKnownCreation(r, site, static_cast<GSN>(gsn));
    if (!known && !IsForeignRodOid(r.machine->GetWorkingSet(), oid))
      ThrowDeserialisationException("A creation names an OID that this replica gives out");
    const ptr<IObject> throwaway = r.ThrowawayOf(cls);
    if (!QueryIPersistable(throwaway)) ThrowDeserialisationException("A creation names a class that is not persistable");
    if (!known) {
      r.created.insert(oid);
      if (r.checking) r.createdAt[oid] = {site, static_cast<GSN>(gsn)};
    }
    if (r.checking) {
      ContentsReader(r, c, ContentsMode::Check, oid).ReadObject(throwaway, cls);
      continue;
    }
    if (!known) {
      if (const ptr<IPersistable> made = MakeCreated(r, cls, oid)) {
        ContentsReader(r, c, ContentsMode::New, oid).ReadObject(AsIObject(made), cls);
        const int32 n = r.sites->GetSiteNumber(site);
        c.GetOidOps().CreatedBySite()[n].push_back(t_oids{gsn, oid});
        r.applied->creations.push_back(StampedOid{RunStamp{n, static_cast<GSN>(gsn)}, oid});
        made.OnCreate(false);
        continue;
      }
      TraceKnownCreation(oid);
    }
    ContentsReader(r, c, ContentsMode::Known, oid).ReadObject(throwaway, cls);
  }
}

}  // namespace orvo
