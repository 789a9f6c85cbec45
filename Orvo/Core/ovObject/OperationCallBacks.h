// The process-wide operation hook: told of every write transaction (the
// outermost Transaction level of an object-space lock) and of every change
// of a model field. The persistent store installs the first implementation;
// the replication engine installs its own over it and forwards to the one it
// replaced.
#pragma once

namespace orvo {

class CSpace;
struct ModelFieldEvent;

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
