// Sizing work done in pieces under a lock that other threads wait for.
#pragma once

#include <algorithm>

#include "ovUtils/BasicTypes.h"

namespace orvo {

// The size of the next piece, for pieces that aim to take `aim` each: as
// many units as the last piece's pace fits in the aim (it did `done` units
// in `took`, both times in one unit), at least `fewest`, at most twice the
// last size `last` and at most `most`; the last size when nothing was done
// or no time passed. `fewest` is at most `last`.
inline int64 NextPacedSize(int64 last, int64 done, double took, double aim, int64 fewest, int64 most) noexcept {
  if (done <= 0 || took <= 0) return last;
  const double fit = static_cast<double>(done) * aim / took;
  const int64 largest = std::min(2 * last, most);
  return fit >= static_cast<double>(largest) ? largest : std::max(fewest, static_cast<int64>(fit));
}

}  // namespace orvo
