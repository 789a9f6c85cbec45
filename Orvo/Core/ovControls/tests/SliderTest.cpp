// The sliders in a window without the window toolkit: the standard
// slider's sizes, thumb placing, drags and refusals, its vertical form as
// the horizontal one transposed (drawn and hit), and the model-drawn
// slider's presses, drags and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ovControls/StandardControls.h"
#include "ovControls/buttons/PressButton.h"
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/gen/CreateHorizSliderCtrl.h"
#include "ovControls/gen/CreateUSliderCtrl.h"
#include "ovControls/gen/CreateVertSliderCtrl.h"
#include "ovControls/gen/MSliderCtrlFactory.h"
#include "ovControls/tests/EditorTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovView/Texture.h"
#include "ovView/gen/FindViewFactory.h"

namespace orvo::test {
namespace {

// Checks slider geometry first through free functions, then two slider controls through mouse
// events handed straight to the view. Each event goes in with the capture left by the one before,
// so a press, its moves and the release form one drag. The control turns the pointer into a value
// and gives it to the test model, which records it in `drags`; the model's position then places
// the thumb again. Model fields such as the ticks, the orientation or the thumb's half width are
// set before the view is made. The same coordinates serve both orientations, because the fixture
// swaps the axes.
constexpr float64 kNaN = std::numeric_limits<float64>::quiet_NaN();

// Position to pixel and back. The first row is a quarter of the range on a travel 190 long: 5 +
// 0.25 * 190 = 52.5. Ranges and positions that give no usable fraction must yield the start, since
// a centre that is not a number would compare unequal to everything.
TEST(SliderTravelLayout, TheThumbSitsAtItsValueWithinTheTravel) {
  const struct {
    const char* what;
    float64 rangeMin, rangeMax, pos;
    coord_t centre;
  } rows[] = {
      // A travel from 5 to 195.
      {"inside", 0, 10, 2.5, 52.5},
      {"below the range: the start", 0, 10, -3, 5},
      {"above the range: the end", 0, 10, 12, 195},
      {"a range within 1e-10: the start", 3, 3 + 1e-11, 3, 5},
      {"an empty range: the start", 3, 3, 7, 5},
      {"a position that is not a number: the start", 0, 10, kNaN, 5},
      {"a range that is not a number: the start", 0, kNaN, 5, 5},
      {"an infinite range: the start", 0, std::numeric_limits<float64>::infinity(), 5, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const SliderTravel t = LayoutSliderTravel(5, 195, row.rangeMin, row.rangeMax, row.pos);
    EXPECT_EQ(t.centre, row.centre);
  }
  // The inverse, with the value at its minimum. Pixel 24 is 19 into the 190 long travel, so 0.1 of
  // the range; the pixels beyond either end are limited to the range's ends, 0 and 1.
  const SliderTravel t = LayoutSliderTravel(5, 195, 0, 1, 0);
  EXPECT_NEAR(SliderValueAt(t, 24), 0.1, 1e-15);
  EXPECT_EQ(SliderValueAt(t, -50), 0);
  EXPECT_EQ(SliderValueAt(t, 500), 1);
}

// The rows fix the precedence of the states: disabled wins even with the mouse over and captured,
// over and captured together mean depressed, and either one alone has its own colour.
TEST(SliderLooks, ThumbColoursFollowTheStateInOrder) {
  const MSliderCtrlFactory look = MakeStandardSliderLook(EOrientation::Horizontal);
  EXPECT_EQ(SliderThickness(look), 20);
  const struct {
    bool enabled, over, captured;
    ColourRGBA expected;
  } rows[] = {
      {false, true, true, look.ThumbColourDisabled},   {true, true, true, look.ThumbColourDepressed},
      {true, true, false, look.ThumbColourMouseOver},  {true, false, true, look.ThumbColourCaptured},
      {true, false, false, look.ThumbColourEnabled},
  };
  for (const auto& row : rows)
    EXPECT_EQ(SliderThumbColour(look, SliderThumbState(row.enabled, row.over, row.captured)), row.expected)
        << row.enabled << row.over << row.captured;
  // SliderThumbState takes no focus flag, so the state is put together from its bits here. Focus
  // shows on an enabled thumb that is neither hovered nor captured.
  EXPECT_EQ(SliderThumbColour(look, ButtonBit(EButtonState::Enabled) | ButtonBit(EButtonState::KeyboardFocus)),
            look.ThumbColourKeyboardFocus);
}

class SliderBehaviour : public WindowlessControlTest {
 protected:
  // A standard slider of the model, 200 long and 20 thick at (10, 10),
  // linked: the travel runs from 5 to 195.
  SliderCtrl& Linked(TestSlider* m, bool vertical = false) {
    // The orientation is chosen by the factory function, not by the model, so one TestSlider can
    // serve a horizontal and a vertical slider at once. EXPECT is used because an ASSERT cannot
    // return from a function that has a result.
    const ptr<IView> v = vertical ? CreateVertSliderCtrl(m->AsSlider()) : CreateHorizSliderCtrl(m->AsSlider());
    EXPECT_TRUE(v);
    root_->AddChild(v, vertical ? Box2d{10, 10, 20, 200} : Box2d{10, 10, 200, 20});
    window_->BeginEvent();
    // The cast checks nothing: it holds only while the standard factories make a SliderCtrl, which
    // the table comparison in the sizes test confirms for the horizontal one.
    return *static_cast<SliderCtrl*>(v.Object);
  }
  // A mouse event at `along` on the axis, `across` (default the middle)
  // across it.
  bool Send(ptr<IView> v, bool horizontal, EMouseEventType type, coord_t along, coord_t across = 10,
            bool inView = true) {
    // Calls the view directly instead of going through the window, so positions are the view's own
    // and the capture has to be carried by hand.
    MouseEvent e;
    e.type = type;
    // Swapping the coordinates here lets a test state one set of numbers for both orientations.
    e.pos = horizontal ? Point2d{along, across} : Point2d{across, along};
    e.isMouseInView = inView;
    // The handler sees who holds the capture and takes or releases it by changing this field of
    // the event.
    e.captureView = captured_;
    e.view = v;
    const bool handled = v.OnMouseEvent(e);
    // Once the capture is lost nobody holds it, whatever the handler left in the event. Otherwise
    // the handler's choice is kept for the next event.
    captured_ = type == EMouseEventType::LOSE_CAPTURE ? ptr<IView>() : e.captureView;
    return handled;
  }

  // The view that holds the mouse capture between two calls of Send, null when none does. Tests
  // also set it to another view, to see that the slider then keeps still.
  ptr<IView> captured_;
};

TEST_F(SliderBehaviour, TheStandardLooksAreTwentyThickAndSuggestAHundred) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestSlider* m = TestSlider::Make(0, 1, 0);
  const ptr<IView> h = CreateHorizSliderCtrl(m->AsSlider());
  const ptr<IView> v = CreateVertSliderCtrl(m->AsSlider());
  ASSERT_TRUE(h && v);
  // The table's address identifies the class behind the interface, so this equality proves that
  // the view is a SliderCtrl. The extra parentheses keep the comma in the template arguments from
  // splitting the macro's arguments.
  EXPECT_EQ(h.Table, (&gen::kTable<IView, SliderCtrl>));
  const struct {
    ptr<IView> view;
    coord_t w, h, minW, maxW, minH, maxH;
    ESizeCaps caps;
    VarSizePriority pw, ph;
  } rows[] = {
      {h, 100, 20, 0, kUnboundedViewSize, 20, 20, ESizeCaps::VariableWidthFixedHeight, 100, 0},
      {v, 20, 100, 20, 20, 0, kUnboundedViewSize, ESizeCaps::FixedWidthVariableHeight, 0, 100},
  };
  // Along its axis a slider suggests 100 but accepts 0 to unbounded, with priority 100 for spare
  // room. Across it the suggestion, minimum and maximum are all 20 and the priority is 0.
  for (const auto& row : rows) {
    const ptr<IView>& x = row.view;
    EXPECT_EQ(x.GetSuggestedWidth(), row.w);
    EXPECT_EQ(x.GetSuggestedHeight(), row.h);
    EXPECT_EQ(x.GetMinWidth(), row.minW);
    EXPECT_EQ(x.GetMaxWidth(), row.maxW);
    EXPECT_EQ(x.GetMinHeight(), row.minH);
    EXPECT_EQ(x.GetMaxHeight(), row.maxH);
    EXPECT_EQ(x.GetSizeCaps(), row.caps);
    EXPECT_EQ(x.GetVarWidthPriority(), row.pw);
    EXPECT_EQ(x.GetVarHeightPriority(), row.ph);
  }
  auto& slider = *static_cast<SliderCtrl*>(h.Object);
  // Comparing the printed models covers the factory's kind and its whole look in one check, and a
  // failure shows the field that differs.
  EXPECT_EQ(Printed(slider.GetFactory().GetModel()),
            "SliderCtrlFactory(" + Printed(MakeStandardSliderLook(EOrientation::Horizontal)) + ")");
  EXPECT_EQ(static_cast<SliderCtrl*>(v.Object)->GetFactory().GetParams(),
            MakeStandardSliderLook(EOrientation::Vertical));
  // A slider factory serves its own interface only.
  EXPECT_FALSE(FindViewFactory("HorizSliderCtrl").CreateView(&IUSliderCtrlModel::GetReflectedInterface(),
                                                             m->AsUSlider()));
}

// The distance between pointer and thumb centre at the press is kept for the whole drag, so the
// thumb does not jump to the pointer. Here it is 8 - 5 = 3, and each later position has 3 taken
// off before it becomes a value.
TEST_F(SliderBehaviour, AnOffCentreGrabMovedByTheTravelChangesTheValueByTheRange) {
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestSlider* m = TestSlider::Make(10, 20, 10);
    SliderCtrl& s = Linked(m, vertical);
    const ptr<IView> v = s.AsView();
    // The thumb's centre at the start of the travel, 5; grabbed 3 pixels
    // past it.
    EXPECT_EQ(s.GetTravel().centre, 5);
    // The thumb reaches 5 to each side of its centre, so 8 lies on it. Hovering alone is handled
    // and sets the mouse-over flag without any capture.
    EXPECT_TRUE(Send(v, !vertical, EMouseEventType::MOVE, 8));
    EXPECT_TRUE(s.GetIsMouseOverThumb());
    EXPECT_TRUE(Send(v, !vertical, EMouseEventType::LBUTTON_DOWN, 8));
    EXPECT_TRUE(s.GetIsCapturedThumb());
    EXPECT_TRUE(m->drags.empty()) << "a press itself sends nothing";
    EXPECT_TRUE(Send(v, !vertical, EMouseEventType::MOVE, 8 + 95));
    ASSERT_EQ(m->drags.size(), 1u);
    // 103 less the grab distance of 3 is 100, half of the travel from 5 to 195, hence the middle
    // of the range 10 to 20.
    EXPECT_NEAR(m->drags[0], 15, 1e-12);
    EXPECT_EQ(s.GetTravel().centre, 100) << "the model's new Pos places the thumb";
    // The whole travel, outside the view: the whole range.
    EXPECT_TRUE(Send(v, !vertical, EMouseEventType::MOVE, 8 + 190, 100, false));
    // Far before the start: -492 - 3 lies below 5, so the value is held at the range's minimum,
    // 10.
    EXPECT_TRUE(Send(v, !vertical, EMouseEventType::MOVE, 8 - 500));
    // The first entry is compared with itself because it was checked above with a tolerance. The
    // other two come from the limits of the range and must be exact.
    EXPECT_EQ(m->drags, (std::vector<float64>{m->drags[0], 20, 10}));
    EXPECT_TRUE(Send(v, !vertical, EMouseEventType::LBUTTON_UP, 8 - 500));
    EXPECT_FALSE(s.GetIsCapturedThumb());
    // The release handler has to clear the capture in the event, or the following moves would
    // still count as a drag.
    EXPECT_FALSE(captured_);
    EXPECT_EQ(m->drags.size(), 3u) << "released where the last move was: no drag again";
    // The drag ended at the minimum, so the thumb is back at 5 and 120 is well clear of it.
    EXPECT_FALSE(Send(v, !vertical, EMouseEventType::MOVE, 120)) << "idle, not over the thumb";
    EXPECT_EQ(m->drags.size(), 3u);
    // Empties the root again, as the next pass makes its own model and slider.
    root_->RemoveChild(v);
  }
}

// With the value 1 in 0 to 4 the thumb's centre is 5 + 190 / 4 = 52.5 and its right edge 57.5. The
// edge itself does not belong to the thumb, as the last row shows.
TEST_F(SliderBehaviour, PressesThatDoNotTakeTheThumbReturnFalse) {
  const struct {
    const char* what;
    bool enabled, isMutable;
    coord_t at;
  } rows[] = {
      {"disabled, on the thumb", false, true, 52.5},
      {"immutable, on the thumb", true, false, 52.5},
      {"beside the thumb", true, true, 70},
      {"just right of the thumb (its right edge is out)", true, true, 57.5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestSlider* m = TestSlider::Make(0, 4, 1);
    m->enabled = row.enabled;
    m->isMutable = row.isMutable;
    SliderCtrl& s = Linked(m);
    EXPECT_FALSE(Send(s.AsView(), true, EMouseEventType::LBUTTON_DOWN, row.at));
    EXPECT_FALSE(s.GetIsCapturedThumb());
    // A slider that is disabled or immutable does not even report the mouse as over its thumb,
    // although the pointer is on it in those rows.
    EXPECT_FALSE(s.GetIsMouseOverThumb());
    EXPECT_FALSE(captured_);
    // A refused press must leave no half-started drag. The move ends at 92.5 or further right, off
    // the thumb, so it is neither a drag nor a hover and stays unhandled.
    EXPECT_FALSE(Send(s.AsView(), true, EMouseEventType::MOVE, row.at + 40));
    EXPECT_TRUE(m->drags.empty());
    root_->RemoveChild(s.AsView());
  }
}

TEST_F(SliderBehaviour, TheWheelPassesAndALostCaptureEndsTheDrag) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestSlider* m = TestSlider::Make(0, 4, 1);
  SliderCtrl& s = Linked(m);
  const ptr<IView> v = s.AsView();
  // Returned unhandled even on the thumb, so that whoever sent the wheel event can offer it
  // elsewhere.
  EXPECT_FALSE(Send(v, true, EMouseEventType::WHEEL, 52.5)) << "over the thumb";
  EXPECT_TRUE(Send(v, true, EMouseEventType::LBUTTON_DOWN, 52.5));
  EXPECT_TRUE(Send(v, true, EMouseEventType::LOSE_CAPTURE, 52.5));
  EXPECT_FALSE(s.GetIsCapturedThumb());
  // Were the drag still on, this move would reach the model. Instead the slider is idle and 100 is
  // off the thumb at 52.5.
  EXPECT_FALSE(Send(v, true, EMouseEventType::MOVE, 100));
  EXPECT_TRUE(m->drags.empty());
  // Another view's capture keeps the thumb from being hovered.
  captured_ = root_->AsView();
  // The thumb has not moved, so the position alone would count as a hover; the foreign capture in
  // the event is what prevents it.
  EXPECT_FALSE(Send(v, true, EMouseEventType::MOVE, 52.5));
  EXPECT_FALSE(s.GetIsMouseOverThumb());
}

// The vertical slider is drawn as the horizontal one reflected about the
// diagonal, with the same ticks.
TEST_F(SliderBehaviour, AVerticalSliderIsTheHorizontalOneTransposed) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The value 3 puts the thumb at 5 + 0.3 * 190 = 62, away from the middle, so a vertical slider
  // drawn from the wrong end would not match. The ticks fall at 5, 100 and 195.
  TestSlider* m = TestSlider::Make(0, 10, 3);
  m->ticks = {0, 5, 10};
  // Both sliders share the model and overlap in the window, which does not matter here: each is
  // drawn straight into a buffer of its own.
  SliderCtrl& h = Linked(m, false);
  SliderCtrl& v = Linked(m, true);
  CairoTextureBuffer hb(200, 20), vb(20, 200);
  ASSERT_TRUE(hb.HasPixels() && vb.HasPixels());
  h.CairoDraw(hb.context, Box2d{0, 0, 200, 20});
  v.CairoDraw(vb.context, Box2d{0, 0, 20, 200});
  // Cairo may hold drawing back, so a surface must be flushed before its pixels are read directly.
  cairo_surface_flush(hb.surface);
  cairo_surface_flush(vb.surface);
  // The rasteriser covers the slanted edges of the thumb's tip a little
  // differently across rows and columns: a few pixels of those differ by a
  // few levels, none by much.
  int painted = 0, differ = 0, worst = 0;
  for (int32 y = 0; y < 20; ++y)
    for (int32 x = 0; x < 200; ++x) {
      // Pixel (x, y) of the horizontal drawing is compared with (y, x) of the vertical one, four
      // bytes to a pixel.
      const uint8* p = hb.pixels + 4 * (y * hb.width + x);
      const uint8* q = vb.pixels + 4 * (x * vb.width + y);
      if (p[3] != 0) ++painted;
      int d = 0;
      for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(p[c] - q[c]));
      // A difference of up to 2 levels in the worst channel passes as rounding and is not counted,
      // though it still enters `worst`.
      if (d > 2) ++differ;
      worst = std::max(worst, d);
    }
  // Without this, two blank buffers would pass as equal.
  EXPECT_GT(painted, 200) << "slot, thumb and ticks";
  EXPECT_LE(differ, 12);
  EXPECT_LE(worst, 32);
  // The three ticks stand below the thumb's tip.
  for (const int32 x : {5, 100, 195}) EXPECT_NE(hb.pixels[4 * (18 * hb.width + x) + 3], 0) << x;
  // Column 50 lies between the ticks at 5 and 100 and left of the thumb, so row 18 is empty there.
  // This shows that the pixels found above are ticks and not a line along the whole slider.
  EXPECT_EQ(hb.pixels[4 * (18 * hb.width + 50) + 3], 0);
}

