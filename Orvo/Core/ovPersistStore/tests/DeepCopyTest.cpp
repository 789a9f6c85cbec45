// Deep copies: a stored graph copied into objects without OIDs that become
// persistent once attached, an object reached twice, classes that cannot be
// copied, and dangling references.
#include <gtest/gtest.h>

#include "PSpaceTestUtil.h"
#include "ovPersistStore/DeepCopy.h"

namespace orvo::test {
namespace {

// Copies object graphs with SynchronousDeepCopyPersistableObject and checks the identity, values
// and OIDs of the results. A copy starts without OIDs, with transient references between its
// objects, and gets them only when it is attached to a persistent object. Shared objects must stay
// shared in the copy, and a graph that cannot be copied whole gives a null result or an exception.
class DeepCopyTest : public StoreFixture {};

TEST_F(DeepCopyTest, AStoredGraphCopiesIntoNewObjectsThatPersistWhenAttached) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  OID topOid, childOid, ownerOid;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MNode* top = New<MNode>();
    top->SetCount(1);
    // The root is added before its children, so each later insert or assignment works on an object
    // that already has an OID and passes one on. The OIDs read at the end of this block depend on
    // that order.
    s.AddRoot("top", top->AsIPersistable());
    s.AddRoot("holder", New<MNode>()->AsIPersistable());
    const cref<MNode> child(New<MNode>());
    child->SetCount(2);
    top->InsertIntoChildren(0, &child, 1);
    child->SetOwner(cref<MActivity>(New<MActivity>()));
    child->GetOwner()->SetName(xstring("owner"));
    topOid = OidOf(top);
    childOid = child.GetOid();
    ownerOid = child->GetOwner().GetOid();
  }
  s.WriteDirtyObjectsToLss(false);

  // Reopening makes the copy start from stored objects instead of those still in memory from the
  // block above.
  PSpace& again = Reopen("P");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* top = static_cast<MNode*>(again.GetRoot("top").Object);
  const ptr<IPersistable> copied = SynchronousDeepCopyPersistableObject(top->AsIPersistable());
  ASSERT_TRUE(copied);
  auto* topCopy = static_cast<MNode*>(copied.Object);
  ASSERT_NE(topCopy, top);
  EXPECT_TRUE(OidOf(topCopy).IsNull());
  EXPECT_EQ(topCopy->GetCount(), 1);
  ASSERT_EQ(topCopy->GetChildren().Count(), 1);
  const cref<MNode>& childRef = topCopy->GetChildren()[0];
  EXPECT_TRUE(childRef.GetOid().IsNull()) << "a transient reference";
  MNode* childCopy = childRef.Get();
  EXPECT_EQ(childCopy->GetCount(), 2);
  EXPECT_TRUE(OidOf(childCopy).IsNull());
  MActivity* ownerCopy = childCopy->GetOwner().Get();
  EXPECT_TRUE(childCopy->GetOwner().GetOid().IsNull());
  EXPECT_EQ(Str(ownerCopy->GetName()), "owner");
  // Even without an OID the copy belongs to the reopened space.
  EXPECT_EQ(AsIObject(ownerCopy->AsIPersistable()).GetSysState()->Space, again.GetCSpace());

  // The originals are as they were.
  EXPECT_EQ(OidOf(top), topOid);
  EXPECT_EQ(top->GetChildren()[0].GetOid(), childOid);
  // Follows the original reference, to show that it still leads to an object other than the copy.
  MNode* child = top->GetChildren()[0].Get();
  EXPECT_NE(child, childCopy);
  EXPECT_EQ(child->GetOwner().GetOid(), ownerOid);
  EXPECT_NE(child->GetOwner().Get(), ownerCopy);

  // Attached to a persistent object, the whole copy gets OIDs of its own.
  auto* holder = static_cast<MNode*>(again.GetRoot("holder").Object);
  const cref<MNode> attached(topCopy);
  // Only the top copy is inserted, yet its child and the owner below that get OIDs as well.
  holder->InsertIntoChildren(0, &attached, 1);
  for (const OID oid : {OidOf(topCopy), OidOf(childCopy), OidOf(ownerCopy)}) {
    EXPECT_FALSE(oid.IsNull());
    EXPECT_TRUE(oid != topOid && oid != childOid && oid != ownerOid);
  }
}

TEST_F(DeepCopyTest, AnObjectReachedTwiceIsCopiedOnce) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MNode* top = New<MNode>();
  const cref<MNode> shared(New<MNode>());
  // One object is referenced twice. Copying once per reference would give two separate children,
  // so the check below compares their addresses.
  const cref<MNode> twice[] = {shared, shared};
  top->InsertIntoChildren(0, twice, 2);
  const ptr<IPersistable> copied = SynchronousDeepCopyPersistableObject(top->AsIPersistable());
  ASSERT_TRUE(copied);
  const auto& children = static_cast<MNode*>(copied.Object)->GetChildren();
  ASSERT_EQ(children.Count(), 2);
  EXPECT_EQ(children[0].Get(), children[1].Get());
  EXPECT_NE(children[0].Get(), shared.Get());
}

TEST_F(DeepCopyTest, WhatCannotBeCopied) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  // A class without a copy operation, alone or inside a graph.
  Thing* thing = NewThing(3);
  EXPECT_FALSE(SynchronousDeepCopyPersistableObject(thing->AsIPersistable()));
  MActivity* holder = New<MActivity>();
  // One object that cannot be copied makes the whole result null; no partial copy is returned.
  holder->SetActivity(pref<>(thing->AsIPersistable()));
  EXPECT_FALSE(SynchronousDeepCopyPersistableObject(holder->AsIPersistable()));
  EXPECT_FALSE(SynchronousDeepCopyPersistableObject({}));

  // A reference to an object that is not stored.
  MNode* node = New<MNode>();
  // No object has this OID. Setting the reference succeeds, and the exception comes only when the
  // copy follows it. The message prints the high part first, in hexadecimal: 12345 is 0x3039.
  const OID dangling{12345, store_->GetStoreOidHigh()};
  node->SetOwner(cref<MActivity>(dangling));
  EXPECT_EQ(ExceptionTextOf<DerefDanglingOidException>(
                [&] { SynchronousDeepCopyPersistableObject(node->AsIPersistable()); }),
            "Dereferenced dangling OID = 00000001.00003039");
}

}  // namespace
}  // namespace orvo::test
