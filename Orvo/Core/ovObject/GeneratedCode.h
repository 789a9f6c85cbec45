// The runtime side of generated code. The generator (Orvo/Tools/ovgen)
// knows only structure: names, order, rows, byte codes. What each kind of
// field does (equality with IEEE rules, order, print, binary form, bounded
// reading) is decided here, once, so a generated function is a plain list of
// calls such as
//
//   in = gen::ReadField(in, v.x);
//   if (row >= 1) in = gen::ReadField(in, v.z);
//   if (row < 2) in = gen::SkipField<int32>(in);
//
// Field kinds: bool, the integer and float scalars, chars, enumerations,
// xstring, xstring16, xvector<T>, DynArray<T>, std::array<T, N>, and structs, which bring
// their own functions found by argument-dependent lookup:
//   bool operator==(const S&, const S&);  bool operator<(const S&, const S&);
//   void Print(TextWriter&, const S&);
//   void SerialiseValue(Archive&, const S&);
//   InputArchive DeserialiseValue(InputArchive, S&);
// Generated structs get them from the generator; hand-written types that are
// reflected through a declaration write them themselves.
//
// Only generated .cpp files include this header.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "ovObject/GeneratedTypes.h"
#include "ovObject/IObject.h"
#include "ovObject/Module.h"
#include "ovObject/OpenVariant.h"
#include "ovObject/Reflection.h"
#include "ovObject/TypeOpsTemplates.h"
#include "ovUtils/Archive.h"
#include "ovUtils/DynArray.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/xstring.h"
#include "ovUtils/xvector.h"

namespace orvo::gen {

template <class T>
struct IsXVector : std::false_type {};
template <class T>
struct IsXVector<xvector<T>> : std::true_type {};

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
struct IsDynArray : std::false_type {};
template <class T>
struct IsDynArray<DynArray<T>> : std::true_type {};

// ---- equality and order

// Equality of one field: IEEE for floats (NaN unequal to itself, 0 equal to
// -0), sizes and bytes for strings, element-wise for containers (a DynArray
// padded with default elements).
template <class T>
bool Equal(const T& a, const T& b) {
  return a == b;
}

// Three-way order of one field: -1 when a is less, 0 when equal, 1 otherwise
// (greater, or unordered as a NaN is). A struct's order stops at the first
// field that is not 0, so an unordered field makes neither value less.
// DynArrays order by their common prefix alone: arrays that differ only
// beyond it, or whose elements have no order, are unordered.
template <class T>
int Order(const T& a, const T& b) {
  if constexpr (IsDynArray<T>::value) {
    // The first difference in the common prefix; past it, arrays equal as
    // padded with default elements are 0 and any others unordered.
    using E = typename T::value_type;
    if constexpr (requires(const E& x) { x < x; }) {
      const ssize32 n = a.Count() < b.Count() ? a.Count() : b.Count();
      for (ssize32 i = 0; i < n; ++i)
        if (const int c = Order(a[i], b[i])) return c;
    }
    return a == b ? 0 : 1;
  } else if constexpr (IsXVector<T>::value || IsStdArray<T>::value) {
    const auto na = static_cast<std::ptrdiff_t>(a.end() - a.begin());
    const auto nb = static_cast<std::ptrdiff_t>(b.end() - b.begin());
    const std::ptrdiff_t n = na < nb ? na : nb;
    for (std::ptrdiff_t i = 0; i < n; ++i)
      if (const int c = Order(a.begin()[i], b.begin()[i])) return c;
    return na < nb ? -1 : na == nb ? 0 : 1;
  } else if constexpr (std::is_same_v<T, xstring> || std::is_same_v<T, xstring16>) {
    return T::Compare(a, b);
  } else if constexpr (std::is_same_v<T, AnyInterface>) {
    // Open variants are the same object or not: ordered by its address.
    const auto x = reinterpret_cast<std::uintptr_t>(a.Object), y = reinterpret_cast<std::uintptr_t>(b.Object);
    return x < y ? -1 : x == y ? 0 : 1;
  } else {
    if (a < b) return -1;
    return a == b ? 0 : 1;
  }
}

// ---- printing

inline void PrintText(TextWriter& w, const char* text) {
  w.WriteUnformatted(text, static_cast<int64>(std::strlen(text)));
}

// Prints an enumeration value by its enumerator's name; a value that names
// no enumerator prints as its number.
void PrintEnum(TextWriter& w, const ReflectedEnum& e, int32 value);

// Whether a value type has a printed form: the scalars, strings and
// containers PrintField knows, or a Print found by argument-dependent lookup.
template <class T>
concept HasPrint = std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, xstring> ||
                   std::is_same_v<T, xstring16> || std::is_same_v<T, AnyInterface> || IsXVector<T>::value ||
                   IsDynArray<T>::value || IsStdArray<T>::value || requires(TextWriter& w, const T& v) { Print(w, v); };

// Prints one field: booleans, integers and floats in the writer's formats,
// a string's bytes as they are, a UTF-16 string and containers as
// "[" elements separated by "," "]", structs and enumerations by their own
// printer.
template <class T>
void PrintField(TextWriter& w, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    w.WriteBool(v);
  } else if constexpr (std::is_same_v<T, xchar>) {
    w.Put(v);
  } else if constexpr (std::is_same_v<T, xchar16> || std::is_same_v<T, uint16>) {
    w.WriteUInt16(static_cast<uint16>(v));
  } else if constexpr (std::is_same_v<T, int8> || std::is_same_v<T, uint8> || std::is_same_v<T, int32>) {
    w.WriteInt32(v);
  } else if constexpr (std::is_same_v<T, int16>) {
    w.WriteInt16(v);
  } else if constexpr (std::is_same_v<T, uint32>) {
    w.WriteUInt32(v);
  } else if constexpr (std::is_same_v<T, int64>) {
    w.WriteInt64(v);
  } else if constexpr (std::is_same_v<T, uint64>) {
    w.WriteUInt64(v);
  } else if constexpr (std::is_same_v<T, float32>) {
    w.WriteFloat32(v);
  } else if constexpr (std::is_same_v<T, float64>) {
    w.WriteFloat64(v);
  } else if constexpr (std::is_same_v<T, xstring>) {
    w.WriteUnformatted(v.Data(), v.Length());
  } else if constexpr (std::is_same_v<T, AnyInterface>) {
    PrintOpenVariant(w, v);
  } else if constexpr (std::is_same_v<T, xstring16> || IsXVector<T>::value || IsDynArray<T>::value ||
                       IsStdArray<T>::value) {
    // Elements without a printed form (no Print of their own) print
    // nothing between the commas.
    w.Put('[');
    bool first = true;
    for (const auto& e : v) {
      if (!first) w.Put(',');
      first = false;
      if constexpr (!IsDynArray<T>::value || HasPrint<typename T::value_type>) PrintField(w, e);
    }
    w.Put(']');
  } else {
    Print(w, v);
  }
}

