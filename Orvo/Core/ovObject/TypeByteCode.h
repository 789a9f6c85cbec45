// Type byte codes: the compact description of the type of every reflected
// field, argument, result, typedef and global variable.
//
// A type is a sequence of metadata items (editing and display hints) followed
// by one type code and its operands. Operands are little-endian and unaligned.
// Named types refer to their name by a 16-bit index into the string table of
// the descriptor that owns the code.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

enum ETypeByteCode : octet {
  // Built-in scalars and strings; no operands.
  FT_VOID = 0,
  FT_BOOL = 1,
  FT_INT8 = 2,
  FT_INT16 = 3,
  FT_INT32 = 4,
  FT_INT64 = 5,
  FT_INT128 = 6,
  FT_UINT8 = 7,
  FT_UINT16 = 8,
  FT_UINT32 = 9,
  FT_UINT64 = 10,
  FT_UINT128 = 11,
  FT_FLOAT32 = 12,
  FT_FLOAT64 = 13,
  FT_CHAR8 = 14,
  FT_CHAR16 = 15,
  FT_STRING8 = 16,
  FT_STRING16 = 17,

  // Named types; operand: int16 index of the name in the owner's string table.
  FT_CLASS = 32,
  FT_INTERFACE = 33,
  FT_TYPEDEF = 34,
  FT_ENUM = 35,
  FT_FUNCTOR = 36,
  FT_VARIANT = 37,
  FT_FUNCTION_PTR = 38,
  FT_NOT_REFLECTED = 39,

  // Qualifiers; followed by one type.
  FT_VOLATILE = 48,
  FT_CONST = 49,
  FT_ASSIGNABLE = 50,
  FT_MOVABLE = 51,
  FT_OFFSETTABLE = 52,

  // Indirections; followed by one type.
  FT_POINTER = 53,
  FT_REFERENCE = 54,

  // Templates of one type (the element or target).
  FT_INTERFACE_POINTER = 64,
  FT_OPEN_VARIANT = 65,
  FT_PREF = 66,
  FT_CREF = 67,
  FT_VECTOR = 68,
  FT_DEQUE = 69,
  FT_LIST = 70,
  FT_SET = 71,
  FT_BAG = 72,
  FT_DYNARRAY = 73,

  // int32 element count, then the element type.
  FT_ARRAY = 80,
  // Key type, then value type.
  FT_MAP = 81,

  // Template parameters; no operands.
  FT_PARAM_0 = 96,
  FT_PARAM_1 = 97,
  FT_PARAM_2 = 98,
  FT_PARAM_3 = 99,
  FT_PARAM_4 = 100,
  FT_PARAM_5 = 101,

  // Metadata items with one operand: int32, one byte, int32, float64, int16
  // string index.
  MDT_FLAGS = 160,
  MDT_BOOL = 161,
  MDT_INT32 = 162,
  MDT_FLOAT64 = 163,
  MDT_STRING = 164,

  // Metadata markers without operands.
  MDT_BEGIN_FUNCTOR = 165,
  MDT_END_FUNCTOR = 166,
  MDT_BEGIN_LIST = 167,
  MDT_END_LIST = 168,

  // A functor of n arguments: int16 name index, then n metadata items.
  // Readers accept n up to 31 (codes up to 223).
  MDT_FUNCTOR_0 = 192,
  MDT_FUNCTOR_1 = 193,
  MDT_FUNCTOR_2 = 194,
  MDT_FUNCTOR_3 = 195,
  MDT_FUNCTOR_4 = 196,
  MDT_FUNCTOR_5 = 197,

  // A list of n metadata items. Readers accept n up to 31 (codes up to 255).
  MDT_LIST_0 = 224,
  MDT_LIST_1 = 225,
  MDT_LIST_2 = 226,
  MDT_LIST_3 = 227,
  MDT_LIST_4 = 228,
  MDT_LIST_5 = 229,
};

// Bits of the qualifiers passed on the way to an underlying type: one bit for
// each of the codes FT_VOLATILE .. FT_OFFSETTABLE.
// AdvanceToUnderlyingType2 returns them as a uint32 mask.
enum class EByteCodeQualifier : uint32 {
  Volatile = 1,
  Const = 2,
  Assignable = 4,
  Movable = 8,
  Offsettable = 16,
};
constexpr uint32 QualifierBit(EByteCodeQualifier q) { return static_cast<uint32>(q); }
// The bit of a qualifier code FT_VOLATILE .. FT_OFFSETTABLE.
constexpr uint32 QualifierBitOfCode(octet c) { return 1u << (c - FT_VOLATILE); }

// Classification of single codes.
constexpr bool IsMetaDataCode(octet c) { return c >= MDT_FLAGS; }
constexpr bool IsNamedTypeCode(octet c) { return c >= FT_CLASS && c <= FT_NOT_REFLECTED; }
constexpr bool IsBuiltinTypeCode(octet c) { return c <= FT_STRING16; }
constexpr bool IsQualifierCode(octet c) { return c >= FT_VOLATILE && c <= FT_OFFSETTABLE; }
// The codes followed by exactly one inner type: qualifiers, indirections and
// the one-parameter templates.
constexpr bool IsWrapperCode(octet c) { return c >= FT_VOLATILE && c <= FT_DYNARRAY && (c <= FT_REFERENCE || c >= FT_INTERFACE_POINTER); }
constexpr bool IsTemplateCode(octet c) { return c >= FT_INTERFACE_POINTER && c <= FT_DYNARRAY; }
constexpr bool IsTemplateParamCode(octet c) { return c >= FT_PARAM_0 && c <= FT_PARAM_5; }

}  // namespace orvo
