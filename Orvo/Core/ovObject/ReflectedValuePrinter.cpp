/*
 * Turns a value in memory into text by switching on the type code at a cursor and recursing into
 * nested types. Cursor and address move together: a field adds its offset, an element its index
 * times the element size, a map value the payload offset. PrintReflectedValue takes values without
 * a label and PrintLabelledValue those with one; both pass classes, arrays, vectors, maps and sets
 * to the printer of that kind, which calls back into them for the parts. The installed reference
 * printer is the only state shared between calls.
 */
#include "ovObject/ReflectedValuePrinter.h"

#include <atomic>
#include <cstring>

#include "ovObject/GenericContainers.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ModelPathWalker.h"
#include "ovObject/OpenVariant.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/RawBuffer.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

std::atomic<PrefPrinter> thePrefPrinter{nullptr};

const octet* At(const void* base, ssize32 offset) { return static_cast<const octet*>(base) + offset; }

// Copies the bytes out, so the address need not be aligned for T; T must be trivially copyable.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Element types whose values get lines of their own.
bool IsCompound(ETypeByteCode c) {
  // Sets, variants and strings are not listed, so a vector of them takes the bracketed form even
  // when multi-line.
  switch (c) {
    case FT_CLASS:
    case FT_PREF:
    case FT_CREF:
    case FT_VECTOR:
    case FT_DYNARRAY:
    case FT_ARRAY:
    case FT_MAP:
      return true;
    default:
      return false;
  }
}

// The type at the cursor, advanced past metadata, qualifiers and typedefs.
ReflectionByteCode Underlying(ReflectionByteCode type) {
  type.AdvanceToUnderlyingType();
  return type;
}

// The inner type of a one-parameter template at the cursor.
ReflectionByteCode Inner(ReflectionByteCode type) {
  // Steps over the template's own code, so the cursor must already stand on it, past typedefs and
  // qualifiers.
  type.increment();
  return type;
}

// The class whose model fields an object of class c has, and where they
// start: c itself, or the model struct that c embeds.
struct ModelFieldsView {
  const ReflectedClass* owner = nullptr;
  const void* base = nullptr;
};

ModelFieldsView GetModelFields(const ReflectedClass& c, const void* object) {
  // Field offsets of an embedded model count from the model struct, not the object: with the
  // struct at offset 16, its field at offset 8 is read at object + 24. A model struct missing from
  // the registry gives a null owner, which callers treat as no model fields.
  if (const ReflectedModelField* embedded = c.GetEmbeddedModel()) {
    const ReflectedClass* model = ReflectedClassRegistry::Find(embedded->Name);
    if (!model) return {};
    return {model, At(object, embedded->Offset)};
  }
  return {&c, object};
}

// Closes an iterator however the loop over it ends.
struct IteratorGuard {
  ptr<IBiDirIterator> it;
  ~IteratorGuard() {
    if (it) it.Close();
  }
};

template <class Container>
ptr<Container> ContainerAt(const ReflectionByteCode& type, const void* value) {
  // The container's interface table is taken from the current MapTables word and paired with the
  // container's address. Without it there is no way to walk the container, and the null answer
  // makes the map and set printers return without output.
  if (!type.MapTables || !*type.MapTables) return nullptr;
  return ptr<Container>(const_cast<void*>(value), static_cast<const typename Container::Table*>(*type.MapTables));
}

}  // namespace

// The search is linear because values may be in any order, and the first match wins: with A = 1
// and B = 1, the value 1 prints A.
void PrintEnumValue(TextWriter& w, const ReflectedEnum& e, int32 value) {
  for (ssize32 i = 0; i < e.GetCount(); ++i) {
    if (e.GetValue(i) == value) {
      const ConstStringZ name = e.GetString(i);
      w.WriteUnformatted(name, static_cast<int64>(std::strlen(name)));
      return;
    }
  }
  w.WriteInt32(value);
}