// ---- binary form

// Whether PutField writes a T straight into the archive's buffer: a bound
// known at compile time that fits in the buffer.
template <class T>
inline constexpr bool HasBoundedForm =
    MaxStoredSize<T>::value > 0 && MaxStoredSize<T>::value <= Archive::kBufferSize;

template <class T>
void WriteField(Archive& ar, const T& v);

// A sequence's elements, each by WriteField; elements of a bounded form are
// put into the archive's buffer in line, with one check of the room left
// per element.
template <class C>
void WriteElements(Archive& ar, const C& c) {
  using E = std::remove_cvref_t<decltype(*std::begin(c))>;
  if constexpr (HasBoundedForm<E>) {
    ar.WriteEach(std::begin(c), std::end(c), MaxStoredSize<E>::value, [](octet* p, const E& e) { return PutField(p, e); });
  } else {
    for (const auto& e : c) WriteField(ar, e);
  }
}

// Writes one field: scalars raw little-endian with their own width (a bool
// as one byte 0 or 1, an enumeration as 4 bytes), strings as a compact
// count and their units, vectors as a compact count and their elements,
// arrays as their elements, structs by their own writer.
template <class T>
void WriteField(Archive& ar, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    ar.WriteByte(v ? 1 : 0);
  } else if constexpr (std::is_enum_v<T>) {
    ar.WriteInt32(static_cast<int32>(v));
  } else if constexpr (std::is_arithmetic_v<T>) {
    ar.WriteScalar(v);
  } else if constexpr (std::is_same_v<T, xstring>) {
    SerialiseXString(ar, v);
  } else if constexpr (std::is_same_v<T, xstring16>) {
    SerialiseXString16(ar, v);
  } else if constexpr (std::is_same_v<T, AnyInterface>) {
    SerialiseOpenVariant(ar, v);  // read by DeserialiseOpenVariant, which names the interface
  } else if constexpr (IsXVector<T>::value || IsDynArray<T>::value) {
    ar.WriteCompactUInt32(static_cast<uint32>(v.Count()));
    WriteElements(ar, v);
  } else if constexpr (IsStdArray<T>::value) {
    WriteElements(ar, v);
  } else if constexpr (HasBoundedForm<T>) {
    ar.WriteEach(&v, &v + 1, MaxStoredSize<T>::value, [](octet* p, const T& e) { return PutField(p, e); });
  } else {
    SerialiseValue(ar, v);
  }
}

