#include "Tessel/puzzle/FreeSpaceGrid.h"

#include <algorithm>
#include <cmath>

namespace orvo {
namespace {

// Truncation towards zero of a value that may come from a peer's numbers:
// NaN gives 0 and anything beyond +-2^40 is held there, far outside every
// grid, so that the integer arithmetic of the searches cannot overflow.
int64 Trunc(float64 v) {
  constexpr float64 kLimit = 1099511627776.0;  // 2^40
  if (std::isnan(v)) return 0;
  if (v > kLimit) return static_cast<int64>(kLimit);
  if (v < -kLimit) return -static_cast<int64>(kLimit);
  return static_cast<int64>(v);
}

int64 Clamp(int64 v, int64 count) { return v < 0 ? 0 : v >= count ? count - 1 : v; }

}  // namespace

FreeSpaceGrid::FreeSpaceGrid(Point2d extent, int32 rows, int32 cols) : extent_(extent) {
  if (rows > 0 && cols > 0) {
    rows_ = rows;
    cols_ = cols;
    cells_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0);
  }
}

void FreeSpaceGrid::MarkBox(float64 margin, const Box2d& b) {
  if (cells_.empty()) return;
  const int64 c0 = Clamp(Trunc(b.x * cols_ / extent_.x + margin), cols_);
  const int64 c1 = Clamp(Trunc((b.x + b.w) * cols_ / extent_.x - margin), cols_);
  const int64 r0 = Clamp(Trunc(b.y * rows_ / extent_.y + margin), rows_);
  const int64 r1 = Clamp(Trunc((b.y + b.h) * rows_ / extent_.y - margin), rows_);
  for (int64 r = r0; r <= r1; ++r)
    for (int64 c = c0; c <= c1; ++c) cells_[static_cast<std::size_t>(r * cols_ + c)] = 1;
}

bool FreeSpaceGrid::IsFree(int32 col0, int32 row0, int32 col1, int32 row1) const {
  col0 = std::max(col0, 0);
  row0 = std::max(row0, 0);
  col1 = std::min(col1, cols_);
  row1 = std::min(row1, rows_);
  for (int32 r = row0; r < row1; ++r) {
    const uint8* row = cells_.data() + static_cast<std::size_t>(r) * cols_;
    for (int32 c = col0; c < col1; ++c)
      if (row[c] != 0) return false;
  }
  return true;
}

Point2d FreeSpaceGrid::FindFreeSpotOnRing(Point2d target, int32 a, int32 b, Point2d size) const {
  const Point2d none{-1, -1};
  if (cells_.empty()) return none;
  const float64 cellW = extent_.x / cols_, cellH = extent_.y / rows_;
  // The box's footprint in cells, split around a centre cell into a part
  // before (hb) and a part after (ha): the tested rectangle runs from the
  // centre minus hb to the centre plus ha, both inclusive.
  const int64 kw = std::max<int64>(Trunc(size.x * cols_ / extent_.x) + 1, 1);
  const int64 kh = std::max<int64>(Trunc(size.y * rows_ / extent_.y) + 1, 1);
  const int64 hbw = kw / 2, haw = kw - hbw;
  const int64 hbh = kh / 2, hah = kh - hbh;
  const int64 ct = Clamp(Trunc(target.x * cols_ / extent_.x), cols_);
  const int64 rt = Clamp(Trunc(target.y * rows_ / extent_.y), rows_);
  const int64 top = Clamp(rt - b, rows_), bottom = Clamp(rt + b, rows_);
  const int64 left = Clamp(ct - a, cols_), right = Clamp(ct + a, cols_);
  auto freeAround = [&](int64 cc, int64 rc) {
    return IsFree(static_cast<int32>(cc - hbw), static_cast<int32>(rc - hbh), static_cast<int32>(cc + haw + 1),
                  static_cast<int32>(rc + hah + 1));
  };
  auto columnFits = [&](int64 cc) { return cc - hbw >= 0 && cc + haw < cols_; };
  auto rowFits = [&](int64 rc) { return rc - hbh >= 0 && rc + hah < rows_; };

  // Left and right sides: the box lies against its rectangle's edge that
  // faces the target.
  if (columnFits(ct - a))
    for (int64 rc = top + hbh; rc <= bottom - hah; ++rc)
      if (freeAround(ct - a, rc)) return {static_cast<float64>(ct - a + haw + 1) * cellW - size.x, static_cast<float64>(rc - hbh) * cellH};
  if (columnFits(ct + a))
    for (int64 rc = top + hbh; rc <= bottom - hah; ++rc)
      if (freeAround(ct + a, rc)) return {static_cast<float64>(ct + a - hbw) * cellW, static_cast<float64>(rc - hbh) * cellH};
  // Top and bottom sides.
  if (rowFits(rt - b))
    for (int64 cc = left + hbw; cc <= right - haw; ++cc)
      if (freeAround(cc, rt - b)) return {static_cast<float64>(cc - hbw) * cellW, static_cast<float64>(rt - b + hah + 1) * cellH - size.y};
  if (rowFits(rt + b))
    for (int64 cc = left + hbw; cc <= right - haw; ++cc)
      if (freeAround(cc, rt + b)) return {static_cast<float64>(cc - hbw) * cellW, static_cast<float64>(rt + b - hbh) * cellH};
  return none;
}

Point2d FreeSpaceGrid::FindFreeSpotNear(Point2d target, Point2d size) const {
  const int32 rings = std::max(rows_, cols_);
  for (int32 j = 0; j < rings; ++j) {
    const Point2d spot = FindFreeSpotOnRing(target, j, j, size);
    if (spot.x >= 0) return spot;
  }
  return target;
}

}  // namespace orvo
