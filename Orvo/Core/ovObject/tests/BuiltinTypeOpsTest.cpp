/*
 * Checks the operation tables that GetBuiltinTypeOps gives for the built-in type codes: layout,
 * comparison, bounds, printing, archiving and lifetime. Operands reach a table as untyped pointers
 * with a stride, so a test must pair a code with the C++ type that the code stands for. The
 * helpers at the top look the table up and run one operation on typed values. ExpectRoundTrip
 * joins writing and reading, and also tries every shortened form of the written bytes.
 */
#include "ovObject/BuiltinTypeOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "VectorSink.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Streams.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/xstring.h"

namespace orvo {
namespace {

// Call it only with codes that have a table: EXPECT_NE records a failure but does not stop the
// return below.
const TypeOps& Ops(ETypeByteCode code) {
  const TypeOps* ops = GetBuiltinTypeOps(code);
  EXPECT_NE(ops, nullptr) << int(code);
  return *ops;
}

// T must be the native type of code, since the table sees nothing but an address.
template <class T>
std::string Printed(ETypeByteCode code, const T& value) {
  return test::PrintedByOps(Ops(code), &value);
}

// The values lie tightly packed, hence the stride of sizeof(T).
template <class T>
std::vector<octet> Serialised(ETypeByteCode code, const T* values, ssize32 n) {
  return test::Written([&](Archive& ar) { Ops(code).SerialiseN(ar, values, sizeof(T), n); });
}

// Compares addresses, not contents: an enum really is handled as an int32 and a char16 as a
// uint16. Codes such as FT_CLASS or FT_VECTOR have no fixed table and give null, which callers
// must expect.
TEST(BuiltinTypeOps, CodesSharingARepresentationShareATable) {
  EXPECT_EQ(GetBuiltinTypeOps(FT_ENUM), GetBuiltinTypeOps(FT_INT32));
  EXPECT_EQ(GetBuiltinTypeOps(FT_CHAR16), GetBuiltinTypeOps(FT_UINT16));
  EXPECT_EQ(GetBuiltinTypeOps(FT_FUNCTION_PTR), GetBuiltinTypeOps(FT_POINTER));
  EXPECT_EQ(GetBuiltinTypeOps(FT_OPEN_VARIANT), GetBuiltinTypeOps(FT_INTERFACE_POINTER));
  for (ETypeByteCode none : {FT_VOID, FT_INT128, FT_UINT128, FT_CLASS, FT_VECTOR, FT_MAP, FT_PREF}) {
    EXPECT_EQ(GetBuiltinTypeOps(none), nullptr) << int(none);
  }
}

TEST(BuiltinTypeOps, SizesFollowTheNativeLayout) {
  struct Case {
    ETypeByteCode code;
    size_t size;
  };
  // Scalar sizes are written as numbers so that a changed typedef shows up, while pointer-based
  // sizes follow the platform: a functor and an interface pointer take two words each.
  for (Case c : {Case{FT_BOOL, 1}, Case{FT_INT8, 1}, Case{FT_UINT8, 1}, Case{FT_CHAR8, 1}, Case{FT_INT16, 2},
                 Case{FT_UINT16, 2}, Case{FT_INT32, 4}, Case{FT_UINT32, 4}, Case{FT_INT64, 8}, Case{FT_UINT64, 8},
                 Case{FT_FLOAT32, 4}, Case{FT_FLOAT64, 8}, Case{FT_STRING8, sizeof(xstring)},
                 Case{FT_STRING16, sizeof(xstring16)}, Case{FT_POINTER, sizeof(void*)},
                 Case{FT_FUNCTOR, 2 * sizeof(void*)}, Case{FT_INTERFACE_POINTER, 2 * sizeof(void*)}}) {
    const TypeOps& ops = Ops(c.code);
    EXPECT_EQ(size_t(ops.size), c.size) << int(c.code);
    // Every built-in table has its visits (which do nothing) and no reserved words.
    EXPECT_NE(ops.VisitObjects, nullptr);
    // Both visits are present even where there is nothing to visit, so generic code can call them
    // without a null test.
    EXPECT_NE(ops.VisitPrefs, nullptr);
    for (const void* r : ops.reserved) EXPECT_EQ(r, nullptr);
  }
}

TEST(BuiltinTypeOps, OrderAndEquality) {
  // The lambdas take the addresses of their arguments, which is why the calls below spell out
  // types such as int8(-1): a plain -1 would hand over an int.
  auto less = [](ETypeByteCode code, const auto& a, const auto& b) { return Ops(code).Less(&a, &b); };
  auto equal = [](ETypeByteCode code, const auto& a, const auto& b) { return Ops(code).Equal(&a, &b); };
  EXPECT_TRUE(less(FT_INT8, int8(-1), int8(0)));
  EXPECT_TRUE(less(FT_UINT8, uint8(0), uint8(0xFF)));
  // A single char8 compares as signed: 0xE9 is -23 and comes before 'a', which is 97. Strings
  // further down compare the same byte as 233.
  EXPECT_TRUE(less(FT_CHAR8, xchar(0xE9), xchar('a')));
  EXPECT_FALSE(less(FT_CHAR8, xchar('a'), xchar(0xE9)));
  EXPECT_TRUE(less(FT_INT16, int16(-2), int16(1)));
  // Read as signed, 0xFFFE would be -2 and come before 1, so this catches a table with the wrong
  // signedness.
  EXPECT_TRUE(less(FT_UINT16, uint16(1), uint16(0xFFFE)));
  EXPECT_TRUE(less(FT_UINT32, uint32(1), uint32(0x80000000)));
  EXPECT_TRUE(less(FT_INT64, int64(-1), int64(0)));
  EXPECT_TRUE(less(FT_UINT64, uint64(1), ~uint64(0)));
  EXPECT_TRUE(less(FT_BOOL, false, true));

  // NaN is neither equal to nor less than itself, so two NaNs tie in order and still count as
  // different. The two zeros tie and are equal.
  const float64 nan = std::numeric_limits<float64>::quiet_NaN();
  EXPECT_FALSE(equal(FT_FLOAT64, nan, nan));
  EXPECT_FALSE(less(FT_FLOAT64, nan, nan));
  EXPECT_TRUE(equal(FT_FLOAT64, 0.0, -0.0));
  EXPECT_FALSE(less(FT_FLOAT64, -0.0, 0.0));
  const float32 nanf = std::numeric_limits<float32>::quiet_NaN();
  EXPECT_FALSE(equal(FT_FLOAT32, nanf, nanf));
  EXPECT_TRUE(equal(FT_FLOAT32, 0.0f, -0.0f));
  EXPECT_TRUE(less(FT_FLOAT32, -1.5f, 1.0f));

  // Strings: bytes as unsigned, a proper prefix first.
  EXPECT_TRUE(less(FT_STRING8, xstring("ab"), xstring("abc")));
  EXPECT_TRUE(less(FT_STRING8, xstring("z"), xstring("\xE9")));
  EXPECT_TRUE(equal(FT_STRING8, xstring("abc"), xstring("abc")));
  EXPECT_FALSE(equal(FT_STRING8, xstring("abc"), xstring("abd")));
  const xchar16 hi[] = {72, 105}, hj[] = {72, 106};
  // The first units match, so the second decides: 105 is below 106.
  EXPECT_TRUE(less(FT_STRING16, xstring16(hi, 2), xstring16(hj, 2)));
  EXPECT_TRUE(less(FT_STRING16, xstring16(hi, 1), xstring16(hi, 2)));
  EXPECT_TRUE(equal(FT_STRING16, xstring16(hi, 2), xstring16(hi, 2)));

  // Functors compare both words; interface pointers order by the object alone.
  EXPECT_TRUE(less(FT_FUNCTOR, FunctorWords{1, 9}, FunctorWords{2, 0}));
  EXPECT_TRUE(less(FT_FUNCTOR, FunctorWords{1, 1}, FunctorWords{1, 2}));
  EXPECT_FALSE(equal(FT_FUNCTOR, FunctorWords{1, 1}, FunctorWords{1, 2}));
  // The first words match, so neither is less, yet Equal still sees the differing second words. A
  // tie in order is therefore not proof of equality for this type.
  EXPECT_FALSE(less(FT_INTERFACE_POINTER, InterfaceWords{1, 1}, InterfaceWords{1, 2}));
  EXPECT_FALSE(less(FT_INTERFACE_POINTER, InterfaceWords{1, 2}, InterfaceWords{1, 1}));
  EXPECT_FALSE(equal(FT_INTERFACE_POINTER, InterfaceWords{1, 1}, InterfaceWords{1, 2}));
  EXPECT_TRUE(less(FT_INTERFACE_POINTER, InterfaceWords{1, 9}, InterfaceWords{2, 0}));
}

TEST(BuiltinTypeOps, BoundsOverSortedValues) {
  const int32 values[] = {1, 3, 3, 5};
  const TypeOps& ops = Ops(FT_INT32);
  struct Case {
    int32 key;
    ssize32 n, lower, upper;
  };
  // Lower is the first position not below the key and upper the first one above it: key 3 in {1,
  // 3, 3, 5} gives 1 and 3. A key past the end gives n, an empty range gives 0, and a negative
  // count comes back unchanged.
  for (Case c : {Case{3, 4, 1, 3}, Case{6, 4, 4, 4}, Case{0, 4, 0, 0}, Case{3, 0, 0, 0}, Case{3, -1, -1, -1}}) {
    EXPECT_EQ(ops.LowerBound(values, sizeof(int32), c.n, &c.key), c.lower) << c.key;
    EXPECT_EQ(ops.UpperBound(values, sizeof(int32), c.n, &c.key), c.upper) << c.key;
  }
  const xstring words[] = {"apple", "fig", "fig", "pear"};
  const xstring fig("fig");
  EXPECT_EQ(Ops(FT_STRING8).LowerBound(words, sizeof(xstring), 4, &fig), 1);
  EXPECT_EQ(Ops(FT_STRING8).UpperBound(words, sizeof(xstring), 4, &fig), 3);
}

TEST(BuiltinTypeOps, PrintedForms) {
  EXPECT_EQ(Printed(FT_INT8, int8(-5)), "-5");
  // A uint8 prints as a number, whereas a char8 prints as the character itself.
  EXPECT_EQ(Printed(FT_UINT8, uint8(200)), "200");
  EXPECT_EQ(Printed(FT_CHAR8, xchar('x')), "x");
  EXPECT_EQ(Printed(FT_INT16, int16(-2)), "-2");
  EXPECT_EQ(Printed(FT_UINT16, uint16(65535)), "65535");
  EXPECT_EQ(Printed(FT_INT32, int32(-7)), "-7");
  EXPECT_EQ(Printed(FT_UINT32, uint32(4000000000u)), "4000000000");
  EXPECT_EQ(Printed(FT_INT64, int64(-1)), "-1");
  EXPECT_EQ(Printed(FT_UINT64, ~uint64(0)), "18446744073709551615");
  EXPECT_EQ(Printed(FT_FLOAT32, 1.5f), "1.5");
  EXPECT_EQ(Printed(FT_FLOAT64, 0.25), "0.25");
  EXPECT_EQ(Printed(FT_STRING8, xstring("hi there")), "hi there");
  const xchar16 units[] = {72, 105};
  // Wide strings print as a list of decimal units, not as text.
  EXPECT_EQ(Printed(FT_STRING16, xstring16(units, 2)), "[72,105]");
  EXPECT_EQ(Printed(FT_STRING16, xstring16()), "[]");
  EXPECT_EQ(Printed(FT_FUNCTOR, FunctorWords{0x00401000, 0}), "PseudoFunctor(0000000000401000,0000000000000000)");
  // Only the first word is shown, padded to 16 hex digits; a functor shows both.
  EXPECT_EQ(Printed(FT_INTERFACE_POINTER, InterfaceWords{0xABC, 0x123}), "0000000000000ABC");
  EXPECT_EQ(Printed(FT_POINTER, reinterpret_cast<const void*>(0x10)), "0000000000000010");
}

TEST(BuiltinTypeOps, SerialisedForms) {
  const int16 shorts[] = {1, -2};
  // Low byte first and without a count: -2 is 0xFFFE and is written as FE FF.
  EXPECT_EQ(Serialised(FT_INT16, shorts, 2), (std::vector<octet>{0x01, 0x00, 0xFE, 0xFF}));
  const uint32 words[] = {0x01020304};
  EXPECT_EQ(Serialised(FT_UINT32, words, 1), (std::vector<octet>{4, 3, 2, 1}));
  const float32 one[] = {1.0f};
  EXPECT_EQ(Serialised(FT_FLOAT32, one, 1), (std::vector<octet>{0x00, 0x00, 0x80, 0x3F}));
  const bool flags[] = {true, false};
  EXPECT_EQ(Serialised(FT_BOOL, flags, 2), (std::vector<octet>{1, 0}));
  const xstring strings[] = {xstring("ab"), xstring()};
  // A string carries its length in front, so the empty one is the single byte 0.
  EXPECT_EQ(Serialised(FT_STRING8, strings, 2), (std::vector<octet>{2, 'a', 'b', 0}));
  const xchar16 units[] = {72, 0x1234};
  const xstring16 wide[] = {xstring16(units, 2)};
  // The length counts units and not bytes: 2 stands before four bytes of text.
  EXPECT_EQ(Serialised(FT_STRING16, wide, 1), (std::vector<octet>{2, 72, 0, 0x34, 0x12}));

  // Addresses have no archive form.
  for (ETypeByteCode code : {FT_POINTER, FT_FUNCTOR, FT_INTERFACE_POINTER}) {
    // The entries are null, so code that archives through a table has to test them before calling.
    EXPECT_EQ(Ops(code).SerialiseN, nullptr) << int(code);
    EXPECT_EQ(Ops(code).DeserialiseN, nullptr) << int(code);
  }
}

// Values written with a stride come back into another stride, and the reader
// stops exactly after them.
template <class T>
void ExpectRoundTrip(ETypeByteCode code, std::initializer_list<T> list) {
  SCOPED_TRACE(int(code));
  const TypeOps& ops = Ops(code);
  const ssize32 n = static_cast<ssize32>(list.size());
  const T* values = list.begin();
  VectorSink sink;
  {
    Archive ar(&sink);
    ops.SerialiseN(ar, values, sizeof(T), n);
  }
  sink.bytes.push_back(0x77);  // a byte that belongs to whatever follows
  // The extra member makes the slots wider than T, so a reader that stepped by its own element
  // size instead of the given stride would miss the later values.
  struct Slot {
    T value{};
    int64 guard = 0;
  };
  std::unique_ptr<Slot[]> out(new Slot[n]);
  InputArchive in(sink.bytes.data(), sink.bytes.size());
  InputArchive after = ops.DeserialiseN(in, &out[0].value, sizeof(Slot), n);
  // Just the marker byte may remain, which proves that the reader took neither too much nor too
  // little.
  EXPECT_EQ(after.GetRemaining(), 1u);
  // Compared with the type's own Equal, so a NaN in the list would fail here and -0.0 would pass
  // for 0.0.
  for (ssize32 i = 0; i < n; ++i) EXPECT_TRUE(ops.Equal(&out[i].value, &values[i])) << i;

  // Cut short anywhere, the reader raises instead of reading past the end.
  for (size_t cut = 0; cut + 1 < sink.bytes.size(); ++cut) {
    // Fresh slots for every cut, because a failed read may already have filled some of them.
    std::unique_ptr<Slot[]> scratch(new Slot[n]);
    EXPECT_THROW(ops.DeserialiseN(InputArchive(sink.bytes.data(), cut), &scratch[0].value, sizeof(Slot), n),
                 EndOfStreamException)
        << cut;
  }
}

TEST(BuiltinTypeOps, ArchiveRoundTrips) {
  ExpectRoundTrip<bool>(FT_BOOL, {true, false, true});
  ExpectRoundTrip<int8>(FT_INT8, {-128, 0, 127});
  ExpectRoundTrip<uint8>(FT_UINT8, {0, 255});
  ExpectRoundTrip<xchar>(FT_CHAR8, {'a', xchar(0xE9)});
  ExpectRoundTrip<int16>(FT_INT16, {-32768, 1, 32767});
  ExpectRoundTrip<uint16>(FT_CHAR16, {0, 0xFFFF});
  ExpectRoundTrip<int32>(FT_ENUM, {-1, 0, 1 << 30});
  ExpectRoundTrip<uint32>(FT_UINT32, {0, 0xFFFFFFFF});
  ExpectRoundTrip<int64>(FT_INT64, {std::numeric_limits<int64>::min(), 5});
  ExpectRoundTrip<uint64>(FT_UINT64, {~uint64(0), 0});
  ExpectRoundTrip<float32>(FT_FLOAT32, {-0.0f, 3.25f, std::numeric_limits<float32>::infinity()});
  ExpectRoundTrip<float64>(FT_FLOAT64, {1e300, -2.5});
  // The length 300 does not fit in one byte, so this also covers the longer form of the count.
  ExpectRoundTrip<xstring>(FT_STRING8, {xstring("hello"), xstring(), xstring(300, 'x')});
  const xchar16 units[] = {1, 0xFFFF, 0x20AC};
  ExpectRoundTrip<xstring16>(FT_STRING16, {xstring16(units, 3), xstring16()});
}

TEST(BuiltinTypeOps, StringLifecycle) {
  const TypeOps& ops = Ops(FT_STRING8);
  // Raw, aligned storage with no strings in it yet. ConstructN has to run before AssignN, which
  // expects live targets, and DestructN has to end their life because no destructor will run by
  // itself.
  alignas(xstring) unsigned char raw[2 * sizeof(xstring)];
  auto* s = reinterpret_cast<xstring*>(raw);
  ops.ConstructN(raw, sizeof(xstring), 2);
  // An empty string owns no buffer, so constructing one allocates nothing.
  EXPECT_EQ(s[0].Data(), nullptr);
  EXPECT_EQ(s[1].SizeBytes(), 0);
  EXPECT_EQ(s[1].CapacityBytes(), 0);

  const xstring src[] = {xstring("first"), xstring("second")};
  ops.AssignN(raw, sizeof(xstring), src, sizeof(xstring), 2);
  EXPECT_TRUE(s[1] == xstring("second"));
  EXPECT_NE(s[1].Data(), src[1].Data());  // a deep copy
  const xchar* before = s[0].Data();
  // The same buffer must remain afterwards: freeing the target before copying would destroy the
  // source too.
  ops.AssignN(raw, sizeof(xstring), raw, sizeof(xstring), 2);  // onto itself
  EXPECT_EQ(s[0].Data(), before);
  EXPECT_TRUE(s[0] == xstring("first"));
  ops.DestructN(raw, sizeof(xstring), 2);  // frees both buffers (the leak checker watches)

  alignas(xstring16) unsigned char wide[sizeof(xstring16)];
  const xchar16 units[] = {7, 8, 9};
  const xstring16 src16(units, 3);
  // CopyConstructN writes straight into raw storage, so no ConstructN comes first, but the result
  // still needs its DestructN.
  Ops(FT_STRING16).CopyConstructN(wide, sizeof(xstring16), &src16, sizeof(xstring16), 1);
  EXPECT_TRUE(*reinterpret_cast<xstring16*>(wide) == src16);
  Ops(FT_STRING16).DestructN(wide, sizeof(xstring16), 1);
}

TEST(BuiltinTypeOps, ScalarsConstructToZero) {
  // Starts from 7 so that a ConstructN which left memory alone would be caught. The combined OR
  // below is 0 only if all three values are.
  int64 values[3] = {7, 7, 7};
  Ops(FT_INT64).ConstructN(values, sizeof(int64), 3);
  EXPECT_EQ(values[0] | values[1] | values[2], 0);
  FunctorWords f{1, 2};
  Ops(FT_FUNCTOR).ConstructN(&f, sizeof f, 1);
  EXPECT_EQ(f.object | f.function, 0u);
}

}  // namespace
}  // namespace orvo
