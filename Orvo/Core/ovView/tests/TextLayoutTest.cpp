// Text laid out with Pango on the measuring context: font descriptions from
// fonts, justification, the cursor and hit-test operations that text boxes
// build on, and text that is not well-formed UTF-8.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "guitest/GuiTest.h"
#include "ovView/TextLayout.h"

namespace orvo {
namespace {

// Before anything lays out text.
const bool kTestFonts = (guitest::UseTestFonts(), true);

TEST(Justify, PlacesContentInABoxAlongEachAxis) {
  using H = EHorizJustification;
  using V = EVertJustification;
  const struct {
    Box2d box;
    Point2d size;
    H h;
    V v;
    Box2d expected;
  } kCases[] = {
      {{0, 0, 25, 25}, {10, 10}, H::Centre, V::Centre, {7, 7, 10, 10}},  // floor of 7.5
      {{5, 5, 20, 30}, {3, 4}, H::Left, V::Top, {5, 5, 3, 4}},
      {{5, 5, 20, 30}, {3, 4}, H::Right, V::Bottom, {22, 31, 3, 4}},
      {{5, 5, 20, 30}, {3, 4}, H::Stretch, V::Stretch, {5, 5, 20, 30}},
      {{5, 5, 20, 30}, {3, 400}, H::Centre, V::Centre, {13, -180, 3, 400}},  // larger than the box: overhangs
      {{0, 0, 10, 10}, {3, 3}, static_cast<H>(9), static_cast<V>(-1), {0, 0, 3, 3}},
  };
  for (const auto& c : kCases) EXPECT_EQ(JustifyInBox(c.box, c.size, c.h, c.v), c.expected) << c.expected.x;

  const struct {
    int32 j;
    JustifiedRange expected;
  } kRanges[] = {{0, {10, 14}}, {1, {13, 17}}, {2, {16, 20}}, {3, {10, 20}}, {4, {10, 14}}};
  for (const auto& r : kRanges) {
    const JustifiedRange got = JustifyRange(r.j, 10, 20, 4);
    EXPECT_EQ(got.start, r.expected.start) << r.j;
    EXPECT_EQ(got.end, r.expected.end) << r.j;
  }
}

TEST(FontDescription, CopiesTheFontAndKeepsValuesFromPeersInRange) {
  const struct {
    const char* family;
    float64 size;
    int32 style, variant, weight, stretch;
    int expectedSize;
    PangoStyle style_;
    PangoVariant variant_;
    int weight_;
    PangoStretch stretch_;
    const char* expectedFamily;
  } kCases[] = {
      {"Tahoma", 12.7, 2, 1, 700, 2, 13004, PANGO_STYLE_ITALIC, PANGO_VARIANT_SMALL_CAPS, 700,
       PANGO_STRETCH_CONDENSED, "Tahoma"},
      {"A\xFF" "b", std::nan(""), 7, -1, 5000, 9, 0, PANGO_STYLE_NORMAL, PANGO_VARIANT_NORMAL, 1000,
       PANGO_STRETCH_NORMAL, "A?b"},
      {"", 1e300, 0, 0, 10, 8, 1000 * 1024, PANGO_STYLE_NORMAL, PANGO_VARIANT_NORMAL, 100,
       PANGO_STRETCH_ULTRA_EXPANDED, ""},
      {"x", -3, 1, 0, 400, 4, 0, PANGO_STYLE_OBLIQUE, PANGO_VARIANT_NORMAL, 400, PANGO_STRETCH_NORMAL, "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expectedSize);
    MFont font;
    font.Family = xstring(c.family);
    font.Size = c.size;
    font.Style = static_cast<EFontStyle>(c.style);
    font.Variant = static_cast<EFontVariant>(c.variant);
    font.Weight = static_cast<EFontWeight>(c.weight);
    font.Stretch = static_cast<EFontStretch>(c.stretch);
    PangoFontDescriptionHolder holder;
    SetPangoFontDescription(holder, font);
    EXPECT_EQ(pango_font_description_get_size(holder.description), c.expectedSize);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(holder.description));
    EXPECT_EQ(pango_font_description_get_style(holder.description), c.style_);
    EXPECT_EQ(pango_font_description_get_variant(holder.description), c.variant_);
    EXPECT_EQ(static_cast<int>(pango_font_description_get_weight(holder.description)), c.weight_);
    EXPECT_EQ(pango_font_description_get_stretch(holder.description), c.stretch_);
    const char* family = pango_font_description_get_family(holder.description);
    EXPECT_STREQ(family ? family : "", c.expectedFamily);
  }
}

class TextLayoutTest : public ::testing::Test {
 protected:
  // A layout of the text in the tests' font at 20 pixels.
  static TextLayout Make(const std::string& text) {
    MFont font;
    font.Family = xstring("Tahoma");
    font.Size = 20;
    return TextLayout::Create(font, text.data(), static_cast<int32>(text.size()));
  }
  // The middle of a line's logical extents, in pixels from the top.
  static float64 LineMiddle(const TextLayout& t, int line) {
    PangoLayoutIter* it = pango_layout_get_iter(t.layout);
    for (int i = 0; i < line; ++i) pango_layout_iter_next_line(it);
    PangoRectangle r;
    pango_layout_iter_get_line_extents(it, nullptr, &r);
    pango_layout_iter_free(it);
    return (r.y + r.height / 2.0) / PANGO_SCALE;
  }
};

TEST_F(TextLayoutTest, TheMeasuringContextIsOnePixelOfARGB32) {
  cairo_surface_t* s = cairo_get_target(GetMeasuringContext());
  EXPECT_EQ(cairo_image_surface_get_width(s), 1);
  EXPECT_EQ(cairo_image_surface_get_height(s), 1);
  EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
  TextLayout t = Make("Zo\xC3\xAB 12");
  EXPECT_EQ(t.textLength, 7);
  const Box2i extents = t.GetPixelExtents();
  EXPECT_GT(extents.w, 40);
  EXPECT_GT(extents.h, 18);
}

TEST_F(TextLayoutTest, CursorsStopAtTheEndsAndStepOverWholeCharacters) {
  TextLayout t = Make("Zo\xC3\xAB 12");  // Zoë 12: 'ë' is bytes 2 and 3
  EXPECT_EQ(t.CursorLeft(0), 0);
  EXPECT_EQ(t.CursorRight(7), 7);
  EXPECT_EQ(t.CursorRight(2), 4);
  EXPECT_EQ(t.CursorLeft(4), 2);
  EXPECT_EQ(t.CursorRight(6), 7);
  EXPECT_EQ(t.CursorLeft(99), 6);  // an index beyond the text counts from its end
}

TEST_F(TextLayoutTest, LinesAndPointsMapToIndexes) {
  TextLayout t = Make("ab\ncde\nf");
  ASSERT_EQ(pango_layout_get_line_count(t.layout), 3);
  EXPECT_EQ(t.IndexToLine(0), 0);
  EXPECT_EQ(t.IndexToLine(4), 1);
  EXPECT_EQ(t.IndexToLine(8), 2);
  // Up from the first line and down from the last stay.
  EXPECT_EQ(t.MoveCursorLines(1, -1), 1);
  EXPECT_EQ(t.MoveCursorLines(8, 1), 8);
  EXPECT_EQ(t.MoveCursorLines(4, std::numeric_limits<int32>::max()), 4);
  EXPECT_EQ(t.MoveCursorLines(1, 1), 4);  // below 'b': between 'c' and 'd'
  EXPECT_EQ(t.MoveCursorLines(6, -1), 2);  // past the end of "ab"

  // Right of a line's end: after its last character.
  EXPECT_EQ(t.XYToIndex({1000, LineMiddle(t, 0)}), 2);
  EXPECT_EQ(t.XYToIndex({1000, LineMiddle(t, 1)}), 6);
  EXPECT_EQ(t.XYToIndex({1000, LineMiddle(t, 2)}), 8);
  EXPECT_EQ(t.XYToIndex({-50, LineMiddle(t, 1)}), 3);
  EXPECT_EQ(t.XYToIndex({std::nan(""), -1e300}), 0);
  // A point in the second half of a character: after it.
  PangoRectangle c;
  pango_layout_index_to_pos(t.layout, 4, &c);  // 'd'
  const float64 y = LineMiddle(t, 1);
  EXPECT_EQ(t.XYToIndex({(c.x + c.width * 0.25) / PANGO_SCALE, y}), 4);
  EXPECT_EQ(t.XYToIndex({(c.x + c.width * 0.75) / PANGO_SCALE, y}), 5);

  // The cursor moved by a line height lands on the next line.
  const float64 lineHeight = LineMiddle(t, 1) - LineMiddle(t, 0);
  EXPECT_EQ(t.IndexAtCursorOffset(1, 0, lineHeight), 4);
  EXPECT_EQ(t.IndexAtCursorOffset(4, 0, 0), 4);
}

TEST_F(TextLayoutTest, AdvanceByTrailingStepsCharactersAndNeverPassesTheEnd) {
  TextLayout t = Make("Zo\xC3\xAB\xF0\x9F\x98\x80" "1");  // Z o ë 😀 1: 9 bytes
  ASSERT_EQ(t.textLength, 9);
  const struct {
    int32 index, n, expected;
  } kCases[] = {
      {-1, 1, -1},
      {std::numeric_limits<int32>::max(), 1, std::numeric_limits<int32>::max()},
      {0, 0, 0},
      {1, 1, 2},
      {2, 1, 4},
      {2, 2, 8},
      {4, 1, 8},
      {8, 1, 9},
      {8, 40, 9},
      {9, 1, 9},
      {50, 1, 9},
  };
  for (const auto& c : kCases) EXPECT_EQ(t.AdvanceByTrailing(c.index, c.n), c.expected) << c.index << "+" << c.n;
}

TEST_F(TextLayoutTest, IllFormedTextReachesPangoWithItsOffsetsKept) {
  // Pango would cut this text at the bad byte, or at the NUL.
  const std::string text("a\xFF" "b\0c\xE2\x82", 7);
  TextLayout t = Make(text);
  EXPECT_EQ(t.textLength, 7);
  EXPECT_STREQ(pango_layout_get_text(t.layout), "a?b?c??");
  EXPECT_EQ(t.CursorRight(1), 2);
  EXPECT_EQ(t.CursorLeft(7), 6);
  t.SetText(nullptr, 0);
  EXPECT_EQ(t.textLength, 0);
  EXPECT_EQ(t.CursorRight(0), 0);
}

TEST_F(TextLayoutTest, DrawingPlacesTheLogicalExtentsInTheBox) {
  TextLayout t = Make("Zo\xC3\xAB 12");
  const Box2i extents = t.GetPixelExtents();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 60);
  cairo_t* cr = cairo_create(s);
  t.Draw(cr, {0, 0, 200, 60}, EHorizJustification::Centre, EVertJustification::Centre, 0, 0, 0, 1);
  cairo_surface_flush(s);
  // Ink lies within the centred logical rectangle, and on both sides of the
  // middle.
  const Box2d placed = JustifyInBox({0, 0, 200, 60}, {static_cast<float64>(extents.w),
                                                       static_cast<float64>(extents.h)},
                                    EHorizJustification::Centre, EVertJustification::Centre);
  int inkLeft = 200, inkRight = -1, outside = 0;
  const unsigned char* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x) {
      if (data[y * cairo_image_surface_get_stride(s) + x * 4 + 3] == 0) continue;
      inkLeft = std::min(inkLeft, x);
      inkRight = std::max(inkRight, x);
      if (x < placed.x - 1 || x > placed.x + placed.w || y < placed.y - 1 || y > placed.y + placed.h) ++outside;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_LT(inkLeft, 100);
  EXPECT_GT(inkRight, 100);
  EXPECT_NEAR((inkLeft + inkRight) / 2.0, 100, 6);

  t.DrawOutline(cr, {0, 0, 200, 60}, EHorizJustification::Left, EVertJustification::Top, 1.5, 1, 0, 0, 1);
  EXPECT_DOUBLE_EQ(cairo_get_line_width(cr), 1.5);
  cairo_path_t* path = cairo_copy_path(cr);  // kept for a fill
  EXPECT_GT(path->num_data, 10);
  cairo_path_destroy(path);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace
}  // namespace orvo
