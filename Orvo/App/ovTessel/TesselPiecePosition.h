// Where one piece of a puzzle lies, and how it is moving there.
//
// A resting piece has Mode 0 (EAnimationMode::None) and only Pos matters.
// A moving piece travels from StartPos to Pos over Duration, eased by Mode
// and bowed sideways by Curvature.
//
// Binary form: the low byte of Mode, then Pos as two float32; for a moving
// piece (that byte not 0) also Duration, StartPos x and y and Curvature as
// float32: 9 or 25 bytes. Values are narrowed to the nearest float32. A
// resting piece reads with the default movement members, whatever the
// element held before.
//
// Equality takes Mode, Pos, Duration and StartPos (IEEE: a NaN is unequal
// to everything) but not Curvature. There is no order and no printed form:
// an array of positions orders only by equality and prints its commas.
#pragma once

#include <cstring>

#include "ovGeom/gen/MPoint2d.h"
#include "ovObject/GeneratedTypes.h"
#include "ovTessel/gen/EAnimationMode.h"
#include "ovUtils/Archive.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

struct TesselPiecePosition {
  int32 Mode = 0;
  MPoint2d Pos{};
  float64 Duration = -1;
  float64 Curvature = 0;
  MPoint2d StartPos{};

  friend bool operator==(const TesselPiecePosition& a, const TesselPiecePosition& b) {
    return a.Mode == b.Mode && a.Pos.x == b.Pos.x && a.Pos.y == b.Pos.y && a.Duration == b.Duration &&
           a.StartPos.x == b.StartPos.x && a.StartPos.y == b.StartPos.y;
  }
};

// The bytes of one resting and one moving element.
inline constexpr int32 kRestingPiecePositionSize = 9;
inline constexpr int32 kMovingPiecePositionSize = 25;

// Writes the element's bytes at p, which has room for
// kMovingPiecePositionSize of them, and answers their end. Array writers
// put elements straight into the archive's buffer with it.
inline octet* PutValue(octet* p, const TesselPiecePosition& v) {
  const auto put = [&p](float64 x) {
    const auto f = static_cast<float32>(x);
    std::memcpy(p, &f, 4);
    p += 4;
  };
  const auto mode = static_cast<octet>(v.Mode);
  *p++ = mode;
  put(v.Pos.x);
  put(v.Pos.y);
  if (mode != 0) {
    put(v.Duration);
    put(v.StartPos.x);
    put(v.StartPos.y);
    put(v.Curvature);
  }
  return p;
}

void SerialiseValue(Archive& ar, const TesselPiecePosition& v);
InputArchive DeserialiseValue(InputArchive in, TesselPiecePosition& v);

}  // namespace orvo

namespace orvo::gen {

template <>
struct MinStoredSize<TesselPiecePosition>
    : std::integral_constant<std::size_t, static_cast<std::size_t>(kRestingPiecePositionSize)> {};
template <>
struct MaxStoredSize<TesselPiecePosition>
    : std::integral_constant<std::size_t, static_cast<std::size_t>(kMovingPiecePositionSize)> {};

}  // namespace orvo::gen
