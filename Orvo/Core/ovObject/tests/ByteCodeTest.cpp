/*
 * Checks the cursor that walks type byte codes and the value type that owns a copy of one. The
 * scan tests put a sentinel after the code and require the cursor to stop on it. The typedef tests
 * register one typedef and follow it from one code array into another. The value tests show that
 * names are renumbered on construction, so that types from different string tables can be compared
 * byte by byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/ReflectionRegistry.h"

namespace orvo {
namespace {

// A 16-bit little-endian operand.
#define IDX(i) static_cast<octet>((i) & 0xFF), static_cast<octet>((i) >> 8)

// The IDX operands below index this table, so its order matters: IDX(3) means "test::Vec3", which
// is also the name the typedef is registered under.
const ConstStringZ kScanStrings[] = {"test::Point", "range", "hint", "test::Vec3"};

// Each code is followed by a sentinel byte (0xEE) that ScanType must stop at.
struct ScanCase {
  const char* what;
  std::vector<octet> code;
};

TEST(ByteCodeScan, ScanTypeStopsExactlyAfterTheType) {
  // In the case with metadata first, the list holds two items: a functor with the arguments int32
  // 0 and float64 1.0, and one without arguments. It takes 22 bytes up to the sentinel.
  const ScanCase cases[] = {
      {"int32", {FT_INT32}},
      {"string16", {FT_STRING16}},
      {"named class", {FT_CLASS, IDX(0)}},
      {"const pointer to enum", {FT_CONST, FT_POINTER, FT_ENUM, IDX(0)}},
      {"vector of vector of int32", {FT_VECTOR, FT_VECTOR, FT_INT32}},
      {"array of 3 float64", {FT_ARRAY, 3, 0, 0, 0, FT_FLOAT64}},
      {"map class -> vector<int64>", {FT_MAP, FT_CLASS, IDX(0), FT_VECTOR, FT_INT64}},
      {"map of map", {FT_MAP, FT_MAP, FT_INT8, FT_INT16, FT_STRING8}},
      {"template parameter", {FT_PARAM_2}},
      {"metadata before the type",
       {MDT_LIST_2, MDT_FUNCTOR_2, IDX(1), MDT_INT32, 0, 0, 0, 0, MDT_FLOAT64, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
        MDT_FUNCTOR_0, IDX(2), FT_INT32}},
      {"metadata inside a template",
       {FT_VECTOR, MDT_LIST_1, MDT_STRING, IDX(2), MDT_BOOL, 1, MDT_FLAGS, 1, 2, 3, 4, FT_UINT8}},
      {"markers", {MDT_BEGIN_LIST, MDT_END_LIST, MDT_BEGIN_FUNCTOR, MDT_END_FUNCTOR, FT_BOOL}},
  };
  for (const ScanCase& c : cases) {
    std::vector<octet> code = c.code;
    code.push_back(0xEE);
    ReflectionByteCode bc(code.data(), kScanStrings);
    bc.ScanType();
    // The vector includes the sentinel, so its index is size() - 1.
    EXPECT_EQ(bc.Cursor - code.data(), static_cast<ptrdiff_t>(code.size() - 1)) << c.what;
  }
}

TEST(ByteCodeScan, WideFunctorAndListCodes) {
  // A functor of 31 boolean arguments inside a list of 31 items, the other 30
  // being markers.
  std::vector<octet> code = {static_cast<octet>(MDT_LIST_0 + 31), static_cast<octet>(MDT_FUNCTOR_0 + 31), IDX(2)};
  for (int i = 0; i < 31; ++i) code.insert(code.end(), {MDT_BOOL, 0});
  // The functor with its 31 arguments is one item of the list, so 30 markers complete it.
  code.insert(code.end(), 30, MDT_END_LIST);
  code.push_back(FT_VOID);
  code.push_back(0xEE);
  ReflectionByteCode bc(code.data(), kScanStrings);
  bc.ScanType();
  EXPECT_EQ(bc.Cursor - code.data(), static_cast<ptrdiff_t>(code.size() - 1));
}

// Scans one metadata item with no type behind it. A list or functor counts as one item together
// with everything nested in it.
TEST(ByteCodeScan, MetaDataItemSizes) {
  const ScanCase cases[] = {
      {"flags", {MDT_FLAGS, 1, 2, 3, 4}},
      {"bool", {MDT_BOOL, 1}},
      {"int32", {MDT_INT32, 1, 2, 3, 4}},
      {"float64", {MDT_FLOAT64, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"string", {MDT_STRING, IDX(1)}},
      {"functor 0", {MDT_FUNCTOR_0, IDX(1)}},
      {"functor 1", {MDT_FUNCTOR_1, IDX(1), MDT_BOOL, 0}},
      {"empty list", {MDT_LIST_0}},
      {"list of a list", {MDT_LIST_1, MDT_LIST_1, MDT_INT32, 9, 9, 9, 9}},
      {"marker", {MDT_END_LIST}},
  };
  for (const ScanCase& c : cases) {
    std::vector<octet> code = c.code;
    code.push_back(0xEE);
    ReflectionByteCode bc(code.data(), kScanStrings);
    bc.ScanMetaDataItem();
    EXPECT_EQ(bc.Cursor - code.data(), static_cast<ptrdiff_t>(code.size() - 1)) << c.what;
  }
}

TEST(ByteCodeScan, OperandsAreLittleEndianAndUnaligned) {
  const octet code[] = {0xAA, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 1, IDX(3)};
  // Starting at offset 1 puts the int32 at offset 3 and the float64 at offset 7, so a read that
  // relied on alignment could fail. Each read moves the cursor to the next operand, so the order
  // of the calls must match the bytes.
  ReflectionByteCode bc(code + 1, kScanStrings);
  EXPECT_EQ(bc.ReadInt16(), 0x1234);
  EXPECT_EQ(bc.ReadInt32(), -2);
  EXPECT_EQ(bc.ReadFloat64(), 1.5);
  EXPECT_TRUE(bc.ReadBool());
  EXPECT_STREQ(bc.ReadString(), "test::Vec3");
  EXPECT_EQ(bc.Cursor, code + sizeof code);
  // ReadType and ReadByte look without moving.
  ReflectionByteCode at(code, kScanStrings);
  EXPECT_EQ(at.ReadByte(), 0xAA);
  EXPECT_EQ(at.Cursor, code);
}

// A typedef "test::Vec3" of const float64[3] with metadata in front.
const octet kVec3Code[] = {MDT_LIST_0, FT_CONST, FT_ARRAY, 3, 0, 0, 0, FT_FLOAT64};
// The registry receives the address of this record, so the record has static storage and outlives
// the tests.
const ReflectedTypedef kVec3 = {"test::Vec3", kVec3Code, kScanStrings};

class ByteCodeTypedef : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ReflectedTypedefRegistry::Get().Insert(kVec3.Name, &kVec3); }
};

TEST_F(ByteCodeTypedef, UnderlyingTypeFollowsTypedefsAndCollectsQualifiers) {
  const octet code[] = {MDT_FUNCTOR_0, IDX(2), FT_VOLATILE, FT_TYPEDEF, IDX(3)};
  ReflectionByteCode bc(code, kScanStrings);
  EXPECT_EQ(bc.GetUnderlyingType(), FT_ARRAY);
  EXPECT_TRUE(bc.IsConst());
  EXPECT_FALSE(bc.IsPOD());
  EXPECT_EQ(bc.Cursor, code);  // the queries work on copies
  // Unlike the queries above, this moves the cursor itself. It passes the functor and the
  // volatile, enters the typedef's code, and passes the empty list and the const there, so the
  // qualifiers of both levels end up in the result.
  uint32 q = bc.AdvanceToUnderlyingType2();
  EXPECT_EQ(q, QualifierBit(EByteCodeQualifier::Volatile) | QualifierBit(EByteCodeQualifier::Const));
  // The cursor has left the code array of the test and stands on FT_ARRAY inside the typedef.
  EXPECT_EQ(bc.Cursor, kVec3Code + 2);
  EXPECT_EQ(bc.Strings, kScanStrings);
}

TEST_F(ByteCodeTypedef, TypeSizes) {
  struct SizeCase {
    std::vector<octet> code;
    ssize32 size;
  };
  // Array sizes multiply through the levels: 2 * 5 * 2 bytes is 20, and the typedef gives 3 * 8 =
  // 24. Types without a known size answer -1, so a caller must test for that before using the
  // result.
  const SizeCase cases[] = {
      {{FT_TYPEDEF, IDX(3)}, 24},  // typedef of float64[3]
      {{FT_BOOL}, 1},
      {{FT_CHAR16}, 2},
      {{FT_ENUM, IDX(0)}, 4},
      {{FT_UINT64}, 8},
      {{FT_UINT128}, 16},
      {{FT_POINTER, FT_VOID}, static_cast<ssize32>(sizeof(void*))},
      {{FT_INTERFACE_POINTER, FT_INTERFACE, IDX(0)}, static_cast<ssize32>(sizeof(AnyInterface))},
      {{FT_ARRAY, 2, 0, 0, 0, FT_ARRAY, 5, 0, 0, 0, FT_INT16}, 20},
      {{FT_VOID}, -1},
      {{FT_CLASS, IDX(0)}, -1},  // not registered
  };
  for (const SizeCase& c : cases) {
    ReflectionByteCode bc(c.code.data(), kScanStrings);
    EXPECT_EQ(bc.GetTypeSize(), c.size) << int(c.code[0]);
  }
}

TEST(ByteCodeValue, NamesAreIndexedFromZeroInOrderOfAppearance) {
  const octet code[] = {FT_MAP, FT_CLASS, IDX(3), MDT_LIST_1, MDT_STRING, IDX(1), FT_VECTOR, FT_ENUM, IDX(0)};
  ReflectionByteCodeValue v(ReflectionByteCode(code, kScanStrings));
  // The table indices 3, 1 and 0 become 0, 1 and 2 in order of first use.
  const std::vector<octet> expected = {FT_MAP, FT_CLASS, IDX(0), MDT_LIST_1, MDT_STRING, IDX(1),
                                       FT_VECTOR, FT_ENUM, IDX(2)};
  EXPECT_EQ(v.GetCode(), expected);
  // The length is given because the text contains zeros: 11 + 6 + 12 bytes, terminators included.
  EXPECT_EQ(v.GetNames(), std::string("test::Vec3\0range\0test::Point\0", 29));
  ReflectionByteCode own = v.GetByteCode();
  // Steps over FT_MAP to the class code, where a name can be read.
  own.increment();
  EXPECT_STREQ(own.GetTypeName(), "test::Vec3");
}

TEST(ByteCodeValue, EqualTypesFromDifferentStringTablesCompareEqual) {
  const ConstStringZ tableA[] = {"x", "test::Point"};
  const ConstStringZ tableB[] = {"test::Point"};
  const octet codeA[] = {MDT_LIST_1, MDT_FUNCTOR_0, IDX(0), FT_VECTOR, FT_CLASS, IDX(1)};
  // The operands differ from codeA because the table is the other way round, but in both "x" is
  // used first, so both values store it as 0 and the class as 1.
  const octet codeB[] = {MDT_LIST_1, MDT_FUNCTOR_0, IDX(1), FT_VECTOR, FT_CLASS, IDX(0)};
  const ConstStringZ tableB2[] = {"test::Point", "x"};
  ReflectionByteCodeValue a(ReflectionByteCode(codeA, tableA));
  ReflectionByteCodeValue b(ReflectionByteCode(codeB, tableB2));
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  const octet plain[] = {FT_VECTOR, FT_CLASS, IDX(0)};
  EXPECT_EQ(ReflectionByteCodeValue(ReflectionByteCode(plain, tableB)),
            ReflectionByteCodeValue(ReflectionByteCode(codeA + 4, tableA)));
  ReflectionByteCodeValue copy = a;
  EXPECT_EQ(copy, a);
  // A copy builds its own string table, so its cursor does not point into the original.
  EXPECT_NE(copy.GetByteCode().Strings, a.GetByteCode().Strings);
}

TEST(ByteCodeValue, OrderIsUnsignedWithPrefixFirst) {
  const octet i32[] = {FT_INT32};
  const octet vec[] = {FT_VECTOR, FT_INT32};
  const octet meta[] = {MDT_LIST_0, FT_INT32};
  const octet cls[] = {FT_CLASS, IDX(0)};
  const ConstStringZ a[] = {"A"};
  const ConstStringZ ab[] = {"AB"};
  auto V = [](const octet* c, const ConstStringZ* t) { return ReflectionByteCodeValue(ReflectionByteCode(c, t)); };
  // The first differing byte decides, before length is looked at.
  EXPECT_LT(V(i32, a), V(vec, a));
  EXPECT_LT(V(vec, a), V(meta, a));  // 0xE0 orders after 0x44: unsigned bytes
  EXPECT_LT(V(cls, a), V(cls, ab));  // on equal codes the names decide, prefix first
  EXPECT_FALSE(V(cls, ab) < V(cls, a));
}

}  // namespace
}  // namespace orvo
