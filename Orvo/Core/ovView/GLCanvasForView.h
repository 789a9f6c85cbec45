// wxGLCanvasForView: the one window class of the system, an OpenGL canvas
// of wxWidgets that hosts a view tree. It turns the toolkit's events into
// the plain inputs of its window core (ViewWindowCore.h), which holds every
// rule, and gives the core the toolkit and OpenGL in return. Include this
// header only where the toolkit itself is needed; views reach their window
// through IViewWindow and ViewWindowCore.
#pragma once

#include <wx/glcanvas.h>

#include "ovView/ViewWindowCore.h"

namespace orvo {

class wxGLCanvasForView : public wxGLCanvas, public ViewWindowCore {
 public:
  // The OpenGL attributes of the main frame's canvas (RGBA, double buffer,
  // depth 16, buffer 24, stencil 8, alpha 8) and of a popup's (RGBA,
  // double buffer, depth 16).
  static const int kMainFrameAttributes[];
  static const int kPopupAttributes[];

  // A canvas filling `parent` with its own OpenGL context. Raises
  // ExceptionBase when the display offers no visual with the attributes
  // (an X display of 24-bit depth does).
  wxGLCanvasForView(wxWindow* parent, const int* attributes);
  // Closes the view tree (every view gets OnDestroyView, queued textures
  // are deleted) with the canvas's context current, then frees the context.
  ~wxGLCanvasForView() override;

  // Posts the destruction of the parent window, which happens once the
  // current event has been handled.
  void PostDestroyParentEvent();

  // The reflected class "orvo::wxGLCanvasForView".
  static const ReflectedClass& GetClassRecord();

 protected:
  // The root view's suggested size (ViewWindowCore::GetBestClientSize).
  wxSize DoGetBestClientSize() const override;
  // Asks the toolkit for every pointer motion, not for motion hints.
  void GTKHandleRealized() override;

  const ReflectedClass* WindowClass() override { return &GetClassRecord(); }
  void PlatformMakeCurrent() override;
  bool PlatformDeleteTextures(const uint32* names, int32 count) override;
  void PlatformCaptureMouse() override;
  void PlatformReleaseMouse() override;
  void PlatformSetCursor(EViewCursor cursor) override;
  void PlatformSetFocus() override;
  void PlatformRefresh() override;
  void PlatformRequestAutoResize() override;
  void PlatformFit() override;
  void PlatformWake() override;
  Point2i PlatformClientToScreen(Point2i p) override;
  Point2i PlatformScreenToClient(Point2i p) override;
  float64 PlatformDeviceScale() override;
  void PlatformBeginFrame() override;
  void PlatformDrawBackground() override;
  void DestroyWindow() override;

 private:
  void OnPaint(wxPaintEvent& e);
  void OnSize(wxSizeEvent& e);
  void OnMouse(wxMouseEvent& e);
  // Whether the window system has the pointer over the canvas's own window
  // (asked of the X server).
  bool PointerIsOverCanvas();
  void OnZoomGesture(wxZoomGestureEvent& e);
  void OnCaptureLost(wxMouseCaptureLostEvent& e);
  void OnKey(wxKeyEvent& e);
  void OnFocus(wxFocusEvent& e);
  void OnAutoResize(wxCommandEvent& e);
  void OnDestroyParent(wxCommandEvent& e);
  void OnWake(wxCommandEvent& e);

  wxGLContext* context_;
  // Whether the context could be made current (the canvas has an X window).
  bool current_ = false;
  // The zoom of the current zoom gesture so far.
  float64 gestureZoom_ = 1;
};

// The canvas that hosts a linked view; null, with a trace line, when the
// view is not linked.
wxGLCanvasForView* GetCanvasOfView(ptr<IView> view);

}  // namespace orvo
