// The puzzle's deterministic core at the largest size the dialog offers,
// 61 x 82 = 5,002 pieces:
//   BuildGroups   the groups of a puzzle whose every join is set, built from
//                 the flags, beside an independent union-find that makes the
//                 same groups (leaders, group boxes, members by group, groups
//                 by leader) in the same iteration, and beside the flags
//                 merged one at a time as a merge of the board's value does
//                 (each searching the groups and moving the later ones down);
//                 `groups_vs_unionfind` is our time over the union-find's.
//   ComputeGeom   the piece geometry of a 1024 x 768 picture.
//   Layout        a new layout of every piece (joins cleared, positions
//                 written through the recorded setters).
// Each iteration of BuildGroups runs every side once, in an order that turns
// from one iteration to the next, so that a busy machine slows them alike.
//   Tessel_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/NewObject.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselLayout.h"
#include "Tessel/puzzle/TesselModel.h"
#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovTessel/OvTesselModule.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselPieceJoin.h"

namespace orvo {
namespace {

constexpr int32 kRows = 61, kCols = 82, kPieces = kRows * kCols;

std::shared_ptr<const TesselGeom> Geometry() {
  static const std::shared_ptr<const TesselGeom> geom = [] {
    auto g = std::make_shared<TesselGeom>();
    ComputeTesselGeom(*g, 1024, 768, kRows, kCols, 24, 0);
    return g;
  }();
  return geom;
}

DynArray<MTesselPieceJoin> AllJoined() {
  DynArray<MTesselPieceJoin> joins;
  joins.Resize(kPieces);
  for (int32 i = 0; i < kPieces; ++i) joins[i] = {i % kCols + 1 < kCols, i + kCols < kPieces};
  return joins;
}

// The reference: a union-find over the same flags (union by smaller root,
// path halving), then leaders, group boxes and the members of each group,
// groups ordered by leader.
struct UnionFindGroups {
  std::vector<int32> parent, leader;
  std::vector<Box2d> box;
  std::vector<std::vector<int32>> groups;

  int32 Find(int32 i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void Union(int32 a, int32 b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    if (a > b) std::swap(a, b);
    parent[b] = a;
  }
  void Build(const TesselGeom& g, const DynArray<MTesselPieceJoin>& joins) {
    const int32 n = g.NumPieces(), cols = g.NumCols;
    parent.resize(n);
    leader.resize(n);
    box.assign(g.PieceBoxes.begin(), g.PieceBoxes.end());
    for (int32 i = 0; i < n; ++i) parent[i] = i;
    for (int32 i = 0; i < n; ++i) {
      if (joins[i].JoinedOnRight && i % cols + 1 < cols) Union(i, i + 1);
      if (joins[i].JoinedOnBottom && i + cols < n) Union(i, i + cols);
    }
    groups.clear();
    std::vector<int32> slot(n, -1);
    for (int32 i = 0; i < n; ++i) {
      const int32 l = leader[i] = Find(i);
      if (slot[l] < 0) {
        slot[l] = static_cast<int32>(groups.size());
        groups.emplace_back();
      }
      groups[slot[l]].push_back(i);
      if (l != i) {
        Box2d& b = box[l];
        const Box2d& m = g.PieceBoxes[i];
        const float64 right = std::max(b.x + b.w, m.x + m.w), bottom = std::max(b.y + b.h, m.y + m.h);
        b.x = std::min(b.x, m.x);
        b.y = std::min(b.y, m.y);
        b.w = right - b.x;
        b.h = bottom - b.y;
      }
    }
  }
};

struct Side {
  const char* name;
  std::function<void()> run;
  double seconds = 0;
};

void BuildGroups(benchmark::State& state) {
  const std::shared_ptr<const TesselGeom> geom = Geometry();
  const DynArray<MTesselPieceJoin> joins = AllJoined();
  PieceGroups ours, oneByOne;
  UnionFindGroups reference;
  std::vector<Side> sides{
      {"groups", [&] { ours.Build(geom, joins); }},
      {"unionfind", [&] { reference.Build(*geom, joins); }},
      {"one_by_one",
       [&] {
         oneByOne.Build(geom, DynArray<MTesselPieceJoin>{});
         for (int32 i = 0; i < kPieces; ++i) {
           if (joins[i].JoinedOnRight && i % kCols + 1 < kCols) oneByOne.UnionPieces(i, i + 1);
           if (joins[i].JoinedOnBottom && i + kCols < kPieces) oneByOne.UnionPieces(i, i + kCols);
         }
       }},
  };
  using Clock = std::chrono::steady_clock;
  for (Side& s : sides) s.run();
  std::size_t first = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      Side& s = sides[(first + k) % sides.size()];
      const auto start = Clock::now();
      s.run();
      s.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    first = (first + 1) % sides.size();
  }
  if (ours.Groups.size() != 1 || reference.groups.size() != 1 || ours.Groups != oneByOne.Groups ||
      ours.PieceInfo[0].Box != reference.box[0])
    state.SkipWithError("the sides made different groups");
  const double n = static_cast<double>(state.iterations());
  for (const Side& s : sides) state.counters[std::string(s.name) + "_us"] = s.seconds / n * 1e6;
  state.counters["groups_vs_unionfind"] = sides[0].seconds / sides[1].seconds;
  state.counters["one_by_one_vs_unionfind"] = sides[2].seconds / sides[1].seconds;
}
BENCHMARK(BuildGroups)->Unit(benchmark::kMillisecond);

void ComputeGeom(benchmark::State& state) {
  TesselGeom g;
  for (auto _ : state) benchmark::DoNotOptimize(ComputeTesselGeom(g, 1024, 768, kRows, kCols, 24, 0));
}
BENCHMARK(ComputeGeom)->Unit(benchmark::kMillisecond);

void Layout(benchmark::State& state) {
  RegisterOvTesselModule();
  CSpace space;
  CSpaceSwitch current(&space);
  auto* model = NewRegistered<MTessel>();
  model->SetNumRows(kRows);
  model->SetNumCols(kCols);
  model->SetImage_Size(MPoint2i{1024, 768});
  TesselGeom g;
  ComputeTesselGeom(*model, g);
  for (auto _ : state) LayoutPieces(model, g, 0);
}
BENCHMARK(Layout)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo
