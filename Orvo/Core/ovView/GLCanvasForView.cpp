#include "ovView/GLCanvasForView.h"

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include <cmath>
#include <utility>

#include "ovObject/Reflection.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/Trace.h"
#include "ovView/DrawingState.h"
#include "ovView/GLDrawing.h"

// GDK, which the toolkit draws and takes input with; its headers are not
// among the build's (the event mask is an enumeration of C's int size).
extern "C" {
struct _GdkDisplay;
struct _GdkSeat;
struct _GdkDevice;
int gdk_window_get_events(GdkWindow* window);
void gdk_window_set_events(GdkWindow* window, int eventMask);
_GdkDisplay* gdk_window_get_display(GdkWindow* window);
_GdkSeat* gdk_display_get_default_seat(_GdkDisplay* display);
_GdkDevice* gdk_seat_get_pointer(_GdkSeat* seat);
GdkWindow* gdk_device_get_window_at_position(_GdkDevice* device, int* x, int* y);
}

namespace orvo {

namespace {

// GDK_POINTER_MOTION_HINT_MASK.
constexpr int kMotionHintMask = 1 << 3;

// The private events of the canvas.
wxDEFINE_EVENT(kAutoResizeEvent, wxCommandEvent);
wxDEFINE_EVENT(kDestroyParentEvent, wxCommandEvent);
wxDEFINE_EVENT(kWakeEvent, wxCommandEvent);

static_assert(static_cast<int>(EViewCursor::Cross) == wxCURSOR_CROSS && static_cast<int>(EViewCursor::Hand) == wxCURSOR_HAND &&
                  static_cast<int>(EViewCursor::IBeam) == wxCURSOR_IBEAM &&
                  static_cast<int>(EViewCursor::PaintBrush) == wxCURSOR_PAINT_BRUSH &&
                  static_cast<int>(EViewCursor::Pencil) == wxCURSOR_PENCIL &&
                  static_cast<int>(EViewCursor::Blank) == wxCURSOR_BLANK,
              "EViewCursor numbers the toolkit's stock cursors");

// The parent, once the display is known to offer the attributes.
wxWindow* CheckDisplay(wxWindow* parent, const int* attributes) {
  if (!wxGLCanvas::IsDisplaySupported(attributes))
    throw ExceptionBase(
        "wxGLCanvasForView: the display offers no OpenGL visual with the canvas's attributes "
        "(RGBA, double buffer, depth and stencil buffers); an X display of 24-bit depth is needed");
  return parent;
}

// Runs a handler's work; an exception is traced rather than left to unwind
// through the toolkit. What the work gives comes back as the result, nothing
// when it failed (Guarded).
template <class F>
auto InHandler(const char* handler, F&& work) {
  return Guarded(std::forward<F>(work), [handler] {
    Tracer t;
    t << "wxGLCanvasForView::" << handler << "() failed";
    WriteCurrentExceptionText(t);
    t << '\n';
  });
}

uint32 MouseFlags(const wxMouseState& s) {
  uint32 flags = 0;
  if (s.ControlDown()) flags |= static_cast<uint32>(EKeyModfier::Ctrl);
  if (s.ShiftDown()) flags |= static_cast<uint32>(EKeyModfier::Shift);
  return flags;
}

EMouseEventType MouseType(const wxEventType t) {
  static const struct {
    wxEventType wx;
    EMouseEventType type;
  } kTable[] = {
      {wxEVT_LEFT_DOWN, EMouseEventType::LBUTTON_DOWN},
      {wxEVT_LEFT_UP, EMouseEventType::LBUTTON_UP},
      {wxEVT_LEFT_DCLICK, EMouseEventType::LBUTTON_DBL_CLICK},
      {wxEVT_MIDDLE_DOWN, EMouseEventType::MBUTTON_DOWN},
      {wxEVT_MIDDLE_UP, EMouseEventType::MBUTTON_UP},
      {wxEVT_MIDDLE_DCLICK, EMouseEventType::MBUTTON_DBL_CLICK},
      {wxEVT_RIGHT_DOWN, EMouseEventType::RBUTTON_DOWN},
      {wxEVT_RIGHT_UP, EMouseEventType::RBUTTON_UP},
      {wxEVT_RIGHT_DCLICK, EMouseEventType::RBUTTON_DBL_CLICK},
      {wxEVT_AUX1_DOWN, EMouseEventType::AUX1BUTTON_DOWN},
      {wxEVT_AUX1_UP, EMouseEventType::AUX1BUTTON_UP},
      {wxEVT_AUX1_DCLICK, EMouseEventType::AUX1BUTTON_DBL_CLICK},
      {wxEVT_AUX2_DOWN, EMouseEventType::AUX2BUTTON_DOWN},
      {wxEVT_AUX2_UP, EMouseEventType::AUX2BUTTON_UP},
      {wxEVT_AUX2_DCLICK, EMouseEventType::AUX2BUTTON_DBL_CLICK},
      {wxEVT_MOTION, EMouseEventType::MOVE},
      {wxEVT_MOUSEWHEEL, EMouseEventType::WHEEL},
      {wxEVT_MAGNIFY, EMouseEventType::MAGNIFY},
  };
  for (const auto& row : kTable)
    if (row.wx == t) return row.type;
  return EMouseEventType::UNINITIALISED;
}

// A magnification factor from the toolkit: one that is not a positive
// finite number asks for no change.
float64 MagnificationFactor(float64 f) { return std::isfinite(f) && f > 0 ? f : 1.0; }

WindowsKeyEvent ToWindowsKeyEvent(const wxKeyEvent& e) {
  WindowsKeyEvent k(EKeyEventType::StandardEvent);
  const wxEventType t = e.GetEventType();
  k.stroke = t == wxEVT_KEY_DOWN ? EKeyStroke::KeyDown
             : t == wxEVT_KEY_UP ? EKeyStroke::KeyUp
             : t == wxEVT_CHAR   ? EKeyStroke::Char
                                 : EKeyStroke::None;
  k.keyCode = e.GetKeyCode();
  k.unicodeKey = static_cast<int32>(e.GetUnicodeKey());
  if (e.AltDown()) k.modifiers |= static_cast<uint32>(EKeyModfier::Alt);
  if (e.ControlDown()) k.modifiers |= static_cast<uint32>(EKeyModfier::Ctrl);
  if (e.ShiftDown()) k.modifiers |= static_cast<uint32>(EKeyModfier::Shift);
  if (e.MetaDown()) k.modifiers |= static_cast<uint32>(EKeyModfier::Meta);
  k.rawKeyCode = e.GetRawKeyCode();
  k.rawKeyFlags = e.GetRawKeyFlags();
  return k;
}

// Runs f now on the GUI thread, or posts it there from another thread (a
// delta applied by a network thread invalidates what the canvas showed).
template <class F>
void OnGuiThread(wxEvtHandler* handler, F f) {
  if (wxThread::IsMain())
    f();
  else
    handler->CallAfter(f);
}

}  // namespace

const int wxGLCanvasForView::kMainFrameAttributes[] = {
    WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, WX_GL_BUFFER_SIZE, 24, WX_GL_STENCIL_SIZE, 8,
    WX_GL_MIN_ALPHA, 8, 0};
const int wxGLCanvasForView::kPopupAttributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};

