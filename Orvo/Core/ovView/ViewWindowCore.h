// The window that hosts a view tree, apart from any window toolkit: the
// rules of the OpenGL canvas (wxGLCanvasForView, GLCanvasForView.h) that do
// not touch the toolkit or OpenGL live here, and the canvas forwards every
// event to them. The root view and its context, linking and unlinking, the
// three queues of pending work and the texture-deletion list, the model
// fields and the two dependency-graph agents, mouse delivery with its hit
// lists, clicks, capture, leave notifications and cursor, the keyboard
// focus and its redirection to another window.
//
// A window takes plain records (PointerInput, WindowsKeyEvent, sizes) and
// reaches the toolkit only through the Platform* hooks, so most of its rules
// are tested with a window that records what the hooks were asked.
//
// Everything runs on the GUI thread except DeleteTextureLater and
// PostViewTask. Each event entry begins with the event prologue
// (BeginEvent: the window's OpenGL context made current, then the pending
// work under its own Transaction lock) and then takes the object-space lock
// in Transaction mode for its own work, so the two form separate operation
// batches. Work that is not a toolkit event enters the same way: a timer
// on the GUI thread through RunInEvent, another thread (an animation, the
// network) by posting a task, which wakes the window.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ovObject/DGNode.h"
#include "ovView/AmbientResourceTable.h"
#include "ovView/IView.h"
#include "ovView/gen/ViewWindowModel.h"

namespace orvo {

class IObjectVisitor;
struct ReflectedClass;
struct ReflectedModelField;

// A mouse event of the window toolkit as the window takes it.
struct PointerInput {
  // Whether the event crossed the window's edge.
  enum class Crossing : int32 { None, Enter, Leave };

