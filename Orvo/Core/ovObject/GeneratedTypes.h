// What every generated header needs: the scalar names, the containers that
// generated structs hold, and declarations of the types that the prototypes
// of generated functions mention. Kept light: generated headers are included
// widely.
#pragma once

#include <array>
#include <cstddef>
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

}  // namespace orvo::gen
