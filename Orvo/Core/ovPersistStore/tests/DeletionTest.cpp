// Permanent deletion: what a dropped reference owned leaves the store a few
// objects per step, each step's deletions and deletion state in one store
// transaction, across a kill and by the writer's own thread.
#include <gtest/gtest.h>

#include "PSpaceTestUtil.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/MapField.h"

namespace orvo::test {
namespace {

using genpersist::KNode;
using genpersist::MMaps;

class DeletionTest : public StoreFixture {
 protected:
  // A space "P" with the root "h", an activity whose Activity the tests set.
  void OpenWithHolder() {
    OpenStore();
    PSpace& s = OpenSpace("P");
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      holder_ = New<MActivity>();
      s.AddRoot("h", holder_->AsIPersistable());
    }
    s.WriteDirtyObjectsToLss(false);
    empty_ = store_->GetNumPersistableObjects();
  }
  // The holder takes a new object that make() returns; then a write.
  template <class F>
  auto HoldNew(F&& make) {
    decltype(make()) object;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      object = make();
      holder_->SetActivity(pref<>(object->AsIPersistable()));
    }
    spaces_.back()->WriteDirtyObjectsToLss(false);
    return object;
  }
  // The holder drops what it held (queued for deletion).
  void Drop() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    holder_->SetActivity(pref<>());
  }
  MMaps* MapOf(int32 entries) {
    MMaps* m = New<MMaps>();
    for (int32 k = 0; k < entries; ++k) m->GetNames()[k] = xstring("value");
    return m;
  }
  // A root with 9 children of 110 children each: 1,000 objects.
  KNode* SubTree() {
    KNode* root = New<KNode>();
    for (int i = 0; i < 9; ++i) {
      KNode* child = New<KNode>();
      for (int j = 0; j < 110; ++j) {
        const cref<KNode> leaf(New<KNode>());
        child->InsertIntoChildren(child->GetChildren().Count(), &leaf, 1);
      }
      const cref<KNode> c(child);
      root->InsertIntoChildren(root->GetChildren().Count(), &c, 1);
    }
    return root;
  }
  // Steps until there is no work; each step checked.
  int RunSteps(int maxSteps) {
    PSpace& s = *spaces_.back();
    int steps = 0;
    for (; steps < maxSteps; ++steps) {
      const ssize_t objects = store_->GetNumPersistableObjects();
      const int64 transactions = NumTransactions();
      if (!store_->GetWriter().RunDeletionStep()) break;
      EXPECT_EQ(NumTransactions(), transactions + 1) << "step " << steps;
      const ssize_t deleted = objects - store_->GetNumPersistableObjects();
      if (store_->GetWriter().HasDeletionWork()) {
        EXPECT_GE(deleted, 10) << "step " << steps;
      }
      const Bytes state = Written([&](Archive& ar) { s.GetDeletionState().Serialise(ar); });
      EXPECT_EQ(Element(s.GetRoots().deletionStateOid), state) << "the state stored with the deletions";
    }
    return steps;
  }

  // The file of a store reopened after a stop; outlives the store.
  std::unique_ptr<CrashSimRAS> killed_;
  MActivity* holder_ = nullptr;
  ssize_t empty_ = 0;
};

TEST_F(DeletionTest, ADroppedMapIsDeletedNodeByNode) {
  OpenWithHolder();
  HoldNew([&] { return MapOf(10000); });
  EXPECT_GT(store_->GetNumPersistableObjects(), empty_ + 100) << "the map's nodes are stored";
  Drop();
  spaces_.back()->WriteDirtyObjectsToLss(false);
  const int steps = RunSteps(1000);
  EXPECT_GT(steps, 10) << "node by node";
  EXPECT_FALSE(store_->GetWriter().HasDeletionWork());
  EXPECT_EQ(store_->GetNumPersistableObjects(), empty_);
}