  // Without a crossing: the button event (LBUTTON_DOWN .. AUX2BUTTON_DBL_CLICK),
  // MOVE, WHEEL, MAGNIFY, or UNINITIALISED for any other mouse event.
  EMouseEventType type = EMouseEventType::UNINITIALISED;
  Crossing crossing = Crossing::None;
  // The position in the window's client coordinates.
  Point2i pos;
  // A wheel's rotation and axis; a magnification's factor (MouseEvent).
  int32 zDelta = 0;
  EWheelAxis wheelAxis = EWheelAxis::Vertical;
  float64 magnification = 1;
  // EKeyModfier bits: Ctrl and Shift only.
  uint32 flags = 0;
};

class ViewWindowCore : public ViewWindowModel_model_mixin<ViewWindowCore, IObjectBaseMixin<ViewWindowCore>>,
                       public IViewWindow {
 public:
  // Registers the window with the thread's object space as an object the
  // collector never frees and adds it to the collector's roots, so that
  // everything it visits stays alive.
  ViewWindowCore();
  // The derived window calls CloseViews first.
  ~ViewWindowCore() override;
  ViewWindowCore(const ViewWindowCore&) = delete;
  ViewWindowCore& operator=(const ViewWindowCore&) = delete;

  // ---- IObject (the model fields are the only reflected state)
  const ReflectedClass* GetReflectedClass() { return WindowClass(); }
  // The focus view, the root view, the views of the last mouse event, the
  // capturing view, the views pending OnCreateView and OnDestroyView, and
  // the views of posted tasks.
  void VisitObjects(IObjectVisitor& visitor);
  // Destroys the window through its toolkit.
  void Destroy() { DestroyWindow(); }

  // ---- IViewWindow
  void LinkViewNotification(ptr<IView> view) override;
  void UnlinkViewNotification(ptr<IView> view) override;
  bool HasKeyboardFocus() override;
  ViewWithFocus GetViewWithFocus() override;
  void SetViewWithFocus(ViewWithFocus v) override;
  // Queues a task for the next processing of pending work and wakes the
  // window, so that the task runs soon inside an event of the window (its
  // OpenGL context current, the lock held in Transaction mode) even when no
  // input arrives. Any thread; several tasks posted before the window wakes
  // share one wake. A thread other than the GUI thread keeps the window
  // alive while it posts (the free PostViewTask reads the view's link under
  // the object-space lock, which the window's destruction takes).
  void PostViewTask(ViewTask t) override;

  // ---- The root view
  // Makes root the root view (a root set before is unlinked first): gives
  // it the window's root context, links it and stores the size. A size of
  // -1 stands for the root's suggested size; with a width of -1 the window
  // follows the root's suggested size (auto-resize). Answers the size with
  // each -1 replaced by the root's suggested size.
  Point2d SetRootView(ptr<IView> root, Point2d size);
  ptr<IView> GetRootView() const { return root_; }
  bool IsAutoResizing() const { return autoResize_; }
  // The root's suggested size in whole pixels, the height asked first; with
  // auto-resize the size agent first comes to depend on it. (0, 0) without
  // a root. Sizes that are not finite count as 0, and every size is
  // clamped to [0, kMaxWindowExtent].
  Point2i GetBestClientSize();
  static constexpr int32 kMaxWindowExtent = 16384;

  // ---- Pending work
  // The event prologue: the OpenGL context made current, then the pending
  // work.
  void BeginEvent();
  // Under a Transaction lock, until all three queues are empty: the posted
  // tasks of views still linked, OnCreateView of the views still linked,
  // OnDestroyView (the focus view cleared first when it is one of them);
  // then, after the lock, one deletion of the queued texture names.
  void ProcessPendingViewWork();
  // Queues a texture name for deletion at the next pending work, with the
  // window's OpenGL context current. Any thread (a texture's owner may be
  // freed on the collector's thread).
  void DeleteTextureLater(uint32 name);
  // Every drawing-state rectangle becomes the client area and the device
  // scale the window's; the window's ambient resources become the thread's.
  void ResetDrawingState();
  AmbientResourceTable& GetAmbientResources() { return ambient_; }
  int32 GetClientWidth() const { return clientWidth_; }
  int32 GetClientHeight() const { return clientHeight_; }

  // Runs work as an event of the window: the prologue, then work under the
  // lock in Transaction mode with the drawing state reset, so its writes
  // form one operation batch and textures may be made and drawn. GUI thread
  // only (a timer's callback; other threads post a task). An exception
  // from work is traced, as the window's handlers trace theirs. False,
  // running nothing, once the window has closed its views.
  bool RunInEvent(const std::function<void()>& work);
  // The wake of a posted task arrived (the toolkit's handler calls it): the
  // prologue, which runs the tasks.
  void OnWakeInput();

  // ---- Events (each begins with the prologue)
  // A new client size: SizeX and SizeY, the cached client size, then a
  // repaint request.
  void OnSizeInput(int32 width, int32 height);
  // Renders the view tree through the display agent, which records what the
  // rendering read.
  void OnPaintInput();
  void OnPointerInput(const PointerInput& input);
  void OnCaptureLostInput();
  // Whether the window takes the pointer to be inside it: since its last
  // crossing into it, and not out again (true before any crossing). Views
  // take no press or click of a pointer outside.
  bool IsMouseInWindow() const { return mouseInWindow_; }
  // Offered to the focus view, then, unless it handled it, to the root.
  void OnKeyInput(const WindowsKeyEvent& key);
  void OnFocusInput(bool gained);
  // While set, key and focus events go to `other`; mouse events do not.
  // A popup that takes this window's keyboard so may be dismissed by the
  // user: `dismiss` runs (under the lock, in this window's event) for an
  // Escape key that the popup's views leave unhandled, and for a press of
  // any button in this window that is not on `owner` (the view that opened
  // the popup: its own presses are its business), before that press is
  // delivered as usual. It also runs when the owner's place in this window
  // changes (a scroll view scrolls under it, a layout moves or resizes it,
  // its middle leaves an ancestor's area, or the place can no longer be
  // computed), since the popup would stay where the owner was: a change of
  // what the place was computed from posts a task for the owner, which
  // computes it anew and dismisses the popup when it differs from the place
  // at the redirect. Clearing the redirect forgets all of it.
  void SetFocusRedirect(ViewWindowCore* other, ptr<IView> owner = {}, std::function<void()> dismiss = {});
  ViewWindowCore* GetFocusRedirect() const { return redirect_; }

  // The capturing view (null when none).
  ptr<IView> GetCaptureView() const { return captureView_; }
  // Shows the cursor now, outside a mouse event (a key that changes what
  // the mouse will do); the next mouse event chooses again.
  void ShowCursor(EViewCursor cursor) { PlatformSetCursor(cursor); }

 protected:
  // The derived window's destructor calls this first: with the OpenGL
  // context current and the lock held, the root is unlinked and the pending
  // work run (every view gets OnDestroyView, queued textures are deleted),
  // the window's field nodes and agents leave the dependency graph and the
  // window leaves the collector's roots.
  void CloseViews();

  // The reflected class of the window: by default a record of this class
  // ("orvo::ViewWindowCore"); a toolkit window answers its own.
  virtual const ReflectedClass* WindowClass();
  // The record {"orvo::ViewWindowModel", offset of the model fields in the
  // window} that the class record of every window embeds.
  static const ReflectedModelField* GetEmbeddedModelRecord();

  // ---- The toolkit, as the derived window provides it
  virtual void PlatformMakeCurrent() = 0;
  // Deletes the texture names with the window's OpenGL context current;
  // false when the context cannot be made current now (the names are kept
  // for a later pending work).
  virtual bool PlatformDeleteTextures(const uint32* names, int32 count) = 0;
  virtual void PlatformCaptureMouse() = 0;
  virtual void PlatformReleaseMouse() = 0;
  virtual void PlatformSetCursor(EViewCursor cursor) = 0;
  // Gives the window the keyboard focus.
  virtual void PlatformSetFocus() = 0;
  // Asks for a repaint of the whole window.
  virtual void PlatformRefresh() = 0;
  // The root's suggested size changed while auto-resizing: the window's
  // best size is stale and it should fit itself to it soon (after the
  // current event).
  virtual void PlatformRequestAutoResize() = 0;
  // Sizes the window to its best size.
  virtual void PlatformFit() = 0;
  // Asks the toolkit, from any thread, to call OnWakeInput on the GUI
  // thread soon.
  virtual void PlatformWake() = 0;
  virtual Point2i PlatformClientToScreen(Point2i p) = 0;
  virtual Point2i PlatformScreenToClient(Point2i p) = 0;
  // Device pixels per unit of the window's client coordinates (the
  // desktop's scale).
  virtual float64 PlatformDeviceScale() { return 1; }
  // Rendering: before the drawing state is reset (clear, viewport,
  // projection) and after it, before the root draws (the background).
  virtual void PlatformBeginFrame() {}
  virtual void PlatformDrawBackground() {}
  virtual void DestroyWindow() = 0;

 private:
  friend struct MouseEvent;
  class Agent;
  class RootContext;

  // Where a linked view shows in this window: its rectangle in client
  // coordinates (its origin carried up through its ancestors' contexts, its
  // ambient size) and whether its middle lies inside it and every ancestor
  // (ViewPos::inside), that is, not scrolled or clipped out of sight.
  struct ViewPlace {
    Box2d rect;
    bool shown = false;
    friend bool operator==(const ViewPlace&, const ViewPlace&) = default;
  };

  void LinkSubtree(ptr<IView> view);
  void UnlinkSubtree(ptr<IView> view);
  // Appends the views under a window position to a hit list, each before
  // the views reported earlier.
  void HitTestRoot(std::vector<MouseHit>& hits, const Point2d& pos);
  void Deliver(MouseEvent& e, std::vector<ptr<IView>>& visited, EViewCursor& cursor);
  void SendLeave(const std::vector<ptr<IView>>& visited, const Point2d& pos);
  // The key offered as OnKeyInput offers it; whether a view handled it.
  bool OfferKey(const WindowsKeyEvent& key);
  // Runs the redirect's dismissal, under the lock the caller holds.
  void DismissRedirect();
  // The redirect owner's place brought up to date, or nothing when it
  // cannot be computed (the failure traced once, as a layout's is).
  std::optional<ViewPlace> EvaluateOwnerPlace();
  // The task of a change to what the owner's place read: dismisses the
  // redirect `serial` when it is still set and the place moved.
  void CheckOwnerPlace(uint64 serial);
  bool RecalculateOwnerPlace();
  void OnOwnerPlaceInvalidated();
  bool RecalculateAutoResize();
  bool RecalculateDisplay();
  void OnAutoResizeInvalidated();
  void OnDisplayInvalidated();

  ptr<IView> root_;
  bool autoResize_ = false;
  int32 clientWidth_ = 0;
  int32 clientHeight_ = 0;

  // Posted tasks, from any thread; whether a wake is on its way.
  std::mutex tasksMutex_;
  std::vector<ViewTask> tasks_;
  std::atomic<bool> wakePosted_{false};
  std::vector<ptr<IView>> pendingCreate_;
  std::vector<ptr<IView>> pendingDestroy_;
  std::mutex texturesMutex_;
  std::vector<uint32> texturesToDelete_;

  AmbientResourceTable ambient_;
  ViewWindowCore* redirect_ = nullptr;
  ptr<IView> redirectOwner_;
  std::function<void()> redirectDismiss_;
  // Counts the redirects set, so that a task of an earlier one does nothing.
  uint64 redirectSerial_ = 0;
  // The owner's place at the redirect, and as last computed.
  std::optional<ViewPlace> redirectPlace_;
  ViewPlace ownerPlace_;

  // Mouse state: the views the last mouse event reached, the capturing
  // view, whether the mouse is in the window, and per button one bit (left
  // 1, middle 2, right 4, aux1 8, aux2 16) set by motion since its press (or
  // by its release elsewhere) and one set once the window has had a press
  // of it; and per button (in the order of the bits) where the window had
  // its press, until its release.
  std::vector<ptr<IView>> lastMouseViews_;
  ptr<IView> captureView_;
  bool mouseInWindow_ = true;
  uint32 movedSincePress_ = 0;
  uint32 pressedButtons_ = 0;
  std::optional<Point2i> pressedAt_[5];

  Agent* autoResizeAgent_;
  Agent* displayAgent_;
  // Reads the redirect owner's place while a redirect with a dismissal is
  // set; evicted otherwise.
  Agent* ownerPlaceAgent_;
  bool closed_ = false;
};

// The reflected class of the toolkit's window, "orvo::wxGLCanvasForView"
// (GLCanvasForView.cpp).
const ReflectedClass& GetReflectedClass_wxGLCanvasForView();

// The window core that hosts a linked view; null, with the trace line
// "View <view> has no context defined" or "View <view> has no ambient
// window defined", for a view that is not linked, and null for a view
// hosted by another kind of window.
ViewWindowCore* GetViewWindowCore(ptr<IView> view);

// Runs work inside an event of the view's window (RunInEvent) while the
// view is linked; false, running nothing and tracing nothing, when it is
// not. GUI thread only: the entry point of a timer that acts for a view.
bool RunInViewEvent(ptr<IView> view, const std::function<void()>& work);

}  // namespace orvo
