// Reflection descriptors: the constant records that describe every reflected
// class, interface, enumeration, functor, typedef, global function, global
// variable and variant of the system.
//
// The records are plain aggregates so that the code generator can emit them
// as C++ initialisers. Counts and offsets are signed 32-bit; names are
// zero-terminated; a type is described by a pointer to its type byte code
// (TypeByteCode.h), whose named references index the string table of the
// record that owns the code (a table of names without a count). Records that
// carry a TypeOps hold the whole table inline.
#pragma once

#include "ovObject/IObject.h"
#include "ovObject/TypeOps.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

using ConstStringZ = const xchar*;
// A string table: the names a type byte code refers to by index.
using StringTable = const ConstStringZ*;
// A pointer to a type byte code.
using ByteCodePtr = const octet*;
// Release sequence number of a module (a row of its version history).
using RSN = ssize32;

// Invocation stubs: the arguments are passed as an array of their addresses,
// the result is constructed at `result` (ignored for void).
using MethodStub = void (*)(void* object, void* const* args, void* result);
using FunctionStub = void (*)(void* const* args, void* result);
// Makes a new instance; returns it as an AnyInterface for IObject (or for an
// interface derived from it).
using CreateFunction = AnyInterface (*)();

// Bit numbers of ReflectedClass::Flags.
enum EReflectedClassBits : uint32 {
  RCF_CLASS = 0,
  RCF_MODEL = 1,
  RCF_REFERENCES_MODEL = 2,
  RCF_ADT = 3,
  RCF_ALLOW_PASS_BY_VALUE = 4,
  RCF_ALLOW_RETURN_BY_VALUE = 5,
  RCF_REPLICATE_ON_DEMAND = 6,
};
constexpr uint32 RcfBit(EReflectedClassBits b) { return 1u << b; }

struct ReflectedField {
  ConstStringZ Name;
  ssize32 Offset;
  ByteCodePtr ByteCode;

  ConstStringZ GetName() const { return Name; }
  ssize32 GetOffset() const { return Offset; }
};

struct ReflectedModelField {
  ConstStringZ Name;
  ssize32 Offset;
  ByteCodePtr ByteCode;
  // First release in which the field exists.
  RSN Rsn1;
  // Release in which the field was dropped; -1 while it is present.
  RSN Rsn2;
  // For map fields: words holding the IXMap interface tables of the map types
  // along the field's type, outermost first, one per nested map. Null for
  // other fields.
  const void* const* MapTables;

  ConstStringZ GetName() const { return Name; }
  ssize32 GetOffset() const { return Offset; }
  bool Present() const { return Rsn2 == -1; }
  RSN GetRsn1() const { return Rsn1; }
  RSN GetRsn2() const { return Rsn2; }
};

// A member that is a dependency-graph node (such as an agent).
struct ReflectedDepField {
  ConstStringZ Name;
  ssize32 Reserved1;
  ssize32 Reserved2;
  ssize32 Offset;

  ConstStringZ GetName() const { return Name; }
  // The member's offset (the fourth word; the second is reserved).
  ssize32 GetOffset() const { return Offset; }
};

struct ReflectedArg {
  ConstStringZ Name;
  ByteCodePtr ByteCode;

  ConstStringZ GetName() const { return Name; }
};

struct ReflectedAttribute {
  ConstStringZ Name;
  ByteCodePtr ByteCode;

  ConstStringZ GetName() const { return Name; }
};

struct ReflectedFunction {
  ConstStringZ Name;
  // Null for void.
  ByteCodePtr ReturnType;
  const ReflectedArg* Args;
  ssize32 NumArgs;
  ssize32 Reserved;

  ConstStringZ GetName() const { return Name; }
  ssize32 GetNumArgs() const { return NumArgs; }
  const ReflectedArg& GetArg(ssize32 i) const { return Args[i]; }
};

struct ReflectedClassMethod : ReflectedFunction {
  bool ConstFlag;
  MethodStub Stub;

  bool IsConst() const { return ConstFlag; }
};

struct ReflectedInterfaceMethod : ReflectedFunction {
  bool ConstFlag;

  bool IsConst() const { return ConstFlag; }
};

struct ReflectedFunctor : ReflectedFunction {
  StringTable Strings;
};

struct ReflectedGlobalFunction : ReflectedFunctor {
  FunctionStub Address;
};

struct ReflectedClass {
  // Set of EReflectedClassBits.
  uint32 Flags;
  // Qualified, such as "orvo::CSpace".
  ConstStringZ Name;
  ssize32 Size;
  ssize32 Reserved;
  const ReflectedField* Fields;
  ssize32 NumFields;
  // With RCF_REFERENCES_MODEL the count is 0 and the pointer refers to one
  // record {name of the embedded model struct, its offset in the object}.
  const ReflectedModelField* ModelFields;
  ssize32 NumModelFields;
  const ReflectedDepField* DepFields;
  ssize32 NumDepFields;
  const ReflectedClassMethod* Methods;
  ssize32 NumMethods;
  StringTable Strings;
  // First the indirectly implemented interfaces, then the directly
  // implemented ones.
  const ConstStringZ* InterfaceNames;
  ssize32 NumIndirectInterfaces;
  ssize32 NumDirectInterfaces;
  // The table half of every AnyInterface for IObject that points at an
  // instance.
  const IObject::Table* IObjectTable;
  // Null for classes that cannot be created through reflection.
  CreateFunction CreateFn;
  // When filled, Ops.size equals Size.
  TypeOps Ops;

