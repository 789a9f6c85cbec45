// What every container view of this family shares: the contexts it gives
// its children, the assignment of a child to a model's cache slot, the
// conversions of a child's points through the child's rectangle, the
// placing of a child in a box by its justification, drawing a child at its
// rectangle, and the level that answers the IView operations every
// container answers alike.
//
// A container does not keep its children: its model caches each child and
// hands it over on every request; the model calls an Assign function when it
// computes a new child, which gives a child without a context one of this
// container (and so links it under a linked container) and unlinks a child
// that is replaced.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

#include "ovControls/ViewMixins.h"
#include "ovControls/containers/GridMargins.h"
#include "ovControls/gen/DragGridLines.h"
#include "ovControls/gen/GridMargins.h"
#include "ovControls/gen/IBoardCtrl.h"
#include "ovControls/gen/IIndirectionCtrl.h"
#include "ovControls/gen/IStackCtrl.h"
#include "ovControls/gen/ITabCtrl.h"
#include "ovControls/gen/ITableCtrl.h"
#include "ovModel/gen/MMargins.h"
#include "ovView/gen/MJustify.h"

namespace orvo {

// ---- child contexts

// The context of the child of a table cell: every question goes to the
// table with the cell's row and column.
class TableCellContext final : public IViewContext {
 public:
  TableCellContext(ptr<ITableCtrl> table, ssize_t row, ssize_t col)
      : IViewContext(table), table(table), row(row), col(col) {}

  coord_t GetAmbientWidth() override { return table.GetActualChildWidth(row, col); }
  coord_t GetAmbientHeight() override { return table.GetActualChildHeight(row, col); }
  Point2d ChildPosToParent(const Point2d& p) override { return table.ChildPosToParent(row, col, p); }
  Point2d ParentPosToChild(const Point2d& p) override { return table.ParentPosToChild(row, col, p); }
  Point2d ClientPosToScreen(const Point2d& p) override { return table.ClientPosToScreen(row, col, p); }
  Point2d ScreenPosToClient(const Point2d& p) override { return table.ScreenPosToClient(row, col, p); }
  ViewPos WindowPosToClient(const Point2d& p) override { return table.WindowPosToClient(row, col, p); }

  ptr<ITableCtrl> table;
  ssize_t row;
  ssize_t col;
};

// The context of child i of a container whose view interface asks per
// index (IStackCtrl, IBoardCtrl, ITabCtrl): every question goes to the container with
// the index.
template <class IContainer>
class IndexedChildContext final : public IViewContext {
 public:
  IndexedChildContext(ptr<IContainer> container, ssize_t index)
      : IViewContext(container), container(container), index(index) {}

  coord_t GetAmbientWidth() override { return container.GetActualChildWidth(index); }
  coord_t GetAmbientHeight() override { return container.GetActualChildHeight(index); }
  Point2d ChildPosToParent(const Point2d& p) override { return container.ChildPosToParent(index, p); }
  Point2d ParentPosToChild(const Point2d& p) override { return container.ParentPosToChild(index, p); }
  Point2d ClientPosToScreen(const Point2d& p) override { return container.ClientPosToScreen(index, p); }
  Point2d ScreenPosToClient(const Point2d& p) override { return container.ScreenPosToClient(index, p); }
  ViewPos WindowPosToClient(const Point2d& p) override { return container.WindowPosToClient(index, p); }

