// The replication engine's operation hook, installed over the store's when
// the module registers. A change of a field of an object that belongs to an
// open working set is recorded in that working set's history, stamped with
// the site's number and current GSN, and its field goes into the pending
// sends of every peer whose DeltaRW is initialised; a change of any other
// persistent object gets the store's behaviour. The end of a write
// transaction ends it in every working set it touched (one GSN each) before
// the store's transaction closes.
#pragma once

#include "ovObject/OperationCallBacks.h"

namespace orvo {

class OperationCallbacks final : public IOperationCallBacks {
 public:
  // The hook this one forwards to: the store's.
  void SetNext(IOperationCallBacks* next) { next_ = next; }
  IOperationCallBacks* GetNext() const { return next_; }

  void BeginWriteTxn(CSpace* space) override;
  void EndWriteTxn(CSpace* space) override;
  void BeforeAssign(ModelFieldEvent& e) override;
  void AfterAssign(ModelFieldEvent& e) override;
  void AssignPref(ModelFieldEvent& e) override;
  void OffsetInt64(ModelFieldEvent& e) override;
  void AfterVectorInsert(ModelFieldEvent& e) override;
  void BeforeVectorErase(ModelFieldEvent& e) override;
  void InsertIntoVector16(ModelFieldEvent& e) override;
  void EraseFromVector16(ModelFieldEvent& e) override;
  void InsertIntoSet(ModelFieldEvent& e) override;
  void EraseFromSet(ModelFieldEvent& e) override;
  void InsertIntoSet16(ModelFieldEvent& e) override;
  void EraseFromSet16(ModelFieldEvent& e) override;

 private:
  IOperationCallBacks* next_ = nullptr;
};

// The process's one instance, made on first use and never destroyed.
OperationCallbacks& GetOperationCallbacks();
// Installs it as the process's hook over the one installed now (once).
void InstallOperationCallbacks();

}  // namespace orvo
