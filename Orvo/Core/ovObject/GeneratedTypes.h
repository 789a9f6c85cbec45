// What every generated header needs: the scalar names, the containers that
// generated structs hold, and declarations of the types that the prototypes
// of generated functions mention. Kept light: generated headers are included
// widely.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/DynArray.h"
#include "ovUtils/xstring.h"
#include "ovUtils/xvector.h"

namespace orvo {

class TextWriter;
class Archive;
class InputArchive;
class XTarget;
struct ReflectedClass;
struct ReflectedEnum;
struct ReflectedTypedef;
struct ReflectedVariant;

}  // namespace orvo

namespace orvo::gen {

// The fewest bytes the binary form of a T takes: its width for scalars (4
// for enumerations), 1 for strings, counted sequences and references, N
// times the element's for arrays. The generator specialises it for its
// structs as the sum over the fields that every version row holds (not for
// a hand-written binary form), so a reader can check an element count
// against the bytes left before it allocates.
template <class T>
struct MinStoredSize : std::integral_constant<std::size_t, 1> {};
template <class T>
  requires std::is_enum_v<T>
struct MinStoredSize<T> : std::integral_constant<std::size_t, 4> {};
template <class T>
  requires std::is_arithmetic_v<T>
struct MinStoredSize<T> : std::integral_constant<std::size_t, std::is_same_v<T, bool> ? 1 : sizeof(T)> {};
template <class T, std::size_t N>
struct MinStoredSize<std::array<T, N>> : std::integral_constant<std::size_t, N * MinStoredSize<T>::value> {};

// The most bytes the binary form of a T takes, for the types whose form has
// a fixed bound that PutField can write straight into a buffer: scalars
// (their width, 4 for enumerations, 1 for bool) and the structs that say so
// by specialising it and declaring `octet* PutValue(octet*, const S&)`
// beside their SerialiseValue, writing the same bytes (the generator does
// both for its structs of scalars and such structs). 0 for every other type.
template <class T>
struct MaxStoredSize : std::integral_constant<std::size_t, 0> {};
template <class T>
  requires std::is_enum_v<T> || std::is_arithmetic_v<T>
struct MaxStoredSize<T> : MinStoredSize<T> {};

// Writes v's binary form at p, which has room for MaxStoredSize<T> bytes,
// and answers the end of what it wrote: a bool as one byte 0 or 1, an
// enumeration as 4 bytes, other scalars raw little-endian with their own
// width, a struct by its PutValue.
template <class T>
octet* PutField(octet* p, const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    *p = v ? 1 : 0;
    return p + 1;
  } else if constexpr (std::is_enum_v<T>) {
    const auto raw = static_cast<int32>(v);
    std::memcpy(p, &raw, 4);
    return p + 4;
  } else if constexpr (std::is_arithmetic_v<T>) {
    std::memcpy(p, &v, sizeof(T));
    return p + sizeof(T);
  } else {
    static_assert(MaxStoredSize<T>::value > 0, "PutField needs a form of bounded size");
    return PutValue(p, v);
  }
}

// The fields of a struct one after the other, as its generated PutValue
// writes them.
template <class... T>
octet* PutFields(octet* p, const T&... fields) {
  ((p = PutField(p, fields)), ...);
  return p;
}

}  // namespace orvo::gen
