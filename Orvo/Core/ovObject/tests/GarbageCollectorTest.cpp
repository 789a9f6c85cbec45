#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/CSpaceStack.h"
#include "ovObject/GarbageCollector.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/Trace.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

// What the collector did to the test objects, by tag, in one global order.
struct GcLog {
  std::vector<int64> onGcAt, destroyedAt;  // 0: never
  std::vector<int32> onGcCount, destroyCount;
  int64 clock = 0;
  int32 traceIndentSeen = -1;

  explicit GcLog(int32 n) : onGcAt(n), destroyedAt(n), onGcCount(n), destroyCount(n) {}
};

constexpr uint32 kAlive = 0xA11CE;

class Node : public IObjectBaseMixin<Node> {
 public:
  explicit Node(GcLog* log = nullptr, int32 tag = 0) : log_(log), tag_(tag) {}
  ~Node() override { magic = 0; }

  std::vector<AnyInterface> strong;
  std::vector<AnyInterface> evictable;
  uint32 magic = kAlive;
  // Thrown from the named operation when set.
  bool throwOnGc = false;
  bool throwOnDestroy = false;
  std::function<void()> onGcHook;

  void VisitObjects(IObjectVisitor& v) {
    for (const AnyInterface& r : strong) VisitPtr(v, r);
    for (AnyInterface& r : evictable) v.VisitEvictable(r);
  }
  void OnGarbageCollect() {
    if (log_) {
      log_->onGcAt[tag_] = ++log_->clock;
      ++log_->onGcCount[tag_];
      log_->traceIndentSeen = GetTraceIndent();
    }
    if (onGcHook) onGcHook();
    if (throwOnGc) throw ProgrammingErrorException("OnGarbageCollect failed");
  }
  void Destroy() {
    if (log_) {
      log_->destroyedAt[tag_] = ++log_->clock;
      ++log_->destroyCount[tag_];
    }
    if (throwOnDestroy) {
      delete this;
      throw ProgrammingErrorException("Destroy failed");
    }
    delete this;
  }

 private:
  GcLog* log_;
  int32 tag_;
};

std::vector<int32> First(const std::vector<int32>& v, size_t n) { return {v.begin(), v.begin() + n}; }

Node* NewNode(CSpace& space, GcLog* log = nullptr, int32 tag = 0) {
  auto* n = new Node(log, tag);
  space.RegisterGcObject(n->AsIObject());
  return n;
}

class GarbageCollectorTest : public ::testing::Test {
 protected:
  // Before the space: survivors report to it when the space destroys them.
  GcLog log{10000};
  CSpace space_;
  CSpaceSwitch current_{&space_};
};

TEST_F(GarbageCollectorTest, RandomGraphLosesExactlyItsUnreachableHalf) {
  constexpr int32 kN = 10000, kReachable = kN / 2;
  std::mt19937 random(12345);
  std::vector<Node*> nodes;
  for (int32 i = 0; i < kN; ++i) nodes.push_back(NewNode(space_, &log, i));
  // Reachable: a random spanning tree under node 0 plus extra edges, cycles
  // included. Unreachable: random edges to anything, reachable or not.
  for (int32 i = 1; i < kReachable; ++i) nodes[random() % i]->strong.push_back(nodes[i]->AsIObject());
  for (int32 k = 0; k < kReachable; ++k) {
    nodes[random() % kReachable]->strong.push_back(nodes[random() % kReachable]->AsIObject());
  }
  for (int32 i = kReachable; i < kN; ++i) {
    for (int32 k = 0; k < 2; ++k) nodes[i]->strong.push_back(nodes[random() % kN]->AsIObject());
  }
  space_.AddGcRoot(nodes[0]->AsIObject());
  EXPECT_EQ(space_.GetNumObjects(), kN);

  space_.SynchronousGc();

  int64 lastOnGc = 0, firstDestroy = INT64_MAX;
  for (int32 i = 0; i < kN; ++i) {
    const bool reachable = i < kReachable;
    ASSERT_EQ(log.onGcCount[i], reachable ? 0 : 1) << i;
    ASSERT_EQ(log.destroyCount[i], reachable ? 0 : 1) << i;
    if (!reachable) {
      lastOnGc = std::max(lastOnGc, log.onGcAt[i]);
      firstDestroy = std::min(firstDestroy, log.destroyedAt[i]);
    }
  }
  // Every OnGarbageCollect comes before the first Destroy.
  EXPECT_LT(lastOnGc, firstDestroy);
  EXPECT_EQ(space_.GetNumObjects(), kReachable);
  EXPECT_EQ(space_.GetTotalNumCompletedGcs(), 1);

  // Survivors come out unmarked: the next collection frees nothing.
  space_.SynchronousGc();
  for (int32 i = 0; i < kReachable; ++i) ASSERT_EQ(log.destroyCount[i], 0) << i;
  EXPECT_EQ(space_.GetNumObjects(), kReachable);
  EXPECT_EQ(space_.GetTotalNumCompletedGcs(), 2);
}