  ptr<IContainer> container;
  ssize_t index;
};

// The context of a stack's child i, and of a board's.
using StackChildContext = IndexedChildContext<IStackCtrl>;
using BoardChildContext = IndexedChildContext<IBoardCtrl>;
// The context of a tab strip's tab view i.
using TabContext = IndexedChildContext<ITabCtrl>;

// ---- assigning a child to a model's cache slot
//
// Each stores `view` in `slot` through ReplaceChildView (ChildViewSlot.h).
// A different view held before is unlinked when it is linked (it keeps its
// context); a new view without a context gets one of the container (the
// table or the stack the model was given by SetView), which links it at
// once under a linked container. A view that already has a context keeps
// it, and so does one assigned again.

void AssignViewWithTableCellContext(ptr<ITableCtrl> table, ptr<IView>& slot, ssize_t row, ssize_t col,
                                    ptr<IView> view);
// The child of row `index`, column 0.
void AssignViewWithTableCellRowContext(ptr<ITableCtrl> table, ptr<IView>& slot, ssize_t index, ptr<IView> view);
// The child of row 0, column `index`.
void AssignViewWithTableCellColContext(ptr<ITableCtrl> table, ptr<IView>& slot, ssize_t index, ptr<IView> view);
void AssignViewWithStackChildContext(ptr<IStackCtrl> stack, ptr<IView>& slot, ssize_t index, ptr<IView> view);
void AssignViewWithBoardChildContext(ptr<IBoardCtrl> board, ptr<IView>& slot, ssize_t index, ptr<IView> view);
void AssignViewWithTabContext(ptr<ITabCtrl> strip, ptr<IView>& slot, ssize_t index, ptr<IView> view);
// The context is the one the indirection control `ic` makes.
void AssignViewWithIndirectionContext(ptr<IIndirectionCtrl> ic, ptr<IView>& slot, ptr<IView> view);

// ---- making a container

// Traces "<function> : no model".
void TraceNoModel(const char* function);
// A new view of class V over the model m (made as V(m)), registered with
// the thread's object space; null, traced, for a null model.
template <class V, class Model>
ptr<IView> MakeViewOverModel(const char* function, const Model& m) {
  if (!m) {
    TraceNoModel(function);
    return nullptr;
  }
  return MakeRegisteredView<V>(m);
}
// The same for a model that is handed its view through the view's own
// interface (SetView) before the view is registered.
template <class V, class Model>
ptr<IView> MakeViewOverModelHandedItsView(const char* function, const Model& m) {
  if (!m) {
    TraceNoModel(function);
    return nullptr;
  }
  auto view = std::make_unique<V>(m);
  m.SetView(view->AsViewInterface());
  V* v = view.release();
  RegisterGcObject(v->AsIObject());
  return v->AsView();
}

// ---- a child's points through its rectangle in the container

// The conversions of a child lying at rect (in the container's
// coordinates), through the container's own context `own` (a container
// without one is taken to lie at the window's origin, with no point inside).
struct ChildGeometry {
  IViewContext* own;
  Box2d rect;

  Point2d ChildPosToParent(const Point2d& p) const { return {p.x + rect.x, p.y + rect.y}; }
  Point2d ParentPosToChild(const Point2d& p) const { return {p.x - rect.x, p.y - rect.y}; }
  Point2d ClientPosToScreen(const Point2d& p) const {
    const Point2d q = ChildPosToParent(p);
    return own ? own->ClientPosToScreen(q) : q;
  }
  Point2d ScreenPosToClient(const Point2d& p) const { return ParentPosToChild(own ? own->ScreenPosToClient(p) : p); }
  // Inside when the point lies inside the container and in
  // [x, x + w) x [y, y + h) of the child's rectangle.
  ViewPos WindowPosToClient(const Point2d& p) const {
    const ViewPos r = own ? own->WindowPosToClient(p) : ViewPos{p, false};
    const bool inside = r.inside && rect.x <= r.pos.x && r.pos.x < rect.x + rect.w && rect.y <= r.pos.y &&
                        r.pos.y < rect.y + rect.h;
    return ViewPos{ParentPosToChild(r.pos), inside};
  }
};

// Whether p lies in [x, x + w) x [y, y + h).
inline bool RectContains(const Box2d& r, const Point2d& p) {
  return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h;
}

// The point conversions of ITableCtrl for a container whose concrete class
// answers GetChildRect(row, col) (in its own coordinates).
template <class Base>
class TableCellGeometryMixin : public Base {
 public:
  using Base::Base;
  Point2d ChildPosToParent(ssize_t row, ssize_t col, const Point2d& p) { return Cell(row, col).ChildPosToParent(p); }
  Point2d ParentPosToChild(ssize_t row, ssize_t col, const Point2d& p) { return Cell(row, col).ParentPosToChild(p); }
  Point2d ClientPosToScreen(ssize_t row, ssize_t col, const Point2d& p) { return Cell(row, col).ClientPosToScreen(p); }
  Point2d ScreenPosToClient(ssize_t row, ssize_t col, const Point2d& p) { return Cell(row, col).ScreenPosToClient(p); }
  ViewPos WindowPosToClient(ssize_t row, ssize_t col, const Point2d& p) { return Cell(row, col).WindowPosToClient(p); }

