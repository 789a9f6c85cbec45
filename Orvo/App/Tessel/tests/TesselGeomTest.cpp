// The piece geometry: goldens worked out by hand from its numbers, the
// properties every geometry has over a sweep of sizes, the partition of the
// picture into pieces, the sizes it refuses, and the desktop's size.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TesselTesting.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselModel.h"
#include "ovTessel/gen/MTessel.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace {

// The generator after skipping `draws` words: the geometry must have
// consumed exactly that many.
uint32 WordAfter(int32 draws, uint32 seed) {
  IsaacRandom r;
  r.Seed(seed, 0, 0, 0);
  for (int32 i = 0; i < draws; ++i) r.Next();
  return r.Next();
}

void ExpectPoint(const Point2d& actual, const Point2d& expected, const std::string& what, float64 tolerance = 0) {
  if (tolerance == 0) {
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
  } else {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  }
}

bool Passes(const xvector<Point2d>& outline, Point2d p) {
  for (const Point2d& q : outline)
    if (std::abs(q.x - p.x) < 1e-9 && std::abs(q.y - p.y) < 1e-9) return true;
  return false;
}

// Seed 0's third word is 0x301B6622, below one half: the one tab of a
// 1 x 2 puzzle bulges to the right, into piece 1, so piece 0 has the knob.
TEST(TesselGeom, OnePieceBesideAnotherFromTheThirdDraw) {
  EXPECT_EQ(WordAfter(2, 0), 0x301B6622u);
  TesselGeom g;
  EXPECT_EQ(ComputeTesselGeom(g, 200, 100, 1, 2, 0, 0), 2);
  EXPECT_EQ(g.Random.Next(), WordAfter(3, 0)) << "two corner draws and one tab";

  const float64 y = 0.57 * 100.0;
  EXPECT_EQ(y, 56.99999999999999);
  const Point2d line[] = {{100, 0},  {95, 25},  {90, 43},  {100, 43}, {110, 43}, {120, 30}, {120, 50},
                          {120, 70}, {110, y},  {100, y},  {90, y},   {95, 75},  {100, 100}};
  ASSERT_EQ(g.VertEdgePoints.Count(), 13);
  for (int32 e = 0; e < 13; ++e) ExpectPoint(g.VertEdgePoints[e], line[e], "entry " + std::to_string(e));
  EXPECT_EQ(g.HorizEdgePoints.Count(), 0);
  ASSERT_EQ(g.PieceBoxes.Count(), 2);
  EXPECT_EQ(g.PieceBoxes[0], (Box2d{0, 0, 120, 100}));
  EXPECT_EQ(g.PieceBoxes[1], (Box2d{90, 0, 110, 100}));

  PiecePath exact(10);
  GetPieceOutline(g, 0, exact, 0);
  ASSERT_EQ(exact.Points().Count(), 44);
  EXPECT_EQ(exact.Points()[43], exact.Points()[0]);

  // The knob belongs to piece 0 alone, the hole's neck to piece 1 alone.
  EXPECT_TRUE(IsPointInPiece(g, 0, {115, 50}));
  EXPECT_FALSE(IsPointInPiece(g, 1, {115, 50}));
  EXPECT_FALSE(IsPointInPiece(g, 0, {96, 31}));
  EXPECT_TRUE(IsPointInPiece(g, 1, {96, 31}));

  // Inset by 3: corners move 3 into the piece along both axes, the knob's
  // tip 3 across the edge.
  PiecePath inset0(10), inset1(10);
  GetPieceOutline(g, 3, inset0, 0);
  GetPieceOutline(g, 3, inset1, 1);
  const xvector<Point2d>& p0 = inset0.Points();
  ASSERT_EQ(p0.Count(), 44);
  ExpectPoint(p0[0], {3, 3}, "first", 1e-9);
  ExpectPoint(p0[1], {97, 3}, "second", 1e-9);
  EXPECT_TRUE(Passes(p0, {117, 50})) << "the knob's tip";
  ExpectPoint(p0[41], {97, 97}, "third last", 1e-9);
  ExpectPoint(p0[42], {3, 97}, "second last", 1e-9);
  ExpectPoint(p0[43], {3, 3}, "last", 1e-9);
  EXPECT_TRUE(Passes(inset1.Points(), {123, 50})) << "the hole's deepest point, seen from piece 1";
}

