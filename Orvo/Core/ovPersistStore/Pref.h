// Persistent references. A reference from one persistent object to another
// stores the target's OID and caches the target once it has been loaded:
//
//   state      oid   cached object   meaning
//   null       null  null            refers to nothing
//   unbound    set   null            a stored object not loaded yet, or evicted
//   bound      set   set             a loaded persistent object
//   transient  null  set             an in-memory object that has no OID yet
//
// A transient reference learns its OID lazily: every operation that reads the
// oid first copies it from the cached object's persistent state once the
// object has one ("refresh"). The refresh writes into the reference, also
// behind const, and so does the collector when it evicts a cached object.
//
// pref<I> refers through an interface, cref<C> to an object of class C; both
// are the same 24-byte record (OID, object pointer, IPersistable table), which
// every untyped operation takes as PrefBase.
#pragma once

#include <type_traits>

#include "ovObject/IObject.h"
#include "ovObject/TypeOps.h"
#include "ovPersistStore/Oid.h"
#include "ovPersistStore/Persistable.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/xvector.h"

namespace orvo {

class IObjectVisitor;
class TextWriter;

class PrefBase {
 public:
  PrefBase() = default;
  // An unbound reference to a stored object (null for the null OID).
  explicit PrefBase(OID oid) : oid_(oid) {}
  // A transient reference to an object (null for a null object); it takes
  // the object's OID once the object has one.
  explicit PrefBase(ptr<IPersistable> object) : cached_(object) {}

  // The oid, refreshed first.
  OID GetOid() const;
  // Whether an object is cached or the oid is set.
  bool IsSet() const { return cached_.Object != nullptr || !oid_.IsNull(); }
  // The cached object while the oid is still null, else null (after the
  // refresh): how newly reachable objects are found to be given OIDs.
  ptr<IPersistable> GetUnpersistedObject() const;
  // The cached object as it is (null when unbound), without binding.
  ptr<IPersistable> GetCachedObject() const { return ptr<IPersistable>::FromAny(cached_); }

  // The collector's visit: a reference with an oid is evictable (the
  // collector may clear the cached object, leaving the reference unbound);
  // one without an oid holds its object strongly.
  void VisitPref(IObjectVisitor& visitor) const;

  // Makes the reference unbound (null when it has no oid).
  void ClearCache() const { cached_ = AnyInterface{}; }
  // Caches a bound object (the binding code's step).
  void SetCachedObject(ptr<IPersistable> object) const { cached_ = object; }
  // Replaces the oid and clears the cache: an unbound reference.
  void SetOid(OID oid) {
    oid_ = oid;
    cached_ = AnyInterface{};
  }

 private:
  void Refresh() const;

