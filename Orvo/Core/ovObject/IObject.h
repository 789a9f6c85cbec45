// The object plumbing: interface pairs, typed interface pointers, the root
// interface IObject and the mixin that implements it.
//
// A reflected interface I is a struct holding
//   - `Table`: its interface table, a struct of function pointers that take the
//     object pointer first. An interface with bases derives its Table from the
//     base's Table, so the first seven slots of every table of an interface
//     that inherits IObject are IObject's;
//   - `Calls<Self>`: call wrappers mixed into ptr<I> (derived from the base's
//     Calls in the same way);
//   - `GetReflectedInterface()`: its descriptor.
// Objects are passed as (object pointer, interface table) pairs: AnyInterface
// when the interface is known only at run time, ptr<I> when it is known at
// compile time. Both are two words with the same layout.
#pragma once

#include <cstddef>
#include <type_traits>

#include "ovObject/ObjSysState.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

struct ReflectedClass;
struct ReflectedInterface;
class IObjectVisitor;
class TextWriter;

// An (object, interface table) pair; null when the object is null.
struct AnyInterface {
  void* Object = nullptr;
  const void* Table = nullptr;

  bool IsNull() const { return Object == nullptr; }
  explicit operator bool() const { return Object != nullptr; }
  friend bool operator==(const AnyInterface&, const AnyInterface&) = default;
};

// A typed interface pointer: the pair with the table of interface I.
template <class I>
class ptr : public I::template Calls<ptr<I>> {
 public:
  using Interface = I;
  using TableType = typename I::Table;

  void* Object = nullptr;
  const TableType* Table = nullptr;

  ptr() = default;
  ptr(std::nullptr_t) {}
  ptr(void* object, const TableType* table) : Object(object), Table(table) {}
  // From a pointer to a derived interface (whose table extends ours).
  template <class J, std::enable_if_t<!std::is_same_v<I, J> && std::is_base_of_v<TableType, typename J::Table>, int> = 0>
  ptr(const ptr<J>& o) : Object(o.Object), Table(o.Table) {}

  // Takes a pair that is known to carry a table of I; nothing is checked.
  static ptr FromAny(const AnyInterface& a) { return ptr(a.Object, static_cast<const TableType*>(a.Table)); }

  operator AnyInterface() const { return AnyInterface{Object, Table}; }
  bool IsNull() const { return Object == nullptr; }
  explicit operator bool() const { return Object != nullptr; }
  friend bool operator==(const ptr& a, const ptr& b) { return a.Object == b.Object && a.Table == b.Table; }
};

// The root interface of every framework object.
struct IObject {
  struct Table {
    // The object with its table of the given interface, or a null pair.
    AnyInterface (*QueryInterface)(void* self, const ReflectedInterface* i);
    // The same lookup, for binding.
    AnyInterface (*BindInterface)(void* self, const ReflectedInterface* i);
    // The object's reflected class, or null.
    const ReflectedClass* (*GetReflectedClass)(void* self);
    // Hands every object the object refers to to the collector's visitor.
    void (*VisitObjects)(void* self, IObjectVisitor& v);
    // Called by the collector when it finds the object reachable.
    void (*OnGarbageCollect)(void* self);
    // Destroys and frees the object.
    void (*Destroy)(void* self);
    ObjSysState* (*GetSysState)(void* self);
  };

  template <class Self>
  struct Calls {
    AnyInterface QueryInterface(const ReflectedInterface& i) const { return S().Table->QueryInterface(S().Object, &i); }
    AnyInterface BindInterface(const ReflectedInterface& i) const { return S().Table->BindInterface(S().Object, &i); }
    const ReflectedClass* GetReflectedClass() const { return S().Table->GetReflectedClass(S().Object); }
    void VisitObjects(IObjectVisitor& v) const { S().Table->VisitObjects(S().Object, v); }
    void OnGarbageCollect() const { S().Table->OnGarbageCollect(S().Object); }
    void Destroy() const { S().Table->Destroy(S().Object); }
    ObjSysState* GetSysState() const { return S().Table->GetSysState(S().Object); }