TEST_F(GarbageCollectorTest, ObjectOnlyOnAStackLivesUntilPopped) {
  OpenCSpaceStack();
  Node* n = NewNode(space_, &log, 0);
  CSpaceStack_Push(n->AsIObject());
  space_.SynchronousGc();
  EXPECT_EQ(log.destroyCount[0], 0);
  EXPECT_EQ(n->magic, kAlive);

  CSpaceStack_Pop(1);
  space_.SynchronousGc();
  EXPECT_EQ(log.onGcCount[0], 1);
  EXPECT_EQ(log.destroyCount[0], 1);
  EXPECT_LT(log.onGcAt[0], log.destroyedAt[0]);

  // A closed stack is itself freed by the next collection.
  CloseCSpaceStack();
  EXPECT_EQ(space_.GetNumObjects(), 1);
  space_.SynchronousGc();
  EXPECT_EQ(space_.GetNumObjects(), 0);
}

TEST_F(GarbageCollectorTest, MarkOfAnObjectStackedBeforeItsRegistrationDoesNotCount) {
  // Marked through the stack while not yet registered; registered after
  // the collection, with a child: the next collection must traverse it.
  OpenCSpaceStack();
  auto* parent = new Node(&log, 0);
  CSpaceStack_Push(parent->AsIObject());
  space_.SynchronousGc();
  space_.RegisterGcObject(parent->AsIObject());
  parent->strong.push_back(NewNode(space_, &log, 1)->AsIObject());
  space_.SynchronousGc();
  EXPECT_EQ(First(log.destroyCount, 2), (std::vector<int32>{0, 0}));
  CSpaceStack_Pop(1);
  CloseCSpaceStack();
}

TEST_F(GarbageCollectorTest, EvictionCutOffKeepsTheYoungestWithinTheThreshold) {
  constexpr int32 kKB = 1024;
  struct Case {
    ssize32 threshold;
    bool keeps400, keeps500, keeps600;
  };
  const Case cases[] = {
      {CSpace::kDefaultEvictionThreshold, false, false, true},
      {64 * 1024 * kKB, true, true, true},  // everything fits
      {600 * kKB - 1, false, false, false},
  };
  for (const Case& c : cases) {
    GcLog log(3);
    CSpace space;
    CSpaceSwitch current(&space);
    space.SetEvictionThreshold(c.threshold);
    Node* holder = NewNode(space);
    space.AddGcRoot(holder->AsIObject());
    // Oldest first, each followed by enough objects to give it a bucket of
    // its own.
    const ssize32 sizes[] = {400 * kKB, 500 * kKB, 600 * kKB};
    for (int32 i = 0; i < 3; ++i) {
      Node* n = NewNode(space, &log, i);
      SetEvictableObjectSizeInBytes(n->AsIObject(), sizes[i]);
      holder->evictable.push_back(n->AsIObject());
      for (int32 k = 0; k < 100; ++k) NewNode(space);
    }
    space.SynchronousGc();
    const bool keeps[] = {c.keeps400, c.keeps500, c.keeps600};
    for (int32 i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << ", object " << i);
      EXPECT_EQ(!holder->evictable[i].IsNull(), keeps[i]);
      EXPECT_EQ(log.destroyCount[i], keeps[i] ? 0 : 1);
    }
  }
}