// ---- the model-drawn slider

class USliderBehaviour : public SliderBehaviour {
 protected:
  // A model-drawn slider of the model at (10, 10) in 200 x 20 (20 x 200
  // when vertical), linked.
  USliderCtrl& LinkedU(TestSlider* m) {
    // One factory function serves both orientations: the model names the axis, so `orientation`
    // must be set before this call.
    const ptr<IView> v = CreateUSliderCtrl(m->AsUSlider());
    const bool horizontal = m->orientation == EOrientation::Horizontal;
    root_->AddChild(v, horizontal ? Box2d{10, 10, 200, 20} : Box2d{10, 10, 20, 200});
    window_->BeginEvent();
    return *static_cast<USliderCtrl*>(v.Object);
  }
};

// With no thumb width the track is the full 200, so the press at 50 gives 50 / 200 = 0.25 at once,
// wherever the value was, and later moves map the pointer directly without a grab distance.
TEST_F(USliderBehaviour, WithoutAThumbAPressJumpsAndTheDragFollows) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestSlider* m = TestSlider::Make(0, 1, 0.9);
  USliderCtrl& s = LinkedU(m);
  const ptr<IView> v = s.AsView();
  EXPECT_TRUE(Send(v, true, EMouseEventType::LBUTTON_DOWN, 50));
  ASSERT_EQ(m->drags.size(), 1u);
  EXPECT_EQ(m->drags[0], 0.25);
  EXPECT_TRUE(s.GetIsCapturedThumb());
  EXPECT_TRUE(Send(v, true, EMouseEventType::MOVE, 150, 100, false));
  EXPECT_NEAR(m->drags.back(), 0.75, 1e-12);
  // Positions past either end are held to 0 and 1 while the drag goes on.
  EXPECT_TRUE(Send(v, true, EMouseEventType::MOVE, -20));
  EXPECT_EQ(m->drags.back(), 0);
  EXPECT_TRUE(Send(v, true, EMouseEventType::MOVE, 260));
  EXPECT_EQ(m->drags.back(), 1);
  EXPECT_TRUE(Send(v, true, EMouseEventType::MOVE, 260)) << "called on every move";
  EXPECT_EQ(m->drags.size(), 5u);
  // A lost capture ends the drag: no further calls.
  EXPECT_TRUE(Send(v, true, EMouseEventType::LOSE_CAPTURE, 260));
  EXPECT_FALSE(s.GetIsCapturedThumb());
  // Still handled although no drag is on: unlike the standard slider, this one consumes idle
  // moves. Only the unchanged count shows that the model was not called.
  EXPECT_TRUE(Send(v, true, EMouseEventType::MOVE, 100));
  EXPECT_EQ(m->drags.size(), 5u);
  // The second press of a double click (delivered as a double click) jumps
  // and grabs as a press does.
  EXPECT_TRUE(Send(v, true, EMouseEventType::LBUTTON_DBL_CLICK, 150));
  ASSERT_EQ(m->drags.size(), 6u);
  EXPECT_NEAR(m->drags.back(), 0.75, 1e-12);
  EXPECT_TRUE(s.GetIsCapturedThumb());
}

