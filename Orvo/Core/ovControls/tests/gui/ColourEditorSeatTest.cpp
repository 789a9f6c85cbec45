// A colour field's editor in a window (its R, G, B and A rows), driven
// through the X server: the red box typed into and committed with Return,
// the green slider pressed at its middle (against a golden of the editor
// with its new colour), and the eyedropper dragged from the swatch over the
// window's white background, read back from the real screen.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ControlFixture.h"
#include "ovControls/editors/ColourCtrl.h"
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/tests/EditorTestModels.h"
#include "ovControls/tests/PropertyGridTesting.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/TextTestModels.h"
#include "ovControls/text/TextBox.h"

namespace orvo::test {
namespace {

class ColourEditorSeat : public ControlSeatFixture {
 protected:
  static bool Holds(const std::function<bool()>& f) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return f();
  }
  std::shared_ptr<ManualTimerState> timer_ = std::make_shared<ManualTimerState>();
};

TEST_F(ColourEditorSeat, AColourIsEditedByTextSliderAndEyedropper) {
  TestColourHolder* holder = nullptr;
  ptr<IView> editor;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    holder = TestColourHolder::Make(ColourRGBA{0.2f, 0.4f, 0.6f, 1});
    FieldPolicy* policy = FieldPolicy::Make();
    // The R, G, B and A rows (the seven rows are taller than the window).
    MetaDataParams hints;
    hints.DisplayHSL = false;
    editor = CreateColourRGBACtrl(policy->AsPolicy(), hints, xstring(), holder->AsIObject(),
                                  TestColourHolder::ColourPath(), &holder->colour);
  }
  Show(editor, {4, 4, 292, 190});
  ColourRows parts;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    parts = ColourRowsOf(editor);
  }
  ASSERT_TRUE(parts.swatch);
  ASSERT_EQ(parts.Components(), "R,G,B,A");
  const ColourRows::Row& red = parts.rows[0];
  const ColourRows::Row& green = parts.rows[1];

  // The red box: its text selected and typed over, then Return.
  TextBox* box = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    box = TextBoxOf(red.box);
    ASSERT_TRUE(box);
    box->UseBlinkTimer(std::make_unique<ManualTimer>(timer_));
  }
  ASSERT_TRUE(Click(box->AsView(), {8, 6}, [&] { return Holds([&] { return box->GetHasKeyboardFocus(); }); }));
  ASSERT_TRUE(Key('A', wxMOD_CONTROL, [&] {
    return Holds([&] { return box->GetSelection() == TextSelection{0, 5}; });
  }));
  ASSERT_TRUE(Text("1", [&] { return Holds([&] { return box->Model().AccessText() == xstring("1"); }); }));
  EXPECT_EQ(holder->colour.R, 0.2f) << "typing leaves the field";
  ASSERT_TRUE(Key(WXK_RETURN, 0, [&] { return Holds([&] { return holder->colour.R == 1; }); }));
  EXPECT_TRUE(Holds([&] { return box->Model().AccessText() == xstring("1.000"); }));

  // The green slider pressed at its middle: the whole track is the thumb.
  coord_t width = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    width = green.slider.GetAmbientViewWidth();
  }
  ASSERT_GT(width, 20);
  const coord_t middle = std::floor(width / 2);
  ASSERT_TRUE(Move(green.slider, {middle, 10}, [&] { return true; }));
  auto* slider = static_cast<USliderCtrl*>(green.slider.Object);
  ASSERT_TRUE(Press([&] { return Holds([&] { return slider->GetIsCapturedThumb(); }); }));
  ASSERT_TRUE(Release([&] { return Holds([&] { return !slider->GetIsCapturedThumb(); }); }));
  EXPECT_NEAR(holder->colour.G, middle / width, 1.0 / width);
  // The swatch in the new colour, every marker at its value.
  ExpectGolden("ColourEditorEdited", {2, 6, {}});

  // The eyedropper: pressed on the swatch and dragged over the white
  // background beside the editor; the screen's pixel there is stored.
  SolidColourView* swatch = parts.swatch;
  ASSERT_TRUE(Move(swatch->AsView(), {50, 50}, [&] { return true; }));
  ASSERT_TRUE(Press([&] { return Holds([&] { return swatch->IsCapturing(); }); }));
  ASSERT_TRUE(Move(root_->AsView(), {150, 185}, [&] {
    return Holds([&] { return holder->colour.R == 1 && holder->colour.G == 1 && holder->colour.B == 1; });
  })) << holder->colour.R << " " << holder->colour.G << " " << holder->colour.B;
  EXPECT_EQ(holder->colour.A, 1);
  ASSERT_TRUE(Release([&] { return Holds([&] { return !swatch->IsCapturing(); }); }));
}

}  // namespace
}  // namespace orvo::test
