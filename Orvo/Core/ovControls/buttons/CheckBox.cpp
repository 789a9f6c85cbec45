/*
 * Paints a check box from back to front: two outlines, the gradient fill, the tick and the label.
 * The draw state selects the appearance that gives colours and factors, while the geometry follows
 * from the box height and the look. The remaining functions make the factory and archive its look.
 */
#include "ovControls/buttons/CheckBox.h"

#include <cmath>

#include "ovControls/gen/CreateCheckBoxFactory.h"
#include "ovView/CairoDrawing.h"

namespace orvo {

void PaintCheckBox(cairo_t* cr, const Box2d& box, const MCheckBoxFactory& look, const TwoStateDrawState& s,
                   const TextLayout& label) {
  const MCheckBoxAppearance& a = ChooseAppearance(look, s);
  // For a box at 0, 0 with h = 25 and a proportion of 0.5, side is 12 and both bx and by are
  // trunc(6.5) = 6.
  const float64 side = std::trunc(look.ButtonProportion * box.h);
  const float64 bx = std::trunc(box.x + box.h / 2 - side / 2);
  const float64 by = std::trunc(box.y + box.h / 2 - side / 2);
  const ColourRGBA& c = a.BoxColour;

  const ColourRGBA outer = ScaleColourClamped(c, static_cast<float32>(a.BoundaryDarkShadow));
  CairoStrokeRectOutline(cr, outer.R, outer.G, outer.B, outer.A, bx, by, side, side);
  const ColourRGBA inner = ScaleColourClamped(c, static_cast<float32>(a.BoundaryHighLight));
  CairoStrokeRectOutline(cr, inner.R, inner.G, inner.B, inner.A, bx + 2, by + 2, side - 4, side - 4);

  // Each inset is taken off twice, which keeps the squares concentric: a side of 12 gives an inner
  // outline of 8 and a fill of 6.
  const float64 ix = bx + 3, iy = by + 3, is = side - 6;
  const ColourRGBA from = ScaleColour(c, static_cast<float32>(a.GradientTopLeft));
  const ColourRGBA to = ScaleColour(c, static_cast<float32>(a.GradientBottomRight));
  cairo_pattern_t* fill = cairo_pattern_create_linear(ix, iy, ix + is, iy + is);
  cairo_pattern_add_color_stop_rgba(fill, 0, from.R, from.G, from.B, from.A);
  cairo_pattern_add_color_stop_rgba(fill, 1, to.R, to.G, to.B, to.A);
  cairo_set_source(cr, fill);
  cairo_rectangle(cr, ix, iy, is, is);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);

  if (s.state) {
    const ColourRGBA& t = a.TickColour;
    cairo_set_source_rgba(cr, t.R, t.G, t.B, t.A);
    // The tick scales with the fill: for is = 10 it runs from (1, 6) through (4, 10) to (10, 0),
    // 2.5 wide.
    cairo_set_line_width(cr, 0.25 * is);
    cairo_move_to(cr, ix + 0.1 * is, iy + 0.6 * is);
    cairo_line_to(cr, ix + 0.4 * is, iy + is);
    cairo_line_to(cr, ix + is, iy);
    cairo_stroke(cr);
  }

  const ColourRGBA& text = look.TextColour;
  label.Draw(cr, TwoStateLabelArea(box, look.TextMargins), look.LabelHorizJust, look.LabelVertJust, text.R, text.G,
             text.B, text.A * c.A);
}

ptr<IViewFactory> CreateCheckBoxFactory(const MCheckBoxFactory& m) { return MakeRegisteredFactory<CheckBoxFactoryObject>(m); }

void SerialiseValue(Archive& ar, const CheckBoxFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, CheckBoxFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

}  // namespace orvo
