// Views and a window for the tests of the view foundation. A TestView is a
// box of a given size whose children lie at given rectangles; it keeps the
// life-cycle checks every view keeps and writes each call it receives to a
// shared log as "<name>:<call>". A TestWindow is a window core whose
// toolkit hooks only record what they were asked.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ModelFieldNodes.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/IView.h"
#include "ovView/ViewWindowCore.h"

namespace orvo::test {

using Log = std::vector<std::string>;

inline const char* MouseTypeName(EMouseEventType t) {
  static const char* const kNames[] = {
      "UNINITIALISED", "LBUTTON_DOWN",     "MBUTTON_DOWN",     "RBUTTON_DOWN",         "AUX1BUTTON_DOWN",
      "AUX2BUTTON_DOWN", "LBUTTON_UP",     "MBUTTON_UP",       "RBUTTON_UP",           "AUX1BUTTON_UP",
      "AUX2BUTTON_UP",   "LBUTTON_CLICK",  "MBUTTON_CLICK",    "RBUTTON_CLICK",        "AUX1BUTTON_CLICK",
      "AUX2BUTTON_CLICK", "LBUTTON_DBL_CLICK", "MBUTTON_DBL_CLICK", "RBUTTON_DBL_CLICK", "AUX1BUTTON_DBL_CLICK",
      "AUX2BUTTON_DBL_CLICK", "MOVE",      "WHEEL",            "LOSE_CAPTURE",         "ENTER",
      "LEAVE",           "MAGNIFY"};
  const int i = static_cast<int>(t);
  return i >= 0 && i < 27 ? kNames[i] : "?";
}

inline const char* KeyKindName(EKeyEventType k) {
  static const char* const kNames[] = {"StandardEvent",   "TakeTheFocus",      "OnLoseViewFocus",
                                       "OnGainViewFocus", "OnLoseWindowFocus", "OnGainWindowFocus"};
  const int i = static_cast<int>(k);
  return i >= 0 && i < 6 ? kNames[i] : "?";
}

class TestView;

// The context of a child placed at a rectangle of its parent; with a shift,
// the rectangle is moved by that view's observed size (width across, height
// down), as a pan view moves its child by its translation.
class ChildContext final : public IViewContext {
 public:
  ChildContext(ptr<IView> parent, const Box2d& rect, TestView* shift = nullptr)
      : IViewContext(parent), rect_(rect), shift_(shift) {}
  coord_t GetAmbientWidth() override { return rect_.w; }
  coord_t GetAmbientHeight() override { return rect_.h; }
  Point2d ChildPosToParent(const Point2d& p) override { return {p.x + Origin().x, p.y + Origin().y}; }
  Point2d ParentPosToChild(const Point2d& p) override { return {p.x - Origin().x, p.y - Origin().y}; }
  Point2d ClientPosToScreen(const Point2d& p) override {
    return parentView.GetContext()->ClientPosToScreen(ChildPosToParent(p));
  }
  Point2d ScreenPosToClient(const Point2d& p) override {
    return ParentPosToChild(parentView.GetContext()->ScreenPosToClient(p));
  }
  ViewPos WindowPosToClient(const Point2d& p) override {
    const ViewPos inParent = parentView.GetContext()->WindowPosToClient(p);
    const Point2d q = ParentPosToChild(inParent.pos);
    return ViewPos{q, inParent.inside && 0 <= q.x && q.x < rect_.w && 0 <= q.y && q.y < rect_.h};
  }

 private:
  Point2d Origin();

  Box2d rect_;
  TestView* shift_;
};

class TestView final : public IObjectBaseMixin<TestView> {
 public:
  struct Child {
    ptr<IView> view;
    Box2d rect;
  };

  TestView(std::string name, Log* log, coord_t width = 100, coord_t height = 100)
      : name_(std::move(name)), log_(log), width_(width), height_(height) {}
  ~TestView() override {
    const bool neverLinked = !state_.context && !state_.calledOnLinkView && !state_.calledOnUnlinkView &&
                             !state_.calledOnCreateView && !state_.calledOnDestroyView;
    const bool finished = state_.context && !state_.context->viewWindow && state_.calledOnLinkView &&
                          state_.calledOnUnlinkView && state_.calledOnDestroyView;
    if (!neverLinked && !finished) state_.ReportFailure("Destructor", AsView());
    // The collector frees objects with no current space: an object it
    // frees has no nodes left (they would have kept it alive).
    if (!FindThreadDGSystem()) return;
    RemoveObjectDgiNodes(this);
    for (const void* field : {static_cast<const void*>(&width_), static_cast<const void*>(&height_)})
      if (DGIndepNodeForDataModelField* n = FindDataModelFieldIndepNode({field, AsIObject(), nullptr})) n->Evict();
  }

  // A new view registered with the thread's object space.
  static TestView* Make(std::string name, Log* log, coord_t width = 100, coord_t height = 100) {
    auto* v = new TestView(std::move(name), log, width, height);
    RegisterGcObject(v->AsIObject());
    return v;
  }

