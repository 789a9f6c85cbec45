/*
 * Converts between a slider's value and its thumb position, and paints and drives the standard
 * slider with the result. LayoutSliderTravel maps the model's value to pixels and SliderValueAt
 * maps a pointer position back. Painting and mouse handling both start from a fresh
 * LayoutSliderTravel, so the thumb is grabbed where it is seen, give or take pixel rounding.
 * Between events the view keeps hover, capture and the grab, while the value stays with the model.
 * The factory functions at the end create sliders through the view factory registry.
 */
#include "ovControls/editors/SliderCtrl.h"

#include <algorithm>
#include <cmath>

#include "ovControls/buttons/PressButton.h"
#include "ovControls/gen/CreateHorizSliderCtrl.h"
#include "ovControls/gen/CreateSliderCtrlFactory.h"
#include "ovControls/gen/CreateVertSliderCtrl.h"
#include "ovView/CairoDrawing.h"
#include "ovView/gen/CreateViewUsingTheViewFactoryRegistry.h"

namespace orvo {

SliderTravel LayoutSliderTravel(coord_t start, coord_t end, float64 rangeMin, float64 rangeMax, float64 pos) {
  SliderTravel t;
  t.start = start;
  t.end = end;
  t.rangeMin = rangeMin;
  t.rangeMax = rangeMax;
  float64 v = pos;
  if (v < rangeMin) v = rangeMin;
  if (v > rangeMax) v = rangeMax;
  const float64 span = rangeMax - rangeMin;
  // A range of 0 to 10 on a travel of 5 to 105 gives 10 pixels per unit, so position 3 centres the
  // thumb at 35. A scale of 0 for an empty or infinite range avoids a useless division and leaves
  // the thumb at the start.
  t.scale = std::abs(span) > 1e-10 && std::isfinite(span) ? (end - start) / span : 0;
  coord_t c = (v - rangeMin) * t.scale + start;
  // Must come before the two clamps: NaN fails both comparisons and would pass through them.
  if (!std::isfinite(c)) c = start;
  if (c < start) c = start;
  if (c > end) c = end;
  t.centre = c;
  return t;
}

// Inverse of the layout, worked out from the ends because scale may be 0. With 0 to 10 on 5 to
// 105, q = 35 gives 3, and q = 200 gives 19.5, clamped to 10.
float64 SliderValueAt(const SliderTravel& t, coord_t q) {
  float64 v = (t.rangeMax - t.rangeMin) / (t.end - t.start) * (q - t.start) + t.rangeMin;
  if (v < t.rangeMin) v = t.rangeMin;
  if (v > t.rangeMax) v = t.rangeMax;
  return v;
}

ButtonState SliderThumbState(bool enabled, bool mouseOver, bool captured) {
  return MakeButtonState(enabled, mouseOver, captured, false);
}

// The result refers into look, which must outlive it.
const ColourRGBA& SliderThumbColour(const MSliderCtrlFactory& look, ButtonState bs) {
  if (!HasButtonBit(bs, EButtonState::Enabled)) return look.ThumbColourDisabled;
  if (HasButtonBit(bs, EButtonState::Depressed)) return look.ThumbColourDepressed;
  if (HasButtonBit(bs, EButtonState::KeyboardFocus)) return look.ThumbColourKeyboardFocus;
  if (HasButtonBit(bs, EButtonState::MouseOver)) return look.ThumbColourMouseOver;
  if (HasButtonBit(bs, EButtonState::MouseCaptured)) return look.ThumbColourCaptured;
  return look.ThumbColourEnabled;
}

// DrawAlong stacks these same lengths downwards from y; a part added there must be counted here
// too, or it falls outside the fixed thickness.
coord_t SliderThickness(const MSliderCtrlFactory& look) {
  return look.ThumbLenBehindSlot + look.SlotWidth + look.ThumbLenInFrontOfSlot + look.ThumbPointerLen +
         look.TicksMargin + look.TicksLen;
}

// ---- the standard slider

SliderCtrl::SliderCtrl(ptr<ISliderCtrlModel> model, SliderCtrlFactoryObject* factory)
    : RangesForSizeCapsMixin(model, factory) {}

coord_t SliderCtrl::GetSuggestedWidth() { return IsHorizontal() ? Look().Length : SliderThickness(Look()); }
coord_t SliderCtrl::GetSuggestedHeight() { return IsHorizontal() ? SliderThickness(Look()) : Look().Length; }

ESizeCaps SliderCtrl::GetSizeCaps() {
  return IsHorizontal() ? ESizeCaps::VariableWidthFixedHeight : ESizeCaps::FixedWidthVariableHeight;
}

// In view coordinates, as the mouse code needs. The inset of one half-width at both ends keeps the
// thumb inside: length 100 and half-width 5 give 5 to 95.
SliderTravel SliderCtrl::GetTravel() {
  const coord_t t = Look().ThumbHalfWidth;
  const coord_t length = IsHorizontal() ? GetAmbientViewWidth() : GetAmbientViewHeight();
  const ptr<ISliderCtrlModel>& m = Model();
  const float64 rangeMin = m.RangeMin();
  const float64 rangeMax = m.RangeMax();
  return LayoutSliderTravel(t, length - t, rangeMin, rangeMax, m.Pos());
}

void SliderCtrl::CairoDraw(cairo_t* cr, const Box2d& box) {
  if (IsHorizontal()) {
    DrawAlong(cr, box.x, box.y, box.w, box.h);
    return;
  }
  // The horizontal drawing reflected about the diagonal.
  cairo_save(cr);
  cairo_matrix_t transpose;
  // Maps (x, y) to (y, x). The box is passed with its sides swapped as well, so the two swaps
  // cancel and the drawing lands in the real box.
  cairo_matrix_init(&transpose, 0, 1, 1, 0, 0, 0);
  cairo_transform(cr, &transpose);
  DrawAlong(cr, box.y, box.x, box.h, box.w);
  cairo_restore(cr);
}

void SliderCtrl::DrawAlong(cairo_t* cr, float64 x, float64 y, float64 w, float64 h) {
  (void)h;
  const MSliderCtrlFactory& look = Look();
  const ptr<ISliderCtrlModel>& m = Model();
  const coord_t t = look.ThumbHalfWidth;
  const SliderTravel g = LayoutSliderTravel(x + t, x + w - t, m.RangeMin(), m.RangeMax(), m.Pos());

  const ButtonState bs = SliderThumbState(m.IsEnabled(), GetIsMouseOverThumb(), GetIsCapturedThumb());
  CairoDrawEtchedLine(cr, g.start, y + look.ThumbLenBehindSlot, g.end - g.start, look.SlotWidth);

  const ColourRGBA& c = SliderThumbColour(look, bs);
  // Rounded to whole pixels for sharp edges: a centre of 35.3 with half-width 5 puts the left edge
  // at 30.
  const float64 X = std::floor(g.centre - t + 0.5), Y = std::floor(y + 0.5), W = 2 * t;
  const float64 H1 = look.ThumbLenBehindSlot + look.SlotWidth + look.ThumbLenInFrontOfSlot;
  const float64 H2 = look.ThumbPointerLen;
  const float64 r = look.ThumbBevel;
  const float64 R = c.R, G = c.G, B = c.B, A = c.A;

  // Starts a fresh sub-path so that the first arc is not joined to an earlier current point. The
  // outline runs clockwise from the top right corner, through the tip, to the top left.
  cairo_new_sub_path(cr);
  cairo_arc(cr, X + W - r, Y + r, r, -M_PI / 2, 0);
  cairo_line_to(cr, X + W, Y + H1);
  cairo_line_to(cr, X + W / 2, Y + H1 + H2);
  cairo_line_to(cr, X, Y + H1);
  cairo_arc(cr, X + r, Y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_pattern_t* fill = cairo_pattern_create_linear(X, 0, X + W, 0);
  cairo_pattern_add_color_stop_rgba(fill, 0.0, 0.89 * R, 0.89 * G, 0.89 * B, A);
  cairo_pattern_add_color_stop_rgba(fill, 0.25, 0.985 * R, 0.985 * G, 0.985 * B, A);
  cairo_pattern_add_color_stop_rgba(fill, 1.0, 0.76 * R, 0.76 * G, 0.76 * B, A);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);

  cairo_set_line_width(cr, 1);
  // A line one unit wide centred on a half pixel fills one pixel column instead of blurring over
  // two.
  const float64 X1 = X + 0.5, Y1 = Y + 0.5, W1 = W - 1;
  cairo_set_source_rgba(cr, std::min(1.0, 0.85 * R), std::min(1.0, 0.85 * G), std::min(1.0, 0.85 * B), A);
  cairo_move_to(cr, X1, Y1 + H1);
  cairo_arc(cr, X1 + r, Y1 + r, r, M_PI, 3 * M_PI / 2);
  cairo_arc(cr, X1 + W1 - r, Y1 + r, r, -M_PI / 2, -M_PI / 4);
  cairo_stroke(cr);

  cairo_set_source_rgba(cr, std::min(1.0, 0.5 * R), std::min(1.0, 0.5 * G), std::min(1.0, 0.5 * B), A);
  cairo_new_sub_path(cr);
  // Continues from -45 degrees, where the paler edge stopped, so the two tones meet in the middle
  // of the corner.
  cairo_arc(cr, X1 + W1 - r, Y + r, r, -M_PI / 4, 0);
  cairo_line_to(cr, X1 + W1, Y + H1);
  cairo_line_to(cr, X1 + W1 / 2, Y + H1 + H2);
  cairo_stroke(cr);

  const int64 ticks = m.NumTicks();
  if (ticks <= 0) return;
  const ColourRGBA& tc = look.TicksColour;
  cairo_set_source_rgba(cr, tc.R, tc.G, tc.B, tc.A);
  const float64 top = y + H1 + H2 + look.TicksMargin;
  for (int64 i = 0; i < ticks; ++i) {
    // Uses the thumb's own mapping, so a tick lines up with the thumb at the same value: 3 in the
    // example range falls at 35, drawn at 35.5. Tick positions are not clamped to the range.
    const float64 xi = std::floor((m.TickPos(i) - g.rangeMin) * g.scale + g.start + 0.5) + 0.5;
    if (!std::isfinite(xi)) continue;
    cairo_move_to(cr, xi, top);
    cairo_line_to(cr, xi, top + look.TicksLen);
    cairo_stroke(cr);
  }
}

bool SliderCtrl::OnMouseEvent(MouseEvent& e) {
  SliderMouseRules rules;
  rules.halfWidth = Look().ThumbHalfWidth;
  // Gates hovering and new grabs only; a drag already under way continues until its release or a
  // capture loss.
  rules.takesMouse = Model().IsEnabled() && Model().IsMutable();
  return SliderMouseEvent(*this, e, rules, grab_);
}

// ---- factories

ptr<IViewFactory> CreateSliderCtrlFactory(const MSliderCtrlFactory& m) {
  return MakeRegisteredFactory<SliderCtrlFactoryObject>(m);
}

void SerialiseValue(Archive& ar, const SliderCtrlFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, SliderCtrlFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

// The orientation comes from the look of the factory found under this name, not from this
// function.
ptr<IView> CreateHorizSliderCtrl(ptr<ISliderCtrlModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("HorizSliderCtrl", &ISliderCtrlModel::GetReflectedInterface(), vm);
}

ptr<IView> CreateVertSliderCtrl(ptr<ISliderCtrlModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("VertSliderCtrl", &ISliderCtrlModel::GetReflectedInterface(), vm);
}

}  // namespace orvo