TEST(EvictionCutOffTest, BucketsAndCutOff) {
  struct BucketCase {
    int64 age, range;
    int32 bucket;
  };
  const BucketCase buckets[] = {
      {-5, 100, 0},  {0, 100, 0},     {1, 256, 1},         {50, 100, 128},
      {99, 100, 253}, {100, 100, 255}, {1000, 100, 255},
      {int64(1) << 60, int64(1) << 61, 128},  // age * 256 needs more than 64 bits
  };
  for (const BucketCase& b : buckets) {
    EXPECT_EQ(EvictionAgeBucket(b.age, b.range), b.bucket) << b.age << " / " << b.range;
  }

  int64 bytes[kEvictionBuckets] = {};
  EXPECT_EQ(ChooseEvictionCutOff(1000, 200, 10, bytes), 200);  // everything fits
  bytes[0] = 5;
  bytes[128] = 6;
  // The sum passes 10 at bucket 128: ids up to 1000 - 128 * 800 / 256 go.
  EXPECT_EQ(ChooseEvictionCutOff(1000, 200, 10, bytes), 600);
  EXPECT_EQ(ChooseEvictionCutOff(1000, 200, 11, bytes), 200);
  EXPECT_EQ(ChooseEvictionCutOff(200, 200, 0, bytes), 200);  // empty range
  EXPECT_EQ(ChooseEvictionCutOff(100, 200, 0, bytes), 200);
}

TEST_F(GarbageCollectorTest, NotCollectedObjectsAreTraversedOncePerCollection) {
  // A cycle of two not-collected objects that keeps a collected one alive.
  Node a, b;
  space_.RegisterNonGcObject(a.AsIObject());
  space_.RegisterNonGcObject(b.AsIObject());
  Node* kept = NewNode(space_, &log, 0);
  NewNode(space_, &log, 1);
  a.strong.push_back(b.AsIObject());
  b.strong.push_back(a.AsIObject());
  b.strong.push_back(kept->AsIObject());
  b.evictable.push_back(a.AsIObject());
  space_.AddGcRoot(a.AsIObject());

  space_.SynchronousGc();
  EXPECT_EQ(log.destroyCount[0], 0);
  EXPECT_EQ(log.destroyCount[1], 1);
  EXPECT_EQ(a.GetSysState()->Mark, 0);
  EXPECT_EQ(b.GetSysState()->Mark, 0);
  EXPECT_FALSE(b.evictable[0].IsNull());  // not-collected objects are never evicted
  space_.RemoveGcRoot(a.AsIObject());
}

TEST_F(GarbageCollectorTest, CollectionRaisesTheTraceIndentation) {
  NewNode(space_, &log, 0);
  const int32 before = GetTraceIndent();
  space_.SynchronousGc();
  EXPECT_EQ(log.traceIndentSeen, before + 20);
  EXPECT_EQ(GetTraceIndent(), before);
  EXPECT_EQ(GetThreadCSpace(), &space_);
}

TEST_F(GarbageCollectorTest, RefusedWhileTheCallerHoldsTheLock) {
  CSpaceLock lock(&space_, ECSpaceLockMode::SharedRead);
  EXPECT_THROW(space_.SynchronousGc(), ProgrammingErrorException);
  EXPECT_EQ(space_.GetTotalNumCompletedGcs(), 0);
}

TEST_F(GarbageCollectorTest, ObjectsRegisteredDuringACollectionSurviveIt) {
  // Made by an OnGarbageCollect, after the marking: it must not be swept
  // with the garbage, only by the next collection.
  Node* maker = NewNode(space_, &log, 0);
  maker->onGcHook = [&] { NewNode(space_, &log, 1); };
  space_.SynchronousGc();
  EXPECT_EQ(First(log.destroyCount, 2), (std::vector<int32>{1, 0}));
  EXPECT_EQ(space_.GetNumObjects(), 1);
  space_.SynchronousGc();
  EXPECT_EQ(First(log.destroyCount, 2), (std::vector<int32>{1, 1}));
}

TEST_F(GarbageCollectorTest, FailingOnGarbageCollectDestroysNothingAndLeavesNoMarks) {
  Node* root = NewNode(space_, &log, 0);
  Node* child = NewNode(space_, &log, 1);
  root->strong.push_back(child->AsIObject());
  space_.AddGcRoot(root->AsIObject());
  Node* garbage = NewNode(space_, &log, 2);
  garbage->throwOnGc = true;

  EXPECT_THROW(space_.SynchronousGc(), ProgrammingErrorException);
  EXPECT_EQ(First(log.destroyCount, 3), (std::vector<int32>{0, 0, 0}));
  EXPECT_EQ(root->GetSysState()->Mark, 0);
  EXPECT_EQ(child->GetSysState()->Mark, 0);

  // Once the failure is gone the reachable objects are still seen as such.
  garbage->throwOnGc = false;
  space_.SynchronousGc();
  EXPECT_EQ(First(log.destroyCount, 3), (std::vector<int32>{0, 0, 1}));
  EXPECT_EQ(space_.GetNumObjects(), 2);
}

