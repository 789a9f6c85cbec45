/*
 * Wraps Pango layouts so that callers work in pixels and in byte offsets of their own text. Text
 * and font names are cleaned byte for byte before Pango sees them, which keeps those offsets
 * valid. Positions go to Pango as clamped indices or saturated units, and its answer, a
 * character's index plus a count of trailing characters, is turned back into one byte offset by
 * AdvanceByTrailing. Drawing first places the logical extents in a box by justification. Setting
 * text or font makes a layout when there is none, while drawing and measuring need one to exist
 * already.
 */
#include "ovView/TextLayout.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "ovUtils/Utf.h"

namespace orvo {

namespace {

// The measuring context over its four zeroed bytes, made by the static
// initialisation of the program and destroyed at its exit: the context,
// then the surface, then the bytes.
class MeasuringContext {
 public:
  MeasuringContext()
      : surface_(cairo_image_surface_create_for_data(bytes_, CAIRO_FORMAT_ARGB32, 1, 1, 4)),
        context_(cairo_create(surface_)) {}
  ~MeasuringContext() {
    cairo_destroy(context_);
    cairo_surface_destroy(surface_);
  }
  // A copy would destroy the same surface and context a second time.
  MeasuringContext(const MeasuringContext&) = delete;
  MeasuringContext& operator=(const MeasuringContext&) = delete;
  cairo_t* Get() const { return context_; }

