// What the table and the auto table do alike with their cells: draw the
// children of the visible cells between the model's two hooks, hit test the
// child of the cell under the point, and offer a key to the model and then
// to every child, row by row.
//
// TableCellsMixin is the level below the container's own (DrawTableCtrlMixin,
// DrawAutoTableMixin). It asks the concrete class for the layout
// (GetGridMargins), the child's rectangle in a cell of that layout
// (CellChildRect(gm, row, col, child), in the container's coordinates) and
// the transient fields that ReadDragGridLines reads; the model answers
// GetNumRows, GetNumCols, GetCellView, DrawBelow, DrawAbove and
// OnKey(gm, dgl, e).
#pragma once

#include <sys/types.h>

#include "ovControls/containers/ContainerViews.h"
#include "ovControls/containers/DragGridLines.h"
#include "ovView/DrawingState.h"

namespace orvo {

template <class Base>
class TableCellsMixin : public TableCellGeometryMixin<Base> {
 public:
  using TableCellGeometryMixin<Base>::TableCellGeometryMixin;

  // The children of the cells that meet the visible rectangle (found by
  // binary search over the margins), between DrawBelow and DrawAbove.
  void Draw() {
    auto& f = this->Self();
    const GridMargins& gm = f.GetGridMargins();
    const DragGridLines dgl = ReadDragGridLines(f);
    const Box2d vis = GetContainerVisibleRect();
    if (!(vis.w > 0 && vis.h > 0)) return;
    const GridRange rows = GetVisibleRowRange(gm, vis.y, vis.y + vis.h);
    const GridRange cols = GetVisibleColRange(gm, vis.x, vis.x + vis.w);
    this->Model().DrawBelow(gm, dgl, vis);
    for (ssize_t r = rows.first; r < rows.end; ++r)
      for (ssize_t c = cols.first; c < cols.end; ++c)
        if (const ptr<IView> child = this->Model().GetCellView(r, c))
          DrawAtChildRect(f.CellChildRect(gm, r, c, child), [&] { DrawView(child); });
    this->Model().DrawAbove(gm, dgl, vis);
  }

  // The child of the cell under p, when p lies in its rectangle, then the
  // container itself.
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& p) {
    auto& f = this->Self();
    const GridMargins& gm = f.GetGridMargins();
    const GridFind c = FindColAt(gm, p.x), r = FindRowAt(gm, p.y);
    if (c.found && r.found)
      if (const ptr<IView> child = this->Model().GetCellView(r.index, c.index)) {
        const Box2d rect = f.CellChildRect(gm, r.index, c.index, child);
        if (RectContains(rect, p)) child.HitTest(visitor, Point2d{p.x - rect.x, p.y - rect.y});
      }
    visitor.Visit(this->AsView(), p);
  }

  // Only while linked: the model's hook first, then each cell's child in
  // row-major order, until one takes the key.
  bool OnKey(const WindowsKeyEvent& e) {
    if (!this->IsLinked()) return false;
    auto& f = this->Self();
    const GridMargins& gm = f.GetGridMargins();
    if (this->Model().OnKey(gm, ReadDragGridLines(f), e)) return true;
    const ssize_t numRows = this->Model().GetNumRows(), numCols = this->Model().GetNumCols();
    for (ssize_t r = 0; r < numRows; ++r)
      for (ssize_t c = 0; c < numCols; ++c)
        if (const ptr<IView> child = this->Model().GetCellView(r, c))
          if (child.OnKey(e)) return true;
    return false;
  }
};

}  // namespace orvo