// 10 x 12 pieces of a 1024 x 768 picture, factor 24, seed 0.
TEST(TesselGeom, TheDefaultPuzzleToTheBit) {
  TesselGeom g;
  EXPECT_EQ(ComputeTesselGeom(g, 1024, 768, 10, 12, 24, 0), 120);
  // 121 + 117 corner coordinates, 108 horizontal and 110 vertical tabs:
  // the draws cross into the second block of 256 words.
  EXPECT_EQ(g.Random.Next(), WordAfter(456, 0));

  const Point2d c11 = g.Corner(1, 1);
  EXPECT_EQ(c11.x, 88.97536325380564);
  EXPECT_EQ(c11.y, 65.92615235027814);
  EXPECT_EQ(Bits(c11.x), 0x40563E6C59FF342Fu);
  EXPECT_EQ(Bits(c11.y), 0x40507B461481E3B9u);
  ExpectPoint(g.Corner(0, 1), {68.71708565166152, 0}, "corner (0, 1)");

  // Horizontal line 0: the side of each column's tab, read from its first
  // point's inset (-s * 0.5, 1).
  const int32 sides[12] = {-1, +1, +1, -1, -1, +1, -1, -1, -1, -1, +1, +1};
  for (int32 c = 0; c < 12; ++c) {
    const Point2d inset = g.HorizInset(0, c * 12 + 1);
    EXPECT_EQ(inset.x, -sides[c] * 0.5) << "column " << c;
    EXPECT_EQ(inset.y, 1.0) << "column " << c;
  }
  ExpectPoint(g.HorizPoint(0, 6), {40.55271275273377, 60.84105605950714}, "horizontal line 0, t = 6");
  ExpectPoint(g.HorizInset(0, 6), {0, 1}, "its inset");
  ExpectPoint(g.VertPoint(0, 6), {93.49648053057317, 28.461236707995933}, "vertical line 0, t = 6");
  const Box2d& box0 = g.PieceBoxes[0];
  EXPECT_EQ(box0.x, 0);
  EXPECT_EQ(box0.y, 0);
  EXPECT_NEAR(box0.w, 97.54813605100199, 1e-9);
  EXPECT_NEAR(box0.h, 87.78709054010619, 1e-9);

  PiecePath interior(10), corner(10);
  GetPieceOutline(g, 0, interior, 13);
  GetPieceOutline(g, 0, corner, 0);
  EXPECT_EQ(interior.Points().Count(), 161);
  EXPECT_EQ(corner.Points().Count(), 83);
}