// The text is collected in a string first, so a path that raises an exception leaves nothing half
// written in w. Without an object or a reflected class there is nothing to resolve the path
// against, and only the object's description is written.
void WriteFieldDescription(TextWriter& w, ptr<IObject> object, const Path& path) {
  xstring d;
  AppendObjectDescription(d, object);
  if (const ReflectedClass* c = object ? object.GetReflectedClass() : nullptr) {
    AppendModelPathText(d, path, *c, object.Object);
  }
  w.WriteUnformatted(d.Data(), d.Length());
}

void SetPrefPrinter(PrefPrinter printer) { thePrefPrinter.store(printer); }

void PrintPrefValue(TextWriter& w, const void* reference) {
  // Loaded once, so that removing the printer on another thread cannot turn the pointer null
  // between the test and the call.
  if (PrefPrinter printer = thePrefPrinter.load()) {
    printer(w, reference);
    return;
  }
  // The cached interface pair follows the 8-byte OID. Only what is already in memory is printed;
  // nothing is loaded for the sake of the text.
  const auto cached = Load<AnyInterface>(At(reference, sizeof(uint64)));
  if (!cached) {
    w.WriteCStr("null");
    return;
  }
  if (const ReflectedClass* c = AsIObject(cached).GetReflectedClass()) {
    WriteReflectedClassValue(w, *c, cached.Object);
  } else {
    w.WritePointer(cached.Object);
  }
}

// The cursor is a copy, so advancing it does not disturb the caller's. Nested classes, vectors,
// arrays and variants are asked for their single-line form; maps and sets have only one form.
void PrintReflectedValue(ReflectionByteCode type, TextWriter& w, const void* value) {
  type.AdvanceToUnderlyingType();
  switch (type.ReadType()) {
    case FT_BOOL:
      // Read as a byte, so that any non-zero value prints true without loading an invalid bool.
      w.WriteCStr(Load<octet>(value) ? "true" : "false");
      break;
    case FT_INT8:
      // Widened so that the value prints as a number and not as a character.
      w.WriteInt32(Load<int8>(value));
      break;
    case FT_UINT8:
      w.WriteInt32(Load<uint8>(value));
      break;
    case FT_INT16:
      w.WriteInt16(Load<int16>(value));
      break;
    case FT_UINT16:
    case FT_CHAR16:
      w.WriteUInt16(Load<uint16>(value));
      break;
    case FT_INT32:
      w.WriteInt32(Load<int32>(value));
      break;
    case FT_UINT32:
      w.WriteUInt32(Load<uint32>(value));
      break;
    case FT_INT64:
      w.WriteInt64(Load<int64>(value));
      break;
    case FT_UINT64:
      w.WriteUInt64(Load<uint64>(value));
      break;
    case FT_FLOAT32:
      w.WriteFloat32(Load<float32>(value));
      break;
    case FT_FLOAT64:
      w.WriteFloat64(Load<float64>(value));
      break;
    case FT_CHAR8:
      w.Put('\'');
      w.WriteEscapedChar(Load<xchar>(value));
      w.Put('\'');
      break;
    case FT_STRING8: {
      // Strings and vectors are both read as a RawBuffer of an address and a byte count, so a zero
      // byte does not end the text.
      const auto& s = *static_cast<const RawBuffer*>(value);
      w.WriteUnformatted(static_cast<const char*>(s.Data()), s.SizeBytes());
      break;
    }
    case FT_STRING16: {
      const auto& s = *static_cast<const RawBuffer*>(value);
      // The buffer counts bytes: 6 bytes are 3 code units, printed as numbers such as [72,105,33].
      const ssize32 n = s.SizeBytes() / static_cast<ssize32>(sizeof(xchar16));
      w.Put('[');
      for (ssize32 i = 0; i < n; ++i) {
        if (i) w.Put(',');
        w.WriteUInt16(Load<uint16>(At(s.Data(), i * static_cast<ssize32>(sizeof(xchar16)))));
      }
      w.Put(']');
      break;
    }
    case FT_CLASS:
      if (const ReflectedClass* c = type.GetReflectedClass()) PrintClassValue(w, *c, value, false);
      break;
    case FT_INTERFACE:
    case FT_INTERFACE_POINTER:
      w.WritePointer(Load<AnyInterface>(value).Object);
      break;
    case FT_ENUM: {
      const int32 v = Load<int32>(value);
      if (const ReflectedEnum* e = type.GetReflectedEnum()) {
        PrintEnumValue(w, *e, v);
      } else {
        w.WriteInt32(v);
      }
      break;
    }
    case FT_FUNCTOR:
    case FT_FUNCTION_PTR:
    case FT_POINTER:
    case FT_REFERENCE:
      w.WritePointer(value);
      break;
    case FT_VARIANT:
      if (const ReflectedVariant* v = type.GetReflectedVariant()) PrintVariantValue(w, *v, value, false);
      break;
    case FT_OPEN_VARIANT:
      PrintOpenVariant(w, Load<AnyInterface>(value));
      break;
    case FT_PREF:
    case FT_CREF:
      PrintPrefValue(w, value);
      break;
    case FT_VECTOR:
    case FT_DYNARRAY:
      PrintVectorValue(w, Inner(type), value, false);
      break;
    case FT_SET:
      PrintSetValue(w, type, value);
      break;
    case FT_ARRAY: {
      // The element count follows the array's code; once it is read, the cursor stands on the
      // element type.
      type.increment();
      const int32 n = type.ReadInt32();
      PrintArrayValue(w, type, value, n, false);
      break;
    }
    case FT_MAP:
      PrintMapValue(w, type, value);
      break;
    default:
      break;
  }
}

