/*
 * Keeps the event's capture and cursor choice, passing capture changes on to the window of the
 * view concerned.
 */
#include "ovView/MouseEvent.h"

#include "ovView/ViewWindowCore.h"

namespace orvo {

void MouseEvent::CaptureMouse(ptr<IView> v) {
  captureView = v;
  if (ViewWindowCore* w = GetViewWindowCore(v)) w->PlatformCaptureMouse();
}

void MouseEvent::ReleaseMouse() {
  if (!captureView) return;
  if (ViewWindowCore* w = GetViewWindowCore(captureView)) w->PlatformReleaseMouse();
  // Cleared last, since the window is found through this view.
  captureView = nullptr;
}

void MouseEvent::SetCursor(EViewCursor c, bool force) {
  if (!force && cursorSet) return;
  cursorSet = true;
  cursor = c;
}

}  // namespace orvo
