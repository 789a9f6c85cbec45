// Fixtures and helpers of the application's tests: the module registered,
// and one site of a working set (a store over a memory file, its persistent
// space and the working set "WS", current on the test's thread) whose
// operation hook is watched.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Tessel/TesselModule.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/OperationCallBacks.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovUtils/Path.h"

namespace orvo::test {

// One call of the operation hook: its slot, the changed field's path, and
// for vector changes the index and count.
struct HookCall {
  std::string slot;
  Path path;
  ssize32 index = 0;
  ssize32 count = 0;

  friend bool operator==(const HookCall&, const HookCall&) = default;
};

inline void PrintTo(const HookCall& c, std::ostream* os) {
  *os << c.slot << " [";
  for (octet b : c.path) *os << ' ' << int(b);
  *os << " ] " << c.index << ' ' << c.count;
}

// Records every call of the operation hook and passes it on to the hook it
// replaced (the replication engine's), for its lifetime.
class HookSpy final : public IOperationCallBacks {
 public:
  HookSpy() : next_(SetOperationCallBacks(this)) {}
  ~HookSpy() override { SetOperationCallBacks(next_); }
  HookSpy(const HookSpy&) = delete;
  HookSpy& operator=(const HookSpy&) = delete;

  std::vector<HookCall> calls;

  // The calls of one slot.
  std::vector<HookCall> Of(const std::string& slot) const {
    std::vector<HookCall> found;
    for (const HookCall& c : calls)
      if (c.slot == slot) found.push_back(c);
    return found;
  }

  void BeginWriteTxn(CSpace* s) override { next_->BeginWriteTxn(s); }
  void EndWriteTxn(CSpace* s) override { next_->EndWriteTxn(s); }
  void BeforeAssign(ModelFieldEvent& e) override { Pass("BeforeAssign", e, &IOperationCallBacks::BeforeAssign); }
  void AfterAssign(ModelFieldEvent& e) override { Pass("AfterAssign", e, &IOperationCallBacks::AfterAssign); }
  void AssignPref(ModelFieldEvent& e) override { Pass("AssignPref", e, &IOperationCallBacks::AssignPref); }
  void OffsetInt64(ModelFieldEvent& e) override { Pass("OffsetInt64", e, &IOperationCallBacks::OffsetInt64); }
  void AfterVectorInsert(ModelFieldEvent& e) override {
    Pass("AfterVectorInsert", e, &IOperationCallBacks::AfterVectorInsert);
  }
  void BeforeVectorErase(ModelFieldEvent& e) override {
    Pass("BeforeVectorErase", e, &IOperationCallBacks::BeforeVectorErase);
  }
  void InsertIntoVector16(ModelFieldEvent& e) override {
    Pass("InsertIntoVector16", e, &IOperationCallBacks::InsertIntoVector16);
  }
  void EraseFromVector16(ModelFieldEvent& e) override {
    Pass("EraseFromVector16", e, &IOperationCallBacks::EraseFromVector16);
  }
  void InsertIntoSet(ModelFieldEvent& e) override { Pass("InsertIntoSet", e, &IOperationCallBacks::InsertIntoSet); }
  void EraseFromSet(ModelFieldEvent& e) override { Pass("EraseFromSet", e, &IOperationCallBacks::EraseFromSet); }
  void InsertIntoSet16(ModelFieldEvent& e) override {
    Pass("InsertIntoSet16", e, &IOperationCallBacks::InsertIntoSet16);
  }
  void EraseFromSet16(ModelFieldEvent& e) override {
    Pass("EraseFromSet16", e, &IOperationCallBacks::EraseFromSet16);
  }

 private:
  void Pass(const char* slot, ModelFieldEvent& e, void (IOperationCallBacks::*next)(ModelFieldEvent&)) {
    calls.push_back(HookCall{slot, e.FieldPath, e.Index, e.Count});
    if (next_ != nullptr) (next_->*next)(e);
  }

  IOperationCallBacks* next_;
};

// The module registered.
class TesselTypes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTesselModule(); }
};

// The module registered and one site of the working set "WS" (the data
// set's master) current on the test's thread, its hook watched by spy_.
// Edits go through InTransaction, whose writes the working set records.
class TesselSite : public TesselTypes {
 protected:
  void SetUp() override {
    ReplicaOptions options;
    options.dataSetMaster = true;
    site_ = &sites_.Add(options);
    on_.emplace(*site_);
    spy_.emplace();
  }
  void TearDown() override {
    spy_.reset();
    on_.reset();
    sites_.CloseAll();
  }

  // Runs f in a write transaction of the site.
  template <class F>
  auto InTransaction(F&& f) {
    CSpaceLock lock(site_->space->GetCSpace(), ECSpaceLockMode::Transaction);
    return f();
  }
  // Runs f under the site's exclusive lock.
  template <class F>
  auto Locked(F&& f) {
    CSpaceLock lock(site_->space->GetCSpace(), ECSpaceLockMode::Exclusive);
    return f();
  }

  ReplicaSet sites_;
  Replica* site_ = nullptr;
  std::optional<OnSite> on_;
  std::optional<HookSpy> spy_;
};

}  // namespace orvo::test
