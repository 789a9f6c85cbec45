// The class record of a persistable class: what the generated persistent
// model classes and the classes written by hand (the B+tree's nodes) share.
#pragma once

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/Reflection.h"

namespace orvo {

// What every persistable class implements: IObject (indirectly), then
// IPersistable.
inline constexpr ConstStringZ kPersistableClassInterfaces[] = {"orvo::IObject", "orvo::IPersistable"};

// The record of persistable class X: a model class (flags beside RCF_MODEL)
// of X's size, whose objects implement IObject and IPersistable, with X's
// IObject table and the create function. No fields and no type operations:
// a class that has them adds them.
template <class X>
ReflectedClass PersistableClassRecord(const char* name, CreateFunction create, uint32 flags = 0) {
  ReflectedClass r{};
  r.Flags = RcfBit(RCF_MODEL) | flags;
  r.Name = name;
  r.Size = static_cast<ssize32>(sizeof(X));
  r.InterfaceNames = kPersistableClassInterfaces;
  r.NumIndirectInterfaces = 1;
  r.NumDirectInterfaces = 1;
  r.IObjectTable = gen::IObjectTableOf<X>();
  r.CreateFn = create;
  return r;
}

}  // namespace orvo
