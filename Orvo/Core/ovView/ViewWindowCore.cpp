#include "ovView/ViewWindowCore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <utility>

#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/DGSystem.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/Reflection.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/Trace.h"
#include "ovView/ChildLayoutGuard.h"
#include "ovView/DrawingState.h"

namespace orvo {

// ---------------------------------------------------------------------------
// The two agents: dependency-graph nodes that are never evicted and call
// back into the window when they recalculate and when they are invalidated.

class ViewWindowCore::Agent final : public DGDepNode {
 public:
  Agent(ViewWindowCore& window, const char* description, bool (ViewWindowCore::*recalculate)(),
        void (ViewWindowCore::*invalidated)())
      : window_(window), description_(description), recalculate_(recalculate), invalidated_(invalidated) {}

  bool Recalculate() override { return (window_.*recalculate_)(); }
  void OnInvalidated() override {
    if (!quiet_) (window_.*invalidated_)();
  }
  bool CanEvict() override { return false; }
  xstring GetDescription() override { return xstring(description_); }

  // Makes the node recalculate at its next evaluation without telling the
  // window (the paint that forces it must not ask for another paint).
  void ForceStale() {
    quiet_ = true;
    Invalidate();
    quiet_ = false;
  }

 private:
  ViewWindowCore& window_;
  const char* description_;
  bool (ViewWindowCore::*recalculate_)();
  void (ViewWindowCore::*invalidated_)();
  bool quiet_ = false;
};

// ---------------------------------------------------------------------------
// The root context: the window's client area, converted to the screen by the
// toolkit in whole pixels.

namespace {

Point2i ToPixels(const Point2d& p) { return {TruncateToPixel(p.x), TruncateToPixel(p.y)}; }
Point2d FromPixels(const Point2i& p) { return {static_cast<float64>(p.x), static_cast<float64>(p.y)}; }

// A window size from a view's suggested size.
int32 ToWindowExtent(float64 v) {
  if (!std::isfinite(v) || v <= 0) return 0;
  if (v >= ViewWindowCore::kMaxWindowExtent) return ViewWindowCore::kMaxWindowExtent;
  return static_cast<int32>(v);
}

bool IsLinked(const ptr<IView>& view) {
  if (!view) return false;
  IViewContext* c = view.GetContext();
  return c && c->viewWindow;
}

bool Contains(const std::vector<ptr<IView>>& views, const ptr<IView>& v) {
  for (const auto& w : views)
    if (SameView(w, v)) return true;
  return false;
}

uint32 ButtonBit(EMouseEventType t) {
  switch (t) {
    case EMouseEventType::LBUTTON_DOWN:
    case EMouseEventType::LBUTTON_UP:
    case EMouseEventType::LBUTTON_DBL_CLICK:
      return 1;
    case EMouseEventType::MBUTTON_DOWN:
    case EMouseEventType::MBUTTON_UP:
    case EMouseEventType::MBUTTON_DBL_CLICK:
      return 2;
    case EMouseEventType::RBUTTON_DOWN:
    case EMouseEventType::RBUTTON_UP:
    case EMouseEventType::RBUTTON_DBL_CLICK:
      return 4;
    case EMouseEventType::AUX1BUTTON_DOWN:
    case EMouseEventType::AUX1BUTTON_UP:
    case EMouseEventType::AUX1BUTTON_DBL_CLICK:
      return 8;
    case EMouseEventType::AUX2BUTTON_DOWN:
    case EMouseEventType::AUX2BUTTON_UP:
    case EMouseEventType::AUX2BUTTON_DBL_CLICK:
      return 16;
    default:
      return 0;
  }
}

bool IsButtonDown(EMouseEventType t) {
  return t >= EMouseEventType::LBUTTON_DOWN && t <= EMouseEventType::AUX2BUTTON_DOWN;
}
bool IsButtonUp(EMouseEventType t) { return t >= EMouseEventType::LBUTTON_UP && t <= EMouseEventType::AUX2BUTTON_UP; }
bool IsDoubleClick(EMouseEventType t) {
  return t >= EMouseEventType::LBUTTON_DBL_CLICK && t <= EMouseEventType::AUX2BUTTON_DBL_CLICK;
}

// The click of a button's up event.
EMouseEventType ClickOf(EMouseEventType up) {
  return static_cast<EMouseEventType>(static_cast<int32>(up) - static_cast<int32>(EMouseEventType::LBUTTON_UP) +
                                      static_cast<int32>(EMouseEventType::LBUTTON_CLICK));
}

// The press of a button's double click.
EMouseEventType DownOf(EMouseEventType doubleClick) {
  return static_cast<EMouseEventType>(static_cast<int32>(doubleClick) -
                                      static_cast<int32>(EMouseEventType::LBUTTON_DBL_CLICK) +
                                      static_cast<int32>(EMouseEventType::LBUTTON_DOWN));
}

// Puts every view reported before the ones reported earlier, so that the
// view visited last (the deepest) is offered the event first.
class FrontInsertingHitVisitor final : public IHitTestViewVisitor {
 public:
  explicit FrontInsertingHitVisitor(std::vector<MouseHit>& hits) : hits_(hits) {}
  void Visit(ptr<IView> view, const Point2d& pos) override { hits_.insert(hits_.begin(), MouseHit{view, pos}); }

