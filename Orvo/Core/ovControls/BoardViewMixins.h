// Levels of a board-like view (a free desktop the user works on with the
// mouse and the keys):
//
// - FocusMixin: whether the view has the keyboard, in an independent node
//   "FocusMixin::HasKeyboardFocus", so that what is drawn with it is drawn
//   again when it changes. A press takes the focus (TakeTheFocus as well),
//   OnLoseViewFocus drops it.
// - VariableViewSizeMixin: any size, both axes free with priority 100, the
//   concrete class's GetSize() as the suggested size.
// - DragObjectMixin: whether a left press started a drag, until the release
//   or the loss of the mouse capture.
//
// GUI thread only, under the object-space lock of the window's event.
#pragma once

#include "ovControls/ViewMixins.h"
#include "ovObject/DGNode.h"
#include "ovView/MouseEvent.h"

namespace orvo {

template <class Base>
class FocusMixin : public Base {
 public:
  using Base::Base;

  bool GetHasKeyboardFocus() {
    focusNode_.ReadBarrier();
    return hasKeyboardFocus_;
  }
  void SetHasKeyboardFocus(bool v) {
    if (v == hasKeyboardFocus_) return;
    hasKeyboardFocus_ = v;
    focusNode_.InvalidateDependents();
  }
  // Sets the flag and makes the view its window's focus view.
  void TakeTheKeyboardFocus() {
    SetHasKeyboardFocus(true);
    TakeKeyboardFocus(this->AsView());
  }
  // The focus kinds of key event; false for a standard one.
  bool OnFocusEvent(const WindowsKeyEvent& k) {
    switch (k.keyEventType) {
      case EKeyEventType::TakeTheFocus: TakeTheKeyboardFocus(); return true;
      case EKeyEventType::OnLoseViewFocus: SetHasKeyboardFocus(false); return true;
      case EKeyEventType::OnGainViewFocus:
      case EKeyEventType::OnLoseWindowFocus:
      case EKeyEventType::OnGainWindowFocus: return true;
      default: return false;
    }
  }
  void OnDestroyView() {
    Base::OnDestroyView();
    focusNode_.Evict();
  }

 private:
  class Node final : public DGIndepNode {
   public:
    xstring GetDescription() override { return xstring("FocusMixin::HasKeyboardFocus"); }
  };
  bool hasKeyboardFocus_ = false;
  Node focusNode_;
};

template <class Base>
class VariableViewSizeMixin : public Base {
 public:
  using Base::Base;
  coord_t GetSuggestedWidth() { return this->Self().GetSize().x; }
  coord_t GetSuggestedHeight() { return this->Self().GetSize().y; }
  coord_t GetMinWidth() { return 0; }
  coord_t GetMaxWidth() { return kUnboundedViewSize; }
  coord_t GetMinHeight() { return 0; }
  coord_t GetMaxHeight() { return kUnboundedViewSize; }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthVariableHeight; }
  VarSizePriority GetVarWidthPriority() { return 100; }
  VarSizePriority GetVarHeightPriority() { return 100; }
};

template <class Base>
class DragObjectMixin : public Base {
 public:
  using Base::Base;
  bool IsDragging() const { return dragging_; }
  void SetDragging(bool v) { dragging_ = v; }

 private:
  bool dragging_ = false;
};

}  // namespace orvo
