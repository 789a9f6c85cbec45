// The puzzle's shared state: piece positions and joins in their stored form,
// their comparisons and printed forms, the element setters of the piece
// arrays, boards of the oldest row, and whole puzzles and user states byte
// for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "TesselFixtures.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/EAnimationMode.h"
#include "ovTessel/gen/MBackdrop.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselPieceJoin.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/TesselPiecePosition.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::Made;
using test::ObjectForm;
using test::Printed;
using test::ReadObject;
using test::Written;

// One float32 as the archive writes it, low byte first, so F32(1) is 00 00 80 3F. The longer
// expected records are put together from these four-byte pieces.
Bytes F32(float32 v) {
  return Written([&](Archive& ar) { ar.WriteFloat32(v); });
}

// Only the position is set. Mode stays 0, which is what makes the stored form stop after x and y.
TesselPiecePosition Resting(float64 x, float64 y) {
  TesselPiecePosition p;
  p.Pos = MPoint2d{x, y};
  return p;
}

// Each number here is exact in float32, so a round trip through the stored form gives back the
// same float64 values. A value like 0.1 would come back changed and break the comparisons with
// Moving().
TesselPiecePosition Moving() {
  TesselPiecePosition p;
  p.Mode = static_cast<int32>(EAnimationMode::AccelThenDecel);
  p.Pos = MPoint2d{1, 2};
  p.Duration = 0.5;
  p.Curvature = 0.25;
  p.StartPos = MPoint2d{3, 4};
  return p;
}

DynArray<TesselPiecePosition> Positions(std::initializer_list<TesselPiecePosition> items) {
  DynArray<TesselPiecePosition> a;
  for (const auto& p : items) a.PushBack(p);
  return a;
}

DynArray<MTesselPieceJoin> Joins(std::initializer_list<MTesselPieceJoin> items) {
  DynArray<MTesselPieceJoin> a;
  for (const auto& j : items) a.PushBack(j);
  return a;
}

// Puzzles hold a map whose tree lives in the thread's object space.
using PuzzleModel = test::TesselObjects;

TEST_F(PuzzleModel, PositionsTravelAsFloat32WithTheMovementOnlyWhenMoving) {
  // One mode byte, then x and y: nine bytes in all. 10.25 is 00 00 24 41 and 20.5 is 00 00 A4 41.
  const Bytes resting = Hex("00 00 00 24 41 00 00 A4 41");
  // A non-zero mode adds four more floats, making 25 bytes: mode 4, Pos (1, 2), Duration 0.5,
  // StartPos (3, 4), Curvature 0.25. StartPos is stored before Curvature, unlike the order in
  // which Moving() sets them.
  const Bytes moving = Hex("04 00 00 80 3F 00 00 00 40 00 00 00 3F 00 00 40 40 00 00 80 40 00 00 80 3E");
  EXPECT_EQ(test::Serialised(Resting(10.25, 20.5)), resting);
  EXPECT_EQ(test::Serialised(Moving()), moving);

  // The movement fields are not in the nine bytes, so the reader has to supply their defaults,
  // among them a Duration of -1 rather than 0.
  const TesselPiecePosition r = test::ReadBack<TesselPiecePosition>(resting);
  EXPECT_EQ(r.Mode, 0);
  EXPECT_EQ(r.Pos.x, 10.25);
  EXPECT_EQ(r.Pos.y, 20.5);
  EXPECT_EQ(r.Duration, -1);
  EXPECT_EQ(r.Curvature, 0);
  EXPECT_EQ(r.StartPos.x, 0);
  EXPECT_EQ(r.StartPos.y, 0);
  const TesselPiecePosition m = test::ReadBack<TesselPiecePosition>(moving);
  EXPECT_TRUE(m == Moving());
  // Curvature needs its own check because equality of positions ignores it, as the "curvature
  // alone" case further down shows.
  EXPECT_EQ(m.Curvature, 0.25);

  // A resting element read over a moving one ends its movement.
  TesselPiecePosition over = Moving();
  // AtEnd proves that the reader took exactly the nine bytes and did not go on to look for
  // movement fields because the target was moving before.
  EXPECT_TRUE(DeserialiseValue(InputArchive(resting.data(), resting.size()), over).AtEnd());
  EXPECT_TRUE(over == Resting(10.25, 20.5));
  EXPECT_EQ(over.Curvature, 0);

  // Values narrow to the nearest float32; the mode travels as its low byte.
  EXPECT_EQ(test::ReadBack<TesselPiecePosition>(test::Serialised(Resting(0.1, -0.1))).Pos.x,
            static_cast<float64>(0.1f));
  TesselPiecePosition wide = Moving();
  wide.Mode = 0x105;
  EXPECT_EQ(test::Serialised(wide)[0], 0x05);
  EXPECT_EQ(test::ReadBack<TesselPiecePosition>(test::Serialised(wide)).Mode, 5);

  // Short input raises instead of reading past the end.
  for (const Bytes& cut : {Bytes(resting.begin(), resting.end() - 1), Bytes(moving.begin(), moving.end() - 1)}) {
    // The cuts leave 8 and 24 bytes, so each read runs out inside its last float: Pos.y for the
    // resting form, Curvature for the moving one.
    TesselPiecePosition p;
    EXPECT_THROW(DeserialiseValue(InputArchive(cut.data(), cut.size()), p), EndOfStreamException);
  }
}

