// Stores with an open working set for the sessions' tests: each over a file
// of its own in a test directory, so that one process may hold several.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/testing/TempDir.h"
#include "ovWorkingSetIpc/OvWorkingSetIpcModule.h"

namespace orvo::test {

// One store holding one persistent space and its open working sets.
class SessionStore {
 public:
  // A new store in the directory; opens the working sets named (as data-set
  // master and custodian, or neither).
  SessionStore(const TempDir& dir, const std::string& name, bool master, std::vector<const char*> sets = {"WS"})
      : SessionStore(dir / (name + ".lss"), OM_CREATE_ALWAYS, master, false, sets) {}
  // The store of the file; a clone (a copy of another replica's file) takes
  // a site of its own.
  SessionStore(const std::string& path, EOpenMode mode, bool master, bool clone,
               std::vector<const char*> sets = {"WS"}) {
    RegisterOvWorkingSetIpcModule();
    PersistStoreSettings settings;
    settings.startObjectDeletion = false;
    settings.lssSettings.forceIncrementMSSN = clone;
    store_ = OpenPersistStore(path.c_str(), mode, settings);
    space_ = OpenPSpace(store_, "S", mode, nullptr);
    Run([&] {
      // As the program does, only the data-set master is a custodian.
      for (const char* s : sets) {
        machines_.push_back(OpenWorkingSetMachine(s, master));
        machines_.back()->SetIsCustodian(master);
      }
    });
  }
  // Closes the machines, which no session may use any more.
  ~SessionStore() {
    Run([&] {
      for (WorkingSetMachine* m : machines_) m->Close();
    });
    space_->WriteDirtyObjectsToLss(true);
    space_->Close();
    store_->Close();
  }
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  WorkingSetMachine* Machine(size_t i = 0) const { return machines_[i]; }
  PSpace* Space() const { return space_; }

  // Runs f with the space current on this thread, under its lock in the mode.
  template <class F>
  auto Run(F&& f, ECSpaceLockMode mode = ECSpaceLockMode::Exclusive) -> decltype(f()) {
    PSpaceSwitch p(space_);
    CSpaceSwitch c(space_->GetCSpace());
    CSpaceLock lock(mode);
    return f();
  }

  // The number of DeltaRWs of a machine.
  size_t NumDeltaRWs(size_t i = 0) {
    std::lock_guard lock(machines_[i]->GetMutex());
    return machines_[i]->GetDeltaRWs().size();
  }

 private:
  PersistStore* store_ = nullptr;
  PSpace* space_ = nullptr;
  std::vector<WorkingSetMachine*> machines_;
};

}  // namespace orvo::test
