// A store of model objects for the tests: over a file in memory, with one
// persistent space made current on the test's thread. The suite registers
// the types it stores through Register.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ovLss/CrashSimRAS.h"
#include "ovLss/RAS.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/ManualClock.h"

namespace orvo {

// A store over a file in memory whose threads wait on a clock the test
// drives, with one persistent space made current.
template <void (*Register)()>
class ModelStoreOf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Register(); }
  void SetUp() override {
    settings_.lssSettings.segmentSize = 0x4000;
    settings_.startObjectDeletion = false;
  }
  void TearDown() override { Close(); }

  PSpace& Open(EOpenMode mode) {
    Close();
    LssEnvironment e;
    e.makeRAS = [this](const char*, EOpenMode, const LssSettings&) { return std::make_unique<BorrowedRAS>(file_); };
    e.clock = &clock_;
    store_ = OpenPersistStore("model.lss", mode, settings_, e);
    space_ = OpenPSpace(store_, "model", mode, nullptr);
    SetThreadPSpace(space_);
    SetThreadCSpace(space_->GetCSpace());
    return *space_;
  }
  void Close() {
    if (space_ != nullptr) space_->Close();
    if (store_ != nullptr) store_->Close();
    space_ = nullptr;
    store_ = nullptr;
  }

  template <class X>
  static X* New() {
    const AnyInterface made = X::InitReflectedClass().CreateFn();
    RegisterGcObject(AsIObject(made));
    return static_cast<X*>(made.Object);
  }
  template <class X>
  X* Root(const char* name) {
    return static_cast<X*>(space_->GetRoot(name).Object);
  }

  PersistStoreSettings settings_;
  ManualClock clock_;
  CrashSimRAS file_;
  PersistStore* store_ = nullptr;
  PSpace* space_ = nullptr;
};

}  // namespace orvo
