// The keyboard focus of a control that keeps a caret (the text list box,
// the tree): taking the focus, the focus events the window sends, and
// whether the caret shows as focused. The level expects a transient
// HasKeyboardFocus below it (GetHasKeyboardFocus, SetHasKeyboardFocus).
//
// The control's HasKeyboardFocus is set only by its own taking of the
// focus (a press, or the TakeTheFocus event) and cleared by
// OnLoseViewFocus; gaining the view focus through the window sets nothing.
#pragma once

#include "ovControls/ViewMixins.h"

namespace orvo {

template <class Base>
class CaretMixin : public Base {
 public:
  using Base::Base;

  // Sets HasKeyboardFocus and, when linked, makes the control its window's
  // focus view with the keyboard focus.
  void TakeTheKeyboardFocus() {
    this->SetHasKeyboardFocus(true);
    TakeKeyboardFocus(this->AsView());
  }

  // The control's window, or null when it is not linked.
  IViewWindow* Window() {
    IViewContext* c = this->GetContext();
    return c ? c->viewWindow : nullptr;
  }

  // Whether the control and its window both have the keyboard focus.
  bool ShowsFocus() {
    if (!this->GetHasKeyboardFocus()) return false;
    IViewWindow* w = Window();
    return w && w->HasKeyboardFocus();
  }

  // The focus events of a linked control: TakeTheFocus takes the focus,
  // OnLoseViewFocus drops it, the other focus kinds are taken without
  // effect; a standard key event, and any event of a control that is not
  // linked, is not handled.
  bool OnFocusEvent(const WindowsKeyEvent& k) {
    if (!Window()) return false;
    switch (k.keyEventType) {
      case EKeyEventType::TakeTheFocus: TakeTheKeyboardFocus(); return true;
      case EKeyEventType::OnLoseViewFocus: this->SetHasKeyboardFocus(false); return true;
      case EKeyEventType::OnGainViewFocus:
      case EKeyEventType::OnLoseWindowFocus:
      case EKeyEventType::OnGainWindowFocus: return true;
      default: return false;
    }
  }
};

}  // namespace orvo
