// Cost of the dependency graph's two hot paths: recording reads inside an
// evaluation, and invalidating a node read by many dependents.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/DGNode.h"
#include "ovObject/IObject.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Path.h"

using namespace orvo;

namespace {

class Source : public DGIndepNode {
 public:
  int Get() {
    ReadBarrier();
    return value;
  }
  int value = 1;
};

// Reads every source once per recalculation.
class Reader : public DGDepNode {
 public:
  explicit Reader(std::vector<std::unique_ptr<Source>>& sources) : sources_(sources) {}
  bool Recalculate() override {
    int sum = 0;
    for (auto& s : sources_) sum += s->Get();
    benchmark::DoNotOptimize(sum);
    return true;
  }

 private:
  std::vector<std::unique_ptr<Source>>& sources_;
};

std::vector<std::unique_ptr<Source>> MakeSources(int n) {
  std::vector<std::unique_ptr<Source>> v;
  for (int i = 0; i < n; ++i) v.push_back(std::make_unique<Source>());
  return v;
}

// One recalculation that reads `reads` independent nodes: each read touches
// the node in the least-recently-used list and records an edge; the
// invalidation before it drops the previous edges.
void BM_ReadBarrierInsideEvaluation(benchmark::State& state) {
  CSpace space;
  CSpaceSwitch current(&space);
  const int reads = static_cast<int>(state.range(0));
  auto sources = MakeSources(reads);
  Reader reader(sources);
  for (auto _ : state) {
    reader.Invalidate();
    reader.Evaluate();
  }
  state.SetItemsProcessed(state.iterations() * reads);
  space.EvictAllDgsNodes();
}
BENCHMARK(BM_ReadBarrierInsideEvaluation)->Arg(1)->Arg(100)->Arg(10000);

// The same with model fields: each read finds the field's node in the
// object's index tree by its path (two steps deep) before the barrier.
class Model : public IObjectBaseMixin<Model> {};

class ModelReader : public DGDepNode {
 public:
  ModelReader(Model& model, std::vector<Path>& paths) : model_(model), paths_(paths) {}
  bool Recalculate() override {
    for (const Path& p : paths_) ModelFieldReadBarrier(p, model_.AsIObject());
    return true;
  }

 private:
  Model& model_;
  std::vector<Path>& paths_;
};

void BM_ModelFieldReadBarrierInsideEvaluation(benchmark::State& state) {
  Model model;
  CSpace space;
  CSpaceSwitch current(&space);
  const int reads = static_cast<int>(state.range(0));
  std::vector<Path> paths;
  for (int i = 0; i < reads; ++i) paths.push_back(Path::MakeIndices({static_cast<uint32>(i % 16), static_cast<uint32>(i / 16)}));
  ModelReader reader(model, paths);
  reader.Evaluate();  // makes the nodes
  for (auto _ : state) {
    reader.Invalidate();
    reader.Evaluate();
  }
  state.SetItemsProcessed(state.iterations() * reads);
  space.EvictAllDgsNodes();
}
BENCHMARK(BM_ModelFieldReadBarrierInsideEvaluation)->Arg(1)->Arg(100)->Arg(10000);

// Invalidating one independent node read by n dependents; the dependents
// are read again (untimed) so that every round starts from clean edges.
void BM_InvalidationFanOut(benchmark::State& state) {
  CSpace space;
  CSpaceSwitch current(&space);
  const int n = static_cast<int>(state.range(0));
  auto sources = MakeSources(1);
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < n; ++i) readers.push_back(std::make_unique<Reader>(sources));
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& r : readers) r->Evaluate();
    state.ResumeTiming();
    sources[0]->InvalidateDependents();
  }
  state.SetItemsProcessed(state.iterations() * n);
  space.EvictAllDgsNodes();
}
BENCHMARK(BM_InvalidationFanOut)->RangeMultiplier(10)->Range(1, 10000);

}  // namespace
