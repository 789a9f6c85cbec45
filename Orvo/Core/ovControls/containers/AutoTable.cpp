/*
 * Computes an auto table's layout from its model's cells, decides which column or row a dragged
 * margin resizes, and supplies a model over a fixed list of views. Most of the layout functions
 * serve both directions through the flag rows: true measures rows by height, false columns by
 * width. ResizeCaps gathers the priorities first, since the fill index and the draggable flags
 * given to the margin functions come from it. The extents are worked out next, from the total
 * margins, and the margins' positions last, from the extents.
 */
#include "ovControls/containers/AutoTable.h"

#include <algorithm>
#include <memory>

#include "ovControls/gen/CreateAutoTable.h"
#include "ovControls/gen/CreateSimpleAutoTable.h"
#include "ovControls/gen/CreateVBoxOf2Views.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace auto_table {

namespace {

ssize_t Count(ptr<IAutoTableModel> m, bool rows) { return grid_sums::Count(rows ? m.GetNumRows() : m.GetNumCols()); }
// Here i counts along the measured direction and k across it, so the two swap places for columns.
ptr<IView> Cell(ptr<IAutoTableModel> m, bool rows, ssize_t i, ssize_t k) {
  return rows ? m.GetCellView(i, k) : m.GetCellView(k, i);
}
// Empty cells are skipped and the result is never below 0: a column with children 40 and 65 wide
// and one empty cell gives 65.
coord_t Widest(ptr<IAutoTableModel> m, bool rows, ssize_t i, Measure what) {
  const ssize_t across = Count(m, !rows);
  coord_t widest = 0;
  for (ssize_t k = 0; k < across; ++k)
    if (const ptr<IView> child = Cell(m, rows, i, k)) widest = std::max(widest, MeasureChild(child, rows, what));
  return widest;
}
// The first index of the largest value when that is above 0, else -1.
ssize_t FillIndex(const std::vector<VarSizePriority>& p, VarSizePriority largest) {
  // On a tie the first index wins: priorities 0, 50, 50 give 1. That column fills, yet at 50 it is
  // below the drag threshold.
  if (largest <= 0) return -1;
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] == largest) return static_cast<ssize_t>(i);
  return -1;
}
// The range check lets callers pass an index just outside the list, such as the one before column
// 0.
bool Draggable(const std::vector<VarSizePriority>& p, ssize_t i) {
  return 0 <= i && static_cast<size_t>(i) < p.size() && p[static_cast<size_t>(i)] >= kDragResizePriority;
}

}  // namespace

// Takes the largest priority of the children in each column and row. The lists and both maxima
// start at 0, so a line that is empty or has only negative priorities counts as 0 and cannot fill.
GridResizeCaps ResizeCaps(ptr<IAutoTableModel> m) {
  GridResizeCaps caps;
  caps.numRows = Count(m, true);
  caps.numCols = Count(m, false);
  caps.colPriority.assign(static_cast<size_t>(caps.numCols), 0);
  caps.rowPriority.assign(static_cast<size_t>(caps.numRows), 0);
  for (ssize_t r = 0; r < caps.numRows; ++r)
    for (ssize_t c = 0; c < caps.numCols; ++c) {
      std::pair<VarSizePriority, VarSizePriority> p{0, 0};
      if (const ptr<IView> child = m.GetCellView(r, c)) p = {child.GetVarWidthPriority(), child.GetVarHeightPriority()};
      caps.cells.push_back(p);
      VarSizePriority& cp = caps.colPriority[static_cast<size_t>(c)];
      VarSizePriority& rp = caps.rowPriority[static_cast<size_t>(r)];
      cp = std::max(cp, p.first);
      rp = std::max(rp, p.second);
    }
  for (VarSizePriority p : caps.colPriority) caps.maxColPriority = std::max(caps.maxColPriority, p);
  for (VarSizePriority p : caps.rowPriority) caps.maxRowPriority = std::max(caps.maxRowPriority, p);
  caps.fillCol = FillIndex(caps.colPriority, caps.maxColPriority);
  caps.fillRow = FillIndex(caps.rowPriority, caps.maxRowPriority);
  return caps;
}