 private:
  ChildGeometry Cell(ssize_t row, ssize_t col) {
    return ChildGeometry{this->GetContext(), this->Self().GetChildRect(row, col)};
  }
};

// ---- placing a child in a box

// The justification a cell (or a stack position) gives its child: with
// optional stretch, a child of related width and height keeps its aspect,
// and one that may vary along an axis is stretched along it. A null child
// keeps j.
MJustify EffectiveJustification(const MJustify& j, ptr<IView> child);
// Whether j preserves the aspect of a child of suggested size (sw, sh): a
// zero extent counts as not set.
bool PreservesAspect(const MJustify& j, coord_t sw, coord_t sh);
// The child's rectangle in the inner box [x0, x1) x [y0, y1) by j (the
// effective justification); the box itself without a child. The extent is
// not clipped: a larger child overhangs the box.
Box2d PlaceChildInBox(const MJustify& j, coord_t x0, coord_t x1, coord_t y0, coord_t y1, ptr<IView> child);
// The ambient size of a child in a cell whose inner size is (cw, ch): with
// the aspect preserved the extent that fits; stretched, the inner extent
// (limited below at 0 when clampStretch is set); otherwise the child's
// suggested extent.
coord_t ActualChildWidth(const MJustify& j, coord_t cw, coord_t ch, ptr<IView> child, bool clampStretch);
coord_t ActualChildHeight(const MJustify& j, coord_t cw, coord_t ch, ptr<IView> child, bool clampStretch);

// What a container measures of a child along an axis: its suggested,
// smallest or largest width (height when `heights` is set).
enum class ExtentMeasure { Suggested, Min, Max };
coord_t MeasureChild(ptr<IView> child, bool heights, ExtentMeasure what);

// ---- drawing at a child's rectangle

// Sets TheViewRect to the child's rectangle (in the current view's
// coordinates) and, when that is visible, translates the model-view matrix
// to it and calls draw; TheViewRect and the matrix are restored however
// draw ends.
void DrawAtChildRect(const Box2d& rect, const std::function<void()>& draw);
// The container's visible rectangle in its own coordinates (empty when no
// part of it is visible).
Box2d GetContainerVisibleRect();

// ---- what the grid containers' models answer by default

// The answers that the table's and the grid layout's models share by
// default: no cell margins, margins between cells or specified sizes,
// columns (rows) of their own, no proportions, the child at the top left of
// its cell, fixed size, no priorities, no drawing of their own, no
// draggable margins.
template <class Base>
class GridModelDefaultsMixin : public Base {
 public:
  using Base::Base;

