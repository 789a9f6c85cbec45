// The shapes of a puzzle's pieces, computed from six numbers: the picture's
// width and height, the rows and columns of pieces, the geometry factor and
// the seed. Shapes are never stored or sent; every machine computes them and
// must get the same bits, so the arithmetic below is evaluated exactly as
// written (the project compiles without floating-point contraction) and the
// random words are drawn in one fixed order.
//
// The pieces lie on a jittered grid of corners. Every interior line between
// two corners is a tab of four cubic Bezier segments (11 control points
// between the corners) that bulges into one of the two neighbours at random.
//
// This file depends on nothing but plain values, so that it can be compiled
// on its own at any optimisation level (the cross-build test does).
#pragma once

#include "ovGeom/Geom2D.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Random.h"
#include "ovUtils/xvector.h"

namespace orvo {

// The largest number of pieces whose shapes are computed; a geometry asked
// for more (or for fewer than one row or column) has no pieces.
inline constexpr int32 kMaxTesselPieces = 10000;

// The picture size used when the picture has no positive size.
inline constexpr int32 kDefaultTesselPictureWidth = 1024;
inline constexpr int32 kDefaultTesselPictureHeight = 768;

// Points per line in the edge arrays: 12 per piece edge and the end corner.
inline constexpr int32 kTabPointsPerEdge = 12;

struct TesselGeom {
  float64 Width = 0;   // picture width in pixels
  float64 Height = 0;  // picture height in pixels
  int32 NumRows = 0;
  int32 NumCols = 0;
  float64 GeometryFactor = 25.0;  // corner jitter, percent of a cell
  int32 RandomNumberSeed = 0;
  IsaacRandom Random;

  // Per piece (row * NumCols + col), in picture pixels: the bounding box of
  // every control point of its outline.
  xvector<Box2d> PieceBoxes;
  // (NumRows + 1) * (NumCols + 1) corners, row-major.
  xvector<Point2d> Corners;
  // NumRows - 1 lines between rows, NumCols * 12 + 1 points each: per
  // column the left corner and tab points 1 .. 11, then the line's right
  // corner. The insets say where a point moves when the outline is shrunk:
  // into the piece below the line.
  xvector<Point2d> HorizEdgePoints;
  xvector<Point2d> HorizEdgeInsets;
  // NumCols - 1 lines between columns, NumRows * 12 + 1 points each, top to
  // bottom; insets point into the piece to the right of the line.
  xvector<Point2d> VertEdgePoints;
  xvector<Point2d> VertEdgeInsets;

  int32 NumPieces() const { return NumRows * NumCols; }
  bool IsPiece(int32 k) const { return k >= 0 && k < NumPieces(); }
  const Point2d& Corner(int32 i, int32 j) const { return Corners[i * (NumCols + 1) + j]; }
  // Entry e of horizontal line h (between rows h and h + 1).
  const Point2d& HorizPoint(int32 h, int32 e) const { return HorizEdgePoints[h * HorizLineLength() + e]; }
  const Point2d& HorizInset(int32 h, int32 e) const { return HorizEdgeInsets[h * HorizLineLength() + e]; }
  // Entry e of vertical line v (between columns v and v + 1).
  const Point2d& VertPoint(int32 v, int32 e) const { return VertEdgePoints[v * VertLineLength() + e]; }
  const Point2d& VertInset(int32 v, int32 e) const { return VertEdgeInsets[v * VertLineLength() + e]; }
  int32 HorizLineLength() const { return NumCols * kTabPointsPerEdge + 1; }
  int32 VertLineLength() const { return NumRows * kTabPointsPerEdge + 1; }
};

// Fills geom from the six inputs and answers the number of pieces. A width
// or height that is not positive reads as 1024 x 768. Fewer than one row or
// column, or more than kMaxTesselPieces pieces, give a geometry without
// pieces (answered 0; the caller traces it).
int32 ComputeTesselGeom(TesselGeom& geom, int32 pictureWidth, int32 pictureHeight, int32 numRows, int32 numCols,
                        float64 geometryFactor, int32 randomNumberSeed);

// A polyline built from line and cubic Bezier steps; each curve segment is
// flattened into `steps` points.
class PiecePath {
 public:
  explicit PiecePath(int32 steps) : steps_(steps < 1 ? 1 : steps) {}

