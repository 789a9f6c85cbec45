// The sums by which the grid containers size their columns and lay out
// their margins: the table and the grid layout by the same rules, the auto
// table (whose widths come from its children alone) by the count, the
// margin total and the margin layout. Each rule is told for columns; rows
// are the same with heights.
//
// The containers differ in what they cache: the table and the auto table a
// few totals, the grid layout every per-column quantity in a node of its
// own. So a rule takes what it reads of a column as a function, and each
// container passes its own reads (the model's answers, or its nodes).
//
// At the edges:
// - a negative number of columns counts as none, so the margin total and
//   the grid margins agree (the one margin 0);
// - a proportion that is not a finite number counts as 0, so one bad
//   answer takes no spare width instead of making the whole layout not a
//   number; negative proportions, widths and margins enter unchanged;
// - the sum of the proportions is 1 when it is not positive (no columns,
//   all proportions 0), so that it can divide.
#pragma once

#include <sys/types.h>

#include <cmath>
#include <vector>

#include "ovControls/containers/ContainerViews.h"

namespace orvo::grid_sums {

// A number of columns as a model reports it.
inline ssize_t Count(ssize_t reported) { return reported < 0 ? 0 : reported; }

// A proportion as the sums take it.
inline float64 Proportion(float64 p) { return std::isfinite(p) ? p : 0.0; }

// One side of the model of a table or a grid layout (ITableCtrlModel,
// IGridLayoutModel): its columns, or (rows) its rows.
template <class Model>
struct Side {
  Model m;
  bool rows;