// Reads what WriteField wrote, within the archive's bounds: short input
// raises EndOfStreamException, and a vector's count is checked against the
// bytes left before anything is allocated for it.
template <class T>
InputArchive ReadField(InputArchive in, T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return ReadBool(in, v);
  } else if constexpr (std::is_enum_v<T>) {
    int32 raw;
    in = ReadScalar(in, raw);
    v = static_cast<T>(raw);
    return in;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return ReadScalar(in, v);
  } else if constexpr (std::is_same_v<T, xstring>) {
    return ReadXStringFromMemory(in, v);
  } else if constexpr (std::is_same_v<T, xstring16>) {
    return ReadXString16FromMemory(in, v);
  } else if constexpr (IsXVector<T>::value) {
    using E = typename T::value_type;
    uint32 count;
    in = DecodeCount(in, count, MinStoredSize<E>::value);
    v.Clear();
    v.Resize(static_cast<ssize32>(count), E{});
    for (auto& e : v) in = ReadField(in, e);
    return in;
  } else if constexpr (IsDynArray<T>::value) {
    // Resized to the stored count (new elements default), read in place.
    using E = typename T::value_type;
    uint32 count;
    in = DecodeCount(in, count, MinStoredSize<E>::value);
    v.Resize(static_cast<ssize32>(count), E{});
    for (auto& e : v) in = ReadField(in, e);
    return in;
  } else if constexpr (IsStdArray<T>::value) {
    for (auto& e : v) in = ReadField(in, e);
    return in;
  } else {
    return DeserialiseValue(in, v);
  }
}

// ---- variants (ovObject/Variant.h)

// The same alternative with equal values.
template <class V>
bool VariantEqual(const V& a, const V& b) {
  if (a.index != b.index) return false;
  bool equal = true;
  a.WithActive([&](auto i) { equal = Equal(a.template Get<i>(), b.template Get<i>()); });
  return equal;
}

// By the index of the alternative, then by its value.
template <class V>
int VariantOrder(const V& a, const V& b) {
  if (a.index != b.index) return a.index < b.index ? -1 : 1;
  int c = 0;
  a.WithActive([&](auto i) { c = Order(a.template Get<i>(), b.template Get<i>()); });
  return c;
}

// The compact index of the active alternative, then its value.
template <class V>
void WriteVariant(Archive& ar, const V& v) {
  ar.WriteCompactUInt32(static_cast<uint32>(v.index));
  v.WithActive([&](auto i) { WriteField(ar, v.template Get<i>()); });
}

// An index that names no alternative raises DeserialisationException; an
// alternative other than the active one replaces it, default-constructed,
// before its value is read.
template <class V>
InputArchive ReadVariant(InputArchive in, V& v) {
  uint32 index = 0;
  in = DecodeCompactUInt32(in, index);
  if (index >= static_cast<uint32>(V::kCount) || !v.Select(static_cast<int32>(index)))
    ThrowDeserialisationException("A variant index names no alternative");
  v.WithActive([&](auto i) { in = ReadField(in, v.template Get<i>()); });
  return in;
}

// Reads a dropped field's stored form and discards it.
template <class T>
InputArchive SkipField(InputArchive in) {
  T discarded{};
  return ReadField(in, discarded);
}

// The row of a module that the value being read was written with: the
// module's entry in the thread's version row, or the newest when no row is
// selected or the row does not know the module.
inline int32 StoredRow(XTarget& module) {
  const int32 row = GetThreadModuleVersion(module.GetTin());
  return row < 0 ? kNewestVersion : row;
}

// ---- records

inline constexpr ReflectedField Field(const char* name, std::size_t offset, const octet* code) {
  return ReflectedField{name, static_cast<ssize32>(offset), code};
}

inline constexpr ReflectedModelField ModelField(const char* name, std::size_t offset, const octet* code,
                                                RSN added, RSN dropped) {
  return ReflectedModelField{name, static_cast<ssize32>(offset), code, added, dropped, nullptr};
}

// A dropped field keeps its place and its byte code but has no storage.
inline constexpr ReflectedModelField DroppedModelField(const char* name, const octet* code, RSN added,
                                                       RSN dropped) {
  return ReflectedModelField{name, -1, code, added, dropped, nullptr};
}

inline constexpr ReflectedEnum EnumRecord(const char* name, ssize32 count, const ConstStringZ* names,
                                          const int32* values, const octet* enables) {
  return ReflectedEnum{name, 0, 0, count, names, values, enables};
}

inline constexpr ReflectedTypedef TypedefRecord(const char* name, const octet* code, StringTable strings) {
  return ReflectedTypedef{name, code, strings};
}