TEST_F(DeletionTest, ASubTreeOfAThousandObjects) {
  OpenWithHolder();
  KNode* root = HoldNew([&] { return SubTree(); });
  EXPECT_EQ(store_->GetNumPersistableObjects(), empty_ + 1000);
  EXPECT_FALSE(store_->GetWriter().HasDeletionWork());
  Drop();
  EXPECT_FALSE(store_->GetWriter().HasDeletionWork()) << "queued until the next write";
  spaces_.back()->WriteDirtyObjectsToLss(false);
  EXPECT_TRUE(store_->GetWriter().HasDeletionWork());
  EXPECT_GE(RunSteps(1000), 100);
  EXPECT_EQ(store_->GetNumPersistableObjects(), empty_);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_FALSE(spaces_.back()->BindObjectIfMemoryResident(OidOf(root))) << "deleted objects are not bound";
}

TEST_F(DeletionTest, StoppedMidDeletionTheReopenedSpaceGoesOn) {
  OpenWithHolder();
  HoldNew([&] { return SubTree(); });
  Drop();
  spaces_.back()->WriteDirtyObjectsToLss(false);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(store_->GetWriter().RunDeletionStep());
  // The process stops with the work half done: what the store holds is
  // what the steps committed.
  const ssize_t left = store_->GetNumPersistableObjects();
  EXPECT_LE(left, empty_ + 1000 - 50);
  CloseStore();
  killed_ = std::make_unique<CrashSimRAS>(file_.GetImage());

  LssEnvironment e;
  e.makeRAS = [this](const char*, EOpenMode, const LssSettings&) { return std::make_unique<BorrowedRAS>(*killed_); };
  e.clock = &clock_;
  store_ = OpenPersistStore("test.lss", OM_OPEN_EXISTING, settings_, e);
  EXPECT_EQ(store_->GetNumPersistableObjects(), left);
  OpenSpace("P", OM_OPEN_EXISTING);
  EXPECT_TRUE(store_->GetWriter().HasDeletionWork()) << "on the deletion list at once";
  RunSteps(1000);
  EXPECT_EQ(store_->GetNumPersistableObjects(), empty_);
}

// A step that the store file refuses (an element it deletes is being read
// outside the object store) leaves the work as it found it: the next steps
// delete everything.
TEST_F(DeletionTest, AStepThatFailsLeavesItsWorkForTheNext) {
  OpenWithHolder();
  KNode* root = HoldNew([&] { return SubTree(); });
  const OID rootOid = OidOf(root);
  Drop();
  spaces_.back()->WriteDirtyObjectsToLss(false);
  IContiguousSerialElement* held = store_->GetLss()->ReadContiguousSerialElement(rootOid.low, rootOid.high);
  ASSERT_NE(held, nullptr);
  EXPECT_THROW(store_->GetWriter().RunDeletionStep(), ProgrammingErrorException);
  held->Release();
  EXPECT_EQ(store_->GetNumPersistableObjects(), empty_ + 1000);
  RunSteps(1000);
  EXPECT_EQ(store_->GetNumPersistableObjects(), empty_);
  EXPECT_FALSE(spaces_.back()->GetDeletionState().HasWork());
}

TEST_F(DeletionTest, AQueuedRootThatNamesNothingIsDroppedAndTheRestGoesOn) {
  OpenWithHolder();
  PSpace& s = *spaces_.back();
  HoldNew([&] { return SubTree(); });
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    s.QueueSubTreeForDeletion(OID{0x7777, s.GetOidHighForOidAllocations()});
    holder_->SetActivity(pref<>());
  }
  s.WriteDirtyObjectsToLss(false);
  RunSteps(1000);
  EXPECT_EQ(store_->GetNumPersistableObjects(), empty_);
  EXPECT_FALSE(s.GetDeletionState().HasWork());
}

TEST_F(DeletionTest, TheWritersThreadDeletesInItsPeriods) {
  settings_.startObjectDeletion = true;
  OpenWithHolder();
  // The store file's four lazy threads, the writer and the space's collector.
  constexpr int32 kClockThreads = 6;
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  HoldNew([&] { return MapOf(10000); });
  Drop();
  for (int period = 0; period < 100 && store_->GetNumPersistableObjects() != empty_; ++period) {
    clock_.Advance(1000);
    ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  }
  EXPECT_EQ(store_->GetNumPersistableObjects(), empty_);
}

}  // namespace
}  // namespace orvo::test
