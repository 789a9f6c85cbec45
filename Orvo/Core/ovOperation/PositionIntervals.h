// The covered (deleted) positions of a vector's full history: every element
// ever inserted keeps its extended position, and erased ones become
// tombstones. A sorted list of disjoint half-open intervals converts between
// live indices (positions among the elements present) and extended
// positions, records deletions and shifts itself when elements are inserted.
#pragma once

#include <vector>

#include "ovUtils/Archive.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

// A half-open range [start, end) of positions.
struct PositionRange {
  int32 start = 0;
  int32 end = 0;
  friend bool operator==(const PositionRange&, const PositionRange&) = default;
};

class PositionIntervals {
 public:
  using Ranges = std::vector<PositionRange>;

  // The intervals, ascending by start; consecutive ones may touch.
  const Ranges& Intervals() const noexcept { return intervals_; }
  bool Empty() const noexcept { return intervals_.empty(); }

  // The number of uncovered positions below x (for a covered x, the live
  // index of its interval's start).
  int32 LiveIndexOf(int32 x) const noexcept;
  // The extended position of live index x: x plus the lengths of all
  // intervals whose live start is at or below x, so an index just past
  // covered positions lands after them.
  int32 ExtendedPositionOf(int32 x) const noexcept;

  // Adds [a, b), joining every interval it overlaps or touches.
  void Cover(int32 a, int32 b);
  // n >= 1: out := the parts of the extended range of live indices
  // [a, a + n) not yet covered, and the range becomes covered. n < 1: out is
  // emptied.
  void Delete(int32 a, int32 n, Ranges& out);
  // Opens n positions at extended position a, covered or not, shifting every
  // later interval by n.
  void InsertPositions(int32 a, int32 n, bool covered);
  // Appends to out the parts of the ascending ranges that no interval covers.
  void Difference(const Ranges& ranges, Ranges& out) const;

  void Clear() noexcept { intervals_.clear(); }
  friend bool operator==(const PositionIntervals&, const PositionIntervals&) = default;

  // Stored form: compact count; per interval the compact gap from the
  // previous interval's end (from 0 for the first) and the compact length.
  void Serialise(Archive& ar) const;
  // Intervals must be ascending, disjoint, at least one position long and
  // end within int32 (DeserialisationException otherwise). Unchanged when
  // this raises.
  InputArchive Deserialise(InputArchive in);

 private:
  // First interval from index i on whose end is at or above x (AtOrAbove) or
  // above x.
  std::size_t FirstEndAtOrAbove(int32 x) const noexcept;
  std::size_t FirstEndAbove(int32 x, std::size_t from = 0) const noexcept;
  void ShiftFrom(std::size_t i, int32 n);

  Ranges intervals_;
};

}  // namespace orvo