wxGLCanvasForView::wxGLCanvasForView(wxWindow* parent, const int* attributes)
    : wxGLCanvas(CheckDisplay(parent, attributes), wxID_ANY, attributes, wxDefaultPosition, wxDefaultSize,
                 // The views want every key, Tab included, rather than the
                 // toolkit's keyboard navigation.
                 wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS, "GLCanvas", wxNullPalette),
      context_(new wxGLContext(this)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &wxGLCanvasForView::OnPaint, this);
  Bind(wxEVT_SIZE, &wxGLCanvasForView::OnSize, this);
  for (const wxEventType t :
       {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
        wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN, wxEVT_AUX1_UP, wxEVT_AUX1_DCLICK,
        wxEVT_AUX2_DOWN, wxEVT_AUX2_UP, wxEVT_AUX2_DCLICK, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW,
        wxEVT_MOUSEWHEEL, wxEVT_MAGNIFY})
    Bind(wxEventTypeTag<wxMouseEvent>(t), &wxGLCanvasForView::OnMouse, this);
  // A pinch on a touchpad or a touch screen arrives as a zoom gesture
  // (macOS sends magnify events instead).
  EnableTouchEvents(wxTOUCH_ZOOM_GESTURE);
  Bind(wxEVT_GESTURE_ZOOM, &wxGLCanvasForView::OnZoomGesture, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &wxGLCanvasForView::OnCaptureLost, this);
  Bind(wxEVT_KEY_DOWN, &wxGLCanvasForView::OnKey, this);
  Bind(wxEVT_KEY_UP, &wxGLCanvasForView::OnKey, this);
  Bind(wxEVT_CHAR, &wxGLCanvasForView::OnKey, this);
  Bind(wxEVT_SET_FOCUS, &wxGLCanvasForView::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &wxGLCanvasForView::OnFocus, this);
  Bind(wxEVT_DROP_FILES, [](wxDropFilesEvent& e) { e.Skip(); });
  Bind(kAutoResizeEvent, &wxGLCanvasForView::OnAutoResize, this);
  Bind(kDestroyParentEvent, &wxGLCanvasForView::OnDestroyParent, this);
  Bind(kWakeEvent, &wxGLCanvasForView::OnWake, this);
}

