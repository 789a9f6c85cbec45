/*
 * Exercises the space's lock, its registry of objects and roots, and the per-thread current space.
 * Locks nest on one thread and exclude other threads; a RecordingHook logs the transaction calls,
 * so the tests can compare call order with lock depth, also when the hook throws. Work passed to
 * RunAfterUnlock is tied to the release of the outermost level. The later tests cover object ids,
 * ownership, transfer between spaces and the reflected types.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RecordingHook.h"
#include "ValueTestUtil.h"
#include "ovObject/AfterUnlock.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/TypeByteCode.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

using test::RecordingHook;

// Counts across the whole process, and other tests destroy Obj instances too, so a test that reads
// it has to reset it first.
int gObjsDestroyed = 0;

class Obj : public IObjectBaseMixin<Obj> {
 public:
  ~Obj() override { ++gObjsDestroyed; }
};

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// Tells whether another thread can take the space's lock right now.
bool LockFreeForOthers(CSpace& space) {
  // A plain bool is enough, because join() orders the thread's write before the read below. If the
  // lock is not free, the join does not return, so a failure shows up as a hang and not as false.
  bool taken = false;
  std::thread t([&] {
    // The hook is process-wide; a SharedRead level never calls it.
    space.Lock(ECSpaceLockMode::SharedRead);
    taken = true;
    space.Unlock();
  });
  t.join();
  return taken;
}

class CSpaceTest : public ::testing::Test {
 protected:
  CSpace space_;
  // Makes space_ the thread's space, which is the one CSpaceLock, CSpaceUnlock and
  // RegisterGcObject use when no space is passed.
  CSpaceSwitch current_{&space_};
};

// Each step is "S", "X" or "T" (lock in that mode) or "u" (unlock, after
// which "u" is logged); the hook's calls go to the same log.
TEST_F(CSpaceTest, OnlyTheOutermostTransactionLevelIsReported) {
  struct Case {
    const char* steps;
    const char* log;
  } cases[] = {
      {"T u", "BeginWriteTxn EndWriteTxn u"},
      {"S u", "u"},
      {"X u", "u"},
      {"S T u u", "u u"},
      {"X T u u", "u u"},
      {"T S u u", "BeginWriteTxn u EndWriteTxn u"},
      {"T T T u u u", "BeginWriteTxn u u EndWriteTxn u"},
      {"T u T u", "BeginWriteTxn EndWriteTxn u BeginWriteTxn EndWriteTxn u"},
      {"S u T u", "u BeginWriteTxn EndWriteTxn u"},
  };
  for (const Case& c : cases) {
    // A new hook for each case, so that no calls carry over from the case before.
    RecordingHook hook;
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
      if (step == "u") {
        space_.Unlock();
        // Logged after Unlock() returns, so an EndWriteTxn made by that release stands before its
        // "u". For "T S u u" the first unlock drops the inner level silently and the second gives
        // "EndWriteTxn u". For "S T u u" the outermost level is no transaction, so the T inside it
        // is not reported either.
        hook.calls.push_back("u");
      } else {
        space_.Lock(step == "S" ? ECSpaceLockMode::SharedRead
                    : step == "X" ? ECSpaceLockMode::Exclusive
                                  : ECSpaceLockMode::Transaction);
      }
    }
    EXPECT_EQ(Joined(hook.calls), c.log) << c.steps;
    EXPECT_EQ(space_.GetLockDepth(), 0) << c.steps;
  }
}

TEST_F(CSpaceTest, TheHookIsToldWhichSpaceAndNothingWithoutAHook) {
  {
    RecordingHook hook;
    std::vector<CSpace*> seen;
    hook.onCall = [&](const char*, CSpace* s, ModelFieldEvent*) { seen.push_back(s); };
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(space_.IsModifying());
    lock.Unlock();
    // One entry for BeginWriteTxn and one for EndWriteTxn, both naming the locked space.
    EXPECT_EQ(seen, (std::vector<CSpace*>{&space_, &space_}));
  }
  // The hook went out of scope with the block above, and a transaction lock must work without one.
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(space_.GetLockDepth(), 1);
}

TEST_F(CSpaceTest, SharedReadExcludesOtherThreads) {
  space_.Lock(ECSpaceLockMode::SharedRead);
  std::atomic<bool> taken{false};
  // Zero means the thread has not started yet. Its real id is needed before the test can ask
  // whether that thread is blocked.
  std::atomic<pid_t> tid{0};
  std::thread other([&] {
    tid = test::ThreadId();
    // Despite its name, SharedRead does not share between threads: this call blocks although the
    // holder also took SharedRead.
    space_.Lock(ECSpaceLockMode::SharedRead);
    taken = true;
    space_.Unlock();
  });
  EXPECT_TRUE(test::WaitUntil([&] { return tid != 0; }));
  EXPECT_TRUE(test::WaitUntilBlockedOn(tid, space_));
  EXPECT_FALSE(taken);
  space_.Unlock();
  other.join();
  EXPECT_TRUE(taken);
}

TEST_F(CSpaceTest, BeginUnlockReleasesEveryLevelAndEndUnlockRestoresThem) {
  RecordingHook hook;
  for (int i = 0; i < 3; ++i) space_.Lock(ECSpaceLockMode::Transaction);
  // Drops the BeginWriteTxn of the first lock, so the log below starts with the release.
  hook.calls.clear();

  const LockInfo info = space_.BeginUnlock();
  EXPECT_EQ(info, (LockInfo{3, ECSpaceLockMode::Transaction}));
  EXPECT_EQ(Joined(hook.calls), "EndWriteTxn");
  EXPECT_EQ(space_.GetLockDepth(), 0);
  EXPECT_TRUE(LockFreeForOthers(space_));

  // Restores the three levels in one go, with a single BeginWriteTxn. The three unlocks that
  // follow give a single EndWriteTxn, at the last of them.
  space_.EndUnlock(info);
  EXPECT_EQ(Joined(hook.calls), "EndWriteTxn BeginWriteTxn");
  EXPECT_EQ(space_.GetLockDepth(), 3);
  EXPECT_TRUE(space_.IsModifying());
  for (int i = 0; i < 3; ++i) space_.Unlock();
  EXPECT_EQ(Joined(hook.calls), "EndWriteTxn BeginWriteTxn EndWriteTxn");
}

TEST_F(CSpaceTest, BeginUnlockOfANonTransactionLockReportsNothing) {
  RecordingHook hook;
  space_.Lock(ECSpaceLockMode::SharedRead);
  space_.Lock(ECSpaceLockMode::Transaction);
  {
    CSpaceUnlock unlock;
    // The outermost level was SharedRead, so no transaction is running and the inner Transaction
    // request does not count. The info gives both levels back as Exclusive, so the exact mode of a
    // level that is no transaction does not survive the round trip.
    EXPECT_EQ(unlock.GetLockInfo(), (LockInfo{2, ECSpaceLockMode::Exclusive}));
    EXPECT_EQ(space_.GetLockDepth(), 0);
  }
  EXPECT_EQ(space_.GetLockDepth(), 2);
  space_.Unlock();
  space_.Unlock();
  EXPECT_TRUE(hook.calls.empty());
  // With no lock held, BeginUnlock does not fail but returns a depth of 0.
  EXPECT_EQ(space_.BeginUnlock(), (LockInfo{0, ECSpaceLockMode::Exclusive}));
}

TEST_F(CSpaceTest, YieldToWaitersLetsAWaitingThreadHaveTheLockAndTakesItBack) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  // A second level, so a yield has to give up both for the other thread to get in, and then take
  // both back.
  CSpaceLock inner(ECSpaceLockMode::Exclusive);
  EXPECT_FALSE(space_.YieldToWaiters());  // nobody waits: nothing happens
  EXPECT_EQ(space_.GetLockDepth(), 2);

  bool ran = false;  // written under the lock
  std::thread other([&] {
    CSpaceLock l(&space_, ECSpaceLockMode::Exclusive);
    ran = true;
  });
  // Once the other thread waits, a yield returns after it had the lock.
  while (!space_.YieldToWaiters()) std::this_thread::yield();
  // Safe to read without an atomic: the other thread wrote it under the lock, which this thread
  // has taken again.
  EXPECT_TRUE(ran);
  EXPECT_EQ(space_.GetLockDepth(), 2);
  other.join();
}

TEST_F(CSpaceTest, AFailingEndWriteTxnStillReleasesTheLock) {
  RecordingHook hook;
  hook.onCall = [](const char* slot, CSpace*, ModelFieldEvent*) {
    if (std::string(slot) == "EndWriteTxn") throw std::runtime_error("background failure");
  };
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Released before the outer guard. Only the outer release ends the transaction and meets the
    // failure.
    CSpaceLock inner(ECSpaceLockMode::SharedRead);
  }  // the destructor swallows the failure
  EXPECT_EQ(space_.GetLockDepth(), 0);
  EXPECT_TRUE(LockFreeForOthers(space_));

  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // An explicit Unlock() passes the hook's exception on, unlike the destructor, but the lock is
  // already free when the exception arrives.
  EXPECT_THROW(lock.Unlock(), std::runtime_error);
  EXPECT_EQ(space_.GetLockDepth(), 0);
  EXPECT_TRUE(LockFreeForOthers(space_));
  EXPECT_EQ(Joined(hook.calls), "BeginWriteTxn EndWriteTxn BeginWriteTxn EndWriteTxn");
}

TEST_F(CSpaceTest, AFailingEndWriteTxnInBeginUnlockLeavesTheLevelsHeld) {
  RecordingHook hook;
  space_.Lock(ECSpaceLockMode::Transaction);
  space_.Lock(ECSpaceLockMode::Exclusive);
  hook.onCall = [](const char* slot, CSpace*, ModelFieldEvent*) {
    if (std::string(slot) == "EndWriteTxn") throw std::runtime_error("background failure");
  };
  // Here a failure keeps the levels, in contrast to Unlock(). The caller gets no LockInfo to hand
  // to EndUnlock, so it must still own both levels and release them with its usual unlocks. Those
  // report nothing more, as the log at the end shows.
  EXPECT_THROW(space_.BeginUnlock(), std::runtime_error);
  EXPECT_EQ(space_.GetLockDepth(), 2);
  EXPECT_FALSE(space_.IsModifying());  // the transaction is over
  space_.Unlock();
  space_.Unlock();
  EXPECT_EQ(Joined(hook.calls), "BeginWriteTxn EndWriteTxn");
  EXPECT_TRUE(LockFreeForOthers(space_));
}

TEST_F(CSpaceTest, AFailingBeginWriteTxnLeavesTheLockFree) {
  RecordingHook hook;
  hook.onCall = [](const char* slot, CSpace*, ModelFieldEvent*) {
    if (std::string(slot) == "BeginWriteTxn") throw std::runtime_error("store closed");
  };
  // A constructor that throws gets no destructor call, so the guard could not release the level
  // later. It has to be free again by the time the exception leaves.
  EXPECT_THROW(CSpaceLock(ECSpaceLockMode::Transaction), std::runtime_error);
  EXPECT_EQ(space_.GetLockDepth(), 0);
  EXPECT_TRUE(LockFreeForOthers(space_));

  // Taken back by EndUnlock, the levels stay held without a transaction.
  EXPECT_THROW(space_.EndUnlock({2, ECSpaceLockMode::Transaction}), std::runtime_error);
  // Code that called EndUnlock goes on to unlock its levels as usual, so both must be there even
  // after the failure. The two unlocks below report no EndWriteTxn, since no transaction began.
  EXPECT_EQ(space_.GetLockDepth(), 2);
  EXPECT_FALSE(space_.IsModifying());
  space_.Unlock();
  space_.Unlock();
  EXPECT_EQ(Joined(hook.calls), "BeginWriteTxn BeginWriteTxn");
}

// Work given while the thread holds the lock waits until it releases its
// outermost level (a guard's end or BeginUnlock; not an inner level, not
// another space's lock), then runs on that thread, in order, once; without
// the lock it runs at once.
TEST_F(CSpaceTest, WorkAfterUnlockWaitsForTheOutermostRelease) {
  std::vector<std::string> log;
  auto note = [&](const char* what) {
    // The work runs after note() has returned, so it copies the parameter what and refers
    // otherwise only to objects of the test body. Each run also checks that the lock is already
    // released.
    return [&log, &space = space_, what] {
      log.push_back(what);
      EXPECT_FALSE(space.IsLockedByCallingThread()) << what;
    };
  };
  RunAfterUnlock(space_, note("free"));
  EXPECT_EQ(Joined(log), "free");
  // A second space, to show that releasing its lock does not set off work queued for space_.
  CSpace other;
  {
    CSpaceLock outer(ECSpaceLockMode::Transaction);
    {
      CSpaceLock inner(ECSpaceLockMode::Exclusive);
      // Both are queued at depth 2. The end of the inner guard leaves depth 1, so nothing runs
      // until the outer guard goes, and then a runs before b.
      RunAfterUnlock(space_, note("a"));
      RunAfterUnlock(space_, note("b"));
    }
    { CSpaceLock another(&other, ECSpaceLockMode::Exclusive); }
    EXPECT_EQ(Joined(log), "free");
  }
  EXPECT_EQ(Joined(log), "free a b");

  space_.Lock(ECSpaceLockMode::Transaction);
  space_.Lock(ECSpaceLockMode::Exclusive);
  RunAfterUnlock(space_, note("c"));
  // BeginUnlock drops both levels at once, which counts as the outermost release, so c runs here
  // and not at the unlocks further down.
  const LockInfo info = space_.BeginUnlock();
  EXPECT_EQ(Joined(log), "free a b c");
  space_.EndUnlock(info);
  space_.Unlock();
  space_.Unlock();
  EXPECT_EQ(Joined(log), "free a b c") << "once";
}

// What it is for: a thread that waits for the lock can be joined once the
// holder lets go (joined under the lock, it would wait for ever).
TEST_F(CSpaceTest, AThreadWaitingForTheLockIsJoinedAfterTheRelease) {
  bool took = false;  // under the lock
  std::atomic<bool> joined{false};
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Shared, because the work queued below holds a copy that outlives this local one: waiter is
    // destroyed before lock. That copy keeps the thread object alive until it is joined;
    // destroying a joinable std::thread would end the process.
    auto waiter = std::make_shared<std::thread>([&] {
      CSpaceLock l(&space_, ECSpaceLockMode::Exclusive);
      took = true;
    });
    // Makes sure the thread is really queued for the lock, so that the join below depends on the
    // release.
    ASSERT_TRUE(test::WaitUntil([&] { return space_.HasWaiters(); }));
    RunAfterUnlock(space_, [waiter, &joined] {
      waiter->join();
      joined = true;
    });
    EXPECT_FALSE(joined);
  }
  EXPECT_TRUE(joined);
  EXPECT_TRUE(took);
}

TEST(CSpaceLocks, SeveralSpacesLockInAscendingAddressOrder) {
  CSpace spaces[3];
  // Deliberately out of order. Array elements have ascending addresses, so the expected lock order
  // is 0, 1, 2.
  CSpace* order[3] = {&spaces[2], &spaces[0], &spaces[1]};
  RecordingHook hook;
  std::vector<CSpace*> begun;
  hook.onCall = [&](const char* slot, CSpace* s, ModelFieldEvent*) {
    if (std::string(slot) == "BeginWriteTxn") begun.push_back(s);
  };
  LockCSpaces(order, 3, ECSpaceLockMode::Transaction);
  EXPECT_EQ(begun, (std::vector<CSpace*>{&spaces[0], &spaces[1], &spaces[2]}));
  // LockCSpaces sorts the caller's own array in place, so the pointers have changed position after
  // the call.
  EXPECT_EQ(order[0], &spaces[0]);
  for (CSpace& s : spaces) EXPECT_EQ(s.GetLockDepth(), 1);
  UnlockCSpaces(order, 3);
  for (CSpace& s : spaces) EXPECT_EQ(s.GetLockDepth(), 0);
  // Three BeginWriteTxn and three EndWriteTxn calls.
  EXPECT_EQ(hook.calls.size(), 6u);
}

TEST(CSpaceLocks, AFailedLockReleasesTheSpacesAlreadyLocked) {
  CSpace spaces[3];
  CSpace* order[3] = {&spaces[0], &spaces[1], &spaces[2]};
  RecordingHook hook;
  hook.onCall = [&](const char* slot, CSpace* s, ModelFieldEvent*) {
    // Fails on the last space, when the first two are already locked. The log then has three
    // begins, the failed one included, but only two ends, as the third transaction never started.
    if (std::string(slot) == "BeginWriteTxn" && s == &spaces[2]) throw std::runtime_error("no");
  };
  EXPECT_THROW(LockCSpaces(order, 3, ECSpaceLockMode::Transaction), std::runtime_error);
  for (CSpace& s : spaces) EXPECT_EQ(s.GetLockDepth(), 0);
  EXPECT_EQ(Joined(hook.calls),
            "BeginWriteTxn BeginWriteTxn BeginWriteTxn EndWriteTxn EndWriteTxn");
}

TEST_F(CSpaceTest, RegistrationStampsIdsAndOwner) {
  // Created with new because a space owns the collected objects registered with it and destroys
  // them. The locals loose and pinned are not handed over that way.
  Obj* a = new Obj;
  Obj* b = new Obj;
  Obj* c = new Obj;
  RegisterGcObject(a->AsIObject());
  EXPECT_EQ(a->GetSysState()->ObjectId, 1);
  EXPECT_EQ(a->GetSysState()->Space, &space_);
  RegisterGcObject(b->AsIObject());
  RegisterGcObject(c->AsIObject());
  SetTouched(a->AsIObject());
  // Registration gave the ids 1, 2 and 3 to a, b and c. Touching an object stamps it with the next
  // id, here 4, so a now counts as newer than c.
  EXPECT_EQ(a->GetSysState()->ObjectId, 4);
  EXPECT_EQ(space_.GetNumObjects(), 3);

  Obj loose;
  SetTouched(loose.AsIObject());
  // An object that belongs to no space keeps id 0 when touched.
  EXPECT_EQ(loose.GetSysState()->ObjectId, 0);
  // An object without a space does not count as being in a different one.
  EXPECT_FALSE(ObjectsBelongToDifferentCSpaces(a->AsIObject(), loose.AsIObject()));
  EXPECT_FALSE(ObjectsBelongToDifferentCSpaces(a->AsIObject(), b->AsIObject()));
  EXPECT_TRUE(ObjectInThreadCSpace(a->AsIObject()));
  EXPECT_FALSE(ObjectInThreadCSpace(loose.AsIObject()));
  EXPECT_EQ(GetAssociatedCSpace(a->AsIObject()), &space_);

  CSpace other;
  Obj* d = new Obj;
  other.RegisterGcObject(d->AsIObject());
  EXPECT_TRUE(ObjectsBelongToDifferentCSpaces(a->AsIObject(), d->AsIObject()));

  Obj pinned;
  // Sets the owner and the OSF_NOT_COLLECTED flag but does not add to the number of objects, which
  // stays at 3. The space does not take ownership, so a local is fine here.
  RegisterNonGcObject(pinned.AsIObject());
  EXPECT_EQ(pinned.GetSysState()->Space, &space_);
  EXPECT_EQ(pinned.GetSysState()->Flags & OSF_NOT_COLLECTED, OSF_NOT_COLLECTED);
  EXPECT_EQ(space_.GetNumObjects(), 3);

  SetEvictableObjectSizeInBytes(b->AsIObject(), 600);
  EXPECT_EQ(b->GetSysState()->EvictableSize, 600);
}

TEST(CSpaceObjects, RegistrationFromManyThreadsGivesDistinctIds) {
  CSpace space;
  constexpr int kThreads = 4, kEach = 500;
  std::vector<Obj*> objects(kThreads * kEach);
  for (auto& o : objects) o = new Obj;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread registers its own slice, for example 500 to 999 for t = 1, so the threads
      // share nothing but the space.
      for (int i = 0; i < kEach; ++i) space.RegisterGcObject(objects[t * kEach + i]->AsIObject());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int64> ids;
  for (Obj* o : objects) ids.insert(o->GetSysState()->ObjectId);
  EXPECT_EQ(ids.size(), objects.size());
  // With 2000 distinct ids, a lowest of 1 and a highest of 2000 leave no room for gaps.
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), kThreads * kEach);
  EXPECT_EQ(space.GetNumObjects(), kThreads * kEach);
}

TEST(CSpaceObjects, DestroyingASpaceDestroysItsObjects) {
  // Objects from earlier tests have been counted as well, so the count starts afresh.
  gObjsDestroyed = 0;
  CSpace* space = CreateCSpace2(CSpace::kNoCollectorThread);
  for (int i = 0; i < 1500; ++i) space->RegisterGcObject((new Obj)->AsIObject());
  EXPECT_EQ(space->GetNumObjects(), 1500);
  EXPECT_EQ(space->GetTotalNumCompletedGcs(), 0);
  // The values a new space starts with. The retention test of the dependency graph also relies on
  // the 10000.
  EXPECT_EQ(space->GetEvictionThreshold(), 0x100000);
  EXPECT_EQ(space->GetMaxNumDgsNodesToRetain(), 10000);
  EXPECT_EQ(space->GetMilliSecsPerGc(), -2);
  for (int i = 0; i < CSpace::kNumPtrSlots; ++i) EXPECT_EQ(space->GetPtrSlotArray()[i], nullptr);
  space->Destroy();
  EXPECT_EQ(gObjsDestroyed, 1500);
}

using test::CollectingVisitor;

TEST_F(CSpaceTest, RootsAreRemovedFirstMatchFirst) {
  Obj a, b;
  AddGcRoot(a.AsIObject());
  AddGcRoot(b.AsIObject());
  AddGcRoot(a.AsIObject());
  // The list is a, b, a. Removing a takes out the first match and leaves b, a; removing an object
  // that is no root changes nothing.
  RemoveGcRoot(a.AsIObject());
  Obj stranger;
  RemoveGcRoot(stranger.AsIObject());
  CollectingVisitor v;
  space_.GetGcRoots().VisitObjects(v);
  EXPECT_EQ(v.seen, (std::vector<void*>{&b, &a}));
  EXPECT_EQ(space_.GetGcRoots().GetSysState()->Space, &space_);
}

TEST(CSpaceObjects, TransferMovesObjectsAndRootsToTheOtherSpace) {
  CSpace src, dst;
  std::vector<Obj*> moved;
  for (int i = 0; i < 3; ++i) {
    moved.push_back(new Obj);
    src.RegisterGcObject(moved.back()->AsIObject());
  }
  src.AddGcRoot(moved[0]->AsIObject());
  for (int i = 0; i < 5; ++i) dst.RegisterGcObject((new Obj)->AsIObject());

  TransferCSpace(&src, &dst);
  EXPECT_EQ(src.GetNumObjects(), 0);
  EXPECT_EQ(src.GetGcRoots().GetCount(), 0);
  EXPECT_EQ(dst.GetNumObjects(), 8);
  // Five registrations brought dst to id 5, and the transfer does not advance it. The moved
  // objects drop their ids 1 to 3 and all take 5, so ids need not be distinct after a transfer.
  EXPECT_EQ(dst.GetCurrentObjectId(), 5);
  for (Obj* o : moved) {
    EXPECT_EQ(GetAssociatedCSpace(o->AsIObject()), &dst);
    EXPECT_EQ(o->GetSysState()->ObjectId, 5);
  }
  // A root of src stays a root where its object went.
  ASSERT_EQ(dst.GetGcRoots().GetCount(), 1);
  EXPECT_EQ(dst.GetGcRoots().GetRoot(0).Object, moved[0]);
  // The root list is itself an object with an owner; it stays with src while its entries move.
  EXPECT_EQ(src.GetGcRoots().GetSysState()->Space, &src);
}

TEST(ThreadStateTest, ANewThreadHasNoSpaceAndNoStack) {
  CSpace space;
  CSpaceSwitch current(&space);
  // Both start out non-null, so a null afterwards proves that the new thread stored it.
  CSpace* seen = &space;
  void* stack = &space;
  std::thread([&] {
    seen = GetThreadCSpace();
    stack = GetThreadCSpaceStack();
  }).join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(stack, nullptr);
  EXPECT_EQ(GetThreadCSpace(), &space);
}

TEST(CSpaceReflection, LockModesAndSystemStateAreReflected) {
  RegisterOvObjectModule();
  const ReflectedEnum* modes = ReflectedEnumRegistry::Find("orvo::ECSpaceLockMode");
  ASSERT_NE(modes, nullptr);
  ASSERT_EQ(modes->GetCount(), 3);
  EXPECT_STREQ(modes->GetString(2), "Transaction");
  const ReflectedClass& state = FindReflectedClass("orvo::ObjSysState");
  ASSERT_EQ(state.GetNumFields(), 5);
  EXPECT_EQ(state.GetField(4).ByteCode[0], FT_INT64) << "object ids are 64 bits";
  EXPECT_EQ(FindReflectedClass("orvo::LockInfo").GetSize(), static_cast<ssize32>(sizeof(LockInfo)));
}

}  // namespace
}  // namespace orvo
