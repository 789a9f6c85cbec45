// The storage callbacks under generated setters: nothing happens to objects
// without OIDs; new targets get OIDs next to their container; replaced and
// erased references are queued for deletion (and reach the deletion-state
// element with the next write); deleting an object; and the slots no setter
// calls.
#include <gtest/gtest.h>

#include <vector>

#include "PSpaceTestUtil.h"
#include "ovPersistStore/PersistOperationCallbacks.h"
#include "ovPersistStore/PersistStoreTxn.h"
#include "ovUtils/Path.h"

namespace orvo::test {
namespace {

// Changes a small object graph through generated setters and raw callback slots, then checks which
// targets got OIDs, which objects are dirty and what the space queued for deletion. Most tests
// change the graph under a lock, release it, call Write and compare the stored deletion-state
// element byte for byte with one built by Queued. SetUpRoot fills space_ and root_, and must run
// before Write, Pending or StoredChild, which use those pointers unchecked.
class CallbacksTest : public StoreFixture {
 protected:
  // A space "P" with a stored root node.
  void SetUpRoot() {
    OpenStore();
    space_ = &OpenSpace("P");
    {
      // The inner block releases the lock before Write runs; the tests here never hold a lock of
      // their own across a write.
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_ = New<MNode>();
      space_->AddRoot("r", root_->AsIPersistable());
    }
    Write();
  }
  void Write() { space_->WriteDirtyObjectsToLss(false); }
  bool Pending() { return space_->GetDeletionState().HasPending(); }
  Bytes DeletionStateElement() { return Element(space_->GetRoots().deletionStateOid); }
  // The element of a deletion state with these sub-trees to delete.
  static Bytes Queued(const std::vector<OID>& subTrees) {
    // Queued({first}) gives 1, 1, the reference to first, 0, and Queued({}) gives 1, 0, 0. The
    // comparison is by bytes, so the order of the OIDs counts too.
    return Written([&](Archive& ar) {
      ar.WriteCompactUInt32(1);
      ar.WriteCompactUInt32(static_cast<uint32>(subTrees.size()));
      for (const OID oid : subTrees) SerialisePref(ar, PrefBase(oid));
      ar.WriteCompactUInt32(0);
    });
  }
  // A new child of the root, written.
  OID StoredChild() {
    OID oid;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      const cref<MNode> child(New<MNode>());
      // Inserting at Count() appends, so children stored by successive calls keep the order of the
      // calls. The insert is also what gives the child its OID, which is why the OID is read only
      // afterwards.
      root_->InsertIntoChildren(root_->GetChildren().Count(), &child, 1);
      oid = child.GetOid();
    }
    Write();
    return oid;
  }

  PSpace* space_ = nullptr;
  MNode* root_ = nullptr;
};

TEST_F(CallbacksTest, NothingHappensToObjectsWithoutOids) {
  OpenStore();
  PSpace& s = OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_NE(s.GetWriteTxn(), nullptr) << "the hook's transaction while the lock is a transaction";
  MNode* n = New<MNode>();
  n->SetCount(3);
  const cref<MNode> child(New<MNode>());
  n->InsertIntoChildren(0, &child, 1);
  n->SetOwner(cref<MActivity>(New<MActivity>()));
  // Dropping an owner here and erasing a child below would each queue a reference if n had an OID.
  n->SetOwner(cref<MActivity>());
  n->EraseFromChildren(0, 1);
  EXPECT_TRUE(OidOf(n).IsNull());
  EXPECT_TRUE(child.GetOid().IsNull());
  EXPECT_FALSE(IsDirty(n->AsIPersistable()));
  EXPECT_FALSE(s.IsQueuedForWriter());
  EXPECT_FALSE(s.GetDeletionState().HasPending());
  lock.Unlock();
  EXPECT_EQ(s.GetWriteTxn(), nullptr);
  // An exclusive lock gives no write transaction either, so holding a lock is not enough: its mode
  // must be Transaction.
  CSpaceLock exclusive(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(s.GetWriteTxn(), nullptr);
}

TEST_F(CallbacksTest, ReplacedReferencesAreQueued) {
  SetUpRoot();
  const OID rootOid = OidOf(root_);
  OID first;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MActivity* owner = New<MActivity>();
    root_->SetOwner(cref<MActivity>(owner));
    first = OidOf(owner);
    // Equal values after the shift mean that the two OIDs differ at most in the lowest 8 bits of
    // low.
    EXPECT_EQ(first.low >> 8, rootOid.low >> 8) << "next to the container";
    EXPECT_TRUE(IsDirty(root_->AsIPersistable()));
    // The previous owner was null, so this assignment drops no reference.
    EXPECT_FALSE(Pending());
  }
  Write();
  // An empty queue still has a stored element, here 1, 0, 0.
  EXPECT_EQ(DeletionStateElement(), Queued({}));
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root_->SetOwner(root_->GetOwner());
    EXPECT_FALSE(Pending()) << "a reference assigned again is kept";
    root_->SetOwner(cref<MActivity>(New<MActivity>()));
    EXPECT_TRUE(Pending());
  }
  Write();
  // The write moves the queued reference into the element but leaves the object itself in the
  // store.
  EXPECT_EQ(DeletionStateElement(), Queued({first}));
  EXPECT_TRUE(Stored(first)) << "deleted later, by the deletion walk";

  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MNode* other = New<MNode>();
    space_->AddRoot("other", other->AsIPersistable());
    other->SetOwner(cref<MActivity>());
    EXPECT_FALSE(Pending()) << "null to null queues nothing";
  }
  Write();
  // The earlier entry survives this write, and the null owner of the second root adds none.
  EXPECT_EQ(DeletionStateElement(), Queued({first}));
}