wxGLCanvasForView::~wxGLCanvasForView() {
  InHandler("~wxGLCanvasForView", [this] { CloseViews(); });
  if (HasCapture()) ReleaseMouse();
  delete context_;
}

const ReflectedClass& wxGLCanvasForView::GetClassRecord() {
  static const ReflectedClass record = [] {
    ReflectedClass c{};
    c.Flags = RcfBit(RCF_CLASS) | RcfBit(RCF_REFERENCES_MODEL);
    c.Name = "orvo::wxGLCanvasForView";
    c.Size = sizeof(wxGLCanvasForView);
    c.ModelFields = GetEmbeddedModelRecord();
    c.IObjectTable = &kIObjectTable;
    return c;
  }();
  return record;
}

void wxGLCanvasForView::PostDestroyParentEvent() { wxPostEvent(this, wxCommandEvent(kDestroyParentEvent, 0)); }

wxSize wxGLCanvasForView::DoGetBestClientSize() const {
  const Point2i size = InHandler("DoGetBestClientSize", [this] {
                         return const_cast<wxGLCanvasForView*>(this)->GetBestClientSize();
                       }).value_or(Point2i{});
  return wxSize(size.x, size.y);
}

// The toolkit makes the canvas's window with motion hints. GDK then hands
// over one move and drops those that follow until the toolkit asks for more
// at the end of its handler, judged by the last request sent: a request of
// the handler (a cursor change) that the server has not yet processed drops
// moves the server makes after the handler too. A pointer that came to rest
// in that gap was never reported where it rests (a corner reached, a hover
// left). Without hints every move arrives; GDK still merges the moves
// queued behind one another.
void wxGLCanvasForView::GTKHandleRealized() {
  wxGLCanvas::GTKHandleRealized();
  if (GdkWindow* window = GTKGetDrawingWindow())
    gdk_window_set_events(window, gdk_window_get_events(window) & ~kMotionHintMask);
}

// ---- Handlers

void wxGLCanvasForView::OnPaint(wxPaintEvent&) {
  if (!IsShown()) return;
  { wxPaintDC validate(this); }
  InHandler("OnPaint", [this] { OnPaintInput(); });
  // A frame whose rendering failed is shown all the same: the window never
  // freezes on the frame before.
  InHandler("OnPaint", [this] {
    glFlush();
    SwapBuffers();
  });
}

void wxGLCanvasForView::OnSize(wxSizeEvent& e) {
  e.Skip();
  if (!IsShownOnScreen()) return;
  const wxSize size = e.GetSize();
  InHandler("OnSize", [&] { OnSizeInput(size.x, size.y); });
}