  mutable OID oid_;
  // The object with its IPersistable table.
  mutable AnyInterface cached_;
};

// The size the reflection gives FT_PREF and FT_CREF values (GetTypeSize).
static_assert(sizeof(PrefBase) == 24, "a persistent reference is an OID and an interface pair");
static_assert(std::is_trivially_copyable_v<PrefBase>, "references are copied and moved as bytes");

// ---- comparison

// Both refreshed. With an oid on a: b's equal oid; without: b has none
// either and both cache the same object.
bool PrefEquals(const PrefBase& a, const PrefBase& b);
// Both refreshed; a's oid before b's in OID order (two references without an
// oid are never less).
bool PrefLess(const PrefBase& a, const PrefBase& b);
// Whether p refers to o: the same cached object; for a null o, p has no
// oid; else o's OID (when o is persistable) equals p's.
bool PrefEqualsObject(const PrefBase& p, ptr<IObject> o);

// ---- dereferencing, in the calling thread's persistent space

// The object: the cached one, else, for a set oid, the object bound in the
// thread's persistent space (cached in the reference); null for a null
// reference. The object is touched, which makes it the youngest for the
// collector's eviction. A stored object that does not exist raises
// DerefDanglingOidException; the reference then stays unbound.
ptr<IPersistable> DerefPref(const PrefBase& p);
// As DerefPref, but null when the object does not exist.
ptr<IPersistable> TryDerefPref(const PrefBase& p);
// Only as far as memory goes: the cached object, or the object the
// thread's persistent space has resident (which the reference then caches
// and which is touched); null otherwise. Never loads.
ptr<IPersistable> DerefPrefIfMemoryResident(const PrefBase& p);
// Without waiting: the cached object, or the object the thread's
// persistent space has resident (cached and touched as by DerefPref); else
// null, after starting a load of the object (PSpace::AsyncBind2), whose
// arrival invalidates the dependency-graph node being evaluated.
ptr<IPersistable> AsyncDerefPref(const PrefBase& p);
// DerefPref's object; a null result raises DerefNullPrefException.
void* DerefPrefOrThrow(const PrefBase& p);
// DerefPref's object pointer (null allowed).
void* DerefPrefToObject(const PrefBase& p);
// DerefPref asked for interface i: a null result raises
// DerefNullPrefException, an object without i TypeMismatchException.
AnyInterface DerefPrefAs(const PrefBase& p, const ReflectedInterface& i);

// ---- printed and binary forms

// Refreshed; with an oid: "hhhhhhhh.llllllll", then, when an object is
// cached, ":" and the object ("Class:address"); without an oid the cached
// object alone; else "null".
void PrintPref(TextWriter& w, const PrefBase& p);
// The printer of values by byte code: the dereferenced object's reference
// form, a blank and its reflected fields; "nul" for a null result.
void DeepPrintPref(TextWriter& w, const PrefBase& p);

// Refreshed; OidHigh as a compact integer (through the archive's
// IItemSerialiser when it has one), then, only when OidHigh is not 0, OidLow
// as a compact integer. A null reference is the single byte 0.
void SerialisePref(Archive& ar, const PrefBase& p);
// Reads what SerialisePref wrote (OidHigh through the thread's
// IOidHighDeserialiser when one is set) into an unbound reference: the
// cached object is cleared.
InputArchive DeserialisePref(InputArchive in, PrefBase& p);

// Reads OidHigh parts in a form of the caller's choosing, on one thread (the
// replication engine translates OID spaces this way).
class IOidHighDeserialiser {
 public:
  virtual InputArchive DeserialiseOidHigh(InputArchive in, OidHigh* high) = 0;

 protected:
  ~IOidHighDeserialiser() = default;
};

IOidHighDeserialiser* GetThreadOidHighDeserialiser();
void SetThreadOidHighDeserialiser(IOidHighDeserialiser* deserialiser);

// Installs a deserialiser on the calling thread for the guard's lifetime.
class OidHighDeserialiserScope {
 public:
  explicit OidHighDeserialiserScope(IOidHighDeserialiser* d) : previous_(GetThreadOidHighDeserialiser()) {
    SetThreadOidHighDeserialiser(d);
  }
  ~OidHighDeserialiserScope() { SetThreadOidHighDeserialiser(previous_); }
  OidHighDeserialiserScope(const OidHighDeserialiserScope&) = delete;
  OidHighDeserialiserScope& operator=(const OidHighDeserialiserScope&) = delete;

