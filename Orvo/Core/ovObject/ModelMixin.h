// The runtime side of generated model mixins (X_model_mixin<Final, Base>).
//
// A model mixin holds its model struct as `_model_` and gives each field an
// observed getter and a recording setter. The generator writes only the
// field's constant path and the calls below; what a kind of field needs
// (which Assign function, string and vector edits, the nodes of transient
// fields) is decided here:
//
//   const Point& GetWhere() const {
//     ObserveModelField(ModelPath_Where());   // gen::ObserveField when observing
//     return _model_.Where;
//   }
//   void SetWhere_x(const float64& v) {
//     gen::AssignField(ModelPath_Where_x(), &_model_.Where.x, v, ModelOwner());
//   }
//
// Node members (cached methods, dependent members, agents and independent
// members) are the templates DGCachedMember, DGAgentMember and
// DGIndepMember, each named for diagnostics by its declaring class and
// member ("Shape::GetSum()").
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "ovObject/DGNode.h"
#include "ovObject/DGValueNode.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/IObject.h"
#include "ovObject/IObjectVisitor.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/DynArray.h"
#include "ovUtils/Path.h"
#include "ovUtils/xstring.h"
#include "ovUtils/xvector.h"

namespace orvo::gen {

// ---- reads

// Whether a node of the thread's object space is being evaluated, so that
// reads must be recorded.
bool IsObserving();

// Records a read of the field at path when a node is being evaluated;
// answers whether it did (the object then has nodes in its space's index).
bool ObserveField(const Path& path, ptr<IObject> owner);
// The same for element (or sub-field) `index` below path.
bool ObserveElement(const Path& path, uint32 index, ptr<IObject> owner);

// ---- persistent model fields: the hook, invalidation, the listeners

// BeforeAssign, invalidate, copy (nothing when value is the field itself):
// for fields without a fixed-size byte form.
template <class T>
void AssignValueModelField(const Path& path, T* field, const T& value, ptr<IObject> owner) {
  ReportAssignModelField(path, field, owner);
  if (field != &value) *field = value;
}

// Persistent references are written with AssignPrefModelField, which tells
// the hook the field's references; the reference types say so by
// specialising this with
//   static constexpr TypeOps::VisitPrefsFn VisitPrefs = ...;
//   static constexpr TypeOps::VisitPrefsFn VisitPrefsOfVectors = ...;
// the second for whole vectors of them, which are assigned with
// AssignValueWithPrefsModelField (their elements also go into vectors
// through InsertIntoVectorField16 and EraseFromVectorField16).
template <class T>
struct PersistentReferenceTraits {
  static constexpr bool kIsReference = false;
};
template <class T>
concept PersistentReference = PersistentReferenceTraits<T>::kIsReference;

template <class T>
struct IsReferenceVector : std::false_type {};
template <PersistentReference E>
struct IsReferenceVector<xvector<E>> : std::true_type {
  static constexpr TypeOps::VisitPrefsFn VisitPrefs = PersistentReferenceTraits<E>::VisitPrefsOfVectors;
};
template <PersistentReference E>
struct IsReferenceVector<DynArray<E>> : IsReferenceVector<xvector<E>> {};

// Structs that hold persistent references have VisitPrefs (the generator
// gives it to them); written whole, they tell the hook their references.
template <class T>
concept HoldsPrefs = requires(T& x, IPrefVisitor& v) { x.VisitPrefs(v); };
template <HoldsPrefs T>
void VisitPrefsOfStructs(IPrefVisitor& visitor, void* p, ssize32 stride, ssize32 n) {
  for (ssize32 i = 0; i < n; ++i)
    reinterpret_cast<T*>(static_cast<char*>(p) + static_cast<std::ptrdiff_t>(i) * stride)->VisitPrefs(visitor);
}

// Assigns a field (or an element or sub-field: the path says which) through
// the write function of its kind and size.
template <class T>
void AssignField(const Path& path, T* field, const T& value, ptr<IObject> owner) {
  if constexpr (PersistentReference<T>) {
    AssignPrefModelField(path, field, &value, static_cast<ssize32>(sizeof(T)), PersistentReferenceTraits<T>::VisitPrefs,
                         owner);
  } else if constexpr (IsReferenceVector<T>::value) {
    AssignValueWithPrefsModelField(
        path, field, &value, [](void* f, const void* v) { *static_cast<T*>(f) = *static_cast<const T*>(v); },
        IsReferenceVector<T>::VisitPrefs, owner);
  } else if constexpr (HoldsPrefs<T>) {
    if constexpr (std::is_trivially_copyable_v<T>)
      AssignPrefModelField(path, field, &value, static_cast<ssize32>(sizeof(T)), &VisitPrefsOfStructs<T>, owner);
    else
      AssignValueWithPrefsModelField(
          path, field, &value, [](void* f, const void* v) { *static_cast<T*>(f) = *static_cast<const T*>(v); },
          &VisitPrefsOfStructs<T>, owner);
  } else if constexpr (std::is_same_v<T, xstring>) {
    AssignStringModelField(path, field, value, owner);
  } else if constexpr (std::is_same_v<T, xstring16>) {
    AssignString16ModelField(path, field, value, owner);
  } else if constexpr (std::is_same_v<T, bool>) {
    const octet b = value ? 1 : 0;  // stored as 0 or 1
    AssignByteModelField(path, field, &b, owner);
  } else if constexpr (std::is_trivially_copyable_v<T>) {
    if constexpr (sizeof(T) == 1) AssignByteModelField(path, field, &value, owner);
    else if constexpr (sizeof(T) == 2) Assign2ByteModelField(path, field, &value, owner);
    else if constexpr (sizeof(T) == 4) Assign4ByteModelField(path, field, &value, owner);
    else if constexpr (sizeof(T) == 8) Assign8ByteFieldByPath(path, field, &value, owner);
    else if constexpr (sizeof(T) == 12) Assign12ByteModelField(path, field, &value, owner);
    else if constexpr (sizeof(T) == 16) Assign16ByteFieldByPath(path, field, &value, owner);
    else AssignModelFieldBytes(path, field, &value, static_cast<ssize32>(sizeof(T)), owner);
  } else {
    AssignValueModelField(path, field, value, owner);
  }
}

// Raises ProgrammingErrorException unless 0 <= index < count.
void CheckElementIndex(ssize32 index, ssize32 count, const char* what);

// Element `index` of an array field, assigned with the element's path.
template <class T, std::size_t N>
void AssignElement(const Path& path, std::array<T, N>* array, ssize32 index, const T& value, ptr<IObject> owner) {
  CheckElementIndex(index, static_cast<ssize32>(N), "AssignElement: index outside the array");
  Path elementPath(path);
  elementPath.PushIndex(static_cast<uint32>(index));
  AssignField(elementPath, &(*array)[static_cast<std::size_t>(index)], value, owner);
}

// Element `index` (0 or more) of a DynArray field, assigned with the
// element's path; an index at or past the end first grows the array with
// default elements.
template <class T>
void AssignDynArrayElement(const Path& path, DynArray<T>* array, ssize32 index, const T& value,
                           ptr<IObject> owner) {
  CheckElementIndex(index, 0x7fffffff, "AssignDynArrayElement: negative index");
  if (index >= array->Count()) array->Resize(index + 1, T{});
  Path elementPath(path);
  elementPath.PushIndex(static_cast<uint32>(index));
  AssignField(elementPath, &(*array)[index], value, owner);
}

// Member `member` (its declared index) of element `index` of a DynArray
// field, assigned alone with the path [field, index, member]; an index at or
// past the end first grows the array with default elements.
template <class T, class M>
void AssignDynArrayElementMember(const Path& path, DynArray<T>* array, ssize32 index, uint32 member, M T::*field,
                                 const std::type_identity_t<M>& value, ptr<IObject> owner) {
  CheckElementIndex(index, 0x7fffffff, "AssignDynArrayElementMember: negative index");
  if (index >= array->Count()) array->Resize(index + 1, T{});
  Path memberPath(path);
  memberPath.PushIndex(static_cast<uint32>(index));
  memberPath.PushIndex(member);
  AssignField(memberPath, &((*array)[index].*field), value, owner);
}

// Inserts count bytes into a string field at pos.
inline void InsertIntoString(const Path& path, xstring* field, ssize32 pos, const xchar* bytes, ssize32 count,
                             ptr<IObject> owner) {
  InsertIntoStringModelField(path, field, pos, bytes, count, owner);
}
// Erases the bytes [from, to) of a string field.
inline void EraseFromString(const Path& path, xstring* field, ssize32 from, ssize32 to, ptr<IObject> owner) {
  EraseFromStringModelField(path, field, from, to, owner);
}

// Raises ProgrammingErrorException unless [first, first + count) lies in
// [0, size] and count >= 0.
void CheckElementRange(ssize32 first, ssize32 count, ssize32 size, const char* what);

// The visit handed to the hook with inserted or erased elements: the
// element's own when it holds references (image values), else none.
template <class T>
constexpr TypeOps::VisitPrefsFn VisitPrefsOfElements() {
  if constexpr (HoldsPrefs<T>) return &VisitPrefsOfStructs<T>;
  else return nullptr;
}

// Inserts count elements (which may lie in the vector) at index, then
// reports as NotifyVectorInsert does.
template <class T>
void InsertIntoVector(const Path& path, xvector<T>* vector, ssize32 index, const T* source, ssize32 count,
                      ptr<IObject> owner) {
  static_assert(std::is_trivially_copyable_v<T>, "vector edits move elements by their bytes");
  // 0 <= index <= size and count >= 0.
  CheckElementRange(index, count, vector->Count() + count, "InsertIntoVector: index outside the vector");
  if (count == 0) return;
  if constexpr (PersistentReference<T>) {
    InsertIntoVectorField16(path, vector, index, source, count, owner);
    return;
  }
  if (source >= vector->begin() && source < vector->end()) {
    const xvector<T> copy(source, source + count);
    InsertIntoVector(path, vector, index, copy.begin(), count, owner);
    return;
  }
  std::memcpy(static_cast<void*>(vector->InsertGap(index, count)), source, sizeof(T) * static_cast<size_t>(count));
  NotifyVectorInsert(path, vector, index, vector->begin() + index, count, static_cast<ssize32>(sizeof(T)),
                     VisitPrefsOfElements<T>(), owner);
}

// Erases count elements at first: when count > 0, BeforeVectorErase, erase,
// then as NotifyVectorErase.
template <class T>
void EraseFromVector(const Path& path, xvector<T>* vector, ssize32 first, ssize32 count, ptr<IObject> owner) {
  static_assert(std::is_trivially_copyable_v<T>, "vector edits move elements by their bytes");
  CheckElementRange(first, count, vector->Count(), "EraseFromVector: range outside the vector");
  if (count == 0) return;
  if constexpr (PersistentReference<T>) {
    EraseFromVectorField16(path, vector, first, count, owner);
    return;
  }
  ReportVectorErase(path, vector, first, count, static_cast<ssize32>(sizeof(T)), VisitPrefsOfElements<T>(), owner);
  vector->Erase(first, count);
  NotifyVectorErase(path, vector, first, count, owner);
}

// A whole value written into a string or vector field that also changes by
// insertion and erasure is recorded as those edits: the start and end it
// shares with the old value stay, the rest of the old value is erased and
// the rest of the new one inserted. Replicas then merge it with their own
// edits of the field as they merge any other edit of it (a field that took
// both whole values and edits would differ between them). Vectors of
// persistent references, and of elements that cannot move by their bytes,
// are assigned as a whole.
template <class T>
void AssignEditedField(const Path& path, xvector<T>* field, const xvector<T>& value, ptr<IObject> owner) {
  if constexpr (PersistentReference<T> || !std::is_trivially_copyable_v<T>) {
    AssignField(path, field, value, owner);
  } else {
    if (field == &value) return;
    const ssize32 n = field->Count(), m = value.Count();
    ssize32 start = 0, end = 0;
    while (start < n && start < m && (*field)[start] == value[start]) ++start;
    while (end < n - start && end < m - start && (*field)[n - 1 - end] == value[m - 1 - end]) ++end;
    EraseFromVector(path, field, start, n - start - end, owner);
    InsertIntoVector(path, field, start, value.begin() + start, m - start - end, owner);
  }
}
inline void AssignEditedField(const Path& path, xstring* field, const xstring& value, ptr<IObject> owner) {
  if (field == &value) return;
  const ssize32 n = field->Length(), m = value.Length();
  const xchar* a = field->Data();
  const xchar* b = value.Data();
  ssize32 start = 0, end = 0;
  while (start < n && start < m && a[start] == b[start]) ++start;
  while (end < n - start && end < m - start && a[n - 1 - end] == b[m - 1 - end]) ++end;
  EraseFromString(path, field, start, n - end, owner);
  InsertIntoString(path, field, start, value.Data() + start, m - start - end, owner);
}

// ---- transient data-model fields: no hook, no listeners

// Records a read of a transient field when a node is being evaluated
// (making the field's node on first use).
void ObserveTransientField(const void* field, ptr<IObject> owner, ConstStringZ description);
// Invalidates the readers of a transient field, when it has a node.
void InvalidateTransientField(const void* field, ptr<IObject> owner);
// Evicts the node of a transient field, when it has one.
void EvictTransientField(const void* field);

// Stores a transient field that changes: its readers are invalidated first.
// Storing the value it already holds does nothing.
template <class T>
void SetTransientField(T* field, const T& value, ptr<IObject> owner) {
  if constexpr (std::equality_comparable<T>) {
    if (*field == value) return;
  }
  InvalidateTransientField(field, owner);
  *field = value;
}

// ---- node members

// Hands a cached value's objects to the collector: interface pointers and
// pairs; other values hold none.
template <class T>
void VisitCachedValue(IObjectVisitor& visitor, const T& value) {
  if constexpr (std::is_same_v<T, AnyInterface>) {
    VisitPtr(visitor, value);
  } else if constexpr (requires { typename T::Interface; value.Table; }) {
    VisitPtr(visitor, value);
  }
}

// What node members know of the mixin that holds them: its address, handed
// back to the mixin's functions, and how to reach the owning object, which
// the node keeps alive.
struct NodeOwner {
  void* mixin;
  ptr<IObject> (*object)(void* mixin);

