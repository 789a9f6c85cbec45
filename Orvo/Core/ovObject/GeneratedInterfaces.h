// What generated interfaces, methods and functions call: the tables of an
// interface for a class, the interface lookup over a class's declared
// interfaces, the visit of reference fields and the invocation stubs of
// reflected methods and functions. Included by generated headers that
// declare interfaces or functors, so kept light.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "ovObject/IObject.h"
#include "ovObject/IObjectVisitor.h"

namespace orvo {
struct ReflectedFunctor;
struct ReflectedGlobalFunction;
}  // namespace orvo

namespace orvo::gen {

// Thunks of IObject's slots, calling the members of the same names of Final.
template <class Final>
struct IObjectThunks {
  static Final* F(void* p) { return static_cast<Final*>(p); }
  static AnyInterface QueryInterface(void* p, const ReflectedInterface* i) { return F(p)->QueryInterface(*i); }
  static AnyInterface BindInterface(void* p, const ReflectedInterface* i) { return F(p)->BindInterface(*i); }
  static const ReflectedClass* GetReflectedClass(void* p) { return F(p)->GetReflectedClass(); }
  static void VisitObjects(void* p, IObjectVisitor& v) { F(p)->VisitObjects(v); }
  static void OnGarbageCollect(void* p) { F(p)->OnGarbageCollect(); }
  static void Destroy(void* p) { F(p)->Destroy(); }
  static ObjSysState* GetSysState(void* p) { return F(p)->GetSysState(); }
};

// The table of interface I whose slots call the members of Final. Every
// generated interface supplies MakeTable<Final>(), which fills its base's
// slots through this function first.
template <class I, class Final>
constexpr typename I::Table MakeTable() {
  if constexpr (std::is_same_v<I, IObject>) {
    using T = IObjectThunks<Final>;
    return IObject::Table{&T::QueryInterface, &T::BindInterface, &T::GetReflectedClass, &T::VisitObjects,
                          &T::OnGarbageCollect, &T::Destroy, &T::GetSysState};
  } else {
    return I::template MakeTable<Final>();
  }
}

// One table per (interface, class), shared by every instance.
template <class I, class Final>
inline constexpr typename I::Table kTable = MakeTable<I, Final>();

// The IObject table of Final: the one of its IObjectBaseMixin when it has
// one, so that every IObject pair of an instance carries the same table.
template <class Final>
constexpr const IObject::Table* IObjectTableOf() {
  if constexpr (requires { &Final::kIObjectTable; })
    return &Final::kIObjectTable;
  else
    return &kTable<IObject, Final>;
}

// Whether i is I or one of its bases (generated interfaces name their base
// as BaseInterface).
template <class I>
bool IsOrExtends(const ReflectedInterface& i) {
  if (&i == &I::GetReflectedInterface()) return true;
  if constexpr (requires { typename I::BaseInterface; }) {
    if constexpr (!std::is_void_v<typename I::BaseInterface>) return IsOrExtends<typename I::BaseInterface>(i);
  }
  return false;
}

// The object with its table of the interface asked for: IObject's, or that
// of the first of the interfaces Is that is or extends the one asked for (a
// derived table begins with its bases' slots); a null pair for any other
// interface.
template <class Final, class... Is>
AnyInterface QueryInterface(Final* self, const ReflectedInterface& i) {
  if (&i == &IObject::GetReflectedInterface()) return AnyInterface{self, IObjectTableOf<Final>()};
  AnyInterface found;
  (void)((IsOrExtends<Is>(i) ? (found = AnyInterface{self, &kTable<Is, Final>}, true) : false) || ...);
  return found;
}

// The pair of interface I of an object of class Final.
template <class I, class Final>
ptr<I> InterfaceOf(Final* self) {
  return ptr<I>(self, &kTable<I, Final>);
}

// Visits of the object references a field holds; fields of other kinds
// hold none. Pairs and typed pointers are strong references; vectors of
// them are visited in order.
inline void VisitField(IObjectVisitor& v, const AnyInterface& p) { VisitPtr(v, p); }
template <class I>
void VisitField(IObjectVisitor& v, const ptr<I>& p) {
  VisitPtr(v, p);
}
template <class T>
  requires requires(IObjectVisitor& v, const T& f) { f.VisitObjects(v); }
void VisitField(IObjectVisitor& v, const T& f) {
  f.VisitObjects(v);
}
template <class Vector>
  requires requires(const Vector& c) { c.begin()->Object; }
void VisitField(IObjectVisitor& v, const Vector& c) {
  for (const auto& p : c) VisitField(v, p);
}

// ---- invocation stubs

// Arguments arrive as the addresses of their values; a by-value argument is
// copied from its address, a reference argument refers to it.
template <class A>
std::remove_reference_t<A>& ArgAt(void* const* args, std::size_t i) {
  return *static_cast<std::remove_reference_t<A>*>(args[i]);
}

// Calls call and places its result: constructed at result, or, for a
// reference result, its address stored at result.
template <class R, class Call>
void PlaceResult(void* result, Call&& call) {
  if constexpr (std::is_void_v<R>)
    call();
  else if constexpr (std::is_reference_v<R>)
    *static_cast<std::remove_reference_t<R>**>(result) = &call();
  else
    ::new (result) R(call());
}

template <auto M>
struct MethodStubOf;

template <class C, class R, class... A, R (C::*M)(A...)>
struct MethodStubOf<M> {
  static void Call(void* object, void* const* args, void* result) {
    Invoke(static_cast<C*>(object), args, result, std::index_sequence_for<A...>{});
  }
  template <std::size_t... I>
  static void Invoke(C* self, void* const* args, void* result, std::index_sequence<I...>) {
    PlaceResult<R>(result, [&]() -> R { return (self->*M)(ArgAt<A>(args, I)...); });
  }
};

template <class C, class R, class... A, R (C::*M)(A...) const>
struct MethodStubOf<M> {
  static void Call(void* object, void* const* args, void* result) {
    Invoke(static_cast<const C*>(object), args, result, std::index_sequence_for<A...>{});
  }
  template <std::size_t... I>
  static void Invoke(const C* self, void* const* args, void* result, std::index_sequence<I...>) {
    PlaceResult<R>(result, [&]() -> R { return (self->*M)(ArgAt<A>(args, I)...); });
  }
};

template <auto F>
struct FunctionStubOf;

template <class R, class... A, R (*F)(A...)>
struct FunctionStubOf<F> {
  static void Call(void* const* args, void* result) { Invoke(args, result, std::index_sequence_for<A...>{}); }
  template <std::size_t... I>
  static void Invoke(void* const* args, void* result, std::index_sequence<I...>) {
    PlaceResult<R>(result, [&]() -> R { return F(ArgAt<A>(args, I)...); });
  }
};

// The stub of a method or function, given by a pointer of its exact type.
template <auto M>
inline constexpr auto kMethodStub = &MethodStubOf<M>::Call;
template <auto F>
inline constexpr auto kFunctionStub = &FunctionStubOf<F>::Call;

}  // namespace orvo::gen