TEST(TesselGeom, PropertiesOfEverySweptSize) {
  for (const PuzzleSize& s : SweptPuzzleSizes()) {
    SCOPED_TRACE(Describe(s));
    const auto g = MakeGeom(s.rows, s.cols, s.width, s.height);
    const auto flat = MakeGeom(s.rows, s.cols, s.width, s.height, 0);
    const float64 w = s.width > 0 ? s.width : 1024, h = s.width > 0 ? s.height : 768;
    ASSERT_EQ(g->NumPieces(), s.rows * s.cols);
    EXPECT_EQ(g->Width, w);
    EXPECT_EQ(g->Height, h);
    ASSERT_EQ(g->Corners.Count(), (s.rows + 1) * (s.cols + 1));
    ASSERT_EQ(g->HorizEdgePoints.Count(), (s.cols * 12 + 1) * (s.rows - 1));
    ASSERT_EQ(g->VertEdgePoints.Count(), (s.rows * 12 + 1) * (s.cols - 1));
    const float64 cellW = w / s.cols, cellH = h / s.rows, m = 0.24;
    for (int32 i = 0; i <= s.rows; ++i) {
      for (int32 j = 0; j <= s.cols; ++j) {
        const Point2d c = g->Corner(i, j);
        // Border corners move only along their border, outer ones not at all.
        if (j == 0 || j == s.cols) {
          EXPECT_EQ(c.x, j * cellW) << i << "," << j;
        }
        if (i == 0 || i == s.rows) {
          EXPECT_EQ(c.y, i * cellH) << i << "," << j;
        }
        EXPECT_LE(std::abs(c.x - j * cellW), m * cellW * (1 + 1e-12)) << i << "," << j;
        EXPECT_LE(std::abs(c.y - i * cellH), m * cellH * (1 + 1e-12)) << i << "," << j;
        // Factor 0 is the regular grid.
        EXPECT_EQ(flat->Corner(i, j).x, j * cellW);
        EXPECT_EQ(flat->Corner(i, j).y, i * cellH);
      }
    }
    // The draws happen whatever the factor: the same tab sides.
    for (ssize32 e = 0; e < g->HorizEdgeInsets.Count(); ++e)
      ASSERT_EQ(g->HorizEdgeInsets[e], flat->HorizEdgeInsets[e]) << "horizontal entry " << e;
    for (ssize32 e = 0; e < g->VertEdgeInsets.Count(); ++e)
      ASSERT_EQ(g->VertEdgeInsets[e], flat->VertEdgeInsets[e]) << "vertical entry " << e;
    // Every flattened outline lies in its box.
    for (int32 k = 0; k < g->NumPieces(); ++k) {
      PiecePath path(10);
      GetPieceOutline(*g, 0, path, k);
      const Box2d& b = g->PieceBoxes[k];
      for (const Point2d& p : path.Points()) {
        ASSERT_GE(p.x, b.x - 1e-9) << "piece " << k;
        ASSERT_LE(p.x, b.x + b.w + 1e-9) << "piece " << k;
        ASSERT_GE(p.y, b.y - 1e-9) << "piece " << k;
        ASSERT_LE(p.y, b.y + b.h + 1e-9) << "piece " << k;
      }
    }
  }
}

// The smallest distance from p to the closed polyline.
float64 DistanceToOutline(const xvector<Point2d>& poly, Point2d p) {
  float64 best = std::numeric_limits<float64>::infinity();
  for (ssize32 i = 0; i < poly.Count(); ++i) {
    const Point2d a = poly[i], b = poly[(i + 1) % poly.Count()];
    const float64 dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    float64 t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
  }
  return best;
}