  void LineTo(const Point2d& p);
  // Collects control points; every third completes a segment from the
  // current point, whose points at e = step, 2 step, ... (while e < 1.0001,
  // e summed step by step) are appended.
  void CurveTo(const Point2d& p);

  const xvector<Point2d>& Points() const { return points_; }
  const Point2d& Current() const { return current_; }

 private:
  int32 steps_;
  Point2d current_{};
  xvector<Point2d> points_;
  Point2d pending_[2]{};
  int32 numPending_ = 0;
};

// Walks the outline of piece k clockwise from its top-left corner, moved
// inwards by inset pixels: MoveTo the first corner, then per edge either one
// LineTo the next corner (a border edge) or the tab's 11 control points and
// that corner, each a CurveTo (every three make one cubic segment). A piece
// the geometry does not have walks nothing.
inline Point2d MovedAlongInset(const Point2d& p, float64 a, const Point2d& inset) {
  return {p.x + a * inset.x, p.y + a * inset.y};
}
template <class Sink>
void WalkPieceOutline(const TesselGeom& g, float64 a, int32 k, Sink& sink) {
  if (!g.IsPiece(k)) return;
  const int32 r = k / g.NumCols, c = k % g.NumCols;
  const Point2d tl = g.Corner(r, c), tr = g.Corner(r, c + 1);
  const Point2d br = g.Corner(r + 1, c + 1), bl = g.Corner(r + 1, c);
  sink.MoveTo({tl.x + a, tl.y + a});
  // Top: the line above, left to right, moved into this piece (below it).
  if (r > 0) {
    for (int32 t = 1; t <= 11; ++t)
      sink.CurveTo(MovedAlongInset(g.HorizPoint(r - 1, c * 12 + t), a, g.HorizInset(r - 1, c * 12 + t)));
    sink.CurveTo({tr.x - a, tr.y + a});
  } else {
    sink.LineTo({tr.x - a, tr.y + a});
  }
  // Right: the line to the right, top to bottom, moved into this piece (left of it).
  if (c < g.NumCols - 1) {
    for (int32 t = 1; t <= 11; ++t)
      sink.CurveTo(MovedAlongInset(g.VertPoint(c, r * 12 + t), -a, g.VertInset(c, r * 12 + t)));
    sink.CurveTo({br.x - a, br.y - a});
  } else {
    sink.LineTo({br.x - a, br.y - a});
  }
  // Bottom: the line below, right to left, moved into this piece (above it).
  if (r < g.NumRows - 1) {
    for (int32 t = 11; t >= 1; --t)
      sink.CurveTo(MovedAlongInset(g.HorizPoint(r, c * 12 + t), -a, g.HorizInset(r, c * 12 + t)));
    sink.CurveTo({bl.x + a, bl.y - a});
  } else {
    sink.LineTo({bl.x + a, bl.y - a});
  }
  // Left: the line to the left, bottom to top, moved into this piece (right of it).
  if (c > 0) {
    for (int32 t = 11; t >= 1; --t)
      sink.CurveTo(MovedAlongInset(g.VertPoint(c - 1, r * 12 + t), a, g.VertInset(c - 1, r * 12 + t)));
    sink.CurveTo({tl.x + a, tl.y + a});
  } else {
    sink.LineTo({tl.x + a, tl.y + a});
  }
}

// Appends the closed outline of piece k, clockwise from its top-left
// corner, moved inwards by inset pixels (0 for the exact outline). A piece
// the geometry does not have appends nothing.
void GetPieceOutline(const TesselGeom& geom, float64 inset, PiecePath& path, int32 k);

// Whether a point (picture pixels) lies inside the exact outline of piece k,
// flattened with 10 points per segment; false for a piece the geometry does
// not have.
bool IsPointInPiece(const TesselGeom& geom, int32 k, const Point2d& p);

// The desktop on which the pieces lie, in picture pixels, for a picture of
// width x height (1024 x 768 when either is not positive): its height over
// its width is the aspect, its area factor^2 times the picture's. An aspect
// or factor that is not finite or not positive reads as its default; each is
// held to [0.01, 100].
inline constexpr float64 kDefaultDesktopAspect = 0.5625;
inline constexpr float64 kDefaultDesktopAreaFactor = 2.5;
Point2d DesktopScale(int32 pictureWidth, int32 pictureHeight, float64 aspect, float64 areaFactor);
Point2d DesktopSize(int32 pictureWidth, int32 pictureHeight, float64 aspect, float64 areaFactor);

}  // namespace orvo
