// What a text box tells its model with every key and mouse event
// (ITextBoxModel::OnKey, OnMouseEvent), so that the model may take the
// event first.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class TextLayout;

struct TextBoxEventInfo {
  // The view's layout, brought up to date.
  const TextLayout* layout = nullptr;
  // The anchor and the caret, each made no greater than the layout's text
  // length (-1: none).
  int64 caretPos1 = 0;
  int64 caretPos2 = 0;
  bool hasKeyboardFocus = false;
};

}  // namespace orvo