  uint32 GetFlags() const { return Flags; }
  bool HasFlag(EReflectedClassBits b) const { return (Flags & RcfBit(b)) != 0; }
  bool IsStruct() const { return HasFlag(RCF_CLASS); }
  bool IsModel() const { return HasFlag(RCF_MODEL); }
  bool ReferencesModel() const { return HasFlag(RCF_REFERENCES_MODEL); }
  bool IsAdt() const { return HasFlag(RCF_ADT); }
  bool ReplicateOnDemand() const { return HasFlag(RCF_REPLICATE_ON_DEMAND); }
  ConstStringZ GetName() const { return Name; }
  ssize32 GetSize() const { return Size; }
  ssize32 GetNumFields() const { return NumFields; }
  const ReflectedField& GetField(ssize32 i) const { return Fields[i]; }
  ssize32 GetNumModelFields() const { return NumModelFields; }
  const ReflectedModelField& GetModelField(ssize32 i) const { return ModelFields[i]; }
  // With RCF_REFERENCES_MODEL: {model struct name, offset}; else null.
  const ReflectedModelField* GetEmbeddedModel() const { return ReferencesModel() ? ModelFields : nullptr; }
  ssize32 GetNumDepFields() const { return NumDepFields; }
  const ReflectedDepField& GetDepField(ssize32 i) const { return DepFields[i]; }
  ssize32 GetNumMethods() const { return NumMethods; }
  const ReflectedClassMethod& GetMethod(ssize32 i) const { return Methods[i]; }
  ssize32 GetNumIndirectInterfaces() const { return NumIndirectInterfaces; }
  ssize32 GetNumDirectInterfaces() const { return NumDirectInterfaces; }
  ssize32 GetNumInterfaces() const { return NumIndirectInterfaces + NumDirectInterfaces; }
  ConstStringZ GetInterfaceName(ssize32 i) const { return InterfaceNames[i]; }
  bool CanCreate() const { return CreateFn != nullptr; }
  // A new instance registered with the calling thread's object space, or a
  // null pair when the class has no create function.
  AnyInterface Create() const;
};

struct ReflectedInterface {
  ConstStringZ Name;
  ssize32 Reserved;
  const ConstStringZ* BaseNames;
  ssize32 NumBases;
  // Methods inherited from the bases: the slot number of the first own method.
  ssize32 NumBaseMethods;
  // Own methods in slot order.
  const ReflectedInterfaceMethod* Methods;
  ssize32 NumMethods;
  const ReflectedAttribute* Attributes;
  ssize32 NumAttributes;
  StringTable Strings;

  ConstStringZ GetName() const { return Name; }
  ssize32 GetNumBaseInterfaces() const { return NumBases; }
  ConstStringZ GetBaseInterfaceName(ssize32 i) const { return BaseNames[i]; }
  ssize32 GetNumBaseMethods() const { return NumBaseMethods; }
  ssize32 GetNumMethods() const { return NumMethods; }
  const ReflectedInterfaceMethod& GetMethod(ssize32 i) const { return Methods[i]; }
  ssize32 GetNumAttributes() const { return NumAttributes; }
  const ReflectedAttribute& GetAttribute(ssize32 i) const { return Attributes[i]; }
  // True for IObject itself and for every interface one of whose bases
  // (looked up by name in the interface registry) inherits it.
  bool InheritsIObject() const;
};

struct ReflectedEnum {
  ConstStringZ Name;
  ssize32 Reserved1;
  ssize32 Reserved2;
  ssize32 Count;
  const ConstStringZ* Names;
  // Null when the values are 0, 1, 2 ...
  const int32* Values;
  // One enable byte per enumerator; null when all are enabled.
  const octet* Enables;

  ConstStringZ GetName() const { return Name; }
  bool ValuesRedefined() const { return Values != nullptr; }
  ssize32 GetCount() const { return Count; }
  int32 GetValue(ssize32 i) const { return Values ? Values[i] : i; }
  bool GetEnable(ssize32 i) const { return Enables ? Enables[i] != 0 : true; }
  ConstStringZ GetString(ssize32 i) const { return Names[i]; }
};

struct ReflectedTypedef {
  ConstStringZ Name;
  ByteCodePtr ByteCode;
  StringTable Strings;

  ConstStringZ GetName() const { return Name; }
};

struct ReflectedGlobalVariable {
  ConstStringZ Name;
  void* Address;
  ByteCodePtr ByteCode;
  StringTable Strings;

  ConstStringZ GetName() const { return Name; }
  void* GetAddress() const { return Address; }
};

struct ReflectedVariant {
  ConstStringZ Name;
  ssize32 Size;
  ssize32 Reserved;
  // The alternatives.
  const ReflectedField* Fields;
  ssize32 NumFields;
  StringTable Strings;
  TypeOps Ops;

  ConstStringZ GetName() const { return Name; }
  ssize32 GetSize() const { return Size; }
  ssize32 GetNumFields() const { return NumFields; }
  const ReflectedField& GetField(ssize32 i) const { return Fields[i]; }
};

}  // namespace orvo
