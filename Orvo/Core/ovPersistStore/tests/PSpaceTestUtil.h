// A store over a file in memory whose threads wait on a clock the test
// drives, with persistent spaces opened in it and made current, for the
// tests of persistent spaces, their writer and the storage callbacks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestThing.h"
#include "ovLss/CrashSimRAS.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/ClassIdMaps.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovPersistStore/tests/GenPersist.gen.h"
#include "ovUtils/ManualClock.h"

namespace orvo::test {

using genpersist::MActivity;
using genpersist::MNode;
using genpersist::MPlain;

// The bytes of an element of the store, or "none".
inline Bytes StoredBytes(PersistStore& store, OID oid) {
  IContiguousSerialElement* e = store.GetLss()->ReadContiguousSerialElement(oid.low, oid.high);
  if (e == nullptr) return Bytes{'n', 'o', 'n', 'e'};
  int32 size = 0;
  const octet* p = e->GetBuffer(size);
  Bytes out(p, p + size);
  e->Release();
  return out;
}

// The map of type ids serialised with every description equal to `from`
// replaced by `to`, ids unchanged: what the store's root metadata holds
// after damage to that description.
inline Bytes TypeOpsIdMapWith(TypeOpsIdMap& map, const ReflectionByteCodeValue& from,
                              const ReflectionByteCodeValue& to) {
  const Bytes whole = Written([&](Archive& ar) { map.Serialise(ar); });
  Bytes descriptions;
  size_t original = 0;
  for (TypeOpsId id = 1; id <= map.GetCount(); ++id) {
    const ReflectionByteCodeValue& d = *map.GetTypeOps(id).description;
    original += Written([&](Archive& ar) { d.Serialise(ar); }).size();
    const Bytes written = Written([&](Archive& ar) { (d == from ? to : d).Serialise(ar); });
    descriptions.insert(descriptions.end(), written.begin(), written.end());
  }
  Bytes out(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(original));
  out.insert(out.end(), descriptions.begin(), descriptions.end());
  return out;
}

class StoreFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    genpersist::RegisterTypes_ovGenPersist();
  }
  void SetUp() override {
    settings_.lssSettings.segmentSize = 0x4000;
    settings_.startObjectDeletion = false;
  }
  void TearDown() override { CloseStore(); }

  // Opens the store over the test's file (closing the open one first).
  PersistStore& OpenStore(EOpenMode mode = OM_OPEN_ALWAYS) {
    CloseStore();
    LssEnvironment e;
    e.makeRAS = [this](const char*, EOpenMode, const LssSettings&) { return std::make_unique<BorrowedRAS>(file_); };
    e.clock = &clock_;
    store_ = OpenPersistStore("test.lss", mode, settings_, e);
    return *store_;
  }
  // Closes the open spaces, then the store.
  void CloseStore() {
    while (!spaces_.empty()) CloseSpace(*spaces_.back());
    if (store_ != nullptr) store_->Close();
    store_ = nullptr;
  }

  // Opens a space of the store and makes it and its object space current.
  PSpace& OpenSpace(const char* name, int32 mode = OM_OPEN_ALWAYS) {
    PSpace* space = OpenPSpace(store_, name, mode, nullptr);
    spaces_.push_back(space);
    MakeCurrent(*space);
    return *space;
  }
  static void MakeCurrent(PSpace& space) {
    SetThreadPSpace(&space);
    SetThreadCSpace(space.GetCSpace());
  }
  void CloseSpace(PSpace& space) {
    spaces_.erase(std::find(spaces_.begin(), spaces_.end(), &space));
    space.Close();
  }
  // Closes every space and the store, and opens them again.
  PSpace& Reopen(const char* name) {
    CloseStore();
    OpenStore(OM_OPEN_EXISTING);
    return OpenSpace(name, OM_OPEN_EXISTING);
  }

  // A new object of a generated class, registered with the thread's
  // object space.
  template <class X>
  static X* New() {
    const AnyInterface made = X::InitReflectedClass().CreateFn();
    RegisterGcObject(AsIObject(made));
    return static_cast<X*>(made.Object);
  }
  // A new node added as the space's root "r"; its OID.
  OID AddRootNode(PSpace& space) {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    auto* root = New<MNode>();
    space.AddRoot("r", root->AsIPersistable());
    return root->GetPersistObjState().oid;
  }
  static Thing* NewThing(int32 value) {
    auto* t = new Thing(value);
    RegisterGcObject(t->AsIObject());
    return t;
  }

  // The element's bytes, or "none".
  Bytes Element(OID oid) { return StoredBytes(*store_, oid); }
  bool Stored(OID oid) { return store_->GetLss()->SerialElementExists(oid.low, oid.high); }
  int64 NumTransactions() {
    LssStats stats;
    store_->GetLss()->GetStats(stats);
    return stats.numTransactions;
  }
  bool IsDirty(ptr<IPersistable> object) { return (AsIObject(object).GetSysState()->Flags & OSF_DIRTY) != 0; }
  // Whether the registry element lists the space.
  bool Registered(const char* name) {
    const auto lock = store_->GetPSpaceRegistry().Lock();
    const auto& entries = store_->GetPSpaceRegistry().Entries();
    const auto it = entries.find(xstring(name));
    return it != entries.end() && it->second.stored;
  }

  PersistStoreSettings settings_;
  ManualClock clock_;
  CrashSimRAS file_;
  PersistStore* store_ = nullptr;
  std::vector<PSpace*> spaces_;
};

// The OID of a generated or hand-written persistable object.
template <class X>
OID OidOf(X* object) {
  return object->GetPersistObjState().oid;
}

}  // namespace orvo::test
