// The contracts by which a tree of views lives in a window: what a parent
// hands each child (IViewContext), what the hosting window offers
// (IViewWindow), the visitors of children and of hit tests, the life-cycle
// record every view keeps and the view functions over them. The interfaces
// IView and IViewModel are generated (ovView.ovd). Nothing here needs the
// window toolkit or OpenGL.
//
// Views are framework objects passed as ptr<IView>; two of them denote the
// same view when their object pointers are equal, and every identity test of
// the view foundation compares object pointers only. All of it runs on the
// GUI thread, under the object-space lock the window takes for each event.
#pragma once

#include <functional>

#include "ovGeom/Geom2D.h"
#include "ovView/ViewFwd.h"
#include "ovView/gen/IHitTestViewVisitor.h"
#include "ovView/gen/IView.h"
#include "ovView/gen/IViewContext.h"
#include "ovView/gen/IViewVisitor.h"
#include "ovView/gen/IViewWindow.h"
#include "ovView/gen/ViewPos.h"
#include "ovView/gen/ViewWithFocus.h"

namespace orvo {

class TextWriter;

// Whether two view pointers denote the same view.
inline bool SameView(const ptr<IView>& a, const ptr<IView>& b) { return a.Object == b.Object; }

// Receives each direct child of a view (IView::VisitChildViews).
class IViewVisitor {
 public:
  virtual ~IViewVisitor() = default;
  virtual void Visit(ptr<IView> child) = 0;
};

// Receives the views that lie under a point (IView::HitTest), each with the
// point in its own coordinates.
class IHitTestViewVisitor {
 public:
  virtual ~IHitTestViewVisitor() = default;
  virtual void Visit(ptr<IView> view, const Point2d& pos) = 0;
};

// A point in a view's coordinates and whether it lies inside the view
// (0 <= x < ambient width, 0 <= y < ambient height) and inside each of its
// ancestors by the same test.
struct ViewPos {
  Point2d pos;
  bool inside = false;
};

// A window's view with the keyboard focus (or null) and whether the window
// itself has the keyboard focus.
struct ViewWithFocus {
  ptr<IView> view;
  bool hasKeyboardFocus = false;
};

// Work posted to a window for a view, run at the window's next processing
// of pending work while the view is still linked.
struct ViewTask {
  ptr<IView> view;
  std::function<void()> task;
};

// What a parent supplies to a child view; owned by the child, made by the
// parent. Coordinates of a view have their origin at its top-left corner,
// x to the right and y downwards.
class IViewContext {
 public:
  IViewContext() = default;
  explicit IViewContext(ptr<IView> parent) : parentView(parent) {}
  virtual ~IViewContext() = default;
  IViewContext(const IViewContext&) = delete;
  IViewContext& operator=(const IViewContext&) = delete;

  // The width and height that the parent allots to the view.
  virtual coord_t GetAmbientWidth() = 0;
  virtual coord_t GetAmbientHeight() = 0;
  // A point in the view's coordinates in its parent's, and back.
  virtual Point2d ChildPosToParent(const Point2d& childPos) = 0;
  virtual Point2d ParentPosToChild(const Point2d& parentPos) = 0;
  // A point in the view's coordinates on the screen (through every
  // ancestor and the window), and back.
  virtual Point2d ClientPosToScreen(const Point2d& clientPos) = 0;
  virtual Point2d ScreenPosToClient(const Point2d& screenPos) = 0;
  // A point in window client coordinates in the view's coordinates, and
  // whether it lies inside the view and every ancestor.
  virtual ViewPos WindowPosToClient(const Point2d& windowPos) = 0;
  // Every context of the system answers false.
  virtual bool IsWidthFillSuppressed() { return false; }
  virtual bool IsHeightFillSuppressed() { return false; }

