/*
 * Gives the built-in value types their equality, ordering, printing and archiving, as constant
 * tables of function pointers. An ops struct holds the static functions for one representation;
 * BuiltinTable turns it into a table at compile time, and GetBuiltinTypeOps picks the table for a
 * type code. The fixed-width number structs inherit comparison and archiving from NumberOps and
 * add their own Print. The pointer, functor and interface structs define no archive functions. The
 * tables never change, so a lookup needs no lock and no set-up call.
 */
#include "ovObject/BuiltinTypeOps.h"

#include <cstring>

#include "ovObject/TypeOpsTemplates.h"
#include "ovUtils/Archive.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/xstring.h"

namespace orvo {
namespace {

// Fixed-width numbers: IEEE comparison for the floats (NaN unequal to
// itself, 0 equal to -0), raw little-endian bytes in archives.
template <class T>
struct NumberOps {
  static bool Equal(T a, T b) { return a == b; }
  // With a NaN on either side this is false both ways round, and Equal is false too, so "neither
  // is less" does not mean equal for floats.
  static bool Less(T a, T b) { return a < b; }
  static void Serialise(Archive& ar, T v) { ar.WriteScalar(v); }
  static InputArchive Deserialise(InputArchive in, T& v) { return ReadScalar(in, v); }
};

struct BoolOps {
  static bool Equal(bool a, bool b) { return a == b; }
  static bool Less(bool a, bool b) { return a < b; }
  static void Print(TextWriter& w, bool v) { w.WriteBool(v); }
  // Written as exactly 0 or 1 in one byte, whatever the size of bool on the platform.
  static void Serialise(Archive& ar, bool v) { ar.WriteByte(v ? 1 : 0); }
  static InputArchive Deserialise(InputArchive in, bool& v) { return ReadBool(in, v); }
};

struct Int8Ops : NumberOps<int8> {
  // Widened to int32 so that the value prints as a number: -5 gives "-5", not a character.
  static void Print(TextWriter& w, int8 v) { w.WriteInt32(v); }
};
struct UInt8Ops : NumberOps<uint8> {
  static void Print(TextWriter& w, uint8 v) { w.WriteInt32(v); }
};
// A char compares as a signed byte whatever the platform's char.
struct Char8Ops : NumberOps<xchar> {
  // Hides the inherited Less, which would follow the platform's char: the byte 0xE9 counts as -23
  // here and sorts before 'A' (65). Equal needs no such cast, as the sign does not affect it.
  static bool Less(xchar a, xchar b) { return static_cast<int8>(a) < static_cast<int8>(b); }
  static void Print(TextWriter& w, xchar v) { w.Put(v); }
};
struct Int16Ops : NumberOps<int16> {
  static void Print(TextWriter& w, int16 v) { w.WriteInt16(v); }
};
struct UInt16Ops : NumberOps<uint16> {
  static void Print(TextWriter& w, uint16 v) { w.WriteUInt16(v); }
};
struct Int32Ops : NumberOps<int32> {
  static void Print(TextWriter& w, int32 v) { w.WriteInt32(v); }
};
struct UInt32Ops : NumberOps<uint32> {
  static void Print(TextWriter& w, uint32 v) { w.WriteUInt32(v); }
};
struct Int64Ops : NumberOps<int64> {
  static void Print(TextWriter& w, int64 v) { w.WriteInt64(v); }
};
struct UInt64Ops : NumberOps<uint64> {
  static void Print(TextWriter& w, uint64 v) { w.WriteUInt64(v); }
};
struct Float32Ops : NumberOps<float32> {
  static void Print(TextWriter& w, float32 v) { w.WriteFloat32(v); }
};
struct Float64Ops : NumberOps<float64> {
  static void Print(TextWriter& w, float64 v) { w.WriteFloat64(v); }
};

struct XStringOps {
  static bool Equal(const xstring& a, const xstring& b) { return a == b; }
  static bool Less(const xstring& a, const xstring& b) { return a < b; }
  static void Print(TextWriter& w, const xstring& s) { w.WriteUnformatted(s.Data(), s.Length()); }
  static void Serialise(Archive& ar, const xstring& s) { SerialiseXString(ar, s); }
  static InputArchive Deserialise(InputArchive in, xstring& s) { return ReadXStringFromMemory(in, s); }
};

struct XString16Ops {
  static bool Equal(const xstring16& a, const xstring16& b) { return a == b; }
  static bool Less(const xstring16& a, const xstring16& b) { return a < b; }
  // "[72,105]": the code units in decimal.
  static void Print(TextWriter& w, const xstring16& s) {
    char digits[kFormatBufferSize];
    w.Put('[');
    for (ssize32 i = 0; i < s.Length(); ++i) {
      // The comma goes before every unit but the first, so an empty string prints as "[]".
      if (i > 0) w.Put(',');
      FormatUInt16(static_cast<uint16>(s[i]), digits, FormatFlag::Dec);
      w.WriteCStr(digits);
    }
    w.Put(']');
  }
  static void Serialise(Archive& ar, const xstring16& s) { SerialiseXString16(ar, s); }
  static InputArchive Deserialise(InputArchive in, xstring16& s) { return ReadXString16FromMemory(in, s); }
};

// Addresses have no archive form.
struct PointerOps {
  static bool Equal(const void* a, const void* b) { return a == b; }
  static bool Less(const void* a, const void* b) {
    // Compared as integers because < on pointers into unrelated objects has no specified result in
    // C++. The order follows addresses, so it can differ from run to run.
    return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
  }
  static void Print(TextWriter& w, const void* p) { w.WritePointer(p); }
};

struct FunctorOps {
  static bool Equal(const FunctorWords& a, const FunctorWords& b) {
    return a.object == b.object && a.function == b.function;
  }
  static bool Less(const FunctorWords& a, const FunctorWords& b) {
    // The object decides and the function only breaks ties: {1,9} comes before {2,0}, and {1,3}
    // before {1,9}. Exactly one of a less, b less or equal holds, in agreement with Equal.
    return a.object != b.object ? a.object < b.object : a.function < b.function;
  }
  static void Print(TextWriter& w, const FunctorWords& f) {
    w.WriteCStr("PseudoFunctor(");
    w.WritePointer(reinterpret_cast<const void*>(f.object));
    w.Put(',');
    w.WritePointer(reinterpret_cast<const void*>(f.function));
    w.Put(')');
  }
};

// Ordered and printed by the object alone.
struct InterfaceOps {
  static bool Equal(const InterfaceWords& a, const InterfaceWords& b) {
    return a.object == b.object && a.table == b.table;
  }
  // Two values with one object and different tables, such as {5,1} and {5,2}, are neither less nor
  // Equal, so equality must not be inferred from the order.
  static bool Less(const InterfaceWords& a, const InterfaceWords& b) { return a.object < b.object; }
  static void Print(TextWriter& w, const InterfaceWords& i) {
    w.WritePointer(reinterpret_cast<const void*>(i.object));
  }
};

// No built-in value refers to objects, so the visits do nothing.
template <class T, class Ops>
constexpr TypeOps BuiltinTable() {
  // The visit entries are set after MakeTypeOps has built the table, so they replace whatever it
  // put there.
  TypeOps ops = MakeTypeOps<T, Ops>();
  ops.VisitObjects = &typeops::VisitNoObjects;
  ops.VisitPrefs = &typeops::VisitNoPrefs;
  return ops;
}

// constinit makes the compiler reject a table that needs run-time initialisation, so static
// initialisers in other files can already use these.
constinit const TypeOps kBoolOps = BuiltinTable<bool, BoolOps>();
constinit const TypeOps kInt8Ops = BuiltinTable<int8, Int8Ops>();
constinit const TypeOps kUInt8Ops = BuiltinTable<uint8, UInt8Ops>();
constinit const TypeOps kChar8Ops = BuiltinTable<xchar, Char8Ops>();
constinit const TypeOps kInt16Ops = BuiltinTable<int16, Int16Ops>();
constinit const TypeOps kUInt16Ops = BuiltinTable<uint16, UInt16Ops>();
constinit const TypeOps kInt32Ops = BuiltinTable<int32, Int32Ops>();
constinit const TypeOps kUInt32Ops = BuiltinTable<uint32, UInt32Ops>();
constinit const TypeOps kInt64Ops = BuiltinTable<int64, Int64Ops>();
constinit const TypeOps kUInt64Ops = BuiltinTable<uint64, UInt64Ops>();
constinit const TypeOps kFloat32Ops = BuiltinTable<float32, Float32Ops>();
constinit const TypeOps kFloat64Ops = BuiltinTable<float64, Float64Ops>();
constinit const TypeOps kXStringOps = BuiltinTable<xstring, XStringOps>();
constinit const TypeOps kXString16Ops = BuiltinTable<xstring16, XString16Ops>();
constinit const TypeOps kPointerOps = BuiltinTable<const void*, PointerOps>();
constinit const TypeOps kFunctorOps = BuiltinTable<FunctorWords, FunctorOps>();
constinit const TypeOps kInterfaceOps = BuiltinTable<InterfaceWords, InterfaceOps>();

}  // namespace

// The answer points to a static table, which the caller must not free. Null is an ordinary answer,
// to be checked before use.
const TypeOps* GetBuiltinTypeOps(ETypeByteCode code) {
  switch (code) {
    case FT_BOOL: return &kBoolOps;
    case FT_INT8: return &kInt8Ops;
    case FT_UINT8: return &kUInt8Ops;
    case FT_CHAR8: return &kChar8Ops;
    case FT_INT16: return &kInt16Ops;
    case FT_UINT16:
    // Prints as a number: 65 gives "65", whereas FT_CHAR8 puts the character itself.
    case FT_CHAR16: return &kUInt16Ops;
    case FT_INT32:
    // An enum is handled as its int32 value, so it prints as a number and not as an enumerator's
    // name.
    case FT_ENUM: return &kInt32Ops;
    case FT_UINT32: return &kUInt32Ops;
    case FT_INT64: return &kInt64Ops;
    case FT_UINT64: return &kUInt64Ops;
    case FT_FLOAT32: return &kFloat32Ops;
    case FT_FLOAT64: return &kFloat64Ops;
    case FT_STRING8: return &kXStringOps;
    case FT_STRING16: return &kXString16Ops;
    case FT_FUNCTOR: return &kFunctorOps;
    case FT_FUNCTION_PTR:
    case FT_POINTER: return &kPointerOps;
    case FT_INTERFACE_POINTER:
    case FT_OPEN_VARIANT: return &kInterfaceOps;
    default: return nullptr;
  }
}

}  // namespace orvo