// A dotted label only widens the indentation here; no '.' is written. For the label "pos" c is 3,
// or 4 when dotted, so the second line of a nested class starts under the first field's '.'.
void PrintLabelledValue(TextWriter& w, ConstStringZ label, ReflectionByteCode type, const void* value, bool dotted,
                        bool multiLine) {
  const auto c = static_cast<int32>(std::strlen(label)) + (dotted ? 1 : 0);
  w.WriteCStr(label);
  type.AdvanceToUnderlyingType();
  switch (type.ReadType()) {
    // Classes and containers get no " = " here, because their printers decide what follows the
    // label: "pos" continues as "pos.x = 1", while a vector of numbers adds its own " = ".
    case FT_CLASS: {
      IndentScope indent(w, c);
      if (const ReflectedClass* cls = type.GetReflectedClass()) PrintClassValue(w, *cls, value, multiLine);
      break;
    }
    case FT_VECTOR:
    case FT_DYNARRAY: {
      IndentScope indent(w, c);
      PrintVectorValue(w, Inner(type), value, multiLine);
      break;
    }
    case FT_ARRAY: {
      IndentScope indent(w, c);
      type.increment();
      const int32 n = type.ReadInt32();
      PrintArrayValue(w, type, value, n, multiLine);
      break;
    }
    case FT_MAP: {
      IndentScope indent(w, c);
      PrintMapValue(w, type, value);
      break;
    }
    case FT_SET: {
      IndentScope indent(w, c);
      PrintSetValue(w, type, value);
      break;
    }
    default: {
      w.WriteCStr(" = ");
      IndentScope indent(w, c);
      PrintReflectedValue(type, w, value);
      break;
    }
  }
}

void PrintNamedField(TextWriter& w, const ReflectedClass& c, const ReflectedField& f, const void* object,
                     bool dotted, bool multiLine) {
  PrintLabelledValue(w, f.Name, GetFieldByteCode(c, f), At(object, f.Offset), dotted, multiLine);
}

// The object must be the start of the struct that declares the field: for an embedded model that
// is the base from GetModelFields, not the outer object.
void PrintNamedField(TextWriter& w, const ReflectedClass& c, const ReflectedModelField& f, const void* object,
                     bool dotted, bool multiLine) {
  PrintLabelledValue(w, f.Name, GetModelFieldByteCode(c, f), At(object, f.Offset), dotted, multiLine);
}

