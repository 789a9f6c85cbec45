/*
 * Reads and writes one piece position, whose first byte decides between the 9-byte and the 25-byte
 * form.
 */
#include "ovTessel/TesselPiecePosition.h"

#include <cstring>

namespace orvo {
namespace {

float64 Get32(const octet* p) {
  float32 f;
  std::memcpy(&f, p, 4);
  return f;
}

}  // namespace

void SerialiseValue(Archive& ar, const TesselPiecePosition& v) {
  // The larger size is passed as the bound; the end returned by PutValue shows whether 9 or 25
  // bytes were used.
  ar.WriteEach(&v, &v + 1, static_cast<std::size_t>(kMovingPiecePositionSize),
               [](octet* p, const TesselPiecePosition& e) { return PutValue(p, e); });
}

InputArchive DeserialiseValue(InputArchive in, TesselPiecePosition& v) {
  // The mode byte must be read before the full size is known, so only the smaller form is required
  // at first.
  in.Require(kRestingPiecePositionSize);
  const octet* p = in.GetCursor();
  v.Mode = p[0];
  v.Pos = MPoint2d{Get32(p + 1), Get32(p + 5)};
  if (p[0] == 0) {
    // Read in place over a moving element: the movement ends here too.
    v.Duration = -1;
    v.Curvature = 0;
    v.StartPos = MPoint2d{};
    return in.Skip(kRestingPiecePositionSize);
  }
  // Counts all 25 bytes from the same start, as nothing has been skipped yet.
  in.Require(kMovingPiecePositionSize);
  v.Duration = Get32(p + 9);
  v.StartPos = MPoint2d{Get32(p + 13), Get32(p + 17)};
  v.Curvature = Get32(p + 21);
  return in.Skip(kMovingPiecePositionSize);
}

}  // namespace orvo
