// What the check box and the radio button paint, pixel by pixel, on an
// ARGB32 surface of their own (premultiplied colour, as their textures).
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>

#include "guitest/GuiTest.h"
#include "ovControls/StandardControls.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/buttons/RadioButton.h"
#include "ovView/tests/TestSurface.h"

namespace orvo::test {
namespace {

// Before anything lays out text.
const bool kPaintingFonts = (guitest::UseTestFonts(), true);

struct Argb {
  int a, r, g, b;
};

// The painting of a two-state control on a zero-filled surface.
class Surface : public TestSurface {
 public:
  using TestSurface::TestSurface;
  Box2d Box() const { return {0, 0, static_cast<coord_t>(Width()), static_cast<coord_t>(Height())}; }
  Argb Pixel(int x, int y) { return {Channel(x, y, 3), Channel(x, y, 2), Channel(x, y, 1), Channel(x, y, 0)}; }
  // The painted area, in whole pixels of full coverage.
  double Coverage() {
    double sum = 0;
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x) sum += Channel(x, y, 3) / 255.0;
    return sum;
  }
  int MaxAlphaIn(int x0, int x1) {
    int most = 0;
    for (int y = 0; y < Height(); ++y)
      for (int x = x0; x < x1; ++x) most = std::max(most, Channel(x, y, 3));
    return most;
  }
};

TextLayout Label(const char* text, const MFont& font) { return TextLayout::Create(font, text, static_cast<int32>(std::strlen(text))); }

void ExpectArgb(const Argb& got, const Argb& want, const std::string& where) {
  EXPECT_EQ(got.a, want.a) << where;
  EXPECT_EQ(got.r, want.r) << where;
  EXPECT_EQ(got.g, want.g) << where;
  EXPECT_EQ(got.b, want.b) << where;
}

// An enabled look whose outer outline, inner outline and fill have
// colours of their own: the box colour (0.8, 0.4, 0.2) at half, full and a
// quarter brightness.
MCheckBoxFactory DistinctCheckBoxLook() {
  MCheckBoxFactory look;
  look.Enabled = MCheckBoxAppearance{0.5, 1, 0.25, 0.25, {0.8f, 0.4f, 0.2f, 1}, {0, 0, 1, 1}};
  look.Disabled = MCheckBoxAppearance{0.5, 1, 0.25, 0.25, {0.8f, 0.4f, 0.2f, 1}, {0, 1, 0, 1}};
  look.ButtonProportion = 0.7;
  look.LabelHorizJust = EHorizJustification::Left;
  look.LabelVertJust = EVertJustification::Centre;
  look.TextMargins = MMargins{4, 2, 4, 2};
  look.TextColour = ColourRGBA{0, 0, 0, 1};
  return look;
}

TEST(CheckBoxPainting, TheBoxLiesOnWholePixelsInsideTheSquareAtTheLeft) {
  const MCheckBoxFactory look = DistinctCheckBoxLook();
  Surface s(20, 20);
  PaintCheckBox(s.cr(), s.Box(), look, TwoStateDrawState{true, false}, Label("", look.Font));
  // Side trunc(0.7 * 20) = 14 at (3, 3): the outer outline on rows and
  // columns 3 and 16, the inner one on 5 and 14, 4 and 15 left alone, the
  // fill from 6 to 13.
  const Argb outer{255, 102, 51, 25}, inner{255, 204, 102, 51}, fill{255, 51, 25, 12}, none{0, 0, 0, 0};
  for (int i : {3, 16}) {
    ExpectArgb(s.Pixel(i, 9), outer, "outer column " + std::to_string(i));
    ExpectArgb(s.Pixel(9, i), outer, "outer row " + std::to_string(i));
  }
  for (int i : {5, 14}) {
    ExpectArgb(s.Pixel(i, 9), inner, "inner column " + std::to_string(i));
    ExpectArgb(s.Pixel(9, i), inner, "inner row " + std::to_string(i));
  }
  for (int i : {2, 4, 15, 17}) {
    ExpectArgb(s.Pixel(i, 9), none, "column " + std::to_string(i));
    ExpectArgb(s.Pixel(9, i), none, "row " + std::to_string(i));
  }
  for (int i : {6, 9, 13}) ExpectArgb(s.Pixel(i, i), fill, "fill " + std::to_string(i));
}

TEST(CheckBoxPainting, AnOddDifferenceBetweenHeightAndSideLeansTowardTheTopLeft) {
  const MCheckBoxFactory look = DistinctCheckBoxLook();
  Surface s(21, 21);
  PaintCheckBox(s.cr(), s.Box(), look, TwoStateDrawState{true, false}, Label("", look.Font));
  // Side trunc(14.7) = 14, corner trunc(10.5 - 7) = 3: the box ends at 16,
  // leaving two free columns at the right and three at the left.
  EXPECT_EQ(s.Pixel(3, 9).a, 255);
  EXPECT_EQ(s.Pixel(16, 9).a, 255);
  EXPECT_EQ(s.Pixel(17, 9).a, 0);
  EXPECT_EQ(s.Pixel(2, 9).a, 0);
}

TEST(CheckBoxPainting, TheTickIsTwoPixelsWideInEveryAppearance) {
  MCheckBoxFactory look = DistinctCheckBoxLook();
  // Only the tick shows: the box is transparent.
  look.Enabled.BoxColour.A = 0;
  look.Disabled.BoxColour.A = 0;
  // The polyline (0.1, 0.6) (0.4, 1) (1, 0) of the inner side 8 is 13.33
  // long; stroked 0.25 * 8 = 2 wide it covers twice that, a little more at
  // its join.
  const double length = 8 * (std::hypot(0.3, 0.4) + std::hypot(0.6, 1.0));
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "Enabled" : "Disabled");
    Surface s(20, 20);
    PaintCheckBox(s.cr(), s.Box(), look, TwoStateDrawState{enabled, true}, Label("", look.Font));
    EXPECT_NEAR(s.Coverage(), 2 * length, 3.5);
    // In the appearance's tick colour: blue when enabled, green when not.
    const Argb middle = s.Pixel(11, 10);
    EXPECT_GT(enabled ? middle.b : middle.g, 200);
    EXPECT_EQ(enabled ? middle.g : middle.b, 0);
  }
  // No tick without the state.
  Surface s(20, 20);
  PaintCheckBox(s.cr(), s.Box(), look, TwoStateDrawState{true, false}, Label("", look.Font));
  EXPECT_EQ(s.Coverage(), 0);
}