enum class ClassKind { Struct, ModelStruct, Adt };

// Which slots of a type-operation table a declaration asks for.
inline constexpr uint32 kOpLifetime = 1;  // construct, copy-construct, assign
inline constexpr uint32 kOpDestroy = 2;
inline constexpr uint32 kOpEqual = 4;
inline constexpr uint32 kOpLess = 8;  // with the bounds
inline constexpr uint32 kOpPrint = 16;
inline constexpr uint32 kOpSerialise = 32;  // and deserialise

// The operations of a reflected value type, as MakeTypeOps expects them:
// each present only when the declaration asks for it.
template <class T, uint32 Bits>
struct ValueOps {
  static bool Equal(const T& a, const T& b)
    requires((Bits & kOpEqual) != 0)
  {
    return a == b;
  }
  static bool Less(const T& a, const T& b)
    requires((Bits & kOpLess) != 0)
  {
    return a < b;
  }
  static void Print(TextWriter& w, const T& v)
    requires((Bits & kOpPrint) != 0)
  {
    PrintField(w, v);
  }
  static void Serialise(Archive& ar, const T& v)
    requires((Bits & kOpSerialise) != 0)
  {
    SerialiseValue(ar, v);
  }
  static InputArchive Deserialise(InputArchive in, T& v)
    requires((Bits & kOpSerialise) != 0)
  {
    return DeserialiseValue(in, v);
  }
  // Structs that hold persistent references (generated with these members)
  // hand them to the collector's and the store's visitors.
  static void VisitObjects(IObjectVisitor& visitor, const T& v)
    requires requires { v.VisitObjects(visitor); }
  {
    v.VisitObjects(visitor);
  }
  static void VisitPrefs(IPrefVisitor& visitor, T& v)
    requires requires { v.VisitPrefs(visitor); }
  {
    v.VisitPrefs(visitor);
  }
};

template <class T, uint32 Bits>
constexpr TypeOps ValueTypeOps(ClassKind kind) {
  TypeOps ops = MakeTypeOps<T, ValueOps<T, Bits>>();
  if ((Bits & kOpLifetime) == 0) {
    ops.ConstructN = nullptr;
    ops.CopyConstructN = nullptr;
    ops.AssignN = nullptr;
  }
  if ((Bits & kOpDestroy) == 0) ops.DestructN = nullptr;
  if (kind == ClassKind::Adt) ops.size = 0;
  return ops;
}

// The class record of a struct, model struct or abstract data type. Value
// types have no interfaces and no create function.
template <class T, uint32 Bits>
constexpr ReflectedClass ClassRecord(ClassKind kind, const char* name, const ReflectedField* fields,
                                     ssize32 numFields, const ReflectedModelField* modelFields,
                                     ssize32 numModelFields, StringTable strings) {
  uint32 flags = 0;
  switch (kind) {
    case ClassKind::Struct:
      flags = RcfBit(RCF_CLASS) | RcfBit(RCF_ALLOW_PASS_BY_VALUE) | RcfBit(RCF_ALLOW_RETURN_BY_VALUE);
      break;
    case ClassKind::ModelStruct:
      flags = RcfBit(RCF_CLASS) | RcfBit(RCF_MODEL) | RcfBit(RCF_ALLOW_PASS_BY_VALUE) |
              RcfBit(RCF_ALLOW_RETURN_BY_VALUE);
      break;
    case ClassKind::Adt:
      flags = RcfBit(RCF_ADT);
      break;
  }
  return ReflectedClass{flags,   name,     static_cast<ssize32>(sizeof(T)),
                        0,       fields,   numFields,
                        modelFields, numModelFields, nullptr,
                        0,       nullptr,  0,
                        strings, nullptr,  0,
                        0,       nullptr,  nullptr,
                        ValueTypeOps<T, Bits>(kind)};
}

// The record of a variant: its alternatives all lie at V::StorageOffset().
// It has no printer of its own: the reflected printer goes by the
// alternatives.
template <class V, uint32 Bits>
constexpr ReflectedVariant VariantRecord(const char* name, const ReflectedField* alternatives,
                                         ssize32 numAlternatives, StringTable strings) {
  return ReflectedVariant{name,    static_cast<ssize32>(sizeof(V)), 0, alternatives, numAlternatives,
                          strings, ValueTypeOps<V, Bits>(ClassKind::Struct)};
}

// Registration with the module and the process-wide registries; a name
// registered twice keeps its first record.
void Register(XTarget& module, const ReflectedClass& record);
void Register(XTarget& module, const ReflectedEnum& record);
void Register(XTarget& module, const ReflectedTypedef& record);
void Register(XTarget& module, const ReflectedVariant& record);

}  // namespace orvo::gen
