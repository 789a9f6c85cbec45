/*
 * Puts a view into a borderless window of its own and ties that window to the canvas of the view
 * that opened it. CreatePopupWindow places and shows the popup, then links it to the owner, the
 * focus redirect last. The destructor undoes the redirect and the move binding; weak references
 * cover an owner or followed window destroyed first.
 */
#include "ovControls/scrolling/PopupWindow.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ovUtils/Trace.h"
#include "ovView/DrawingState.h"
#include "ovView/GLCanvasForView.h"

namespace orvo {

wxIMPLEMENT_CLASS(PopupWindow, wxPopupWindow);

namespace {

// A size the canvas reported, as whole pixels of a window.
int PopupExtent(coord_t v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(TruncateToPixel(v), 0, static_cast<int>(ViewWindowCore::kMaxWindowExtent));
}

}  // namespace

PopupWindow::PopupWindow(wxWindow* parent, const Point2d& position, ptr<IView> root, const Point2d& size)
    : wxPopupWindow(parent, wxBORDER_NONE),
      canvas_(new wxGLCanvasForView(this, wxGLCanvasForView::kPopupAttributes)) {
  // The root goes in before the window is sized, since the canvas's answer gives the extents
  // SetSize needs below.
  const Point2d shown = canvas_->SetRootView(root, size);
  if (!(size.x == -1 && size.y == -1)) {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(canvas_, 1, wxEXPAND, 0);
    SetSizer(sizer);
  }
  SetSize(TruncateToPixel(position.x), TruncateToPixel(position.y), PopupExtent(shown.x), PopupExtent(shown.y),
          wxSIZE_AUTO);
}

PopupWindow::~PopupWindow() {
  if (wxGLCanvasForView* owner = owner_.get()) owner->SetFocusRedirect(nullptr);
  if (wxWindow* followed = followed_.get()) followed->Unbind(wxEVT_MOVE, &PopupWindow::OnFollowedWindowMoved, this);
}

void PopupWindow::FollowWindow(wxWindow* top) {
  if (wxWindow* followed = followed_.get()) followed->Unbind(wxEVT_MOVE, &PopupWindow::OnFollowedWindowMoved, this);
  followed_ = top;
  if (!top) return;
  // With the window at (100, 50) and the popup at (300, 250) the offset is (200, 200); a move to
  // (150, 50) puts the popup at (350, 250).
  offset_ = GetScreenPosition() - top->GetScreenPosition();
  top->Bind(wxEVT_MOVE, &PopupWindow::OnFollowedWindowMoved, this);
}

void PopupWindow::OnFollowedWindowMoved(wxMoveEvent& e) {
  // Skip lets the window's other handlers see the move too.
  e.Skip();
  if (wxWindow* followed = followed_.get()) Move(followed->GetScreenPosition() + offset_);
}

PopupWindow* CreatePopupWindow(ptr<IView> owner, const Point2d& position, ptr<IView> root, const Point2d& size,
                               std::function<void()> dismiss) {
  wxGLCanvasForView* ownerCanvas = GetCanvasOfView(owner);
  if (!ownerCanvas) {
    Tracer t;
    t << "CreatePopupWindow : the owner view is not shown in a canvas\n";
    return nullptr;
  }
  auto* popup = new PopupWindow(ownerCanvas->GetParent(), position, root, size);
  popup->Show();
  // The popup must already stand at its place, because the offset is measured here.
  popup->FollowWindow(wxGetTopLevelParent(ownerCanvas));
  popup->SetOwnerCanvas(ownerCanvas);
  ownerCanvas->SetFocusRedirect(popup->GetCanvas(), owner, std::move(dismiss));
  return popup;
}

}  // namespace orvo