 private:
  std::vector<MouseHit>& hits_;
};

// Passes each child of a view to a window's linking or unlinking. Linking
// passes over a child already linked in the window: a container that gives
// a child its context while it is visited links it there (the child's
// SetContext finds its parent linked), so the visit that follows would link
// it, and its subtree, a second time.
class ChildVisitor final : public IViewVisitor {
 public:
  enum class Linked { Pass, Skip };
  ChildVisitor(ViewWindowCore& window, void (ViewWindowCore::*notify)(ptr<IView>), Linked linked)
      : window_(window), notify_(notify), linked_(linked) {}
  void Visit(ptr<IView> child) override {
    if (!child) return;
    if (linked_ == Linked::Skip && GetViewWindowOfView(child) == &window_) return;
    (window_.*notify_)(child);
  }

 private:
  ViewWindowCore& window_;
  void (ViewWindowCore::*notify_)(ptr<IView>);
  Linked linked_;
};

void SendKey(ptr<IView> view, EKeyEventType kind) {
  const WindowsKeyEvent key(kind);
  view.OnKey(key);
}

// Where a window's model fields lie in it; the offset is filled in when the
// first window is made (paths of model fields are walked only on windows).
ReflectedModelField gEmbeddedModel[] = {{"orvo::ViewWindowModel", 0, nullptr, 0, -1, nullptr}};

}  // namespace

class ViewWindowCore::RootContext final : public IViewContext {
 public:
  RootContext(ViewWindowCore& window, ptr<IView> root) : window_(window), root_(root) {}

  coord_t GetAmbientWidth() override {
    const coord_t x = window_.GetSizeX();
    return x != -1 ? x : root_.GetSuggestedWidth();
  }
  coord_t GetAmbientHeight() override {
    const coord_t y = window_.GetSizeY();
    return y != -1 ? y : root_.GetSuggestedHeight();
  }
  Point2d ChildPosToParent(const Point2d& p) override { return ToScreen(p); }
  Point2d ParentPosToChild(const Point2d& p) override { return ToClient(p); }
  Point2d ClientPosToScreen(const Point2d& p) override { return ToScreen(p); }
  Point2d ScreenPosToClient(const Point2d& p) override { return ToClient(p); }
  ViewPos WindowPosToClient(const Point2d& p) override {
    return ViewPos{p, 0 <= p.x && p.x < GetAmbientWidth() && 0 <= p.y && p.y < GetAmbientHeight()};
  }
  // The root's rectangle in its own coordinates.
  Box2d GetRect() { return Box2d{0, 0, GetAmbientWidth(), GetAmbientHeight()}; }

 private:
  Point2d ToScreen(const Point2d& p) { return FromPixels(window_.PlatformClientToScreen(ToPixels(p))); }
  Point2d ToClient(const Point2d& p) { return FromPixels(window_.PlatformScreenToClient(ToPixels(p))); }

