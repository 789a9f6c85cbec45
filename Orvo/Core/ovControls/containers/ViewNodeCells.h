// A table model whose few cells hold views the model makes itself, each
// cached in a view node of the model: N cells in one column (cell i in row
// i) or in one row (cell i in column i). The model answers the table's
// size, the children it visits, the cell views (a model may hide a cell by
// answering CellView(i) itself) and the collector's visit of the views; its
// view nodes are evicted with the view. Each node's view gets the table
// cell context of its cell.
//
//   class M final : public ViewNodeCellsMixin<M, 2> {
//     M() : ViewNodeCellsMixin(Cells{{{"M::GetTop()", [](void* m) { return Of(m).MakeTop(); }}, ...}}) {}
//   };
//
// The rest of the table model (margins, sizes, proportions, justification,
// drawing, keys) is each model's own.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <utility>

#include "ovControls/containers/TableCtrl.h"
#include "ovControls/scrolling/ViewNode.h"

namespace orvo {

enum class CellLine { Column, Row };

template <class Final, size_t N, CellLine line = CellLine::Column>
class ViewNodeCellsMixin : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<Final>>>;

 public:
  // A cell's node: its name, and how the model (given as the void* that Of
  // turns into the model) makes the cell's view, null for none.
  struct Cell {
    const char* description;
    ViewNode::MakeFn make;
  };
  using Cells = std::array<Cell, N>;
  explicit ViewNodeCellsMixin(const Cells& cells)
      : cells_(MakeNodes(this, cells, std::make_index_sequence<N>{})) {}

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IViewModel, ITableCtrlModel>(static_cast<Final*>(this), i);
  }
  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(static_cast<Final*>(this)); }
  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    for (const ViewNode& cell : cells_) VisitPtr(visitor, cell.Last());
  }
  void OnDestroyViewModel() {
    for (ViewNode& cell : cells_) cell.Evict();
  }

  int64 GetNumCols() { return line == CellLine::Row ? static_cast<int64>(N) : 1; }
  int64 GetNumRows() { return line == CellLine::Column ? static_cast<int64>(N) : 1; }
  void VisitChildViews(IViewVisitor& visitor) {
    for (const ViewNode& cell : cells_)
      if (cell.Last()) visitor.Visit(cell.Last());
  }
  ptr<IView> GetCellView(int64 row, int64 col) {
    const int64 i = line == CellLine::Column ? row : col;
    const int64 across = line == CellLine::Column ? col : row;
    if (across != 0 || i < 0 || i >= static_cast<int64>(N)) return nullptr;
    return static_cast<Final*>(this)->CellView(static_cast<size_t>(i));
  }
  // The view of cell i, brought up to date.
  ptr<IView> CellView(size_t i) { return cells_[i].Get(); }

 protected:
  // The model of a node's owner pointer (the mixin: the model is not yet
  // itself while the nodes are made).
  static Final& Of(void* m) { return *static_cast<Final*>(static_cast<ViewNodeCellsMixin*>(m)); }

 private:
  template <size_t I>
  static IViewContext* ContextOf(void* m) {
    const ssize_t i = static_cast<ssize_t>(I);
    return line == CellLine::Column ? new TableCellContext(Of(m).GetTableCtrl(), i, 0)
                                    : new TableCellContext(Of(m).GetTableCtrl(), 0, i);
  }
  static ptr<IObject> ObjectOf(void* m) { return Of(m).AsIObject(); }
  template <size_t... I>
  static std::array<ViewNode, N> MakeNodes(ViewNodeCellsMixin* self, const Cells& cells, std::index_sequence<I...>) {
    return {ViewNode(self, &ObjectOf, cells[I].description, cells[I].make, &ContextOf<I>)...};
  }

  std::array<ViewNode, N> cells_;
};

}  // namespace orvo
