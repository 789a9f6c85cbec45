// The records of generated interfaces, methods, global functions and
// functors, and their registration. Included by generated sources only.
#pragma once

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/Reflection.h"

namespace orvo {
class XTarget;
}

namespace orvo::gen {

// Slots of an interface table: every slot is one function pointer.
template <class Table>
inline constexpr ssize32 kSlotCount =
    std::is_empty_v<Table> ? 0 : static_cast<ssize32>(sizeof(Table) / sizeof(void (*)()));

// The record of interface I with base Base (void for none): the slots
// inherited from the base come first, then I's own methods in order.
template <class I, class Base>
constexpr ReflectedInterface InterfaceRecord(const char* name, const ConstStringZ* baseNames,
                                             const ReflectedInterfaceMethod* methods, ssize32 numMethods,
                                             StringTable strings) {
  ssize32 inherited = 0;
  if constexpr (!std::is_void_v<Base>) {
    static_assert(std::is_base_of_v<typename Base::Table, typename I::Table>,
                  "an interface table extends its base's table");
    inherited = kSlotCount<typename Base::Table>;
  }
  static_assert(std::is_empty_v<typename I::Table> || sizeof(typename I::Table) % sizeof(void (*)()) == 0,
                "an interface table holds only slots");
  return ReflectedInterface{name,    0, baseNames, std::is_void_v<Base> ? 0 : 1, inherited, methods, numMethods,
                            nullptr, 0, strings};
}

constexpr ReflectedInterfaceMethod InterfaceMethod(const char* name, ByteCodePtr result, const ReflectedArg* args,
                                                   ssize32 numArgs, bool isConst) {
  return ReflectedInterfaceMethod{{name, result, args, numArgs, 0}, isConst};
}

constexpr ReflectedClassMethod ClassMethod(const char* name, ByteCodePtr result, const ReflectedArg* args,
                                           ssize32 numArgs, bool isConst, MethodStub stub) {
  return ReflectedClassMethod{{name, result, args, numArgs, 0}, isConst, stub};
}

constexpr ReflectedFunctor FunctorRecord(const char* name, ByteCodePtr result, const ReflectedArg* args,
                                         ssize32 numArgs, StringTable strings) {
  return ReflectedFunctor{{name, result, args, numArgs, 0}, strings};
}

constexpr ReflectedGlobalFunction GlobalFunctionRecord(const char* name, ByteCodePtr result, const ReflectedArg* args,
                                                       ssize32 numArgs, StringTable strings, FunctionStub stub) {
  return ReflectedGlobalFunction{{{name, result, args, numArgs, 0}, strings}, stub};
}

// A class record with its reflected methods.
constexpr ReflectedClass WithMethods(ReflectedClass record, const ReflectedClassMethod* methods,
                                     ssize32 numMethods) {
  record.Methods = methods;
  record.NumMethods = numMethods;
  return record;
}

// A new instance of class X as its IObject pair; a failed allocation gives
// a null object.
template <class X>
AnyInterface CreateObject() {
  X* x = new (std::nothrow) X();
  return x ? AnyInterface{x, IObjectTableOf<X>()} : AnyInterface{};
}

// A class record with the interfaces of the class (names: the indirect
// ones, then the direct ones) and, when X is itself an object class, its
// IObject table and, when it can be made without arguments, its create
// function. (A model struct's objects are of a final class over its mixin.)
template <class X>
constexpr ReflectedClass WithInterfaces(ReflectedClass record, const ConstStringZ* names, ssize32 numIndirect,
                                        ssize32 numDirect) {
  record.InterfaceNames = names;
  record.NumIndirectInterfaces = numIndirect;
  record.NumDirectInterfaces = numDirect;
  if constexpr (requires(X& x) { x.GetSysState(); }) {
    record.IObjectTable = IObjectTableOf<X>();
    if constexpr (std::is_default_constructible_v<X>) record.CreateFn = &CreateObject<X>;
  }
  return record;
}

void Register(XTarget& module, const ReflectedInterface& record);
void Register(XTarget& module, const ReflectedFunctor& record);
void Register(XTarget& module, const ReflectedGlobalFunction& record);

}  // namespace orvo::gen