// Arrays larger than an archive's buffer come out as their count and each
// element's bytes one after the other, as each element is written alone
// (the joins also as their generated writer writes one).
TEST_F(PuzzleModel, LongPieceArraysAreTheirElementsOneAfterAnother) {
  DynArray<TesselPiecePosition> positions;
  DynArray<MTesselPieceJoin> joins;
  // Both arrays hold 1000 elements, so the same count bytes start both expected forms.
  Bytes expected = Written([](Archive& ar) { ar.WriteCompactUInt32(1000); });
  Bytes expectedJoins = expected;
  for (int i = 0; i < 1000; ++i) {
    // Every third element moves, which mixes elements of 25 and 9 bytes. With 334 moving and 666
    // resting, the elements come to 8350 + 5994 = 14344 bytes after the count.
    TesselPiecePosition p = i % 3 == 0 ? Moving() : Resting(i * 0.5, -i * 0.25);
    // Shifting x by the index keeps the moving elements distinct, so a repeated or swapped one
    // would show up in the bytes.
    p.Pos.x += i;
    positions.PushBack(p);
    const Bytes mode{static_cast<octet>(p.Mode)};
    expected = Concat({expected, mode, F32(float32(p.Pos.x)), F32(float32(p.Pos.y))});
    if (p.Mode != 0)
      expected = Concat({expected, F32(float32(p.Duration)), F32(float32(p.StartPos.x)), F32(float32(p.StartPos.y)),
                         F32(float32(p.Curvature))});
    // The two remainders give all four combinations: i = 0 sets both sides, 1 neither, 2 only the
    // right, 5 only the bottom.
    const MTesselPieceJoin j{i % 2 == 0, i % 5 == 0};
    joins.PushBack(j);
    const Bytes alone = Written([&](Archive& ar) { SerialiseValue(ar, j); });
    EXPECT_EQ(alone, (Bytes{octet(j.JoinedOnRight), octet(j.JoinedOnBottom)}));
    expectedJoins = Concat({expectedJoins, alone});
  }
  // If the buffer grew past this size the comparisons below would still pass but no longer cover
  // an array that spans several buffers, so the test stops here instead.
  ASSERT_GT(expected.size(), 2 * Archive::kBufferSize);
  EXPECT_EQ(Written([&](Archive& ar) { gen::WriteField(ar, positions); }), expected);
  EXPECT_EQ(Written([&](Archive& ar) { gen::WriteField(ar, joins); }), expectedJoins);
  const Bytes both = Written([&](Archive& ar) {
    // The extra byte makes the arrays start at an odd offset in the buffer, and the positions then
    // follow whatever the joins left there.
    ar.WriteByte(7);
    gen::WriteField(ar, joins);
    gen::WriteField(ar, positions);
  });
  EXPECT_EQ(both, Concat({{7}, expectedJoins, expected}));
}

