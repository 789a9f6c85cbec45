/*
 * Turns a picture size, a grid and a seed into the corners, tabbed edges and bounding boxes of a
 * puzzle's pieces, then tests points against a piece and sizes the desktop. ComputeTesselGeom
 * seeds the generator and runs four steps over one shared TesselGeom: corners, lines between rows,
 * lines between columns, boxes. The first three draw from the same random stream, so an added,
 * dropped or moved draw changes the shapes that follow it. The hit test walks the stored lines
 * into a PiecePath, which flattens the curves into a polygon.
 */
#include "Tessel/puzzle/TesselGeom.h"

#include <cmath>
#include <initializer_list>

namespace orvo {
namespace {

// Tab point t (1 .. 11, index t) along and across the edge, in multiples of
// the edge's length.
constexpr float64 kTabAlong[12] = {0, 0.25, 0.43, 0.43, 0.43, 0.3, 0.5, 0.7, 0.57, 0.57, 0.57, 0.75};
constexpr float64 kTabAcross[12] = {0, 0.05, 0.1, 0.0, -0.1, -0.2, -0.2, -0.2, -0.1, 0.0, 0.1, 0.05};

// The inset direction of entry j (0 .. 12) of an edge: along the edge
// (side) and into the piece (depth).
constexpr float64 kInsetSide[13] = {1.0, 0.5, 1.0, 1.0, 1.0, 0.5, 0.0, -0.5, -1.0, -1.0, -1.0, -0.5, -1.0};
// At the neck (entry 3) a point moves purely along the edge, at the tip (entry 6) purely into the
// piece, so a shrunk tab gets thinner as well as shorter.
constexpr float64 kInsetDepth[13] = {1.0, 1.0, 0.5, 0.0, 0.5, 1.0, 1.0, 1.0, 0.5, 0.0, 0.5, 1.0, 1.0};

// The next random word as a value in [0, 1].
float64 Draw(IsaacRandom& random) { return random.Next() / 4294967295.0; }

// Which way a tab bulges: 1 when the next draw is above one half, else -1.
float64 DrawSide(IsaacRandom& random) { return Draw(random) > 0.5 ? 1 : -1; }

// Lines of points and their insets made anew: count entries of (0, 0) each,
// in the storage of the last computation where it is large enough.
void ClearLines(xvector<Point2d>& points, xvector<Point2d>& insets, int32 count) {
  points.Resize(0);
  insets.Resize(0);
  points.Resize(count);
  insets.Resize(count);
}

// Tab point t of the edge from p0 along d, offset across by e.
Point2d TabPoint(const Point2d& p0, const Point2d& d, float64 e, int32 t) {
  // The across direction is (d.y, -d.x). With d = (100, 0), e = 1 and t = 6 the point is p0 + (50,
  // 20): halfway along and 20 down.
  return {p0.x + kTabAlong[t] * d.x + (kTabAcross[t] * e) * d.y, p0.y + kTabAlong[t] * d.y - d.x * (kTabAcross[t] * e)};
}

// Corners on the picture's border keep the coordinate that holds them there and make no draw for
// it, so the outer edge stays straight. A 2 x 2 puzzle makes 6 draws here, x before y at each
// corner.
void ComputeCorners(TesselGeom& g) {
  const float64 cellW = g.Width / g.NumCols;
  const float64 cellH = g.Height / g.NumRows;
  const float64 m = g.GeometryFactor / 100;
  g.Corners.Resize((g.NumRows + 1) * (g.NumCols + 1));
  for (int32 i = 0; i <= g.NumRows; ++i) {
    for (int32 j = 0; j <= g.NumCols; ++j) {
      float64 x = j * cellW;
      if (j > 0 && j < g.NumCols) {
        const float64 u = Draw(g.Random);
        // Maps u from [0, 1] to [-m, m] of a cell. With cellW 250 and factor 25, column 1 lands
        // between 187.5 and 312.5. Regrouping the terms could change the last bits.
        x = j * cellW + cellW * (u * (m - (-m)) + (-m));
      }
      float64 y = i * cellH;
      if (i > 0 && i < g.NumRows) {
        const float64 u = Draw(g.Random);
        y = i * cellH + cellH * (u * (m - (-m)) + (-m));
      }
      g.Corners[i * (g.NumCols + 1) + j] = {x, y};
    }
  }
}

void ComputeHorizontalLines(TesselGeom& g) {
  const float64 cellW = g.Width / g.NumCols;
  const float64 cellH = g.Height / g.NumRows;
  const int32 length = g.HorizLineLength();
  ClearLines(g.HorizEdgePoints, g.HorizEdgeInsets, length * (g.NumRows - 1));
  for (int32 r = 1; r < g.NumRows; ++r) {
    Point2d* points = g.HorizEdgePoints.Data() + (r - 1) * length;
    Point2d* insets = g.HorizEdgeInsets.Data() + (r - 1) * length;
    for (int32 c = 0; c < g.NumCols; ++c) {
      const float64 s = DrawSide(g.Random);
      // The ratio turns a share of the edge's length into a share of the cell's height: the tip
      // lies about 0.2 cellH off the line, downwards when s is 1.
      const float64 e = s * (cellH / cellW);
      const Point2d& p0 = g.Corner(r, c);
      const Point2d& p1 = g.Corner(r, c + 1);
      const Point2d d{p1.x - p0.x, p1.y - p0.y};
      points[c * 12] = p0;
      insets[c * 12] = {1, 1};
      for (int32 t = 1; t <= 11; ++t) {
        points[c * 12 + t] = TabPoint(p0, d, e, t);
        // The sign follows the bulge. With s = 1 the tab cuts into the piece below, whose notch
        // must widen as that piece shrinks, so the left neck point moves left.
        insets[c * 12 + t] = {-s * kInsetSide[t], kInsetDepth[t]};
      }
    }
    points[g.NumCols * 12] = g.Corner(r, g.NumCols);
    insets[g.NumCols * 12] = {-1, 1};
  }
}

void ComputeVerticalLines(TesselGeom& g) {
  const float64 cellW = g.Width / g.NumCols;
  const float64 cellH = g.Height / g.NumRows;
  const int32 length = g.VertLineLength();
  ClearLines(g.VertEdgePoints, g.VertEdgeInsets, length * (g.NumCols - 1));
  for (int32 v = 0; v + 1 < g.NumCols; ++v) {
    Point2d* points = g.VertEdgePoints.Data() + v * length;
    Point2d* insets = g.VertEdgeInsets.Data() + v * length;
    for (int32 r = 0; r < g.NumRows; ++r) {
      const float64 s = DrawSide(g.Random);
      // Here s = 1 bulges to the left, away from the piece the insets point into. That is why the
      // side inset takes +s, where the horizontal lines take -s.
      const float64 e = s * (cellW / cellH);
      const Point2d& p0 = g.Corner(r, v + 1);
      const Point2d& p1 = g.Corner(r + 1, v + 1);
      const Point2d d{p1.x - p0.x, p1.y - p0.y};
      // Entry 12 is the next row's entry 0, which overwrites it; the last
      // row's stays as the line's final inset.
      for (int32 j = 0; j <= 12; ++j) insets[r * 12 + j] = {kInsetDepth[j], s * kInsetSide[j]};
      points[r * 12] = p0;
      for (int32 t = 1; t <= 11; ++t) points[r * 12 + t] = TabPoint(p0, d, e, t);
    }
    points[g.NumRows * 12] = g.Corner(g.NumRows, v + 1);
  }
}

// Each side adds its points and its end corner but not its start, which the side before it
// supplies. A Bezier curve stays within the hull of its control points, so the box also contains
// the curve itself.
void ComputePieceBoxes(TesselGeom& g) {
  g.PieceBoxes.Resize(g.NumPieces());
  for (int32 r = 0; r < g.NumRows; ++r) {
    for (int32 c = 0; c < g.NumCols; ++c) {
      Box2d box = Box2d::Empty();
      if (r > 0)
        for (int32 e = c * 12 + 1; e <= c * 12 + 12; ++e) box.Include(g.HorizPoint(r - 1, e));
      else
        box.Include(g.Corner(0, c + 1));
      if (c < g.NumCols - 1)
        for (int32 e = r * 12 + 1; e <= r * 12 + 12; ++e) box.Include(g.VertPoint(c, e));
      else
        box.Include(g.Corner(r + 1, c + 1));
      if (r < g.NumRows - 1)
        for (int32 e = c * 12 + 11; e >= c * 12; --e) box.Include(g.HorizPoint(r, e));
      else
        box.Include(g.Corner(r + 1, c));
      if (c > 0)
        for (int32 e = r * 12 + 11; e >= r * 12; --e) box.Include(g.VertPoint(c - 1, e));
      else
        box.Include(g.Corner(r, 0));
      g.PieceBoxes[r * g.NumCols + c] = box;
    }
  }
}

// Replaces NaN, infinity, zero and negatives by the fallback before clamping: -3 gives the
// fallback, 0.001 gives 0.01 and 500 gives 100.
float64 Held(float64 v, float64 fallback) {
  if (!std::isfinite(v) || v <= 0) v = fallback;
  return v < 0.01 ? 0.01 : v > 100 ? 100 : v;
}

}  // namespace

int32 ComputeTesselGeom(TesselGeom& g, int32 pictureWidth, int32 pictureHeight, int32 numRows, int32 numCols,
                        float64 geometryFactor, int32 randomNumberSeed) {
  // One bad dimension replaces both, so 800 x 0 becomes 1024 x 768 and not 800 x 768.
  if (pictureWidth <= 0 || pictureHeight <= 0) {
    pictureWidth = kDefaultTesselPictureWidth;
    pictureHeight = kDefaultTesselPictureHeight;
  }
  g.Width = pictureWidth;
  g.Height = pictureHeight;
  g.GeometryFactor = geometryFactor;
  g.RandomNumberSeed = randomNumberSeed;
  g.Random.Seed(static_cast<uint32>(randomNumberSeed), 0, 0, 0);
  // The product is taken in 64 bits, since two large int32 counts could overflow before the
  // comparison.
  const bool valid =
      numRows >= 1 && numCols >= 1 && int64{numRows} * numCols <= kMaxTesselPieces;
  g.NumRows = valid ? numRows : 0;
  g.NumCols = valid ? numCols : 0;
  if (!valid) {
    for (xvector<Point2d>* v : {&g.Corners, &g.HorizEdgePoints, &g.HorizEdgeInsets, &g.VertEdgePoints, &g.VertEdgeInsets})
      v->Clear();
    g.PieceBoxes.Clear();
    return 0;
  }
  // The lines read the corners and the boxes read both, so this order is needed for the data as
  // well as for the draws.
  ComputeCorners(g);
  ComputeHorizontalLines(g);
  ComputeVerticalLines(g);
  ComputePieceBoxes(g);
  return g.NumPieces();
}

void PiecePath::LineTo(const Point2d& p) {
  points_.PushBack(p);
  current_ = p;
}

// The first two calls of a segment only store their point. A tab makes 12 calls, four whole
// segments, so nothing is pending when a LineTo follows.
void PiecePath::CurveTo(const Point2d& p) {
  if (numPending_ < 2) {
    pending_[numPending_++] = p;
    return;
  }
  const Point2d p0 = current_, p1 = pending_[0], p2 = pending_[1], p3 = p;
  const float64 step = 1.0 / steps_;
  // The bound lies a little above 1 because the summed steps may miss 1 by rounding; 10 steps
  // still give 10 points. The start point is left out, being the path's last point already.
  for (float64 e = step; e < 1.0001; e += step) {
    const float64 f = 1 - e;
    const float64 b0 = f * f * f, b1 = 3 * (f * f) * e, b2 = 3 * f * (e * e), b3 = e * e * e;
    points_.PushBack({p0.x * b0 + p1.x * b1 + p2.x * b2 + p3.x * b3, p0.y * b0 + p1.y * b1 + p2.y * b2 + p3.y * b3});
  }
  current_ = p3;
  numPending_ = 0;
}

// The walk ends on the corner it started from. MoveTo appends like LineTo, so a path that already
// holds points is continued, not restarted.
void GetPieceOutline(const TesselGeom& g, float64 a, PiecePath& path, int32 k) {
  struct Sink {
    PiecePath& path;
    void MoveTo(const Point2d& p) { path.LineTo(p); }
    void LineTo(const Point2d& p) { path.LineTo(p); }
    void CurveTo(const Point2d& p) { path.CurveTo(p); }
  } sink{path};
  WalkPieceOutline(g, a, k, sink);
}

bool IsPointInPiece(const TesselGeom& g, int32 k, const Point2d& p) {
  if (!g.IsPiece(k)) return false;
  PiecePath path(10);
  GetPieceOutline(g, 0, path, k);
  return IsPointInPolygon(p.x, p.y, path.Points());
}

Point2d DesktopScale(int32 pictureWidth, int32 pictureHeight, float64 aspect, float64 areaFactor) {
  if (pictureWidth <= 0 || pictureHeight <= 0) {
    pictureWidth = kDefaultTesselPictureWidth;
    pictureHeight = kDefaultTesselPictureHeight;
  }
  const float64 w = pictureWidth, h = pictureHeight;
  const float64 a = Held(aspect, kDefaultDesktopAspect);
  const float64 f = Held(areaFactor, kDefaultDesktopAreaFactor);
  // Dividing the width by g and multiplying the height by g sets the aspect and leaves the area
  // alone. For 1600 x 900 with the defaults g is 1, both scales are 2.5 and the desktop is 4000 x
  // 2250.
  const float64 g = std::sqrt(w * a / h);
  return {f / g, g * f};
}

Point2d DesktopSize(int32 pictureWidth, int32 pictureHeight, float64 aspect, float64 areaFactor) {
  const Point2d scale = DesktopScale(pictureWidth, pictureHeight, aspect, areaFactor);
  // DesktopScale replaced a bad size in its own copies only, so the same replacement is needed
  // here before multiplying.
  if (pictureWidth <= 0 || pictureHeight <= 0) {
    pictureWidth = kDefaultTesselPictureWidth;
    pictureHeight = kDefaultTesselPictureHeight;
  }
  return {scale.x * pictureWidth, scale.y * pictureHeight};
}

}  // namespace orvo