    // QueryInterface typed by the interface asked for.
    template <class J>
    ptr<J> Query() const { return ptr<J>::FromAny(QueryInterface(J::GetReflectedInterface())); }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };

  // The descriptor "orvo::IObject".
  static const ReflectedInterface& GetReflectedInterface();
};

// The IObject view of a pair whose interface inherits IObject (every table of
// such an interface begins with IObject's slots).
inline ptr<IObject> AsIObject(const AnyInterface& a) { return ptr<IObject>::FromAny(a); }

// Asks a possibly null object for an interface: a null object gives a null
// pair; an object that does not support the interface raises
// TypeMismatchException {its class, the interface}.
AnyInterface CheckedQueryInterface(ptr<IObject> object, const ReflectedInterface& i);
template <class I>
ptr<I> CheckedQueryInterface(ptr<IObject> object) {
  return ptr<I>::FromAny(CheckedQueryInterface(object, I::GetReflectedInterface()));
}

// Writes an interface pair for diagnostics: "null" for a null object, else
// its class name (or "[?]" when its class is not reflected: a bare pair
// carries no C++ type), ':' and the object's address in upper-case
// hexadecimal, two digits per byte of a pointer.
void WriteAnyInterface(TextWriter& w, const AnyInterface& i);

// The bottom of every mixin stack of a framework class.
struct EmptyBase {};

// Supplies the system state and the IObject plumbing of class Final, which
// derives from it (through further mixins). Final may hide any of the
// operations below with its own of the same name and signature; the table
// calls Final's.
template <class Final, class Base = EmptyBase>
class IObjectBaseMixin : public Base {
 public:
  IObjectBaseMixin() = default;
  // A copy is a new object: it gets a fresh system state.
  IObjectBaseMixin(const IObjectBaseMixin& o) : Base(o) {}
  IObjectBaseMixin& operator=(const IObjectBaseMixin& o) {
    Base::operator=(o);
    return *this;
  }
  virtual ~IObjectBaseMixin() = default;

  static const IObject::Table kIObjectTable;

  ptr<IObject> AsIObject() { return ptr<IObject>(static_cast<Final*>(this), &kIObjectTable); }

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    if (&i == &IObject::GetReflectedInterface()) return static_cast<Final*>(this)->AsIObject();
    return {};
  }
  AnyInterface BindInterface(const ReflectedInterface& i) { return static_cast<Final*>(this)->QueryInterface(i); }
  const ReflectedClass* GetReflectedClass() { return nullptr; }
  void VisitObjects(IObjectVisitor&) {}
  void OnGarbageCollect() {}
  void Destroy() { delete static_cast<Final*>(this); }
  ObjSysState* GetSysState() { return &sysState_; }

 private:
  static Final* Self(void* p) { return static_cast<Final*>(p); }
  static AnyInterface QueryInterfaceThunk(void* p, const ReflectedInterface* i) { return Self(p)->QueryInterface(*i); }
  static AnyInterface BindInterfaceThunk(void* p, const ReflectedInterface* i) { return Self(p)->BindInterface(*i); }
  static const ReflectedClass* GetReflectedClassThunk(void* p) { return Self(p)->GetReflectedClass(); }
  static void VisitObjectsThunk(void* p, IObjectVisitor& v) { Self(p)->VisitObjects(v); }
  static void OnGarbageCollectThunk(void* p) { Self(p)->OnGarbageCollect(); }
  static void DestroyThunk(void* p) { Self(p)->Destroy(); }
  static ObjSysState* GetSysStateThunk(void* p) { return Self(p)->GetSysState(); }

  ObjSysState sysState_;
};

template <class Final, class Base>
inline const IObject::Table IObjectBaseMixin<Final, Base>::kIObjectTable = {
    &IObjectBaseMixin::QueryInterfaceThunk, &IObjectBaseMixin::BindInterfaceThunk,
    &IObjectBaseMixin::GetReflectedClassThunk, &IObjectBaseMixin::VisitObjectsThunk,
    &IObjectBaseMixin::OnGarbageCollectThunk, &IObjectBaseMixin::DestroyThunk,
    &IObjectBaseMixin::GetSysStateThunk,
};

}  // namespace orvo
