// The runtime side of generated persistent model classes (`model class X` in
// a declaration), included by the generated headers that declare them. The
// generator writes the class as
//
//   class X : public X_model_mixin<X, PersistableMixin<X, IObjectBaseMixin<X>>>
//
// with its fields in the mixin's _model_, and its IObject and IPersistable
// members as one-line calls of the functions below.
#pragma once

#include <new>
#include <type_traits>

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/ModelMixin.h"
#include "ovPersistStore/Persistable.h"
#include "ovPersistStore/Pref.h"
#include "ovUtils/xvector.h"

namespace orvo::gen {

// A new, default-constructed object as its IPersistable pair (the create
// function of the class's record); a failed allocation gives a null object.
// The caller registers the object with an object space.
template <class X>
AnyInterface CreatePersistentObject() {
  X* x = new (std::nothrow) X();
  return x ? AnyInterface(x->AsIPersistable()) : AnyInterface{};
}

// Hands a reference field, or each element of a vector of references, to
// the visitor of persistent references; a struct that holds references
// (generated with VisitPrefs), and each element of a vector of such structs,
// hands over its own.
inline void VisitPrefField(IPrefVisitor& v, PrefBase& p) { v.VisitPref(p); }
template <class E>
  requires std::is_base_of_v<PrefBase, E>
void VisitPrefField(IPrefVisitor& v, xvector<E>& references) {
  for (E& p : references) v.VisitPref(p);
}
template <class S>
  requires requires(IPrefVisitor& v, S& s) { s.VisitPrefs(v); }
void VisitPrefField(IPrefVisitor& v, S& s) {
  s.VisitPrefs(v);
}
template <class S>
  requires requires(IPrefVisitor& v, S& s) { s.VisitPrefs(v); }
void VisitPrefField(IPrefVisitor& v, xvector<S>& values) {
  for (S& s : values) s.VisitPrefs(v);
}

// The collector's visit of a vector of structs that hold references.
template <class S>
  requires requires(IObjectVisitor& v, const S& s) { s.VisitObjects(v); }
void VisitField(IObjectVisitor& v, const xvector<S>& values) {
  for (const S& s : values) s.VisitObjects(v);
}

}  // namespace orvo::gen