  ViewWindowCore& window_;
  ptr<IView> root_;
};

// ---------------------------------------------------------------------------

ViewWindowCore::ViewWindowCore()
    : autoResizeAgent_(new Agent(*this, "wxGLCanvasForView::autoResizeAgent_",
                                 &ViewWindowCore::RecalculateAutoResize, &ViewWindowCore::OnAutoResizeInvalidated)),
      displayAgent_(new Agent(*this, "wxGLCanvasForView::displayAgent_", &ViewWindowCore::RecalculateDisplay,
                              &ViewWindowCore::OnDisplayInvalidated)),
      ownerPlaceAgent_(new Agent(*this, "wxGLCanvasForView::ownerPlaceAgent_", &ViewWindowCore::RecalculateOwnerPlace,
                                 &ViewWindowCore::OnOwnerPlaceInvalidated)) {
  gEmbeddedModel[0].Offset = GetModelOffset();
  RegisterNonGcObject(AsIObject());
  AddGcRoot(AsIObject());
}

ViewWindowCore::~ViewWindowCore() {
  // A derived window closes its views while its toolkit still stands; this
  // is the fallback for one that did not get that far.
  if (!closed_) {
    RemoveObjectDgiNodes(this);
    autoResizeAgent_->Evict();
    displayAgent_->Evict();
    redirectDismiss_ = nullptr;  // so that the eviction posts nothing
    ownerPlaceAgent_->Evict();
    if (GetThreadCSpace()) RemoveGcRoot(AsIObject());
  }
  delete autoResizeAgent_;
  delete displayAgent_;
  delete ownerPlaceAgent_;
}

const ReflectedModelField* ViewWindowCore::GetEmbeddedModelRecord() { return gEmbeddedModel; }

const ReflectedClass* ViewWindowCore::WindowClass() {
  static const ReflectedClass record = [] {
    ReflectedClass c{};
    c.Flags = RcfBit(RCF_CLASS) | RcfBit(RCF_REFERENCES_MODEL);
    c.Name = "orvo::ViewWindowCore";
    c.Size = sizeof(ViewWindowCore);
    c.ModelFields = gEmbeddedModel;
    c.IObjectTable = &kIObjectTable;
    return c;
  }();
  return &record;
}

void ViewWindowCore::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, _model_.viewWithTheKeyboardFocus_);
  VisitPtr(visitor, root_);
  VisitPtrVector(visitor, lastMouseViews_);
  VisitPtr(visitor, captureView_);
  VisitPtr(visitor, redirectOwner_);
  VisitPtrVector(visitor, pendingCreate_);
  VisitPtrVector(visitor, pendingDestroy_);
  std::lock_guard<std::mutex> guard(tasksMutex_);
  for (const ViewTask& t : tasks_) VisitPtr(visitor, t.view);
}

// ---- IViewWindow

void ViewWindowCore::LinkViewNotification(ptr<IView> view) { LinkSubtree(view); }
void ViewWindowCore::UnlinkViewNotification(ptr<IView> view) { UnlinkSubtree(view); }

void ViewWindowCore::LinkSubtree(ptr<IView> view) {
  view.GetContext()->viewWindow = this;
  pendingCreate_.push_back(view);
  view.OnLinkView();
  ChildVisitor children(*this, &ViewWindowCore::LinkSubtree, ChildVisitor::Linked::Skip);
  view.VisitChildViews(children);
}

void ViewWindowCore::UnlinkSubtree(ptr<IView> view) {
  view.OnUnlinkView();
  view.GetContext()->viewWindow = nullptr;
  pendingDestroy_.push_back(view);
  ChildVisitor children(*this, &ViewWindowCore::UnlinkSubtree, ChildVisitor::Linked::Pass);
  view.VisitChildViews(children);
}

bool ViewWindowCore::HasKeyboardFocus() { return GetHasKeyboardFocus(); }

ViewWithFocus ViewWindowCore::GetViewWithFocus() {
  ViewWithFocus v;
  v.view = GetviewWithTheKeyboardFocus_();
  v.hasKeyboardFocus = GetHasKeyboardFocus();
  return v;
}

void ViewWindowCore::SetViewWithFocus(ViewWithFocus v) {
  const ptr<IView> current = _model_.viewWithTheKeyboardFocus_;
  if (!SameView(v.view, current)) {
    if (IsLinked(current)) SendKey(current, EKeyEventType::OnLoseViewFocus);
    SetviewWithTheKeyboardFocus_(v.view);
    if (v.view) SendKey(v.view, EKeyEventType::OnGainViewFocus);
  }
  if (v.hasKeyboardFocus) PlatformSetFocus();
}

void ViewWindowCore::PostViewTask(ViewTask t) {
  {
    std::lock_guard<std::mutex> guard(tasksMutex_);
    tasks_.push_back(std::move(t));
  }
  if (!wakePosted_.exchange(true)) PlatformWake();
}

// ---- The root view