TEST_F(GarbageCollectorTest, FailingDestroyKeepsTheUnsweptForTheNextCollection) {
  Node* root = NewNode(space_, &log, 0);
  space_.AddGcRoot(root->AsIObject());
  NewNode(space_, &log, 1);
  NewNode(space_, &log, 2)->throwOnDestroy = true;
  Node* after = NewNode(space_, &log, 3);
  root->strong.push_back(after->AsIObject());

  EXPECT_THROW(space_.SynchronousGc(), ProgrammingErrorException);
  EXPECT_EQ(First(log.destroyCount, 4), (std::vector<int32>{0, 1, 1, 0}));
  EXPECT_EQ(after->GetSysState()->Mark, 0);
  EXPECT_EQ(space_.GetNumObjects(), 2);

  space_.SynchronousGc();  // nothing is destroyed twice
  EXPECT_EQ(First(log.destroyCount, 4), (std::vector<int32>{0, 1, 1, 0}));
  root->strong.clear();
  space_.SynchronousGc();
  EXPECT_EQ(First(log.destroyCount, 4), (std::vector<int32>{0, 1, 1, 1}));
}

// ---------------------------------------------------------------------------
// The collector thread

using test::WaitUntil;

TEST(GarbageCollectorThreadTest, NoThreadUntilStarted) {
  CSpace space(CSpace::kNoCollectorThread);
  EXPECT_FALSE(space.IsGcRunning());
  EXPECT_EQ(space.GetTotalNumCompletedGcs(), 0);
  space.StartGc();
  EXPECT_TRUE(space.IsGcRunning());
  space.SetMilliSecsPerGc(0);
  EXPECT_TRUE(WaitUntil([&] { return space.GetTotalNumCompletedGcs() >= 1; }));
  { CSpaceLock lock(&space, ECSpaceLockMode::Exclusive); }  // a change: another collection
  EXPECT_TRUE(WaitUntil([&] { return space.GetTotalNumCompletedGcs() >= 2; }));
  space.StopGc();  // joins the thread: nothing runs after it
  EXPECT_FALSE(space.IsGcRunning());
}

// The collector measures its period on a manual clock: once the clock sees
// it asleep, whatever a change of period caused has happened.
TEST(GarbageCollectorThreadTest, NegativePeriodRunsBackToBackUntilAPeriodIsSet) {
  ManualClock clock;
  CSpace space(-1, {}, clock);
  EXPECT_TRUE(WaitUntil([&] { return space.GetTotalNumCompletedGcs() >= 10; }));
  space.SetMilliSecsPerGc(1000);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  const int64 n = space.GetTotalNumCompletedGcs();
  // Nothing changed since: the collector waits for a change (see below).
  { CSpaceLock lock(&space, ECSpaceLockMode::Exclusive); }
  ASSERT_TRUE(clock.AwaitWaiters(1));
  clock.Advance(999);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(space.GetTotalNumCompletedGcs(), n);
  clock.Advance(1);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(space.GetTotalNumCompletedGcs(), n + 1);
  space.StopGc();
}

// Once a collection has marked and nothing it would see changed since, the
// next would free nothing: the collector waits without a period, and the
// clock's passing collects nothing. A change wakes it, the lock taken, an
// object registered, a stack popped without the lock, and the collection
// comes one period after the change, with what the change made garbage.
TEST(GarbageCollectorThreadTest, AtRestTheCollectorWaitsForAChangeThenAPeriod) {
  GcLog log(3);
  ManualClock clock;
  CSpace space(1000, {}, clock);
  CSpaceSwitch current(&space);
  OpenCSpaceStack();
  CSpaceStack_Push(NewNode(space, &log, 0)->AsIObject());
  ASSERT_TRUE(clock.AwaitWaiters(1));
  clock.Advance(1000);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  ASSERT_EQ(space.GetTotalNumCompletedGcs(), 1);
  EXPECT_TRUE(space.IsGcWaitingForChange());
  clock.Advance(5000);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(space.GetTotalNumCompletedGcs(), 1);

  struct Change {
    const char* what;
    std::function<void()> make;
    int32 freed;  // the tag of what it made garbage, -1 none
  };
  const Change changes[] = {
      {"a stack popped", [] { CSpaceStack_Pop(1); }, 0},
      {"the lock taken", [&] { CSpaceLock lock(&space, ECSpaceLockMode::Exclusive); }, -1},
      {"an object registered", [&] { NewNode(space, &log, 1); }, 1},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    clock.Advance(250);  // anywhere in the collector's rest
    c.make();
    ASSERT_TRUE(clock.AwaitWaiters(1));
    EXPECT_FALSE(space.IsGcWaitingForChange());
    const int64 n = space.GetTotalNumCompletedGcs();
    clock.Advance(999);
    ASSERT_TRUE(clock.AwaitWaiters(1));
    EXPECT_EQ(space.GetTotalNumCompletedGcs(), n);
    if (c.freed >= 0) {
      EXPECT_EQ(log.destroyCount[c.freed], 0);
    }
    clock.Advance(1);
    ASSERT_TRUE(clock.AwaitWaiters(1));
    EXPECT_EQ(space.GetTotalNumCompletedGcs(), n + 1);
    if (c.freed >= 0) {
      EXPECT_EQ(log.destroyCount[c.freed], 1);
    }
    EXPECT_TRUE(space.IsGcWaitingForChange());
  }
  space.StopGc();
  CloseCSpaceStack();
}