// Every point of the picture lies in a piece, and in one only where the
// cells are not much taller than wide: sample points of a grid that are not
// within 1e-3 of an outline. (A horizontal tab is sheared sideways by the
// slope of its edge times the cell's height over its width, so where cells
// are three or more times as tall as wide a knob can reach over the
// neighbouring vertical edge. The shapes are what every machine must cut
// alike, so they stay; such overlaps are rare and small.)
TEST(TesselGeom, ThePiecesPartitionThePicture) {
  for (const PuzzleSize& s : SweptPuzzleSizes()) {
    SCOPED_TRACE(Describe(s));
    const auto g = MakeGeom(s.rows, s.cols, s.width, s.height);
    const float64 cellAspect = (g->Height / s.rows) / (g->Width / s.cols);
    const bool elongated = cellAspect > 3 || cellAspect < 1.0 / 3;
    std::vector<xvector<Point2d>> outlines;
    for (int32 k = 0; k < g->NumPieces(); ++k) {
      PiecePath path(10);
      GetPieceOutline(*g, 0, path, k);
      outlines.push_back(path.Points());
    }
    int32 tested = 0, overlapping = 0;
    constexpr int32 kSamples = 61;
    for (int32 sy = 0; sy < kSamples; ++sy) {
      for (int32 sx = 0; sx < kSamples; ++sx) {
        const Point2d p{(sx + 0.37) * g->Width / kSamples, (sy + 0.61) * g->Height / kSamples};
        int32 inside = 0;
        bool nearOutline = false;
        for (int32 k = 0; k < g->NumPieces(); ++k) {
          const Box2d& b = g->PieceBoxes[k];
          if (p.x < b.x - 1 || p.x > b.x + b.w + 1 || p.y < b.y - 1 || p.y > b.y + b.h + 1) continue;
          if (DistanceToOutline(outlines[k], p) < 1e-3) nearOutline = true;
          if (IsPointInPiece(*g, k, p)) ++inside;
        }
        if (nearOutline) continue;
        ++tested;
        ASSERT_GE(inside, 1) << "a hole at " << p.x << "," << p.y;
        if (!elongated) {
          ASSERT_EQ(inside, 1) << "at " << p.x << "," << p.y;
        }
        if (inside > 1) ++overlapping;
      }
    }
    EXPECT_GT(tested, kSamples * kSamples * 9 / 10);
    EXPECT_LT(overlapping, tested / 20);
  }
}

TEST(TesselGeom, ASinglePieceIsThePictureAndItsInsetRectangle) {
  const auto g = MakeGeom(1, 1, 640, 480);
  EXPECT_EQ(g->PieceBoxes[0], (Box2d{0, 0, 640, 480}));
  PiecePath path(10);
  GetPieceOutline(*g, 2, path, 0);
  const Point2d expected[] = {{2, 2}, {638, 2}, {638, 478}, {2, 478}, {2, 2}};
  ASSERT_EQ(path.Points().Count(), 5);
  for (int32 i = 0; i < 5; ++i) ExpectPoint(path.Points()[i], expected[i], "point " + std::to_string(i));
  EXPECT_EQ(g->Random.Next(), WordAfter(0, 0)) << "nothing drawn";
}

TEST(TesselGeom, APictureWithoutASizeIsCutAs1024By768) {
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{-5, 300}, std::pair{300, 0}}) {
    EXPECT_EQ(DigestOf(*MakeGeom(10, 12, w, h)), DigestOf(*MakeGeom(10, 12, 1024, 768))) << w << "x" << h;
    EXPECT_EQ(DesktopSize(w, h, 0.5625, 2.5), DesktopSize(1024, 768, 0.5625, 2.5)) << w << "x" << h;
  }
}

TEST(TesselGeom, AnotherSeedMovesEveryInteriorCornerAndChangesTheSides) {
  const auto a = MakeGeom(10, 12, 1024, 768, 24, 0), b = MakeGeom(10, 12, 1024, 768, 24, 1);
  for (int32 i = 1; i < 10; ++i)
    for (int32 j = 1; j < 12; ++j) EXPECT_FALSE(a->Corner(i, j) == b->Corner(i, j)) << i << "," << j;
  EXPECT_FALSE(a->HorizEdgeInsets == b->HorizEdgeInsets);
  EXPECT_FALSE(a->VertEdgeInsets == b->VertEdgeInsets);
}