Point2d ViewWindowCore::SetRootView(ptr<IView> root, Point2d size) {
  autoResize_ = size.x == -1;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    if (root_) UnlinkSubtree(root_);
    root_ = root;
    if (root_) {
      root_.SetContext(new RootContext(*this, root_));
      LinkSubtree(root_);
    }
    SetSizeX(size.x);
    SetSizeY(size.y);
    if (root_) {
      if (size.x == -1) size.x = root_.GetSuggestedWidth();
      if (size.y == -1) size.y = root_.GetSuggestedHeight();
    }
  }
  if (autoResize_) PlatformFit();
  return size;
}

Point2i ViewWindowCore::GetBestClientSize() {
  if (!root_) return {0, 0};
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  if (autoResize_) autoResizeAgent_->Evaluate();
  const int32 h = ToWindowExtent(root_.GetSuggestedHeight());
  const int32 w = ToWindowExtent(root_.GetSuggestedWidth());
  return {w, h};
}

bool ViewWindowCore::RecalculateAutoResize() {
  // Read only so that the agent depends on the root's suggested size.
  (void)root_.GetSuggestedWidth();
  (void)root_.GetSuggestedHeight();
  return true;
}

void ViewWindowCore::OnAutoResizeInvalidated() { PlatformRequestAutoResize(); }

// ---- Pending work

void ViewWindowCore::BeginEvent() {
  PlatformMakeCurrent();
  ProcessPendingViewWork();
}

bool ViewWindowCore::RunInEvent(const std::function<void()>& work) {
  if (closed_) return false;
  try {
    BeginEvent();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ResetDrawingState();
    work();
    return true;
  } catch (...) {
    Tracer t;
    t << "ViewWindowCore::RunInEvent() failed";
    WriteCurrentExceptionText(t);
    t << '\n';
    return false;
  }
}

void ViewWindowCore::OnWakeInput() {
  wakePosted_ = false;
  if (!closed_) BeginEvent();
}

void ViewWindowCore::ProcessPendingViewWork() {
  std::vector<uint32> textures;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto takeTasks = [this] {
      std::lock_guard<std::mutex> guard(tasksMutex_);
      return std::exchange(tasks_, {});
    };
    for (;;) {
      // Work queued while a batch runs waits for the next pass.
      const std::vector<ViewTask> tasks = takeTasks();
      if (tasks.empty() && pendingCreate_.empty() && pendingDestroy_.empty()) break;
      for (const ViewTask& t : tasks)
        if (IsLinked(t.view)) t.task();
      const std::vector<ptr<IView>> created = std::exchange(pendingCreate_, {});
      for (const ptr<IView>& v : created) {
        if (IsLinked(v)) {
          v.OnCreateView();
        } else {
          Tracer t;
          t << "OnCreateView() never called on unlinked view ";
          WriteAnyInterface(t, v);
          t << '\n';
        }
      }
      const std::vector<ptr<IView>> destroyed = std::exchange(pendingDestroy_, {});
      for (const ptr<IView>& v : destroyed) {
        if (SameView(v, _model_.viewWithTheKeyboardFocus_)) SetviewWithTheKeyboardFocus_(nullptr);
        ForgetDrawFailure(v);
        v.OnDestroyView();
      }
    }
    std::lock_guard<std::mutex> guard(texturesMutex_);
    textures.swap(texturesToDelete_);
  }
  if (textures.empty() || PlatformDeleteTextures(textures.data(), static_cast<int32>(textures.size()))) return;
  std::lock_guard<std::mutex> guard(texturesMutex_);
  texturesToDelete_.insert(texturesToDelete_.begin(), textures.begin(), textures.end());
}

void ViewWindowCore::DeleteTextureLater(uint32 name) {
  std::lock_guard<std::mutex> guard(texturesMutex_);
  texturesToDelete_.push_back(name);
}

void ViewWindowCore::ResetDrawingState() {
  const Box2d client{0, 0, static_cast<float64>(clientWidth_), static_cast<float64>(clientHeight_)};
  TheWindowRect = TheViewRect = TheClipRect = client;
  const float64 scale = PlatformDeviceScale();
  TheDeviceScale = std::isfinite(scale) && scale > 0 ? scale : 1;
  SetThreadAmbientResourceTable(&ambient_);
}

