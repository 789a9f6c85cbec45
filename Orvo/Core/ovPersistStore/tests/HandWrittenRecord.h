// The reflected class record of a hand-written persistable class X of the
// tests: its objects implement IObject and IPersistable, X::Create makes
// one, and the flags are the record's class flags.
#pragma once

#include "ovObject/Reflection.h"

namespace orvo::test {

inline constexpr ConstStringZ kHandWrittenInterfaces[] = {"orvo::IObject", "orvo::IPersistable"};

template <class X>
ReflectedClass HandWrittenPersistableRecord(ConstStringZ name, uint32 flags) {
  ReflectedClass r{};
  r.Flags = flags;
  r.Name = name;
  r.Size = static_cast<ssize32>(sizeof(X));
  r.InterfaceNames = kHandWrittenInterfaces;
  r.NumIndirectInterfaces = 1;
  r.NumDirectInterfaces = 1;
  r.IObjectTable = &X::kIObjectTable;
  r.CreateFn = &X::Create;
  return r;
}

}  // namespace orvo::test
