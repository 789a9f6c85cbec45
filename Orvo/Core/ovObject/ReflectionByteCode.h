// Walking type byte codes: the cursor over a code (ReflectionByteCode), the
// metadata reader (MetaData) and the byte codes of descriptor parts.
#pragma once

#include "ovObject/Reflection.h"
#include "ovObject/TypeByteCode.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

class TextWriter;

// A cursor over a type byte code together with the string table its names
// index and, for map model fields, the words holding the IXMap interface
// tables of the field's nested map types (null otherwise). A value: copies
// are independent cursors.
//
// The walkers assume well-formed codes as the generator emits them; a code
// outside the table of type codes raises ProgrammingErrorException.
class ReflectionByteCode {
 public:
  ByteCodePtr Cursor = nullptr;
  StringTable Strings = nullptr;
  const void* const* MapTables = nullptr;

  ReflectionByteCode() = default;
  ReflectionByteCode(ByteCodePtr cursor, StringTable strings, const void* const* mapTables = nullptr)
      : Cursor(cursor), Strings(strings), MapTables(mapTables) {}

  ReflectionByteCode Clone() const { return *this; }
  bool IsNull() const { return Cursor == nullptr; }

  // The byte at the cursor; the cursor does not move.
  ETypeByteCode ReadType() const { return static_cast<ETypeByteCode>(*Cursor); }
  octet ReadByte() const { return *Cursor; }
  // Operand readers: read at the cursor and advance past the operand.
  bool ReadBool();
  int16 ReadInt16();
  int32 ReadInt32();
  float64 ReadFloat64();
  // Reads an int16 string index and answers the name it refers to.
  ConstStringZ ReadString();
  // Advances by one byte.
  void increment() { ++Cursor; }
  void ScanPastBool() { Cursor += 1; }
  void ScanPastInt16() { Cursor += 2; }
  void ScanPastInt32() { Cursor += 4; }
  void ScanPastString() { Cursor += 2; }
  void ScanPastFloat64() { Cursor += 8; }

  // The name of the named type code at the cursor (its operand's index);
  // the cursor does not move.
  ConstStringZ GetTypeName() const;
  // The descriptor named by the named type code at the cursor, from the
  // registry of that kind; null when it is not registered.
  const ReflectedInterface* GetReflectedInterface() const;
  const ReflectedClass* GetReflectedClass() const;
  const ReflectedVariant* GetReflectedVariant() const;
  const ReflectedTypedef* GetReflectedTypedef() const;
  const ReflectedEnum* GetReflectedEnum() const;
  const ReflectedFunctor* GetReflectedFunctor() const;

  // Skips one metadata item (with its nested items).
  void ScanMetaDataItem();
  // Skips one complete type with its metadata.
  void ScanType();
  // Skips metadata items and qualifiers, and follows typedefs into their own
  // code and string table, up to the underlying type code.
  void AdvanceToUnderlyingType();
  // The same; answers the EByteCodeQualifier bits of the qualifiers passed.
  uint32 AdvanceToUnderlyingType2();
  // The underlying type code; the cursor does not move.
  ETypeByteCode GetUnderlyingType() const;
  // Whether the underlying type is plain old data (scalars, enums, function
  // pointers, pointers and references).
  bool IsPOD() const;
  // Whether a const qualifier stands on the way to the underlying type.
  bool IsConst() const;
  // Byte size of a value of the type; -1 when it has none.
  ssize32 GetTypeSize() const;
  // The same with the cursor already at the underlying type.
  ssize32 GetTypeSizeOnUnderlyingType() const;
};

// A code pointer with the qualifier bits met on the way to it.
struct QualifiedByteCode {
  ByteCodePtr ByteCode = nullptr;
  uint32 Qualifiers = 0;
};

// The metadata reader: a cursor positioned at a metadata item.
class MetaData : public ReflectionByteCode {
 public:
  MetaData() = default;
  explicit MetaData(const ReflectionByteCode& bc) : ReflectionByteCode(bc) {}