struct ThreadFnContext {
  std::atomic<int32> calls{0};
  char threadName[32] = {};  // read after the thread is joined
  std::atomic<CSpace*> space{nullptr};
};

void CustomCollector(void* context, CSpace* space) {
  auto& c = *static_cast<ThreadFnContext*>(context);
  pthread_getname_np(pthread_self(), c.threadName, sizeof c.threadName);
  c.space = space;
  ++c.calls;
  while (space->WaitForGarbageCollect()) space->SynchronousGc();
}

TEST(GarbageCollectorThreadTest, ThreadFunctionReplacesTheLoop) {
  ThreadFnContext context;
  {
    CSpace space(5, GCThreadFn{&context, &CustomCollector});
    EXPECT_TRUE(WaitUntil([&] { return space.GetTotalNumCompletedGcs() >= 1; }));
    { CSpaceLock lock(&space, ECSpaceLockMode::Exclusive); }  // a change: another collection
    EXPECT_TRUE(WaitUntil([&] { return space.GetTotalNumCompletedGcs() >= 2; }));
    EXPECT_EQ(context.space.load(), &space);
  }  // destroying the space stops and joins the thread
  EXPECT_EQ(context.calls.load(), 1);
  EXPECT_STREQ(context.threadName, "Garbage Collect");
}

// The reflected wait is a plain period, whether or not anything changed: a
// thread function built on it collects once a period on a quiet space. A
// caller on another thread returns after one period and takes no wake meant
// for the collector, which stays at rest and is still woken by a change.
TEST(GarbageCollectorThreadTest, WaitForGarbageCollectWaitsOnePeriodOnAQuietSpace) {
  ManualClock clock;
  {
    ThreadFnContext context;
    CSpace space(1000, GCThreadFn{&context, &CustomCollector}, clock);
    for (int64 n = 1; n <= 3; ++n) {
      ASSERT_TRUE(clock.AwaitWaiters(1));
      ASSERT_EQ(clock.CountWaitersWithoutLimit(), 0) << "period " << n;
      clock.Advance(1000);
      ASSERT_TRUE(clock.AwaitWaiters(1));
      ASSERT_EQ(space.GetTotalNumCompletedGcs(), n);
    }
  }
  CSpace space(1000, {}, clock);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  clock.Advance(1000);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  ASSERT_EQ(space.GetTotalNumCompletedGcs(), 1);
  ASSERT_TRUE(space.IsGcWaitingForChange());
  std::atomic<int32> answer{-1};
  std::thread caller([&] { answer = space.WaitForGarbageCollect() ? 1 : 0; });
  ASSERT_TRUE(clock.AwaitWaiters(2));
  EXPECT_EQ(clock.CountWaitersWithoutLimit(), 1) << "only the collector at rest";
  clock.Advance(1000);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  caller.join();
  EXPECT_EQ(answer.load(), 1);
  EXPECT_EQ(space.GetTotalNumCompletedGcs(), 1);
  { CSpaceLock lock(&space, ECSpaceLockMode::Exclusive); }
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_FALSE(space.IsGcWaitingForChange());
  clock.Advance(1000);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(space.GetTotalNumCompletedGcs(), 2);
  space.StopGc();
  EXPECT_EQ(space.WaitForGarbageCollect(), false);
}

// A collector thread that drops its own temporary from its stack (without
// the lock) just after a collection marked: the change comes before the
// collector looks for rest, so nothing wakes it, and its look must see it.
struct PopAfterFirstContext {
  GcLog log{1};
};

