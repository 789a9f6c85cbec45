// The scroll bar in a window without the window toolkit: its layout, its
// areas and what a press on each reports, thumb drags, and the repeat of a
// held button driven by a timer the test fires by hand.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ovControls/StandardControls.h"
#include "ovControls/gen/CreateHorizScrollBar.h"
#include "ovControls/gen/CreateScrollBarFactory.h"
#include "ovControls/gen/CreateVertScrollBar.h"
#include "ovControls/gen/MScrollBarFactory.h"
#include "ovControls/scrolling/ScrollBar.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/tests/ValueTestUtil.h"

namespace orvo::test {
namespace {

using BarEvent = EScrollBarButtonEvent;
using BarArea = ScrollBarArea;

class ScrollBarBehaviour : public WindowlessControlTest {
 protected:
  // A horizontal bar 200 x 20 at (10, 10) over [0, 1000] showing
  // [100, 300]: the track runs from 20 to 180 and the thumb from 36 to 68.
  ScrollBar& Linked(TestScrollBarModel*& model, bool vertical = false) {
    model = TestScrollBarModel::Make(0, 1000, 100, 300);
    const ptr<IView> v = vertical ? CreateVertScrollBar(model->AsBarModel()) : CreateHorizScrollBar(model->AsBarModel());
    root_->AddChild(v, vertical ? Box2d{10, 10, 20, 200} : Box2d{10, 10, 200, 20});
    window_->BeginEvent();
    auto& bar = *static_cast<ScrollBar*>(v.Object);
    bar.UseRepeatTimer(std::make_unique<ManualTimer>(timerState_));
    return bar;
  }
  // A mouse event at x along the bar, in the middle of its thickness.
  bool Send(ScrollBar& bar, EMouseEventType type, coord_t x, bool inView = true) {
    MouseEvent e;
    e.type = type;
    e.pos = bar.IsHorizontal() ? Point2d{x, 10} : Point2d{10, x};
    e.isMouseInView = inView;
    e.captureView = captured_;
    e.view = bar.AsView();
    const bool handled = bar.OnMouseEvent(e);
    // The window forgets a capture it lost.
    captured_ = type == EMouseEventType::LOSE_CAPTURE ? ptr<IView>() : e.captureView;
    return handled;
  }
  std::vector<BarArea> Hovered(ScrollBar& bar) {
    std::vector<BarArea> out;
    for (const BarArea a : kScrollBarAreas)
      if (bar.IsMouseOver(a)) out.push_back(a);
    return out;
  }