TEST_F(PuzzleModel, PieceArraysCompareAsTheirElementsAllow) {
  TesselPiecePosition bowed = Moving();
  bowed.Curvature = 3;
  TesselPiecePosition nan = Resting(std::numeric_limits<float64>::quiet_NaN(), 0);
  struct Case {
    const char* what;
    DynArray<TesselPiecePosition> a, b;
    bool equal;
  };
  // Elements missing from the shorter array count as defaults, which is why [] equals [default]
  // but not [(0,(1,0))]. NaN differs from itself, so an array holding one is unequal even to a
  // copy of itself.
  const Case positions[] = {
      {"[] and [default]", Positions({}), Positions({TesselPiecePosition{}}), true},
      {"[] and [(0,(1,0))]", Positions({}), Positions({Resting(1, 0)}), false},
      {"curvature alone", Positions({Moving()}), Positions({bowed}), true},
      {"a NaN", Positions({nan}), Positions({nan}), false},
  };
  for (const Case& c : positions) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    EXPECT_EQ(gen::Equal(c.a, c.b), c.equal) << c.what;
    // Positions have no order: neither array is less.
    EXPECT_FALSE(c.a < c.b) << c.what;
    EXPECT_FALSE(c.b < c.a) << c.what;
    // With no order to report, Order gives 1 for any unequal pair here; that 1 must not be read as
    // "greater".
    EXPECT_EQ(gen::Order(c.a, c.b), c.equal ? 0 : 1) << c.what;
  }

  const MTesselPieceJoin tf{true, false}, ff{false, false};
  // Joins do have an order, but only elements present in both arrays decide it. [] and [tf] share
  // none, so neither is less although they are unequal.
  EXPECT_FALSE(Joins({}) < Joins({tf}));
  EXPECT_FALSE(Joins({tf}) < Joins({}));
  EXPECT_TRUE(Joins({ff}) < Joins({tf}));
  EXPECT_FALSE(Joins({tf}) < Joins({ff}));
  // As with positions, the missing elements compare as defaults, here two joins with both sides
  // false.
  EXPECT_TRUE(Joins({}) == Joins({ff, ff}));

  // Puzzles that differ in their positions: unequal, and neither is less.
  Made<MTessel> a, b;
  b->SetPiecePositionsAt(0, Resting(1, 0));
  EXPECT_FALSE(*a == *b);
  EXPECT_FALSE(*a < *b);
  EXPECT_FALSE(*b < *a);
  // b now holds one default position and a holds none, yet the puzzles are equal: the length of
  // the array alone makes no difference.
  b->SetPiecePositionsAt(0, TesselPiecePosition{});
  EXPECT_TRUE(*a == *b);
  b->SetPieceJoinsAt(2, tf);
  EXPECT_FALSE(*a < *b) << "a difference past the common prefix is unordered";
  EXPECT_FALSE(*b < *a);
  // Element 0 now exists in both arrays and false sorts before true, so a is less even though its
  // joins are one long and b's are three.
  a->SetPieceJoinsAt(0, ff);
  b->SetPieceJoinsAt(0, tf);
  EXPECT_TRUE(*a < *b);
  EXPECT_FALSE(*b < *a);
}

TEST_F(PuzzleModel, PieceArraysPrintTheirJoinsAndOnlyTheCommasOfPositions) {
  // A position prints as nothing, so three of them leave just the two separating commas.
  EXPECT_EQ(test::Text([&](TextWriter& w) { gen::PrintField(w, Positions({Moving(), Resting(1, 2), Moving()})); }),
            "[,,]");
  EXPECT_EQ(test::Text([&](TextWriter& w) { gen::PrintField(w, Positions({})); }), "[]");
  EXPECT_EQ(test::Text([&](TextWriter& w) { gen::PrintField(w, Joins({{true, false}, {false, true}})); }),
            "[MTesselPieceJoin(1,0),MTesselPieceJoin(0,1)]");
}

