// The answers of a text box's model whose text the user reads but never
// edits: not mutable, Enter accepted, keys and the mouse left to the box,
// and no edits.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

template <class Base>
class ImmutableTextBoxMixin : public Base {
 public:
  using Base::Base;
  bool IsMutable() { return false; }
  bool OnEnter() { return true; }
  bool OnKey(const TextBoxEventInfo&, const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(const TextBoxEventInfo&, MouseEvent&) { return false; }
  void InsertText(int64, const xchar*, int64) {}
  void DeleteText(int64, int64) {}
};

}  // namespace orvo
