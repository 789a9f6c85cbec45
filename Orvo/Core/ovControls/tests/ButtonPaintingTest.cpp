// What the text button, the glossy button, the group box and the panel
// paint, on ARGB32 surfaces of their own (premultiplied colour, as their
// textures), against the same drawing made from the figures their
// geometry gives.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "guitest/GuiTest.h"
#include "ovControls/StandardControls.h"
#include "ovControls/basic/BorderCtrl.h"
#include "ovControls/basic/GroupBox.h"
#include "ovControls/buttons/CairoButton.h"
#include "ovControls/buttons/TextButton.h"
#include "ovControls/gen/MGroupBoxFactory.h"
#include "ovControls/tests/ButtonTestModels.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovView/CairoDrawing.h"
#include "ovView/tests/TestSurface.h"

namespace orvo::test {
namespace {

// Before anything lays out text.
const bool kButtonPaintingFonts = (guitest::UseTestFonts(), true);

TextLayout LaidOut(const char* text, const MFont& font = MakeStandardFont()) {
  return TextLayout::Create(font, text, static_cast<int32>(std::strlen(text)));
}

// The first pixel (in row order) where two surfaces differ, or "".
std::string FirstDifference(TestSurface& a, TestSurface& b) {
  const std::vector<uint32> pa = a.Pixels(), pb = b.Pixels();
  for (size_t i = 0; i < pa.size(); ++i)
    if (pa[i] != pb[i]) return std::to_string(i % a.Width()) + "," + std::to_string(i / a.Width());
  return "";
}

// Six appearances told apart by their colours' red.
MButtonParams SixAppearances() {
  MButtonParams p;
  MButtonAppearance* all[] = {&p.Disabled, &p.Enabled, &p.Depressed, &p.KeyboardFocus, &p.MouseOver, &p.Captured};
  for (int i = 0; i < 6; ++i) *all[i] = MButtonAppearance{EShadowEffect::Flat, EFaceLightingEffect::Flat, {i / 10.0f, 1, 1, 1}, {0, 0}};
  p.Bevel = 2;
  p.Margins = MMargins{9, 5, 9, 5};
  return p;
}

TEST(TextButtonPainting, TheStateChoosesOneOfSixAppearances) {
  const MButtonParams p = SixAppearances();
  auto which = [&](bool enabled, bool over, bool captured, bool focus) {
    return static_cast<int>(ChooseButtonAppearance(p, MakeButtonState(enabled, over, captured, focus)).Colour.R * 10 + 0.5f);
  };
  // Disabled 0, Enabled 1, Depressed 2, KeyboardFocus 3, MouseOver 4,
  // Captured 5.
  EXPECT_EQ(which(true, false, false, false), 1);
  EXPECT_EQ(which(true, true, false, false), 4);
  EXPECT_EQ(which(true, true, true, false), 2);
  EXPECT_EQ(which(true, false, true, false), 5) << "pressed with the pointer off";
  EXPECT_EQ(which(true, false, false, true), 3);
  EXPECT_EQ(which(true, true, true, true), 2);
  EXPECT_EQ(which(true, true, false, true), 3);
  for (const bool over : {false, true})
    for (const bool captured : {false, true}) EXPECT_EQ(which(false, over, captured, true), 0);
}

// The face over the whole rectangle, the label black at the face's alpha in
// the box inside the margins moved by the label offset.
TEST(TextButtonPainting, TheLabelIsBlackAtTheFacesAlphaInsideTheMargins) {
  const TextLayout label = LaidOut("OK");
  const struct {
    const char* what;
    ColourRGBA colour;
    Point2d offset;
    EHorizJustification hj;
    EVertJustification vj;
    Box2d box;  // where the label goes in a 58 x 26 button
  } kCases[] = {
      {"centred", {0.9f, 0.9f, 1, 1}, {0, 0}, EHorizJustification::Centre, EVertJustification::Centre, {9, 5, 40, 16}},
      {"faint face", {1, 1, 1, 0.3f}, {0, 0}, EHorizJustification::Left, EVertJustification::Top, {9, 5, 40, 16}},
      {"offset up and left", {0.9f, 0.9f, 1, 1}, {-1, -1}, EHorizJustification::Left, EVertJustification::Top,
       {8, 4, 40, 16}},
      {"right and bottom", {0.9f, 0.9f, 1, 1}, {0, 0}, EHorizJustification::Right, EVertJustification::Bottom,
       {9, 5, 40, 16}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MButtonParams look = SixAppearances();
    look.Enabled = MButtonAppearance{EShadowEffect::Raised, EFaceLightingEffect::ConvexHoriz, c.colour, c.offset};
    TestSurface got(58, 26), want(58, 26);
    PaintTextButton(got.cr(), {0, 0, 58, 26}, look, ButtonBit(EButtonState::Enabled), c.hj, c.vj, label);
    CairoDrawShadedFace(want.cr(), {0, 0, 58, 26}, EShadowEffect::Raised, EFaceLightingEffect::ConvexHoriz, c.colour, 2);
    label.Draw(want.cr(), c.box, c.hj, c.vj, 0, 0, 0, c.colour.A);
    EXPECT_EQ(FirstDifference(got, want), "");
  }
  // The offset moves the label: without it the painting differs.
  MButtonParams look = SixAppearances();
  look.Enabled.LabelOffset = {-1, -1};
  TestSurface moved(58, 26), still(58, 26);
  PaintTextButton(moved.cr(), {0, 0, 58, 26}, look, 1, EHorizJustification::Left, EVertJustification::Top, label);
  look.Enabled.LabelOffset = {0, 0};
  PaintTextButton(still.cr(), {0, 0, 58, 26}, look, 1, EHorizJustification::Left, EVertJustification::Top, label);
  EXPECT_NE(FirstDifference(moved, still), "");
}

// The glossy painting's parts at the places its geometry gives: the drop
// shadow, the face, the darkening, the label in its box, the gloss over the
// inset upper half.
void GlossyByHand(cairo_t* cr, const TextLayout& label, const Box2d& r, float64 radius, const Box2d& labelBox,
                  bool gloss) {
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  CairoRoundedRectPath(cr, r.x + 2, r.y + 3, r.w, r.h, radius);
  cairo_fill(cr);
  BlurImageSurfaceRectToShadow(cairo_get_target(cr), {r.x + 2, r.y + 3, r.w, r.h}, 1.5);
  cairo_set_source_rgba(cr, 0.2, 0.5, 0.9, 1);
  CairoRoundedRectPath(cr, r.x, r.y, r.w, r.h, radius);
  cairo_fill(cr);
  const float64 xm = r.x + 0.5 * r.w;
  cairo_pattern_t* dark = cairo_pattern_create_linear(xm, r.y + 0.25 * r.h, xm, r.y + r.h + r.h / 10);
  cairo_pattern_add_color_stop_rgba(dark, 0, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(dark, 1, 0, 0, 0, 0.9f);
  cairo_set_source(cr, dark);
  CairoRoundedRectPath(cr, r.x, r.y, r.w, r.h, radius);
  cairo_fill(cr);
  cairo_pattern_destroy(dark);
  label.Draw(cr, labelBox, EHorizJustification::Left, EVertJustification::Top, 1, 1, 1, 1);
  if (!gloss) return;
  const float64 h2 = 0.5 * r.h - 3;
  cairo_pattern_t* g = cairo_pattern_create_linear(xm, r.y + 3 - h2 / 5, xm, r.y + 3 + h2 + h2 / 5);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 1, 0.2f);
  cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0.5f);
  cairo_set_source(cr, g);
  CairoRoundedRectPath(cr, r.x + 3, r.y + 3, r.w - 6, h2, h2 / 3);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

TEST(GlossyButtonPainting, ItsPartsLieWhereTheGeometrySays) {
  const TextLayout label = LaidOut("Go");
  const struct {
    const char* what;
    Box2d rect;
    float64 radius;
    MMargins margins;
    Point2d offset;
    float64 byHandRadius;
    Box2d labelBox;
    bool gloss;
  } kCases[] = {
      {"margins (20, 8, 20, 8) on 100 x 40", {4, 4, 100, 40}, 8, {20, 8, 20, 8}, {0, 0}, 8, {24, 12, 60, 24}, true},
      {"the label offset moves the box", {4, 4, 100, 40}, 8, {20, 8, 20, 8}, {-1, 2}, 8, {23, 14, 60, 24}, true},
      {"h = 6 has no gloss", {4, 4, 100, 6}, 2, {2, 0, 2, 0}, {0, 0}, 2, {6, 4, 96, 6}, false},
      {"a radius above half the box is half of its height", {4, 4, 100, 40}, 50, {20, 8, 20, 8}, {0, 0}, 20,
       {24, 12, 60, 24}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TestSurface got(120, 60), want(120, 60);
    DrawGlossyCairoButton(got.cr(), label, EHorizJustification::Left, EVertJustification::Top, c.rect, c.radius,
                          {0.2f, 0.5f, 0.9f, 1}, {2, 3}, 1.5, {1, 1, 1, 1}, c.margins, c.offset);
    GlossyByHand(want.cr(), label, c.rect, c.byHandRadius, c.labelBox, c.gloss);
    EXPECT_EQ(FirstDifference(got, want), "");
  }
}

// A look whose frame lines and label have colours of their own.
MGroupBoxFactory FrameLook(float64 bevel) {
  MGroupBoxFactory g = MakeStandardGroupBoxLook();
  g.Bevel = bevel;
  g.DarkShadowColour = {1, 0, 0, 1};
  g.HighLightColour = {0, 1, 0, 1};
  g.TextColour = {0, 0, 1, 1};
  return g;
}

TEST(GroupBoxPainting, TheFramesTopRunsThroughTheLabelsMiddleWithAGapForIt) {
  for (const char* text : {"Options", ""}) {
    SCOPED_TRACE(std::string("label \"") + text + "\"");
    const MGroupBoxFactory look = FrameLook(2);
    const TextLayout label = LaidOut(text);
    const Box2i e = label.GetPixelExtents();
    ASSERT_GT(e.h, 0) << "an empty label keeps one line";
    TestSurface s(140, 60);
    const int x = 3, y = 2;
    PaintGroupBox(s.cr(), {3, 2, 130, 50}, look, label);
    const int d = e.h / 2;
    const int g0 = x + 7, g1 = x + 7 + 2 + e.w + 2;
    auto red = [&](int px, int py) { return s.Channel(px, py, 2) == 255 && s.Channel(px, py, 1) == 0; };
    auto green = [&](int px, int py) { return s.Channel(px, py, 1) == 255 && s.Channel(px, py, 2) == 0; };
    // The top line: dark on row y + d, light on the row below, both cut
    // between the gap's ends.
    for (int px = x + 3; px < g0; ++px) EXPECT_TRUE(red(px, y + d)) << px;
    for (int px = x + 4; px < g0; ++px) EXPECT_TRUE(green(px, y + d + 1)) << px;
    for (int px = g0; px < g1; ++px) {
      EXPECT_FALSE(red(px, y + d)) << px;
      EXPECT_FALSE(green(px, y + d + 1)) << px;
    }
    for (int px = g1 + 1; px < x + 125; ++px) EXPECT_TRUE(red(px, y + d)) << px;
    // Left and right edges: dark at x and at x + w - 2, light one pixel to
    // the right of each; bottom dark at y + h - 2, light below.
    EXPECT_TRUE(red(x, 30));
    EXPECT_TRUE(green(x + 1, 30));
    EXPECT_TRUE(red(x + 128, 30));
    EXPECT_TRUE(green(x + 129, 30));
    EXPECT_TRUE(red(60, y + 48));
    EXPECT_TRUE(green(60, y + 49));
    // The label's ink from x + 9 on, in its own colour.
    int firstInk = -1;
    for (int px = 0; px < s.Width() && firstInk < 0; ++px)
      for (int py = y; py < y + e.h; ++py)
        if (s.Channel(px, py, 0) > 0 && s.Channel(px, py, 2) == 0 && s.Channel(px, py, 1) == 0) {
          firstInk = px;
          break;
        }
    if (*text) {
      EXPECT_GE(firstInk, x + 9);
      EXPECT_LE(firstInk, x + 11);
    } else {
      EXPECT_EQ(firstInk, -1);
    }
  }
}

TEST(GroupBoxPainting, ABevelCutsTheCornersAndNoneLeavesThemSquare) {
  const TextLayout label = LaidOut("");
  const int d = label.GetPixelExtents().h / 2;
  for (const float64 bevel : {0.0, 3.0}) {
    TestSurface s(80, 60);
    PaintGroupBox(s.cr(), {0, 0, 80, 60}, FrameLook(bevel), label);
    const bool square = bevel == 0;
    // The corner pixels of the dark frame: covered, or left out by the cut.
    for (const auto& corner : {std::pair{0, d}, std::pair{78, d}, std::pair{0, 58}, std::pair{78, 58}})
      EXPECT_EQ(s.Channel(corner.first, corner.second, 2) > 0, square)
          << bevel << " at " << corner.first << "," << corner.second;
  }
}

TEST(PanelPainting, TheModelsValuesPaintOneShadedFaceOverTheWholeView) {
  TestSurface got(60, 30), want(60, 30);
  CairoDrawShadedFace(want.cr(), {0, 0, 60, 30}, EShadowEffect::Lowered, EFaceLightingEffect::Flat, {1, 1, 1, 1}, 2);
  // TestBorder answers Lowered, Flat, white, bevel 2.
  CSpace space;
  CSpaceSwitch current(&space);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestBorder* m = TestBorder::Make(MMargins{4, 2, 4, 2});
  UBorderCtrlModel panel(m->AsBorder(), nullptr);
  panel.DrawBorder(got.cr(), {0, 0, 60, 30});
  EXPECT_EQ(FirstDifference(got, want), "");
  EXPECT_EQ(panel.GetLeftMargin(), 4);
  EXPECT_EQ(panel.GetBottomMargin(), 2);
}

}  // namespace
}  // namespace orvo::test
