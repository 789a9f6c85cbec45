// The free-space grid: where a box lands on an empty grid, marking, rings
// that yield nothing, targets and boxes outside the grid.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Tessel/puzzle/FreeSpaceGrid.h"

namespace orvo {
namespace {

// 100 x 100 cells of 10 x 10 units.
FreeSpaceGrid Grid100() { return FreeSpaceGrid({1000, 1000}, 100, 100); }

// On an empty grid, away from its borders, a box of kw x kh cells (w, h
// units) lands beside the target cell (ct, rt) = (50, 50), against the edge
// of its rectangle that faces the target: by the left side of ring
// ceil(kh / 2) when that ring comes no later than the top side's ring
// ceil(kw / 2), else by the top side. (A box one cell taller than wide with
// an odd width reaches both sides on the same ring; the left side is
// searched first.)
TEST(FreeSpaceGrid, AnEmptyGridPlacesABoxBesideTheTarget) {
  struct Case {
    float64 w, h;  // kw = int(w / 10) + 1, kh likewise
    bool bySide;   // by the left side, else by the top
    int32 ring;
  };
  const Case cases[] = {
      {35, 15, true, 1},   // kw 4, kh 2
      {35, 35, true, 2},   // 4 x 4
      {5, 5, true, 1},     // 1 x 1
      {95, 45, true, 3},   // 10 x 5
      {15, 35, false, 1},  // 2 x 4
      {5, 95, false, 1},   // 1 x 10
      {25, 35, true, 2},   // 3 x 4: both on ring 2
      {45, 75, false, 3},  // 5 x 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    const FreeSpaceGrid g = Grid100();
    const int32 kw = static_cast<int32>(c.w / 10) + 1, kh = static_cast<int32>(c.h / 10) + 1;
    const int32 j = c.ring, ct = 50, rt = 50;
    const Point2d expected = c.bySide ? Point2d{(ct - j + (kw - kw / 2) + 1) * 10.0 - c.w, (rt - j) * 10.0}
                                      : Point2d{(ct - j) * 10.0, (rt - j + (kh - kh / 2) + 1) * 10.0 - c.h};
    EXPECT_EQ(g.FindFreeSpotNear({505, 505}, {c.w, c.h}), expected);
    EXPECT_EQ(g.FindFreeSpotOnRing({505, 505}, j, j, {c.w, c.h}), expected);
    EXPECT_EQ(g.FindFreeSpotOnRing({505, 505}, j - 1, j - 1, {c.w, c.h}), (Point2d{-1, -1})) << "the ring before";
  }
}

TEST(FreeSpaceGrid, TheSidesAreSearchedLeftRightTopBottom) {
  // A 2 x 2 box (15 x 15) on ring 2 around cell (50, 50): its rectangles
  // on the left side span columns 47 .. 49, on the right 51 .. 53, on the
  // top rows 47 .. 49, on the bottom 51 .. 53. Taking one line of cells
  // across each side in turn moves the box to the next side.
  FreeSpaceGrid g = Grid100();
  const Point2d target{505, 505}, size{15, 15};
  EXPECT_EQ(g.FindFreeSpotOnRing(target, 2, 2, size), (Point2d{485, 480}));
  g.MarkBox(0.01, {470, 480, 10, 50});  // column 47, rows 48 .. 52
  EXPECT_EQ(g.FindFreeSpotOnRing(target, 2, 2, size), (Point2d{510, 480}));
  g.MarkBox(0.01, {530, 480, 10, 50});  // column 53
  EXPECT_EQ(g.FindFreeSpotOnRing(target, 2, 2, size), (Point2d{480, 485}));
  g.MarkBox(0.01, {480, 470, 50, 10});  // row 47, columns 48 .. 52
  EXPECT_EQ(g.FindFreeSpotOnRing(target, 2, 2, size), (Point2d{480, 510}));
  g.MarkBox(0.01, {480, 530, 50, 10});  // row 53
  EXPECT_EQ(g.FindFreeSpotOnRing(target, 2, 2, size), (Point2d{-1, -1}));
  // Ring 1 lies inside the marks and is still free.
  EXPECT_EQ(g.FindFreeSpotNear(target, size), (Point2d{495, 490}));
}

TEST(FreeSpaceGrid, RingZeroNeverYields) {
  const FreeSpaceGrid g = Grid100();
  for (const Point2d size : {Point2d{0, 0}, Point2d{5, 5}, Point2d{50, 5}, Point2d{5, 50}})
    EXPECT_EQ(g.FindFreeSpotOnRing({505, 505}, 0, 0, size), (Point2d{-1, -1})) << size.x << "," << size.y;
}

TEST(FreeSpaceGrid, ABoxLargerThanTheGridGetsTheTargetBack) {
  const FreeSpaceGrid g({1, 1}, 20, 30);
  EXPECT_EQ(g.FindFreeSpotNear({0.3, 0.4}, {1.2, 0.1}), (Point2d{0.3, 0.4}));
  EXPECT_EQ(g.FindFreeSpotNear({0.3, 0.4}, {0.1, 0.97}), (Point2d{0.3, 0.4}));
  EXPECT_EQ(g.FindFreeSpotNear({0.3, 0.4}, {std::numeric_limits<float64>::infinity(), 0.1}), (Point2d{0.3, 0.4}));
}

// Marking truncates to cells, with a margin that keeps a box ending on a
// cell boundary out of the next cell, and clamps to the grid.
TEST(FreeSpaceGrid, MarkingTakesTheCellsUnderABoxInsideTheGrid) {
  struct Case {
    const char* what;
    Box2d box;
    int32 col0, col1, row0, row1;  // the taken cells, inclusive
  };
  const Case cases[] = {
      {"inside", {12, 25, 20, 10}, 1, 3, 2, 3},
      {"ending on a boundary", {10, 10, 20, 20}, 1, 2, 1, 2},
      {"starting a hair before a boundary", {9.95, 0, 5, 5}, 1, 1, 0, 0},
      {"partly left of and above the grid", {-25, -5, 40, 20}, 0, 1, 0, 1},
      {"partly right of and below the grid", {85, 95, 100, 100}, 8, 9, 9, 9},
      {"a point", {55, 55, 0, 0}, 5, 5, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeSpaceGrid g({100, 100}, 10, 10);
    g.MarkBox(0.01, c.box);
    for (int32 row = 0; row < 10; ++row)
      for (int32 col = 0; col < 10; ++col)
        EXPECT_EQ(g.IsTaken(col, row), col >= c.col0 && col <= c.col1 && row >= c.row0 && row <= c.row1)
            << col << "," << row;
    EXPECT_EQ(g.IsFree(c.col0, c.row0, c.col1 + 1, c.row1 + 1), false);
    EXPECT_TRUE(g.IsFree(c.col0, c.row0, c.col0, c.row1 + 1)) << "an empty range";
  }
}

// A target outside the extent is searched from the nearest border cell;
// one that is not a number from the first cell.
TEST(FreeSpaceGrid, TargetsOutsideTheGridStartAtItsBorder) {
  const FreeSpaceGrid g = Grid100();
  const Point2d size{15, 15};
  EXPECT_EQ(g.FindFreeSpotNear({-300, 5000}, size), g.FindFreeSpotNear({5, 995}, size));
  EXPECT_EQ(g.FindFreeSpotNear({1e30, -1e30}, size), g.FindFreeSpotNear({995, 5}, size));
  const float64 nan = std::numeric_limits<float64>::quiet_NaN();
  EXPECT_EQ(g.FindFreeSpotNear({nan, nan}, size), g.FindFreeSpotNear({5, 5}, size));
}

TEST(FreeSpaceGrid, AGridWithoutCellsMarksAndFindsNothing) {
  FreeSpaceGrid g({100, 100}, 0, 10);
  g.MarkBox(0.01, {0, 0, 50, 50});
  EXPECT_EQ(g.FindFreeSpotOnRing({50, 50}, 1, 1, {1, 1}), (Point2d{-1, -1}));
  EXPECT_EQ(g.FindFreeSpotNear({50, 50}, {1, 1}), (Point2d{50, 50}));
  EXPECT_TRUE(g.IsFree(0, 0, 10, 10));
}

}  // namespace
}  // namespace orvo
