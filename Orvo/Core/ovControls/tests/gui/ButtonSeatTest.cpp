// The buttons and the group box side by side in one window, clicked through
// the X server: their looks against goldens (at rest, "OK" hovered and
// pressed), one call of each handler per click and none for a press dragged
// off before its release, and a click through the group box reaching its
// check box.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ControlFixture.h"
#include "ovControls/StandardControls.h"
#include "ovControls/basic/GroupBox.h"
#include "ovControls/buttons/CairoButton.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/buttons/TextButton.h"
#include "ovControls/buttons/UButtonCtrl.h"
#include "ovControls/gen/CreateCairoButton.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreatePureTextButton.h"
#include "ovControls/gen/CreateSimpleGroupBox.h"
#include "ovControls/tests/ButtonTestModels.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovView/tests/TestImages.h"

namespace orvo::test {
namespace {

// Five views are built over test models that count or record what reaches them, then shown
// together in one window and driven with the mouse. SetUp makes the models and some of the views;
// ShowAll makes the other two, places all five and must run first in each test, because
// glossyView_ and pureView_ are empty until then. The tests move, press and release, each step
// with a condition on a view or model, and then compare pictures or recorded calls.
class ButtonSeat : public ControlSeatFixture {
 protected:
  void SetUp() override {
    ControlSeatFixture::SetUp();
    glossyLabel_ = TextLayout::Create(MakeStandardFont(), "Go", 2);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ok_ = CreateSimpleTextButton("OK", [this] { ++okClicks_; });
    glossy_ = TestButton::Make("Go");
    glossy_->size = {80, 30};
    // Runs at painting time and reads glossyLabel_ through this, so the label has to exist before
    // the first painting.
    glossy_->paint = [this](cairo_t* cr, const Box2d& box, ButtonState bs) {
      const bool pressed = HasButtonBit(bs, EButtonState::Depressed);
      // The inset leaves 2 at the left and top and 4 at the right and bottom: a box of 80 x 30
      // gives a body of 74 x 24.
      DrawGlossyCairoButton(cr, glossyLabel_, EHorizJustification::Centre, EVertJustification::Centre,
                            Box2d{box.x + 2, box.y + 2, box.w - 6, box.h - 6}, 6,
                            pressed ? ColourRGBA{0.1f, 0.3f, 0.7f, 1} : ColourRGBA{0.2f, 0.5f, 0.9f, 1}, {2, 2}, 1.5,
                            {1, 1, 1, 1}, MMargins{}, {0, 0});
    };
    pure_ = TestButton::Make("Play");
    pure_->SetMargins(MMargins{4, 2, 4, 2});
    // A red disc on white with a dark rim.
    const MagickImage image = MakeImage(24, 24, [](int x, int y) {
      const int dx = x - 12, dy = y - 12, r2 = dx * dx + dy * dy;
      // The larger radius is tested first, since it would also pass the second test. Pixel (0, 0)
      // has r2 = 288 and lies outside, (22, 12) has 100 and is rim, (12, 12) has 0 and is disc.
      if (r2 > 121) return Bgro{0, 0, 0, 255};
      if (r2 > 90) return Bgro{40, 40, 40, 0};
      return Bgro{0, 0, 220, 0};
    });
    bitmap_ = CreateSimpleBitmapButton(image, [this] { ++bitmapClicks_; }, {-1, -1});
    sound_ = TestChoice::Make("Sound");
    box_ = CreateCheckBox(sound_->AsBool());
    group_ = CreateSimpleGroupBox(box_, "Options");
  }

  // The five, placed in the root.
  void ShowAll() {
    // Declared outside the block, as the list is still needed once the lock is released.
    std::vector<Placed> views;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      views = {{ok_, {10, 12, ok_.GetSuggestedWidth(), ok_.GetSuggestedHeight()}},
               {CreateCairoButton(glossy_->AsCairo()), {60, 10, 80, 30}},
               {CreatePureTextButton(pure_->AsPureText()), {150, 14, 0, 0}},
               {bitmap_, {220, 13, 24, 24}},
               {group_, {10, 50, group_.GetSuggestedWidth() + 40, group_.GetSuggestedHeight()}}};
      // These indices follow the order of the list above; reordering it means changing them too.
      glossyView_ = views[1].view;
      pureView_ = views[2].view;
      // The list gave this view a size of 0 x 0, because its suggested size can be asked only once
      // it exists.
      views[2].rect.w = pureView_.GetSuggestedWidth();
      views[2].rect.h = pureView_.GetSuggestedHeight();
    }
    ShowViews(views);
  }
  // The cast is not checked at run time, so ok_ must go on holding a TextButton.
  TextButton& Ok() { return *static_cast<TextButton*>(ok_.Object); }
  // Half the view's placed size, in its own coordinates: 80 x 30 gives (40, 15). It takes its own
  // read lock.
  static Point2d Middle(ptr<IView> v) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return {v.GetAmbientViewWidth() / 2, v.GetAmbientViewHeight() / 2};
  }