void PrintClassValue(TextWriter& w, const ReflectedClass& c, const void* value, bool multiLine) {
  // The " = " is written here because PrintLabelledValue leaves it out for every class.
  if (c.Ops.Print) {
    w.WriteCStr(" = ");
    c.Ops.Print(w, value);
    return;
  }
  const ModelFieldsView model = GetModelFields(c, value);
  const ssize32 numModel = model.owner ? model.owner->GetNumModelFields() : 0;
  if (multiLine) {
    for (ssize32 i = 0; i < numModel; ++i) {
      const ReflectedModelField& f = model.owner->GetModelField(i);
      if (!f.Present()) continue;
      w.Put('.');
      PrintNamedField(w, *model.owner, f, model.base, true, true);
      if (i != numModel - 1) w.Put('\n');
    }
    for (ssize32 i = 0; i < c.GetNumFields(); ++i) {
      w.Put('.');
      PrintNamedField(w, c, c.GetField(i), value, true, true);
      if (i != c.GetNumFields() - 1) w.Put('\n');
    }
    return;
  }
  w.Put('(');
  bool first = true;
  // Shared by both loops, since dropped model fields are skipped and an index cannot tell which
  // field prints first: with a dropped, b = 1 and c = 2 the result is "(b = 1,c = 2)".
  const auto separate = [&] {
    if (!first) w.Put(',');
    first = false;
  };
  for (ssize32 i = 0; i < numModel; ++i) {
    const ReflectedModelField& f = model.owner->GetModelField(i);
    if (!f.Present()) continue;
    separate();
    PrintNamedField(w, *model.owner, f, model.base, true, false);
  }
  for (ssize32 i = 0; i < c.GetNumFields(); ++i) {
    separate();
    PrintNamedField(w, c, c.GetField(i), value, true, false);
  }
  w.Put(')');
}

void WriteReflectedClassValue(TextWriter& w, const ReflectedClass& c, const void* object) {
  // No " = " here, unlike in PrintClassValue, as no label precedes the full form.
  if (c.Ops.Print) {
    c.Ops.Print(w, object);
    return;
  }
  w.WriteCStr(c.Name);
  w.WriteCStr("\n{\n");
  {
    // The scope closes before the brace is written, which puts the brace back at the outer
    // indentation.
    IndentScope indent(w, 4);
    const ModelFieldsView model = GetModelFields(c, object);
    const ssize32 numModel = model.owner ? model.owner->GetNumModelFields() : 0;
    for (ssize32 i = 0; i < numModel; ++i) {
      const ReflectedModelField& f = model.owner->GetModelField(i);
      if (!f.Present()) continue;
      PrintNamedField(w, *model.owner, f, model.base, false, true);
      w.Put('\n');
    }
    for (ssize32 i = 0; i < c.GetNumFields(); ++i) {
      PrintNamedField(w, c, c.GetField(i), object, false, true);
      w.Put('\n');
    }
  }
  w.WriteCStr("}\n");
}

void PrintArrayValue(TextWriter& w, ReflectionByteCode elementType, const void* elements, ssize32 n,
                     bool multiLine) {
  // Typedefs are removed first, so that an alias of a class still counts as compound.
  const ReflectionByteCode element = Underlying(elementType);
  const ssize32 size = element.GetTypeSizeOnUnderlyingType();
  if (size <= 0) return;
  // An empty array of a compound type writes nothing at all in this form, whereas the bracketed
  // form writes "[]".
  if (multiLine && IsCompound(element.ReadType())) {
    for (ssize32 i = 0; i < n; ++i) {
      if (i) w.Put('\n');
      w.Put('.');
      xstring label = Int32ToXString(i);
      // Element 2 of a 12-byte type is read at byte 24 and labelled ".2"; a class element then
      // continues on the same line, as in ".2.x = 1".
      PrintLabelledValue(w, label.CStr(), element, At(elements, i * size), true, true);
    }
    return;
  }
  // PrintLabelledValue left the " = " to this function; in single-line form the elements follow
  // directly, as in "v[5,6]".
  if (multiLine) w.WriteCStr(" = ");
  w.Put('[');
  for (ssize32 i = 0; i < n; ++i) {
    if (i) w.Put(',');
    PrintReflectedValue(element, w, At(elements, i * size));
  }
  w.Put(']');
}

