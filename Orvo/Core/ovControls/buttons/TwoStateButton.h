// What the check box and the radio button share: a figure in the square at
// the left of the control (the box, the knob) and a label to its right; four
// appearances chosen by the model's enabled state and the mouse; a label
// laid out in the factory's font at its natural width, which gives the
// control its fixed size; and the press pattern, by which a press and a
// release over the enabled control ask the model to change the state.
//
// The levels expect the model level below them (ViewModelMixin with a
// model interface of IsEnabled, GetState, GetLabel and OnStateChanged, and a
// factory whose Params hold the look and whose font_description node holds
// the look's font) and the transient state (IsMouseCaptured, IsMouseOver,
// HasKeyboardFocus) between.
#pragma once

#include <cairo.h>

#include "ovControls/LabelLayout.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/PressButton.h"
#include "ovModel/gen/MMargins.h"
#include "ovObject/ModelMixin.h"
#include "ovView/TextLayout.h"

namespace orvo {

// What a two-state control is drawn from, read in this order (each read
// observed by the dependency graph).
struct TwoStateDrawState {
  bool enabled = false;
  bool state = false;
  bool mouseOver = false;
  bool mouseCaptured = false;
  bool keyboardFocus = false;
};

// The look's appearance for the draw state: Disabled when the model is not
// enabled; else Enabled, MouseOverXorCaptured or MouseOverAndCaptured by how
// many of mouse-over and mouse-captured hold.
template <class Look>
const auto& ChooseAppearance(const Look& look, const TwoStateDrawState& s) {
  if (!s.enabled) return look.Disabled;
  if (s.mouseOver && s.mouseCaptured) return look.MouseOverAndCaptured;
  if (s.mouseOver || s.mouseCaptured) return look.MouseOverXorCaptured;
  return look.Enabled;
}

// The label's area in the rectangle (x, y, w, h): right of the square of
// side h at its left, inside the text margins.
inline Box2d TwoStateLabelArea(const Box2d& box, const MMargins& m) {
  return Box2d{box.x + box.h + m.Left, box.y + m.Top, box.w - box.h - m.Left - m.Right,
               box.h - m.Top - m.Bottom};
}

// The size of a two-state control around its label's logical extents
// (width tw, height th): the square of side th, the label and the margins.
inline Point2d TwoStateSize(const Box2i& labelExtents, const MMargins& m) {
  const coord_t tw = labelExtents.w, th = labelExtents.h;
  return Point2d{tw + th + m.Left + m.Right, th + m.Top + m.Bottom};
}

// The label, the size and the drawing of a two-state control. Names gives
// the nodes' names (kTextLayoutNode, kSizeNode); the concrete class paints
// with PaintTwoState(cairo_t*, const Box2d&, const TwoStateDrawState&,
// const TextLayout&).
template <class Base, class Names>
class DrawTwoStateMixin : public LabelLayoutMixin<Base, Names> {
 public:
  using LabelLayoutMixin<Base, Names>::LabelLayoutMixin;

  void CairoDraw(cairo_t* cr, const Box2d& box) {
    const TwoStateDrawState s = ReadDrawState();
    this->Self().PaintTwoState(cr, box, s, this->GetTextLayout());
  }

  // The margins are read as they are (only the font and the label make the
  // size change).
  Point2d SizeAroundLabel(const Box2i& label) {
    return TwoStateSize(label, this->GetFactory().GetModel().Params.TextMargins);
  }

  TwoStateDrawState ReadDrawState() {
    TwoStateDrawState s;
    s.enabled = this->Model().IsEnabled();
    s.state = this->Model().GetState();
    s.mouseOver = this->GetIsMouseOver();
    s.mouseCaptured = this->GetIsMouseCaptured();
    s.keyboardFocus = this->GetHasKeyboardFocus();
    return s;
  }
};

// The press pattern of a two-state control: a click asks the model for the
// negation of the state it has at the release. The control never changes
// the state itself; clicks and double clicks do nothing more.
struct TellStateChange {
  template <class View>
  static void Send(View& v, EButtonEvent e) {
    if (e == EButtonEvent::EndPressed) v.Model().OnStateChanged(!v.Model().GetState());
  }
};

template <class Base>
using PressTwoStateMixin = PressPatternMixin<Base, TellStateChange>;

}  // namespace orvo