  ptr<IView> AsView() { return gen::InterfaceOf<IView>(this); }
  const std::string& Name() const { return name_; }
  ViewLifecycleState& State() { return state_; }

  // Adds a child at a rectangle: it gets its context, and is linked when
  // this view is.
  void AddChild(TestView* child, const Box2d& rect) { AddChild(child->AsView(), rect); }
  void AddChild(ptr<IView> child, const Box2d& rect) {
    children_.push_back(Child{child, rect});
    child.SetContext(new ChildContext(AsView(), rect));
  }
  // Adds a child that gets its context when this view first visits its
  // children, as containers that make their cells' contexts lazily do: a
  // visit under a linked parent links it there.
  void AddLazyChild(TestView* child, const Box2d& rect) { children_.push_back(Child{child->AsView(), rect}); }
  // Removes a child, unlinking it when it is linked.
  void RemoveChild(TestView* child) { RemoveChild(child->AsView()); }
  void RemoveChild(ptr<IView> child) {
    for (size_t i = 0; i < children_.size(); ++i) {
      if (children_[i].view.Object != child.Object) continue;
      if (IViewWindow* w = GetViewWindowOfView(child)) w->UnlinkViewNotification(child);
      children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
  const std::vector<Child>& Children() const { return children_; }

  // The size, as transient fields that drawing and sizing observe.
  coord_t GetWidth() { return Observe(&width_, "TestView::width"); }
  coord_t GetHeight() { return Observe(&height_, "TestView::height"); }
  void SetWidth(coord_t w) { Change(&width_, w); }
  void SetHeight(coord_t h) { Change(&height_, h); }

  // What the view answers to events, and how it draws (by default: it
  // reads its size, then draws its children).
  std::function<bool(TestView&, MouseEvent&)> onMouse;
  std::function<bool(TestView&, const WindowsKeyEvent&)> onKey;
  std::function<void(TestView&)> draw;
  bool logMoves = true;
  int draws = 0;

  // ---- IObject
  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<TestView, IView>(this, i); }
  void VisitObjects(IObjectVisitor& v) {
    for (const Child& c : children_) VisitPtr(v, c.view);
  }

  // ---- IView
  void OnLinkView() {
    Write("OnLinkView");
    if (!(state_.context && state_.context->viewWindow && !state_.calledOnLinkView && !state_.calledOnUnlinkView &&
          !state_.calledOnCreateView && !state_.calledOnDestroyView))
      state_.ReportFailure("OnLinkView", AsView());
    state_.calledOnLinkView = true;
  }
  void OnUnlinkView() {
    Write("OnUnlinkView");
    if (!(state_.context && state_.context->viewWindow && state_.calledOnLinkView && !state_.calledOnUnlinkView &&
          !state_.calledOnDestroyView))
      state_.ReportFailure("OnUnlinkView", AsView());
    state_.calledOnUnlinkView = true;
  }
  bool IsLinked() { return state_.context && state_.context->viewWindow; }
  void OnCreateView() {
    Write("OnCreateView");
    if (!(state_.context && state_.context->viewWindow && state_.calledOnLinkView && !state_.calledOnCreateView &&
          !state_.calledOnDestroyView))
      state_.ReportFailure("OnCreateView", AsView());
    state_.calledOnCreateView = true;
  }
  void OnDestroyView() {
    Write("OnDestroyView");
    if (!(state_.context && !state_.context->viewWindow && state_.calledOnLinkView && state_.calledOnUnlinkView &&
          !state_.calledOnDestroyView))
      state_.ReportFailure("OnDestroyView", AsView());
    state_.calledOnDestroyView = true;
    if (onDestroy) onDestroy(*this);
  }
  std::function<void(TestView&)> onDestroy;
  void VisitChildViews(IViewVisitor& visitor) {
    for (const Child& c : children_) {
      if (!c.view.GetContext()) c.view.SetContext(new ChildContext(AsView(), c.rect));
      visitor.Visit(c.view);
    }
  }
  bool IsEvictable() { return !IsLinked(); }
  ptr<IViewModel> GetViewModel() { return nullptr; }
  IViewContext* GetContext() { return state_.context; }
  void SetContext(IViewContext* context) {
    delete state_.context;
    state_.context = context;
    if (context && context->parentView)
      if (IViewWindow* w = GetViewWindowOfView(context->parentView)) w->LinkViewNotification(AsView());
  }
  void Draw() {
    ++draws;
    if (draw) {
      draw(*this);
    } else {
      (void)GetWidth();
      (void)GetHeight();
    }
  }
  // Reports itself, then the children under the point.
  void HitTest(IHitTestViewVisitor& visitor, const Point2d& pos) {
    visitor.Visit(AsView(), pos);
    for (const Child& c : children_) {
      const Point2d q{pos.x - c.rect.x, pos.y - c.rect.y};
      if (0 <= q.x && q.x < c.rect.w && 0 <= q.y && q.y < c.rect.h) c.view.HitTest(visitor, q);
    }
  }
  bool OnMouseEvent(MouseEvent& e) {
    if (logMoves || e.type != EMouseEventType::MOVE) Write(MouseTypeName(e.type));
    return onMouse ? onMouse(*this, e) : false;
  }
  bool OnKey(const WindowsKeyEvent& k) {
    if (k.keyEventType == EKeyEventType::StandardEvent)
      Write("key " + std::to_string(static_cast<int>(k.stroke)) + " " + std::to_string(k.keyCode));
    else
      Write(KeyKindName(k.keyEventType));
    return onKey ? onKey(*this, k) : false;
  }
  coord_t GetSuggestedWidth() { return GetWidth(); }
  coord_t GetSuggestedHeight() { return GetHeight(); }
  coord_t GetMinWidth() { return GetWidth(); }
  coord_t GetMaxWidth() { return GetWidth(); }
  coord_t GetMinHeight() { return GetHeight(); }
  coord_t GetMaxHeight() { return GetHeight(); }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  VarSizePriority GetVarWidthPriority() { return 0; }
  VarSizePriority GetVarHeightPriority() { return 0; }
  coord_t GetAmbientViewWidth() { return state_.context ? state_.context->GetAmbientWidth() : 0; }
  coord_t GetAmbientViewHeight() { return state_.context ? state_.context->GetAmbientHeight() : 0; }

 private:
  void Write(const std::string& call) {
    if (log_) log_->push_back(name_ + ":" + call);
  }
  coord_t Observe(coord_t* field, const char* description) {
    if (FindThreadDGSystem() && FindThreadDGSystem()->GetNodeUnderEvaluation())
      GetDataModelFieldIndepNode({field, AsIObject(), description}).ReadBarrier();
    return *field;
  }
  void Change(coord_t* field, coord_t value) {
    if (DGIndepNodeForDataModelField* n = FindDataModelFieldIndepNode({field, AsIObject(), nullptr}))
      n->InvalidateDependents();
    *field = value;
  }

  std::string name_;
  Log* log_;
  coord_t width_;
  coord_t height_;
  std::vector<Child> children_;
  ViewLifecycleState state_;
};

// A window that does nothing when asked: what a view's context points at
// while the view counts as linked, with no window core behind it.
class InertWindow final : public IViewWindow {
 public:
  void LinkViewNotification(ptr<IView>) override {}
  void UnlinkViewNotification(ptr<IView>) override {}
  bool HasKeyboardFocus() override { return false; }
  ViewWithFocus GetViewWithFocus() override { return {}; }
  void SetViewWithFocus(ViewWithFocus) override {}
  void PostViewTask(ViewTask) override {}
};

// A window core whose toolkit only records.
class TestWindow final : public ViewWindowCore {
 public:
  ~TestWindow() override { CloseViews(); }

