// The pause a collection imposes on mutators: how long it holds the space
// lock (marking and OnGarbageCollect) for populations of 10^4 to 10^6
// reachable objects, to be read against a 16 ms frame. The sweep runs after
// the lock is released and is reported separately as the whole collection.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ThreadState.h"

using namespace orvo;

namespace {

using Clock = std::chrono::steady_clock;

class Node : public IObjectBaseMixin<Node> {
 public:
  std::vector<AnyInterface> children;
  void VisitObjects(IObjectVisitor& v) { VisitPtrVector(v, children); }
};

// The first object marked: the start of the locked part of a collection.
class Root : public IObjectBaseMixin<Root> {
 public:
  Node* tree = nullptr;
  Clock::time_point visited;
  void VisitObjects(IObjectVisitor& v) {
    visited = Clock::now();
    VisitPtr(v, tree->AsIObject());
  }
};

// Garbage registered last: its OnGarbageCollect is the last call made under
// the lock.
class Sentinel : public IObjectBaseMixin<Sentinel> {
 public:
  Clock::time_point* collected = nullptr;
  void OnGarbageCollect() { *collected = Clock::now(); }
};

// A tree of n nodes with 16 children per node.
Node* MakeTree(CSpace& space, int64 n) {
  std::vector<Node*> nodes;
  nodes.reserve(n);
  for (int64 i = 0; i < n; ++i) {
    auto* node = new Node;
    space.RegisterGcObject(node->AsIObject());
    if (i > 0) nodes[(i - 1) / 16]->children.push_back(node->AsIObject());
    nodes.push_back(node);
  }
  return nodes[0];
}

void BM_CollectionPause(benchmark::State& state) {
  CSpace space;
  CSpaceSwitch current(&space);
  Root root;
  space.RegisterNonGcObject(root.AsIObject());
  root.tree = MakeTree(space, state.range(0));
  space.AddGcRoot(root.AsIObject());
  double worstMs = 0, totalMs = 0;
  for (auto _ : state) {
    Clock::time_point collected;
    auto* sentinel = new Sentinel;
    sentinel->collected = &collected;
    space.RegisterGcObject(sentinel->AsIObject());
    const Clock::time_point start = Clock::now();
    space.SynchronousGc();
    const double whole = std::chrono::duration<double>(Clock::now() - start).count();
    const double pause = std::chrono::duration<double>(collected - root.visited).count();
    state.SetIterationTime(pause);
    worstMs = std::max(worstMs, pause * 1e3);
    totalMs += whole * 1e3;
  }
  state.counters["worst_pause_ms"] = worstMs;
  state.counters["collection_ms"] = totalMs / static_cast<double>(state.iterations());
  state.counters["frame_16ms_fraction"] = worstMs / 16.0;
  space.RemoveGcRoot(root.AsIObject());
}
BENCHMARK(BM_CollectionPause)->Arg(10000)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
