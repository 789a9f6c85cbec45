// Groups of joined pieces: built from the join flags (member order as the
// merges give it, leaders, boxes), against an independent labelling of
// random flag sets and against the merges made one by one; merging; and
// the one flag a join of two groups writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "TesselTesting.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/TesselModel.h"
#include "ovTessel/gen/MTessel.h"

namespace orvo::test {
namespace {

using Members = std::vector<std::vector<int32>>;

// Flags of a grid: "R3" joins piece 3 to its right, "B3" to the one below.
DynArray<MTesselPieceJoin> Flags(std::initializer_list<const char*> flags) {
  DynArray<MTesselPieceJoin> joins;
  for (const char* f : flags) {
    const int32 piece = std::stoi(f + 1);
    if (joins.Count() <= piece) joins.Resize(piece + 1);
    (f[0] == 'R' ? joins[piece].JoinedOnRight : joins[piece].JoinedOnBottom) = true;
  }
  return joins;
}

Box2d UnionOfBoxes(const TesselGeom& g, const std::vector<int32>& members) {
  float64 l = 1e300, t = 1e300, r = -1e300, b = -1e300;
  for (int32 m : members) {
    const Box2d& x = g.PieceBoxes[m];
    l = std::min(l, x.x);
    t = std::min(t, x.y);
    r = std::max(r, x.x + x.w);
    b = std::max(b, x.y + x.h);
  }
  return {l, t, r - l, b - t};
}

// The invariants every value holds: each piece in one group, its Leader the
// group's first member, groups ordered by leader, the leader the smallest
// member, its box the union of the members' boxes.
void ExpectInvariants(const PieceGroups& groups) {
  std::vector<int32> seen(static_cast<std::size_t>(groups.NumPieces()), 0);
  for (std::size_t gi = 0; gi < groups.Groups.size(); ++gi) {
    const std::vector<int32>& g = groups.Groups[gi];
    ASSERT_FALSE(g.empty());
    if (gi > 0) {
      EXPECT_LT(groups.Groups[gi - 1].front(), g.front());
    }
    EXPECT_EQ(*std::min_element(g.begin(), g.end()), g.front());
    for (int32 m : g) {
      ++seen[m];
      EXPECT_EQ(groups.PieceInfo[m].Leader, g.front());
      EXPECT_EQ(groups.GroupIndexOf(m), static_cast<int32>(gi));
    }
    const Box2d u = UnionOfBoxes(*groups.Geom, g), box = groups.PieceInfo[g.front()].Box;
    EXPECT_NEAR(box.x, u.x, 1e-9);
    EXPECT_NEAR(box.y, u.y, 1e-9);
    EXPECT_NEAR(box.w, u.w, 1e-9);
    EXPECT_NEAR(box.h, u.h, 1e-9);
  }
  for (int32 count : seen) EXPECT_EQ(count, 1);
}

TEST(PieceGroups, FlagsMakeGroupsInTheOrderOfTheirMerges) {
  struct Case {
    const char* what;
    int32 rows, cols;
    DynArray<MTesselPieceJoin> joins;
    Members groups;
  };
  const Case cases[] = {
      {"no flags", 2, 2, Flags({}), {{0}, {1}, {2}, {3}}},
      {"a spanning set of a 2 x 2", 2, 2, Flags({"R0", "R2", "B0"}), {{0, 1, 2, 3}}},
      {"all four flags of a 2 x 2", 2, 2, Flags({"R0", "B0", "B1", "R2"}), {{0, 1, 2, 3}}},
      // 1 joins 3, then 2 joins that group: the greater leader's members follow.
      {"a group's members follow its merges", 2, 2, Flags({"B1", "R2"}), {{0}, {1, 3, 2}}},
      {"3 x 3 L and hook", 3, 3, Flags({"B1", "R3", "B5", "R7"}), {{0}, {1, 4, 3}, {2}, {5, 8, 7}, {6}}},
      // Flags that name no neighbour join nothing: the last column's right,
      // the last row's bottom (a faulty peer's); entries beyond the pieces
      // are not read.
      {"flags off the grid", 2, 3, Flags({"R2", "B3", "B4", "R5", "R9", "B11"}), {{0}, {1}, {2}, {3}, {4}, {5}}},
      {"a short array", 2, 3, Flags({"R0"}), {{0, 1}, {2}, {3}, {4}, {5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PieceGroups groups;
    groups.Build(MakeGeom(c.rows, c.cols, 300, 200), c.joins);
    EXPECT_EQ(groups.Groups, c.groups);
    ExpectInvariants(groups);
  }
}

// An independent labelling: each piece's group is the set reached from it
// over the flags (both ways), found by a flood fill.
std::vector<int32> Labels(int32 rows, int32 cols, const DynArray<MTesselPieceJoin>& joins) {
  const int32 n = rows * cols;
  std::vector<std::vector<int32>> next(n);
  for (int32 i = 0; i < n && i < joins.Count(); ++i) {
    if (joins[i].JoinedOnRight && i % cols + 1 < cols) next[i].push_back(i + 1), next[i + 1].push_back(i);
    if (joins[i].JoinedOnBottom && i + cols < n) next[i].push_back(i + cols), next[i + cols].push_back(i);
  }
  std::vector<int32> label(n, -1);
  for (int32 s = 0; s < n; ++s) {
    if (label[s] >= 0) continue;
    std::vector<int32> stack{s};
    label[s] = s;  // s is the smallest piece its fill reaches
    while (!stack.empty()) {
      const int32 p = stack.back();
      stack.pop_back();
      for (int32 q : next[p])
        if (label[q] < 0) label[q] = s, stack.push_back(q);
    }
  }
  return label;
}

TEST(PieceGroups, RandomFlagsGroupAsTheyConnectAndAsMergingThemOneByOneDoes) {
  std::mt19937 random(20240611);
  struct Grid {
    int32 rows, cols;
  };
  for (const Grid grid : {Grid{1, 1}, Grid{1, 7}, Grid{6, 1}, Grid{5, 5}, Grid{10, 12}, Grid{23, 17}}) {
    const auto geom = MakeGeom(grid.rows, grid.cols, 640, 480);
    for (int32 round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::to_string(grid.rows) + "x" + std::to_string(grid.cols) + " round " + std::to_string(round));
      const int32 n = grid.rows * grid.cols;
      const float64 density = (round % 5) / 4.0;
      std::bernoulli_distribution flag(density);
      DynArray<MTesselPieceJoin> joins;
      joins.Resize(round % 3 == 0 ? n / 2 : n);  // some arrays are short
      for (MTesselPieceJoin& j : joins) j = {flag(random), flag(random)};

      PieceGroups built;
      built.Build(geom, joins);
      ExpectInvariants(built);
      const std::vector<int32> label = Labels(grid.rows, grid.cols, joins);
      for (int32 p = 0; p < n; ++p) ASSERT_EQ(built.PieceInfo[p].Leader, label[p]) << "piece " << p;

      // The same flags merged one at a time by UnionPieces, which searches
      // and moves the groups as a merge of the value does.
      PieceGroups merged;
      merged.Build(geom, DynArray<MTesselPieceJoin>{});
      for (int32 i = 0; i < std::min(n, joins.Count()); ++i) {
        if (joins[i].JoinedOnRight && i % grid.cols + 1 < grid.cols) merged.UnionPieces(i, i + 1);
        if (joins[i].JoinedOnBottom && i + grid.cols < n) merged.UnionPieces(i, i + grid.cols);
      }
      ASSERT_EQ(built.Groups, merged.Groups);
      for (int32 p = 0; p < n; ++p) ASSERT_EQ(built.PieceInfo[p].Box, merged.PieceInfo[p].Box) << "piece " << p;
    }
  }
}

TEST(PieceGroups, TheSmallerLeaderKeepsTheMergedGroup) {
  const auto geom = MakeGeom(3, 3, 300, 300);
  PieceGroups groups;
  groups.Build(geom, Flags({}));
  const int32 g3 = groups.GroupIndexOf(3), g5 = groups.GroupIndexOf(5);
  EXPECT_EQ(groups.MergeGroups(g5, g3), g3);
  EXPECT_EQ(groups.Groups[g3], (std::vector<int32>{3, 5}));
  EXPECT_EQ(groups.PieceInfo[5].Leader, 3);
  EXPECT_EQ(groups.Groups.size(), 8u);
  EXPECT_EQ(groups.GroupIndexOf(6), 5) << "the later groups moved down";
  ExpectInvariants(groups);
  EXPECT_EQ(groups.MergeGroups(2, 2), 2) << "a group merged with itself";
  EXPECT_EQ(groups.Groups.size(), 8u);
  EXPECT_THROW(groups.MergeGroups(0, 8), ProgrammingErrorException);
  EXPECT_THROW(groups.MergeGroups(-1, 0), ProgrammingErrorException);
  EXPECT_EQ(groups.GroupIndexOf(9), -1);
  EXPECT_EQ(groups.GroupIndexOf(-1), -1);
}

Members Sorted(Members groups) {
  for (std::vector<int32>& g : groups) std::sort(g.begin(), g.end());
  return groups;
}

class PieceJoinWrites : public PuzzleObjects {
 protected:
  // The paths of the model fields assigned while `write` runs, as text.
  template <class F>
  std::vector<std::string> PathsWritten(F&& write) {
    HookSpy spy;
    write();
    std::vector<std::string> paths;
    for (const HookCall& c : spy.Of("BeforeAssign")) {
      std::string text;
      for (const octet b : c.path) text += (text.empty() ? "" : " ") + std::to_string(b);
      paths.push_back(text);
    }
    return paths;
  }
};

// The smaller group's members are visited in order (the first group's when
// both are as large); for each, above, left, below and right are tested, and
// the first neighbour in the other group decides the one flag written.
TEST_F(PieceJoinWrites, AJoinWritesTheFirstFlagThatLinksTheGroups) {
  const auto geom = MakeGeom(3, 3, 300, 300);
  struct Case {
    const char* what;
    DynArray<MTesselPieceJoin> joins;
    int32 pieceA, pieceB;  // a piece of each group
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"above", Flags({}), 4, 1, {"8 1 1"}},
      {"left", Flags({}), 4, 3, {"8 3 0"}},
      {"below", Flags({}), 4, 7, {"8 4 1"}},
      {"right", Flags({}), 4, 5, {"8 4 0"}},
      // Each test at the edge of the board it stops at, from the inside.
      {"above from the second row", Flags({}), 3, 0, {"8 0 1"}},
      {"left from the second column", Flags({}), 1, 0, {"8 0 0"}},
      {"below into the last row", Flags({}), 5, 8, {"8 5 1"}},
      {"right into the last column", Flags({}), 1, 2, {"8 1 0"}},
      // And from the outside: the piece before a row's first is the end of
      // the row above, not its neighbour.
      {"no join leftwards round the start of a row", Flags({}), 3, 2, {}},
      {"no join rightwards round the end of a row", Flags({}), 2, 3, {}},
      {"above before right", Flags({"R1", "B2"}), 4, 1, {"8 1 1"}},
      // [1, 4, 3] and [6, 7] touch at 3-6 and 4-7: visiting the larger would
      // find 4-7 first.
      {"the smaller group is visited", Flags({"B1", "R3", "R6"}), 1, 6, {"8 3 1"}},
      // Both of three pieces: the first group's members are visited.
      {"a tie visits the first group", Flags({"B1", "R3", "B5", "R7"}), 1, 5, {"8 4 1"}},
      {"a tie the other way round", Flags({"B1", "R3", "B5", "R7"}), 5, 1, {"8 4 0"}},
      {"corners touching are not adjacent", Flags({}), 0, 4, {}},
      {"nor are groups apart", Flags({}), 0, 8, {}},
      {"one group is not joined to itself", Flags({"R0"}), 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MTessel* t = NewTessel(3, 3);
    t->SetPieceJoins(c.joins);
    PieceGroups groups;
    groups.BuildGroups(*t, geom);
    const int32 ga = groups.GroupIndexOf(c.pieceA), gb = groups.GroupIndexOf(c.pieceB);
    bool joined = false;
    EXPECT_EQ(PathsWritten([&] { joined = groups.JoinIfAdjacent(t, ga, gb); }), c.written);
    EXPECT_EQ(joined, !c.written.empty());
    if (!joined) continue;
    // The flag written rebuilds the merged groups (their members in the
    // order of the flags' merges).
    groups.MergeGroups(ga, gb);
    PieceGroups rebuilt;
    rebuilt.BuildGroups(*t, geom);
    EXPECT_EQ(Sorted(rebuilt.Groups), Sorted(groups.Groups));
  }

  MTessel* t = NewTessel(3, 3);
  PieceGroups groups;
  groups.BuildGroups(*t, geom);
  for (const auto& [gi, gj] : {std::pair{-1, 0}, std::pair{0, 9}, std::pair{9, 0}, std::pair{3, 3}})
    EXPECT_TRUE(PathsWritten([&] { EXPECT_FALSE(groups.JoinIfAdjacent(t, gi, gj)); }).empty()) << gi << "," << gj;
}

TEST_F(PieceJoinWrites, AFlagIsWrittenAloneAndGrowsTheArray) {
  MTessel* t = NewTessel();
  EXPECT_EQ(PathsWritten([&] { SetPieceJoinedOnRight(t, 50, true); }), (std::vector<std::string>{"8 50 0"}));
  EXPECT_EQ(t->GetPieceJoins().Count(), 51);
  EXPECT_EQ(PathsWritten([&] { SetPieceJoinedOnBottom(t, 50, true); }), (std::vector<std::string>{"8 50 1"}));
  EXPECT_EQ(PathsWritten([&] { SetPieceJoinedOnRight(t, 200, false); }), (std::vector<std::string>{"8 128 200 0"}))
      << "the index as a compact integer";
  EXPECT_EQ(t->GetPieceJoins().Count(), 201);
  for (int32 i = 0; i < 201; ++i) {
    EXPECT_EQ(t->GetPieceJoinsAt(i).JoinedOnRight, i == 50) << i;
    EXPECT_EQ(t->GetPieceJoinsAt(i).JoinedOnBottom, i == 50) << i;
  }
}

}  // namespace
}  // namespace orvo::test
