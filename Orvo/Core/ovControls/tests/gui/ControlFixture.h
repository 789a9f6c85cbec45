// The fixture of the controls' window tests, over the canvas's fixture
// (ovView's CanvasFixture.h): a root that shows one control at a rectangle
// on a plain background, the view factory registry filled with the standard
// controls and installed, synthetic input through the X server, and
// screenshots of the control's rectangle against golden images.
//
//   class CheckBoxTest : public ControlFixture {};
//   TEST_F(CheckBoxTest, Looks) {
//     TestChoice* m = TestChoice::Make("Zoë 12", true);
//     Show(CreateCheckBox(m->AsBool()));
//     ExpectGolden("CheckBoxChecked", {2, 4, {{"the tick", 6, 6, 8, 8, 1}}});
//   }
//
// Tests that move the pointer or the keyboard focus derive from
// ControlSeatFixture and end their suite's name in "Seat" (one runs at a
// time, in the seat's quarter of the screen). Input waits, pumping events,
// until the condition it is given holds (the model or the control's
// transient state shows the event); never for a fixed time.
#pragma once

#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

#include "guitest/GuiTest.h"
#include "guitest/Screenshot.h"
#include "ovControls/OvControlsModule.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovObject/CSpaceLock.h"
#include "ovView/DrawingState.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "ovView/tests/gui/CanvasFixture.h"

namespace orvo::test {

class ControlFixture : public CanvasFixture {
 protected:
  using Until = std::function<bool()>;

  static void SetUpTestSuite() { RegisterOvControlsModule(); }

  void SetUp() override {
    CanvasFixture::SetUp();
    InstallStandardControls();
  }
  void TearDown() override {
    CanvasFixture::TearDown();
    SetTheViewFactoryRegistry(nullptr);
  }

  // A new registry with the standard controls, installed as the
  // process-wide one.
  void InstallStandardControls() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    registry_ = CreateViewFactoryRegistry();
    RegisterStandardControls(registry_);
    SetTheViewFactoryRegistry(registry_);
  }