TEST_F(CallbacksTest, ErasedReferencesAreQueued) {
  SetUpRoot();
  const OID child = StoredChild();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const cref<MNode> null;
    // The children are now the stored child and a null. The failing erase meets the valid child
    // first, yet nothing is pending afterwards, so the nulls are found before any reference is
    // queued.
    root_->InsertIntoChildren(1, &null, 1);
    EXPECT_THROW(root_->EraseFromChildren(0, 2), DerefNullPrefException);
    EXPECT_EQ(root_->GetChildren().Count(), 2) << "the vector is unchanged";
    EXPECT_FALSE(Pending());
    root_->EraseFromChildren(0, 1);
    EXPECT_EQ(root_->GetChildren().Count(), 1);
  }
  Write();
  EXPECT_EQ(DeletionStateElement(), Queued({child}));
}

// A whole vector of references assigned at once: its new objects get OIDs,
// the references it drops are queued and those it keeps are not.
TEST_F(CallbacksTest, WholeVectorsOfReferences) {
  SetUpRoot();
  const OID kept = StoredChild();
  const OID dropped = StoredChild();
  MNode* fresh = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    fresh = New<MNode>();
    xvector<cref<MNode>> children;
    // Only the first child is carried over. The second is missing from the new vector, which is
    // what makes it a dropped reference.
    children.PushBack(root_->GetChildren()[0]);
    children.PushBack(cref<MNode>(fresh));
    root_->SetChildren(children);
    // The OID is there as soon as the vector is assigned, before any write.
    EXPECT_FALSE(OidOf(fresh).IsNull());
  }
  Write();
  EXPECT_TRUE(Stored(OidOf(fresh)));
  EXPECT_EQ(DeletionStateElement(), Queued({dropped}));
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(root_->GetChildren()[0].GetOid(), kept);
}

TEST_F(CallbacksTest, DeletedObjectsGoWithTheNextWrite) {
  SetUpRoot();
  const OID child = StoredChild();
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    SyncPermanentlyDeleteObject(space_->BindObject(child));
    MPlain* unstored = New<MPlain>();
    SyncPermanentlyDeleteObject(unstored->AsIPersistable());
    EXPECT_FALSE(IsDirty(unstored->AsIPersistable())) << "an object without an OID has no record";
  }
  // The deletion only marks the object: its record stays readable in the store until the write
  // below.
  EXPECT_TRUE(Stored(child));
  Write();
  EXPECT_FALSE(Stored(child));
}

// The slots that no setter calls, called as their callers would.
TEST_F(CallbacksTest, ReferenceAndSetSlots) {
  SetUpRoot();
  PersistOperationCallbacks& hook = GetPersistOperationCallbacks();
  const OID old = StoredChild();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const auto event = [&](MNode* n, uint32 field, void* address) {
    return ModelFieldEvent(n->AsIObject(), Path::MakeIndices({field}), address);
  };

  // AssignPref stores the new reference itself, persistent container or not.
  MActivity* next = New<MActivity>();
  const cref<MActivity> value(next);
  // The model is reached through a const accessor, so the cast is needed to hand the callback a
  // writable address of the field.
  ModelFieldEvent assign = event(root_, 4, const_cast<cref<MActivity>*>(&root_->GetModel().Owner));
  assign.NewValue = &value;
  hook.AssignPref(assign);
  EXPECT_EQ(root_->GetModel().Owner.GetCachedObject().Object, static_cast<void*>(next));
  EXPECT_FALSE(OidOf(next).IsNull());
  // This node is never attached, so the reference is stored in it but the target gets no OID.
  MNode* loose = New<MNode>();
  ModelFieldEvent looseAssign = event(loose, 4, const_cast<cref<MActivity>*>(&loose->GetModel().Owner));
  MActivity* other = New<MActivity>();
  const cref<MActivity> otherValue(other);
  looseAssign.NewValue = &otherValue;
  hook.AssignPref(looseAssign);
  EXPECT_EQ(loose->GetModel().Owner.GetCachedObject().Object, static_cast<void*>(other));
  EXPECT_TRUE(OidOf(other).IsNull());

  // Sets of references: inserted objects get OIDs; erasing a null reference
  // raises before anything is queued.
  MPlain* member = New<MPlain>();
  // A null among inserted references is accepted and skipped, unlike a null among erased ones.
  const pref<> inserted[] = {pref<>(member->AsIPersistable()), pref<>()};
  ModelFieldEvent insert = event(root_, 2, nullptr);
  insert.Elements = inserted;
  insert.Count = 2;
  hook.InsertIntoSet16(insert);
  EXPECT_FALSE(OidOf(member).IsNull());
  const pref<> erased[] = {pref<>(old), pref<>()};
  // The address is null and old is a child of the root, not a member of a set: the callback queues
  // what Elements and Count list.
  ModelFieldEvent erase = event(root_, 2, nullptr);
  erase.Elements = erased;
  erase.Count = 2;
  EXPECT_THROW(hook.EraseFromSet16(erase), DerefNullPrefException);
  EXPECT_FALSE(Pending());
  // A count of 1 leaves the trailing null out, so the same array now passes.
  erase.Count = 1;
  hook.EraseFromSet16(erase);
  EXPECT_TRUE(Pending());
  lock.Unlock();
  Write();
  // Only old is listed, because the owner that AssignPref replaced on the root was null.
  EXPECT_EQ(DeletionStateElement(), Queued({old}));
}

}  // namespace
}  // namespace orvo::test
