/*
 * Turns a table's mouse and key events into caret, hover and capture changes on a handler, and
 * draws over the visible rows through the same handler. The state lives in the handler, which can
 * turn a press down by returning false from SetCaretPos. Every caret change names the kind of
 * event behind it, so a press, a drag, a hover and an arrow key stay distinguishable.
 */
#include "ovControls/lists/ListBox.h"

#include "ovControls/MouseCapture.h"
#include "ovControls/lists/TextListBox.h"
#include "ovObject/ObjectSpace.h"
#include "ovView/MouseEvent.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo {

Box2d ListBoxItemRect(const GridMargins& gm, ssize_t i) {
  const size_t r = static_cast<size_t>(i);
  const coord_t x0 = gm.colStarts.front(), x1 = gm.colEnds.back();
  // Item i lies between grid lines i and i + 1: with rowEnds[0] = 1 and rowStarts[1] = 21, item 0
  // starts at y = 1 and is 20 high.
  return Box2d{x0, gm.rowEnds[r], x1 - x0, gm.rowStarts[r + 1] - gm.rowEnds[r]};
}

bool ListHasFocus(ptr<IView> table) {
  const ViewWithFocus f = GetViewWithFocusOfView(table);
  return f.hasKeyboardFocus && f.view && f.view.Object == table.Object;
}

void ListBox::DrawListBoxOverlay(ptr<IView> view, const GridMargins& gm, const Box2d& visibleRect) {
  const ssize_t m = handler_.GetMouseOverPos();
  // Without the focus the caret is passed as -1, which matches no row.
  const ssize_t c = ListHasFocus(view) ? handler_.GetCaretPos() : -1;
  if (gm.NumRows() <= 0 || gm.colStarts.empty()) return;
  const GridRange rows = GetVisibleRowRange(gm, visibleRect.y, visibleRect.y + visibleRect.h);
  for (ssize_t i = rows.first; i < rows.end; ++i) handler_.DrawOverItem(i, m, c, ListBoxItemRect(gm, i));
}

bool ListBox::OnMouseEvent(ptr<IView> view, const GridMargins& gm, MouseEvent& evt) {
  bool captured = handler_.GetIsMouseCaptured();
  bool handled = false;
  if (evt.type == EMouseEventType::LOSE_CAPTURE && captured) {
    handler_.SetIsMouseCaptured(false);
    captured = false;
    handled = true;
  }
  ssize_t pos = -1;
  // While another view holds the capture, pos stays -1, which also clears the hover row.
  if (evt.isMouseInView && (!evt.captureView || captured)) {
    const GridFind r = FindRowAt(gm, evt.pos.y);
    if (r.found) pos = r.index;
  }
  handler_.SetMouseOverPos(pos);

  if (IsLeftPress(evt) && pos != -1) {
    // A refused press takes neither focus nor capture.
    if (!handler_.SetCaretPos(pos, EListBoxItemEvent::MouseDown)) return handled;
    TakeKeyboardFocus(view);
    if (handler_.SetIsMouseCaptured(true)) evt.CaptureMouse(view);
    return true;
  }
  if (captured) {
    switch (evt.type) {
      case EMouseEventType::MOVE:
        // A drag that leaves the rows reports -1.
        handler_.SetCaretPos(pos, EListBoxItemEvent::MouseCaptureMove);
        return true;
      case EMouseEventType::LBUTTON_UP:
        // The flag drops before the release, so a LOSE_CAPTURE that follows finds nothing left to
        // undo.
        handler_.SetIsMouseCaptured(false);
        evt.ReleaseMouse();
        handler_.SetCaretPos(pos, EListBoxItemEvent::MouseCaptureUp);
        return true;
      default: return handled;
    }
  }
  if (evt.type == EMouseEventType::MOVE) return handler_.SetCaretPos(pos, EListBoxItemEvent::MouseHover) || handled;
  return handled;
}

bool ListBox::OnKey(ptr<IView> view, const GridMargins& gm, const WindowsKeyEvent& evt) {
  if (evt.IsKeyDown() && ListHasFocus(view)) {
    const ssize_t n = gm.NumRows();
    switch (evt.keyCode) {
      case kKeyEnd:
        if (n >= 1) handler_.SetCaretPos(n - 1, EListBoxItemEvent::ArrowKey);
        return true;
      case kKeyHome:
        if (n >= 1) handler_.SetCaretPos(0, EListBoxItemEvent::ArrowKey);
        return true;
      case kKeyUp: {
        const ssize_t c = handler_.GetCaretPos();
        if (c > 0) handler_.SetCaretPos(c - 1, EListBoxItemEvent::ArrowKey);
        return true;
      }
      case kKeyDown: {
        const ssize_t c = handler_.GetCaretPos();
        // From no caret (-1) Down goes to item 0; in an empty list -1 < -1 fails and nothing
        // moves.
        if (c < n - 1) handler_.SetCaretPos(c + 1, EListBoxItemEvent::ArrowKey);
        return true;
      }
      case kKeyLeft:
      case kKeyRight:
      case kKeyPageUp:
      case kKeyPageDown: return true;
      default: break;
    }
  }
  switch (evt.keyEventType) {
    case EKeyEventType::TakeTheFocus: TakeKeyboardFocus(view); return true;
    case EKeyEventType::OnLoseViewFocus:
    case EKeyEventType::OnGainViewFocus:
    case EKeyEventType::OnLoseWindowFocus:
    case EKeyEventType::OnGainWindowFocus: return true;
    default: return false;
  }
}

ptr<IListBox> CreateListBox(ptr<IListBoxHandler> h) {
  auto* lb = new ListBox(h);
  RegisterGcObject(lb->AsIObject());
  return lb->AsListBox();
}

}  // namespace orvo