  ptr<IObject> Object() const { return object(mixin); }
};

// A cached value computed by the owner (a cached method or a dependent
// member), by the rule of DGValueNode: a recomputed value equal to the old
// one reports no change.
template <class T>
class DGCachedMember final : public DGValueNode<T> {
 public:
  using ComputeFn = T (*)(void* mixin);
  DGCachedMember(NodeOwner owner, ConstStringZ description, ComputeFn compute, int32 flags = 0)
      : owner_(owner), description_(description), compute_(compute) {
    this->SetFlags(this->GetFlags() | flags);
  }
  // The node of a copy of the owner: dirty and stale, so that its first
  // read recalculates, with the source's value to compare with and the
  // source's change detection.
  DGCachedMember(NodeOwner owner, const DGCachedMember& source)
      : DGValueNode<T>(source.Held(), source.HoldsValue()),
        owner_(owner),
        description_(source.description_),
        compute_(source.compute_) {
    this->SetFlags(this->GetFlags() | (source.GetFlags() & DGF_NO_STALE_PROPAGATION));
  }

  void OnEvict() override { this->Release(); }
  xstring GetDescription() override { return xstring(description_); }
  void VisitObjects(IObjectVisitor& visitor) override {
    VisitPtr(visitor, owner_.Object());
    if (this->HoldsValue()) VisitCachedValue(visitor, this->Held());
  }