 private:
  // Members are initialised in this order, which the constructor relies on: the surface is made
  // over the bytes and the context on the surface.
  alignas(4) unsigned char bytes_[4] = {};
  cairo_surface_t* surface_;
  cairo_t* context_;
};

const MeasuringContext gMeasuringContext;

// Pixels as Pango units: trunc(v * 1024), NaN as 0, within the int range.
int ToPangoUnits(float64 v) {
  // Truncates toward zero: 1.5 pixels give 1536 units and -0.5 gives -512. The range tests come
  // before the cast because converting an out-of-range double to int is undefined.
  const float64 units = v * PANGO_SCALE;
  if (!(units == units)) return 0;
  if (units <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (units >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(units);
}

// A byte index Pango may be given: within 0 ... textLength.
int ClampIndex(int32 index, int32 textLength) {
  if (index < 0) return 0;
  return index > textLength ? textLength : index;
}

// How many bytes the character of a lead byte takes (1 for a byte that
// leads nothing, so that a walk always moves on).
int LeadByteLength(unsigned char b) {
  // Tests run from the highest range down, so 0xE2 gives 3 and 0xC3 gives 2, while ASCII and
  // continuation bytes (0x80 to 0xBF) fall through to 1.
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// Returns only the corner where the layout's origin goes. The size that Stretch would give is
// dropped, so stretched text is drawn unscaled from the start of the box.
Point2d PlacedOrigin(PangoLayout* layout, const Box2d& box, EHorizJustification hj, EVertJustification vj) {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  const Box2d placed = JustifyInBox(box, Point2d{static_cast<float64>(logical.width),
                                                static_cast<float64>(logical.height)},
                                    hj, vj);
  return {placed.x, placed.y};
}

}  // namespace

cairo_t* GetMeasuringContext() { return gMeasuringContext.Get(); }

// ---------------------------------------------------------------------------
// Fonts

PangoFontDescriptionHolder::PangoFontDescriptionHolder() : description(pango_font_description_new()) {}
PangoFontDescriptionHolder::~PangoFontDescriptionHolder() { pango_font_description_free(description); }

void SetPangoFontDescription(PangoFontDescriptionHolder& holder, const MFont& font) {
  const xstring& familyText = font.Family;
  // Works on a copy, as the model's font is const. The family is handed over as a C string, so a
  // NUL inside it would end the name early; the real terminator is added after the replacements.
  std::vector<xchar> family(familyText.begin(), familyText.end());
  for (xchar& c : family)
    if (c == 0) c = '?';
  ReplaceIllFormedUtf8(family.data(), static_cast<ssize32>(family.size()), '?');
  family.push_back(0);
  pango_font_description_set_family(holder.description, family.data());

  float64 size = font.Size;
  // Written as a negated comparison so that NaN, for which every comparison is false, becomes 0
  // along with negative sizes.
  if (!(size > 0)) size = 0;
  if (size > kMaxFontPixels) size = kMaxFontPixels;
  // A size of 12.5 pixels becomes 12800 units; the cap above keeps the product far inside the int
  // range.
  pango_font_description_set_absolute_size(holder.description, static_cast<int>(size * PANGO_SCALE));

  // Compared as plain integers because the values may lie outside their enumerations; the casts to
  // Pango's types come only after the range checks.
  const int32 style = static_cast<int32>(font.Style);
  const int32 variant = static_cast<int32>(font.Variant);
  const int32 weight = static_cast<int32>(font.Weight);
  const int32 stretch = static_cast<int32>(font.Stretch);
  pango_font_description_set_style(holder.description,
                                   style >= 0 && style <= 2 ? static_cast<PangoStyle>(style) : PANGO_STYLE_NORMAL);
  pango_font_description_set_variant(
      holder.description, variant >= 0 && variant <= 1 ? static_cast<PangoVariant>(variant) : PANGO_VARIANT_NORMAL);
  pango_font_description_set_weight(holder.description, static_cast<PangoWeight>(weight < 100    ? 100
                                                                                 : weight > 1000 ? 1000
                                                                                                 : weight));
  pango_font_description_set_stretch(
      holder.description, stretch >= 0 && stretch <= 8 ? static_cast<PangoStretch>(stretch) : PANGO_STRETCH_NORMAL);
}

// ---------------------------------------------------------------------------
// Justification

JustifiedRange JustifyRange(int32 j, coord_t start, coord_t end, coord_t extent) {
  switch (j) {
    case 1: {
      // Floor rounds toward the start even below zero: in 0 to 10, an extent of 5 lands on 2 to 7,
      // and one of 13 on -2 to 11. Content larger than the range overhangs it and is not shrunk.
      const coord_t s = std::floor((start + end - extent) / 2);
      return {s, s + extent};
    }
    case 2:
      return {end - extent, end};
    case 3:
      return {start, end};
    default:
      return {start, start + extent};
  }
}

Box2d JustifyInBox(const Box2d& box, const Point2d& size, EHorizJustification hj, EVertJustification vj) {
  // Both enumerations are passed as the numbers JustifyRange switches on, so their values must
  // keep the order start, centre, end, stretch.
  const JustifiedRange h = JustifyRange(static_cast<int32>(hj), box.x, box.x + box.w, size.x);
  const JustifiedRange v = JustifyRange(static_cast<int32>(vj), box.y, box.y + box.h, size.y);
  return Box2d{h.start, v.start, h.end - h.start, v.end - v.start};
}

// ---------------------------------------------------------------------------
// TextLayout

TextLayout::TextLayout(TextLayout&& other) noexcept
    : layout(std::exchange(other.layout, nullptr)), textLength(std::exchange(other.textLength, 0)) {}

TextLayout& TextLayout::operator=(TextLayout&& other) noexcept {
  // Without this test, a self-move would release the layout and then keep null.
  if (this != &other) {
    Release();
    layout = std::exchange(other.layout, nullptr);
    textLength = std::exchange(other.textLength, 0);
  }
  return *this;
}

TextLayout TextLayout::Create() { return TextLayout(pango_cairo_create_layout(GetMeasuringContext()), 0); }

TextLayout TextLayout::Create(const MFont& font, const xchar* text, int32 n) {
  PangoFontDescriptionHolder description;
  SetPangoFontDescription(description, font);
  TextLayout t = Create();
  t.SetFont(description);
  t.SetText(text, n);
  return t;
}

void TextLayout::Release() {
  if (layout) g_object_unref(layout);
  layout = nullptr;
  textLength = 0;
}

void TextLayout::SetText(const xchar* text, int32 n) {
  // Move-assigning the new layout also resets textLength to 0, so the pair stays consistent.
  if (!layout) *this = Create();
  if (n <= 0 || !text) {
    pango_layout_set_text(layout, "", 0);
    textLength = 0;
    return;
  }
  // The caller's bytes are const, so the replacements are made in a copy. Each bad byte is
  // overwritten in place and the length remains n, so an index into the layout's text is also an
  // index into the caller's.
  std::vector<xchar> bytes(text, text + n);
  // Pango also stops at a NUL.
  for (xchar& c : bytes)
    if (c == 0) c = '?';
  ReplaceIllFormedUtf8(bytes.data(), n, '?');
  pango_layout_set_text(layout, bytes.data(), n);
  textLength = n;
}

void TextLayout::SetFont(const PangoFontDescriptionHolder& font) { SetFont(font.description); }

void TextLayout::SetFont(const PangoFontDescription* description) {
  if (!layout) *this = Create();
  pango_layout_set_font_description(layout, description);
}

void TextLayout::Draw(cairo_t* cr, const Box2d& box, EHorizJustification hj, EVertJustification vj, float32 r,
                      float32 g, float32 b, float32 a) const {
  const Point2d origin = PlacedOrigin(layout, box, hj, vj);
  cairo_set_source_rgba(cr, r, g, b, a);
  cairo_move_to(cr, origin.x, origin.y);
  pango_cairo_show_layout(cr, layout);
}

void TextLayout::DrawOutline(cairo_t* cr, const Box2d& box, EHorizJustification hj, EVertJustification vj,
                             float64 lineWidth, float32 r, float32 g, float32 b, float32 a) const {
  const Point2d origin = PlacedOrigin(layout, box, hj, vj);
  // Clears any path left on the context, which the stroke below would otherwise outline too.
  cairo_new_path(cr);
  cairo_move_to(cr, origin.x, origin.y);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_source_rgba(cr, r, g, b, a);
  pango_cairo_layout_path(cr, layout);
  cairo_stroke_preserve(cr);
}

Box2i TextLayout::GetPixelExtents() const {
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  return Box2i{logical.x, logical.y, logical.width, logical.height};
}

int32 TextLayout::IndexToLine(int32 index) const {
  int line = 0;
  // FALSE asks for the leading edge of the character at the index; the x position is not wanted
  // here.
  pango_layout_index_to_line_x(layout, ClampIndex(index, textLength), FALSE, &line, nullptr);
  return line;
}

int32 TextLayout::XYToIndex(const Point2d& p) const {
  int index = 0, trailing = 0;
  // Pango reports the character hit and, in trailing, how many characters to step past when the
  // point lies in its later half. Its return value, whether the point was inside the text, is
  // ignored because the nearest index is still given.
  pango_layout_xy_to_index(layout, ToPangoUnits(p.x), ToPangoUnits(p.y), &index, &trailing);
  return AdvanceByTrailing(index, trailing);
}

namespace {

// Shared by CursorLeft and CursorRight. Moving off the start makes Pango answer -1 and moving off
// the end the largest int; AdvanceByTrailing passes both through, and the outer clamp turns them
// into 0 and textLength.
int32 MoveVisually(const TextLayout& t, int32 index, int direction) {
  int newIndex = 0, newTrailing = 0;
  pango_layout_move_cursor_visually(t.layout, TRUE, ClampIndex(index, t.textLength), 0, direction, &newIndex,
                                    &newTrailing);
  return ClampIndex(t.AdvanceByTrailing(newIndex, newTrailing), t.textLength);
}

}  // namespace

int32 TextLayout::CursorLeft(int32 index) const { return MoveVisually(*this, index, -1); }
int32 TextLayout::CursorRight(int32 index) const { return MoveVisually(*this, index, 1); }

int32 TextLayout::MoveCursorLines(int32 index, int32 n) const {
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout, ClampIndex(index, textLength), FALSE, &line, &x);
  // Added in 64 bits, since a large n would overflow an int32 before the range check could refuse
  // it.
  const int64 target = int64{line} + n;
  if (target < 0 || target >= pango_layout_get_line_count(layout)) return index;
  PangoLayoutLine* l = pango_layout_get_line_readonly(layout, static_cast<int>(target));
  int newIndex = 0, trailing = 0;
  // The x found on the old line is looked up on the target line, so a shorter line gives a
  // position at its end.
  pango_layout_line_x_to_index(l, x, &newIndex, &trailing);
  return AdvanceByTrailing(newIndex, trailing);
}

int32 TextLayout::IndexAtCursorOffset(int32 index, float64 dx, float64 dy) const {
  PangoRectangle strong;
  pango_layout_get_cursor_pos(layout, ClampIndex(index, textLength), &strong, nullptr);
  // Pango's cursor rectangle is in its units and is converted to pixels here. A cursor at x 10240,
  // y 0, height 20480 and width 0 has its centre at (10, 10), and a dy of 20 then looks up (10,
  // 30).
  const float64 cx = (strong.x + strong.width / 2.0) / PANGO_SCALE;
  const float64 cy = (strong.y + strong.height / 2.0) / PANGO_SCALE;
  return XYToIndex(Point2d{cx + dx, cy + dy});
}

int32 TextLayout::AdvanceByTrailing(int32 index, int32 n) const {
  // These two are Pango's markers for before and after the text, not offsets, so they must not be
  // clamped or walked from.
  if (index < 0 || index == std::numeric_limits<int32>::max()) return index;
  const char* text = layout ? pango_layout_get_text(layout) : "";
  // The shorter of the two lengths bounds the walk, so it stays inside Pango's string even if
  // textLength was given larger to the adopting constructor.
  const int32 length = static_cast<int32>(std::min<size_t>(std::strlen(text), static_cast<size_t>(textLength)));
  int32 i = index > length ? length : index;
  // Steps over whole characters: in a text of 1-, 2- and 3-byte characters, index 1 with n = 2
  // goes to 3 and then 6. With n of 0 or less nothing moves.
  for (int32 k = 0; k < n && i < length; ++k) i += LeadByteLength(static_cast<unsigned char>(text[i]));
  return i > length ? length : i;
}

}  // namespace orvo
