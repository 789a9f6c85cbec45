#include "ovControls/containers/TableCtrl.h"

#include <memory>

#include "ovUtils/Trace.h"

namespace orvo {

namespace table_layout {

namespace {

ssize_t Count(ptr<ITableCtrlModel> m, bool rows) { return rows ? m.GetNumRows() : m.GetNumCols(); }
coord_t Margin(ptr<ITableCtrlModel> m, bool rows, ssize_t i) { return rows ? m.GetRowMargin(i) : m.GetColMargin(i); }
float64 Proportion(ptr<ITableCtrlModel> m, bool rows, ssize_t i) {
  return rows ? m.GetRowProportion(i) : m.GetColProportion(i);
}
// The child of the i-th column (row) in the k-th row (column).
ptr<IView> Cell(ptr<ITableCtrlModel> m, bool rows, ssize_t i, ssize_t k) {
  return rows ? m.GetCellView(i, k) : m.GetCellView(k, i);
}
coord_t CellMarginsAlong(ptr<ITableCtrlModel> m, bool rows, ssize_t i, ssize_t k) {
  const MMargins cm = rows ? m.GetCellMargins(i, k) : m.GetCellMargins(k, i);
  return rows ? cm.Top + cm.Bottom : cm.Left + cm.Right;
}

using Measure = ExtentMeasure;

// The largest, starting from 0, over the cells of column i of the cell's
// margins and its child's extent (an empty cell: its margins).
coord_t Widest(ptr<ITableCtrlModel> m, bool rows, ssize_t i, Measure what) {
  const ssize_t across = Count(m, !rows);
  coord_t widest = 0;
  for (ssize_t k = 0; k < across; ++k) {
    coord_t e = CellMarginsAlong(m, rows, i, k);
    if (const ptr<IView> child = Cell(m, rows, i, k)) e += MeasureChild(child, rows, what);
    if (e > widest) widest = e;
  }
  return widest;
}

}  // namespace

float64 SumProportions(ptr<ITableCtrlModel> m, bool rows) {
  const ssize_t n = Count(m, rows);
  float64 sum = 0;
  for (ssize_t i = 0; i < n; ++i) sum += Proportion(m, rows, i);
  return n <= 0 || !(sum > 0) ? 1.0 : sum;
}

coord_t TotalMargins(ptr<ITableCtrlModel> m, bool rows) {
  const ssize_t n = Count(m, rows);
  coord_t sum = 0;
  for (ssize_t i = 0; i <= n; ++i) sum += Margin(m, rows, i);
  return sum;
}

coord_t Extent(ptr<ITableCtrlModel> m, bool rows, ssize_t i) {
  const coord_t specified = rows ? m.GetSpecifiedRowHeight(i) : m.GetSpecifiedColWidth(i);
  return specified >= 0 ? specified : Widest(m, rows, i, Measure::Suggested);
}

coord_t GroupExtent(ptr<ITableCtrlModel> m, bool rows, ssize_t i, bool& ringBroken) {
  const ssize_t n = Count(m, rows);
  coord_t widest = 0;
  ssize_t current = i;
  for (ssize_t step = 0;; ++step) {
    const coord_t e = Extent(m, rows, current);
    if (e > widest) widest = e;
    const ssize_t next = rows ? m.GetNextRowInGroup(current) : m.GetNextColInGroup(current);
    if (next == i) break;
    if (step + 1 >= n || next < 0 || next >= n) {
      ringBroken = true;
      break;
    }
    current = next;
  }
  return widest;
}

coord_t SumOfGroupExtents(ptr<ITableCtrlModel> m, bool rows, bool& ringBroken) {
  const ssize_t n = Count(m, rows);
  coord_t sum = 0;
  for (ssize_t i = 0; i < n; ++i) sum += GroupExtent(m, rows, i, ringBroken);
  return sum;
}

coord_t SumOfWidest(ptr<ITableCtrlModel> m, bool rows, bool largest) {
  const ssize_t n = Count(m, rows);
  coord_t sum = 0;
  for (ssize_t i = 0; i < n; ++i) sum += Widest(m, rows, i, largest ? Measure::Max : Measure::Min);
  return sum;
}

void Margins(ptr<ITableCtrlModel> m, bool rows, coord_t spare, float64 sumProportions, std::vector<coord_t>& starts,
             std::vector<coord_t>& ends, bool& ringBroken) {
  const ssize_t n = Count(m, rows);
  const float64 k = spare / sumProportions;
  starts.assign(static_cast<size_t>(n) + 1, 0);
  ends.assign(static_cast<size_t>(n) + 1, 0);
  starts[0] = 0;
  ends[0] = Margin(m, rows, 0);
  for (ssize_t i = 0; i < n; ++i) {
    const size_t u = static_cast<size_t>(i);
    starts[u + 1] = (Proportion(m, rows, i) * k + GroupExtent(m, rows, i, ringBroken)) + ends[u];
    ends[u + 1] = Margin(m, rows, i + 1) + starts[u + 1];
  }
}

coord_t CellExtent(ptr<ITableCtrlModel> m, bool rows, ssize_t i, coord_t spare, float64 sumProportions,
                   bool& ringBroken) {
  const float64 p = Proportion(m, rows, i);
  const coord_t group = GroupExtent(m, rows, i, ringBroken);
  return p == 0 ? group : (spare * p) / sumProportions + group;
}

void TraceBrokenRing(bool& traced) {
  if (traced) return;
  traced = true;
  Tracer t;
  t << "TableCtrl : a group ring of columns or rows does not come back to its start; it ends after one pass\n";
}

}  // namespace table_layout

ptr<IView> CreateTableCtrl(ptr<ITableCtrlModel> m) {
  if (!m) {
    Tracer t;
    t << "CreateTableCtrl : no model\n";
    return nullptr;
  }
  auto view = std::make_unique<TableCtrl>(m);
  m.SetView(view->AsViewInterface());
  TableCtrl* v = view.release();
  RegisterGcObject(v->AsIObject());
  return v->AsView();
}

}  // namespace orvo
