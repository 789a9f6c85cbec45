/*
 * Resolves, compares, prints and archives persistent references, each an OID beside a cached
 * object pointer. Operations that need the OID go through GetOid, whose refresh picks up an OID
 * the cached object has gained since; it must run before any test for a null OID. The
 * dereferencing functions share one template and differ in the binding function they pass and in
 * how they treat a null result. The archived form carries the OID alone, so a reference read back
 * is unbound until it is dereferenced. The untyped operations are gathered at the end into one
 * table for reflection.
 */
#include "ovPersistStore/Pref.h"

#include "ovLss/RecoveryLog.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/Reflection.h"
#include "ovObject/TypeOpsTemplates.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

// ---------------------------------------------------------------------------
// Object ids

void WriteOid(TextWriter& w, OID oid) { WriteSeid(w, Seid(oid.low, oid.high)); }

void Print(TextWriter& w, const OID& oid) { WriteOid(w, oid); }

// ---------------------------------------------------------------------------
// Persistable objects

OID GetOid(ptr<IPersistable> object) { return object ? object.GetPersistObjState().oid : OID{}; }

ptr<IPersistable> QueryIPersistable(ptr<IObject> object) {
  if (!object) return {};
  return ptr<IPersistable>::FromAny(object.QueryInterface(IPersistable::GetReflectedInterface()));
}

// ---------------------------------------------------------------------------
// The reference

void PrefBase::Refresh() const {
  // An OID already set is never read again from the object. While the object has none, this copies
  // a null OID and the next call tries again.
  if (oid_.IsNull() && cached_.Object != nullptr && cached_.Table != nullptr) {
    oid_ = ptr<IPersistable>::FromAny(cached_).GetPersistObjState().oid;
  }
}

OID PrefBase::GetOid() const {
  Refresh();
  return oid_;
}

ptr<IPersistable> PrefBase::GetUnpersistedObject() const {
  Refresh();
  // Refreshing first keeps an object that received its OID through another reference from being
  // reported as still lacking one.
  return oid_.IsNull() ? GetCachedObject() : ptr<IPersistable>();
}

void PrefBase::VisitPref(IObjectVisitor& visitor) const {
  Refresh();
  if (!oid_.IsNull()) {
    // The member itself is passed, not a copy, so that the collector can clear it; the OID is
    // enough to bind the object again later.
    visitor.VisitEvictable(cached_);
  } else {
    visitor.Visit(cached_.Object, cached_.Table);
  }
}

bool PrefEquals(const PrefBase& a, const PrefBase& b) {
  const OID oa = a.GetOid();
  const OID ob = b.GetOid();
  // Caches are ignored here: a bound and an unbound reference with the same OID are equal, and a
  // null ob fails the comparison.
  if (!oa.IsNull()) return oa == ob;
  return ob.IsNull() && a.GetCachedObject().Object == b.GetCachedObject().Object;
}

bool PrefLess(const PrefBase& a, const PrefBase& b) {
  const OID oa = a.GetOid();
  const OID ob = b.GetOid();
  // Two transient references to different objects are neither less nor equal. A reference's place
  // in this order can change once its object gets an OID.
  return oa < ob;
}

bool PrefEqualsObject(const PrefBase& p, ptr<IObject> o) {
  const ptr<IPersistable> cached = p.GetCachedObject();
  // A cached object decides by identity alone, so a null o compares unequal even when the
  // reference has no OID yet.
  if (cached) return cached.Object == o.Object;
  const OID oid = p.GetOid();
  if (!o) return oid.IsNull();
  if (oid.IsNull()) return false;
  const ptr<IPersistable> po = QueryIPersistable(o);
  return po && po.GetPersistObjState().oid == oid;
}

// ---------------------------------------------------------------------------
// Dereferencing

namespace {

// The bind argument decides what happens on a cache miss: load, look in memory only, or start a
// load. It runs only for a non-null OID, so transient references never reach it.
template <class Bind>
ptr<IPersistable> Deref(const PrefBase& p, Bind&& bind) {
  ptr<IPersistable> object = p.GetCachedObject();
  if (!object || object.Table == nullptr) {
    const OID oid = p.GetOid();
    if (oid.IsNull()) return {};
    object = bind(oid);
    if (!object) return {};
    // Reached only after a successful bind; if bind throws or returns null, the reference stays
    // unbound and a later call tries again.
    p.SetCachedObject(object);
  }
  SetTouched(AsIObject(object));
  return object;
}

}  // namespace

ptr<IPersistable> DerefPref(const PrefBase& p) { return Deref(p, BindObjectGivenOid); }

ptr<IPersistable> TryDerefPref(const PrefBase& p) { return Deref(p, TryBindObjectGivenOid); }

ptr<IPersistable> DerefPrefIfMemoryResident(const PrefBase& p) { return Deref(p, BindObjectInMemoryGivenOid); }

ptr<IPersistable> AsyncDerefPref(const PrefBase& p) { return Deref(p, AsyncBindObjectInMemoryGivenOid); }

void* DerefPrefOrThrow(const PrefBase& p) {
  const ptr<IPersistable> object = DerefPref(p);
  if (!object) throw DerefNullPrefException();
  return object.Object;
}

void* DerefPrefToObject(const PrefBase& p) { return DerefPref(p).Object; }

