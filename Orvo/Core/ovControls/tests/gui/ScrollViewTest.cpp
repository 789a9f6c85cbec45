// Scroll views in a window: what is painted behind their bars, and a
// simple scroll view over a patterned view scrolled through the X server
// with its buttons, its thumb, its content and the wheel.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlFixture.h"
#include "ovControls/StandardControls.h"
#include "ovControls/gen/CreateScrollViewFactory.h"
#include "ovControls/gen/CreateSimpleScrollView.h"
#include "ovControls/gen/MScrollViewFactory.h"
#include "ovControls/scrolling/ScrollBar.h"
#include "ovControls/scrolling/ScrollView.h"

namespace orvo::test {
namespace {

// A view of 600 x 600 in cells of 50 whose colours change with their place
// (red along x, green along y, blue alternating), so that every
// translation shows.
TestView* PatternedView(TestView* v) {
  v->draw = [](TestView&) {
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 12; ++j)
        Fill({i * 50.0, j * 50.0, 50, 50}, i / 12.0f, j / 12.0f, (i + j) % 2 ? 0.8f : 0.3f);
  };
  return v;
}

class ScrollViewLooks : public ControlFixture {};

// The corner between the bars and the bars' tracks show the factory's
// colour behind the bars, or, when it is transparent, what lies behind the
// scroll view.
TEST_F(ScrollViewLooks, ATransparentBackgroundPaintsNothingBehindTheBars) {
  const struct {
    const char* what;
    float alpha;
    Rgb corner;
  } rows[] = {{"the standard look", 1, {235, 245, 255}}, {"transparent", 0, {255, 255, 255}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      MScrollViewFactory look = MakeStandardScrollViewLook();
      look.ScrollBarsBackgndColour.A = row.alpha;
      registry_.Register("ScrollView", CreateScrollViewFactory(look));
    }
    Show(CreateSimpleScrollView(PatternedView(View("pattern", 600, 600))->AsView()), {0, 0, 300, 200});
    const guitest::RgbImage shot = RenderAndRead();
    ExpectNear(At(shot, 290, 190), row.corner, 1, "the corner");
    ExpectNear(At(shot, 290, 120), row.corner, 1, "the vertical track below the thumb");
    ExpectNear(At(shot, 200, 190), row.corner, 1, "the horizontal track right of the thumb");
    guitest::DestroyAndWait(frame_);
    frame_ = nullptr;
    MakeFrame(guitest::kWindowX, guitest::kWindowY);
  }
}

class ScrollViewSeat : public ControlSeatFixture {
 protected:
  ScrollView& Scroll() { return *static_cast<ScrollView*>(control_.Object); }
  SimpleScrollModel& Model() { return *static_cast<SimpleScrollModel*>(Scroll().Model().Object); }
  ScrollBar& VertBar() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return *static_cast<ScrollBar*>(Scroll().GetVertScrollBar().Object);
  }
  PanView& Pan() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return *static_cast<PanView*>(Scroll().GetPanView().Object);
  }
  coord_t Ty() { return Model().GetTranslateY(); }
  coord_t Tx() { return Model().GetTranslateX(); }
};

TEST_F(ScrollViewSeat, ButtonsThumbContentAndWheelScroll) {
  Show(CreateSimpleScrollView(PatternedView(View("pattern", 600, 600))->AsView()), {0, 0, 300, 200});
  // Both bars: the pattern shows in 280 x 180; the vertical bar's track
  // runs from 20 to 160 (140 pixels for 600), its thumb 42 long.
  ExpectGolden("ScrollViewTop", {2, 8, {{"the down arrow", 282, 162, 16, 16, 2}}});
  ScrollBar& bar = VertBar();

  // Holding the down arrow: a step at the press, then repeats.
  ASSERT_TRUE(Move(control_, {290, 170}, [&] { return bar.IsMouseOver(ScrollBarArea::StepForward); }));
  ASSERT_TRUE(Press([&] { return Ty() <= -30; })) << Ty();
  ASSERT_TRUE(Release([&] { return !bar.IsCaptured(ScrollBarArea::StepForward); }));
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  const coord_t stepped = Ty();
  EXPECT_EQ(stepped, 10 * static_cast<int>(stepped / 10)) << "whole steps";
  // How many repeats come before the release depends on the machine's
  // speed: the rest starts from three steps down whatever it was.
  const coord_t held = -30;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    Model().SetTranslateY(held);
  }
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();

  // The thumb (from 20 + 140 * (-held) / 600) dragged 30 pixels down.
  const coord_t thumb = 20 + 140 * -held / 600;
  const coord_t dragged = held - 30 * 600.0 / 140;
  ASSERT_TRUE(Move(control_, {290, thumb + 5}, [&] { return bar.IsMouseOver(ScrollBarArea::Thumb); }));
  ASSERT_TRUE(Press([&] { return bar.IsCaptured(ScrollBarArea::Thumb); }));
  ASSERT_TRUE(Move(control_, {290, thumb + 35}, [&] { return std::abs(Ty() - dragged) < 1e-6; }))
      << Ty() << " for " << dragged;
  ASSERT_TRUE(Release([&] { return !bar.IsCaptured(ScrollBarArea::Thumb); }));

  // The content dragged up and left.
  PanView& pan = Pan();
  ASSERT_TRUE(Move(control_, {100, 100}, [&] { return pan.GetIsMouseOver(); }));
  ASSERT_TRUE(Press([&] { return pan.GetIsMouseCaptured(); }));
  ASSERT_TRUE(Move(control_, {60, 70}, [&] { return Tx() == -40 && std::abs(Ty() - (dragged - 30)) < 1e-6; }))
      << Tx() << ", " << Ty();
  ASSERT_TRUE(Release([&] { return !pan.GetIsMouseCaptured(); }));

  // One notch of the wheel towards the user: 40 pixels.
  PointerInput wheel;
  wheel.type = EMouseEventType::WHEEL;
  wheel.pos = {150, 100};
  wheel.zDelta = -120;
  canvas_->OnPointerInput(wheel);
  EXPECT_NEAR(Ty(), dragged - 70, 1e-6);
  EXPECT_EQ(Tx(), -40);
  ExpectGolden("ScrollViewScrolled", {2, 8, {{"the down arrow", 282, 162, 16, 16, 2}}});
}

}  // namespace
}  // namespace orvo::test
