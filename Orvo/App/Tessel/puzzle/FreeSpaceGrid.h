// A coarse occupancy map of the desktop for one placement operation: boxes
// already taken are marked, and a search finds, ring by ring around a
// target, a free place for a box of a given size. Made for one operation and
// thrown away; nothing of it is stored or shared.
//
// Boxes, targets and results are in the units of the extent the grid covers:
// (1, 1) for board coordinates, the desktop size for picture pixels. A cell
// is extent.x / Cols wide and extent.y / Rows high; a coordinate becomes a
// cell index by truncation towards zero, clamped to the grid where a search
// starts or a box is marked.
#pragma once

#include <vector>

#include "ovGeom/Geom2D.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class FreeSpaceGrid {
 public:
  // All cells free. A grid without rows or columns has no cells: it marks
  // nothing and finds nothing.
  FreeSpaceGrid(Point2d extent, int32 rows, int32 cols);

  int32 Rows() const { return rows_; }
  int32 Cols() const { return cols_; }
  bool IsTaken(int32 col, int32 row) const { return cells_[static_cast<std::size_t>(row) * cols_ + col] != 0; }

  // Marks the cells under a box as taken: from column int(x * Cols / extent.x
  // + margin) to int((x + w) * Cols / extent.x - margin), the same for rows,
  // both inclusive and clamped to the grid. The margin (in cells) keeps a
  // box that ends on a cell boundary from taking the next cell.
  void MarkBox(float64 margin, const Box2d& box);

  // Whether every cell with col0 <= col < col1 and row0 <= row < row1 is
  // free (an empty range is); cells outside the grid are not looked at.
  bool IsFree(int32 col0, int32 row0, int32 col1, int32 row1) const;

  // The top-left corner for a box of `size` at the free place nearest the
  // target: rings (j, j) for j = 0 .. max(Rows, Cols) - 1; the target itself
  // when no ring has a place.
  Point2d FindFreeSpotNear(Point2d target, Point2d size) const;

  // A free place for a box of `size` on the ring with half-widths a
  // (columns) and b (rows) around the target's cell, searched on its left,
  // right, top and bottom sides in turn; (-1, -1) when there is none. Ring
  // (0, 0) never has one.
  Point2d FindFreeSpotOnRing(Point2d target, int32 a, int32 b, Point2d size) const;

 private:
  Point2d extent_;
  int32 rows_ = 0;
  int32 cols_ = 0;
  std::vector<uint8> cells_;
};

}  // namespace orvo