  // The area of the five.
  static constexpr Box2d kAll{0, 0, 260, 110};

  TextLayout glossyLabel_;
  ptr<IView> ok_, glossyView_, pureView_, bitmap_, box_, group_;
  TestButton* glossy_ = nullptr;
  TestButton* pure_ = nullptr;
  TestChoice* sound_ = nullptr;
  int okClicks_ = 0;
  int bitmapClicks_ = 0;
};

TEST_F(ButtonSeat, TheButtonsAndTheGroupBoxLookAsTheirGoldens) {
  ShowAll();
  ExpectGoldenOf(kAll, "ButtonsAtRest", {2, 6, {}});
  ASSERT_TRUE(Move(ok_, Middle(ok_), [&] { return Ok().GetIsMouseOver(); }));
  ExpectGolden("TextButtonHovered", {2, 4, {}});
  ASSERT_TRUE(Press([&] { return Ok().GetIsMouseCaptured(); }));
  ExpectGolden("TextButtonPressed", {2, 4, {}});
  ASSERT_TRUE(Release([&] { return okClicks_ == 1; }));
}

TEST_F(ButtonSeat, AClickCallsEachHandlerOnceAndADragOffNever) {
  ShowAll();
  ASSERT_TRUE(Click(ok_, Middle(ok_), [&] { return okClicks_ == 1; }));
  ASSERT_TRUE(Click(glossyView_, Middle(glossyView_), [&] { return glossy_->clicks == 1; }));
  ASSERT_TRUE(Click(pureView_, Middle(pureView_), [&] { return pure_->clicks == 1; }));
  ASSERT_TRUE(Click(bitmap_, Middle(bitmap_), [&] { return bitmapClicks_ == 1; }));
  // Extra rounds of events let a surplus handler call arrive before the counts are compared.
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  EXPECT_EQ(okClicks_, 1);
  EXPECT_EQ(glossy_->clicks, 1);
  EXPECT_EQ(pure_->clicks, 1);
  EXPECT_EQ(bitmapClicks_, 1);
  EXPECT_FALSE(sound_->GetState());

  // Pressed, dragged off, released: an aborted press.
  ASSERT_TRUE(Move(ok_, Middle(ok_), [&] { return Ok().GetIsMouseOver(); }));
  ASSERT_TRUE(Press([&] { return Ok().GetIsMouseCaptured(); }));
  // The point is relative to the button, which starts at y = 12, so the pointer ends at 132, below
  // the area of the five.
  ASSERT_TRUE(Move(ok_, {Middle(ok_).x, 120}, [&] { return !Ok().GetIsMouseOver(); }));
  ASSERT_TRUE(Release([&] { return !Ok().GetIsMouseCaptured(); }));
  // The earlier click left events here; without clearing them the size conditions below would hold
  // too soon.
  glossy_->events.clear();
  ASSERT_TRUE(Move(glossyView_, Middle(glossyView_), [&] { return !glossy_->events.empty(); }));
  ASSERT_TRUE(Press([&] { return glossy_->events.size() >= 2; }));
  ASSERT_TRUE(Move(glossyView_, {40, 100}, [&] { return glossy_->events.size() >= 3; }));
  ASSERT_TRUE(Release([&] { return glossy_->events.size() >= 4; }));
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  // Both counts still stand at 1 from the completed clicks, so the aborted presses added nothing.
  EXPECT_EQ(okClicks_, 1);
  EXPECT_EQ(glossy_->clicks, 1);
  EXPECT_EQ(glossy_->events, (std::vector<std::string>{"MouseEnter", "BeginPressed", "MouseLeave", "AbortPressed"}));
  EXPECT_FALSE(canvas_->HasCapture());
}

TEST_F(ButtonSeat, AClickInTheGroupBoxReachesItsCheckBox) {
  ShowAll();
  const Point2d figure{10, 10};
  ASSERT_TRUE(Click(box_, figure, [&] { return sound_->GetState(); }));
  EXPECT_EQ(sound_->StateChanges(), (std::vector<std::string>{"OnStateChanged(true)"}));
  // A click on the frame reaches nothing of the group box.
  ASSERT_TRUE(Click(group_, {1, 20}, [] { return true; }));
  // The condition of the click above is true at once and waits for nothing, so these rounds give
  // an unwanted state change time to show.
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  EXPECT_EQ(sound_->StateChanges().size(), 1u);
}

}  // namespace
}  // namespace orvo::test
