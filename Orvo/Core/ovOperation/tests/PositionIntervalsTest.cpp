/*
 * Tests a list of half-open position ranges that stays sorted, with ranges joined where they
 * touch. A table drives the edits: each case builds its ranges, applies one edit and compares the
 * ranges left and the list of those newly deleted. The other tests check the conversions between
 * live indices and extended positions, and the stored bytes, where a refused input must leave the
 * old ranges in place.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ovOperation/PositionIntervals.h"
#include "ovUtils/Exceptions.h"
#include "ArchiveBytes.h"

namespace orvo {
namespace {

using Ranges = PositionIntervals::Ranges;

// Builds through Cover, so ranges that touch arrive joined: {1,3} and {3,4} become {1,4}.
PositionIntervals Of(const Ranges& ranges) {
  PositionIntervals p;
  for (const PositionRange& r : ranges) p.Cover(r.start, r.end);
  return p;
}

// Cover(2, 8) touches {1,2} at its end and takes in {3,4} and {6,7}, which gives {1,8}; {9,10}
// stays apart. Delete counts live positions: with {2,4} covered, live index 1 is position 1 and
// index 2 is position 4, so deleting two from index 1 reports {1,2} and {4,5}, and the ranges join
// to {1,5}.
TEST(PositionIntervalsTest, EditsTable) {
  struct Case {
    const char* what;
    Ranges before;
    std::function<void(PositionIntervals&, Ranges&)> edit;
    Ranges after;
    Ranges output;
  } cases[] = {
      {"cover between", {{1, 3}, {7, 9}}, [](auto& p, auto&) { p.Cover(5, 7); }, {{1, 3}, {5, 9}}, {}},
      {"cover joins both", {{1, 3}, {5, 9}}, [](auto& p, auto&) { p.Cover(3, 5); }, {{1, 9}}, {}},
      {"cover before all", {{5, 9}}, [](auto& p, auto&) { p.Cover(1, 3); }, {{1, 3}, {5, 9}}, {}},
      {"cover over several", {{1, 2}, {3, 4}, {6, 7}, {9, 10}}, [](auto& p, auto&) { p.Cover(2, 8); },
       {{1, 8}, {9, 10}}, {}},
      {"empty cover", {{1, 3}}, [](auto& p, auto&) { p.Cover(4, 4); }, {{1, 3}}, {}},
      {"uncovered insert splits", {{2, 6}}, [](auto& p, auto&) { p.InsertPositions(4, 2, false); },
       {{2, 4}, {6, 8}}, {}},
      {"uncovered insert at the end", {{2, 6}}, [](auto& p, auto&) { p.InsertPositions(6, 2, false); }, {{2, 6}}, {}},
      {"uncovered insert at the start shifts", {{2, 6}}, [](auto& p, auto&) { p.InsertPositions(2, 2, false); },
       {{4, 8}}, {}},
      {"covered insert extends", {{2, 6}}, [](auto& p, auto&) { p.InsertPositions(6, 2, true); }, {{2, 8}}, {}},
      {"covered insert before", {{2, 6}}, [](auto& p, auto&) { p.InsertPositions(0, 1, true); }, {{0, 1}, {3, 7}},
       {}},
      {"delete over nothing", {}, [](auto& p, auto& out) { p.Delete(2, 3, out); }, {{2, 5}}, {{2, 5}}},
      {"delete after tombstones", {{1, 3}}, [](auto& p, auto& out) { p.Delete(1, 1, out); }, {{1, 4}}, {{3, 4}}},
      {"delete across a tombstone", {{2, 4}}, [](auto& p, auto& out) { p.Delete(1, 2, out); }, {{1, 5}},
       {{1, 2}, {4, 5}}},
      {"delete nothing", {{2, 4}}, [](auto& p, auto& out) { p.Delete(1, 0, out); }, {{2, 4}}, {}},
  };
  for (const Case& c : cases) {
    PositionIntervals p = Of(c.before);
    // The entry {99,100} shows that Delete replaces what the list held. Cases that expect no
    // output start with an empty list instead.
    Ranges out{{99, 100}};
    if (c.output.empty()) out.clear();
    c.edit(p, out);
    EXPECT_EQ(p.Intervals(), c.after) << c.what;
    EXPECT_EQ(out, c.output) << c.what;
  }
}

TEST(PositionIntervalsTest, LiveAndExtendedPositions) {
  const PositionIntervals empty;
  EXPECT_EQ(empty.LiveIndexOf(7), 7);
  EXPECT_EQ(empty.ExtendedPositionOf(7), 7);
  const PositionIntervals p = Of({{1, 3}, {5, 6}});  // live: 0 | 1 2 | 3 4 | 5 | 6...
  EXPECT_EQ(p.LiveIndexOf(0), 0);
  EXPECT_EQ(p.LiveIndexOf(2), 1);  // covered: its interval's start
  EXPECT_EQ(p.LiveIndexOf(3), 1);
  // Positions 1, 2 and 5 are covered before 6, so its live index is 6 - 3 = 3.
  EXPECT_EQ(p.LiveIndexOf(6), 3);
  EXPECT_EQ(p.ExtendedPositionOf(0), 0);
  EXPECT_EQ(p.ExtendedPositionOf(1), 3);  // just past the covered run
  // The live positions are 0, 3, 4, 6 and on, so live index 3 is position 6.
  EXPECT_EQ(p.ExtendedPositionOf(3), 6);
  Ranges out;
  p.Difference({{0, 4}, {4, 8}}, out);
  // Each input range is cut on its own: {0,4} leaves {0,1} and {3,4}, and {4,8} leaves {4,5} and
  // {6,8}. Pieces that touch, such as {3,4} and {4,5}, are not joined.
  EXPECT_EQ(out, (Ranges{{0, 1}, {3, 4}, {4, 5}, {6, 8}}));
}

TEST(PositionIntervalsTest, StoredForm) {
  const PositionIntervals p = Of({{1, 3}, {3, 4}, {200, 201}});
  const Bytes bytes = WriteToBytes([&](Archive& ar) { p.Serialise(ar); });
  // Two ranges, {1,4} and {200,201}, each stored as the gap since the end of the one before and
  // its length: 1 and 3, then 200 - 4 = 196, which takes the two bytes 0x80 0xC4, and 1.
  EXPECT_EQ(bytes, (Bytes{0x02, 0x01, 0x03, 0x80, 0xC4, 0x01}));
  // Starts with another range, so that the read must replace the contents and not add to them.
  PositionIntervals back = Of({{9, 10}});
  EXPECT_TRUE(back.Deserialise(ArchiveOf(bytes)).AtEnd());
  EXPECT_EQ(back, p);
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { PositionIntervals().Serialise(ar); }), Bytes{0x00});
  EXPECT_TRUE(back.Deserialise(ArchiveOf(Bytes{0x00})).AtEnd());
  EXPECT_TRUE(back.Empty());

  const PositionIntervals before = Of({{1, 2}});
  const Bytes bad[] = {
      {0x01, 0x01, 0x00},                            // length 0
      {0x01, 0xF0, 0x7F, 0xFF, 0xFF, 0xFF, 0x01},    // ends past int32
  };
  for (const Bytes& b : bad) {
    PositionIntervals q = before;
    EXPECT_THROW(q.Deserialise(ArchiveOf(b)), DeserialisationException);
    EXPECT_EQ(q, before);
  }
  PositionIntervals q = before;
  // Three ranges are announced and one follows. The exception differs from the ones above, but
  // again q keeps what it had.
  EXPECT_THROW(q.Deserialise(ArchiveOf(Bytes{0x03, 0x01, 0x01})), EndOfStreamException);
  EXPECT_EQ(q, before);
}

}  // namespace
}  // namespace orvo
