/*
 * Live indices become extended positions by walking the sorted intervals and adding up covered
 * lengths. Delete converts a live range this way, reports its newly covered parts through
 * Difference and then merges it in with Cover. InsertPositions opens room instead: it grows, adds
 * or splits an interval and moves those behind it with ShiftFrom. The binary searches rely on the
 * ends ascending, so every change must keep the intervals non-empty, disjoint and in order.
 */
#include "ovOperation/PositionIntervals.h"

#include <algorithm>
#include <limits>

#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

constexpr int64 kMaxPosition = std::numeric_limits<int32>::max();

// Takes an int64 so that callers widen before adding; a sum beyond int32 then raises here instead
// of overflowing.
int32 CheckedPosition(int64 v) {
  if (v < 0 || v > kMaxPosition) throw ProgrammingErrorException("Vector position out of range");
  return static_cast<int32>(v);
}

}  // namespace

// Finds an interval that ends exactly at x, which FirstEndAbove skips. Cover and covered
// insertions need this one to join an interval they merely touch.
std::size_t PositionIntervals::FirstEndAtOrAbove(int32 x) const noexcept {
  return static_cast<std::size_t>(
      std::partition_point(intervals_.begin(), intervals_.end(), [x](const PositionRange& r) { return r.end < x; }) -
      intervals_.begin());
}

std::size_t PositionIntervals::FirstEndAbove(int32 x, std::size_t from) const noexcept {
  return static_cast<std::size_t>(std::partition_point(intervals_.begin() + static_cast<std::ptrdiff_t>(from),
                                                       intervals_.end(),
                                                       [x](const PositionRange& r) { return r.end <= x; }) -
                                  intervals_.begin());
}

void PositionIntervals::ShiftFrom(std::size_t i, int32 n) {
  for (; i < intervals_.size(); ++i) {
    intervals_[i].start = CheckedPosition(int64{intervals_[i].start} + n);
    intervals_[i].end = CheckedPosition(int64{intervals_[i].end} + n);
  }
}

int32 PositionIntervals::LiveIndexOf(int32 x) const noexcept {
  int64 covered = 0;
  for (const PositionRange& r : intervals_) {
    if (r.start >= x) break;
    // The min counts only the part below x. With [2, 4) and [6, 7), x = 6 gives 6 - 2 = 4, and x =
    // 3 gives 3 - 1 = 2.
    covered += std::min(r.end, x) - r.start;
  }
  return static_cast<int32>(x - covered);
}

int32 PositionIntervals::ExtendedPositionOf(int32 x) const noexcept {
  int64 covered = 0;
  for (const PositionRange& r : intervals_) {
    // With [2, 4) and [6, 7), live index 2 passes the first interval (2 - 0 is not above 2) and
    // stops at the second (6 - 2 = 4 is), giving 2 + 2 = 4.
    if (r.start - covered > x) break;  // the interval's live start
    covered += r.end - r.start;
  }
  return static_cast<int32>(std::min<int64>(x + covered, kMaxPosition));
}

void PositionIntervals::Cover(int32 a, int32 b) {
  if (a >= b) return;
  const std::size_t i = FirstEndAtOrAbove(a);
  if (i == intervals_.size()) {
    intervals_.push_back({a, b});
    return;
  }
  PositionRange& r = intervals_[i];
  if (b < r.start) {
    intervals_.insert(intervals_.begin() + static_cast<std::ptrdiff_t>(i), PositionRange{a, b});
    return;
  }
  r.start = std::min(r.start, a);
  if (r.end >= b) return;
  r.end = b;
  // Intervals ending at or before b are swallowed whole, and interval j is joined as well when it
  // starts at or before b. Covering [4, 9) over [2, 4), [6, 8), [9, 12) finds i = 0 and j = 2 and
  // leaves [2, 12).
  const std::size_t j = FirstEndAbove(b, i + 1);
  auto first = intervals_.begin() + static_cast<std::ptrdiff_t>(i + 1);
  if (j == intervals_.size()) {
    intervals_.erase(first, intervals_.end());
  } else if (b >= intervals_[j].start) {
    r.end = intervals_[j].end;
    intervals_.erase(first, intervals_.begin() + static_cast<std::ptrdiff_t>(j + 1));
  } else {
    intervals_.erase(first, intervals_.begin() + static_cast<std::ptrdiff_t>(j));
  }
}

