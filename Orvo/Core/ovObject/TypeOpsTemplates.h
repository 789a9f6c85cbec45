// The building blocks of TypeOps tables: the N-ary loops over strided values
// and the thunks that turn a type's own operations into table slots.
//
// A table for T is made by MakeTypeOps<T, Ops>(), where Ops holds the static
// operations the type supports, each optional:
//   static bool Equal(const T&, const T&);
//   static bool Less(const T&, const T&);
//   static void Print(TextWriter&, const T&);
//   static void Serialise(Archive&, const T&);
//   static InputArchive Deserialise(InputArchive, T&);
//   static void VisitObjects(IObjectVisitor&, const T&);
//   static void VisitPrefs(IPrefVisitor&, T&);
// Construct, copy, assign and destroy come from T's own constructors,
// assignment and destructor, where T gives them to all; the bounds from
// Less.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "ovObject/TypeOps.h"
#include "ovUtils/Archive.h"  // complete, so the checks below see Serialise and Deserialise

namespace orvo::typeops {

template <class T, class P>
inline T* At(P* base, ssize32 stride, ssize32 i) {
  using Byte = std::conditional_t<std::is_const_v<P>, const char, char>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(i) * stride);
}

template <class T>
void ConstructN(void* p, ssize32 stride, ssize32 n) {
  if (p == nullptr) return;
  for (ssize32 i = 0; i < n; ++i) new (At<void>(p, stride, i)) T();
}

template <class T>
void CopyConstructN(void* dst, ssize32 dstStride, const void* src, ssize32 srcStride, ssize32 n) {
  if (dst == nullptr || src == nullptr) return;
  for (ssize32 i = 0; i < n; ++i) new (At<void>(dst, dstStride, i)) T(*At<const T>(src, srcStride, i));
}

template <class T>
void AssignN(void* dst, ssize32 dstStride, const void* src, ssize32 srcStride, ssize32 n) {
  if (dst == nullptr || src == nullptr) return;
  for (ssize32 i = 0; i < n; ++i) {
    T* d = At<T>(dst, dstStride, i);
    const T* s = At<const T>(src, srcStride, i);
    if (d != s) *d = *s;
  }
}

template <class T>
void DestructN(void* p, ssize32 stride, ssize32 n) {
  if (p == nullptr) return;
  for (ssize32 i = 0; i < n; ++i) At<T>(p, stride, i)->~T();
}

template <class T, class Ops>
ssize32 LowerBound(const void* sorted, ssize32 stride, ssize32 n, const void* key) {
  if (n <= 0) return n;
  const T& k = *static_cast<const T*>(key);
  ssize32 lo = 0, hi = n;
  while (lo < hi) {
    const ssize32 mid = lo + (hi - lo) / 2;
    if (Ops::Less(*At<const T>(sorted, stride, mid), k)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

template <class T, class Ops>
ssize32 UpperBound(const void* sorted, ssize32 stride, ssize32 n, const void* key) {
  if (n <= 0) return n;
  const T& k = *static_cast<const T*>(key);
  ssize32 lo = 0, hi = n;
  while (lo < hi) {
    const ssize32 mid = lo + (hi - lo) / 2;
    if (Ops::Less(k, *At<const T>(sorted, stride, mid))) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

template <class T, class Ops>
bool Equal(const void* a, const void* b) {
  return Ops::Equal(*static_cast<const T*>(a), *static_cast<const T*>(b));
}

template <class T, class Ops>
bool Less(const void* a, const void* b) {
  return Ops::Less(*static_cast<const T*>(a), *static_cast<const T*>(b));
}

template <class T, class Ops, class Writer>
void Print(Writer& out, const void* value) {
  Ops::Print(out, *static_cast<const T*>(value));
}

template <class T, class Ops, class Ar>
void SerialiseN(Ar& ar, const void* p, ssize32 stride, ssize32 n) {
  for (ssize32 i = 0; i < n; ++i) Ops::Serialise(ar, *At<const T>(p, stride, i));
}

template <class T, class Ops, class In>
In DeserialiseN(In in, void* p, ssize32 stride, ssize32 n) {
  for (ssize32 i = 0; i < n; ++i) in = Ops::Deserialise(in, *At<T>(p, stride, i));
  return in;
}

template <class T, class Ops, class Visitor>
void VisitObjects(Visitor& visitor, const void* p, ssize32 stride, ssize32 n) {
  for (ssize32 i = 0; i < n; ++i) Ops::VisitObjects(visitor, *At<const T>(p, stride, i));
}

template <class T, class Ops, class Visitor>
void VisitPrefs(Visitor& visitor, void* p, ssize32 stride, ssize32 n) {
  for (ssize32 i = 0; i < n; ++i) Ops::VisitPrefs(visitor, *At<T>(p, stride, i));
}

// For types that hold no object or persistent references.
inline void VisitNoObjects(IObjectVisitor&, const void*, ssize32, ssize32) {}
inline void VisitNoPrefs(IPrefVisitor&, void*, ssize32, ssize32) {}

}  // namespace orvo::typeops

namespace orvo {

template <class T, class Ops>
constexpr TypeOps MakeTypeOps() {
  TypeOps ops;
  ops.size = static_cast<int32>(sizeof(T));
  if constexpr (requires(const T& a) { Ops::Equal(a, a); }) ops.Equal = &typeops::Equal<T, Ops>;
  if constexpr (requires(const T& a) { Ops::Less(a, a); }) {
    ops.Less = &typeops::Less<T, Ops>;
    ops.LowerBound = &typeops::LowerBound<T, Ops>;
    ops.UpperBound = &typeops::UpperBound<T, Ops>;
  }
  if constexpr (requires(TextWriter& w, const T& a) { Ops::Print(w, a); }) {
    ops.Print = &typeops::Print<T, Ops, TextWriter>;
  }
  if constexpr (std::is_default_constructible_v<T>) ops.ConstructN = &typeops::ConstructN<T>;
  if constexpr (std::is_copy_constructible_v<T>) ops.CopyConstructN = &typeops::CopyConstructN<T>;
  if constexpr (std::is_copy_assignable_v<T>) ops.AssignN = &typeops::AssignN<T>;
  if constexpr (std::is_destructible_v<T>) ops.DestructN = &typeops::DestructN<T>;
  if constexpr (requires(Archive& ar, const T& a) { Ops::Serialise(ar, a); }) {
    ops.SerialiseN = &typeops::SerialiseN<T, Ops, Archive>;
  }
  if constexpr (requires(InputArchive in, T& a) { Ops::Deserialise(in, a); }) {
    ops.DeserialiseN = &typeops::DeserialiseN<T, Ops, InputArchive>;
  }
  if constexpr (requires(IObjectVisitor& v, const T& a) { Ops::VisitObjects(v, a); }) {
    ops.VisitObjects = &typeops::VisitObjects<T, Ops, IObjectVisitor>;
  }
  if constexpr (requires(IPrefVisitor& v, T& a) { Ops::VisitPrefs(v, a); }) {
    ops.VisitPrefs = &typeops::VisitPrefs<T, Ops, IPrefVisitor>;
  }
  return ops;
}

}  // namespace orvo
