// The look of the chat's texts, the message list's and the overlay's alike:
// a paragraph with margins of 9 by 5, a blue selection, a black caret
// blinking every 500 ms (the overlay's texts answer IsCaretEnabled false
// themselves), laid out at the width the row gives, fixed in height.
#pragma once

#include "ovControls/ovControls.gen.h"

namespace orvo {

template <class Base>
class ChatTextLookMixin : public Base {
 public:
  using Base::Base;
  ColourRGBA GetSelectBlendColour() { return ColourRGBA{0, 0, 1, 0.3f}; }
  ColourRGBA GetCaretColour() { return ColourRGBA{0, 0, 0, 1}; }
  int32 GetCaretBlinkMilliSec() { return 500; }
  MMargins GetTextMargins() { return MMargins{9, 5, 9, 5}; }
  bool IsCaretEnabled() { return true; }
  coord_t GetSuggestedTextWidth() { return -1; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::VariableWidthFixedHeight; }
};

}  // namespace orvo