void ViewWindowCore::CloseViews() {
  if (closed_) return;
  PlatformMakeCurrent();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    if (root_) UnlinkSubtree(root_);
    ProcessPendingViewWork();
    RemoveObjectDgiNodes(this);
    autoResizeAgent_->Evict();
    displayAgent_->Evict();
    redirectDismiss_ = nullptr;  // so that the eviction posts nothing
    ownerPlaceAgent_->Evict();
    RemoveGcRoot(AsIObject());
    closed_ = true;
  }
  if (GetThreadAmbientResourceTable() == &ambient_) SetThreadAmbientResourceTable(nullptr);
  lastMouseViews_.clear();
  captureView_ = nullptr;
  root_ = nullptr;
}

// ---- Size and paint

void ViewWindowCore::OnSizeInput(int32 width, int32 height) {
  BeginEvent();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    SetSizeX(width);
    SetSizeY(height);
    clientWidth_ = width;
    clientHeight_ = height;
    ResetDrawingState();
  }
  PlatformRefresh();
}

void ViewWindowCore::OnPaintInput() {
  BeginEvent();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ResetDrawingState();
  displayAgent_->ForceStale();
  displayAgent_->Evaluate();
}

bool ViewWindowCore::RecalculateDisplay() {
  PlatformBeginFrame();
  ResetDrawingState();
  PlatformDrawBackground();
  if (root_) DrawView(root_);
  return true;
}

void ViewWindowCore::OnDisplayInvalidated() { PlatformRefresh(); }

// ---- Mouse

void ViewWindowCore::HitTestRoot(std::vector<MouseHit>& hits, const Point2d& pos) {
  if (!root_) return;
  FrontInsertingHitVisitor visitor(hits);
  root_.HitTest(visitor, pos);
}

void ViewWindowCore::Deliver(MouseEvent& e, std::vector<ptr<IView>>& visited, EViewCursor& cursor) {
  for (size_t i = 0; i < e.hitList.size(); ++i) {
    const MouseHit hit = e.hitList[i];
    e.hitIndex = static_cast<int32>(i);
    e.view = hit.view;
    e.pos = hit.pos;
    e.captureView = captureView_;
    const bool handled = hit.view.OnMouseEvent(e);
    if (e.cursorSet) cursor = e.cursor;
    captureView_ = e.captureView;
    visited.push_back(hit.view);
    if (handled) break;
  }
}

void ViewWindowCore::SendLeave(const std::vector<ptr<IView>>& visited, const Point2d& pos) {
  for (const ptr<IView>& v : lastMouseViews_) {
    if (Contains(visited, v) || !IsLinked(v)) continue;
    MouseEvent leave;
    leave.type = EMouseEventType::LEAVE;
    leave.view = v;
    leave.captureView = captureView_;
    leave.windowPos = pos;
    v.OnMouseEvent(leave);
  }
}

