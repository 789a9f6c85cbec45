// The assignment section of a delta message: per assigned field (a set
// element counts as a field of its own) its Vdom and either its value or,
// for an element of a set, whether it is present.
//
//   FieldId through the FieldId cache       (the null FieldId ends it)
//   class name through the string cache
//   Vdom in its wire form
//   value by its type's byte code, or one byte 1/0 for a set element
//
// The receiver keeps the assignment whose Vdom orders last; a losing
// assignment, and one for an object it does not hold, are read into
// throwaway values.
#include <cstddef>
#include <memory>
#include <optional>

#include "ovObject/CSpace.h"
#include "ovObject/DGSystem.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/GenericContainers.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/TypeByteCode.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/RemoteAssignment.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/SwapBytesChunked.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

// How an assigned field travels.
enum class AssignedKind { Value, SetPresence, NotSendable };

struct AssignedType {
  AssignedKind kind = AssignedKind::Value;
  ReflectionByteCode type;       // the field's type (qualifiers included)
  ReflectionByteCode underlying; // after typedefs and qualifiers
};

AssignedType KindOf(const ReflectionByteCode& fieldType) {
  AssignedType t{AssignedKind::Value, fieldType, fieldType};
  const uint32 qualifiers = t.underlying.AdvanceToUnderlyingType2();
  switch (t.underlying.ReadType()) {
    case FT_SET:
      if ((qualifiers & QualifierBit(EByteCodeQualifier::Assignable)) == 0) t.kind = AssignedKind::SetPresence;
      break;
    case FT_FUNCTION_PTR:
    case FT_POINTER:
    case FT_REFERENCE:
      // An address means nothing at another site.
      t.kind = AssignedKind::NotSendable;
      break;
    default:
      break;
  }
  return t;
}

ptr<IXSet> SetAt(void* address, const AssignedType& t) {
  const void* const* tables = t.underlying.MapTables;
  if (tables == nullptr || tables[0] == nullptr) throw ProgrammingErrorException("A set field without its set table");
  return ptr<IXSet>(address, static_cast<const IXSet::Table*>(tables[0]));
}

// Whether the element the resolved path names is in its set. The key must
// be all that is left of the path.
bool ContainsElement(const ResolvedField& at, const AssignedType& t) {
  bool found = false;
  if (!SetAt(at.address, t).Find(at.rest, found).AtEnd())
    ThrowDeserialisationException("A set element's path goes on after its key");
  return found;
}

// A default value of a type in its own zero-filled storage, destroyed with
// it.
class ScratchValue {
 public:
  explicit ScratchValue(ReflectionByteCode type) : type_(type) {
    const ssize32 size = type.GetTypeSize();
    if (size < 0) throw ProgrammingErrorException("An assigned field's type has no size");
    size_ = static_cast<std::size_t>(size);
    storage_.reset(new std::max_align_t[size_ / sizeof(std::max_align_t) + 1]());
    ConstructValueByByteCode(Data(), type_);
  }
  ~ScratchValue() { DestroyValueByByteCode(Data(), type_); }
  ScratchValue(const ScratchValue&) = delete;
  ScratchValue& operator=(const ScratchValue&) = delete;

  void* Data() { return storage_.get(); }
  std::size_t Size() const { return size_; }

 private:
  ReflectionByteCode type_;
  std::size_t size_ = 0;
  std::unique_ptr<std::max_align_t[]> storage_;
};

// Reads a value of the type into a scratch value and, when into is given,
// exchanges it with the value there: a value that fails to read leaves the
// field as it was.
void ReadValue(DeltaSectionReader& r, const AssignedType& t, void* into) {
  ScratchValue scratch(t.type);
  {
    OidHighDeserialiserScope scope(r.oidHighs);
    r.in = ReadValueByByteCode(r.in, scratch.Data(), t.type);
  }
  if (into != nullptr) SwapBytesChunked(scratch.Size(), scratch.Data(), into);
}

// Reads the record's value (or presence byte) into throwaway values,
// through the field the record names in a throwaway instance of its class:
// what a losing record, or one that reaches no live field, is read
// through. A path that names nothing there, or a field holding an address,
// is refused.
void SkipAssigned(DeltaSectionReader& r, const ReflectedClass& cls, const FieldId& field) {
  const std::optional<ResolvedField> at = ResolvePath(field.path, r.ThrowawayOf(cls), true);
  if (!at) ThrowDeserialisationException("An assignment names a field its class does not have");
  const AssignedType t = KindOf(at->type);
  switch (t.kind) {
    case AssignedKind::NotSendable:
      ThrowDeserialisationException("An assignment carries an address");
    case AssignedKind::SetPresence: {
      octet present;
      r.in = ReadByte(r.in, present);
      // The key must read as one of the set's.
      ContainsElement(*at, t);
      break;
    }
    case AssignedKind::Value:
      ReadValue(r, t, nullptr);
      break;
  }
}

