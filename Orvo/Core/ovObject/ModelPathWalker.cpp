/*
 * Decodes a path step by step against reflected type codes, carrying the read cursor, the current
 * type and the current address from one step to the next. Next picks the kind of step from the
 * type, decodes an index or lets the map consume its key, then moves type and address down one
 * level. A null address stays null through field and element steps, but a map step needs a real
 * one. AppendModelPathText runs the same loop to print a path.
 */
#include "ovObject/ModelPathWalker.h"

#include <cstdio>

#include "ovObject/GenericContainers.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/RawBuffer.h"

namespace orvo {

namespace {

[[noreturn]] void ThrowBadModelPath(const char* what) {
  xstring message("Path does not match the model's type : ");
  message += what;
  throw ProgrammingErrorException(static_cast<xstring&&>(message));
}

// Null stays null, so a missing element never turns into a small bogus pointer further down the
// path.
octet* Offset(void* address, int64 bytes) {
  return address ? static_cast<octet*>(address) + bytes : nullptr;
}

// The class named by a class code.
const ReflectedClass& ClassOfCode(const ReflectionByteCode& code) {
  // The class held by the code itself is preferred; the lookup by name is the fallback.
  if (const ReflectedClass* c = code.GetReflectedClass()) return *c;
  return FindReflectedClass(code.GetTypeName());
}

}  // namespace

// type_ starts null, which makes the first step a field of rootClass_. Only the address of cls is
// kept, so it must outlive the walker too.
ModelPathWalker::ModelPathWalker(const Path& path, const ReflectedClass& cls, void* object)
    : in_(path.begin(), path.end()), rootClass_(&cls), address_(object) {}

EModelPathStep ModelPathWalker::PeekKind() const {
  if (type_.IsNull()) return EModelPathStep::Field;
  switch (type_.GetUnderlyingType()) {
    case FT_CLASS:
      return EModelPathStep::Field;
    case FT_ARRAY:
    case FT_DYNARRAY:
      return EModelPathStep::Element;
    case FT_MAP:
      return EModelPathStep::MapEntry;
    default:
      ThrowBadModelPath("a step below a field that has no parts");
  }
}

ModelPathStepInfo ModelPathWalker::Next() {
  ModelPathStepInfo step;
  step.begin = in_.GetCursor();

  const ReflectedClass* cls = rootClass_;
  // Works on a copy, so type_ changes only once the step has been decoded.
  ReflectionByteCode u = type_;
  if (!type_.IsNull()) {
    u.AdvanceToUnderlyingType();
    switch (u.ReadType()) {
      case FT_CLASS:
        cls = &ClassOfCode(u);
        break;
      case FT_ARRAY:
      case FT_DYNARRAY: {
        const bool fixed = u.ReadType() == FT_ARRAY;
        u.increment();
        step.kind = EModelPathStep::Element;
        step.count = fixed ? u.ReadInt32() : -1;
        in_ = DecodeCompactUInt32(in_, step.index);
        const int64 elementSize = u.GetTypeSize();
        const int64 offset = elementSize * step.index;
        if (fixed) {
          if (static_cast<int64>(step.index) >= step.count) ThrowBadModelPath("array index out of range");
          address_ = Offset(address_, offset);
        } else if (address_) {
          // A read never grows the array: an element beyond its end has no
          // address and reads as a default element.
          RawBuffer& elements = *static_cast<RawBuffer*>(address_);
          // The whole element must fit: with 12-byte elements, index 3 starts at byte 36 and needs
          // 48, so a 40-byte buffer gives null.
          address_ = offset + elementSize <= elements.SizeBytes() ? Offset(elements.Data(), offset) : nullptr;
        }
        type_ = u;
        step.end = in_.GetCursor();
        return step;
      }
      case FT_MAP: {
        // The map finds the entry of the key at the path's cursor; the value
        // type follows the complete key type, and a map nested in the value
        // has the next map table.
        const void* const* tables = u.MapTables;
        if (!tables || !tables[0]) ThrowBadModelPath("a map field without its map table");
        if (!address_) ThrowBadModelPath("a map inside a value that does not exist");
        u.increment();
        u.ScanType();
        ptr<IXMap> map(address_, static_cast<const IXMap::Table*>(tables[0]));
        void* payload = nullptr;
        // Search returns the archive positioned after the key, which is how the walker learns the
        // key's length.
        in_ = map.Search(in_, payload);
        address_ = payload;
        u.MapTables = tables + 1;
        type_ = u;
        step.kind = EModelPathStep::MapEntry;
        step.end = in_.GetCursor();
        return step;
      }
      default:
        ThrowBadModelPath("a step below a field that has no parts");
    }
  }

  // With an embedded model, the path's index counts the fields of the model's class, so address
  // and class both move there before decoding.
  if (cls->ReferencesModel()) {
    const ReflectedModelField& embedded = *cls->GetEmbeddedModel();
    address_ = Offset(address_, embedded.Offset);
    cls = &FindReflectedClass(embedded.Name);
  }
  in_ = DecodeCompactUInt32(in_, step.index);
  // Comparing as int64 keeps an index of 2^31 or more from turning negative and passing; the cast
  // below is then in range.
  if (static_cast<int64>(step.index) >= cls->GetNumModelFields()) ThrowBadModelPath("field index out of range");
  step.kind = EModelPathStep::Field;
  step.count = cls->GetNumModelFields();
  step.field = &cls->GetModelField(static_cast<ssize32>(step.index));
  address_ = Offset(address_, step.field->Offset);
  type_ = GetModelFieldByteCode(*cls, *step.field);
  step.end = in_.GetCursor();
  return step;
}

// Field Points, element 2, field X gives ".Points[2].X"; an empty path appends nothing. If a step
// throws, out keeps the text added so far.
void AppendModelPathText(xstring& out, const Path& path, const ReflectedClass& cls, void* object) {
  ModelPathWalker walker(path, cls, object);
  while (!walker.AtEnd()) {
    ModelPathStepInfo step = walker.Next();
    switch (step.kind) {
      case EModelPathStep::Field:
        out += '.';
        out += step.field->Name;
        break;
      case EModelPathStep::Element: {
        // The longest text, "[4294967295]", takes 13 bytes with its terminator.
        char text[16];
        std::snprintf(text, sizeof text, "[%u]", static_cast<unsigned>(step.index));
        out += text;
        break;
      }
      case EModelPathStep::MapEntry:
        out += "[map key]";
        break;
    }
  }
}

}  // namespace orvo