  MMargins GetCellMargins(ssize_t, ssize_t) { return MMargins{}; }
  coord_t GetColMargin(ssize_t) { return 0; }
  coord_t GetRowMargin(ssize_t) { return 0; }
  coord_t GetSpecifiedColWidth(ssize_t) { return -1; }
  coord_t GetSpecifiedRowHeight(ssize_t) { return -1; }
  ssize_t GetNextColInGroup(ssize_t col) { return col; }
  ssize_t GetNextRowInGroup(ssize_t row) { return row; }
  float64 GetColProportion(ssize_t) { return 0; }
  float64 GetRowProportion(ssize_t) { return 0; }
  MJustify GetJustification(ssize_t, ssize_t) { return MJustify{}; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  VarSizePriority GetVarWidthPriority() { return 0; }
  VarSizePriority GetVarHeightPriority() { return 0; }
  void DrawBelow(const GridMargins&, const DragGridLines&, const Box2d&) {}
  void DrawAbove(const GridMargins&, const DragGridLines&, const Box2d&) {}
  bool EnableDragColMargin(ssize_t, MMargins&) { return false; }
  void OnBeginDragColMargin(ssize_t) {}
  void OnDragColMargin(ssize_t, coord_t) {}
  bool EnableDragRowMargin(ssize_t, MMargins&) { return false; }
  void OnBeginDragRowMargin(ssize_t) {}
  void OnDragRowMargin(ssize_t, coord_t) {}
};

// Whether p grabs column margin c (row margin r) of a grid whose model
// widened the margin's band by t, across the whole grid widened alike.
inline bool ColMarginGrabbed(const GridMargins& gm, ssize_t c, const MMargins& t, const Point2d& p) {
  const size_t i = static_cast<size_t>(c);
  return gm.colStarts[i] - t.Left <= p.x && p.x < gm.colEnds[i] + t.Right && gm.rowStarts.front() - t.Top <= p.y &&
         p.y < gm.rowEnds.back() + t.Bottom;
}
inline bool RowMarginGrabbed(const GridMargins& gm, ssize_t r, const MMargins& t, const Point2d& p) {
  const size_t i = static_cast<size_t>(r);
  return gm.colStarts.front() - t.Left <= p.x && p.x < gm.colEnds.back() + t.Right && gm.rowStarts[i] - t.Top <= p.y &&
         p.y < gm.rowEnds[i] + t.Bottom;
}

// The margin dragging of a grid container whose model decides it
// (EnableDragColMargin with the band it widens, the begin-drag and drag
// notifications), as DragGridLinesMixin asks it of the level below.
template <class Base>
class ModelDraggedMarginsMixin : public Base {
 public:
  using Base::Base;

  bool ColMarginHovered(const GridMargins& gm, ssize_t c, const Point2d& p) {
    MMargins t{};
    return this->Model().EnableDragColMargin(c, t) && ColMarginGrabbed(gm, c, t, p);
  }
  bool RowMarginHovered(const GridMargins& gm, ssize_t r, const Point2d& p) {
    MMargins t{};
    return this->Model().EnableDragRowMargin(r, t) && RowMarginGrabbed(gm, r, t, p);
  }
  void BeginMarginDrag(ssize_t col, ssize_t row) {
    if (col != -1) this->Model().OnBeginDragColMargin(col);
    if (row != -1) this->Model().OnBeginDragRowMargin(row);
  }
  void DragColMarginBy(ssize_t c, coord_t shift) { this->Model().OnDragColMargin(c, shift); }
  void DragRowMarginBy(ssize_t r, coord_t shift) { this->Model().OnDragRowMargin(r, shift); }
};

// ---- the level every container of this family has
//
// Over the model level (ViewModelMixin2 of the container's model
// interface): the view answers IObject, IView and its own view interface
// IViewI (which extends IView); the suggested size cannot be set; the
// children are the model's; and keys reach a container only while it is
// linked.
template <class Base, class IViewI>
class ContainerViewMixin : public Base {
 public:
  using Base::Base;

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<typename Base::Final, IViewI>(&this->Self(), i);
  }
  // The view through its own interface, as the model's SetView receives it.
  ptr<IViewI> AsViewInterface() { return gen::InterfaceOf<IViewI>(&this->Self()); }

  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  void VisitChildViews(IViewVisitor& visitor) { this->Model().VisitChildViews(visitor); }
  bool HasLinkForKeys() { return this->IsLinked(); }
};

}  // namespace orvo