coord_t NaturalExtent(ptr<IAutoTableModel> m, bool rows, ssize_t i) {
  // A drag that has no column or row recorded passes -1 and gets 0.
  if (i < 0) return 0;
  return Widest(m, rows, i, Measure::Suggested);
}

// Margin i lies before column i, so the column after which it comes is i - 1; margin 0 has none
// and is never draggable.
bool MarginDragable(const GridResizeCaps& caps, bool rows, ssize_t i) {
  return i > 0 && Draggable(rows ? caps.rowPriority : caps.colPriority, i - 1);
}

// The model is asked with the same draggable flag as in Margins. The two must agree, or the fill
// column would be given a width that does not match the margins laid out.
coord_t TotalMargins(ptr<IAutoTableModel> m, const GridResizeCaps& caps, bool rows) {
  return grid_sums::TotalMargins(Count(m, rows), [&](ssize_t i) {
    const bool dragable = MarginDragable(caps, rows, i);
    return rows ? m.GetRowMargin(i, dragable) : m.GetColMargin(i, dragable);
  });
}

coord_t SumOfColumns(ptr<IAutoTableModel> m, bool rows, Measure what) {
  // Each column is measured by its own widest child before adding, so widest children of 40 and 65
  // sum to 105, margins not included.
  return grid_sums::Sum(Count(m, rows), [&](ssize_t i) { return Widest(m, rows, i, what); });
}

std::vector<coord_t> EffectiveExtents(ptr<IAutoTableModel> m, bool rows, ssize_t fill, coord_t ambient,
                                      coord_t totalMargins) {
  const ssize_t n = Count(m, rows);
  std::vector<coord_t> extents(static_cast<size_t>(n));
  // The fill column is not measured: what it gets does not depend on its
  // children's size, which may depend on what it gets.
  for (ssize_t i = 0; i < n; ++i)
    if (i != fill) extents[static_cast<size_t>(i)] = NaturalExtent(m, rows, i);
  // A fill index of -1, or one past the end such as the default second row in a table of one row,
  // leaves all extents natural and the ambient size unused.
  if (0 <= fill && fill < n) {
    // With ambient 300, margins 20 and other columns of 80 and 50, the fill column gets 150; with
    // ambient 100 the rest is -50 and it gets 0.
    coord_t rest = ambient - totalMargins;
    for (ssize_t i = 0; i < n; ++i)
      if (i != fill) rest -= extents[static_cast<size_t>(i)];
    extents[static_cast<size_t>(fill)] = rest < 0 ? 0 : rest;
  }
  return extents;
}

void Margins(ptr<IAutoTableModel> m, const GridResizeCaps& caps, bool rows, const std::vector<coord_t>& extents,
             std::vector<coord_t>& starts, std::vector<coord_t>& ends) {
  grid_sums::Margins(
      static_cast<ssize_t>(extents.size()), [&](ssize_t i) { return extents[static_cast<size_t>(i)]; },
      [&](ssize_t i) {
        const bool dragable = MarginDragable(caps, rows, i);
        return rows ? m.GetRowMargin(i, dragable) : m.GetColMargin(i, dragable);
      },
      starts, ends);
}

// The table varies in a direction as soon as one child does. A child of variable width and another
// of variable height together make both vary, and the loop stops there because no later child can
// change that.
ESizeCaps SizeCaps(ptr<IAutoTableModel> m) {
  const ssize_t numRows = m.GetNumRows(), numCols = m.GetNumCols();
  if (numRows <= 0) return ESizeCaps::FixedWidthFixedHeight;
  bool fixedWidth = true, fixedHeight = true;
  for (ssize_t r = 0; r < numRows; ++r)
    for (ssize_t c = 0; c < numCols; ++c) {
      const ptr<IView> child = m.GetCellView(r, c);
      if (!child) continue;
      const ESizeCaps caps = child.GetSizeCaps();
      if (caps == ESizeCaps::FixedWidthFixedHeight) continue;
      if (caps != ESizeCaps::FixedWidthVariableHeight) fixedWidth = false;
      if (caps != ESizeCaps::VariableWidthFixedHeight) fixedHeight = false;
      if (!fixedWidth && !fixedHeight) return ESizeCaps::VariableWidthVariableHeight;
    }
  if (!fixedWidth) return ESizeCaps::VariableWidthFixedHeight;
  if (!fixedHeight) return ESizeCaps::FixedWidthVariableHeight;
  return ESizeCaps::FixedWidthFixedHeight;
}

