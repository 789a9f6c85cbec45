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

// The record of a hand-written persistable class X (its objects implement
// IObject and IPersistable; X has kIObjectTable and Create()), with flags
// beside RCF_MODEL.
template <class X>
ReflectedClass MakePersistableRecord(const char* name, uint32 flags = 0) {
  static const ConstStringZ interfaces[] = {"orvo::IObject", "orvo::IPersistable"};
  ReflectedClass r{};
  r.Flags = RcfBit(RCF_MODEL) | flags;
  r.Name = name;
  r.Size = static_cast<ssize32>(sizeof(X));
  r.InterfaceNames = interfaces;
  r.NumIndirectInterfaces = 1;
  r.NumDirectInterfaces = 1;
  r.IObjectTable = &X::kIObjectTable;
  r.CreateFn = &X::Create;
  return r;
}

}  // namespace orvo::test