// Sizes that come from a peer are checked: no rows, no columns, or more
// than twice the dialog's largest puzzle give no pieces; their outlines and
// hit tests, and those of pieces that do not exist, are empty.
TEST(TesselGeom, SizesOutsideTheLimitsGiveNoPieces) {
  struct Case {
    int32 rows, cols, pieces;
  };
  const Case cases[] = {{0, 12, 0},   {10, 0, 0},      {-3, 4, 0},      {101, 100, 0},
                        {100, 100, 10000}, {1, 10000, 10000}, {1, 10001, 0}, {65536, 65536, 0}};
  for (const Case& c : cases) {
    TesselGeom g;
    EXPECT_EQ(ComputeTesselGeom(g, 1024, 768, c.rows, c.cols, 24, 0), c.pieces) << c.rows << "x" << c.cols;
    EXPECT_EQ(g.NumPieces(), c.pieces);
    EXPECT_EQ(g.PieceBoxes.Count(), c.pieces);
    if (c.pieces == 0) {
      EXPECT_EQ(g.Corners.Count(), 0);
      PiecePath path(10);
      GetPieceOutline(g, 0, path, 0);
      EXPECT_EQ(path.Points().Count(), 0);
      EXPECT_FALSE(IsPointInPiece(g, 0, {1, 1}));
    }
  }
  const auto g = MakeGeom(2, 2, 100, 100);
  for (int32 k : {-1, 4}) {
    PiecePath path(10);
    GetPieceOutline(*g, 0, path, k);
    EXPECT_EQ(path.Points().Count(), 0) << k;
    EXPECT_FALSE(IsPointInPiece(*g, k, {50, 50})) << k;
  }
}

// The desktop: height over width is the aspect, its area factor^2 times the
// picture's; values that are not finite or not positive read as the
// defaults, the others are held to [0.01, 100].
TEST(TesselGeom, TheDesktopHasTheAspectAndTheAreaOfItsFactors) {
  const float64 nan = std::numeric_limits<float64>::quiet_NaN(), inf = std::numeric_limits<float64>::infinity();
  struct Case {
    float64 aspect, factor;
    float64 heldAspect, heldFactor;
  };
  const Case cases[] = {{0.5625, 2.5, 0.5625, 2.5}, {1, 1, 1, 1},          {4, 10, 4, 10},
                        {nan, 2, 0.5625, 2},         {0.5, inf, 0.5, 2.5}, {-1, 0, 0.5625, 2.5},
                        {0.001, 1000, 0.01, 100},    {1e9, 1e-9, 100, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.aspect) + " " + std::to_string(c.factor));
    const Point2d d = DesktopSize(800, 600, c.aspect, c.factor);
    EXPECT_NEAR(d.y / d.x, c.heldAspect, 1e-12 * c.heldAspect);
    EXPECT_NEAR(d.x * d.y, c.heldFactor * c.heldFactor * 800 * 600, 1e-9 * d.x * d.y);
    const Point2d scale = DesktopScale(800, 600, c.aspect, c.factor);
    EXPECT_EQ(scale.x * 800, d.x);
    EXPECT_EQ(scale.y * 600, d.y);
  }
}

class TesselGeomOfModel : public PuzzleObjects {};

TEST_F(TesselGeomOfModel, TheModelsFieldsCutTheSamePiecesAndARefusedSizeIsTraced) {
  MTessel* t = NewTessel(10, 12, 1024, 768);
  t->SetGeometryFactor(30);
  t->SetRandomNumberSeed(77);
  TesselGeom fromModel;
  EXPECT_EQ(ComputeTesselGeom(*t, fromModel), 120);
  EXPECT_EQ(DigestOf(fromModel), DigestOf(*MakeGeom(10, 12, 1024, 768, 30, 77)));
  t->SetTesselBoard_DesktopAspect(1);
  t->SetTesselBoard_DesktopAreaFactor(2);
  EXPECT_EQ(GetDesktopSize(*t), DesktopSize(1024, 768, 1, 2));
  EXPECT_EQ(GetDesktopScale(*t), DesktopScale(1024, 768, 1, 2));

  TraceCapture trace;
  t->SetNumRows(1000);
  TesselGeom refused;
  EXPECT_EQ(ComputeTesselGeom(*t, refused), 0);
  EXPECT_EQ(refused.NumPieces(), 0);
  EXPECT_NE(trace.Text().find("Tessel of 1000 x 12 pieces not cut"), std::string::npos) << trace.Text();
}

}  // namespace
}  // namespace orvo::test