  // The window that hosts the view while it is linked, else null; only the
  // window sets and clears it.
  IViewWindow* viewWindow = nullptr;
  // The parent view; null for the root view.
  ptr<IView> parentView;
};

// What the window that hosts a view tree offers its views.
class IViewWindow {
 public:
  virtual ~IViewWindow() = default;
  // Links a view and its subtree to this window, parents first: sets each
  // context's window, queues the view for OnCreateView and calls its
  // OnLinkView before visiting its children.
  virtual void LinkViewNotification(ptr<IView> view) = 0;
  // Unlinks a view and its subtree: OnUnlinkView, then the context's window
  // is cleared and the view queued for OnDestroyView, then its children.
  virtual void UnlinkViewNotification(ptr<IView> view) = 0;
  virtual bool HasKeyboardFocus() = 0;
  virtual ViewWithFocus GetViewWithFocus() = 0;
  // Makes v.view the focus view; when v.hasKeyboardFocus is set the window
  // also takes the keyboard focus.
  virtual void SetViewWithFocus(ViewWithFocus v) = 0;
  // Queues a task for the window's next processing of pending work and
  // wakes the window, so that it runs soon inside an event of the window
  // even when no input arrives. Any thread.
  virtual void PostViewTask(ViewTask t) = 0;
};

// The life-cycle record of a view: which of the four life-cycle calls it
// has had, and its context (owned; null until the parent sets one).
struct ViewLifecycleState {
  ViewLifecycleState() = default;
  ~ViewLifecycleState() { delete context; }
  ViewLifecycleState(const ViewLifecycleState&) = delete;
  ViewLifecycleState& operator=(const ViewLifecycleState&) = delete;

  // Traces that the operation `op` ("OnLinkView", "OnCreateView",
  // "OnUnlinkView", "OnDestroyView", "Destructor") found the view in the
  // wrong state: the view, its context and the four flags, then, with a
  // context, its parent view and window. The destructor runs while the
  // collector frees unreachable objects in no particular order, so its
  // report may outlive the parent: there the parent is written by its
  // address alone, nothing being read from it. Throws nothing, changes
  // nothing.
  void ReportFailure(const char* op, ptr<IView> view) const;

  bool calledOnLinkView = false;
  bool calledOnUnlinkView = false;
  bool calledOnCreateView = false;
  bool calledOnDestroyView = false;
  IViewContext* context = nullptr;
};

// ---- View functions. A view counts as linked when its context exists and
// has a window; for a view that is not linked they answer {null, false} or
// false, or do nothing.

// The view's window, or null when it is not linked.
IViewWindow* GetViewWindowOfView(ptr<IView> view);
// Unlinks the view and its subtree from its window when it is linked (a
// container lets go of a view it held); null or not linked: nothing.
void UnlinkViewFromItsWindow(ptr<IView> view);
// Whether `ancestor` is the view itself or one of its ancestors.
bool IsSelfOrAncestorView(ptr<IView> view, ptr<IView> ancestor);
// Whether the view is its window's focus view and the window has the
// keyboard focus.
bool ViewHasFocus(ptr<IView> view);
ViewWithFocus GetViewWithFocusOfView(ptr<IView> view);
// Makes the view its window's focus view and gives the window the keyboard
// focus.
void TakeKeyboardFocus(ptr<IView> view);
// Queues a task for the view's window, which wakes and runs it inside an
// event (its OpenGL context current, the object-space lock held in
// Transaction mode) while the view is still linked; dropped when the view
// is not linked. Any thread: a thread other than the GUI thread holds the
// object-space lock (any mode) while it posts, so that the view's link and
// its window stay as read.
void PostViewTask(ptr<IView> view, std::function<void()> task);
// Evicts the dependency-graph nodes of the one-byte transient field at
// `field` and of the one after it, where they exist (a destroyed view drops
// what was cached from a pair of its transient fields).
void InvalidateTwoByteFieldNodes(const void* field);

}  // namespace orvo

#include "ovView/MouseEvent.h"
#include "ovView/WindowsKeyEvent.h"