void wxGLCanvasForView::OnMouse(wxMouseEvent& e) {
  PointerInput in;
  const wxEventType t = e.GetEventType();
  if (t == wxEVT_ENTER_WINDOW) in.crossing = PointerInput::Crossing::Enter;
  if (t == wxEVT_LEAVE_WINDOW) in.crossing = PointerInput::Crossing::Leave;
  in.type = MouseType(t);
  in.pos = Point2i{e.GetX(), e.GetY()};
  in.zDelta = e.GetWheelRotation();
  if (e.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL) in.wheelAxis = EWheelAxis::Horizontal;
  if (t == wxEVT_MAGNIFY) in.magnification = MagnificationFactor(1.0 + e.GetMagnification());
  in.flags = MouseFlags(e);
  // The pointer may come over the canvas with no crossing at all: a menu
  // of the frame whose item opens a box closes over the canvas while the
  // box's modal grab holds every crossing from it, and when the box goes
  // none comes either. The window took the pointer for one outside it and
  // its views ignored every press until an ordinary crossing came. So
  // while the window takes the pointer to be outside, an event of the
  // pointer asks the window system which window the pointer is over (the
  // canvas's own, or a popup lying over it): over the canvas, the enter
  // comes first.
  if (in.crossing == PointerInput::Crossing::None && !IsMouseInWindow() && PointerIsOverCanvas()) {
    PointerInput enter = in;
    enter.crossing = PointerInput::Crossing::Enter;
    enter.type = EMouseEventType::UNINITIALISED;
    InHandler("OnMouseEvent", [&] { OnPointerInput(enter); });
  }
  InHandler("OnMouseEvent", [&] { OnPointerInput(in); });
}

bool wxGLCanvasForView::PointerIsOverCanvas() {
  GdkWindow* own = GTKGetDrawingWindow();
  if (own == nullptr) return false;
  int x = 0, y = 0;
  _GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(own)));
  return pointer != nullptr && gdk_device_get_window_at_position(pointer, &x, &y) == own;
}

void wxGLCanvasForView::OnZoomGesture(wxZoomGestureEvent& e) {
  // The gesture reports its zoom since it began; views get the step.
  if (e.IsGestureStart()) gestureZoom_ = 1;
  const float64 zoom = e.GetZoomFactor();
  PointerInput in;
  in.type = EMouseEventType::MAGNIFY;
  in.pos = Point2i{e.GetPosition().x, e.GetPosition().y};
  in.magnification = MagnificationFactor(zoom / gestureZoom_);
  if (std::isfinite(zoom) && zoom > 0) gestureZoom_ = zoom;
  in.flags = MouseFlags(wxGetMouseState());
  InHandler("OnZoomGesture", [&] { OnPointerInput(in); });
}

void wxGLCanvasForView::OnCaptureLost(wxMouseCaptureLostEvent&) {
  InHandler("OnMouseCaptureLost", [this] { OnCaptureLostInput(); });
}

void wxGLCanvasForView::OnKey(wxKeyEvent& e) {
  const WindowsKeyEvent key = ToWindowsKeyEvent(e);
  InHandler("OnKeyEvent", [&] { OnKeyInput(key); });
  // The toolkit goes on with its own processing (a key down becomes a
  // character event).
  e.Skip();
}

void wxGLCanvasForView::OnFocus(wxFocusEvent& e) {
  const bool gained = e.GetEventType() == wxEVT_SET_FOCUS;
  InHandler("OnFocusEvent", [&] { OnFocusInput(gained); });
  e.Skip();
}

void wxGLCanvasForView::OnAutoResize(wxCommandEvent&) {
  InHandler("OnAutoResize", [this] {
    BeginEvent();
    Fit();
    if (wxWindow* parent = GetParent()) {
      const wxPoint pos = parent->GetScreenPosition();
      const wxSize size = parent->GetBestSize();
      parent->SetSize(pos.x, pos.y, size.x, size.y, wxSIZE_AUTO);
    }
  });
}

void wxGLCanvasForView::OnDestroyParent(wxCommandEvent&) {
  InHandler("OnDestroyParent", [this] {
    BeginEvent();
    if (wxWindow* parent = GetParent()) parent->Destroy();
  });
}

