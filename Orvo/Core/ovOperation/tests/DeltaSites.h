// Replicas for the tests of delta exchange: each its own store over a
// memory file of its own, one persistent space and the open working set
// "WS". A site is made current for a scope with OnSite; objects are shared
// between sites by giving a site the OID space of another (what a
// creation received from a peer does) and an object of the same OID.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ovLss/MemoryFileRAS.h"
#include "ovLss/OpenLSS.h"
#include "ovLss/RAS.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/ovOperation.gen.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/ManualClock.h"

namespace orvo::test {

struct Replica {
  MemoryFileRAS file;
  PersistStore* store = nullptr;
  PSpace* space = nullptr;
  WorkingSetMachine* machine = nullptr;
};

// Makes a replica current for the scope.
class OnSite {
 public:
  explicit OnSite(Replica& r) : pspace_(r.space), cspace_(r.space->GetCSpace()) {}

 private:
  PSpaceSwitch pspace_;
  CSpaceSwitch cspace_;
};

class DeltaSitesFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    RegisterOvOperationModule();
    replicatest::RegisterTypes_ovReplicaModel();
  }
  void SetUp() override {
    settings_.lssSettings.segmentSize = 0x10000;
    settings_.startObjectDeletion = false;
    SetIdentifierSource(&NextId, &made_);
  }
  void TearDown() override {
    for (auto& r : replicas_) {
      OnSite on(*r);
      {
        CSpaceLock lock(ECSpaceLockMode::Exclusive);
        std::vector<DeltaRW*> open;
        {
          std::lock_guard g(r->machine->GetMutex());
          open = r->machine->GetDeltaRWs();
        }
        for (DeltaRW* rw : open) rw->Close();
        r->machine->Close();
      }
      r->space->Close();
      r->store->Close();
    }
    replicas_.clear();
    SetThreadPSpace(nullptr);
    SetThreadCSpace(nullptr);
    SetIdentifierSource(nullptr, nullptr);
  }

  // A new replica with its working set open.
  Replica& AddReplica() {
    auto r = std::make_unique<Replica>();
    LssEnvironment e;
    e.clock = &clock_;
    e.makeRAS = [&file = r->file](const char*, EOpenMode, const LssSettings&) {
      return std::make_unique<BorrowedRAS>(file);
    };
    r->store = OpenPersistStore("replica", OM_CREATE_ALWAYS, settings_, e);
    r->space = OpenPSpace(r->store, "H", OM_CREATE_ALWAYS, nullptr);
    {
      OnSite on(*r);
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      r->machine = OpenWorkingSetMachine("WS", replicas_.empty());
      r->machine->GetSiteId();
    }
    replicas_.push_back(std::move(r));
    return *replicas_.back();
  }

  // A new holder in the replica's own OID space.
  static replicatest::RHolder* NewHolder(Replica& r) {
    OnSite on(r);
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    auto* h = new replicatest::RHolder();
    RegisterGcObject(h->AsIObject());
    r.space->SetOidHighForOidAllocations(r.machine->GetWorkingSet().ownOidHigh, false);
    r.space->MakeObjectPersist(0, h->AsIPersistable());
    return h;
  }

  // The holder of the same OID at `to`, in the OID space of `from`'s
  // holder, which `to`'s working set takes as one of its own.
  static replicatest::RHolder* ShareHolder(Replica& from, replicatest::RHolder* h, Replica& to) {
    const OID oid = GetOid(h->AsIPersistable());
    OidSpaceGuid guid;
    {
      OnSite on(from);
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      EXPECT_TRUE(from.machine->GetOidSpaceMap().FindOidSpaceGuid(oid.high, guid));
    }
    OnSite on(to);
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    const OidHigh high = to.machine->GetOidSpaceMap().GetOrAllocateOidHigh(guid);
    to.machine->GetWorkingSet().RegisterNewOidSpaces();
    auto* copy = new replicatest::RHolder();
    RegisterGcObject(copy->AsIObject());
    EXPECT_TRUE(to.space->MakeObjectPersistWithGivenOID(copy->AsIPersistable(), OID{oid.low, high}, false));
    return copy;
  }

  // Adds delta to a counter field of h as a local offset (the callback
  // records it, the value changes in place).
  static void Offset(Replica& r, replicatest::RHolder* h, int32 field, int64 delta) {
    OnSite on(r);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const Path path = Path::MakeIndex(field);
    const auto at = ResolvePath(path, h->AsIObject(), false);
    ASSERT_TRUE(at);
    ReflectionByteCode t = at->type;
    t.AdvanceToUnderlyingType();
    if (t.ReadType() == FT_INT64)
      *static_cast<int64*>(at->address) += delta;
    else
      *static_cast<int16*>(at->address) = static_cast<int16>(*static_cast<int16*>(at->address) + delta);
    ModelFieldEvent e(h->AsIObject(), path, nullptr);
    e.Offset = delta;
    GetOperationCallBacks()->OffsetInt64(e);
  }

  // Runs f in a write transaction at the replica.
  template <class F>
  static void Edit(Replica& r, F&& f) {
    OnSite on(r);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    f();
  }
  // Runs f under the replica's exclusive lock.
  template <class F>
  static auto Read(Replica& r, F&& f) {
    OnSite on(r);
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    return f();
  }

  static SiteId SiteOf(Replica& r) {
    return Read(r, [&] { return r.machine->GetSiteId(); });
  }
  static FullVectorTime TimeOf(Replica& r) {
    return Read(r, [&] {
      FullVectorTime t;
      r.machine->GetVectorTime(t);
      return t;
    });
  }

  PersistStoreSettings settings_;
  ManualClock clock_;
  std::vector<std::unique_ptr<Replica>> replicas_;

 private:
  static Guid NextId(void* context) {
    Guid g;
    g.Data1 = ++*static_cast<uint32*>(context);
    return g;
  }
  uint32 made_ = 0;
};

}  // namespace orvo::test