TEST(CheckBoxPainting, ColoursAreLimitedAndTheBoxFadesTheLabel) {
  MCheckBoxFactory look = DistinctCheckBoxLook();
  look.Enabled.BoxColour = ColourRGBA{0.8f, 0.8f, 0.8f, 1};
  look.Enabled.BoundaryDarkShadow = 2;  // 1.6, limited to 1
  Surface bright(20, 20);
  PaintCheckBox(bright.cr(), bright.Box(), look, TwoStateDrawState{true, false}, Label("", look.Font));
  ExpectArgb(bright.Pixel(3, 9), {255, 255, 255, 255}, "outer outline");

  // The label's most covered glyph pixel, right of the square and its
  // margin, at the box's alpha of 1 and of 0.5.
  const MFont font = MakeStandardFont();
  int most[2] = {};
  for (const int i : {0, 1}) {
    look.Enabled.BoxColour.A = i == 0 ? 1.0f : 0.5f;
    Surface s(80, 20);
    PaintCheckBox(s.cr(), s.Box(), look, TwoStateDrawState{true, false}, Label("H", font));
    most[i] = s.MaxAlphaIn(24, 80);
  }
  EXPECT_GT(most[0], 200);
  EXPECT_NEAR(most[1], most[0] * 0.5, 1.5);
}

// A look whose rings, slot and dot have pure colours of their own.
MRadioButtonFactory DistinctRadioLook(float64 proportion) {
  const ColourRGBA red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, yellow{1, 1, 0, 1};
  MRadioButtonAppearance a;
  a.BoundaryDarkShadow = red;
  a.BoundaryHighLight = green;
  a.Slot = MRadialGradientParams{-0.75, -0.75, -0.75, -0.75, 0.05, 2, blue, blue};
  a.Fill = MRadialGradientParams{-0.75, -0.75, -0.75, -0.75, 0.05, 2, yellow, yellow};
  a.TextColour = ColourRGBA{0, 0, 0, 1};
  MRadioButtonFactory look;
  look.Disabled = look.Enabled = look.MouseOverXorCaptured = look.MouseOverAndCaptured = a;
  look.ButtonProportion = proportion;
  look.FillGain = 0.5;
  look.FillOffset = 0;
  look.LabelVertJust = EVertJustification::Centre;
  return look;
}

TEST(RadioButtonPainting, RingsSlotAndDotLieAboutTheCentreOfTheSquare) {
  // Height 20, proportion 0.6: r = 6 about (10, 10); rings of radius 6
  // (red), 5 (green) and 4 (red, thin); the slot (blue) of radius 4; the
  // dot (yellow) of radius 0.5 * 4 = 2.
  const MRadioButtonFactory look = DistinctRadioLook(0.6);
  Surface s(20, 20);
  PaintRadioButton(s.cr(), s.Box(), look, TwoStateDrawState{true, true}, Label("", look.Font));
  ExpectArgb(s.Pixel(9, 9), {255, 255, 255, 0}, "the dot");
  ExpectArgb(s.Pixel(10, 10), {255, 255, 255, 0}, "the dot");
  ExpectArgb(s.Pixel(12, 9), {255, 0, 0, 255}, "the slot just outside the dot");
  ExpectArgb(s.Pixel(11, 12), {255, 0, 0, 255}, "the slot");
  const Argb outerRing = s.Pixel(12, 15);  // its centre 6.04 from the knob's
  EXPECT_GT(outerRing.r, outerRing.g + 100);
  EXPECT_EQ(outerRing.b, 0);
  const Argb middleRing = s.Pixel(13, 13);  // 4.95
  EXPECT_GT(middleRing.g, middleRing.r + 100);
  for (const auto& [x, y] : {std::pair{17, 9}, std::pair{10, 2}, std::pair{2, 17}})
    ExpectArgb(s.Pixel(x, y), {0, 0, 0, 0}, "outside the knob");

  Surface unselected(20, 20);
  PaintRadioButton(unselected.cr(), unselected.Box(), look, TwoStateDrawState{true, false}, Label("", look.Font));
  ExpectArgb(unselected.Pixel(9, 9), {255, 0, 0, 255}, "no dot: the slot");
}

TEST(RadioButtonPainting, CirclesWithoutRadiusAreLeftOut) {
  // r = 0.05 * 20 / 2 = 0.5: the two inner rings, the slot and the dot have
  // no radius; only the outer ring of radius 0.5 is painted, near the centre.
  Surface s(20, 20);
  const MRadioButtonFactory look = DistinctRadioLook(0.05);
  PaintRadioButton(s.cr(), s.Box(), look, TwoStateDrawState{true, true}, Label("", look.Font));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      if (std::hypot(x + 0.5 - 10, y + 0.5 - 10) > 2.5) {
        EXPECT_EQ(s.Pixel(x, y).a, 0) << x << "," << y;
      }
  EXPECT_GT(s.Coverage(), 0);
}

}  // namespace
}  // namespace orvo::test
