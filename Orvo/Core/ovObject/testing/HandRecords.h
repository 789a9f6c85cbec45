// Test helper: class records written by hand, for types that no
// declaration makes.
#pragma once

#include "ovObject/Reflection.h"

namespace orvo::test {

// A plain struct's record (RCF_CLASS) with its plain and model fields and
// no operations of its own.
constexpr ReflectedClass MakeClassRecord(const char* name, ssize32 size, const ReflectedField* fields,
                                         ssize32 numFields, const ReflectedModelField* modelFields,
                                         ssize32 numModelFields, StringTable strings) {
  return ReflectedClass{RcfBit(RCF_CLASS), name,    size,    0,       fields,  numFields, modelFields,
                        numModelFields,    nullptr, 0,       nullptr, 0,       strings,   nullptr,
                        0,                 0,       nullptr, nullptr, TypeOps{}};
}

}  // namespace orvo::test