AnyInterface DerefPrefAs(const PrefBase& p, const ReflectedInterface& i) {
  const ptr<IPersistable> object = DerefPref(p);
  if (!object) throw DerefNullPrefException();
  return CheckedQueryInterface(AsIObject(object), i);
}

// ---------------------------------------------------------------------------
// Printed and binary forms

void PrintPref(TextWriter& w, const PrefBase& p) {
  const OID oid = p.GetOid();
  const ptr<IPersistable> cached = p.GetCachedObject();
  if (oid.IsNull() && !cached) {
    w.WriteCStr("null");
    return;
  }
  if (!oid.IsNull()) {
    WriteOid(w, oid);
    if (!cached) return;
    w.Put(':');
  }
  xstring object;
  AppendObjectDescription(object, AsIObject(cached));
  w.WriteUnformatted(object.Data(), object.Length());
}

void DeepPrintPref(TextWriter& w, const PrefBase& p) {
  // Dereferencing comes before PrintPref so that the object is cached and its description appears
  // after the OID. Unlike PrintPref, this may load the object.
  const ptr<IPersistable> object = DerefPref(p);
  if (!object) {
    w.WriteCStr("nul");
    return;
  }
  PrintPref(w, p);
  w.Put(' ');
  if (const ReflectedClass* c = object.GetReflectedClass()) WriteReflectedClassValue(w, *c, object.Object);
}

void SerialisePref(Archive& ar, const PrefBase& p) {
  const OID oid = p.GetOid();
  if (IItemSerialiser* s = ar.GetItemSerialiser()) {
    s->Serialise(ar, &oid.high);
  } else {
    ar.WriteCompactUInt32(oid.high);
  }
  if (oid.high != 0) ar.WriteCompactUInt32(oid.low);
}

namespace {
// Not owned: whoever installs a deserialiser must keep it alive until it is replaced on this
// thread.
thread_local IOidHighDeserialiser* threadOidHighDeserialiser = nullptr;
}  // namespace

IOidHighDeserialiser* GetThreadOidHighDeserialiser() { return threadOidHighDeserialiser; }
void SetThreadOidHighDeserialiser(IOidHighDeserialiser* d) { threadOidHighDeserialiser = d; }

InputArchive DeserialisePref(InputArchive in, PrefBase& p) {
  OID oid;
  if (IOidHighDeserialiser* d = threadOidHighDeserialiser) {
    in = d->DeserialiseOidHigh(in, &oid.high);
  } else {
    in = DecodeCompactUInt32(in, oid.high);
  }
  // This tests the high part as the deserialiser returned it. One that turns a non-zero part into
  // 0 would leave the low part unread and put the rest of the input out of step.
  if (oid.high != 0) in = DecodeCompactUInt32(in, oid.low);
  p.SetOid(oid);
  return in;
}

// ---------------------------------------------------------------------------
// Per-type operations

namespace {

struct PrefOps {
  static bool Equal(const PrefBase& a, const PrefBase& b) { return PrefEquals(a, b); }
  static bool Less(const PrefBase& a, const PrefBase& b) { return PrefLess(a, b); }
  static void Print(TextWriter& w, const PrefBase& p) { PrintPref(w, p); }
  static void Serialise(Archive& ar, const PrefBase& p) { SerialisePref(ar, p); }
  static InputArchive Deserialise(InputArchive in, PrefBase& p) { return DeserialisePref(in, p); }
  static void VisitObjects(IObjectVisitor& v, const PrefBase& p) { p.VisitPref(v); }
  // Unlike VisitObjects, which serves the collector, this hands over the reference itself, without
  // refreshing it first.
  static void VisitPrefs(IPrefVisitor& v, PrefBase& p) { v.VisitPref(p); }
};

// Construction zeroes the record, copies and assignments copy its bytes and
// destruction does nothing: all of it is what PrefBase's own members do.
constexpr TypeOps kPrefTypeOps = MakeTypeOps<PrefBase, PrefOps>();
static_assert(kPrefTypeOps.size == 24);

}  // namespace

const TypeOps& GetPrefTypeOps() { return kPrefTypeOps; }

void VisitPrefsOfReferences(IPrefVisitor& visitor, void* p, ssize32 stride, ssize32 n) {
  // Elements are passed in place, so an OID or object that a visitor's call stores in one remains
  // in the array.
  for (ssize32 i = 0; i < n; ++i) visitor.VisitPref(*typeops::At<PrefBase>(p, stride, i));
}

void VisitPrefsOfReferenceVectors(IPrefVisitor& visitor, void* p, ssize32 stride, ssize32 n) {
  // pref<I> and cref<C> are PrefBase records: their vectors hold PrefBases.
  for (ssize32 i = 0; i < n; ++i)
    for (PrefBase& reference : *typeops::At<xvector<PrefBase>>(p, stride, i)) visitor.VisitPref(reference);
}

// ---------------------------------------------------------------------------
// Exceptions

void DerefNullPrefException::Write(TextWriter& w) const { w.WriteCStr("Attempt to dereference null pref<T>"); }

void DerefDanglingOidException::Write(TextWriter& w) const {
  w.WriteCStr("Dereferenced dangling OID = ");
  WriteOid(w, oid_);
}

}  // namespace orvo