  // Shows the control at the rectangle (at (20, 20) in its suggested size
  // when none is given) in front of a plain background filling the root,
  // and waits until it has been drawn.
  void Show(ptr<IView> control, Box2d rect = {}) {
    ASSERT_TRUE(control);
    control_ = control;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      if (rect.w <= 0 || rect.h <= 0) rect = Box2d{20, 20, control.GetSuggestedWidth(), control.GetSuggestedHeight()};
      rect_ = rect;
      root_ = View("root", 300, 200);
      root_->AddChild(control, rect);
      root_->draw = [this](TestView&) {
        Fill({0, 0, 300, 200}, kBackground[0], kBackground[1], kBackground[2]);
        DrawChildViewInRect(rect_, control_);
      };
      canvas_->SetRootView(root_->AsView(), {300, 200});
    }
    ShowAndSettle(root_, activate_);
  }

  // Several views at their rectangles in front of the plain background (the
  // first one is the control the other members speak of), drawn in order;
  // waits until they have been drawn.
  struct Placed {
    ptr<IView> view;
    Box2d rect;
  };
  void ShowViews(const std::vector<Placed>& views) {
    ASSERT_FALSE(views.empty());
    control_ = views.front().view;
    rect_ = views.front().rect;
    placed_ = views;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_ = View("root", 300, 200);
      for (const Placed& p : placed_) root_->AddChild(p.view, p.rect);
      root_->draw = [this](TestView&) {
        Fill({0, 0, 300, 200}, kBackground[0], kBackground[1], kBackground[2]);
        for (const Placed& p : placed_) DrawChildViewInRect(p.rect, p.view);
      };
      canvas_->SetRootView(root_->AsView(), {300, 200});
    }
    ShowAndSettle(root_, activate_);
  }

  // A point of the view's coordinates on the screen.
  static wxPoint Screen(ptr<IView> view, const Point2d& p) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const Point2d s = view.GetContext()->ClientPosToScreen(p);
    return wxPoint(TruncateToPixel(s.x), TruncateToPixel(s.y));
  }

  // ---- synthetic input; each answers whether `until` came to hold.
  bool Move(ptr<IView> view, const Point2d& p, const Until& until) {
    sim_.MouseMove(Screen(view, p));
    return guitest::PumpEventsUntil(until);
  }
  bool Press(const Until& until) {
    sim_.MouseDown();
    return guitest::PumpEventsUntil(until);
  }
  bool Release(const Until& until) {
    sim_.MouseUp();
    return guitest::PumpEventsUntil(until);
  }
  bool Click(ptr<IView> view, const Point2d& p, const Until& until) {
    sim_.MouseMove(Screen(view, p));
    sim_.MouseClick();
    return guitest::PumpEventsUntil(until);
  }
  bool DoubleClick(ptr<IView> view, const Point2d& p, const Until& until) {
    sim_.MouseMove(Screen(view, p));
    sim_.MouseDblClick();
    return guitest::PumpEventsUntil(until);
  }
  bool Drag(ptr<IView> view, const Point2d& from, const Point2d& to, const Until& until) {
    sim_.MouseMove(Screen(view, from));
    sim_.MouseDown();
    sim_.MouseMove(Screen(view, to));
    sim_.MouseUp();
    return guitest::PumpEventsUntil(until);
  }
  bool Text(const char* text, const Until& until) {
    sim_.Text(text);
    return guitest::PumpEventsUntil(until);
  }
  // A key (the toolkit's key code) with modifiers (wxMOD_CONTROL, ...).
  bool Key(int keyCode, int modifiers, const Until& until) {
    sim_.Char(keyCode, modifiers);
    return guitest::PumpEventsUntil(until);
  }

  // Renders the tree and reads the control's rectangle (or another one of
  // the root).
  guitest::RgbImage ShootControl() { return ShootRect(rect_); }
  guitest::RgbImage ShootRect(const Box2d& rect) {
    const guitest::RgbImage all = RenderAndRead();
    guitest::RgbImage shot;
    shot.width = TruncateToPixel(rect.w);
    shot.height = TruncateToPixel(rect.h);
    const int x0 = TruncateToPixel(rect.x), y0 = TruncateToPixel(rect.y);
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) {
        const std::uint8_t* p = all.At(x0 + x, y0 + y);
        shot.rgb.insert(shot.rgb.end(), p, p + 3);
      }
    return shot;
  }
  // Judges the control's rectangle against tests/gui/goldens/<name>.png
  // (regions in the control's coordinates).
  void ExpectGolden(const std::string& name, const guitest::GoldenJudgement& judgement) {
    ExpectGoldenOf(rect_, name, judgement);
  }
  void ExpectGoldenOf(const Box2d& rect, const std::string& name, const guitest::GoldenJudgement& judgement) {
    const std::string report =
        guitest::CompareWithGolden(ShootRect(rect), std::string(ORVO_GOLDEN_DIR) + "/" + name + ".png", judgement);
    EXPECT_EQ(report, "") << name;
  }

  static constexpr float kBackground[3] = {1, 1, 1};

  ptr<IViewFactoryRegistry> registry_;
  TestView* root_ = nullptr;
  ptr<IView> control_;
  Box2d rect_;
  std::vector<Placed> placed_;
  bool activate_ = false;
  wxUIActionSimulator sim_;
};

// The same in the seat's quarter of the screen, with the keyboard focus:
// for suites whose name ends in "Seat".
class ControlSeatFixture : public ControlFixture {
 protected:
  void SetUp() override {
    MakeFrame(guitest::kSeatWindowX, guitest::kSeatWindowY);
    activate_ = true;
    InstallStandardControls();
  }
  void Show(ptr<IView> control, Box2d rect = {}) {
    ControlFixture::Show(control, rect);
    TakeFocus();
  }
  void ShowViews(const std::vector<Placed>& views) {
    ControlFixture::ShowViews(views);
    TakeFocus();
  }
  void TakeFocus() {
    canvas_->SetFocus();
    ASSERT_TRUE(guitest::PumpEventsUntil([&] { return canvas_->HasKeyboardFocus(); }));
  }
};

}  // namespace orvo::test
