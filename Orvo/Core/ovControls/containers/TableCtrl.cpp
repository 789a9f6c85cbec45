/*
 * Measures a table's columns and rows by handing its model to the sums of grid_sums, with lambdas
 * that fetch what a sum needs. The flag `rows` picks the side, so one set of functions serves
 * widths and heights. Sizes build up in steps: children give an extent, the extents of a ring give
 * a group extent, and group extents give the totals, the margins and the cell sizes. Nothing is
 * kept between calls.
 */
#include "ovControls/containers/TableCtrl.h"

#include <memory>

#include "ovControls/gen/CreateTableCtrl.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace table_layout {

namespace {

using Model = ptr<ITableCtrlModel>;
grid_sums::Side<Model> SideOf(const Model& m, bool rows) { return {m, rows}; }
coord_t ByChildren(const Model& m, bool rows, ssize_t i, ExtentMeasure what) {
  return grid_sums::Widest(SideOf(m, rows), i, what, [&](ssize_t r, ssize_t c) { return m.GetCellView(r, c); });
}

}  // namespace

float64 SumProportions(ptr<ITableCtrlModel> m, bool rows) { return grid_sums::SumProportions(SideOf(m, rows)); }

coord_t TotalMargins(ptr<ITableCtrlModel> m, bool rows) { return grid_sums::TotalMargins(SideOf(m, rows)); }

coord_t Extent(ptr<ITableCtrlModel> m, bool rows, ssize_t i) {
  return grid_sums::Extent(SideOf(m, rows), i,
                           [&](ssize_t k) { return ByChildren(m, rows, k, ExtentMeasure::Suggested); });
}

// ringBroken is handed on by reference through each caller, so one flag can gather the result of a
// whole pass over the columns.
coord_t GroupExtent(ptr<ITableCtrlModel> m, bool rows, ssize_t i, bool& ringBroken) {
  return grid_sums::GroupExtent(
      SideOf(m, rows), i, [&](ssize_t k) { return Extent(m, rows, k); }, ringBroken);
}

coord_t SumOfGroupExtents(ptr<ITableCtrlModel> m, bool rows, bool& ringBroken) {
  return grid_sums::Sum(SideOf(m, rows).Count(), [&](ssize_t i) { return GroupExtent(m, rows, i, ringBroken); });
}

coord_t SumOfWidest(ptr<ITableCtrlModel> m, bool rows, bool largest) {
  const ExtentMeasure what = largest ? ExtentMeasure::Max : ExtentMeasure::Min;
  return grid_sums::Sum(SideOf(m, rows).Count(), [&](ssize_t i) { return ByChildren(m, rows, i, what); });
}

void Margins(ptr<ITableCtrlModel> m, bool rows, coord_t spare, float64 sumProportions, std::vector<coord_t>& starts,
             std::vector<coord_t>& ends, bool& ringBroken) {
  grid_sums::Margins(
      SideOf(m, rows), spare, sumProportions, [&](ssize_t i) { return GroupExtent(m, rows, i, ringBroken); }, starts,
      ends);
}

// Starts from the same GroupExtent as Margins, so a cell's size can be had without laying out the
// whole side.
coord_t CellExtent(ptr<ITableCtrlModel> m, bool rows, ssize_t i, coord_t spare, float64 sumProportions,
                   bool& ringBroken) {
  return grid_sums::CellExtent(SideOf(m, rows), i, GroupExtent(m, rows, i, ringBroken), spare, sumProportions);
}

}  // namespace table_layout

namespace grid_sums {

void TraceBrokenRing(const char* container, bool& traced) {
  // The caller owns the flag, so a ring that stays broken is reported once per flag, not at each
  // layout.
  if (traced) return;
  traced = true;
  Tracer t;
  t << container << " : a group ring of columns or rows does not come back to its start; it ends after one pass\n";
}

}  // namespace grid_sums

ptr<IView> CreateTableCtrl(ptr<ITableCtrlModel> m) {
  return MakeViewOverModelHandedItsView<TableCtrl>("CreateTableCtrl", m);
}

}  // namespace orvo
