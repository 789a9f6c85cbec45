// A store over the in-memory file ("memfile") with one persistent space made
// current, whose lazy threads wait on a clock the test never advances, for
// the tests of the persistent histories.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ovLss/MemRAS.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/HistoryMaps.h"
#include "ovOperation/OvOperationModule.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/Exceptions.h"

namespace orvo::test {

class HistoryStoreFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    RegisterOvOperationModule();
  }
  void SetUp() override {
    settings_.lssSettings.segmentSize = 0x10000;
    settings_.startObjectDeletion = false;
    // The memory file outlives its stores: a new store starts from an empty
    // one, not from the last test's.
    MemRAS().SetSize(0);
    Open(OM_CREATE_ALWAYS);
  }
  void TearDown() override { Close(); }

  void Open(EOpenMode mode) {
    LssEnvironment e;
    e.clock = &clock_;
    store_ = OpenPersistStore(path_.c_str(), mode, settings_, e);
    space_ = OpenPSpace(store_, "H", mode == OM_CREATE_ALWAYS ? OM_CREATE_ALWAYS : OM_OPEN_EXISTING, nullptr);
    SetThreadPSpace(space_);
    SetThreadCSpace(space_->GetCSpace());
  }
  void Close() {
    if (space_ != nullptr) space_->Close();
    if (store_ != nullptr) store_->Close();
    space_ = nullptr;
    store_ = nullptr;
    SetThreadPSpace(nullptr);
    SetThreadCSpace(nullptr);
  }
  // Writes every dirty object, closes and opens the store again.
  void Reopen() {
    space_->WriteDirtyObjectsToLss(true);
    Close();
    Open(OM_OPEN_EXISTING);
  }

  // A new object registered with the thread's object space.
  template <class X>
  static X* New() {
    X* x = new X();
    RegisterGcObject(x->AsIObject());
    return x;
  }
  // A new map made persistent as the root of the given name.
  template <class M>
  M* NewRoot(const char* name) {
    M* m = New<M>();
    EXPECT_TRUE(space_->AddRoot(name, m->AsIPersistable()));
    return m;
  }
  template <class M>
  M* Root(const char* name) {
    const ptr<IPersistable> p = space_->GetRoot(name);
    EXPECT_TRUE(p);
    return static_cast<M*>(p.Object);
  }

  static std::string TextOf(const IException& e) {
    const xstring s = ExceptionText(e);
    return std::string(s.begin(), s.end());
  }

  // The memory file, or a file a fixture names before SetUp.
  std::string path_ = "memfile";
  PersistStoreSettings settings_;
  ManualClock clock_;
  PersistStore* store_ = nullptr;
  PSpace* space_ = nullptr;
};

}  // namespace orvo::test
