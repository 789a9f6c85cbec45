// The mouse bookkeeping of a view that captures the mouse while the user
// drags in it and shows whether the pointer is over it (IsMouseCaptured and
// IsMouseOver, fields of its transient state).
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

}  // namespace orvo