TEST_F(USliderBehaviour, AThumbIsGrabbedWhereItWasPressed) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestSlider* m = TestSlider::Make(0, 1, 0.5);
  m->thumbHalfWidth = 5;
  USliderCtrl& s = LinkedU(m);
  const ptr<IView> v = s.AsView();
  // The track runs from 5 to 195: the thumb's centre at 100.
  EXPECT_EQ(s.GetTravel().centre, 100);
  // With a thumb, a press beside it neither jumps nor grabs; the empty `drags` checked below
  // covers this press too.
  EXPECT_TRUE(Send(v, true, EMouseEventType::LBUTTON_DOWN, 40)) << "off the thumb: consumed";
  EXPECT_FALSE(s.GetIsCapturedThumb());
  EXPECT_FALSE(Send(v, true, EMouseEventType::WHEEL, 100)) << "the wheel passes on";
  EXPECT_TRUE(Send(v, true, EMouseEventType::RBUTTON_DOWN, 100)) << "other buttons are consumed";
  EXPECT_TRUE(Send(v, true, EMouseEventType::LBUTTON_DOWN, 102));
  EXPECT_TRUE(m->drags.empty()) << "a press on the thumb changes nothing";
  EXPECT_TRUE(Send(v, true, EMouseEventType::MOVE, 121));
  ASSERT_EQ(m->drags.size(), 1u);
  // Pressed at 102, 2 right of the centre at 100; moved to 121 the centre is 119, and (119 - 5) /
  // 190 = 0.6.
  EXPECT_NEAR(m->drags[0], 0.6, 1e-12);
  EXPECT_TRUE(Send(v, true, EMouseEventType::LBUTTON_UP, 121));
  EXPECT_FALSE(captured_);
  EXPECT_EQ(m->drags.size(), 1u) << "released where the last move was: no drag again";
  // A release without a move before it is the drag's last move: the thumb,
  // at 119 now, grabbed 2 right of its centre and released at 140.
  EXPECT_TRUE(Send(v, true, EMouseEventType::LBUTTON_DOWN, 121));
  EXPECT_TRUE(Send(v, true, EMouseEventType::LBUTTON_UP, 140));
  EXPECT_FALSE(captured_);
  ASSERT_EQ(m->drags.size(), 2u);
  // 140 less the grab distance of 2 is 138, and (138 - 5) / 190 = 0.7.
  EXPECT_NEAR(m->drags[1], 0.7, 1e-12);
  // Another view's capture keeps the thumb from being hovered.
  captured_ = root_->AsView();
  EXPECT_TRUE(Send(v, true, EMouseEventType::MOVE, 119));
  EXPECT_FALSE(s.GetIsMouseOverThumb());
}

