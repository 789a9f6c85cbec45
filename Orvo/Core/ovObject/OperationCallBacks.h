// The process-wide operation hook: told of every write transaction (the
// outermost Transaction level of an object-space lock) and of every change
// of a model field. The persistent store installs the first implementation;
// the replication engine installs its own over it and forwards to the one it
// replaced.
#pragma once

#include "ovObject/IObject.h"
#include "ovObject/TypeOps.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Path.h"

namespace orvo {

class CSpace;

// What a hook is told of one change of a model field. The writer keeps it
// for the duration of the change, so the hook words carry over from one
// call of a change (BeforeAssign) to the next (AfterAssign).
struct ModelFieldEvent {
  ModelFieldEvent(ptr<IObject> object, const Path& path, void* field)
      : Object(object), FieldPath(path), FieldAddress(field) {}

  // The changed object.
  ptr<IObject> Object;
  // Free for the hook, 0 before its first call: it may cache there what it
  // resolved for the object (the replication engine keeps the object id).
  uint64 HookWords[2] = {0, 0};
  // The changed field inside the object (a private copy).
  Path FieldPath;
  // The assigned field, or the changed vector, string or set.
  void* FieldAddress;
  // Assignments: the field's visit-prefs function, set only for fields that
  // hold persistent references. Vector changes: the element type's, null
  // when the elements hold none.
  TypeOps::VisitPrefsFn VisitPrefs = nullptr;
  // AssignPref: the new reference. Assignments of fields with a visit-prefs
  // function: the value being assigned (which may be the field itself).
  const void* NewValue = nullptr;
  // Vector changes: the first inserted or erased index and the count, in
  // elements (bytes for strings).
  ssize32 Index = 0;
  ssize32 Count = 0;
  // Vector insertions: the inserted elements. Set changes: the elements.
  const void* Elements = nullptr;
  // Vector and set changes: bytes per element.
  ssize32 ElementSize = 0;
  // OffsetInt64: the amount added.
  int64 Offset = 0;
  // InsertIntoVector16: when the hook sets it, the elements for which it
  // answers true are left out of the insertion (the replication engine
  // leaves out null references of its objects: its peers read a null
  // inserted into a vector of references as an erased position).
  bool (*LeaveOut)(const void* element) = nullptr;
};

class IOperationCallBacks {
 public:
  virtual ~IOperationCallBacks() = default;

  // Slot order is part of the contract with the store and the replication
  // engine.
  virtual void BeginWriteTxn(CSpace* space) = 0;
  virtual void EndWriteTxn(CSpace* space) = 0;
  virtual void BeforeAssign(ModelFieldEvent& e) = 0;
  virtual void AfterAssign(ModelFieldEvent& e) = 0;
  // Called by no field write of the runtime: an implementation stores the
  // new reference (e.NewValue) itself.
  virtual void AssignPref(ModelFieldEvent& e) = 0;
  virtual void OffsetInt64(ModelFieldEvent& e) = 0;
  virtual void AfterVectorInsert(ModelFieldEvent& e) = 0;
  virtual void BeforeVectorErase(ModelFieldEvent& e) = 0;
  virtual void InsertIntoVector16(ModelFieldEvent& e) = 0;
  virtual void EraseFromVector16(ModelFieldEvent& e) = 0;
  virtual void InsertIntoSet(ModelFieldEvent& e) = 0;
  virtual void EraseFromSet(ModelFieldEvent& e) = 0;
  virtual void InsertIntoSet16(ModelFieldEvent& e) = 0;
  virtual void EraseFromSet16(ModelFieldEvent& e) = 0;
};

// The installed hook, or null.
IOperationCallBacks* GetOperationCallBacks();
// Installs a hook (null removes it) and answers the one it replaces, which a
// wrapping hook keeps to forward to. Installed during module registration.
IOperationCallBacks* SetOperationCallBacks(IOperationCallBacks* hook);

}  // namespace orvo
