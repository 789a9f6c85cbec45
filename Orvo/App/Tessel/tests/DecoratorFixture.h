// The fixture of the decorators' tests: one site of the working set (its
// writes watched by the hook spy) and a window core whose toolkit only
// records (ovView's TestWindow), with the view factory registry of the
// standard controls installed; a decorator view is shown at a rectangle of
// the root, and mouse and key events go straight to it, the mouse capture
// kept as the window keeps it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TesselTesting.h"
#include "ovControls/OvControlsModule.h"
#include "ovObject/CSpaceLock.h"
#include "ovView/DrawingState.h"

namespace orvo::test {

// Collects the views a hit test reports, with their points.
struct DecoratorHits final : IHitTestViewVisitor {
  std::vector<void*> views;
  std::vector<Point2d> points;
  void Visit(ptr<IView> v, const Point2d& p) override {
    views.push_back(v.Object);
    points.push_back(p);
  }
};

class DecoratorSite : public TesselSite {
 protected:
  void SetUp() override {
    TesselSite::SetUp();
    Locked([&] {
      registry_ = CreateViewFactoryRegistry();
      RegisterStandardControls(registry_);
      SetTheViewFactoryRegistry(registry_);
    });
    window_ = std::make_unique<TestWindow>();
  }
  void TearDown() override {
    window_.reset();
    SetTheViewFactoryRegistry(nullptr);
    TesselSite::TearDown();
  }

  // A child of a suggested size that logs where it was drawn and the keys
  // it was offered (taking none unless told to).
  TestView* Child(const std::string& name = "C", coord_t w = 100, coord_t h = 50) {
    TestView* v = TestView::Make(name, &log_, w, h);
    v->draw = [this, name](TestView&) {
      log_.push_back(name + ":Draw");
      drawnAt_.push_back(TheViewRect);
    };
    return v;
  }

  // Shows the view at rect in a 400 x 300 root and runs the pending work.
  void Show(ptr<IView> view, const Box2d& rect = {10, 10, 300, 200}) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      if (!root_) {
        root_ = TestView::Make("R", nullptr, 400, 300);
        root_->draw = [this](TestView&) {
          for (const TestView::Child& c : root_->Children()) DrawChildViewInRect(c.rect, c.view);
        };
        window_->SetRootView(root_->AsView(), {400, 300});
        window_->OnSizeInput(400, 300);
      }
      root_->AddChild(view, rect);
    }
    window_->BeginEvent();
  }

  // The window gains the keyboard focus and the view becomes its focus
  // view (null: the root).
  void Focus(ptr<IView> view) {
    window_->OnFocusInput(true);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    window_->SetViewWithFocus(ViewWithFocus{view ? view : root_->AsView(), true});
  }

  // A mouse event straight to v at p (its coordinates) with the modifier
  // bits, in a transaction; capture_ is the window's capture before and
  // after. Answers whether v took it; the event is kept in last_.
  bool Mouse(ptr<IView> v, EMouseEventType type, const Point2d& p, int32 zDelta = 0, uint32 flags = 0,
             bool inView = true) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    last_ = MouseEvent{};
    last_.type = type;
    last_.pos = p;
    last_.zDelta = zDelta;
    last_.flags = flags;
    last_.isMouseInView = inView;
    last_.view = v;
    last_.captureView = capture_;
    const bool handled = v.OnMouseEvent(last_);
    capture_ = type == EMouseEventType::LOSE_CAPTURE ? ptr<IView>() : last_.captureView;
    return handled;
  }
  // A key pressed (key down), with Shift when asked.
  bool Key(ptr<IView> v, int32 code, bool shift = false) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    WindowsKeyEvent k;
    k.stroke = EKeyStroke::KeyDown;
    k.keyCode = code;
    k.modifiers = shift ? static_cast<uint32>(EKeyModfier::Shift) : 0;
    return v.OnKey(k);
  }
  // The views a hit test at p reports (points_ their points).
  std::vector<void*> Hits(ptr<IView> v, const Point2d& p) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    DecoratorHits hits;
    v.HitTest(hits, p);
    points_ = hits.points;
    return hits.views;
  }
  // Paints the window; drawnAt_ holds where the children were drawn.
  void Paint() {
    drawnAt_.clear();
    window_->OnPaintInput();
  }
  // The paths of the recorded assignments of the object so far (then every
  // call is forgotten).
  std::vector<Path> Written(const void* object) {
    std::vector<Path> paths;
    for (const HookCall& c : spy_->Of("BeforeAssign"))
      if (c.object == object) paths.push_back(c.path);
    spy_->calls.clear();
    return paths;
  }

  Log log_;
  std::vector<Box2d> drawnAt_;
  std::vector<Point2d> points_;
  ptr<IViewFactoryRegistry> registry_;
  std::unique_ptr<TestWindow> window_;
  TestView* root_ = nullptr;
  ptr<IView> capture_;
  MouseEvent last_;
};

// A field path of indices.
inline Path FieldPath(std::initializer_list<uint32> steps) { return Path::MakeIndices(steps); }

// The IDecorator of a settings object, through its class's registered
// adapter (null when the class has none).
inline ptr<IDecorator> DecoratorOf(ptr<IObject> settings) {
  return ptr<IDecorator>::FromAny(
      QueryInterfaceViaAdapter(settings.GetReflectedClass(), &IDecorator::GetReflectedInterface(), settings.Object));
}

}  // namespace orvo::test