void ViewWindowCore::OnPointerInput(const PointerInput& input) {
  BeginEvent();
  PointerInput in = input;
  // A double click is the second press of its button in this window. The
  // toolkit pairs presses by the address of their window, which a window
  // made where another was destroyed may have again: a first press there
  // soon after a click in the one destroyed, at the same place, comes as a
  // double click (and the press before it is not delivered). The window's
  // first press of a button is a press.
  if (IsDoubleClick(in.type) && (pressedButtons_ & ButtonBit(in.type)) == 0) in.type = DownOf(in.type);
  if (IsButtonDown(in.type)) pressedButtons_ |= ButtonBit(in.type);
  const bool crossing = in.crossing != PointerInput::Crossing::None;
  // A double click is its button's second press: its release is a click
  // as well, unless the mouse moves before it. A release away from the
  // press that this window had is no click either, whether motion events
  // came between or not (a quick drag on a loaded machine brings none).
  const uint32 bit = ButtonBit(in.type);
  if (IsButtonDown(in.type) || IsDoubleClick(in.type)) {
    movedSincePress_ &= ~bit;
    pressedAt_[std::countr_zero(bit)] = in.pos;
  }
  if (in.type == EMouseEventType::MOVE) movedSincePress_ = 31;
  if (IsButtonUp(in.type)) {
    std::optional<Point2i>& pressed = pressedAt_[std::countr_zero(bit)];
    if (pressed && *pressed != in.pos) movedSincePress_ |= bit;
    pressed.reset();
  }
  if (in.crossing == PointerInput::Crossing::Enter) mouseInWindow_ = true;
  if (in.crossing == PointerInput::Crossing::Leave) mouseInWindow_ = false;

  CSpaceLock lock(ECSpaceLockMode::Transaction);
  if (captureView_) {
    if (!IsLinked(captureView_)) {
      PlatformReleaseMouse();
      captureView_ = nullptr;
      return;
    }
    if (crossing) return;
  }
  ResetDrawingState();
  const Point2d pos = FromPixels(in.pos);
  std::vector<ptr<IView>> visited;
  EViewCursor cursor = EViewCursor::None;
  if (!crossing) {
    MouseEvent e;
    e.pos = e.windowPos = pos;
    e.type = in.type;
    e.flags = in.flags;
    e.zDelta = in.zDelta;
    e.wheelAxis = in.wheelAxis;
    e.magnification = in.magnification;
    e.isMouseInView = mouseInWindow_;
    if (captureView_) {
      const ViewPos vp = captureView_.GetContext()->WindowPosToClient(pos);
      e.isMouseInView = vp.inside && mouseInWindow_;
      e.hitList.push_back(MouseHit{captureView_, vp.pos});
    } else {
      HitTestRoot(e.hitList, pos);
    }
    // A press beside the popup this window redirects its keyboard to
    // dismisses the popup first, so that the press acts as it would
    // without it (a text box pressed keeps the keys typed next).
    if (redirectDismiss_ && (IsButtonDown(in.type) || IsDoubleClick(in.type)) &&
        std::none_of(e.hitList.begin(), e.hitList.end(),
                     [&](const MouseHit& hit) { return hit.view.Object == redirectOwner_.Object; }))
      DismissRedirect();
    Deliver(e, visited, cursor);
    if (IsButtonUp(in.type) && (movedSincePress_ & ButtonBit(in.type)) == 0) {
      e.type = ClickOf(in.type);
      e.hitList.clear();
      visited.clear();
      HitTestRoot(e.hitList, pos);
      Deliver(e, visited, cursor);
    }
  }
  SendLeave(visited, pos);
  lastMouseViews_ = std::move(visited);
  PlatformSetCursor(cursor);
}

void ViewWindowCore::OnCaptureLostInput() {
  BeginEvent();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ResetDrawingState();
  if (IsLinked(captureView_)) {
    MouseEvent lost;
    lost.type = EMouseEventType::LOSE_CAPTURE;
    lost.view = lost.captureView = captureView_;
    captureView_.OnMouseEvent(lost);
  }
  captureView_ = nullptr;
}

// ---- Keyboard

void ViewWindowCore::OnKeyInput(const WindowsKeyEvent& key) { OfferKey(key); }

bool ViewWindowCore::OfferKey(const WindowsKeyEvent& key) {
  BeginEvent();
  if (redirect_) {
    const bool handled = redirect_->OfferKey(key);
    if (handled || !redirectDismiss_ || !key.IsKeyDown() || key.GetKeyCode() != kKeyEscape) return handled;
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ResetDrawingState();
    DismissRedirect();
    return true;
  }
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ResetDrawingState();
  WindowsKeyEvent k = key;
  k.keyEventType = EKeyEventType::StandardEvent;
  const ptr<IView> focus = _model_.viewWithTheKeyboardFocus_;
  if (IsLinked(focus) && focus.OnKey(k)) return true;
  return root_ && root_.OnKey(k);
}

void ViewWindowCore::DismissRedirect() {
  // A copy: the dismissal clears the redirect, and with it the function.
  const std::function<void()> dismiss = redirectDismiss_;
  dismiss();
}

std::optional<ViewWindowCore::ViewPlace> ViewWindowCore::EvaluateOwnerPlace() {
  const ptr<IView> owner = redirectOwner_;
  return Guarded(
      [this] {
        ownerPlaceAgent_->Evaluate();
        return ownerPlace_;
      },
      [&] { TraceChildLayoutFailure(owner); });
}

void ViewWindowCore::CheckOwnerPlace(uint64 serial) {
  if (serial != redirectSerial_ || !redirectDismiss_) return;
  ResetDrawingState();
  if (EvaluateOwnerPlace() != redirectPlace_) DismissRedirect();
}

bool ViewWindowCore::RecalculateOwnerPlace() {
  ViewPlace place;
  if (IsLinked(redirectOwner_)) {
    IViewContext* const c = redirectOwner_.GetContext();
    const Point2d size{c->GetAmbientWidth(), c->GetAmbientHeight()};
    Point2d origin{0, 0};
    for (IViewContext* k = c; k && k->parentView; k = k->parentView.GetContext()) origin = k->ChildPosToParent(origin);
    place.rect = Box2d{origin.x, origin.y, size.x, size.y};
    place.shown = c->WindowPosToClient(Point2d{origin.x + size.x / 2, origin.y + size.y / 2}).inside;
  }
  const bool changed = !(place == ownerPlace_);
  ownerPlace_ = place;
  return changed;
}