// The fill column takes up whatever a drag changes, so a margin resizes the neighbour on its side
// away from the fill column. With priorities 100, 200, 100 the fill column is 1: margin 1 resizes
// column 0, margin 2 resizes column 2, and margins 0 and 3 resize nothing.
ssize_t ColumnResizedByMargin(const GridResizeCaps& caps, ssize_t c, bool fillSuppressed) {
  const std::vector<VarSizePriority>& p = caps.colPriority;
  // With no fill column the one before the margin is preferred, and the one after it is tried
  // next.
  if (fillSuppressed || caps.fillCol == -1) {
    if (c > 0 && Draggable(p, c - 1)) return c - 1;
    if (c < caps.numCols && Draggable(p, c)) return c;
    return -1;
  }
  if (c <= caps.fillCol) return c > 0 && Draggable(p, c - 1) ? c - 1 : -1;
  return c < caps.numCols && Draggable(p, c) ? c : -1;
}

ssize_t RowResizedByMargin(const GridResizeCaps& caps, ssize_t r, bool fillSuppressed) {
  const std::vector<VarSizePriority>& p = caps.rowPriority;
  // Without a fill row only the row above the margin is considered; the row below is resized just
  // for margins past the fill row.
  if (fillSuppressed || caps.fillRow == -1 || r <= caps.fillRow) return r > 0 && Draggable(p, r - 1) ? r - 1 : -1;
  return r < caps.numRows && Draggable(p, r) ? r : -1;
}

}  // namespace auto_table

ptr<IView> CreateAutoTable(ptr<IAutoTableModel> m) {
  return MakeViewOverModelHandedItsView<AutoTable>("CreateAutoTable", m);
}

SimpleAutoTable::SimpleAutoTable(const xvector<ptr<IView>>& children, ssize_t numRows, ssize_t numCols)
    : children_(children.begin(), children.end()), numRows_(numRows), numCols_(numCols) {}

void SimpleAutoTable::VisitObjects(IObjectVisitor& visitor) {
  AutoTableModelBaseMixin::VisitObjects(visitor);
  for (const ptr<IView>& c : children_) VisitPtr(visitor, c);
}

ptr<IView> SimpleAutoTable::GetCellView(ssize_t row, ssize_t col) {
  if (row < 0 || col < 0 || row >= numRows_ || col >= numCols_) return nullptr;
  // Row-major: with 2 columns, cell (1, 0) is child 2. The list may be shorter than the grid, and
  // cells past its end are empty.
  const size_t index = static_cast<size_t>(col + row * numCols_);
  if (index >= children_.size()) return nullptr;
  const ptr<IView> child = children_[index];
  // The context is built with the table control held at this moment and a view that has one keeps
  // it, so the model must be given its view before cells are asked for.
  if (child && !child.GetContext()) child.SetContext(new TableCellContext(GetTableCtrl(), row, col));
  return child;
}

void SimpleAutoTable::VisitChildViews(IViewVisitor& visitor) {
  for (const ptr<IView>& c : children_)
    if (c && c.GetContext()) visitor.Visit(c);
}

ptr<IView> CreateSimpleAutoTable(const xvector<ptr<IView>>& children, int64 numRows, int64 numCols) {
  auto model = std::make_unique<SimpleAutoTable>(children, numRows, numCols);
  // The unique_ptr gives up the model before it is registered as a garbage-collected object, so
  // nothing here deletes it.
  SimpleAutoTable* m = model.release();
  RegisterGcObject(m->AsIObject());
  return CreateAutoTable(m->AsModel());
}

ptr<IView> CreateVBoxOf2Views(ptr<IView> top, ptr<IView> bottom) {
  xvector<ptr<IView>> children;
  // Two rows of one column make child 0 the top cell and child 1 the bottom one.
  children.PushBack(top);
  children.PushBack(bottom);
  return CreateSimpleAutoTable(children, 2, 1);
}

}  // namespace orvo
