/*
 * Exercises the graph that keeps cached values in step with the values they were computed from.
 * Reading a node during an evaluation records an edge to the reader and puts the node at the
 * recently used end of the space's list; changing or evicting it marks its dependents, and nothing
 * is recomputed until the next read. A dirty node first checks its inputs, while a stale one
 * recalculates. Field and CachedInt are the stored and the computed node used throughout, with
 * counters that let the tests tell a recalculation from a cached answer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/DGNode.h"
#include "ovObject/DGSystem.h"
#include "ovObject/DGValueNode.h"
#include "ovObject/ThreadState.h"

namespace orvo {
namespace {

// A stored value guarded by an independent node.
class Field : public DGIndepNode {
 public:
  explicit Field(int v = 0) : value_(v) {}
  int Get() {
    // Must come with every read: it records the edge to the node under evaluation and marks this
    // one as recently used. Without it a reader would not hear of a later Set().
    ReadBarrier();
    return value_;
  }
  void Set(int v) {
    // Marks the readers and drops their edges before the value changes. No reader recalculates
    // here, so the next Get() on one of them sees the new value.
    InvalidateDependents();
    value_ = v;
  }
  void OnEvict() override { ++evictions; }
  int evictions = 0;

 private:
  int value_;
};

// A cached value computed by a function; counts recalculations and
// invalidation notices.
class CachedInt : public DGDepNode {
 public:
  explicit CachedInt(std::function<int()> fn) : fn_(std::move(fn)) {}
  int Get() {
    // Brings value_ up to date if the node is dirty or stale. If it throws, no old value is
    // returned.
    Evaluate();
    return value_;
  }
  bool Recalculate() override {
    ++recalculations;
    // Runs before anything is stored, so when fn_ throws, value_ keeps its previous content.
    int v = fn_();
    bool changed = v != value_;
    value_ = v;
    // Tells the graph whether readers that are only dirty have to recalculate. As value_ starts at
    // -1, a first result of -1 would count as unchanged.
    return changed;
  }
  void OnInvalidated() override { ++invalidations; }
  void OnEvict() override { ++evictions; }
  // Asked by TryEvictDgsNodes. Evict() and EvictAllDgsNodes() go ahead without asking.
  bool CanEvict() override { return evictable; }

  int recalculations = 0;
  int invalidations = 0;
  int evictions = 0;
  bool evictable = true;

 private:
  std::function<int()> fn_;
  int value_ = -1;
};

class DependencyGraphTest : public ::testing::Test {
 protected:
  DGSystem& System() { return space_.GetDGSystem(); }
  static bool Flag(const DGBaseNode& n, int32 f) { return (n.GetFlags() & f) != 0; }

  CSpace space_;
  // Reading a node needs a current space on the thread, as its list and the evaluation state
  // belong to that space's DGSystem.
  CSpaceSwitch current_{&space_};
};

TEST_F(DependencyGraphTest, NodesStartWithTheirFlags) {
  Field f;
  CachedInt c([] { return 0; });
  EXPECT_EQ(f.GetFlags(), 0);
  // A dependent node starts out dirty and stale, so its first read computes the value.
  EXPECT_EQ(c.GetFlags(), DGF_DEPENDENT | DGF_DIRTY | DGF_STALE);
}

TEST_F(DependencyGraphTest, ValueFromTwoFieldsRecalculatesOnceAfterChangesAndOnlyWhenRead) {
  Field a(1), b(2);
  CachedInt sum([&] { return a.Get() + b.Get(); });
  EXPECT_EQ(sum.Get(), 3);
  EXPECT_EQ(sum.Get(), 3);
  EXPECT_EQ(sum.recalculations, 1);
  EXPECT_EQ(sum.CountInputEdges(), 2);

  a.Set(10);
  EXPECT_TRUE(Flag(sum, DGF_DIRTY) && Flag(sum, DGF_STALE));
  // Invalidation drops the input edges, which the next recalculation records anew. So the
  // b.Set(20) below no longer finds sum as a dependent, and the notice count stays at 1.
  EXPECT_FALSE(sum.HasInputs());
  EXPECT_EQ(sum.recalculations, 1) << "nothing recalculates until read";
  b.Set(20);
  EXPECT_EQ(sum.recalculations, 1);
  EXPECT_EQ(sum.invalidations, 1) << "a dirty node hears of invalidation once";

  EXPECT_EQ(sum.Get(), 30);
  EXPECT_EQ(sum.Get(), 30);
  EXPECT_EQ(sum.recalculations, 2);
  EXPECT_EQ(sum.GetFlags(), DGF_DEPENDENT | DGF_IN_LRU);

  b.Set(5);
  EXPECT_EQ(sum.Get(), 15);
  EXPECT_EQ(sum.recalculations, 3);
}

TEST_F(DependencyGraphTest, StalenessRunsDownToEveryDependent) {
  Field a(2);
  CachedInt parity([&] { return a.Get() % 2; });
  CachedInt label([&] { return parity.Get() * 10; });
  EXPECT_EQ(label.Get(), 0);

  // From 2 to 4 the parity stays 0, yet label recalculates too: without DGF_NO_STALE_PROPAGATION
  // its reader is made stale whatever the result.
  a.Set(4);
  EXPECT_TRUE(Flag(parity, DGF_STALE));
  EXPECT_TRUE(Flag(label, DGF_STALE));
  EXPECT_EQ(label.Get(), 0);
  EXPECT_EQ(parity.recalculations, 2);
  EXPECT_EQ(label.recalculations, 2);
}

TEST_F(DependencyGraphTest, UnchangedRecalculationLeavesDependentsClean) {
  Field a(2);
  CachedInt parity([&] { return a.Get() % 2; });
  // With this flag a change further up makes the readers dirty but not stale, so they can be
  // cleared without recalculating.
  parity.SetFlags(parity.GetFlags() | DGF_NO_STALE_PROPAGATION);
  CachedInt label([&] { return parity.Get() * 10; });
  CachedInt top([&] { return label.Get() + 1; });
  EXPECT_EQ(top.Get(), 1);

  a.Set(4);
  EXPECT_TRUE(Flag(parity, DGF_STALE));
  EXPECT_TRUE(Flag(label, DGF_DIRTY) && Flag(top, DGF_DIRTY));
  EXPECT_FALSE(Flag(label, DGF_STALE)) << "readers behind a change detector only check their inputs";
  EXPECT_FALSE(Flag(top, DGF_STALE));
  // The read goes up the chain: top checks label, label checks parity, and parity recalculates 4 %
  // 2 = 0, the same as before. So label and top just lose their dirty flag.
  EXPECT_EQ(top.Get(), 1);
  EXPECT_EQ(parity.recalculations, 2);
  EXPECT_EQ(label.recalculations, 1);
  EXPECT_EQ(top.recalculations, 1);
  EXPECT_FALSE(Flag(label, DGF_DIRTY) || Flag(top, DGF_DIRTY));

  a.Set(5);
  // Now 5 % 2 = 1 differs from 0, so label becomes 10 and top 11, each with one more
  // recalculation.
  EXPECT_EQ(top.Get(), 11);
  EXPECT_EQ(label.recalculations, 2);
  EXPECT_EQ(top.recalculations, 2);

  parity.Invalidate();  // a direct invalidation still makes its readers stale
  EXPECT_TRUE(Flag(label, DGF_STALE) && Flag(top, DGF_STALE));
}

// A cached value by the shared rule, counting its computations.
template <bool detect>
class CountedValue final : public DGValueNode<int, detect> {
 public:
  explicit CountedValue(std::function<int()> fn) : fn_(std::move(fn)) {}
  // Lets the stored value go on eviction, where CachedInt keeps its own. The this-> is needed
  // because the base class depends on the template parameter.
  void OnEvict() override { this->Release(); }
  int computations = 0;

 private:
  int ComputeValue() override {
    ++computations;
    return fn_();
  }
  std::function<int()> fn_;
};

struct ValueNodeCase {
  const char* what;
  bool detect;
  int first, second;  // the input before and after one change
  int readerRecalcs;  // of a reader behind the change-detecting node
};

class ValueNodeTest : public DependencyGraphTest, public ::testing::WithParamInterface<ValueNodeCase> {
 protected:
  template <bool detect>
  void Run(const ValueNodeCase& c) {
    Field input(c.first);
    CountedValue<detect> node([&] { return input.Get(); });
    // Makes the reader dirty only, so whether it recalculates depends on what the node reports
    // about its value.
    node.SetFlags(node.GetFlags() | DGF_NO_STALE_PROPAGATION);
    CachedInt reader([&] { return node.Get() + 100; });

    EXPECT_FALSE(node.HoldsValue());
    EXPECT_EQ(reader.Get(), c.first + 100);
    EXPECT_EQ(reader.Get(), c.first + 100);
    EXPECT_EQ(node.computations, 1);
    EXPECT_TRUE(node.HoldsValue());
    // Held() gives the stored value without evaluating, so it can be looked at without disturbing
    // the counts.
    EXPECT_EQ(node.Held(), c.first);

    input.Set(c.second);
    EXPECT_EQ(node.Held(), c.first) << "nothing is computed until read";
    EXPECT_EQ(reader.Get(), c.second + 100);
    EXPECT_EQ(node.Get(), c.second);
    EXPECT_EQ(reader.Get(), c.second + 100);
    EXPECT_EQ(node.computations, 2) << "once per invalidation";
    EXPECT_EQ(node.Held(), c.second);
    // For 2 to 2, the detecting node reports no change and the reader stays at 1 recalculation.
    // The other node reports a change for the same input, so its reader goes to 2.
    EXPECT_EQ(reader.recalculations, c.readerRecalcs);

    // A node that let its value go counts its next value as a change, even
    // one equal to what it held.
    node.Evict();
    EXPECT_FALSE(node.HoldsValue());
    EXPECT_EQ(node.Held(), 0);
    // The released value reads as 0, and in the case "DetectedUnchangedDefault" the new value is 0
    // as well. It still has to count as a change, so comparing values alone would not do.
    EXPECT_TRUE(node.Recalculate());
    // Here the previous value is held and equal, so only the node without detection reports a
    // change.
    EXPECT_EQ(node.Recalculate(), !detect);
    EXPECT_EQ(node.Held(), c.second);
  }
};

TEST_P(ValueNodeTest, RecalculatesOncePerInvalidationStoresAndDetectsWhereAsked) {
  const ValueNodeCase& c = GetParam();
  // detect is a template argument, so the runtime field has to choose between the two
  // instantiations.
  if (c.detect) Run<true>(c);
  else Run<false>(c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueNodeTest,
    ::testing::Values(ValueNodeCase{"DetectedUnchanged", true, 2, 2, 1},
                      ValueNodeCase{"DetectedUnchangedDefault", true, 0, 0, 1},
                      ValueNodeCase{"DetectedChange", true, 2, 3, 2},
                      ValueNodeCase{"UndetectedUnchanged", false, 2, 2, 2},
                      ValueNodeCase{"UndetectedChange", false, 2, 3, 2}),
    [](const ::testing::TestParamInfo<ValueNodeCase>& info) { return std::string(info.param.what); });

TEST_F(DependencyGraphTest, SelfReadThrowsCycleUntilInvalidated) {
  bool readSelf = true;
  CachedInt* self = nullptr;
  CachedInt node([&] { return readSelf ? self->Get() : 7; });
  self = &node;

  EXPECT_THROW(node.Get(), CycleException);
  EXPECT_TRUE(Flag(node, DGF_CYCLE));
  EXPECT_THROW(node.Get(), CycleException);
  EXPECT_EQ(node.recalculations, 1) << "a node that met a cycle rethrows without recalculating";
  EXPECT_EQ(System().GetNodeUnderEvaluation(), nullptr);

  // A plain variable that the graph does not know about, so changing it leaves the node's cycle
  // mark in place.
  readSelf = false;
  EXPECT_THROW(node.Get(), CycleException) << "still marked until invalidated";
  node.Invalidate();
  EXPECT_EQ(node.Get(), 7);
  EXPECT_FALSE(Flag(node, DGF_CYCLE));
}

TEST_F(DependencyGraphTest, MutualCycleMarksBothAndIsIgnoredWhenCheckingInputs) {
  Field gate(1);
  CachedInt* pb = nullptr;
  // The gate is read before b, so a has it as an input by the time the cycle is met.
  CachedInt a([&] { return gate.Get() ? pb->Get() : 3; });
  CachedInt b([&] { return a.Get() + 1; });
  pb = &b;

  EXPECT_THROW(a.Get(), CycleException);
  EXPECT_TRUE(Flag(a, DGF_CYCLE));
  EXPECT_TRUE(Flag(b, DGF_CYCLE));
  EXPECT_THROW(b.Get(), CycleException);

  // A node that met a cycle rethrows until it is invalidated, so the 3 below shows that the gate's
  // edge to a outlasted the exception. With the gate at 0, a no longer reads b, and b becomes 3 +
  // 1 = 4.
  gate.Set(0);
  EXPECT_EQ(a.Get(), 3);
  EXPECT_EQ(b.Get(), 4);
  EXPECT_FALSE(Flag(a, DGF_CYCLE));
  EXPECT_FALSE(Flag(b, DGF_CYCLE));
}

TEST_F(DependencyGraphTest, FailedRecalculationRestoresStateAndRetries) {
  Field a(1);
  bool fail = true;
  CachedInt inner([&] {
    // Read before the failure, so there is an edge that the failed recalculation must drop again.
    int v = a.Get();
    if (fail) throw std::runtime_error("boom");
    return v;
  });
  CachedInt outer([&] { return inner.Get() + 100; });

  EXPECT_THROW(outer.Get(), std::runtime_error);
  EXPECT_EQ(System().GetNodeUnderEvaluation(), nullptr);
  for (CachedInt* n : {&inner, &outer}) {
    // DGF_EVALUATING has to be cleared as well, or the next read would look like a cycle instead
    // of a retry.
    EXPECT_EQ(n->GetFlags() & (DGF_DIRTY | DGF_STALE | DGF_EVALUATING), DGF_DIRTY | DGF_STALE);
  }
  EXPECT_FALSE(inner.HasInputs()) << "reads of a failed recalculation are dropped";
  EXPECT_FALSE(a.HasDependents());

  fail = false;
  EXPECT_EQ(outer.Get(), 101);
  // The failed attempt counts too: one that threw and one that succeeded.
  EXPECT_EQ(inner.recalculations, 2);
  a.Set(2);
  EXPECT_EQ(outer.Get(), 102);
}

TEST_F(DependencyGraphTest, FailingInputLeavesReaderDirtyAndRetriesOnNextRead) {
  Field a(1);
  bool fail = false;
  CachedInt inner([&] {
    int v = a.Get();
    if (fail) throw std::runtime_error("boom");
    return v;
  });
  CachedInt outer([&] { return inner.Get() * 2; });
  EXPECT_EQ(outer.Get(), 2);

  // Make outer only dirty (through a node that stops stale propagation).
  inner.SetFlags(inner.GetFlags() | DGF_NO_STALE_PROPAGATION);
  fail = true;
  a.Set(3);
  EXPECT_FALSE(Flag(outer, DGF_STALE));
  // outer is dirty but not stale, so it brings its input up to date first and meets the exception
  // there. It has to stay dirty, or the next read would return the old 2.
  EXPECT_THROW(outer.Get(), std::runtime_error);
  EXPECT_EQ(System().GetNodeUnderEvaluation(), nullptr);
  EXPECT_TRUE(Flag(outer, DGF_DIRTY));
  EXPECT_FALSE(Flag(outer, DGF_EVALUATING));

  fail = false;
  EXPECT_EQ(outer.Get(), 6);
}

TEST_F(DependencyGraphTest, EdgesAreRecordedPerRead) {
  Field a(1);
  CachedInt twice([&] { return a.Get() + a.Get(); });
  twice.Get();
  // Edges are not merged: the two reads of the same field give two edges, and one Set() removes
  // both.
  EXPECT_EQ(twice.CountInputEdges(), 2);
  EXPECT_EQ(a.CountDependentEdges(), 2);
  a.Set(2);
  EXPECT_EQ(a.CountDependentEdges(), 0);
}

TEST_F(DependencyGraphTest, ReadingOutsideAnEvaluationListsTheNodeWithoutEdges) {
  Field a(1);
  EXPECT_FALSE(a.IsInLruList());
  a.Get();
  EXPECT_TRUE(a.IsInLruList());
  // No node is under evaluation, so there is no reader to link to; the read counts only as use.
  EXPECT_FALSE(a.HasDependents());
  EXPECT_EQ(System().GetNumLruNodes(), 1);
}

TEST_F(DependencyGraphTest, TouchingMovesNodesToTheMostRecentlyUsedEnd) {
  Field a, b, c;
  a.Get();
  b.Get();
  c.Get();
  a.Get();
  std::vector<DGBaseNode*> order;
  // Walks from the oldest node to the newest. Reading a, b, c and then a again moves a to the end.
  for (DGBaseNode* n = System().GetLeastRecentlyUsed(); n; n = DGSystem::GetMoreRecentlyUsed(n)) order.push_back(n);
  EXPECT_EQ(order, (std::vector<DGBaseNode*>{&b, &c, &a}));
}

TEST_F(DependencyGraphTest, EvictionInvalidatesFirstSoDependentsBecomeStale) {
  Field a(1);
  CachedInt c([&] { return a.Get(); });
  c.Get();
  // Eviction counts as a change for the readers: c goes stale although the field's number is the
  // same.
  a.Evict();
  EXPECT_FALSE(a.IsInLruList());
  EXPECT_EQ(a.evictions, 1);
  EXPECT_TRUE(Flag(c, DGF_STALE));
  EXPECT_FALSE(a.HasDependents());
  a.Evict();
  EXPECT_EQ(a.evictions, 1) << "a node that is not listed is left alone";

  c.Evict();
  EXPECT_EQ(c.evictions, 1);
  EXPECT_EQ(System().GetNumLruNodes(), 0);
  EXPECT_EQ(c.Get(), 1);
  EXPECT_EQ(c.recalculations, 2);
}

TEST_F(DependencyGraphTest, RetentionKeepsTheMostRecentlyReadNodes) {
  std::vector<std::unique_ptr<Field>> fields;
  for (int i = 0; i < 20000; ++i) fields.push_back(std::make_unique<Field>(i));
  CachedInt reader([&] {
    int s = 0;
    for (auto& f : fields) s += f->Get();
    return s;
  });
  reader.Get();
  for (auto& f : fields) f->Get();  // the reader itself is now the oldest
  EXPECT_EQ(System().GetNumLruNodes(), 20001);

  // Returns the number of nodes left, not the number evicted. Of 20001 nodes 10001 go: the reader
  // and the fields 0 to 9999, which makes fields[10000] the oldest.
  EXPECT_EQ(space_.TryEvictDgsNodes(space_.GetMaxNumDgsNodesToRetain()), 10000);
  EXPECT_EQ(space_.GetMaxNumDgsNodesToRetain(), 10000);
  EXPECT_EQ(System().GetNumLruNodes(), 10000);
  EXPECT_EQ(reader.evictions, 1);
  EXPECT_EQ(fields[9999]->evictions, 1);
  EXPECT_EQ(fields[10000]->evictions, 0);
  EXPECT_EQ(System().GetLeastRecentlyUsed(), fields[10000].get());

  EXPECT_EQ(space_.TryEvictDgsNodes(20000), 10000) << "nothing to do below the limit";
}

TEST_F(DependencyGraphTest, TryEvictKeepsAgentsAndExaminesEachNodeOnce) {
  std::vector<std::unique_ptr<CachedInt>> agents;
  for (int i = 0; i < 3; ++i) {
    agents.push_back(std::make_unique<CachedInt>([] { return 1; }));
    agents.back()->evictable = false;
    agents.back()->Get();
  }
  // The limit of 0 cannot be met, as all three nodes refuse. The call has to stop after looking at
  // each once, and it leaves their order as it was.
  EXPECT_EQ(space_.TryEvictDgsNodes(0), 3);
  EXPECT_EQ(System().GetLeastRecentlyUsed(), agents[0].get());
  for (auto& a : agents) EXPECT_EQ(a->evictions, 0);

  Field f;
  f.Get();
  // Four nodes are listed and only f agrees to go, so three remain.
  EXPECT_EQ(space_.TryEvictDgsNodes(0), 3);
  EXPECT_EQ(f.evictions, 1);

  space_.EvictAllDgsNodes();  // does not ask
  EXPECT_EQ(System().GetNumLruNodes(), 0);
  for (auto& a : agents) EXPECT_EQ(a->evictions, 1);
}

TEST_F(DependencyGraphTest, LongChainsInvalidateWithoutRecursion) {
  // Deep enough that marking dependents by recursive calls could run out of thread stack.
  constexpr int kLength = 200000;
  Field root(1);
  std::vector<std::unique_ptr<CachedInt>> chain;
  chain.reserve(kLength);
  for (int i = 0; i < kLength; ++i) {
    // Node i reads node i - 1, and node 0 reads root. The index is captured by value because i
    // changes with the loop.
    chain.push_back(std::make_unique<CachedInt>([i, &root, &chain] { return i ? chain[i - 1]->Get() : root.Get(); }));
    chain.back()->Get();  // built bottom up, so each evaluation stays shallow
  }
  root.Set(2);
  EXPECT_TRUE(Flag(*chain.front(), DGF_STALE));
  EXPECT_TRUE(Flag(*chain.back(), DGF_STALE));
  EXPECT_EQ(chain.back()->invalidations, 1);
  EXPECT_FALSE(root.HasDependents());
  space_.EvictAllDgsNodes();
}

TEST_F(DependencyGraphTest, DestroyedInputLeavesItsReadersStale) {
  auto a = std::make_unique<Field>(1);
  // reset() sets the pointer to null before it destroys the field, so a later evaluation takes the
  // 0 branch.
  CachedInt c([&] { return a ? a->Get() : 0; });
  c.Get();
  a.reset();
  EXPECT_TRUE(Flag(c, DGF_STALE));
  EXPECT_FALSE(c.HasInputs());
  // The destroyed field has taken itself off the list, so only c is left.
  EXPECT_EQ(System().GetNumLruNodes(), 1);
  EXPECT_EQ(c.Get(), 0);
}

TEST_F(DependencyGraphTest, DescriptionDefaultsToTheAddress) {
  Field a;
  xstring d = a.GetDescription();
  // Two hexadecimal digits per byte, leading zeros included, which makes 16 characters for an
  // 8-byte pointer.
  EXPECT_EQ(d.Length(), static_cast<ssize32>(2 * sizeof(void*)));
  EXPECT_EQ(std::stoull(std::string(d.begin(), d.end()), nullptr, 16), reinterpret_cast<uintptr_t>(&a));
  for (char ch : d) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'));
}

TEST(DependencyGraphThreadTest, NodesLeaveTheListOfTheSpaceThatReadThem) {
  CSpace a, b;
  auto evicted = std::make_unique<Field>(1);
  auto destroyed = std::make_unique<Field>(2);
  // The nodes are declared after the spaces, so they are destroyed first, while the lists they may
  // still be on exist.
  Field moved(3);
  {
    CSpaceSwitch current(&a);
    evicted->Get();
    destroyed->Get();
    moved.Get();
  }
  {
    CSpaceSwitch current(&b);
    moved.Get();
  }
  // A node is on one list at a time: reading moved under b took it off a's list, which leaves 2
  // and 1.
  EXPECT_EQ(a.GetDGSystem().GetNumLruNodes(), 2);
  EXPECT_EQ(b.GetDGSystem().GetNumLruNodes(), 1);

  ASSERT_EQ(GetThreadCSpace(), nullptr);
  // No space is current here, so the node has to leave the list it is on without help from the
  // thread's state. The same goes for the destruction below.
  evicted->Evict();
  EXPECT_EQ(evicted->evictions, 1);
  destroyed.reset();
  EXPECT_EQ(a.GetDGSystem().GetNumLruNodes(), 0);
  EXPECT_EQ(b.GetDGSystem().GetLeastRecentlyUsed(), &moved);
  b.EvictAllDgsNodes();
  EXPECT_EQ(moved.evictions, 1);
}

TEST(DependencyGraphThreadTest, ReadingWithoutASpaceIsAnError) {
  ASSERT_EQ(GetThreadCSpace(), nullptr);
  EXPECT_EQ(FindThreadDGSystem(), nullptr);
  Field a;
  // The read barrier has no DGSystem to work with, so the read fails instead of returning the
  // value untracked.
  EXPECT_ANY_THROW(a.Get());
}

}  // namespace
}  // namespace orvo
