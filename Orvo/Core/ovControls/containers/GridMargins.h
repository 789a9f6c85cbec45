// The layout result that the grid containers (the table, the auto table and
// the grid layout) share, the snapshot of their hovered and dragged margins,
// the searches over the layout and the overlay drawing with which their
// models paint the margins.
//
// A grid of C columns and R rows has C + 1 column margins and R + 1 row
// margins: margin c lies before column c, margin C after the last column.
// Cell (r, c) spans x in [colEnds[c], colStarts[c + 1]) and y in
// [rowEnds[r], rowStarts[r + 1]); every interval is half-open.
#pragma once

#include <sys/types.h>

#include <vector>

#include "ovGeom/Geom2D.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

using coord_t = float64;

struct GridMargins {
  // Where each column margin begins and ends (the end of margin c is the
  // left edge of column c); the last end is the laid-out width. Rows alike.
  std::vector<coord_t> colStarts;
  std::vector<coord_t> colEnds;
  std::vector<coord_t> rowStarts;
  std::vector<coord_t> rowEnds;

  ssize_t NumCols() const { return static_cast<ssize_t>(colStarts.size()) - 1; }
  ssize_t NumRows() const { return static_cast<ssize_t>(rowStarts.size()) - 1; }
};

// The hovered and dragged column and row margins of a grid container, -1
// for none: the container's transient state as the models' hooks see it.
struct DragGridLines {
  int32 MouseOverColMargin = -1;
  int32 MouseOverRowMargin = -1;
  int32 DragColMargin = -1;
  int32 DragRowMargin = -1;
};

// A range of columns (rows) first .. end - 1.
struct GridRange {
  ssize_t first = 0;
  ssize_t end = 0;
};
// A column (row) found at a coordinate.
struct GridFind {
  bool found = false;
  ssize_t index = -1;
};

// The columns whose cells may intersect [x0, x1), by binary search.
GridRange GetVisibleColRange(const GridMargins& gm, coord_t x0, coord_t x1);
// The rows whose cells may intersect [y0, y1).
GridRange GetVisibleRowRange(const GridMargins& gm, coord_t y0, coord_t y1);
// The column whose cell holds x: none on a margin, left of the grid or right
// of the last column.
GridFind FindColAt(const GridMargins& gm, coord_t x);
GridFind FindRowAt(const GridMargins& gm, coord_t y);

// ---- Overlay drawing, for the models' DrawBelow and DrawAbove, in the
// container's coordinates with the OpenGL state they find.

// One quad per row margin across the grid's width, then one per column
// margin down the grid's height, in the current colour.
void FillMarginBands(const GridMargins& gm);
// Depth test and texturing off, alpha blending on, the colour, then the
// bands.
void FillGridMargins(const GridMargins& gm, float32 r, float32 g, float32 b, float32 a);
// Every band raised: rows as a top half in the base colour over a bottom
// half at 0.61 of it, columns as a left half at 0.61 and a right half in
// the base colour; the base colour of a hovered or dragged margin is 0.8 of
// (r, g, b). Components are limited to 1.
void DrawGridMarginsRaised(const GridMargins& gm, const DragGridLines& dgl, float32 r, float32 g, float32 b,
                           float32 a);
// The margins of the menu table and of the tables drawn like it: filled dark
// red (0.6, 0, 0) and drawn raised in white.
void DrawDarkRedGridMarginsRaised(const GridMargins& gm, const DragGridLines& dgl);
// The quads DrawGridMarginsRaised fills, in order, each with its colour.
struct ColouredQuad {
  Box2d rect;
  float32 r, g, b, a;
};
std::vector<ColouredQuad> GridMarginsRaisedQuads(const GridMargins& gm, const DragGridLines& dgl, float32 r, float32 g,
                                                 float32 b, float32 a);

}  // namespace orvo
