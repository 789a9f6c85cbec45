// The menu table (CreateMenuCtrl, ovControls.ovd): the item views of a
// menu model laid out row by row in its number of columns, in a simple
// scroll view. Each cell's item is made on the first request for the cell
// (IMenuCtrlModel::CreateMenuItem) and cached in the cell's node
// "MenuTableCtrlModel::GetCellView(row,col)"; a change of what the node
// read (the number of columns or items, the model's own state) makes the
// cell make a new item at its next request, and the item it replaces
// leaves the window. Cells past the last item stay empty.
//
// GUI thread only, under the object-space lock of the window's event.
#pragma once

#include <sys/types.h>

#include <utility>

#include "ovControls/containers/ChildViewNodes.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/gen/IMenuCtrlModel.h"

namespace orvo {

// The defaults of a menu's model: one column; the view given to SetView is
// kept.
template <class Base>
class MenuCtrlModelBaseMixin : public Base {
 public:
  using Base::Base;

  void SetView(ptr<IView> tableCtrl) { view_ = tableCtrl; }
  const ptr<IView>& GetView() const { return view_; }
  ssize_t GetNumColumns() { return 1; }

  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, view_);
  }

 private:
  ptr<IView> view_;
};

class MenuTableCtrlModel final
    : public TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<MenuTableCtrlModel>>> {
  using Base = TableCtrlModelBaseMixin<ViewModelBaseMixin<IObjectBaseMixin<MenuTableCtrlModel>>>;

 public:
  using Cell = std::pair<ssize_t, ssize_t>;

  explicit MenuTableCtrlModel(ptr<IMenuCtrlModel> m) : m_(m) {}

  ptr<ITableCtrlModel> AsModel() { return gen::InterfaceOf<ITableCtrlModel>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<MenuTableCtrlModel, IViewModel, ITableCtrlModel>(this, i);
  }
  void VisitObjects(IObjectVisitor& visitor) {
    Base::VisitObjects(visitor);
    VisitPtr(visitor, m_);
  }

  // The model's number of columns; below 1 counts as 1.
  ssize_t GetNumCols();
  ssize_t GetNumRows();
  ptr<IView> GetCellView(ssize_t row, ssize_t col) { return cells_.Get(Cell{row, col}); }
  void VisitChildViews(IViewVisitor& visitor) { cells_.VisitViews(visitor); }
  MMargins GetCellMargins(ssize_t, ssize_t) { return MMargins{1, 1, 1, 1}; }
  float64 GetColProportion(ssize_t) { return 1.0; }
  float64 GetRowProportion(ssize_t) { return 1.0; }
  MJustify GetJustification(ssize_t, ssize_t) {
    return MJustify{EHorizJustification::Stretch, EVertJustification::Stretch, false, false, false};
  }
  void DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d& visibleRect);
  void OnDestroyViewModel() { cells_.EvictAll(); }

  ChildViewNodes<Cell>& Cells() { return cells_; }

 private:
  static MenuTableCtrlModel& Of(void* m) { return *static_cast<MenuTableCtrlModel*>(m); }
  ptr<IView> MakeItem(const Cell& cell);

  ptr<IMenuCtrlModel> m_;
  ChildViewNodes<Cell> cells_{
      {this, [](void* m) { return Of(m).AsIObject(); }}, "MenuTableCtrlModel::GetCellView",
      [](void* m, const Cell& cell) { return Of(m).MakeItem(cell); },
      [](void* m, const Cell& cell, ptr<IView>& slot, ptr<IView> view) {
        Of(m).AssignViewWithTableCellContext(slot, cell.first, cell.second, view);
      }};
};

}  // namespace orvo
