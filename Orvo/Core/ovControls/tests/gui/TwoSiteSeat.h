// The fixture of window tests over two replicas of one working set
// (ovOperation's ReplicaSites.h): the window shows a control at replica A,
// the data set's master, whose spaces are the thread's for the whole test;
// B is the peer. Sites are numbered as they are made (A before B), and a
// manual timer drives the carets' blinking.
#pragma once

#include <memory>
#include <optional>

#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/tests/ReplicaSites.h"

namespace orvo::test {

class TwoSiteSeatFixture : public ControlSeatFixture {
 protected:
  static void SetUpTestSuite() {
    ControlSeatFixture::SetUpTestSuite();
    RegisterOvOperationModule();
  }
  TwoSiteSeatFixture() { onA_.emplace(a_); }
  void TearDown() override {
    ControlSeatFixture::TearDown();
    onA_.reset();
    sites_.CloseAll();
  }

  // f's answer under a shared read lock of the thread's (A's) object space.
  template <class F>
  static auto Holds(F&& f) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return f();
  }

  NumberedIdentifiers ids_;
  ReplicaSet sites_;
  Replica& a_ = sites_.Add({.dataSetMaster = true});
  Replica& b_ = sites_.Add();
  std::optional<OnSite> onA_;
  std::shared_ptr<ManualTimerState> timer_ = std::make_shared<ManualTimerState>();
};

}  // namespace orvo::test