void PositionIntervals::Delete(int32 a, int32 n, Ranges& out) {
  out.clear();
  if (n < 1) return;
  const int32 A = ExtendedPositionOf(a);
  const int32 B = ExtendedPositionOf(CheckedPosition(int64{a} + n));
  // Must run before Cover, after which nothing in the range would be left to report. With [2, 4)
  // covered, deleting live index 1 gives A = 1 and B = 4: out gets [1, 2) and the interval becomes
  // [1, 4).
  Difference(Ranges{{A, B}}, out);
  Cover(A, B);
}

void PositionIntervals::InsertPositions(int32 a, int32 n, bool covered) {
  if (n < 1) return;
  if (covered) {
    const std::size_t i = FirstEndAtOrAbove(a);
    const int32 end = CheckedPosition(int64{a} + n);
    if (i == intervals_.size()) {
      intervals_.push_back({a, end});
    } else if (a < intervals_[i].start) {
      intervals_.insert(intervals_.begin() + static_cast<std::ptrdiff_t>(i), PositionRange{a, end});
      ShiftFrom(i + 1, n);
    } else {
      // Here a lies inside the interval or on one of its edges, so the interval just lengthens: 3
      // positions at 4 turn [2, 6) into [2, 9).
      intervals_[i].end = CheckedPosition(int64{intervals_[i].end} + n);
      ShiftFrom(i + 1, n);
    }
    return;
  }
  std::size_t i = FirstEndAbove(a);
  if (i == intervals_.size()) return;
  // Uncovered positions split an interval they fall inside: 3 at 4 turn [2, 6) into [2, 4) and [7,
  // 9). An interval ending at a stays put; one starting at a moves whole.
  if (intervals_[i].start < a) {
    const PositionRange tail{a, intervals_[i].end};
    intervals_[i].end = a;
    intervals_.insert(intervals_.begin() + static_cast<std::ptrdiff_t>(++i), tail);
  }
  ShiftFrom(i, n);
}

void PositionIntervals::Difference(const Ranges& ranges, Ranges& out) const {
  std::size_t i = 0;
  for (const PositionRange& range : ranges) {
    int32 from = range.start;
    // The search resumes from the previous range's hit, which is why ranges must ascend.
    i = FirstEndAbove(from, std::min(i, intervals_.size()));
    for (std::size_t k = i; k < intervals_.size() && intervals_[k].start < range.end; ++k) {
      // from is the first position not yet accounted for. Range [1, 8) against [2, 4) and [6, 7)
      // yields [1, 2), [4, 6) and, after the loop, [7, 8).
      if (intervals_[k].start > from) out.push_back({from, intervals_[k].start});
      from = std::max(from, intervals_[k].end);
    }
    if (from < range.end) out.push_back({from, range.end});
  }
}

void PositionIntervals::Serialise(Archive& ar) const {
  ar.WriteCompactUInt32(static_cast<uint32>(intervals_.size()));
  int32 previous = 0;
  for (const PositionRange& r : intervals_) {
    ar.WriteCompactUInt32(static_cast<uint32>(r.start - previous));
    ar.WriteCompactUInt32(static_cast<uint32>(r.end - r.start));
    previous = r.end;
  }
}

InputArchive PositionIntervals::Deserialise(InputArchive in) {
  uint32 n;
  in = DecodeCount(in, n, 2);
  // Filled separately and swapped in at the end, so a raise leaves intervals_ as it was.
  Ranges read;
  read.reserve(n);
  int64 previous = 0;
  for (uint32 k = 0; k < n; ++k) {
    uint32 gap, length;
    in = DecodeCompactUInt32(in, gap);
    in = DecodeCompactUInt32(in, length);
    // Unsigned gaps keep the intervals ascending and disjoint without a check; a gap of 0 is
    // accepted and gives touching intervals. The int64 sums cannot overflow, as previous is at
    // most kMaxPosition.
    const int64 start = previous + gap, end = start + length;
    if (length == 0) ThrowDeserialisationException("Position interval of length 0");
    if (end > kMaxPosition) ThrowDeserialisationException("Position interval beyond the int32 range");
    read.push_back({static_cast<int32>(start), static_cast<int32>(end)});
    previous = end;
  }
  intervals_.swap(read);
  return in;
}

}  // namespace orvo
