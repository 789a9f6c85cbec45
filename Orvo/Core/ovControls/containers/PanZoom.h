// The pan-and-zoom input of the views that show a child under a translation
// and a scale (a ChildPlacement): the framework's transform control
// (HomogTrans2DCtrl), the application's pan-and-zoom and transform
// decorators. A drag with the left button pans, keeping the point grabbed
// under the pointer; the wheel zooms about the pointer. Each view keeps its
// own values (a model's, settings', its own) and writes them through its
// own setters; the arithmetic and the drag's steps are these.
#pragma once

#include <cmath>

#include "ovControls/MouseCapture.h"
#include "ovControls/containers/ChildPlacement.h"

namespace orvo {

// The zoom factor of a wheel turn: a notch of 120 away from the user zooms
// by exp(0.06), about 1.0618, a notch towards the user by its inverse.
inline coord_t WheelZoomFactor(int32 zDelta) { return std::exp(zDelta / 2000.0); }

// The placement zoomed by z about q, a point of the parent's coordinates:
// the scale times z, and the translation such that the point of the child
// under q stays under it.
inline ChildPlacement ZoomedAbout(const ChildPlacement& pl, const Point2d& q, coord_t z) {
  return ChildPlacement{{q.x * (1 - z) + pl.t.x * z, q.y * (1 - z) + pl.t.y * z}, {pl.s.x * z, pl.s.y * z}};
}

// A pan by a drag: the press notes the translation minus the pointer's
// position, and every later position of the pointer puts the translation
// at that position plus the offset, so a drag by (dx, dy) pans by exactly
// (dx, dy) from where it started.
class PanDrag {
 public:
  void Begin(const Point2d& translation, const Point2d& pointer) {
    offset_ = Point2d{translation.x - pointer.x, translation.y - pointer.y};
    steps_.Note(pointer);
  }
  Point2d TranslationAt(const Point2d& pointer) const { return {offset_.x + pointer.x, offset_.y + pointer.y}; }
  // The translation minus the pointer's position at the press.
  const Point2d& Offset() const { return offset_; }

  // An event of the drag while `view` holds it (its IsMouseCaptured): a
  // move pans to the pointer; the left release pans to its own position,
  // the drag's last (MovesLeftDrag), then ends the drag and releases the
  // mouse. `pan(translation)` writes the translation (DragSteps: a release
  // where the last move was writes nothing again). True for both; false,
  // doing nothing, for any other event or without the drag.
  template <class View, class Pan>
  bool Continue(View& view, MouseEvent& e, Pan&& pan) {
    if (!view.GetIsMouseCaptured() || !MovesLeftDrag(e)) return false;
    if (steps_.Steps(e)) pan(TranslationAt(e.pos));
    if (e.type == EMouseEventType::LBUTTON_UP) {
      view.SetIsMouseCaptured(false);
      e.ReleaseMouse();
    }
    return true;
  }

 private:
  Point2d offset_{0, 0};
  DragSteps steps_;
};

}  // namespace orvo