void wxGLCanvasForView::OnWake(wxCommandEvent&) {
  InHandler("OnWake", [this] { OnWakeInput(); });
}

// ---- The toolkit for the core

void wxGLCanvasForView::PlatformMakeCurrent() {
  // A hidden canvas cannot be made current (and one never shown has no X
  // window yet); what needs the context waits until it is shown.
  current_ = IsShown() && GetXWindow() != 0 && SetCurrent(*context_);
}

bool wxGLCanvasForView::PlatformDeleteTextures(const uint32* names, int32 count) {
  if (!current_) return false;
  glDeleteTextures(count, names);
  return true;
}

void wxGLCanvasForView::PlatformCaptureMouse() {
  if (!HasCapture()) CaptureMouse();
}

void wxGLCanvasForView::PlatformReleaseMouse() {
  if (HasCapture()) ReleaseMouse();
}

void wxGLCanvasForView::PlatformSetCursor(EViewCursor cursor) {
  SetCursor(cursor == EViewCursor::None ? wxNullCursor : wxCursor(static_cast<wxStockCursor>(cursor)));
}

void wxGLCanvasForView::PlatformSetFocus() { SetFocus(); }

void wxGLCanvasForView::PlatformRefresh() {
  OnGuiThread(this, [this] { Refresh(true); });
}

void wxGLCanvasForView::PlatformRequestAutoResize() {
  OnGuiThread(this, [this] {
    InvalidateBestSize();
    wxPostEvent(this, wxCommandEvent(kAutoResizeEvent, 0));
  });
}

void wxGLCanvasForView::PlatformFit() { Fit(); }

void wxGLCanvasForView::PlatformWake() {
  // Queueing an event is the toolkit's way in from any thread.
  wxQueueEvent(this, new wxCommandEvent(kWakeEvent, 0));
}

Point2i wxGLCanvasForView::PlatformClientToScreen(Point2i p) {
  const wxPoint s = ClientToScreen(wxPoint(p.x, p.y));
  return {s.x, s.y};
}

Point2i wxGLCanvasForView::PlatformScreenToClient(Point2i p) {
  const wxPoint c = ScreenToClient(wxPoint(p.x, p.y));
  return {c.x, c.y};
}

float64 wxGLCanvasForView::PlatformDeviceScale() {
  const float64 scale = GetContentScaleFactor();
  return std::isfinite(scale) && scale > 0 ? scale : 1;
}

void wxGLCanvasForView::PlatformBeginFrame() {
  // Levels a view pushed and left when it failed to draw go.
  for (const GLenum stack : {GL_MODELVIEW, GL_PROJECTION}) {
    glMatrixMode(stack);
    GLint depth = 1;
    glGetIntegerv(stack == GL_MODELVIEW ? GL_MODELVIEW_STACK_DEPTH : GL_PROJECTION_STACK_DEPTH, &depth);
    for (; depth > 1; --depth) glPopMatrix();
  }
  glClearColor(0, 0, 0, 0);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  // The window has its size in device pixels; views draw in client units.
  const float64 scale = PlatformDeviceScale();
  glViewport(0, 0, static_cast<GLsizei>(std::lround(w * scale)), static_cast<GLsizei>(std::lround(h * scale)));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, h, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
}

void wxGLCanvasForView::PlatformDrawBackground() {
  int w = 0, h = 0;
  GetClientSize(&w, &h);
  FillRectVerticalGradient(Box2d{0, 0, static_cast<float64>(w), static_cast<float64>(h)},
                           ColourRGBA{0.9f, 1.0f, 1.0f, 1.0f}, ColourRGBA{0.51f, 0.78f, 0.86f, 1.0f});
}

void wxGLCanvasForView::DestroyWindow() { wxGLCanvas::Destroy(); }

// ---------------------------------------------------------------------------

const ReflectedClass& GetReflectedClass_wxGLCanvasForView() { return wxGLCanvasForView::GetClassRecord(); }

wxGLCanvasForView* GetCanvasOfView(ptr<IView> view) {
  return dynamic_cast<wxGLCanvasForView*>(GetViewWindowCore(view));
}

}  // namespace orvo
