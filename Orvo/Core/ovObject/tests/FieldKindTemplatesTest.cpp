// The per-field-kind templates that generated code calls: equality and order
// with IEEE rules, printing, and the binary form with bounded reading.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "ovObject/GeneratedCode.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"

namespace orvo::gen {
namespace {

using test::Bytes;
const float64 kNaN = std::numeric_limits<float64>::quiet_NaN();

enum ETestKind : int32 { KindA = 1, KindB = -7 };
void Print(TextWriter& w, ETestKind k) { w.WriteCStr(k == KindA ? "KindA" : "KindB"); }

using test::Vec;

template <class T>
std::string PrintedField(const T& v) {
  return test::Text([&](TextWriter& w) { PrintField(w, v); });
}

template <class T>
Bytes Written(const T& v) {
  return test::Written([&](Archive& ar) { WriteField(ar, v); });
}

// Writes v, checks the bytes, reads them back and checks that exactly they
// were consumed and that every shorter input raises.
template <class T>
void RoundTrip(const T& v, const Bytes& expected) {
  const Bytes bytes = Written(v);
  EXPECT_EQ(bytes, expected) << PrintedField(v);
  T back{};
  EXPECT_TRUE(ReadField(InputArchive(bytes.data(), bytes.size()), back).AtEnd());
  EXPECT_TRUE(Equal(back, v)) << PrintedField(v);
  for (size_t n = 0; n < bytes.size(); ++n) {
    T partial{};
    EXPECT_THROW(ReadField(InputArchive(bytes.data(), n), partial), EndOfStreamException) << n;
  }
}

TEST(FieldKindTemplates, EqualityAndOrder) {
  EXPECT_FALSE(Equal(kNaN, kNaN));
  EXPECT_TRUE(Equal(0.0, -0.0));
  EXPECT_EQ(Order(kNaN, 1.0), 1);
  EXPECT_EQ(Order(1.0, kNaN), 1);
  EXPECT_EQ(Order(-1, 0), -1);
  EXPECT_EQ(Order(uint32(0xFFFFFFFF), uint32(0)), 1);
  EXPECT_EQ(Order(KindB, KindA), -1);  // enumerations order as signed numbers

  EXPECT_FALSE(Equal(Vec({1.0, kNaN}), Vec({1.0, kNaN})));
  EXPECT_TRUE(Equal(Vec({0.0}), Vec({-0.0})));
  EXPECT_EQ(Order(Vec({1.0, kNaN}), Vec({1.0, 2.0})), 1);   // unordered
  EXPECT_EQ(Order(Vec({1.0}), Vec({1.0, 0.0})), -1);        // a proper prefix first
  EXPECT_EQ(Order(Vec({2.0}), Vec({1.0, 0.0})), 1);
  EXPECT_EQ(Order(Vec<int32>({}), Vec<int32>({})), 0);
  EXPECT_EQ(Order(xstring("ab"), xstring("abc")), -1);
  EXPECT_EQ(Order(xstring("\xE9"), xstring("a")), 1);      // bytes unsigned
  EXPECT_EQ(Order(std::array<int32, 2>{1, 2}, std::array<int32, 2>{1, 3}), -1);
}

TEST(FieldKindTemplates, Printing) {
  struct Case {
    std::string printed, expected;
  };
  xstring16 hi;
  hi.PushBack(72);
  hi.PushBack(105);
  const Case cases[] = {
      {PrintedField(true), "1"},
      {PrintedField(int8(-1)), "-1"},
      {PrintedField(uint8(255)), "255"},
      {PrintedField(xchar('q')), "q"},
      {PrintedField(xchar16(65)), "65"},
      {PrintedField(int64(-5000000000)), "-5000000000"},
      {PrintedField(uint64(18000000000000000000u)), "18000000000000000000"},
      {PrintedField(2.5), "2.5"},
      {PrintedField(xstring("a,b)")), "a,b)"},  // raw bytes, no quotes
      {PrintedField(hi), "[72,105]"},
      {PrintedField(Vec({1, -2})), "[1,-2]"},
      {PrintedField(Vec<int32>({})), "[]"},
      {PrintedField(std::array<uint8, 3>{1, 2, 3}), "[1,2,3]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.printed, c.expected);
}

// A struct of a bounded form, as the generator writes one.
struct BoundedPair {
  bool Flag;
  int16 N;
};
octet* PutValue(octet* p, const BoundedPair& v) { return PutFields(p, v.Flag, v.N); }
InputArchive DeserialiseValue(InputArchive in, BoundedPair& v) { return ReadField(ReadField(in, v.Flag), v.N); }

}  // namespace

template <>
struct MaxStoredSize<BoundedPair> : std::integral_constant<std::size_t, 3> {};

namespace {

// Sequences of scalars and of structs of a bounded form are put into the
// archive's buffer element by element: the bytes of each element written
// alone, also past the end of the buffer.
TEST(FieldKindTemplates, BoundedElementsAreTheirBytesOneAfterAnother) {
  static_assert(MaxStoredSize<bool>::value == 1 && MaxStoredSize<ETestKind>::value == 4 &&
                MaxStoredSize<float64>::value == 8 && MaxStoredSize<xstring>::value == 0 &&
                MaxStoredSize<xvector<int32>>::value == 0);
  RoundTrip(Vec({true, false, true}), {3, 1, 0, 1});
  RoundTrip(Vec({KindA, KindB}), {2, 1, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF});
  RoundTrip(std::array<float32, 2>{1.5f, -2.0f}, {0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0});
  DynArray<float64> d;
  d.PushBack(-2.0);
  RoundTrip(d, {1, 0, 0, 0, 0, 0, 0, 0, 0xC0});
  EXPECT_EQ(Written(BoundedPair{true, -2}), (Bytes{1, 0xFE, 0xFF}));

  xvector<BoundedPair> pairs;
  Bytes expected = test::Written([](Archive& ar) { ar.WriteCompactUInt32(2000); });
  for (int i = 0; i < 2000; ++i) {
    const BoundedPair p{i % 3 == 0, static_cast<int16>(i * 31)};
    pairs.PushBack(p);
    expected = test::Concat({expected, {octet(p.Flag)}, Written(p.N)});
  }
  ASSERT_GT(expected.size(), Archive::kBufferSize);
  EXPECT_EQ(test::Written([&](Archive& ar) {
              ar.WriteByte(0);
              WriteField(ar, pairs);
            }),
            test::Concat({{0}, expected}));
  xvector<BoundedPair> back;
  EXPECT_TRUE(ReadField(InputArchive(expected.data(), expected.size()), back).AtEnd());
  ASSERT_EQ(back.Count(), 2000);
  for (int i = 0; i < 2000; ++i) EXPECT_TRUE(back[i].Flag == pairs[i].Flag && back[i].N == pairs[i].N) << i;
}

TEST(FieldKindTemplates, BinaryForm) {
  RoundTrip(true, {1});
  RoundTrip(int16(-2), {0xFE, 0xFF});
  RoundTrip(uint32(0x01020304), {4, 3, 2, 1});
  RoundTrip(KindB, {0xF9, 0xFF, 0xFF, 0xFF});
  RoundTrip(1.5f, {0, 0, 0xC0, 0x3F});
  RoundTrip(-2.0, {0, 0, 0, 0, 0, 0, 0, 0xC0});
  RoundTrip(xstring("abc"), {3, 'a', 'b', 'c'});
  xstring16 hi;
  hi.PushBack(72);
  hi.PushBack(105);
  RoundTrip(hi, {2, 72, 0, 105, 0});
  RoundTrip(Vec<int16>({1, -2}), {2, 1, 0, 0xFE, 0xFF});
  RoundTrip(Vec({xstring("a"), xstring("")}), {2, 1, 'a', 0});
  RoundTrip(std::array<uint8, 3>{7, 8, 9}, {7, 8, 9});

  // A stored bool reads true for any byte but 0.
  const Bytes two = {2};
  bool b = false;
  ReadField(InputArchive(two.data(), two.size()), b);
  EXPECT_TRUE(b);

  // SkipField reads and discards exactly one value of its type.
  const Bytes skipped = {2, 'x', 'y', 9};
  const InputArchive after = SkipField<xstring>(InputArchive(skipped.data(), skipped.size()));
  EXPECT_EQ(after.GetRemaining(), 1u);
}

TEST(FieldKindTemplates, VectorCountsAreCheckedBeforeAllocating) {
  // 0x0FFFFFFF elements announced, three bytes present.
  const Bytes bytes = {0xEF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  xvector<int32> v;
  EXPECT_THROW(ReadField(InputArchive(bytes.data(), bytes.size()), v), IException);
  EXPECT_EQ(v.Count(), 0);
}

// A vector of int32 takes at least 4 bytes an element: a count that the
// bytes left cannot hold is refused at the element's size, not at 1.
TEST(FieldKindTemplates, CountsAreCheckedAtTheElementsSmallestForm) {
  static_assert(MinStoredSize<int32>::value == 4 && MinStoredSize<bool>::value == 1);
  static_assert(MinStoredSize<std::array<float64, 3>>::value == 24 && MinStoredSize<xstring>::value == 1);
  const Bytes two = {2, 1, 0, 0, 0, 2, 0, 0};  // two announced, 7 bytes left
  xvector<int32> v;
  EXPECT_THROW(ReadField(InputArchive(two.data(), two.size()), v), EndOfStreamException);
  DynArray<int32> d;
  EXPECT_THROW(ReadField(InputArchive(two.data(), two.size()), d), EndOfStreamException);
  EXPECT_EQ(d.Count(), 0);
}

DynArray<int32> Dyn(std::initializer_list<int32> items) {
  DynArray<int32> d;
  for (int32 i : items) d.PushBack(i);
  return d;
}

// Arrays of values compare as if the shorter were padded with defaults; their
// binary form is a vector's; reading resizes to the stored count.
// Equality pads the shorter array with defaults; order takes the first
// difference in the common prefix, and arrays that differ only past it are
// unordered (Order 1 both ways, neither less).
TEST(FieldKindTemplates, DynArraysPadWithDefaults) {
  struct Case {
    DynArray<int32> a, b;
    bool equal;
    int ab, ba;
  };
  const Case cases[] = {
      {Dyn({1}), Dyn({1, 0, 0}), true, 0, 0},  {Dyn({}), Dyn({0}), true, 0, 0},
      {Dyn({1}), Dyn({1, 2}), false, 1, 1},    {Dyn({1, -1}), Dyn({1}), false, 1, 1},
      {Dyn({}), Dyn({3}), false, 1, 1},        {Dyn({2}), Dyn({1, 5}), false, 1, -1},
      {Dyn({1, 2}), Dyn({1, 3, 0}), false, -1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Equal(c.a, c.b), c.equal) << PrintedField(c.a) << PrintedField(c.b);
    EXPECT_EQ(Order(c.a, c.b), c.ab) << PrintedField(c.a) << PrintedField(c.b);
    EXPECT_EQ(Order(c.b, c.a), c.ba) << PrintedField(c.a) << PrintedField(c.b);
    EXPECT_EQ(c.a < c.b, c.ab < 0) << PrintedField(c.a) << PrintedField(c.b);
    EXPECT_EQ(c.b < c.a, c.ba < 0) << PrintedField(c.a) << PrintedField(c.b);
  }
  EXPECT_EQ(PrintedField(Dyn({1, 2})), "[1,2]");
  RoundTrip(Dyn({7, -1}), Bytes{2, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  DynArray<int32> longer = Dyn({1, 2, 3});
  const Bytes one = {1, 9, 0, 0, 0};
  EXPECT_TRUE(ReadField(InputArchive(one.data(), one.size()), longer).AtEnd());
  EXPECT_TRUE(longer == Dyn({9})) << PrintedField(longer);
  EXPECT_EQ(longer.Count(), 1);
  longer.Resize(3, 4);
  EXPECT_EQ(PrintedField(longer), "[9,4,4]");
}

}  // namespace
}  // namespace orvo::gen
