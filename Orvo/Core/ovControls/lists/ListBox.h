// The list box: not a view but a behaviour that makes the rows of a table
// selectable items. It follows the item under the mouse, moves a caret on
// presses, drags with the button held and the arrow, Home and End keys,
// and has its handler draw each visible item's highlight; the handler
// (IListBoxHandler, the table's model as a rule) keeps the state and
// decides what a caret move means. Item i is row i across the whole grid.
//
// A table model becomes a list box by deriving from ListBoxMixin, which
// makes a ListBox over the model itself (as IListBoxHandler) and hands it
// the table's drawing above the cells, keys and mouse events.
//
// GUI thread only, under the object-space lock of the window's event.
#pragma once

#include <sys/types.h>

#include "ovControls/containers/TableCtrl.h"
#include "ovControls/gen/CreateListBox.h"
#include "ovControls/gen/DragGridLines.h"
#include "ovControls/gen/GridMargins.h"
#include "ovControls/gen/IListBox.h"
#include "ovControls/gen/IListBoxHandler.h"

namespace orvo {

// Item i's rectangle: the grid's whole width and row i's cell height.
Box2d ListBoxItemRect(const GridMargins& gm, ssize_t i);

class ListBox final : public IObjectBaseMixin<ListBox> {
 public:
  explicit ListBox(ptr<IListBoxHandler> handler) : handler_(handler) {}

  ptr<IListBox> AsListBox() { return gen::InterfaceOf<IListBox>(this); }
  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<ListBox, IListBox>(this, i); }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, handler_); }

  // ---- IListBox
  void DrawListBoxOverlay(ptr<IView> view, const GridMargins& gm, const Box2d& visibleRect);
  bool OnMouseEvent(ptr<IView> view, const GridMargins& gm, MouseEvent& evt);
  bool OnKey(ptr<IView> view, const GridMargins& gm, const WindowsKeyEvent& evt);

 private:
  ptr<IListBoxHandler> handler_;
};

// Whether the table is its window's focus view with the keyboard focus.
bool ListHasFocus(ptr<IView> table);

// The table-model answers of a list: one column, no margins or
// proportions, items at the left of their cells and stretched where they
// may vary; the list box draws above the cells and takes keys and the
// mouse first. Final is the model's class, which answers IListBoxHandler;
// its list box is made at the first hook that needs it.
template <class Final, class Base>
class ListBoxMixin : public TableCtrlModelBaseMixin<Base> {
  using Level = TableCtrlModelBaseMixin<Base>;

 public:
  using Level::Level;

  ssize_t GetNumCols() { return 1; }
  MMargins GetCellMargins(ssize_t, ssize_t) { return MMargins{}; }
  float64 GetColProportion(ssize_t) { return 0; }
  float64 GetRowProportion(ssize_t) { return 0; }
  MJustify GetJustification(ssize_t, ssize_t) {
    return MJustify{EHorizJustification::Left, EVertJustification::Centre, true, true, false};
  }
  void DrawBelow(const GridMargins&, const DragGridLines&, const Box2d&) {}
  void DrawAbove(const GridMargins& gm, const DragGridLines&, const Box2d& visibleRect) {
    if (const ptr<IListBox> lb = GetListBox()) lb.DrawListBoxOverlay(Table(), gm, visibleRect);
  }
  bool OnKey(const GridMargins& gm, const DragGridLines&, const WindowsKeyEvent& evt) {
    const ptr<IListBox> lb = GetListBox();
    return lb && lb.OnKey(Table(), gm, evt);
  }
  bool OnMouseEvent(const GridMargins& gm, const DragGridLines&, MouseEvent& evt) {
    const ptr<IListBox> lb = GetListBox();
    return lb && lb.OnMouseEvent(Table(), gm, evt);
  }

  const ptr<IListBox>& GetListBox() {
    if (!listBox_) listBox_ = CreateListBox(gen::InterfaceOf<IListBoxHandler>(static_cast<Final*>(this)));
    return listBox_;
  }
  void VisitObjects(IObjectVisitor& visitor) {
    Level::VisitObjects(visitor);
    VisitPtr(visitor, listBox_);
  }

 private:
  ptr<IView> Table() { return ptr<IView>(this->GetTableCtrl()); }

  ptr<IListBox> listBox_;
};

}  // namespace orvo
