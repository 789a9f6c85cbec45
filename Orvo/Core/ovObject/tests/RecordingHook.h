// An operation hook for tests: installs itself for its lifetime and records
// every call as a line of text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ovObject/OperationCallBacks.h"

namespace orvo::test {

// Construction swaps this hook in and keeps the one it replaced; destruction puts that one back.
// Hooks can therefore nest, but must be destroyed in reverse order of construction, or an older
// one would be reinstalled out of turn.
class RecordingHook : public IOperationCallBacks {
 public:
  RecordingHook() : previous_(SetOperationCallBacks(this)) {}
  ~RecordingHook() override { SetOperationCallBacks(previous_); }

  std::vector<std::string> calls;
  // Called with the slot name after it is recorded; may throw.
  std::function<void(const char* slot, CSpace* space, ModelFieldEvent* e)> onCall;

  // The two transaction slots pass a space and no event; the field slots below pass an event and a
  // null space, so onCall must check which one it was given.
  void BeginWriteTxn(CSpace* s) override { Record("BeginWriteTxn", s, nullptr); }
  void EndWriteTxn(CSpace* s) override { Record("EndWriteTxn", s, nullptr); }
  void BeforeAssign(ModelFieldEvent& e) override { Record("BeforeAssign", nullptr, &e); }
  void AfterAssign(ModelFieldEvent& e) override { Record("AfterAssign", nullptr, &e); }
  void AssignPref(ModelFieldEvent& e) override { Record("AssignPref", nullptr, &e); }
  void OffsetInt64(ModelFieldEvent& e) override { Record("OffsetInt64", nullptr, &e); }
  void AfterVectorInsert(ModelFieldEvent& e) override { Record("AfterVectorInsert", nullptr, &e); }
  void BeforeVectorErase(ModelFieldEvent& e) override { Record("BeforeVectorErase", nullptr, &e); }
  void InsertIntoVector16(ModelFieldEvent& e) override { Record("InsertIntoVector16", nullptr, &e); }
  void EraseFromVector16(ModelFieldEvent& e) override { Record("EraseFromVector16", nullptr, &e); }
  void InsertIntoSet(ModelFieldEvent& e) override { Record("InsertIntoSet", nullptr, &e); }
  void EraseFromSet(ModelFieldEvent& e) override { Record("EraseFromSet", nullptr, &e); }
  void InsertIntoSet16(ModelFieldEvent& e) override { Record("InsertIntoSet16", nullptr, &e); }
  void EraseFromSet16(ModelFieldEvent& e) override { Record("EraseFromSet16", nullptr, &e); }

 private:
  // Appends the name before running onCall, so a call whose callback throws is still in the list.
  void Record(const char* slot, CSpace* space, ModelFieldEvent* e) {
    calls.emplace_back(slot);
    if (onCall) onCall(slot, space, e);
  }

  // Must stay the last member: members are initialised in declaration order, so calls and onCall
  // already exist when the initialiser of previous_ installs the hook.
  IOperationCallBacks* previous_;
};

}  // namespace orvo::test
