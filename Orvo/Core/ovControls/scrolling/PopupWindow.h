// A borderless top-level popup window holding its own OpenGL canvas, which
// shows one root view; the drop-down list shows its options in one. The
// owner view's canvas forwards its keyboard focus and keys to the popup's
// canvas while the popup lives, so typing reaches the popup's views while
// the owner keeps the window focus. The popup keeps its place beside the
// owner: it moves with the owner's top-level window. It does not close
// itself: its owner destroys it, through the popup canvas's
// PostDestroyParentEvent, also when the user dismisses it (Escape, a press
// in the owner's window beside the owner view, or the owner view moving in
// that window: the owner's dismissal function runs). A loss of focus leaves
// it open. GUI thread only.
#pragma once

#include <wx/popupwin.h>
#include <wx/weakref.h>

#include <functional>

#include "ovGeom/Geom2D.h"
#include "ovView/IView.h"

namespace orvo {

class wxGLCanvasForView;

class PopupWindow final : public wxPopupWindow {
 public:
  // At (x, y) on the screen, a canvas (RGBA, double buffer, depth 16)
  // showing root. A size of -1 on an axis takes the root's suggested size
  // (a width of -1 also keeps the canvas fitted to the root); unless both
  // are -1 the canvas fills the popup through a sizer. The position and
  // the size the canvas reports are truncated to whole pixels (a size that
  // is not finite counts as 0, and sizes are limited to the window
  // extents a canvas takes).
  PopupWindow(wxWindow* parent, const Point2d& position, ptr<IView> root, const Point2d& size);
  // Clears the owner canvas's focus redirect first, when the owner canvas
  // still exists.
  ~PopupWindow() override;

  wxGLCanvasForView* GetCanvas() const { return canvas_; }
  // The canvas of the view that opened the popup; null when none was
  // recorded or it has been destroyed.
  wxGLCanvasForView* GetOwnerCanvas() const { return owner_.get(); }
  void SetOwnerCanvas(wxGLCanvasForView* owner) { owner_ = owner; }
  // Keeps the popup where it is relative to the top-level window, moving
  // it whenever that window moves.
  void FollowWindow(wxWindow* top);

 private:
  void OnFollowedWindowMoved(wxMoveEvent& e);

  wxGLCanvasForView* canvas_;
  wxWeakRef<wxGLCanvasForView> owner_;
  wxWeakRef<wxWindow> followed_;
  // The popup's screen position less the followed window's.
  wxPoint offset_;

  wxDECLARE_CLASS(PopupWindow);
};

// Makes and shows a popup for the owner view, parented to the owner's
// canvas's parent and following its top-level window, and makes the
// owner's canvas forward its focus and keys to the popup's canvas. Null,
// with a trace line, when the owner is not linked to a canvas. Closing is
// the caller's business: `dismiss` is called when the user dismisses the
// popup (Escape that the popup's views leave, a press in the owner's
// window beside the owner, a change that moves the owner in that window or
// takes it out of sight; ViewWindowCore::SetFocusRedirect), and should
// close it; without one the user cannot dismiss it.
PopupWindow* CreatePopupWindow(ptr<IView> owner, const Point2d& position, ptr<IView> root, const Point2d& size,
                               std::function<void()> dismiss = {});

}  // namespace orvo
