// Hovering and dragging the column and row margins of a grid container
// (the table, the auto table) with the left mouse button.
//
// DragGridLinesMixin is the outermost level of a grid container: it answers
// OnMouseEvent. The levels below give it the layout (GetGridMargins), the
// transient fields MouseOverColMargin, MouseOverRowMargin, DragColMargin and
// DragRowMargin, and the container's own rules:
// - bool ColMarginHovered(gm, c, p), bool RowMarginHovered(gm, r, p):
//   whether the pointer p grabs margin c (r);
// - BeginMarginDrag(col, row): a press began dragging the margins (either
//   may be -1);
// - DragColMarginBy(c, shift), DragRowMarginBy(r, shift): a move, the shift
//   measured from the press point;
// - bool ModelMouseEvent(gm, dgl, evt): the model's say on an event the
//   margins leave.
//
// A grid container is offered every event before the child under the
// pointer (it visits itself after its child), so a press on a hovered margin
// never reaches a child, and while a margin is hovered or dragged every
// event but the wheel stops at the container.
#pragma once

#include "ovControls/MouseCapture.h"
#include "ovControls/containers/GridMargins.h"
#include "ovView/IView.h"

namespace orvo {

// The transient state of a grid container as its model's hooks see it.
template <class V>
DragGridLines ReadDragGridLines(V& view) {
  DragGridLines d;
  d.MouseOverColMargin = static_cast<int32>(view.GetMouseOverColMargin());
  d.MouseOverRowMargin = static_cast<int32>(view.GetMouseOverRowMargin());
  d.DragColMargin = static_cast<int32>(view.GetDragColMargin());
  d.DragRowMargin = static_cast<int32>(view.GetDragRowMargin());
  return d;
}

template <class Base>
class DragGridLinesMixin : public Base {
 public:
  using Base::Base;

  bool OnMouseEvent(MouseEvent& e) {
    auto& f = this->Self();
    const GridMargins& gm = f.GetGridMargins();
    const ssize_t numCols = gm.NumCols(), numRows = gm.NumRows();
    bool handled = false;
    if (e.type == EMouseEventType::LOSE_CAPTURE) {
      if (f.GetDragColMargin() != -1) {
        f.SetDragColMargin(-1);
        handled = true;
      }
      if (f.GetDragRowMargin() != -1) {
        f.SetDragRowMargin(-1);
        handled = true;
      }
    }

    ssize_t overCol = -1, overRow = -1;
    if (e.isMouseInView && (!e.captureView || f.GetDragColMargin() != -1))
      for (ssize_t c = 0; c <= numCols; ++c)
        if (f.ColMarginHovered(gm, c, e.pos)) {
          overCol = c;
          break;
        }
    if (overCol != f.GetMouseOverColMargin()) f.SetMouseOverColMargin(overCol);
    if (e.isMouseInView && (!e.captureView || f.GetDragRowMargin() != -1))
      for (ssize_t r = 0; r <= numRows; ++r)
        if (f.RowMarginHovered(gm, r, e.pos)) {
          overRow = r;
          break;
        }
    if (overRow != f.GetMouseOverRowMargin()) f.SetMouseOverRowMargin(overRow);

    switch (e.type) {
      case EMouseEventType::LBUTTON_DOWN:
      case EMouseEventType::LBUTTON_DBL_CLICK:
        if (overCol == -1 && overRow == -1) break;
        f.SetDragColMargin(overCol);
        f.SetDragRowMargin(overRow);
        e.CaptureMouse(f.AsView());
        f.BeginMarginDrag(overCol, overRow);
        pressPoint_ = e.pos;
        steps_.Note(e.pos);
        handled = true;
        break;
      case EMouseEventType::LBUTTON_UP:
        if (f.GetDragColMargin() == -1 && f.GetDragRowMargin() == -1) break;
        // The release's position is the drag's last.
        if (steps_.Steps(e)) DragMarginsTo(f, e.pos);
        f.SetDragColMargin(-1);
        f.SetDragRowMargin(-1);
        e.ReleaseMouse();
        handled = true;
        break;
      case EMouseEventType::MOVE:
        if (f.GetDragColMargin() == -1 && f.GetDragRowMargin() == -1) break;
        steps_.Steps(e);
        DragMarginsTo(f, e.pos);
        handled = true;
        break;
      default:
        break;
    }

    const bool colActive = overCol != -1 || f.GetDragColMargin() != -1;
    const bool rowActive = overRow != -1 || f.GetDragRowMargin() != -1;
    if (colActive && rowActive) e.SetCursor(EViewCursor::Sizing, true);
    else if (colActive) e.SetCursor(EViewCursor::SizeWE, true);
    else if (rowActive) e.SetCursor(EViewCursor::SizeNS, true);

    if (handled || ((colActive || rowActive) && e.type != EMouseEventType::WHEEL)) return true;
    return f.ModelMouseEvent(gm, ReadDragGridLines(f), e);
  }

  // Where the current drag began, in the container's coordinates.
  const Point2d& GetPressPoint() const { return pressPoint_; }

 private:
  // The dragged margins to the pointer at p.
  template <class Final>
  void DragMarginsTo(Final& f, const Point2d& p) {
    if (const ssize_t c = f.GetDragColMargin(); c != -1) f.DragColMarginBy(c, p.x - pressPoint_.x);
    if (const ssize_t r = f.GetDragRowMargin(); r != -1) f.DragRowMarginBy(r, p.y - pressPoint_.y);
  }

  Point2d pressPoint_{0, 0};
  DragSteps steps_;
};

}  // namespace orvo