  std::shared_ptr<ManualTimerState> timerState_ = std::make_shared<ManualTimerState>();
  ManualTimerState& timer_ = *timerState_;
  ptr<IView> captured_;
};

TEST(ScrollBarLayout, TheThumbShowsTheVisiblePartOfTheRange) {
  const float64 kNaN = std::numeric_limits<float64>::quiet_NaN();
  const struct {
    const char* what;
    ScrollBarValues values;
    coord_t a, b;
    bool shown;
  } rows[] = {
      // A bar 200 long and 20 thick: the track runs from 20 to 180.
      {"the visible part", {0, 1000, 100, 300, false, false}, 36, 68, true},
      {"clamped to the range", {0, 1000, -100, 1300, false, false}, 20, 180, false},
      {"the whole range, allowed", {0, 1000, 0, 1000, false, true}, 20, 180, true},
      {"inverted: at the far end", {0, 1000, 0, 200, true, false}, 148, 180, true},
      {"a range within 1e-10: at the start", {5, 5 + 1e-11, 5, 6, false, false}, 20, 40, true},
      {"a range that is not a number: at the start", {0, kNaN, 100, 300, false, false}, 20, 40, true},
      {"a position that is not a number", {0, 1000, kNaN, 300, false, false}, 20, 68, true},
      // A visible part under 1/8 of the range gives a thumb shorter than
      // the thickness: lengthened to 20, it travels over 140 pixels.
      {"a long range: at its start", {0, 1e6, 0, 100, false, false}, 20, 40, true},
      {"a long range: in its middle", {0, 1e6, 5e5 - 50, 5e5 + 50, false, false}, 90, 110, true},
      {"a long range: at its end", {0, 1e6, 1e6 - 100, 1e6, false, false}, 160, 180, true},
      {"a long range inverted: its start at the far end", {0, 1e6, 0, 100, true, false}, 160, 180, true},
      {"a thumb of 20 is not lengthened", {0, 1000, 0, 125, false, false}, 20, 40, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const ScrollBarGeometry g = LayoutScrollBar(200, 20, row.values);
    EXPECT_EQ(g.start, 20);
    EXPECT_EQ(g.end, 180);
    EXPECT_DOUBLE_EQ(g.a, row.a);
    EXPECT_DOUBLE_EQ(g.b, row.b);
    EXPECT_EQ(g.thumbShown, row.shown);
  }
  // A bar shorter than three thicknesses: the thumb fills its track.
  const ScrollBarGeometry g = LayoutScrollBar(50, 20, {0, 1e6, 0, 100, false, false});
  EXPECT_EQ(g.a, 20);
  EXPECT_EQ(g.b, 30);
}

TEST(ScrollBarLayout, TheGripIsShorterOnThickerThumbs) {
  const struct {
    coord_t thickness, grip;
  } rows[] = {{10, 6}, {14.5, 0.6 * 14.5}, {15, 7.5}, {19, 9.5}, {20, 8}, {24, 0.4 * 24}, {25, 7.5}, {40, 12}};
  for (const auto& row : rows) EXPECT_DOUBLE_EQ(ScrollBarGripLength(row.thickness), row.grip) << row.thickness;
}

TEST_F(ScrollBarBehaviour, TheAreasLieAlongTheAxisAcrossTheWholeThickness) {
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestScrollBarModel* m;
    ScrollBar& bar = Linked(m, vertical);
    EXPECT_EQ(bar.GetSuggestedWidth(), vertical ? 20 : 120);
    EXPECT_EQ(bar.GetSuggestedHeight(), vertical ? 120 : 20);
    EXPECT_EQ(bar.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
    const struct {
      coord_t x;
      std::vector<BarArea> over;
    } rows[] = {
        {0, {BarArea::StepBack}},      {19.9, {BarArea::StepBack}},     {20, {BarArea::PageBack}},
        {35.9, {BarArea::PageBack}},   {36, {BarArea::Thumb}},          {67.9, {BarArea::Thumb}},
        {68, {BarArea::PageForward}},  {179.9, {BarArea::PageForward}}, {180, {BarArea::StepForward}},
        {199.9, {BarArea::StepForward}}, {200, {}},                     {-1, {}},
    };
    for (const auto& row : rows) {
      EXPECT_TRUE(Send(bar, EMouseEventType::MOVE, row.x));
      EXPECT_EQ(Hovered(bar), row.over) << row.x;
    }
    // Outside the view, or across beyond the thickness, nothing is over.
    Send(bar, EMouseEventType::MOVE, 100, false);
    EXPECT_TRUE(Hovered(bar).empty());
    MouseEvent beside;
    beside.type = EMouseEventType::MOVE;
    beside.pos = vertical ? Point2d{25, 100} : Point2d{100, 25};
    beside.isMouseInView = true;
    bar.OnMouseEvent(beside);
    EXPECT_TRUE(Hovered(bar).empty());
    root_->RemoveChild(bar.AsView());
  }
}

TEST_F(ScrollBarBehaviour, APressSendsTheAreasEventOppositeWhenTheAxisIsInverted) {
  const struct {
    coord_t x;
    bool invert;
    std::vector<BarEvent> events;
  } rows[] = {
      {5, false, {BarEvent::StepBack}},     {190, false, {BarEvent::StepForward}},
      {25, false, {BarEvent::PageBack}},    {100, false, {BarEvent::PageForward}},
      {50, false, {}},  // the thumb starts a drag
      {5, true, {BarEvent::StepForward}},   {190, true, {BarEvent::StepBack}},
      // (Inverted, the thumb runs from 132 to 164.)
      {25, true, {BarEvent::PageForward}},  {170, true, {BarEvent::PageBack}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + (row.invert ? " inverted" : ""));
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestScrollBarModel* m;
    ScrollBar& bar = Linked(m);
    m->invert = row.invert;
    EXPECT_TRUE(Send(bar, EMouseEventType::MOVE, row.x));
    EXPECT_TRUE(Send(bar, EMouseEventType::LBUTTON_DOWN, row.x));
    EXPECT_EQ(m->events, row.events);
    EXPECT_TRUE(window_->captured);
    EXPECT_TRUE(Send(bar, EMouseEventType::LBUTTON_UP, row.x));
    EXPECT_FALSE(window_->captured);
    for (const BarArea a : kScrollBarAreas) EXPECT_FALSE(bar.IsCaptured(a));
    // The second press of a double click (delivered as a double click)
    // presses again.
    EXPECT_TRUE(Send(bar, EMouseEventType::LBUTTON_DBL_CLICK, row.x));
    EXPECT_TRUE(window_->captured);
    EXPECT_TRUE(Send(bar, EMouseEventType::LBUTTON_UP, row.x));
    std::vector<BarEvent> twice = row.events;
    twice.insert(twice.end(), row.events.begin(), row.events.end());
    EXPECT_EQ(m->events, twice);
    root_->RemoveChild(bar.AsView());
  }
}

TEST_F(ScrollBarBehaviour, AThumbDragReportsTheStartOfTheVisiblePartWithinTheRange) {
  const struct {
    const char* what;
    float64 posMax;
    bool invert;
    coord_t press;
    std::vector<coord_t> moves;
    coord_t release;
    std::vector<float64> drags;
  } rows[] = {
      // 1000 over a track of 160: 6.25 a pixel; pressed 14 into the thumb;
      // released where the last move was, which drags nothing again.
      {"moved along", 300, false, 50, {66, 0, 300}, 300, {200, 0, 800}},
      // The release is the drag's last move, with or without moves before.
      {"released elsewhere", 300, false, 50, {66}, 0, {200, 0}},
      {"released without a move", 300, false, 50, {}, 66, {200}},
      // [100, 1500] shows the thumb from 36 to 180: lowered to 1000 - 1400.
      {"the visible part longer than the range", 1500, false, 40, {50}, 50, {-400}},
      // Inverted, the thumb runs from 132 to 164 and is grabbed by its end,
      // which stands for PosMin.
      {"inverted", 300, true, 150, {134}, 134, {200}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestScrollBarModel* m;
    ScrollBar& bar = Linked(m);
    m->posMax = row.posMax;
    m->invert = row.invert;
    Send(bar, EMouseEventType::MOVE, row.press);
    ASSERT_TRUE(bar.IsMouseOver(BarArea::Thumb));
    Send(bar, EMouseEventType::LBUTTON_DOWN, row.press);
    ASSERT_TRUE(bar.IsCaptured(BarArea::Thumb));
    for (const coord_t x : row.moves) EXPECT_TRUE(Send(bar, EMouseEventType::MOVE, x));
    EXPECT_TRUE(Send(bar, EMouseEventType::LBUTTON_UP, row.release));
    EXPECT_EQ(m->drags, row.drags);
    EXPECT_TRUE(m->events.empty());
    EXPECT_FALSE(bar.IsCaptured(BarArea::Thumb));
    m->drags.clear();
    Send(bar, EMouseEventType::MOVE, 100);
    EXPECT_TRUE(m->drags.empty()) << "no drag after the release";
    root_->RemoveChild(bar.AsView());
  }
}

// Over a range of 1,000,000 showing 100, the thumb is 20 long and its
// travel of 140 pixels covers the whole range: dragged to either end of the
// track, it reports the start and the end of the range, also inverted.
TEST_F(ScrollBarBehaviour, ALengthenedThumbIsDraggedToBothEndsOfTheRange) {
  const struct {
    bool invert;
    coord_t press;
    std::vector<coord_t> moves;
    std::vector<float64> drags;
  } rows[] = {
      {false, 30, {200, 100, -50}, {1e6 - 100, 5e5 - 50, 0}},
      {true, 170, {0, 100, 250}, {1e6 - 100, 5e5 - 50, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.invert ? "inverted" : "along");
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestScrollBarModel* m;
    ScrollBar& bar = Linked(m);
    m->rangeMax = 1e6;
    m->posMin = 0;
    m->posMax = 100;
    m->invert = row.invert;
    Send(bar, EMouseEventType::MOVE, row.press);
    ASSERT_TRUE(bar.IsMouseOver(BarArea::Thumb));
    Send(bar, EMouseEventType::LBUTTON_DOWN, row.press);
    for (const coord_t x : row.moves) Send(bar, EMouseEventType::MOVE, x);
    ASSERT_EQ(m->drags.size(), row.drags.size());
    for (size_t i = 0; i < row.drags.size(); ++i) EXPECT_NEAR(m->drags[i], row.drags[i], 1e-6) << i;
    Send(bar, EMouseEventType::LBUTTON_UP, 0);
    root_->RemoveChild(bar.AsView());
  }
}

TEST_F(ScrollBarBehaviour, AHeldButtonRepeatsAfterTheDelayThenAtTheSpeedWhileTheMouseIsOverIt) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestScrollBarModel* m;
  ScrollBar& bar = Linked(m);
  Send(bar, EMouseEventType::MOVE, 190);
  Send(bar, EMouseEventType::LBUTTON_DOWN, 190);
  EXPECT_EQ(m->events.size(), 1u) << "one at the press";
  EXPECT_EQ(timer_.starts, (std::vector<int32>{250}));
  ASSERT_TRUE(timer_.Fire());
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(m->events.size(), 3u);
  EXPECT_EQ(timer_.starts, (std::vector<int32>{250, 40, 40}));

  // Outside the button: the repeat goes on without events; back over it,
  // they come again.
  Send(bar, EMouseEventType::MOVE, 100);
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(m->events.size(), 3u);
  Send(bar, EMouseEventType::MOVE, 195);
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(m->events, std::vector<BarEvent>(4, BarEvent::StepForward));

  // The release ends it.
  Send(bar, EMouseEventType::LBUTTON_UP, 195);
  EXPECT_FALSE(timer_.Fire());
  EXPECT_EQ(m->events.size(), 4u);
}

TEST_F(ScrollBarBehaviour, AHeldPageRepeatsUntilAMouseEventSaysTheThumbCameUnderTheMouse) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestScrollBarModel* m;
  ScrollBar& bar = Linked(m);
  Send(bar, EMouseEventType::MOVE, 100);
  Send(bar, EMouseEventType::LBUTTON_DOWN, 100);
  // The model pages: the thumb now lies under the motionless mouse.
  m->posMin = 400;
  m->posMax = 600;
  ASSERT_TRUE(timer_.Fire());
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(m->events, std::vector<BarEvent>(3, BarEvent::PageForward));
  Send(bar, EMouseEventType::MOVE, 100);
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(m->events.size(), 3u);
}

TEST_F(ScrollBarBehaviour, ALostCaptureLetsTheRepeatLapseAndTheDestructionStopsIt) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestScrollBarModel* m;
  ScrollBar& bar = Linked(m);
  Send(bar, EMouseEventType::MOVE, 5);
  Send(bar, EMouseEventType::LBUTTON_DOWN, 5);
  EXPECT_TRUE(Send(bar, EMouseEventType::LOSE_CAPTURE, 5));
  EXPECT_FALSE(bar.IsCaptured(BarArea::StepBack));
  ASSERT_TRUE(timer_.Fire());
  EXPECT_EQ(m->events.size(), 1u);
  EXPECT_EQ(timer_.starts.size(), 1u) << "not started again";

  Send(bar, EMouseEventType::LBUTTON_DOWN, 5);
  ASSERT_TRUE(timer_.armed);
  root_->RemoveChild(bar.AsView());
  window_->BeginEvent();  // OnDestroyView
  EXPECT_FALSE(timer_.armed);
  EXPECT_EQ(timer_.stops, 1);
}

TEST_F(ScrollBarBehaviour, TheWheelGoesOnAndEveryOtherEventIsTaken) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestScrollBarModel* m;
  ScrollBar& bar = Linked(m);
  for (const EMouseEventType type :
       {EMouseEventType::MOVE, EMouseEventType::ENTER, EMouseEventType::LEAVE, EMouseEventType::RBUTTON_DOWN,
        EMouseEventType::LBUTTON_UP, EMouseEventType::MAGNIFY})
    EXPECT_TRUE(Send(bar, type, 100, type != EMouseEventType::LEAVE)) << MouseTypeName(type);
  EXPECT_FALSE(Send(bar, EMouseEventType::WHEEL, 100));
  EXPECT_TRUE(m->events.empty());
}

TEST_F(ScrollBarBehaviour, TheFactoryMakesBarsOnlyForTheScrollBarModel) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IViewFactory> f = CreateScrollBarFactory(MakeStandardScrollBarLook(EOrientation::Vertical));
  TestScrollBarModel* m = TestScrollBarModel::Make(0, 1, 0, 1);
  EXPECT_FALSE(f.CreateView(&IViewModel::GetReflectedInterface(), m->AsBarModel()));
  const ptr<IView> v = f.CreateView(&IScrollBarModel::GetReflectedInterface(), m->AsBarModel());
  ASSERT_TRUE(v);
  EXPECT_FALSE(static_cast<ScrollBar*>(v.Object)->IsHorizontal());
  ScrollBarFactory look;
  look.Params = MakeStandardScrollBarLook(EOrientation::Horizontal);
  EXPECT_EQ(Printed(look).rfind("ScrollBarFactory(MScrollBarFactory(", 0), 0u) << Printed(look);
}

}  // namespace
}  // namespace orvo::test