// Only the part of the suggested 60 x 16 that lies across the axis is binding: height 16 when
// horizontal, width 60 when vertical. Along the axis the size may run from 0 to unbounded.
TEST_F(USliderBehaviour, TheModelSizesAndDrawsIt) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  for (const EOrientation o : {EOrientation::Horizontal, EOrientation::Vertical}) {
    TestSlider* m = TestSlider::Make(0, 1, 0);
    m->orientation = o;
    m->suggested = {60, 16};
    USliderCtrl& s = LinkedU(m);
    const bool horizontal = o == EOrientation::Horizontal;
    EXPECT_EQ(s.GetSizeCaps(), horizontal ? ESizeCaps::VariableWidthFixedHeight : ESizeCaps::FixedWidthVariableHeight);
    EXPECT_EQ(s.GetMinWidth(), horizontal ? 0 : 60);
    EXPECT_EQ(s.GetMaxWidth(), horizontal ? kUnboundedViewSize : 60);
    EXPECT_EQ(s.GetMinHeight(), horizontal ? 16 : 0);
    EXPECT_EQ(s.GetMaxHeight(), horizontal ? 16 : kUnboundedViewSize);
    EXPECT_EQ(s.GetVarWidthPriority(), horizontal ? 100 : 0);
    EXPECT_EQ(s.GetVarHeightPriority(), horizontal ? 0 : 100);
    s.Draw();
    ASSERT_EQ(m->draws.size(), 1u);
    // The model is given the view's own area, starting at 0, 0, not its place at (10, 10) in the
    // window.
    EXPECT_EQ(m->draws[0], horizontal ? (Box2d{0, 0, 200, 20}) : (Box2d{0, 0, 20, 200}));
    // Vertical: the press at y = 50 on a track of 0 to 200.
    EXPECT_TRUE(Send(s.AsView(), horizontal, EMouseEventType::LBUTTON_DOWN, 50));
    EXPECT_EQ(m->drags, std::vector<float64>{0.25});
    EXPECT_TRUE(Send(s.AsView(), horizontal, EMouseEventType::LBUTTON_UP, 50));
    root_->RemoveChild(s.AsView());
  }
}

}  // namespace
}  // namespace orvo::test