  int madeCurrent = 0;
  int refreshes = 0;
  int autoResizeRequests = 0;
  int fits = 0;
  std::atomic<int> wakes{0};
  int focusTaken = 0;
  bool captured = false;
  int captures = 0;
  int releases = 0;
  EViewCursor cursor = EViewCursor::Arrow;
  int cursorChanges = 0;
  std::vector<std::vector<uint32>> deletions;
  // Whether the object-space lock was held at each deletion.
  std::vector<bool> deletedUnderLock;
  Point2i screenOrigin{1000, 500};
  // Whether the context can be made current (a hidden canvas's cannot).
  bool canDelete = true;
  bool destroyed = false;

 protected:
  void PlatformMakeCurrent() override { ++madeCurrent; }
  bool PlatformDeleteTextures(const uint32* names, int32 count) override;
  void PlatformCaptureMouse() override {
    captured = true;
    ++captures;
  }
  void PlatformReleaseMouse() override {
    captured = false;
    ++releases;
  }
  void PlatformSetCursor(EViewCursor c) override {
    cursor = c;
    ++cursorChanges;
  }
  void PlatformSetFocus() override { ++focusTaken; }
  void PlatformRefresh() override { ++refreshes; }
  void PlatformRequestAutoResize() override { ++autoResizeRequests; }
  void PlatformFit() override { ++fits; }
  void PlatformWake() override { ++wakes; }
  Point2i PlatformClientToScreen(Point2i p) override { return {p.x + screenOrigin.x, p.y + screenOrigin.y}; }
  Point2i PlatformScreenToClient(Point2i p) override { return {p.x - screenOrigin.x, p.y - screenOrigin.y}; }
  void DestroyWindow() override { destroyed = true; }
};

inline Point2d ChildContext::Origin() {
  if (!shift_) return {rect_.x, rect_.y};
  return {rect_.x + shift_->GetWidth(), rect_.y + shift_->GetHeight()};
}

inline bool TestWindow::PlatformDeleteTextures(const uint32* names, int32 count) {
  if (!canDelete) return false;
  deletions.emplace_back(names, names + count);
  deletedUnderLock.push_back(GetThreadCSpace()->IsLockedByCallingThread());
  return true;
}

// The text of an interface pair as diagnostics write it.
inline std::string Described(const AnyInterface& i) {
  xstring text;
  AppendObjectDescription(text, AsIObject(i));
  return std::string(text.begin(), text.end());
}

}  // namespace orvo::test