TEST_F(PuzzleModel, ElementSettersGrowTheArrayAndReadsPastTheEndGiveTheDefault) {
  Made<MTessel> t;
  // Setting index 3 of an empty array makes it four long and fills 0 to 2 with defaults.
  t->SetPiecePositionsAt(3, Moving());
  ASSERT_EQ(t->GetPiecePositions().Count(), 4);
  EXPECT_TRUE(t->GetPiecePositionsAt(3) == Moving());
  EXPECT_TRUE(t->GetPiecePositionsAt(1) == TesselPiecePosition{});
  // The -1 shows that the gap was filled with constructed elements and not with zero bytes.
  EXPECT_EQ(t->GetPiecePositionsAt(1).Duration, -1);
  EXPECT_TRUE(t->GetPiecePositionsAt(100) == TesselPiecePosition{});
  EXPECT_EQ(t->GetPiecePositions().Count(), 4) << "a read grows nothing";
  t->SetPiecePositionsAt(0, Resting(5, 6));
  EXPECT_EQ(t->GetPiecePositions().Count(), 4);
  EXPECT_TRUE(t->GetPiecePositionsAt(0) == Resting(5, 6));
  t->SetPieceJoinsAt(1, MTesselPieceJoin{false, true});
  ASSERT_EQ(t->GetPieceJoins().Count(), 2);
  EXPECT_FALSE(t->GetPieceJoinsAt(0).JoinedOnBottom);
  EXPECT_TRUE(t->GetPieceJoinsAt(1).JoinedOnBottom);
  // A negative index is a programming error and throws; only indexes past the end grow the array.
  EXPECT_THROW(t->SetPieceJoinsAt(-1, MTesselPieceJoin{}), ProgrammingErrorException);
}

// What follows the board in a new puzzle's record.
Bytes NewTesselTail() {
  // These pieces come to 62 bytes. The 00 00 after the three int32 values are the counts of the
  // empty position and join arrays.
  return Concat({Bytes(9, 0), Hex("33 33 33 33 33 33 D3 3F  00 00 00 00 00 00 38 40"),
                 Hex("00 00 00 00  0A 00 00 00  0C 00 00 00"), Hex("00 00  01 01"), F32(0.2f), {0x00}, F32(0.9f),
                 F32(1.5f), F32(20), F32(1)});
}

// Two float64 values, 0.5625 and 2.5. The board stores them first in the newest row and last in
// the oldest.
const Bytes kAspects = Hex("00 00 00 00 00 00 E2 3F  00 00 00 00 00 00 04 40");

TEST_F(PuzzleModel, NewPuzzlesAndUserStatesInTheirStoredForm) {
  const Bytes backdrop = Concat({{0x01}, Bytes(9, 0), {0x01}, Bytes(12, 0), F32(1), F32(1), F32(1), F32(1)});
  const Bytes tessel = Concat({kAspects, backdrop, NewTesselTail()});
  // 16 bytes of aspects, 39 of backdrop and 62 of tail. The size check reports a wrong expectation
  // before the long byte comparison does.
  ASSERT_EQ(tessel.size(), 117u);
  Made<MTessel> t;
  EXPECT_EQ(ObjectForm(*t), Concat({{0x03}, tessel}));

  // A new map's tree has no id yet: it is written as a null reference.
  Made<MTessel> back;
  // A changed row count makes sure the read really overwrites the object; two untouched new
  // puzzles would match anyway.
  back->SetNumRows(3);
  ReadObject(*back, ObjectForm(*t));
  EXPECT_EQ(ObjectForm(*back), ObjectForm(*t));
  EXPECT_TRUE(back->GetTesselUsers().Reference().GetOid().IsNull());

  const Bytes minus1 = Hex("00 00 00 00 00 00 F0 BF");
  const Bytes user = Concat({Bytes(16, 0), Hex("FF FF FF FF"), Bytes(16, 0), minus1, minus1, minus1, minus1,
                             Bytes(8, 0)});
  ASSERT_EQ(user.size(), 76u);
  Made<MTesselUser> u;
  EXPECT_EQ(ObjectForm(*u), Concat({{0x03}, user}));

  // Arrays travel as their count and elements; a bool byte other than 0 or
  // 1 reads as true and writes back as 1.
  Made<MTessel> filled;
  filled->SetPiecePositionsAt(0, Resting(10.25, 20.5));
  filled->SetPiecePositionsAt(1, Moving());
  filled->SetPieceJoinsAt(1, MTesselPieceJoin{true, false});
  const Bytes form = ObjectForm(*filled);
  // Offset of the positions' count: the row byte, aspects, backdrop, nine zero bytes, two float64
  // and three int32 values, 93 in all. The slice below then takes 1 + 9 + 25 bytes of positions
  // and 5 of joins.
  const size_t arrays = 1 + 16 + 39 + 9 + 16 + 12;
  EXPECT_EQ(Bytes(form.begin() + arrays, form.begin() + arrays + 1 + 9 + 25 + 5),
            Concat({{0x02}, test::Serialised(Resting(10.25, 20.5)), test::Serialised(Moving()),
                    Hex("02 00 00 01 00")}));
  Bytes odd = form;
  // Offset 3 within the join bytes 02 00 00 01 00 is JoinedOnRight of the second join.
  odd[arrays + 1 + 9 + 25 + 3] = 0x07;
  Made<MTessel> read;
  ReadObject(*read, odd);
  EXPECT_TRUE(read->GetPiecePositions() == filled->GetPiecePositions());
  EXPECT_TRUE(read->GetPieceJoinsAt(1).JoinedOnRight);
  EXPECT_EQ(ObjectForm(*read), form);

  // Counts beyond what the record could hold are refused before allocating.
  Bytes huge = form;
  // The count of positions goes from 2 to 0x7F while the bytes after it stay as they were.
  huge[arrays] = 0x7F;
  Made<MTessel> refused;
  EXPECT_THROW(refused->Deserialise(InputArchive(huge.data(), huge.size())), IException);
}