void PopsAfterTheFirstCollection(void* context, CSpace* space) {
  auto& c = *static_cast<PopAfterFirstContext*>(context);
  CSpaceSwitch current(space);
  OpenCSpaceStack();
  CSpaceStack_Push(NewNode(*space, &c.log, 0)->AsIObject());
  bool popped = false;
  while (space->WaitForNextCollection()) {
    space->SynchronousGc();
    if (!popped) CSpaceStack_Pop(1);
    popped = true;
  }
  CloseCSpaceStack();
}

TEST(GarbageCollectorThreadTest, AChangeWithoutTheLockAfterTheMarkingIsCollectedAPeriodLater) {
  PopAfterFirstContext context;
  ManualClock clock;
  CSpace space(1000, GCThreadFn{&context, &PopsAfterTheFirstCollection}, clock);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  clock.Advance(1000);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(space.GetTotalNumCompletedGcs(), 1);
  EXPECT_EQ(context.log.destroyCount[0], 0) << "on the stack";
  EXPECT_EQ(clock.CountWaitersWithoutLimit(), 0) << "the pop is a change: no rest";
  clock.Advance(1000);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_EQ(space.GetTotalNumCompletedGcs(), 2);
  EXPECT_EQ(context.log.destroyCount[0], 1);
  EXPECT_TRUE(space.IsGcWaitingForChange());
  space.StopGc();
}

// Mutators link and unlink objects under the lock while the collector runs
// back to back; the ThreadSanitizer build runs this as its stress test. Each
// mutator makes a fixed number of changes, and goes on until the collector
// has completed a few collections beside them.
TEST(GarbageCollectorThreadTest, MutatorsAndCollectorShareTheSpace) {
  constexpr int32 kMutators = 4;
  constexpr int64 kChanges = 2000;
  constexpr int64 kCollections = 5;
  CSpace space(-1);
  Node* root = nullptr;
  {
    // Under the lock: the collector is already running.
    CSpaceSwitch current(&space);
    CSpaceLock lock(&space, ECSpaceLockMode::Exclusive);
    root = NewNode(space);
    space.AddGcRoot(root->AsIObject());
    for (int32 i = 0; i < 64; ++i) root->strong.push_back(NewNode(space)->AsIObject());
  }
  std::atomic<int64> operations{0};
  std::vector<std::thread> mutators;
  for (int32 t = 0; t < kMutators; ++t) {
    mutators.emplace_back([&, t] {
      CSpaceSwitch current(&space);
      OpenCSpaceStack();
      std::mt19937 random(t);
      for (int64 i = 0; i < kChanges || space.GetTotalNumCompletedGcs() < kCollections; ++i) {
        // Made outside the lock, kept on the thread's stack until linked.
        Node* made = new Node;
        CSpaceStack_Push(made->AsIObject());
        space.RegisterGcObject(made->AsIObject());
        CSpaceLock lock(&space, ECSpaceLockMode::Exclusive);
        CSpaceStack_Pop(1);
        // Walk a random path from the root, then hang the new object there
        // or drop a reference.
        Node* at = root;
        for (int32 depth = 0; depth < 4 && !at->strong.empty(); ++depth) {
          EXPECT_EQ(at->magic, kAlive);
          at = static_cast<Node*>(at->strong[random() % at->strong.size()].Object);
        }
        for (AnyInterface& e : at->evictable) {
          if (e) SetTouched(AsIObject(e));
        }
        switch (random() % 4) {
          case 0:
            if (!at->strong.empty()) at->strong.erase(at->strong.begin() + random() % at->strong.size());
            break;
          case 1:
            at->evictable.push_back(made->AsIObject());
            SetEvictableObjectSizeInBytes(made->AsIObject(), 4096);
            break;
          default:
            at->strong.push_back(made->AsIObject());
        }
        if (root->strong.size() < 8) root->strong.push_back(made->AsIObject());
        ++operations;
      }
      CloseCSpaceStack();
    });
  }
  for (std::thread& m : mutators) m.join();
  EXPECT_GE(operations.load(), kMutators * kChanges);
  EXPECT_GE(space.GetTotalNumCompletedGcs(), kCollections);
  space.StopGc();
  CSpaceSwitch current(&space);
  space.SynchronousGc();
  // Everything still reachable is alive.
  std::vector<Node*> work{root};
  int64 seen = 0;
  while (!work.empty() && seen < 1000000) {
    Node* n = work.back();
    work.pop_back();
    ASSERT_EQ(n->magic, kAlive);
    ++seen;
    for (const AnyInterface& r : n->strong) work.push_back(static_cast<Node*>(r.Object));
  }
}

}  // namespace
}  // namespace orvo
