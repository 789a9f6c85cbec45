// Walks a field Path through the type of a model object: one step per field
// of a class, element of a fixed or dynamic array, or entry of a map, keeping
// the address and the type of the field reached so far.
#pragma once

#include "ovObject/ReflectionByteCode.h"
#include "ovUtils/Archive.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Path.h"
#include "ovUtils/xstring.h"

namespace orvo {

struct ReflectedClass;

enum class EModelPathStep : int32 {
  Field,     // a model field of a class
  Element,   // an element of a fixed array or a dynamic array
  MapEntry,  // an entry of a map; the step's bytes are the serialised key
};

struct ModelPathStepInfo {
  EModelPathStep kind = EModelPathStep::Field;
  // Field or element index (not used for map entries).
  uint32 index = 0;
  // Number of fields of the class, or elements of a fixed array; -1 for a
  // dynamic array or a map.
  ssize32 count = -1;
  // The field stepped into (field steps only).
  const ReflectedModelField* field = nullptr;
  // The bytes of this step inside the path.
  const octet* begin = nullptr;
  const octet* end = nullptr;
};

// A path that does not match the object's type is a programming error and
// raises ProgrammingErrorException; a class name along the path that no
// registry holds raises ReflectedClassNotFoundException. Nothing in the
// model is changed by walking: an element beyond the end of a dynamic array,
// or an entry that a map does not hold, is walked as a default value,
// without an address. The length of a map entry's key is known only to its
// map, so a step into a map needs the map's address.
class ModelPathWalker {
 public:
  // Starts at `object` (null allowed when no address is needed) of class
  // `cls`. The walker reads the path in place: it must outlive the walker.
  ModelPathWalker(const Path& path, const ReflectedClass& cls, void* object);

  bool AtEnd() const { return in_.AtEnd(); }
  // Takes the next step.
  ModelPathStepInfo Next();

  // The address of the field reached; null below an element that does not
  // exist or when walking without an object.
  void* GetFieldAddress() const { return address_; }
  // The type of the field reached (null before the first step).
  const ReflectionByteCode& GetFieldType() const { return type_; }
  // The kind of the next step (the path must not be at its end).
  EModelPathStep PeekKind() const;

 private:
  // The class of the current field (or of the object before the first step)
  // with an embedded model resolved; null when the current type is no class.
  const ReflectedClass* CurrentClass(ReflectionByteCode& underlying) const;

  InputArchive in_;
  const ReflectedClass* rootClass_;
  ReflectionByteCode type_;
  void* address_;
};

// Appends the names along a path: '.' and the field name for a field step,
// '[' index ']' for an element, "[map key]" for a map entry. Map entries are
// found in the object's maps, so a path into a map needs the object.
void AppendModelPathText(xstring& out, const Path& path, const ReflectedClass& cls, void* object = nullptr);

}  // namespace orvo
