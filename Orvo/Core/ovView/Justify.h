// A child's justification in a cell or box, made from its two directions.
#pragma once

#include "ovView/gen/MJustify.h"

namespace orvo {

// Justified horizontally by h and vertically by v, neither direction
// optionally stretched and the aspect not preserved.
inline MJustify JustifyAs(EHorizJustification h, EVertJustification v) {
  MJustify j{};
  j.Horiz = h;
  j.Vert = v;
  return j;
}

}  // namespace orvo