  ssize_t Count() const { return grid_sums::Count(rows ? m.GetNumRows() : m.GetNumCols()); }
  // The number of rows (columns) across.
  ssize_t CountAcross() const { return grid_sums::Count(rows ? m.GetNumCols() : m.GetNumRows()); }
  coord_t Margin(ssize_t i) const { return rows ? m.GetRowMargin(i) : m.GetColMargin(i); }
  float64 Proportion(ssize_t i) const {
    return grid_sums::Proportion(rows ? m.GetRowProportion(i) : m.GetColProportion(i));
  }
  coord_t Specified(ssize_t i) const { return rows ? m.GetSpecifiedRowHeight(i) : m.GetSpecifiedColWidth(i); }
  ssize_t Next(ssize_t i) const { return rows ? m.GetNextRowInGroup(i) : m.GetNextColInGroup(i); }
  // The cell in column i, row k, as (row, col).
  ssize_t RowOf(ssize_t i, ssize_t k) const { return rows ? i : k; }
  ssize_t ColOf(ssize_t i, ssize_t k) const { return rows ? k : i; }
};

// The sum of f(i) over the n columns.
template <class F>
coord_t Sum(ssize_t n, F&& f) {
  coord_t sum = 0;
  for (ssize_t i = 0; i < n; ++i) sum += f(i);
  return sum;
}

// The sum of the proportions; 1 when it is not positive.
template <class Model>
float64 SumProportions(const Side<Model>& s) {
  const float64 sum = Sum(s.Count(), [&](ssize_t i) { return s.Proportion(i); });
  return sum > 0 ? sum : 1.0;
}

// The sum of the n + 1 margins margin(0) .. margin(n).
template <class F>
coord_t TotalMargins(ssize_t n, F&& margin) {
  coord_t sum = 0;
  for (ssize_t i = 0; i <= n; ++i) sum += margin(i);
  return sum;
}
template <class Model>
coord_t TotalMargins(const Side<Model>& s) {
  return TotalMargins(s.Count(), [&](ssize_t i) { return s.Margin(i); });
}

// The largest, starting from 0, over the cells of column i of the cell's
// margins along the side and the extent `what` of its child, child(row,
// col) (an empty cell: its margins).
template <class Model, class Child>
coord_t Widest(const Side<Model>& s, ssize_t i, ExtentMeasure what, Child&& child) {
  const ssize_t across = s.CountAcross();
  coord_t widest = 0;
  for (ssize_t k = 0; k < across; ++k) {
    const ssize_t r = s.RowOf(i, k), c = s.ColOf(i, k);
    const MMargins m = s.m.GetCellMargins(r, c);
    coord_t e = s.rows ? m.Top + m.Bottom : m.Left + m.Right;
    if (const ptr<IView> v = child(r, c)) e += MeasureChild(v, s.rows, what);
    if (e > widest) widest = e;
  }
  return widest;
}

// The width of column i: specified when that is 0 or more, else by its
// children, byChildren(i).
template <class Model, class F>
coord_t Extent(const Side<Model>& s, ssize_t i, F&& byChildren) {
  const coord_t specified = s.Specified(i);
  return specified >= 0 ? specified : byChildren(i);
}

// The widest, starting from 0, of extent(k) over the ring of i's group. A
// ring that does not come back to i within as many steps as there are
// columns (or names a column that does not exist) ends there and sets
// ringBroken.
template <class Model, class F>
coord_t GroupExtent(const Side<Model>& s, ssize_t i, F&& extent, bool& ringBroken) {
  const ssize_t n = s.Count();
  coord_t widest = 0;
  ssize_t k = i;
  for (ssize_t step = 0;; ++step) {
    const coord_t e = extent(k);
    if (e > widest) widest = e;
    k = s.Next(k);
    if (k == i) break;
    if (step + 1 >= n || k < 0 || k >= n) {
      ringBroken = true;
      break;
    }
  }
  return widest;
}

// The spare width: the ambient width beyond the suggested one, never below 0.
inline coord_t Excess(coord_t ambient, coord_t suggested) {
  const coord_t spare = ambient - suggested;
  return spare > 0 ? spare : 0;
}

// The width of column i's cells (the room its children are given): its
// group width and its share of the spare width, (spare × p) / sum + group
// in this order. The grid margins below share the spare width as p × (spare
// / sum) instead: the table and the grid layout each use both rules (the
// cell's room and the margins), which agree up to rounding.
template <class Model>
coord_t CellExtent(const Side<Model>& s, ssize_t i, coord_t group, coord_t spare, float64 sumProportions) {
  const float64 p = s.Proportion(i);
  return p == 0 ? group : (spare * p) / sumProportions + group;
}

// The starts and ends of the n + 1 margins around n columns of the given
// widths: start 0 is 0, end 0 is margin(0); start i + 1 = extent(i) + end i
// and end i + 1 = margin(i + 1) + start i + 1, in this order.
template <class Extent, class Margin>
void Margins(ssize_t n, Extent&& extent, Margin&& margin, std::vector<coord_t>& starts, std::vector<coord_t>& ends) {
  starts.assign(static_cast<size_t>(n) + 1, 0);
  ends.assign(static_cast<size_t>(n) + 1, 0);
  ends[0] = margin(ssize_t{0});
  for (ssize_t i = 0; i < n; ++i) {
    const size_t u = static_cast<size_t>(i);
    starts[u + 1] = extent(i) + ends[u];
    ends[u + 1] = margin(i + 1) + starts[u + 1];
  }
}

// The margins of a table or a grid layout: column i is its group width,
// group(i), with its share of the spare width, p × (spare / sum) + group,
// in this order. (Adding end + group + share instead rounds differently;
// both containers add in this order, so a table and a grid layout of one
// model lay out to the same bits.)
template <class Model, class F>
void Margins(const Side<Model>& s, coord_t spare, float64 sumProportions, F&& group, std::vector<coord_t>& starts,
             std::vector<coord_t>& ends) {
  const float64 k = spare / sumProportions;
  Margins(
      s.Count(), [&](ssize_t i) { return s.Proportion(i) * k + group(i); }, [&](ssize_t i) { return s.Margin(i); },
      starts, ends);
}

// Traces, once per container (traced), that a group ring of the container
// named did not come back.
void TraceBrokenRing(const char* container, bool& traced);

}  // namespace orvo::grid_sums
