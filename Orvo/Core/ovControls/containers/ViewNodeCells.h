// A table model whose few cells hold views the model makes itself, each
// cached in a view node of the model (ViewNodeChildrenMixin): N cells in one
// column (cell i in row i) or in one row (cell i in column i). The model
// answers the table's size, the children it visits, the cell views (a model
// may hide a cell by answering CellView(i) itself) and the collector's visit
// of the views; its view nodes are evicted with the view. Each node's view
// gets the table cell context of its cell.
//
//   class M final : public ViewNodeCellsMixin<M, 2> {
//     M() : ViewNodeCellsMixin(Cells{{{"M::GetTop()", [](void* m) { return Of(m).MakeTop(); }}, ...}}) {}
//   };
//
// The rest of the table model (margins, sizes, proportions, justification,
// drawing, keys) is each model's own.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "ovControls/containers/TableCtrl.h"
#include "ovControls/containers/ViewNodeChildren.h"

namespace orvo {

enum class CellLine { Column, Row };

// The table cell context of cell i of a line.
template <class Model, CellLine line>
IViewContext* CellLineContextOf(Model& model, ssize_t i) {
  return line == CellLine::Column ? new TableCellContext(model.GetTableCtrl(), i, 0)
                                  : new TableCellContext(model.GetTableCtrl(), 0, i);
}

template <class Final, size_t N, CellLine line = CellLine::Column>
class ViewNodeCellsMixin
    : public ViewNodeChildrenMixin<Final, N, TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>>,
                                   &CellLineContextOf<Final, line>> {
  using Base = ViewNodeChildrenMixin<Final, N, TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>>,
                                     &CellLineContextOf<Final, line>>;

 public:
  using Cell = typename Base::Child;
  using Cells = typename Base::Children;
  explicit ViewNodeCellsMixin(const Cells& cells) : Base(cells) {}

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IViewModel, ITableCtrlModel>(static_cast<Final*>(this), i);
  }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(static_cast<Final*>(this)); }

  int64 GetNumCols() { return line == CellLine::Row ? static_cast<int64>(N) : 1; }
  int64 GetNumRows() { return line == CellLine::Column ? static_cast<int64>(N) : 1; }
  ptr<IView> GetCellView(int64 row, int64 col) {
    const int64 i = line == CellLine::Column ? row : col;
    const int64 across = line == CellLine::Column ? col : row;
    if (across != 0 || i < 0 || i >= static_cast<int64>(N)) return nullptr;
    return static_cast<Final*>(this)->CellView(static_cast<size_t>(i));
  }
  // The view of cell i, brought up to date.
  ptr<IView> CellView(size_t i) { return this->NodeView(i); }
};

}  // namespace orvo
