// Field values on replication streams, coded by their type byte codes: the
// delta sections carry values whose types the engine knows only at run
// time. Little-endian scalars; strings and vectors as a compact count and
// their elements; classes by their own binary form when their record has
// one, else model field by model field and then plain field by plain field;
// variants by their own form, else the compact index of the active
// alternative and that alternative; open variants as the object's class
// name and its object form (compact 0 alone for none); references, sets and
// maps as the persistent reference (OidHigh through the archive's item
// serialiser, which the delta writer sets to its OidHighWriter, and read
// through the thread's OidHigh deserialiser). 128-bit integers, functors,
// pointers and interface pointers carry nothing.
//
// The readers take peer bytes: every count is checked against the bytes
// left before anything is sized by it (each element counts as at least one
// byte), no vector grows beyond 2^31 - 1 bytes, a variant's index must name
// one of its alternatives and an open variant only a model class that
// implements the field's interface. Bad bytes raise DeserialisationException
// (EndOfStreamException when they end too soon). Values read in place stay
// valid, destructible values when a read fails part way.
#pragma once

#include <optional>

#include "ovObject/IObject.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Path.h"

namespace orvo {

// Writes the value at `value` of the type at the cursor.
void WriteValueByByteCode(Archive& ar, const void* value, ReflectionByteCode type);
// Reads a value of the type into the constructed value at `value`,
// replacing it; answers the position after it. Classes read their newest
// form whatever version row the thread has selected (and keep that row).
InputArchive ReadValueByByteCode(InputArchive in, void* value, ReflectionByteCode type);
// Makes the default value of the type in the raw storage at `value`: zero
// bytes, then the construction of classes, variants, sets and maps.
void ConstructValueByByteCode(void* value, ReflectionByteCode type);
// Destroys the value at `value`, leaving raw storage.
void DestroyValueByByteCode(void* value, ReflectionByteCode type);
// Reads a value of the type into a temporary and drops it.
InputArchive SkipValueByByteCode(InputArchive in, ReflectionByteCode type);
// The same for a value of the variant.
InputArchive SkipVariant(InputArchive in, const ReflectedVariant& variant);

// The class of an FT_CLASS type at the cursor.
const ReflectedClass& ClassOfByteCode(const ReflectionByteCode& u);

// The model fields of a class with the address they start from: a class
// that takes them from an embedded model struct has them at its offset.
struct ModelFields {
  const ReflectedClass* cls;
  int64 offset;
};
ModelFields ModelFieldsOf(const ReflectedClass& c);

// A field of an object named by a path, as ResolvePath found it.
struct ResolvedField {
  void* address = nullptr;
  // The field's type (at its first byte: metadata and qualifiers included).
  ReflectionByteCode type;
  // The path bytes left: for a set field the element's key, else empty.
  InputArchive rest;
};

// Most elements by which resolving a path grows a dynamic array.
inline constexpr uint32 kMaxDynArrayGrowth = 1u << 20;

// Walks the path (compact model-field indices, element indices and map
// keys) through the object's type to the field it names. Nothing when the
// path names a dropped field (it has no storage), a map entry that the map
// does not hold or an element beyond a dynamic array's end (without
// `create`), or leaves bytes below a field that is not a set. With `create`
// a missing map entry is inserted, and a path into a dynamic array beyond
// its end grows the array with default elements, by at most
// kMaxDynArrayGrowth. A field index beyond the class's model fields or an
// element index beyond a fixed array raises DeserialisationException.
std::optional<ResolvedField> ResolvePath(const Path& path, ptr<IObject> object, bool create);
std::optional<ResolvedField> ResolvePath(InputArchive path, const ReflectedClass& cls, void* object, bool create);

}  // namespace orvo