 private:
  IOidHighDeserialiser* previous_;
};

// The per-type operations of FT_PREF and FT_CREF values (size 24).
const TypeOps& GetPrefTypeOps();
// The visit-prefs operation of arrays of references: each element is handed
// to the visitor.
void VisitPrefsOfReferences(IPrefVisitor& visitor, void* p, ssize32 stride, ssize32 n);
// The same for arrays of vectors of references: every element of each
// vector is handed to the visitor.
void VisitPrefsOfReferenceVectors(IPrefVisitor& visitor, void* p, ssize32 stride, ssize32 n);

// The field functions through which generated code compares, prints and
// archives reference fields (found by argument-dependent lookup).
inline bool operator==(const PrefBase& a, const PrefBase& b) { return PrefEquals(a, b); }
inline bool operator<(const PrefBase& a, const PrefBase& b) { return PrefLess(a, b); }
inline void Print(TextWriter& w, const PrefBase& p) { PrintPref(w, p); }
inline void SerialiseValue(Archive& ar, const PrefBase& p) { SerialisePref(ar, p); }
inline InputArchive DeserialiseValue(InputArchive in, PrefBase& p) { return DeserialisePref(in, p); }

// ---- exceptions

// "Attempt to dereference null pref<T>".
class DerefNullPrefException : public IException {
 public:
  void Write(TextWriter& w) const override;
};

// "Dereferenced dangling OID = hhhhhhhh.llllllll": no stored object has the
// OID, or its object was deleted.
class DerefDanglingOidException : public IException {
 public:
  explicit DerefDanglingOidException(OID oid) : oid_(oid) {}
  void Write(TextWriter& w) const override;
  OID GetOid() const { return oid_; }

 private:
  OID oid_;
};

// ---- typed references

// A reference through interface I.
template <class I = IPersistable>
class pref : public PrefBase {
 public:
  using Interface = I;
  using PrefBase::PrefBase;
  pref() = default;

  // The object as I; null for a null reference.
  ptr<I> Get() const {
    if constexpr (std::is_same_v<I, IPersistable>) {
      return DerefPref(*this);
    } else {
      const ptr<IPersistable> o = DerefPref(*this);
      return o ? CheckedQueryInterface<I>(AsIObject(o)) : ptr<I>();
    }
  }
  // The same; a null reference raises DerefNullPrefException.
  ptr<I> Deref() const {
    if constexpr (std::is_same_v<I, IPersistable>) {
      const ptr<IPersistable> o = DerefPref(*this);
      if (!o) throw DerefNullPrefException();
      return o;
    } else {
      return ptr<I>::FromAny(DerefPrefAs(*this, I::GetReflectedInterface()));
    }
  }
};

// A reference to an object of class C (a persistable class with
// AsIPersistable, such as a generated persistent class).
template <class C>
class cref : public PrefBase {
 public:
  using Class = C;
  using PrefBase::PrefBase;
  cref() = default;
  // A transient reference to the object (null for null).
  explicit cref(C* object) : PrefBase(object ? object->AsIPersistable() : ptr<IPersistable>()) {}

  // The object; null for a null reference.
  C* Get() const { return static_cast<C*>(DerefPrefToObject(*this)); }
  // The same; a null reference raises DerefNullPrefException.
  C* Deref() const { return static_cast<C*>(DerefPrefOrThrow(*this)); }
  C* operator->() const { return Deref(); }
};

}  // namespace orvo

namespace orvo::gen {

// The collector's visits of reference fields and vectors of them, beside
// those of interface pointers (GeneratedInterfaces.h).
inline void VisitField(IObjectVisitor& v, const PrefBase& p) { p.VisitPref(v); }
template <class E>
  requires std::is_base_of_v<PrefBase, E>
void VisitField(IObjectVisitor& v, const xvector<E>& references) {
  for (const E& p : references) p.VisitPref(v);
}

// Model setters write references through the persistent-reference path
// (ModelMixin.h declares the primary template).
template <class T>
struct PersistentReferenceTraits;
template <class I>
struct PersistentReferenceTraits<pref<I>> {
  static constexpr bool kIsReference = true;
  static constexpr TypeOps::VisitPrefsFn VisitPrefs = &VisitPrefsOfReferences;
  static constexpr TypeOps::VisitPrefsFn VisitPrefsOfVectors = &VisitPrefsOfReferenceVectors;
};
template <class C>
struct PersistentReferenceTraits<cref<C>> {
  static constexpr bool kIsReference = true;
  static constexpr TypeOps::VisitPrefsFn VisitPrefs = &VisitPrefsOfReferences;
  static constexpr TypeOps::VisitPrefsFn VisitPrefsOfVectors = &VisitPrefsOfReferenceVectors;
};

}  // namespace orvo::gen
