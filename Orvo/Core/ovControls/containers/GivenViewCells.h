// A table model whose cells hold views given at its making, in one column
// (cell i in row i) or in one row (cell i in column i): the first request
// for a cell gives its view the cell's table cell context. The model answers
// the table's size, the cell views, the children it visits (the cells given
// their context so far: visiting makes none) and the collector's visit of
// the views as given and as placed.
//
//   class Box final : public GivenViewCellsMixin<Box, CellLine::Row> {
//     explicit Box(std::vector<ptr<IView>> views) : GivenViewCellsMixin(std::move(views)) {}
//   };
//
// The rest of the table model (margins, proportions, justification, sizes,
// drawing, keys) is each model's own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "ovControls/containers/TableCtrl.h"
#include "ovControls/containers/ViewNodeCells.h"

namespace orvo {

template <class Final, CellLine line>
class GivenViewCellsMixin : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>>;

 public:
  explicit GivenViewCellsMixin(std::vector<ptr<IView>> views) : views_(std::move(views)), cells_(views_.size()) {}

  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    for (const ptr<IView>& v : views_) VisitPtr(visitor, v);
    for (const ptr<IView>& v : cells_) VisitPtr(visitor, v);
  }

  ssize_t GetNumCols() { return line == CellLine::Column ? 1 : Count(); }
  ssize_t GetNumRows() { return line == CellLine::Column ? Count() : 1; }
  void VisitChildViews(IViewVisitor& visitor) {
    for (const ptr<IView>& v : cells_)
      if (v) visitor.Visit(v);
  }
  // The cell's view, given its context on the first request; null outside
  // the line.
  ptr<IView> GetCellView(ssize_t row, ssize_t col) {
    const ssize_t i = line == CellLine::Column ? row : col;
    const ssize_t across = line == CellLine::Column ? col : row;
    if (across != 0 || i < 0 || i >= Count()) return {};
    ptr<IView>& cell = cells_[static_cast<size_t>(i)];
    const ptr<IView>& view = views_[static_cast<size_t>(i)];
    if (!cell && view) this->AssignViewWithTableCellContext(cell, row, col, view);
    return cell;
  }

 protected:
  ssize_t Count() const { return static_cast<ssize_t>(views_.size()); }

 private:
  std::vector<ptr<IView>> views_;
  std::vector<ptr<IView>> cells_;
};

}  // namespace orvo