  // The cursor is not null and stands at a metadata code.
  bool IsMoreMetaData() const { return Cursor && *Cursor >= MDT_FLAGS; }
  bool IsMetaDataList() const { return Cursor && *Cursor >= MDT_LIST_0; }
  bool IsEmptyMetaDataList() const { return Cursor && *Cursor == MDT_LIST_0; }
  bool IsNonemptyMetaDataList() const { return Cursor && *Cursor > MDT_LIST_0; }

  // With the cursor at a list: finds the functor item of that name among the
  // list's items, leaves the cursor at its first argument and answers its
  // arity. False (cursor unspecified) when there is none.
  bool FindFunctor(ConstStringZ name, ssize32& arity);

  // Whether a functor of that name without arguments exists (exists is set).
  // A functor of that name with arguments is an error.
  bool ExistsFunctor0(ConstStringZ name, bool& exists, xstring& errorReason) const;
  // Each finds the functor in the list at the cursor, requires exactly one
  // argument of its kind (MDT_BOOL, MDT_INT32, MDT_FLOAT64, MDT_STRING) and
  // reads it. On failure errorReason is set and the answer is false.
  bool GetBool(ConstStringZ name, bool& value, xstring& errorReason) const;
  bool GetInt(ConstStringZ name, int32& value, xstring& errorReason) const;
  bool GetDouble(ConstStringZ name, float64& value, xstring& errorReason) const;
  bool GetString(ConstStringZ name, xstring& value, xstring& errorReason) const;
  // The string argument of that functor, or an empty string.
  xstring GetString2(ConstStringZ name) const;

 private:
  // Positions a copy at the functor's single argument of the given code.
  bool FindArgument(ConstStringZ name, octet code, MetaData& at, xstring& errorReason) const;

};
using ReadMetaData = MetaData;

inline MetaData GetMetaData(const ReflectionByteCode& bc) { return MetaData(bc); }

// The text form of types: "int32", "xvector<xvector<int32> >",
// "map<int32,xvector<int64>>", "orvo::MPoint2d const*" ...
struct TypeTextOptions {
  // Prefix named types with their kind word ("class orvo::CSpace").
  bool KindWords = false;
  // Follow the type with " : " and the metadata items that stood before it.
  bool ShowMetaData = false;
};
void WriteTypeByteCode(ReflectionByteCode type, TextWriter& w, const TypeTextOptions& options = {});
// Writes one metadata item and advances past it.
void WriteMetaDataItem(ReflectionByteCode& item, TextWriter& w);
// The text form as a string.
xstring TypeByteCodeToXString(ReflectionByteCode type, const TypeTextOptions& options = {});

// Byte codes of descriptor parts, each with the owner's string table.
ReflectionByteCode GetFieldByteCode(const ReflectedClass& c, const ReflectedField& f);
ReflectionByteCode GetModelFieldByteCode(const ReflectedClass& c, const ReflectedModelField& f);
ReflectionByteCode GetVariantFieldByteCode(const ReflectedVariant& v, const ReflectedField& f);
ReflectionByteCode GetTypeDefByteCode(const ReflectedTypedef& t);
ReflectionByteCode GetGlobalVariableByteCode(const ReflectedGlobalVariable& g);
ReflectionByteCode GetInterfaceAttributeByteCode(const ReflectedInterface& i, const ReflectedAttribute& a);
ReflectionByteCode GetInterfaceMethodArgByteCode(const ReflectedInterface& i, const ReflectedArg& a);
ReflectionByteCode GetInterfaceMethodReturnTypeByteCode(const ReflectedInterface& i, const ReflectedInterfaceMethod& m);
ReflectionByteCode GetClassMethodArgByteCode(const ReflectedClass& c, const ReflectedArg& a);
ReflectionByteCode GetClassMethodReturnTypeByteCode(const ReflectedClass& c, const ReflectedClassMethod& m);
ReflectionByteCode GetFunctorArgByteCode(const ReflectedFunctor& f, const ReflectedArg& a);
ReflectionByteCode GetFunctorReturnTypeByteCode(const ReflectedFunctor& f);
ReflectionByteCode GetGlobalFunctionArgByteCode(const ReflectedGlobalFunction& f, const ReflectedArg& a);
ReflectionByteCode GetGlobalFunctionReturnTypeByteCode(const ReflectedGlobalFunction& f);

}  // namespace orvo
