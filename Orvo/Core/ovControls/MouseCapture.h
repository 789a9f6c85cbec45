// The mouse bookkeeping of a view that captures the mouse while the user
// drags in it and shows whether the pointer is over it (IsMouseCaptured and
// IsMouseOver, fields of its transient state), and the events of a drag.
#pragma once

#include "ovView/MouseEvent.h"

namespace orvo {

struct MouseCaptureState {
  // The event took the view's capture away.
  bool lost = false;
  // The pointer is over the view and no other view holds the capture.
  bool over = false;
};

// At each mouse event, before the view acts on it: a lost capture clears
// IsMouseCaptured, then IsMouseOver is set to whether the pointer is over
// the view (written only when it changes).
template <class View>
MouseCaptureState TrackMouseCapture(View& view, const MouseEvent& e) {
  MouseCaptureState s;
  s.lost = e.type == EMouseEventType::LOSE_CAPTURE && view.GetIsMouseCaptured();
  if (s.lost) view.SetIsMouseCaptured(false);
  s.over = e.isMouseInView && (!e.captureView || view.GetIsMouseCaptured());
  if (s.over != view.GetIsMouseOver()) view.SetIsMouseOver(s.over);
  return s;
}

// Whether the event is a press of the left button: a press, or the second
// press of a double click, which the canvas delivers as LBUTTON_DBL_CLICK.
// A control that reacts to a press takes both, so that the second of two
// quick clicks is not lost (unless the control gives the double click a
// meaning of its own).
inline bool IsLeftPress(const MouseEvent& e) {
  return e.type == EMouseEventType::LBUTTON_DOWN || e.type == EMouseEventType::LBUTTON_DBL_CLICK;
}

// Whether the event carries a position that a left-button drag holding the
// capture moves to: a move, and the release that ends the drag. A release
// carries the pointer's last position, and it can come without a move
// before it (a quick drag, a loaded machine), so every drag takes it as
// its last move before it ends.
inline bool MovesLeftDrag(const MouseEvent& e) {
  return e.type == EMouseEventType::MOVE || e.type == EMouseEventType::LBUTTON_UP;
}

// Where a drag's pointer was at its press or its last step, so that the
// release steps the drag only when it comes elsewhere: a release where the
// last move left the pointer moves nothing again (and writes nothing
// twice).
class DragSteps {
 public:
  // The pointer at the press (or at a step taken otherwise).
  void Note(const Point2d& p) { last_ = p; }
  // Whether e steps the drag: every move, and a release away from the last
  // step (MovesLeftDrag). Notes e's position.
  bool Steps(const MouseEvent& e) {
    if (!MovesLeftDrag(e)) return false;
    const bool steps = e.type == EMouseEventType::MOVE || e.pos.x != last_.x || e.pos.y != last_.y;
    last_ = e.pos;
    return steps;
  }

 private:
  Point2d last_{0, 0};
};

}  // namespace orvo