 private:
  T ComputeValue() override { return compute_(owner_.mixin); }

  NodeOwner owner_;
  ConstStringZ description_;
  ComputeFn compute_;
};

// An agent: a dependent node that is never evicted and reacts to its
// invalidation itself (typically by posting its re-evaluation).
class DGAgentMember final : public DGDepNode {
 public:
  using RecalculateFn = bool (*)(void* mixin);
  using InvalidatedFn = void (*)(void* mixin);
  DGAgentMember(NodeOwner owner, ConstStringZ description, RecalculateFn recalculate, InvalidatedFn invalidated)
      : owner_(owner), description_(description), recalculate_(recalculate), invalidated_(invalidated) {}

  bool CanEvict() override { return false; }
  bool Recalculate() override { return recalculate_(owner_.mixin); }
  void OnInvalidated() override { invalidated_(owner_.mixin); }
  xstring GetDescription() override { return xstring(description_); }
  void VisitObjects(IObjectVisitor& visitor) override { VisitPtr(visitor, owner_.Object()); }

 private:
  NodeOwner owner_;
  ConstStringZ description_;
  RecalculateFn recalculate_;
  InvalidatedFn invalidated_;
};

// An independent member: a value of the owner that nodes may read. Reads
// are recorded; a store that changes the value invalidates its readers.
template <class T>
class DGIndepMember final : public DGIndepNode {
 public:
  DGIndepMember(NodeOwner owner, ConstStringZ description, T value = T{})
      : owner_(owner), description_(description), value_(std::move(value)) {}

  const T& Get() {
    ReadBarrier();
    return value_;
  }
  void Set(const T& value) {
    if constexpr (std::equality_comparable<T>) {
      if (value_ == value) return;
    }
    InvalidateDependents();
    value_ = value;
  }

  xstring GetDescription() override { return xstring(description_); }
  void VisitObjects(IObjectVisitor& visitor) override {
    VisitPtr(visitor, owner_.Object());
    VisitCachedValue(visitor, value_);
  }

 private:
  NodeOwner owner_;
  ConstStringZ description_;
  T value_;
};

// ---- the mixin's own bookkeeping

// Remembers the object under which a mixin's fields were observed, so that
// its destructor can discard their nodes (by then the object can no longer
// be reached through Final).
class ObservedObject {
 public:
  ObservedObject() = default;
  // A copy is another object: nothing of it has been observed yet.
  ObservedObject(const ObservedObject&) {}
  ObservedObject& operator=(const ObservedObject&) { return *this; }
  ~ObservedObject() = default;

  void Note(const void* object) { object_ = object; }
  // Discards the model-field nodes of the object, when it had any.
  void Release();

 private:
  const void* object_ = nullptr;
};

}  // namespace orvo::gen
