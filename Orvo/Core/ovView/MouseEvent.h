// Mouse input as views receive it (IView::OnMouseEvent): the event record
// with its hit list, the capture and the cursor a view may choose.
#pragma once

#include <vector>

#include "ovGeom/Geom2D.h"
#include "ovView/ViewFwd.h"
#include "ovView/gen/EMouseEventType.h"
#include "ovView/gen/EWheelAxis.h"
#include "ovView/gen/IView.h"
#include "ovView/gen/MouseEvent.h"

namespace orvo {

// A cursor of the window toolkit's stock set, numbered as the toolkit
// numbers them; None is the null cursor, which restores the window's
// default cursor.
enum class EViewCursor : int32 {
  None, Arrow, RightArrow, Bullseye, Char, Cross, Hand, IBeam, LeftButton, Magnifier, MiddleButton, NoEntry,
  PaintBrush, Pencil, PointLeft, PointRight, QuestionArrow, RightButton, SizeNESW, SizeNS, SizeNWSE, SizeWE,
  Sizing, SprayCan, Wait, Watch, Blank,
};

// A view that a mouse event is to reach, with the mouse position in its
// coordinates.
struct MouseHit {
  ptr<IView> view;
  Point2d pos;
};

struct MouseEvent {
  // The mouse position in the coordinates of the view now receiving the
  // event, and in the window's client coordinates.
  Point2d pos{-1, -1};
  Point2d windowPos{-1, -1};
  // The wheel rotation of a WHEEL event (120 a notch; positive away from
  // the user on the vertical axis, to the right on the horizontal one).
  int32 zDelta = 0;
  // EKeyModfier bits held at the event (Ctrl and Shift only).
  uint32 flags = 0;
  EMouseEventType type = EMouseEventType::UNINITIALISED;
  // The view now receiving the event.
  ptr<IView> view;
  // The view that holds the mouse capture; a view captures and releases
  // through CaptureMouse and ReleaseMouse.
  ptr<IView> captureView;
  // The views to receive the event, in delivery order, and the index of
  // the one receiving it now.
  std::vector<MouseHit> hitList;
  int32 hitIndex = -1;
  // Whether the mouse is inside the receiving view and the window.
  bool isMouseInView = false;
  // The cursor chosen for this event, and whether one was.
  bool cursorSet = false;
  EViewCursor cursor = EViewCursor::None;
  // The axis a WHEEL event turns: a horizontal wheel, or a tilt of the
  // wheel, turns Horizontal.
  EWheelAxis wheelAxis = EWheelAxis::Vertical;
  // The factor by which a MAGNIFY event (a pinch on a touchpad or screen)
  // asks to enlarge what lies under the mouse: above 1 enlarges, below 1
  // shrinks; 1 for every other event.
  float64 magnification = 1;

  // Makes the view the capturing view and captures the mouse on its window.
  void CaptureMouse(ptr<IView> view);
  // Releases the mouse on the capturing view's window and clears the
  // capture; nothing when no view holds it.
  void ReleaseMouse();
  // Chooses the cursor shown after this event unless an earlier view chose
  // one; `force` overrides an earlier choice.
  void SetCursor(EViewCursor c, bool force);
};

}  // namespace orvo