// The remote assignment won: the value (or presence) replaces the field's,
// then the Vdom becomes the remote one.
void ApplyWinner(DeltaSectionReader& r, ptr<IObject> object, const FieldId& field, const ResolvedField& at,
                 const AssignedType& t, const Vdom& remote, FieldIdToVdomMap& vdoms) {
  bool inserted = false, erased = false;
  if (t.kind == AssignedKind::SetPresence) {
    octet present;
    r.in = ReadByte(r.in, present);
    const ptr<IXSet> set = SetAt(at.address, t);
    const bool found = ContainsElement(at, t);
    if (present != 0 && !found) {
      set.Insert(at.rest);
      inserted = true;
    } else if (present == 0 && found) {
      set.Delete(at.rest);
      erased = true;
    }
  } else {
    ReadValue(r, t, at.address);
  }
  vdoms[field] = remote;
  PSpace* space = r.machine->GetPSpace();
  space->MarkPersistableAsDirtyWithoutTrace(QueryIPersistable(object));
  space->GetCSpace()->GetDGSystem().GetDgiNodeMap().Invalidate(field.path, object.Object);
  if (t.kind == AssignedKind::Value) FireOnAssign(false, object, field.path, at.address);
  if (inserted) FireOnSetInsert(object, field.path, at.address);
  if (erased) FireOnSetDelete(object, field.path, at.address);
  r.applied->assigned.push_back(field);
}

}  // namespace

namespace {

// Why a pending assignment's record is left out because its path names
// nothing here any more (a map entry or an array element that is gone, or a
// field this version dropped): when a value that held it was assigned
// later, that assignment goes to the peer and replaces it there too.
const char* WhyPathGone(FieldIdToVdomMap& vdoms, const SiteIdMap& sites, const FieldId& field, const Vdom& v) {
  for (ssize32 n = field.path.GetSize() - 1; n > 0; --n) {
    const auto outer = vdoms.Find(FieldId(field.oid, Path(field.path.GetBytes(), n)));
    if (outer != vdoms.end() && CompareVdomTimes(sites, outer.value().times, v.times) > 0)
      return "what held the field was assigned since, and that assignment is sent instead";
  }
  return "its path names nothing here any more: nothing of it can be sent";
}

}  // namespace

void WriteAssignmentSection(DeltaSectionWriter& w, AssignOps& ops, OidOps& oids) {
  FieldIdToVdomMap& vdoms = ops.GetMap();
  for (const FieldId& field : w.pending.assignments) {
    const auto vdom = vdoms.Find(field);
    if (vdom == vdoms.end() || w.Beyond(vdom.value())) continue;
    const ptr<IPersistable> p = TryBindObjectGivenOid(field.oid);
    if (!p) {
      TraceLeftOutRecord("assignment", field, WhyObjectGone(oids, field.oid));
      continue;
    }
    const ptr<IObject> object = AsIObject(p);
    const std::optional<ResolvedField> at = ResolvePath(field.path, object, false);
    if (!at) {
      TraceLeftOutRecord("assignment", field, WhyPathGone(vdoms, w.sites, field, vdom.value()));
      continue;
    }
    const AssignedType t = KindOf(at->type);
    if (t.kind == AssignedKind::NotSendable) {
      TraceIgnoredRecord("assignment", field, "an address is not sent");
      continue;
    }
    if (t.kind == AssignedKind::SetPresence && at->rest.AtEnd()) {
      // A set assigned as a whole: peers learn of its elements one by one,
      // and this assignment names none.
      TraceIgnoredRecord("assignment", field, "a set travels by its elements");
      continue;
    }
    WriteRecordHead(w, field, object.GetReflectedClass()->GetName());
    WriteWireVdom(w.ar, w.caches.siteIds, w.sites, vdom.value());
    if (t.kind == AssignedKind::SetPresence) {
      w.ar.WriteByte(ContainsElement(*at, t) ? 1 : 0);
    } else {
      ItemSerialiserScope scope(w.ar, &w.oidHighs);
      WriteValueByByteCode(w.ar, at->address, at->type);
    }
    w.CheckBudget();
  }
  WriteSectionEnd(w);
  w.pending.assignments.clear();
}

void ReadAssignmentSection(DeltaSectionReader& r, AssignOps& ops) {
  FieldId field;
  while (ReadRecordField(r, field)) {
    const ReflectedClass& cls = ReadRecordClass(r);
    CheckRecordObject(r, field);
    WireVdom wire;
    r.in = ReadWireVdom(r.in, *r.siteIds, wire);
    NotedRecord& note = r.Note();
    if (r.checking) {
      r.NoteLacked(note, wire);
      if (!note.lacked.empty()) CheckRecordTarget(r, "assignment", field, note, &cls);
      SkipAssigned(r, cls, field);
      continue;
    }
    if (note.held) {
      TraceHeldRecord("assignment", field, note);
      SkipAssigned(r, cls, field);
      continue;
    }
    ptr<IObject> object = FindLiveObject(r, field.oid);
    if (object && object.GetReflectedClass() != &cls) {
      TraceIgnoredRecord("assignment", field, "the object is of another class");
      object = {};
    }
    const Vdom remote = MakeLocalVdom(*r.sites, wire);
    FieldIdToVdomMap& vdoms = ops.GetMap();
    if (object && DecideRemoteAssignment(vdoms, *r.sites, field, remote)) {
      const std::optional<ResolvedField> at = ResolvePath(field.path, object, true);
      if (at && KindOf(at->type).kind != AssignedKind::NotSendable) {
        ApplyWinner(r, object, field, *at, KindOf(at->type), remote, vdoms);
        continue;
      }
      TraceIgnoredRecord("assignment", field, "the path names no field of the object");
    }
    SkipAssigned(r, cls, field);
  }
}

}  // namespace orvo
