// A working-set fixture with the replication tests' model registered and
// one working set, "WS", of which this site is the data-set master.
#pragma once

#include <mutex>
#include <vector>

#include "ovObject/CSpaceLock.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovOperation/tests/WorkingSetFixture.h"

namespace orvo::test {

class ReplicaWorkingSetFixture : public WorkingSetFixture {
 protected:
  static void SetUpTestSuite() {
    WorkingSetFixture::SetUpTestSuite();
    replicatest::RegisterTypes_ovReplicaModel();
  }
  void SetUp() override {
    WorkingSetFixture::SetUp();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    m_ = OpenWorkingSetMachine("WS", true);
  }
  void TearDown() override {
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      CloseMachine(m_);
    }
    WorkingSetFixture::TearDown();
  }

  // Closes the machine's open DeltaRWs, then the machine; nothing for null.
  // Under the space's lock.
  static void CloseMachine(WorkingSetMachine* m) {
    if (m == nullptr) return;
    std::vector<DeltaRW*> open;
    {
      std::lock_guard g(m->GetMutex());
      open = m->GetDeltaRWs();
    }
    for (DeltaRW* rw : open) rw->Close();
    m->Close();
  }

 public:
  // A new object made persistent in the OID space of m, the fixture's
  // machine by default.
  template <class X>
  X* NewIn(WorkingSetMachine* m = nullptr) {
    X* x = New<X>();
    space_->SetOidHighForOidAllocations((m != nullptr ? m : m_)->GetWorkingSet().ownOidHigh, false);
    space_->MakeObjectPersist(0, x->AsIPersistable());
    return x;
  }

  WorkingSetMachine* m_ = nullptr;
};

}  // namespace orvo::test
