// The fixture of the controls' tests without the window toolkit: the
// thread's own object space, the view factory registry filled with the
// standard controls and installed, and a root view of 300 x 200 in a window
// core whose toolkit only records what it was asked (ovView's TestWindow),
// whose calls go to the log; mouse events sent straight to a view, with
// the mouse capture kept as the window keeps it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "ovControls/OvControlsModule.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovView/MouseEvent.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {

class WindowlessControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvControlsModule(); }
  void SetUp() override {
    registry_ = CreateViewFactoryRegistry();
    RegisterStandardControls(registry_);
    SetTheViewFactoryRegistry(registry_);
    root_ = TestView::Make("root", &log_, 300, 200);
    window_->SetRootView(root_->AsView(), {300, 200});
  }
  void TearDown() override {
    window_.reset();
    SetTheViewFactoryRegistry(nullptr);
  }

 public:
  // A mouse event straight to v (at pos, turning the wheel by zDelta), in
  // it or not, while `capture` holds the mouse (null: no view). Afterwards
  // `capture` is what the window keeps: the holder the event leaves, none
  // once the capture is lost. Answers whether v took the event.
  static bool SendMouse(ptr<IView> v, EMouseEventType type, bool inView, ptr<IView>& capture,
                        const Point2d& pos = Point2d{0, 0}, int32 zDelta = 0) {
    MouseEvent e;
    e.type = type;
    e.pos = pos;
    e.zDelta = zDelta;
    e.isMouseInView = inView;
    e.view = v;
    e.captureView = capture;
    const bool handled = v.OnMouseEvent(e);
    capture = type == EMouseEventType::LOSE_CAPTURE ? ptr<IView>() : e.captureView;
    return handled;
  }

 protected:
  // Forgets the window's capture and its counts of captures and releases.
  void ForgetCaptures() {
    window_->captured = false;
    window_->captures = window_->releases = 0;
  }

  CSpace space_;
  CSpaceSwitch current_{&space_};
  Log log_;
  std::unique_ptr<TestWindow> window_ = std::make_unique<TestWindow>();
  ptr<IViewFactoryRegistry> registry_;
  TestView* root_ = nullptr;
};

}  // namespace orvo::test