void PrintVectorValue(TextWriter& w, ReflectionByteCode elementType, const void* vector, bool multiLine) {
  const ssize32 size = elementType.GetTypeSize();
  // Tested before the division below, which turns bytes into a count: 24 bytes of 8-byte elements
  // make 3.
  if (size <= 0) return;
  const auto& v = *static_cast<const RawBuffer*>(vector);
  PrintArrayValue(w, elementType, v.Data(), v.SizeBytes() / size, multiLine);
}

void PrintMapValue(TextWriter& w, ReflectionByteCode mapType, const void* map) {
  const ptr<IXMap> m = ContainerAt<IXMap>(mapType, map);
  if (!m) return;
  // The key type comes first in the code; scanning over it on a copy leaves the cursor on the
  // value type. The map has used one table word, so the value type starts at the next: in a map of
  // maps the outer takes word 0 and the inner word 1.
  ReflectionByteCode keyType = Inner(mapType);
  ReflectionByteCode valueType = keyType;
  valueType.ScanType();
  valueType.MapTables = mapType.MapTables + 1;
  const ssize32 payloadOffset = m.GetPayloadOffset();
  IteratorGuard it{m.GetIterator()};
  bool first = true;
  // An entry's address is that of its key, and the value lies payloadOffset bytes further. A null
  // iterator is treated like an empty map.
  for (const void* entry; it.it && (entry = it.it.GetElement()) != nullptr; it.it.Next()) {
    if (!first) w.Put('\n');
    first = false;
    // The key is printed to a string of its own because PrintLabelledValue needs its length for
    // the indentation: key 17 gives ".17 = 5" and raises it by 3.
    StringTextWriter key;
    PrintReflectedValue(keyType, key, entry);
    xstring label = key.ToXString();
    w.Put('.');
    PrintLabelledValue(w, label.CStr(), valueType, At(entry, payloadOffset), true, true);
  }
}

void PrintSetValue(TextWriter& w, ReflectionByteCode setType, const void* set) {
  const ptr<IXSet> s = ContainerAt<IXSet>(setType, set);
  if (!s) return;
  const ReflectionByteCode elementType = Inner(setType);
  // The guard closes the iterator even when printing an element throws.
  IteratorGuard it{s.GetIterator()};
  bool first = true;
  for (const void* element; it.it && (element = it.it.GetElement()) != nullptr; it.it.Next()) {
    if (!first) w.Put('\n');
    first = false;
    w.Put('.');
    PrintReflectedValue(elementType, w, element);
  }
}

void PrintVariantValue(TextWriter& w, const ReflectedVariant& v, const void* value, bool multiLine) {
  if (v.Ops.Print) {
    v.Ops.Print(w, value);
    return;
  }
  const int32 index = Load<int32>(value);
  // The index is checked before it selects a field: with 3 alternatives, 0 to 2 are accepted,
  // while -1 or 3 gives null and the variant prints its name without an alternative.
  const ReflectedField* alternative = index >= 0 && index < v.GetNumFields() ? &v.GetField(index) : nullptr;
  w.WriteCStr(v.Name);
  // For a variant V holding x = 3 this gives "V = x = 3"; the multi-line form puts "x = 3" on an
  // indented line between braces.
  if (!multiLine) {
    w.WriteCStr(" = ");
    if (alternative) PrintVariantAlternative(w, v, *alternative, value);
    return;
  }
  w.WriteCStr("\n{\n");
  {
    IndentScope indent(w, 4);
    if (alternative) PrintVariantAlternative(w, v, *alternative, value);
    w.Put('\n');
  }
  w.WriteCStr("}\n");
}

void PrintVariantAlternative(TextWriter& w, const ReflectedVariant& v, const ReflectedField& alternative,
                             const void* value) {
  // The offset counts from the start of the variant, index included, so value must be the variant
  // itself. Multi-line is passed in both forms, so a class alternative may spread over several
  // lines even after "V = ".
  PrintLabelledValue(w, alternative.Name, GetVariantFieldByteCode(v, alternative), At(value, alternative.Offset),
                     false, true);
}

}  // namespace orvo
