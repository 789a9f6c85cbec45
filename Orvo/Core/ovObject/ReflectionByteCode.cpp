/*
 * Decodes type byte codes: a prefix stream of code bytes, some followed by little-endian operands,
 * where names are indices into a string table that travels with the cursor. Scanning steps over a
 * whole type or metadata item, while the underlying-type walk drops metadata and qualifiers and
 * jumps through typedefs. The size, const and plain-data queries run that walk on a copy, so the
 * caller's cursor stays put. The functions at the end pair a descriptor's code with the string
 * table its indices belong to; a code used with another table would yield wrong names.
 */
#include "ovObject/ReflectionByteCode.h"

#include <bit>
#include <cstring>

#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/RawBuffer.h"
#include <cstdio>

namespace orvo {

namespace {

// Operands are assembled byte by byte, low byte first, so they need no alignment and read the same
// on a host of either endianness. The bytes 0x2C 0x01 give 300.
uint16 LoadU16(ByteCodePtr p) { return static_cast<uint16>(p[0] | p[1] << 8); }
uint32 LoadU32(ByteCodePtr p) {
  // The casts come before the shifts: an octet would otherwise be promoted to signed int, and a
  // top byte of 0x80 or more shifted by 24 would reach the sign bit.
  return static_cast<uint32>(p[0]) | static_cast<uint32>(p[1]) << 8 | static_cast<uint32>(p[2]) << 16 |
         static_cast<uint32>(p[3]) << 24;
}
uint64 LoadU64(ByteCodePtr p) { return static_cast<uint64>(LoadU32(p)) | static_cast<uint64>(LoadU32(p + 4)) << 32; }

[[noreturn]] void ThrowBadCode(octet c) {
  char text[64];
  std::snprintf(text, sizeof text, "Bad type byte code %u", static_cast<unsigned>(c));
  throw ProgrammingErrorException(text);
}

// In-memory sizes of the values of the non-scalar codes in this build.
constexpr ssize32 kPointerSize = sizeof(void*);
// A functor is two words: object and function.
constexpr ssize32 kFunctorSize = 2 * sizeof(void*);
constexpr ssize32 kInterfacePointerSize = sizeof(AnyInterface);
// A pref is {OID, cached object, interface table}; set and map fields hold one
// pref to their separate tree.
constexpr ssize32 kPrefSize = sizeof(uint64) + sizeof(AnyInterface);
// Strings, vectors and dynamic arrays are {pointer, size, capacity}.
constexpr ssize32 kGrowableArraySize = sizeof(RawBuffer);

// Typedef chains longer than this are taken as a cycle.
constexpr int kMaxTypedefHops = 256;

}  // namespace

bool ReflectionByteCode::ReadBool() { return *Cursor++ != 0; }

int16 ReflectionByteCode::ReadInt16() {
  int16 v = static_cast<int16>(LoadU16(Cursor));
  Cursor += 2;
  return v;
}

int32 ReflectionByteCode::ReadInt32() {
  int32 v = static_cast<int32>(LoadU32(Cursor));
  Cursor += 4;
  return v;
}

float64 ReflectionByteCode::ReadFloat64() {
  // Reinterprets the eight bytes as the bit pattern of the number; a plain cast would convert the
  // integer's value instead.
  float64 v = std::bit_cast<float64>(LoadU64(Cursor));
  Cursor += 8;
  return v;
}

ConstStringZ ReflectionByteCode::ReadString() { return Strings[ReadInt16()]; }

// The index stands just after the code byte, hence the offset of 1. ReadString differs: it expects
// the cursor already on the index and moves past it.
ConstStringZ ReflectionByteCode::GetTypeName() const { return Strings[static_cast<int16>(LoadU16(Cursor + 1))]; }

// The code byte is not checked in these lookups, only the name after it is used. The caller must
// pick the getter that matches the code, as the switch in GetTypeSizeOnUnderlyingType does.
const ReflectedInterface* ReflectionByteCode::GetReflectedInterface() const {
  return ReflectedInterfaceRegistry::Find(GetTypeName());
}
const ReflectedClass* ReflectionByteCode::GetReflectedClass() const {
  return ReflectedClassRegistry::Find(GetTypeName());
}
const ReflectedVariant* ReflectionByteCode::GetReflectedVariant() const {
  return ReflectedVariantRegistry::Find(GetTypeName());
}
const ReflectedTypedef* ReflectionByteCode::GetReflectedTypedef() const {
  return ReflectedTypedefRegistry::Find(GetTypeName());
}
const ReflectedEnum* ReflectionByteCode::GetReflectedEnum() const {
  return ReflectedEnumRegistry::Find(GetTypeName());
}
const ReflectedFunctor* ReflectionByteCode::GetReflectedFunctor() const {
  return ReflectedFunctorRegistry::Find(GetTypeName());
}

// Each fixed step is one code byte plus its operand: 4 bytes for flags and int32, 1 for bool, 8
// for float64, 2 for a string index. CopyMetaDataItem and CodeChecker::Item in
// ReflectionByteCodeValue.cpp use the same layout, so a changed or added item kind must be changed
// there too.
void ReflectionByteCode::ScanMetaDataItem() {
  octet c = *Cursor;
  switch (c) {
    case MDT_FLAGS:
    case MDT_INT32:
      Cursor += 5;
      return;
    case MDT_BOOL:
      Cursor += 2;
      return;
    case MDT_FLOAT64:
      Cursor += 9;
      return;
    case MDT_STRING:
      Cursor += 3;
      return;
    default:
      break;
  }
  // The item count is part of the code itself: MDT_LIST_0 + 3 is a list of three items, which
  // follow directly. The ranges are tested from the highest down, because each test checks only
  // its lower bound.
  if (c >= MDT_LIST_0) {
    Cursor += 1;
    for (int n = c - MDT_LIST_0; n > 0; --n) ScanMetaDataItem();
  } else if (c >= MDT_FUNCTOR_0) {
    // One code byte and a two-byte name index; the arguments follow as ordinary items, as many as
    // the code's distance from MDT_FUNCTOR_0.
    Cursor += 3;
    for (int n = c - MDT_FUNCTOR_0; n > 0; --n) ScanMetaDataItem();
  } else if (c > MDT_STRING) {
    // Codes between MDT_STRING and the functors have no operand.
    Cursor += 1;
  } else {
    ThrowBadCode(c);
  }
}

// Prefix codes keep the loop going, and a builtin, template parameter or named code ends the type.
// A type is therefore complete exactly when the first such code outside a map key has been passed.
void ReflectionByteCode::ScanType() {
  for (;;) {
    octet c = *Cursor;
    if (IsMetaDataCode(c)) {
      ScanMetaDataItem();
    } else if (IsWrapperCode(c)) {
      Cursor += 1;
    } else if (c == FT_ARRAY) {
      // Passes the code byte and the four-byte element count; the element type is then read by the
      // next rounds of the loop.
      Cursor += 5;
    } else if (c == FT_MAP) {
      Cursor += 1;
      // For the bytes FT_MAP FT_INT32 FT_INT64 the inner call consumes FT_INT32, and this loop
      // then ends on FT_INT64.
      ScanType();  // the key; the value follows
    } else if (IsBuiltinTypeCode(c) || IsTemplateParamCode(c)) {
      Cursor += 1;
      return;
    } else if (IsNamedTypeCode(c)) {
      Cursor += 3;
      return;
    } else {
      ThrowBadCode(c);
    }
  }
}

// Qualifiers are gathered across typedef hops, so a const before a typedef and one inside its
// definition both count. The walk stops at the first code that is neither metadata, qualifier nor
// a known typedef, and so does not look behind a pointer or into an array's element.
uint32 ReflectionByteCode::AdvanceToUnderlyingType2() {
  uint32 qualifiers = 0;
  int hops = 0;
  for (;;) {
    octet c = *Cursor;
    if (IsMetaDataCode(c)) {
      ScanMetaDataItem();
    } else if (IsQualifierCode(c)) {
      qualifiers |= QualifierBitOfCode(c);
      Cursor += 1;
    } else if (c == FT_TYPEDEF) {
      const ReflectedTypedef* t = GetReflectedTypedef();
      // The cursor still stands on FT_TYPEDEF here, for which GetTypeSizeOnUnderlyingType answers
      // -1.
      if (!t) return qualifiers;  // unknown typedef: it is the underlying type
      // Up to 256 hops are followed and the 257th raises; without the limit, two typedefs naming
      // each other would loop forever.
      if (++hops > kMaxTypedefHops) throw ProgrammingErrorException("Cyclic typedef in a type byte code");
      // Code and string table must be switched together, since the name indices in the typedef's
      // code refer to the typedef's own table. The lookup above has to come first because it reads
      // through the old pair.
      Cursor = t->ByteCode;
      Strings = t->Strings;
    } else {
      return qualifiers;
    }
  }
}

void ReflectionByteCode::AdvanceToUnderlyingType() { AdvanceToUnderlyingType2(); }

ETypeByteCode ReflectionByteCode::GetUnderlyingType() const {
  ReflectionByteCode c = *this;
  c.AdvanceToUnderlyingType();
  return c.ReadType();
}

bool ReflectionByteCode::IsPOD() const {
  octet c = GetUnderlyingType();
  // The range test relies on the scalar codes from FT_BOOL to FT_CHAR16 being consecutive; a code
  // inserted between them would become plain data without further notice.
  return (c >= FT_BOOL && c <= FT_CHAR16) || c == FT_ENUM || c == FT_FUNCTION_PTR || c == FT_POINTER ||
         c == FT_REFERENCE;
}

bool ReflectionByteCode::IsConst() const {
  ReflectionByteCode c = *this;
  // Only qualifiers ahead of the underlying code count. For a pointer to a const class the walk
  // stops at the pointer, so the answer is false; a const pointer gives true.
  return (c.AdvanceToUnderlyingType2() & QualifierBit(EByteCodeQualifier::Const)) != 0;
}

ssize32 ReflectionByteCode::GetTypeSize() const {
  ReflectionByteCode c = *this;
  c.AdvanceToUnderlyingType();
  return c.GetTypeSizeOnUnderlyingType();
}

// Nothing is skipped here: with the cursor on a metadata item, a qualifier or a typedef the answer
// is -1. GetTypeSize does the walk first.
ssize32 ReflectionByteCode::GetTypeSizeOnUnderlyingType() const {
  switch (*Cursor) {
    case FT_BOOL:
    case FT_INT8:
    case FT_UINT8:
    case FT_CHAR8:
      return 1;
    case FT_INT16:
    case FT_UINT16:
    case FT_CHAR16:
      return 2;
    case FT_INT32:
    case FT_UINT32:
    case FT_FLOAT32:
    case FT_ENUM:
      return 4;
    case FT_INT64:
    case FT_UINT64:
    case FT_FLOAT64:
      return 8;
    case FT_INT128:
    case FT_UINT128:
      return 16;
    case FT_FUNCTION_PTR:
    case FT_POINTER:
    case FT_REFERENCE:
      return kPointerSize;
    case FT_FUNCTOR:
      return kFunctorSize;
    case FT_INTERFACE_POINTER:
    case FT_OPEN_VARIANT:
      return kInterfacePointerSize;
    case FT_PREF:
    case FT_CREF:
    case FT_SET:
    case FT_MAP:
      return kPrefSize;
    case FT_STRING8:
    case FT_STRING16:
    case FT_VECTOR:
    case FT_DYNARRAY:
      return kGrowableArraySize;
    case FT_CLASS: {
      const ReflectedClass* c = GetReflectedClass();
      return c ? c->Size : -1;
    }
    case FT_VARIANT: {
      const ReflectedVariant* v = GetReflectedVariant();
      return v ? v->Size : -1;
    }
    case FT_ARRAY: {
      // The multiplication is done in 64 bits, where two values below 2^31 cannot overflow, and
      // only then compared with the 32-bit limit. Ten int32 give 40, while 536870912 of them would
      // need 2^31 bytes and give -1.
      int64 count = static_cast<int32>(LoadU32(Cursor + 1));
      ReflectionByteCode element(Cursor + 5, Strings, MapTables);
      // GetTypeSize rather than the underlying variant, because the element may have its own
      // qualifiers or typedefs or be an array again: 3 arrays of 4 float64 come to 3 * 32 = 96. An
      // element without a size makes the whole array -1.
      int64 size = element.GetTypeSize();
      if (count < 0 || size < 0 || count * size > INT32_MAX) return -1;
      return static_cast<ssize32>(count * size);
    }
    default:
      return -1;
  }
}

// ---------------------------------------------------------------------------

bool MetaData::FindFunctor(ConstStringZ name, ssize32& arity) {
  // A null cursor also ends here. The search moves this object's own cursor, so a caller that
  // still needs the list must search on a copy.
  if (!IsMetaDataList()) return false;
  int n = *Cursor - MDT_LIST_0;
  Cursor += 1;
  for (; n > 0; --n) {
    octet c = *Cursor;
    if (c >= MDT_FUNCTOR_0 && c < MDT_LIST_0) {
      ConstStringZ functorName = Strings[static_cast<int16>(LoadU16(Cursor + 1))];
      if (std::strcmp(functorName, name) == 0) {
        arity = c - MDT_FUNCTOR_0;
        // Passes the functor's code and name index, which leaves the cursor on the first argument,
        // or on whatever follows the functor when the arity is 0.
        Cursor += 3;
        return true;
      }
    }
    // Skips the item with its arguments, so a functor of the same name nested inside another item
    // is not found. Of several matches in the list itself, the first wins.
    ScanMetaDataItem();
  }
  return false;
}

// ---------------------------------------------------------------------------

ReflectionByteCode GetFieldByteCode(const ReflectedClass& c, const ReflectedField& f) {
  return ReflectionByteCode(f.ByteCode, c.Strings);
}
ReflectionByteCode GetModelFieldByteCode(const ReflectedClass& c, const ReflectedModelField& f) {
  // Model fields also bring their map tables; the other functions here leave that pointer null.
  return ReflectionByteCode(f.ByteCode, c.Strings, f.MapTables);
}
ReflectionByteCode GetVariantFieldByteCode(const ReflectedVariant& v, const ReflectedField& f) {
  return ReflectionByteCode(f.ByteCode, v.Strings);
}
ReflectionByteCode GetTypeDefByteCode(const ReflectedTypedef& t) { return ReflectionByteCode(t.ByteCode, t.Strings); }
// Global variables, like typedefs, functors and global functions, have a string table of their
// own, whereas members and their arguments use that of the owning class, variant or interface.
ReflectionByteCode GetGlobalVariableByteCode(const ReflectedGlobalVariable& g) {
  return ReflectionByteCode(g.ByteCode, g.Strings);
}
ReflectionByteCode GetInterfaceAttributeByteCode(const ReflectedInterface& i, const ReflectedAttribute& a) {
  return ReflectionByteCode(a.ByteCode, i.Strings);
}
ReflectionByteCode GetInterfaceMethodArgByteCode(const ReflectedInterface& i, const ReflectedArg& a) {
  return ReflectionByteCode(a.ByteCode, i.Strings);
}
ReflectionByteCode GetInterfaceMethodReturnTypeByteCode(const ReflectedInterface& i,
                                                        const ReflectedInterfaceMethod& m) {
  return ReflectionByteCode(m.ReturnType, i.Strings);
}
ReflectionByteCode GetClassMethodArgByteCode(const ReflectedClass& c, const ReflectedArg& a) {
  return ReflectionByteCode(a.ByteCode, c.Strings);
}
ReflectionByteCode GetClassMethodReturnTypeByteCode(const ReflectedClass& c, const ReflectedClassMethod& m) {
  return ReflectionByteCode(m.ReturnType, c.Strings);
}
ReflectionByteCode GetFunctorArgByteCode(const ReflectedFunctor& f, const ReflectedArg& a) {
  return ReflectionByteCode(a.ByteCode, f.Strings);
}
ReflectionByteCode GetFunctorReturnTypeByteCode(const ReflectedFunctor& f) {
  return ReflectionByteCode(f.ReturnType, f.Strings);
}
ReflectionByteCode GetGlobalFunctionArgByteCode(const ReflectedGlobalFunction& f, const ReflectedArg& a) {
  return ReflectionByteCode(a.ByteCode, f.Strings);
}
ReflectionByteCode GetGlobalFunctionReturnTypeByteCode(const ReflectedGlobalFunction& f) {
  return ReflectionByteCode(f.ReturnType, f.Strings);
}

}  // namespace orvo