void ViewWindowCore::OnOwnerPlaceInvalidated() {
  // Any thread that holds the lock may change what the place read; the
  // task runs on this window's thread.
  if (!redirectDismiss_ || !redirectOwner_) return;
  const uint64 serial = redirectSerial_;
  PostViewTask(ViewTask{redirectOwner_, [this, serial] { CheckOwnerPlace(serial); }});
}

void ViewWindowCore::OnFocusInput(bool gained) {
  BeginEvent();
  if (redirect_) {
    redirect_->OnFocusInput(gained);
    return;
  }
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  SetHasKeyboardFocus(gained);
  const ptr<IView> focus = _model_.viewWithTheKeyboardFocus_;
  if (IsLinked(focus)) SendKey(focus, gained ? EKeyEventType::OnGainWindowFocus : EKeyEventType::OnLoseWindowFocus);
}

void ViewWindowCore::SetFocusRedirect(ViewWindowCore* other, ptr<IView> owner, std::function<void()> dismiss) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The last owner's place is forgotten (without a dismissal the eviction
  // posts nothing); a new owner's is read now, and what it read is watched
  // from here on.
  redirectDismiss_ = nullptr;
  ownerPlaceAgent_->Evict();
  ++redirectSerial_;
  redirectOwner_ = other ? owner : ptr<IView>();
  redirectDismiss_ = other ? std::move(dismiss) : std::function<void()>();
  redirectPlace_.reset();
  if (redirectDismiss_ && IsLinked(redirectOwner_)) redirectPlace_ = EvaluateOwnerPlace();
  if (other) {
    redirect_ = other;
    if (_model_.HasKeyboardFocus) {
      SetHasKeyboardFocus(false);
      other->OnFocusInput(true);
    }
  } else {
    if (redirect_ && redirect_->_model_.HasKeyboardFocus) {
      redirect_->OnFocusInput(false);
      SetHasKeyboardFocus(true);
    }
    redirect_ = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The value operations of the window's model fields: the focus view is
// compared by its object pointer and printed as an interface.

bool operator==(const ViewWindowModel& a, const ViewWindowModel& b) {
  return a.HasKeyboardFocus == b.HasKeyboardFocus && a.SizeX == b.SizeX && a.SizeY == b.SizeY &&
         SameView(a.viewWithTheKeyboardFocus_, b.viewWithTheKeyboardFocus_);
}

bool operator<(const ViewWindowModel& a, const ViewWindowModel& b) {
  if (a.HasKeyboardFocus != b.HasKeyboardFocus) return a.HasKeyboardFocus < b.HasKeyboardFocus;
  if (!(a.SizeX == b.SizeX)) return a.SizeX < b.SizeX;
  if (!(a.SizeY == b.SizeY)) return a.SizeY < b.SizeY;
  return std::less<const void*>()(a.viewWithTheKeyboardFocus_.Object, b.viewWithTheKeyboardFocus_.Object);
}

void Print(TextWriter& w, const ViewWindowModel& v) {
  w << "wxGLCanvasForView(";
  gen::PrintField(w, v.HasKeyboardFocus);
  w << ',';
  gen::PrintField(w, v.SizeX);
  w << ',';
  gen::PrintField(w, v.SizeY);
  w << ',';
  WriteAnyInterface(w, v.viewWithTheKeyboardFocus_);
  w << ')';
}

// ---------------------------------------------------------------------------

ViewWindowCore* GetViewWindowCore(ptr<IView> view) {
  IViewContext* c = view ? view.GetContext() : nullptr;
  if (!c || !c->viewWindow) {
    Tracer t;
    t << "View ";
    WriteAnyInterface(t, view);
    t << (c ? " has no ambient window defined" : " has no context defined") << '\n';
    return nullptr;
  }
  return dynamic_cast<ViewWindowCore*>(c->viewWindow);
}

bool RunInViewEvent(ptr<IView> view, const std::function<void()>& work) {
  if (!IsLinked(view)) return false;
  auto* window = dynamic_cast<ViewWindowCore*>(view.GetContext()->viewWindow);
  return window && window->RunInEvent(work);
}

}  // namespace orvo