TEST_F(PuzzleModel, BoardsOfTheOldestRowMoveTheirBackdropIntoBackdrop) {
  // The oldest row keeps the image, pattern flag and six colour floats directly in the board,
  // ahead of the aspects. It has no enable byte and no alpha for Colour2; the checks below expect
  // those as true and 1.
  const Bytes oldBoard = Concat({Hex("40 00 00 00 20 00 00 00 01 09"), {0x00}, F32(0.1f), F32(0.2f), F32(0.3f),
                                 F32(0.4f), F32(0.5f), F32(0.6f), kAspects});
  Made<MTessel> t;
  // The leading 00 selects the oldest version row. The tail is the same in both rows, so only the
  // board's bytes differ.
  ReadObject(*t, Concat({{0x00}, oldBoard, NewTesselTail()}));
  const MBackdrop& b = t->GetTesselBoard().Backdrop;
  EXPECT_TRUE(b.EnableImage);
  EXPECT_EQ(b.Image.Size.x, 64);
  EXPECT_EQ(b.Image.Size.y, 32);
  EXPECT_EQ(b.Image.Ref.GetOid().high, 1u);
  EXPECT_EQ(b.Image.Ref.GetOid().low, 9u);
  EXPECT_FALSE(b.RepeatPattern);
  EXPECT_EQ(b.Colour1.H, 0.1f);
  EXPECT_EQ(b.Colour1.L, 0.3f);
  EXPECT_EQ(b.Colour2.H, 0.4f);
  EXPECT_EQ(b.Colour2.S, 0.5f);
  EXPECT_EQ(b.Colour2.L, 0.6f);
  EXPECT_EQ(b.Colour2.A, 1.0f);
  EXPECT_EQ(t->GetTesselBoard().DesktopAspect, 0.5625);
  EXPECT_EQ(t->GetNumCols(), 12);

  // With a default row set for the thread, the puzzle is written in the newest form under a
  // leading 03, not in the row it was read from.
  SetThreadVersionRow(VersionRow{});
  const Bytes newBoard = Concat({kAspects, {0x01}, Hex("40 00 00 00 20 00 00 00 01 09"), {0x00}, F32(0.1f),
                                 F32(0.2f), F32(0.3f), F32(0.4f), F32(0.5f), F32(0.6f), F32(1)});
  EXPECT_EQ(ObjectForm(*t), Concat({{0x03}, newBoard, NewTesselTail()}));
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the backdrop's printed form open.
  EXPECT_EQ(Printed(t->GetTesselBoard()).rfind("MTesselBoard(0.5625,2.5,", 0), 0u) << Printed(t->GetTesselBoard());
}

}  // namespace
}  // namespace orvo
