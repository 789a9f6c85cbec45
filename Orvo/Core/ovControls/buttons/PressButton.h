// What every button of the toolkit shares: the state bits it is drawn for
// and the press pattern that turns the mouse into button events for its
// model (press, release over it: a click; released elsewhere or the capture
// lost: an aborted press; the pointer coming and going: enter and leave).
//
// The levels expect the model level below them, whose model answers
// IsEnabled() (and OnButtonEvent(EButtonEvent) for the button events), and
// a transient state of IsMouseCaptured, IsMouseOver and HasKeyboardFocus
// between.
#pragma once

#include "ovControls/MouseCapture.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/ButtonState.h"
#include "ovControls/gen/EButtonEvent.h"
#include "ovControls/gen/EButtonState.h"

namespace orvo {

constexpr ButtonState ButtonBit(EButtonState b) { return static_cast<ButtonState>(b); }
constexpr bool HasButtonBit(ButtonState s, EButtonState b) { return (s & ButtonBit(b)) != 0; }

// The bits of the four values; Depressed is added when the pointer is over
// the button and the button holds the capture.
constexpr ButtonState MakeButtonState(bool enabled, bool mouseOver, bool mouseCaptured, bool keyboardFocus) {
  ButtonState s = 0;
  if (enabled) s |= ButtonBit(EButtonState::Enabled);
  if (mouseOver) s |= ButtonBit(EButtonState::MouseOver);
  if (mouseCaptured) s |= ButtonBit(EButtonState::MouseCaptured);
  if (keyboardFocus) s |= ButtonBit(EButtonState::KeyboardFocus);
  if (mouseOver && mouseCaptured) s |= ButtonBit(EButtonState::Depressed);
  return s;
}

// The button's state bits, read in the order enabled, over, captured,
// focus (each read observed by the dependency graph).
template <class View>
ButtonState ReadButtonState(View& v) {
  const bool enabled = v.Model().IsEnabled();
  const bool over = v.GetIsMouseOver();
  const bool captured = v.GetIsMouseCaptured();
  const bool focus = v.GetHasKeyboardFocus();
  return MakeButtonState(enabled, over, captured, focus);
}

// The press pattern: a left press over the enabled control captures the
// mouse; the left release while captured ends the capture, a click when the
// pointer is over the control. Tell (a policy of one static function
// template, Send(view, EButtonEvent)) passes on what happened: the pointer
// coming and going, the press, and its end as a click or an abort (released
// elsewhere, or the capture lost). Each transient field is written before
// the event that reports it is sent, so that a model reading the state
// while it handles the event sees the new one. The wheel goes on to the
// parents.
template <class Base, class Tell>
class PressPatternMixin : public Base {
 public:
  using Base::Base;

  bool OnMouseEvent(MouseEvent& e) {
    bool handled = false;
    if (e.type == EMouseEventType::LOSE_CAPTURE && this->GetIsMouseCaptured()) {
      this->SetIsMouseCaptured(false);
      Tell::Send(*this, EButtonEvent::AbortPressed);
      handled = true;
    }
    const bool over = e.isMouseInView && this->Model().IsEnabled() && (!e.captureView || this->GetIsMouseCaptured());
    if (over != this->GetIsMouseOver()) {
      this->SetIsMouseOver(over);
      Tell::Send(*this, over ? EButtonEvent::MouseEnter : EButtonEvent::MouseLeave);
    }
    if (IsLeftPress(e) && over) {
      this->SetIsMouseCaptured(true);
      e.CaptureMouse(this->AsView());
      Tell::Send(*this, EButtonEvent::BeginPressed);
      return true;
    }
    if (e.type == EMouseEventType::LBUTTON_UP && this->GetIsMouseCaptured()) {
      this->SetIsMouseCaptured(false);
      e.ReleaseMouse();
      Tell::Send(*this, over ? EButtonEvent::EndPressed : EButtonEvent::AbortPressed);
      return true;
    }
    if (handled) return true;
    if (!over) return false;
    return e.type != EMouseEventType::WHEEL;
  }
};

// Every event to the model's OnButtonEvent.
struct TellButtonEvents {
  template <class View>
  static void Send(View& v, EButtonEvent e) {
    v.Model().OnButtonEvent(e);
  }
};

template <class Base>
using PressButtonEventsMixin = PressPatternMixin<Base, TellButtonEvents>;

}  // namespace orvo
