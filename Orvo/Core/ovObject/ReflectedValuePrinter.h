// Readable text of any reflected value, found by walking class descriptors
// and type byte codes, without generated printing code.
//
// An object prints as its class name and a braced block with one field per
// line; nested structures continue on aligned lines:
//
//   P
//   {
//       a = 3
//       pos.x = 1
//          .y = 2
//       v = [5,6]
//   }
//
// Labels raise the writer's indentation by their length (plus one for the
// '.' of a dotted label), so continuation lines stand under their labels.
// Elements of "compound" types (classes, references, vectors, dynamic and
// fixed arrays, maps) get lines of their own, labelled .0, .1, ... or by the
// map key; the others print on one line.
//
// Map and set fields are walked through their generic container interfaces
// (GenericContainers.h): the type's ReflectionByteCode carries the words
// holding the IXMap or IXSet tables of the containers along the field's
// type, one word per map or set, outermost first (a map's value type uses
// the words after its own). A container without its table word prints
// nothing. Iteration ends when the iterator's GetElement answers null.
#pragma once

#include "ovObject/Reflection.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Path.h"

namespace orvo {

class TextWriter;

// The full form: C's own Print operation when it has one; else its name,
// "{", each present model field and then each plain field on a line of its
// own, indented by 4, and "}" and a newline.
void WriteReflectedClassValue(TextWriter& w, const ReflectedClass& c, const void* object);

// One value of the type at the code's cursor (metadata, qualifiers and
// typedefs before it are passed over), on one line where the type allows.
// Enumerations print the name of the enumerator with the value, or the
// number when none has it; pointers, references, functors and function
// pointers print the address where the value is stored; an empty open
// variant prints "nul". Codes without a printed form print nothing.
void PrintReflectedValue(ReflectionByteCode type, TextWriter& w, const void* value);

// A persistent reference ({OID, cached object, interface table}): the
// store's printer when one is installed; else the cached object in full
// form, or "null" when nothing is loaded.
void PrintPrefValue(TextWriter& w, const void* reference);
using PrefPrinter = void (*)(TextWriter& w, const void* reference);
// Installs the persistent store's reference printer (null removes it).
void SetPrefPrinter(PrefPrinter printer);

// The label (the caller writes the '.' of a dotted one), then the value:
// classes, vectors, arrays, maps and sets continue after the label; other
// values after " = ". The indentation is raised by the label's length (plus
// one when dotted) meanwhile.
void PrintLabelledValue(TextWriter& w, ConstStringZ label, ReflectionByteCode type, const void* value, bool dotted,
                        bool multiLine);
// PrintLabelledValue of a field of `object` labelled with the field's name.
void PrintNamedField(TextWriter& w, const ReflectedClass& c, const ReflectedField& f, const void* object,
                     bool dotted, bool multiLine);
void PrintNamedField(TextWriter& w, const ReflectedClass& c, const ReflectedModelField& f, const void* object,
                     bool dotted, bool multiLine);

// A class value after its label: " = " and C's Print operation when it has
// one; multi-line, each field as '.' and its labelled value, a newline
// between fields except after the model field with the last index and after
// the last plain field; single-line, "(" the fields separated by "," ")".
void PrintClassValue(TextWriter& w, const ReflectedClass& c, const void* value, bool multiLine);
// n elements of the element type: multi-line for a compound element type,
// each as '.' and its index as a label, a newline between; otherwise
// (" = " when multi-line) "[" the elements separated by "," "]".
void PrintArrayValue(TextWriter& w, ReflectionByteCode elementType, const void* elements, ssize32 n,
                     bool multiLine);
// A vector or dynamic array of the element type.
void PrintVectorValue(TextWriter& w, ReflectionByteCode elementType, const void* vector, bool multiLine);
// The entries of the map whose type (FT_MAP) is at the cursor: '.', the key
// as label and the value, a newline between entries.
void PrintMapValue(TextWriter& w, ReflectionByteCode mapType, const void* map);
// The elements of the set whose type (FT_SET) is at the cursor: '.' and the
// element, a newline between elements.
void PrintSetValue(TextWriter& w, ReflectionByteCode setType, const void* set);
// The alternative whose index is the int32 at the start of the value:
// single-line, V's name, " = " and the alternative; multi-line, V's name
// and a braced block holding the alternative. V's own Print operation when
// it has one.
void PrintVariantValue(TextWriter& w, const ReflectedVariant& v, const void* value, bool multiLine);
void PrintVariantAlternative(TextWriter& w, const ReflectedVariant& v, const ReflectedField& alternative,
                             const void* value);

// The description of the object's field at the path, as the dependency
// graph names the nodes of model fields: the object ("null", its class name
// or "[?]", ':' and its address), then '.' and each field name along the
// path, "[i]" for elements and "[map key]" for map entries. A path that does
// not fit the object's class raises ProgrammingErrorException.
void WriteFieldDescription(TextWriter& w, ptr<IObject> object, const Path& path);

// The name of the enumerator with the value, or the value in decimal when
// no enumerator has it.
void PrintEnumValue(TextWriter& w, const ReflectedEnum& e, int32 value);

}  // namespace orvo
