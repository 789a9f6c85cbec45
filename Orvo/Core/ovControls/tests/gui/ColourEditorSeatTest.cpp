// A colour field's editor in a window (its R, G, B and A rows), driven
// through the X server: the red box typed into and committed with Return,
// the green slider pressed at its middle (against a golden of the editor
// with its new colour), and the eyedropper dragged from the swatch over the
// window's white background, read back from the real screen. And a
// transparent colour, shown over a checkerboard in the swatch and the
// tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "ovControls/editors/ColourCtrl.h"
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/gen/CreateColourRGBACtrl.h"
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

// Alpha 0: the swatch and every track show the checkerboard's light grey
// and white squares of 8 pixels, from their top-left corners, where the
// window's white background showed before.
class ColourEditorLooks : public ControlFixture {};

TEST_F(ColourEditorLooks, ATransparentColourShowsTheCheckerboardInTheSwatchAndTheTracks) {
  ptr<IView> editor;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestColourHolder* holder = TestColourHolder::Make(ColourRGBA{0.2f, 0.4f, 0.6f, 0});
    MetaDataParams hints;
    hints.DisplayHSL = false;
    editor = CreateColourRGBACtrl(FieldPolicy::Make()->AsPolicy(), hints, xstring(), holder->AsIObject(),
                                  TestColourHolder::ColourPath(), &holder->colour);
  }
  Show(editor, {4, 4, 292, 190});
  ColourRows parts;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    parts = ColourRowsOf(editor);
  }
  ASSERT_EQ(parts.Components(), "R,G,B,A");
  const guitest::RgbImage shot = RenderAndRead();
  const wxPoint origin = Screen(root_->AsView(), {0, 0});
  // The pixel at (x, y) of a view.
  const auto at = [&](ptr<IView> view, int x, int y) {
    const wxPoint p = Screen(view, {0, 0}) - origin;
    return At(shot, p.x + x, p.y + y);
  };
  // Away from the markers: rows 1 and 2 of squares, columns 9 and 10.
  std::vector<ptr<IView>> views{parts.swatch->AsView()};
  for (size_t i = 0; i < 3; ++i) views.push_back(parts.rows[i].slider);
  for (size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(i == 0 ? std::string("the swatch") : parts.rows[i - 1].label);
    const Rgb grey = at(views[i], 76, 10), white = at(views[i], 84, 10), below = at(views[i], 84, 18);
    EXPECT_EQ(grey.r, 204);
    EXPECT_EQ(grey.b, 204);
    EXPECT_EQ(white.r, 255);
    EXPECT_EQ(below.r, 204) << "the next row of squares";
  }
  // The alpha track goes from transparent to opaque: at its start the
  // squares show all but unchanged.
  const ptr<IView> alpha = parts.rows[3].slider;
  EXPECT_GE(at(alpha, 4, 10).r, 245);
  EXPECT_LE(at(alpha, 12, 10).r, 205);
  EXPECT_GE(at(alpha, 12, 10).r, 175);
}

}  // namespace
}  // namespace orvo::test
