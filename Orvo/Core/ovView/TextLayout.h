// Text laid out, measured, drawn and edited with Pango on Cairo, and content
// placed in a box by justification.
//
// Each text-bearing view keeps a TextLayout: a Pango layout made on the
// shared measuring context (GetMeasuringContext) and the byte length of its
// UTF-8 text. Pango measures in its units, 1024 to a pixel, and indexes text
// by UTF-8 bytes: every index here is a byte offset into the view's own
// text. Text from models may be ill-formed UTF-8, which Pango would cut at
// the first bad byte: SetText gives Pango a '?' for each byte of an
// ill-formed sequence instead, so that offsets stay the model's.
//
// GUI thread only (the measuring context and Pango's font map are the GUI
// thread's). Pango's headers stay in the sources: its types are only named
// here.
#pragma once

#include <cairo.h>

#include "ovGeom/Geom2D.h"
#include "ovModel/gen/EHorizJustification.h"
#include "ovModel/gen/EVertJustification.h"
#include "ovModel/gen/MFont.h"
#include "ovView/IView.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace orvo {

// The process's measuring context: a Cairo context on a 1 x 1 ARGB32 image
// surface, on which the layouts of views are made. Made at start-up and
// destroyed at exit.
cairo_t* GetMeasuringContext();

// Owns one Pango font description (empty when made).
class PangoFontDescriptionHolder {
 public:
  PangoFontDescriptionHolder();
  ~PangoFontDescriptionHolder();
  PangoFontDescriptionHolder(const PangoFontDescriptionHolder&) = delete;
  PangoFontDescriptionHolder& operator=(const PangoFontDescriptionHolder&) = delete;

  PangoFontDescription* description;
};

// Copies a font into the description: the family, the absolute size of
// Size pixels (trunc(Size * 1024) Pango units), style, variant, weight and
// stretch (Pango's numbering). Fonts come from replicated models: a size
// that is not a number counts as 0 and one beyond kMaxFontPixels as
// kMaxFontPixels, and style, variant, weight and stretch outside their
// ranges as Normal (weights are kept within 100 to 1000).
void SetPangoFontDescription(PangoFontDescriptionHolder& holder, const MFont& font);
inline constexpr float64 kMaxFontPixels = 1000;

// Where content of a size is placed in a box: Left (or Top) at the start,
// Centre on floor((start + end - size) / 2), so at whole pixels when the box
// is, Right (Bottom) at the end, Stretch over the whole box.
Box2d JustifyInBox(const Box2d& box, const Point2d& size, EHorizJustification hj, EVertJustification vj);
// The same along one axis for a justification 0 (start), 1 (centre), 2
// (end) or 3 (stretch): the range [start, end) of an extent placed in
// [rangeStart, rangeEnd). Any other value places it at the start.
struct JustifiedRange {
  coord_t start;
  coord_t end;
};
JustifiedRange JustifyRange(int32 justification, coord_t rangeStart, coord_t rangeEnd, coord_t extent);

// A Pango layout (a reference owned) and the byte length of its text.
// Moved, not copied.
class TextLayout {
 public:
  TextLayout() = default;
  // Adopts a reference to a layout holding textLength bytes of text.
  TextLayout(PangoLayout* layout, int32 textLength) : layout(layout), textLength(textLength) {}
  ~TextLayout() { Release(); }
  TextLayout(TextLayout&& other) noexcept;
  TextLayout& operator=(TextLayout&& other) noexcept;
  TextLayout(const TextLayout&) = delete;
  TextLayout& operator=(const TextLayout&) = delete;

  // A new layout on the measuring context, without text; or with a font and
  // n bytes of text.
  static TextLayout Create();
  static TextLayout Create(const MFont& font, const xchar* text, int32 n);
  // Drops the reference.
  void Release();

  // The text (n bytes of UTF-8, ill-formed sequences shown as '?'), and the
  // font; each makes the layout first when there is none.
  void SetText(const xchar* text, int32 n);
  void SetText(const xstring& text) { SetText(text.Data(), text.Length()); }
  void SetFont(const PangoFontDescriptionHolder& font);
  void SetFont(const PangoFontDescription* description);

  // Draws the layout filled with the colour, its logical extents placed in
  // the box by JustifyInBox (the layout's origin at the placed corner).
  void Draw(cairo_t* cr, const Box2d& box, EHorizJustification hj, EVertJustification vj, float32 r, float32 g,
            float32 b, float32 a) const;
  // Strokes the outlines of the glyphs, placed the same way, and keeps the
  // path, so that the caller can fill it afterwards.
  void DrawOutline(cairo_t* cr, const Box2d& box, EHorizJustification hj, EVertJustification vj,
                   float64 lineWidth, float32 r, float32 g, float32 b, float32 a) const;
  // The logical extents in pixels: (x, y, width, height).
  Box2i GetPixelExtents() const;

  // The line that holds the byte index.
  int32 IndexToLine(int32 index) const;
  // The index at a point (pixels), after the character when the point lies
  // in its second half, wherever the point lies.
  int32 XYToIndex(const Point2d& p) const;
  // The cursor one position to the left or right in display order, within
  // 0 ... textLength.
  int32 CursorLeft(int32 index) const;
  int32 CursorRight(int32 index) const;
  // The index at the same x n lines further down (up when n < 0); the index
  // itself when there is no such line.
  int32 MoveCursorLines(int32 index, int32 n) const;
  // The index at the centre of the cursor of `index` moved by (dx, dy)
  // pixels.
  int32 IndexAtCursorOffset(int32 index, float64 dx, float64 dy) const;
  // The index n characters after `index` (never past textLength); -1 and the
  // largest int32 (Pango's position after the text) stay as they are.
  int32 AdvanceByTrailing(int32 index, int32 n) const;

  PangoLayout* layout = nullptr;
  int32 textLength = 0;
};

}  // namespace orvo
