// The operation tables of the built-in types, which GetTypeOpsFromByteCode
// answers for the basic type byte codes without consulting the registry.
#pragma once

#include <cstdint>

#include "ovObject/TypeByteCode.h"
#include "ovObject/TypeOps.h"

namespace orvo {

// Two machine words: the object and the function of a reflected functor.
struct FunctorWords {
  std::uintptr_t object = 0;
  std::uintptr_t function = 0;
};

// Two machine words: an object and its interface table.
struct InterfaceWords {
  std::uintptr_t object = 0;
  std::uintptr_t table = 0;
};

// The table of a built-in type code, or null for a code without one.
// Codes that share a representation share a table: FT_ENUM with FT_INT32,
// FT_CHAR16 with FT_UINT16, FT_FUNCTION_PTR with FT_POINTER and
// FT_OPEN_VARIANT with FT_INTERFACE_POINTER.
const TypeOps* GetBuiltinTypeOps(ETypeByteCode code);

}  // namespace orvo
