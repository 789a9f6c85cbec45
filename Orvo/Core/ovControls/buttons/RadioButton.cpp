/*
 * Paints a radio button as concentric rings, a gradient slot, a dot for the true state and a
 * label, and makes and archives its factory. Slot and dot share one gradient fill whose parameters
 * are relative to the disc's radius, so the same look serves any size.
 */
#include "ovControls/buttons/RadioButton.h"
#include "ovControls/gen/CreateRadioButtonFactory.h"

#include <numbers>

namespace orvo {

namespace {

void StrokeCircle(cairo_t* cr, float64 cx, float64 cy, float64 radius, const ColourRGBA& c, float64 width) {
  // Cairo strokes a circle of no radius as a stray line.
  if (!(radius > 0)) return;
  // Without a new sub-path, Cairo would join a current point left by earlier drawing to the start
  // of the arc with a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, radius, 0, 2 * std::numbers::pi);
  cairo_set_source_rgba(cr, c.R, c.G, c.B, c.A);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

}  // namespace

void FillDiscWithRadialGradient(cairo_t* cr, float64 cx, float64 cy, float64 rho, const MRadialGradientParams& p) {
  // Written as a negation so that a NaN radius is turned away too.
  if (!(rho > 0)) return;
  // Offsets scale with the disc: with rho = 10, an InnerCentreX of -0.3 puts the inner centre 3
  // left of cx.
  cairo_pattern_t* pattern =
      cairo_pattern_create_radial(cx + p.InnerCentreX * rho, cy + p.InnerCentreY * rho, p.InnerRadius * rho,
                                  cx + p.OuterCentreX * rho, cy + p.OuterCentreY * rho, p.OuterRadius * rho);
  const ColourRGBA& i = p.InnerColour;
  const ColourRGBA& o = p.OuterColour;
  cairo_pattern_add_color_stop_rgba(pattern, 0, i.R, i.G, i.B, i.A);
  cairo_pattern_add_color_stop_rgba(pattern, 1, o.R, o.G, o.B, o.A);
  cairo_set_source(cr, pattern);
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, rho, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
}

void PaintRadioButton(cairo_t* cr, const Box2d& box, const MRadioButtonFactory& look, const TwoStateDrawState& s,
                      const TextLayout& label) {
  const MRadioButtonAppearance& a = ChooseAppearance(look, s);
  // With h = 20 and a proportion of 0.8, r is 8 and the slot's radius 6; a FillGain of 0.5 and a
  // FillOffset of 1 then give a dot of radius 4.
  const float64 r = look.ButtonProportion * box.h * 0.5;
  const float64 kx = box.x + box.h / 2, ky = box.y + box.h / 2;
  StrokeCircle(cr, kx, ky, r, a.BoundaryDarkShadow, 1.0);
  StrokeCircle(cr, kx, ky, r - 1, a.BoundaryHighLight, 1.0);
  StrokeCircle(cr, kx, ky, r - 2, a.BoundaryDarkShadow, 0.4);
  // The slot has the same radius as the thin ring, so it paints over the inner half of that stroke
  // and must follow it.
  FillDiscWithRadialGradient(cr, kx, ky, r - 2, a.Slot);
  if (s.state) FillDiscWithRadialGradient(cr, kx, ky, look.FillGain * (r - 2) + look.FillOffset, a.Fill);

  const ColourRGBA& text = a.TextColour;
  label.Draw(cr, TwoStateLabelArea(box, look.TextMargins), look.LabelHorizJust, look.LabelVertJust, text.R, text.G,
             text.B, text.A);
}

ptr<IViewFactory> CreateRadioButtonFactory(const MRadioButtonFactory& m) {
  return MakeRegisteredFactory<RadioButtonFactoryObject>(m);
}

void SerialiseValue(Archive& ar, const RadioButtonFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, RadioButtonFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

}  // namespace orvo
