// Replicas of the replication tests' model (ReplicaModel.ovd) for the tests
// of delta exchange, over the sites of ReplicaSites.h: the first replica
// made is the data-set master; new identifiers are numbered, so replicas
// are ordered as they are made.
#pragma once

#include <gtest/gtest.h>

#include "ovOperation/DeltaValueCoder.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/gen/FullVectorTime.h"
#include "ovOperation/gen/SiteId.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovPersistStore/OvPersistStoreModule.h"

namespace orvo::test {

class DeltaSitesFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    RegisterOvOperationModule();
    replicatest::RegisterTypes_ovReplicaModel();
  }
  void TearDown() override { sites_.CloseAll(); }

  // A new replica with its working set open.
  Replica& AddReplica() {
    ReplicaOptions o;
    o.dataSetMaster = sites_.replicas.empty();
    return sites_.Add(o);
  }

  // A new holder in the replica's own OID space.
  static replicatest::RHolder* NewHolder(Replica& r) { return NewObject<replicatest::RHolder>(r); }

  // The holder of the same OID at `to`, in the OID space of `from`'s
  // holder, which `to`'s working set takes as one of its own.
  static replicatest::RHolder* ShareHolder(Replica& from, replicatest::RHolder* h, Replica& to) {
    return ShareObject(from, h, to);
  }

  // Adds delta to a counter field of h as a local offset (the callback
  // records it, the value changes in place).
  static void Offset(Replica& r, replicatest::RHolder* h, int32 field, int64 delta) {
    AddOffset(r, h->AsIObject(), field, delta);
  }

  template <class F>
  static auto Edit(Replica& r, F&& f) {
    return test::Edit(r, std::forward<F>(f));
  }
  template <class F>
  static auto Read(Replica& r, F&& f) {
    return test::Read(r, std::forward<F>(f));
  }
  static SiteId SiteOf(Replica& r) { return test::SiteOf(r); }
  static FullVectorTime TimeOf(Replica& r) { return test::TimeOf(r); }
  // Closes every replica, so that a test can start afresh.
  void CloseReplicas() { sites_.CloseAll(); }

 private:
  NumberedIdentifiers ids_;
  ReplicaSet sites_;
};

}  // namespace orvo::test
