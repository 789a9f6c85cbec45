// Field-change notification: every write of a model field goes through one
// of the functions below, which names the field by its Path inside the
// changed object and, around the store, reports the change to the operation
// hook (OperationCallBacks.h), invalidates the dependency-graph nodes that
// read the field (in the thread's object space, when it has one) and tells
// the field's listeners. The order of these steps per function is part of
// the contract with the store and the replication engine.
//
// Writes run under the lock of the changed object's space; the hook and the
// listeners are called on the writing thread while it holds that lock.
#pragma once

#include <type_traits>

#include "ovObject/IObject.h"
#include "ovObject/TypeOps.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Path.h"
#include "ovUtils/xstring.h"
#include "ovUtils/xvector.h"

namespace orvo {

// The address of a model field.
using FieldAddress = void*;

// ---------------------------------------------------------------------------
// Assignments

// BeforeAssign, invalidate, store `size` bytes of `value` (which may be the
// field itself). The sized names below are what generated setters call.
void AssignModelFieldBytes(const Path& path, void* field, const void* value, ssize32 size, ptr<IObject> owner);

inline void AssignByteModelField(const Path& path, void* field, const void* value, ptr<IObject> owner) {
  AssignModelFieldBytes(path, field, value, 1, owner);
}
inline void Assign2ByteModelField(const Path& path, void* field, const void* value, ptr<IObject> owner) {
  AssignModelFieldBytes(path, field, value, 2, owner);
}
inline void Assign4ByteModelField(const Path& path, void* field, const void* value, ptr<IObject> owner) {
  AssignModelFieldBytes(path, field, value, 4, owner);
}
inline void Assign8ByteModelField(const Path& path, void* field, const void* value, ptr<IObject> owner) {
  AssignModelFieldBytes(path, field, value, 8, owner);
}
inline void Assign12ByteModelField(const Path& path, void* field, const void* value, ptr<IObject> owner) {
  AssignModelFieldBytes(path, field, value, 12, owner);
}
// For values reached by a multi-step path inside a value struct.
inline void Assign8ByteFieldByPath(const Path& path, void* field, const void* value, ptr<IObject> owner) {
  AssignModelFieldBytes(path, field, value, 8, owner);
}
inline void Assign16ByteFieldByPath(const Path& path, void* field, const void* value, ptr<IObject> owner) {
  AssignModelFieldBytes(path, field, value, 16, owner);
}

// BeforeAssign, then invalidate: how every assignment begins. For fields
// that the caller then stores by their own copy.
void ReportAssignModelField(const Path& path, void* field, ptr<IObject> owner);

// BeforeAssign, invalidate, copy the string unless it is the field itself.
void AssignStringModelField(const Path& path, xstring* field, const xstring& value, ptr<IObject> owner);
void AssignString16ModelField(const Path& path, xstring16* field, const xstring16& value, ptr<IObject> owner);

// BeforeAssign (carrying the field's visit-prefs function), invalidate,
// store, AfterAssign (with the same event), then the OnAssign listeners with
// localOp true. For persistent-reference fields: the reference type's size
// and visit-prefs function.
void AssignPrefModelField(const Path& path, void* field, const void* value, ssize32 size,
                          TypeOps::VisitPrefsFn visitPrefs, ptr<IObject> owner);
// The same sequence for a value that holds references but is not copied by
// its bytes (a vector of references): store(field, value) copies it (value
// may be the field itself).
void AssignValueWithPrefsModelField(const Path& path, void* field, const void* value,
                                    void (*store)(void* field, const void* value), TypeOps::VisitPrefsFn visitPrefs,
                                    ptr<IObject> owner);
// The same sequence for a 16-byte value that holds no references.
inline void Assign16ByteModelField(const Path& path, void* field, const void* value, ptr<IObject> owner) {
  AssignPrefModelField(path, field, value, 16, nullptr, owner);
}

// ---------------------------------------------------------------------------
// Strings and byte vectors

// Inserts count bytes at pos (the bytes may lie in the string), then reports
// as NotifyVectorInsert does.
void InsertIntoStringModelField(const Path& path, xstring* field, ssize32 pos, const xchar* bytes, ssize32 count,
                                ptr<IObject> owner);
// Erases the byte range [from, to) of a string or of a vector of trivially
// copyable elements: when it is not empty, BeforeVectorErase, erase, then as
// NotifyVectorErase. A range outside the field raises
// ProgrammingErrorException.
void EraseFromVectorModelField(const Path& path, RawBuffer* field, ssize32 from, ssize32 to, ptr<IObject> owner);
inline void EraseFromStringModelField(const Path& path, xstring* field, ssize32 from, ssize32 to,
                                      ptr<IObject> owner) {
  EraseFromVectorModelField(path, field, from, to, owner);
}

// BeforeVectorErase of count elements at index (sizes in elements, bytes
// for strings), for a caller that erases them next; visitPrefs is the
// element type's when the elements hold references, else null.
void ReportVectorErase(const Path& path, void* vector, ssize32 index, ssize32 count, ssize32 elementSize,
                       TypeOps::VisitPrefsFn visitPrefs, ptr<IObject> owner);

// After count elements were inserted at index (their copies in the vector
// at `elements`): when count > 0, AfterVectorInsert, invalidate, the
// OnVectorInsert listeners with [index, index + count).
void NotifyVectorInsert(const Path& path, void* vector, ssize32 index, const void* elements, ssize32 count,
                        ssize32 elementSize, TypeOps::VisitPrefsFn visitPrefs, ptr<IObject> owner);
// After count elements were erased at index (the caller told the hook
// before): when count > 0, invalidate, the OnVectorErase listeners.
void NotifyVectorErase(const Path& path, void* vector, ssize32 index, ssize32 count, ptr<IObject> owner);

// ---------------------------------------------------------------------------
// Vectors of persistent references

// When count > 0: InsertIntoVector16 (before anything changes), insert the
// elements at index (but those the hook leaves out, ModelFieldEvent::
// LeaveOut), invalidate, the OnVectorInsert listeners of what was inserted.
// `source` may point into the vector.
void InsertIntoVectorField16(const Path& path, RawBuffer* vector, ssize32 index, const void* source, ssize32 count,
                             ssize32 elementSize, ptr<IObject> owner);
// When count > 0: EraseFromVector16, erase, invalidate, the OnVectorErase
// listeners.
void EraseFromVectorField16(const Path& path, RawBuffer* vector, ssize32 first, ssize32 count, ssize32 elementSize,
                            ptr<IObject> owner);

template <class T>
void InsertIntoVectorField16(const Path& path, xvector<T>* vector, ssize32 index, const T* source, ssize32 count,
                             ptr<IObject> owner) {
  static_assert(std::is_trivially_copyable_v<T>);
  InsertIntoVectorField16(path, vector, index, source, count, static_cast<ssize32>(sizeof(T)), owner);
}
template <class T>
void InsertOneIntoVectorField16(const Path& path, xvector<T>* vector, ssize32 index, const T& value,
                                ptr<IObject> owner) {
  InsertIntoVectorField16(path, vector, index, &value, 1, owner);
}
template <class T>
void EraseFromVectorField16(const Path& path, xvector<T>* vector, ssize32 first, ssize32 count, ptr<IObject> owner) {
  static_assert(std::is_trivially_copyable_v<T>);
  EraseFromVectorField16(path, vector, first, count, static_cast<ssize32>(sizeof(T)), owner);
}

// ---------------------------------------------------------------------------
// Reads

// Appends index to path, records a read of that sub-field of owner when a
// node of the thread's space is being evaluated, and removes the index
// again.
void ReadBarrierOnSubField(Path& path, uint32 index, ptr<IObject> owner);

// ---------------------------------------------------------------------------
// Listeners

// Told of every insertion into and erasure from any vector model field;
// listeners filter by field address themselves. [i1, i2) is the range.
// Every pass of notifications about one field ends with
// EndVectorFieldNotification: after each local write, and after all the
// insertions and erasures one merge of a peer's edits makes (a view may
// wait for it before it lays itself out again). The slot may be null: such
// a listener is not told.
struct IVectorFieldNotifications {
  struct Table : IObject::Table {
    void (*OnVectorInsert)(void* self, bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa,
                           ssize32 i1, ssize32 i2);
    void (*OnVectorErase)(void* self, bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa,
                          ssize32 i1, ssize32 i2);
    void (*EndVectorFieldNotification)(void* self, bool localOp, ptr<IObject> obj, const Path& path,
                                       FieldAddress fa) = nullptr;
  };
  template <class Self>
  struct Calls : IObject::Calls<Self> {
    void OnVectorInsert(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, ssize32 i1,
                        ssize32 i2) const {
      S().Table->OnVectorInsert(S().Object, localOp, obj, path, fa, i1, i2);
    }
    void OnVectorErase(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, ssize32 i1,
                       ssize32 i2) const {
      S().Table->OnVectorErase(S().Object, localOp, obj, path, fa, i1, i2);
    }
    void EndVectorFieldNotification(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa) const {
      if (S().Table->EndVectorFieldNotification != nullptr)
        S().Table->EndVectorFieldNotification(S().Object, localOp, obj, path, fa);
    }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };
  static const ReflectedInterface& GetReflectedInterface();
};

struct IAssignableFieldNotifications {
  struct Table : IObject::Table {
    void (*OnAssign)(void* self, bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa);
  };
  template <class Self>
  struct Calls : IObject::Calls<Self> {
    void OnAssign(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa) const {
      S().Table->OnAssign(S().Object, localOp, obj, path, fa);
    }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };
  static const ReflectedInterface& GetReflectedInterface();
};

struct IOffsetableFieldNotifications {
  struct Table : IObject::Table {
    void (*OnOffset)(void* self, bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, int64 offset);
  };
  template <class Self>
  struct Calls : IObject::Calls<Self> {
    void OnOffset(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, int64 offset) const {
      S().Table->OnOffset(S().Object, localOp, obj, path, fa, offset);
    }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };
  static const ReflectedInterface& GetReflectedInterface();
};

struct ISetFieldNotifications {
  struct Table : IObject::Table {
    void (*OnSetInsert)(void* self, bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa);
    void (*OnSetDelete)(void* self, bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa);
  };
  template <class Self>
  struct Calls : IObject::Calls<Self> {
    void OnSetInsert(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa) const {
      S().Table->OnSetInsert(S().Object, localOp, obj, path, fa);
    }
    void OnSetDelete(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa) const {
      S().Table->OnSetDelete(S().Object, localOp, obj, path, fa);
    }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };
  static const ReflectedInterface& GetReflectedInterface();
};

// The process-wide lists, one per listener interface
// (FieldNotificationListeners.h).
class FieldNotificationListeners;
FieldNotificationListeners& GetVectorFieldListeners();
FieldNotificationListeners& GetAssignableFieldListeners();
FieldNotificationListeners& GetOffsetableFieldListeners();
FieldNotificationListeners& GetSetFieldListeners();

void AddVectorFieldListener(ptr<IVectorFieldNotifications> listener);
ssize32 RemoveVectorFieldListener(ptr<IVectorFieldNotifications> listener);

// Passes over the lists; changes made here pass localOp true, the
// replication engine passes false for the changes it applies.
void FireOnVectorInsert(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, ssize32 i1, ssize32 i2);
void FireOnVectorErase(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa, ssize32 i1, ssize32 i2);
// Ends a pass of vector notifications about the field (see
// IVectorFieldNotifications).
void FireEndVectorFieldNotification(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa);
void FireOnAssign(bool localOp, ptr<IObject> obj, const Path& path, FieldAddress fa);
// These three pass localOp false.
void FireOnOffset(ptr<IObject> obj, const Path& path, FieldAddress fa, int64 offset);
void FireOnSetInsert(ptr<IObject> obj, const Path& path, FieldAddress fa);
void FireOnSetDelete(ptr<IObject> obj, const Path& path, FieldAddress fa);

}  // namespace orvo
