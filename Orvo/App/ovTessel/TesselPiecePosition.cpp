#include "ovTessel/TesselPiecePosition.h"

#include <cstring>

namespace orvo {
namespace {

void Put32(octet* p, float64 v) {
  const auto f = static_cast<float32>(v);
  std::memcpy(p, &f, 4);
}

float64 Get32(const octet* p) {
  float32 f;
  std::memcpy(&f, p, 4);
  return f;
}

}  // namespace

void SerialiseValue(Archive& ar, const TesselPiecePosition& v) {
  octet bytes[kMovingPiecePositionSize];
  bytes[0] = static_cast<octet>(v.Mode);
  Put32(bytes + 1, v.Pos.x);
  Put32(bytes + 5, v.Pos.y);
  if (bytes[0] == 0) {
    ar.WriteBuffer(bytes, kRestingPiecePositionSize);
    return;
  }
  Put32(bytes + 9, v.Duration);
  Put32(bytes + 13, v.StartPos.x);
  Put32(bytes + 17, v.StartPos.y);
  Put32(bytes + 21, v.Curvature);
  ar.WriteBuffer(bytes, kMovingPiecePositionSize);
}

InputArchive DeserialiseValue(InputArchive in, TesselPiecePosition& v) {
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
  in.Require(kMovingPiecePositionSize);
  v.Duration = Get32(p + 9);
  v.StartPos = MPoint2d{Get32(p + 13), Get32(p + 17)};
  v.Curvature = Get32(p + 21);
  return in.Skip(kMovingPiecePositionSize);
}

}  // namespace orvo
