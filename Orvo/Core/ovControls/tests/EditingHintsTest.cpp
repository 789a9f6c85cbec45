// Editing hints: the parser over hand-written metadata bytes (so that the
// generator's output is checked against them too), typedefs, the codes the
// generator wrote for real declarations, and the MetaDataParams record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ovControls/OvControlsModule.h"
#include "ovControls/editors/EditingHints.h"
#include "ovControls/gen/MetaDataParams.h"
#include "ovModel/gen/ColourHSL.h"
#include "ovModel/gen/EOrientation.h"
#include "ovModel/gen/MFont.h"
#include "ovModel/gen/MMargins.h"
#include "ovModel/gen/TColourHSL.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/tests/ValueTestUtil.h"

namespace orvo::test {
namespace editing_hints_test {

// The owner's string table of the hand-written codes.
const ConstStringZ kNames[] = {"range",  "slider",    "hex",        "uppercase", "fixed",
                               "precision", "frobnicate", "min",     "readonly",  "displayRGB",
                               "displayrgb", "hidden",    "vertical", "orvo::radiosity_t", "orvo::no_such_t",
                               "orvo::TColourHSL", "numticks", "label"};

// Returns the position of a name in kNames, which is the index the codes carry in place of the
// text. A name outside the table records a failure without stopping the test and yields 0, the
// index of "range", so the code built from it still has a valid name.
int16 IndexOf(const char* name) {
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (std::strcmp(kNames[i], name) == 0) return static_cast<int16>(i);
  ADD_FAILURE() << name << " is not in the table";
  return 0;
}

// Builders of metadata bytes.
Bytes List(int n) { return {static_cast<octet>(MDT_LIST_0 + n)}; }
// Encodes the arity in the kind byte itself and the name index in two bytes, low byte first. The
// arguments are not part of the result: the caller appends exactly arity items after it, as in
// Fn("range", 2), Int(0), Int(10).
Bytes Fn(const char* name, int arity) {
  const auto i = static_cast<uint16>(IndexOf(name));
  return {static_cast<octet>(MDT_FUNCTOR_0 + arity), static_cast<octet>(i & 0xFF), static_cast<octet>(i >> 8)};
}
// Goes through uint32 so that the shifts work on the bit pattern of a negative number. The low
// byte comes first: -1 becomes four bytes 0xFF, and 10000, which is 0x2710, becomes 0x10 0x27 0x00
// 0x00.
Bytes Int(int32 v) {
  const auto u = static_cast<uint32>(v);
  return {MDT_INT32, static_cast<octet>(u), static_cast<octet>(u >> 8), static_cast<octet>(u >> 16),
          static_cast<octet>(u >> 24)};
}
// Writes the kind byte and then the eight bytes of the bit pattern, low byte first. The test of
// the binary form reuses those eight bytes by dropping the first one.
Bytes Dbl(float64 v) {
  const auto u = std::bit_cast<uint64>(v);
  Bytes b{MDT_FLOAT64};
  for (int s = 0; s < 64; s += 8) b.push_back(static_cast<octet>(u >> s));
  return b;
}
Bytes Bool(bool v) { return {MDT_BOOL, static_cast<octet>(v ? 1 : 0)}; }
Bytes Str(const char* name) {
  const auto i = static_cast<uint16>(IndexOf(name));
  return {MDT_STRING, static_cast<octet>(i & 0xFF), static_cast<octet>(i >> 8)};
}
// Stands where a plain type code such as kInt32Type would stand, so a code that ends in a typedef
// needs no type after it.
Bytes Typedef(const char* name) {
  const auto i = static_cast<uint16>(IndexOf(name));
  return {FT_TYPEDEF, static_cast<octet>(i & 0xFF), static_cast<octet>(i >> 8)};
}
const Bytes kInt32Type = {FT_INT32};

// Parses with the end of the bytes given and returns the changed copy. Fields that no hint touches
// keep the values of start, which lets a test begin from something other than the defaults.
MetaDataParams Parsed(const Bytes& code, MetaDataParams start = {}) {
  ParseMetaDataParams(start, ReflectionByteCode(code.data(), kNames), code.data() + code.size());
  return start;
}

class EditingHints : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so that the module is registered before typedef
  // names in the codes and the record's own class are looked up.
  static void SetUpTestSuite() { RegisterOvControlsModule(); }
};

// Each expectation starts from a default record and changes just the fields its hints should set.
// Comparing the printed forms of both records therefore also catches a hint that sets a field it
// should leave alone.
TEST_F(EditingHints, HandWrittenCodesSetTheirFieldsAndNothingElse) {
  struct Case {
    const char* what;
    Bytes code;
    std::function<void(MetaDataParams&)> expect;  // applied to the defaults
  };
  // The first case gives its bytes as literals, independent of the builders and constants. Later
  // ones pin down the rules: hints apply in order, so min(5) before range(0,10) is overwritten and
  // after it wins; an argument of another kind is not converted, so slider(1) reads as false and
  // precision(true) as -1. A list as range's first argument gives -1 and is skipped with its items
  // 1 and 2, so the maximum is 3.
  const Case cases[] = {
      {"range(-1,10000), slider(false) on int32, byte by byte",
       {0xE2, 0xC2, 0x00, 0x00, 0xA2, 0xFF, 0xFF, 0xFF, 0xFF, 0xA2, 0x10, 0x27, 0x00, 0x00, 0xC1, 0x01, 0x00, 0xA1, 0x00,
        0x04},
       [](MetaDataParams& p) { p.RangeMin = -1.0, p.RangeMax = 10000.0, p.EnableSlider = false; }},
      {"no metadata", kInt32Type, [](MetaDataParams&) {}},
      {"hex, uppercase(true)", Concat({List(2), Fn("hex", 0), Fn("uppercase", 1), Bool(true), kInt32Type}),
       [](MetaDataParams& p) { p.Base = 16, p.Uppercase = true; }},
      {"range(0.1,100)", Concat({List(1), Fn("range", 2), Dbl(0.1), Int(100), kInt32Type}),
       [](MetaDataParams& p) { p.RangeMin = 0.1, p.RangeMax = 100.0; }},
      {"slider(false), slider", Concat({List(2), Fn("slider", 1), Bool(false), Fn("slider", 0), kInt32Type}),
       [](MetaDataParams&) {}},
      {"slider(1)", Concat({List(1), Fn("slider", 1), Int(1), kInt32Type}),
       [](MetaDataParams& p) { p.EnableSlider = false; }},
      {"precision(true)", Concat({List(1), Fn("precision", 1), Bool(true), kInt32Type}),
       [](MetaDataParams& p) { p.Precision = -1; }},
      {"fixed, frobnicate(7), precision(2)",
       Concat({List(3), Fn("fixed", 0), Fn("frobnicate", 1), Int(7), Fn("precision", 1), Int(2), kInt32Type}),
       [](MetaDataParams& p) { p.Fixed = true, p.Precision = 2; }},
      {"min(5), range(0,10)", Concat({List(2), Fn("min", 1), Int(5), Fn("range", 2), Int(0), Int(10), kInt32Type}),
       [](MetaDataParams& p) { p.RangeMin = 0, p.RangeMax = 10; }},
      {"range(0,10), min(5)", Concat({List(2), Fn("range", 2), Int(0), Int(10), Fn("min", 1), Int(5), kInt32Type}),
       [](MetaDataParams& p) { p.RangeMin = 5, p.RangeMax = 10; }},
      {"two lists in a row", Concat({List(1), Fn("hex", 0), List(1), Fn("readonly", 0), kInt32Type}),
       [](MetaDataParams& p) { p.Base = 16, p.ReadOnly = true; }},
      {"an empty list, then a list", Concat({List(0), List(1), Fn("readonly", 0), kInt32Type}),
       [](MetaDataParams& p) { p.ReadOnly = true; }},
      {"a bare functor at the top level ends the parse", Concat({Fn("readonly", 0), List(1), Fn("hex", 0), kInt32Type}),
       [](MetaDataParams&) {}},
      {"hints after an assignable modifier are not read",
       Concat({List(1), Fn("hex", 0), Bytes{FT_ASSIGNABLE}, List(1), Fn("readonly", 0), kInt32Type}),
       [](MetaDataParams& p) { p.Base = 16; }},
      {"a flag with two arguments is left as it was; the next item applies",
       Concat({List(2), Fn("readonly", 2), Bool(true), Bool(true), Fn("hex", 0), kInt32Type}),
       [](MetaDataParams& p) { p.Base = 16; }},
      {"items that are not functors are skipped",
       Concat({List(5), Int(5), Str("label"), Dbl(2), Bytes{MDT_BEGIN_LIST}, Fn("hex", 0), kInt32Type}),
       [](MetaDataParams& p) { p.Base = 16; }},
      {"a nested list argument reads as another kind and ends with its items",
       Concat({List(1), Fn("range", 2), List(2), Int(1), Int(2), Int(3), kInt32Type}),
       [](MetaDataParams& p) { p.RangeMin = -1.0, p.RangeMax = 3.0; }},
      {"fewer arguments than read: unchanged",
       Concat({List(3), Fn("min", 0), Fn("range", 1), Int(4), Fn("precision", 0), kInt32Type}),
       [](MetaDataParams&) {}},
      {"a word ignores its arguments", Concat({List(1), Fn("vertical", 2), Int(1), Int(2), kInt32Type}),
       [](MetaDataParams& p) { p.Orientation = EOrientation::Vertical; }},
      {"names compare case-sensitively; hidden is not the parser's",
       Concat({List(3), Fn("displayrgb", 1), Bool(false), Fn("hidden", 0), Fn("displayRGB", 1), Bool(false),
               kInt32Type}),
       [](MetaDataParams& p) { p.DisplayRGB = false; }},
      {"a typedef: its hints apply though the field has none", Concat({Typedef("orvo::radiosity_t")}),
       [](MetaDataParams& p) { p.RangeMin = 0, p.RangeMax = 1, p.Fixed = true, p.Precision = 3; }},
      {"a typedef's hints override the field's own",
       Concat({List(3), Fn("range", 2), Int(5), Int(6), Fn("precision", 1), Int(1), Fn("readonly", 0),
               Typedef("orvo::radiosity_t")}),
       [](MetaDataParams& p) { p.RangeMin = 0, p.RangeMax = 1, p.Fixed = true, p.Precision = 3, p.ReadOnly = true; }},
      {"an unregistered typedef stops the parse",
       Concat({List(1), Fn("hex", 0), Typedef("orvo::no_such_t"), List(1), Fn("readonly", 0), kInt32Type}),
       [](MetaDataParams& p) { p.Base = 16; }},
      {"the hue-based colour typedef", Typedef("orvo::TColourHSL"), [](MetaDataParams& p) { p.DisplayRGB = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetaDataParams expected;
    c.expect(expected);
    const MetaDataParams got = Parsed(c.code);
    EXPECT_EQ(Printed(got), Printed(expected));
  }
  // The flag without an argument sets true from false.
  MetaDataParams off;
  off.EnableSlider = false;
  EXPECT_TRUE(Parsed(Concat({List(1), Fn("slider", 0), kInt32Type}), off).EnableSlider);
}

// Callers may go on to read the type from the same cursor after the hints, so parsing must leave
// it at the first byte. This call gives no end, which suits a complete code whose type byte closes
// the metadata.
TEST_F(EditingHints, TheCallersCursorDoesNotMoveAndTheUnboundedFormReadsTheSame) {
  const Bytes code = Concat({List(1), Fn("numticks", 1), Int(12), kInt32Type});
  ReflectionByteCode cursor(code.data(), kNames);
  MetaDataParams p;
  ParseMetaDataParams(p, cursor);
  EXPECT_EQ(p.NumTicks, 12);
  EXPECT_EQ(cursor.Cursor, code.data());
}

TEST_F(EditingHints, BadBytesRaiseAndKeepWhatWasApplied) {
  // The list announces two items and hex is the first, so every case applies one hint before its
  // fault. The prefix alone is already a bad code, because the second item is missing.
  const Bytes hex = Concat({List(2), Fn("hex", 0)});
  const Bytes cases[] = {
      Concat({hex, Bytes{MDT_FUNCTOR_1}}),               // the name cut
      Concat({hex, Fn("min", 1), Bytes{MDT_INT32, 1}}),  // the argument cut
      Concat({hex, Fn("min", 1), Bytes{MDT_FLOAT64, 0, 0}}),
      Concat({hex, Bytes{MDT_FUNCTOR_0, 0xFF, 0xFF}}),  // a negative name index
      Concat({hex, Bytes{FT_INT32}}),                   // a type code where an item stands
      Concat({hex, List(3), Int(1)}),                   // a nested list cut
      Concat({hex}),                                    // the list cut
  };
  for (const Bytes& code : cases) {
    MetaDataParams p;
    // The end must be passed here: in the cut codes nothing in the bytes themselves marks where
    // they stop.
    EXPECT_THROW(ParseMetaDataParams(p, ReflectionByteCode(code.data(), kNames), code.data() + code.size()),
                 DeserialisationException);
    // Hints are applied as they are read and are not rolled back by the exception, so a caller
    // that catches it holds a partly filled record.
    EXPECT_EQ(p.Base, 16);
  }
  // Nesting as deep as the bytes allow is skipped without recursion.
  Bytes deep(200000, static_cast<octet>(MDT_LIST_1));
  // The empty list is the single item of the innermost of the 200000 lists, so it completes them
  // all at once and the next byte is read as the type. One call per level could exhaust the stack
  // here.
  deep.push_back(MDT_LIST_0);
  deep.push_back(FT_INT32);
  EXPECT_EQ(Printed(Parsed(deep)), Printed(MetaDataParams{}));
}

// Looks through the model fields first and then the plain fields, and takes the first with that
// name. A miss records a failure and returns an empty code, which the caller has to check before
// parsing.
ReflectionByteCode FieldCode(const ReflectedClass& c, const char* name) {
  for (ssize32 i = 0; i < c.GetNumModelFields(); ++i)
    if (std::strcmp(c.GetModelField(i).GetName(), name) == 0) return GetModelFieldByteCode(c, c.GetModelField(i));
  for (ssize32 i = 0; i < c.GetNumFields(); ++i)
    if (std::strcmp(c.GetField(i).GetName(), name) == 0) return GetFieldByteCode(c, c.GetField(i));
  ADD_FAILURE() << c.Name << " has no field " << name;
  return {};
}

// The expected values are written out by hand, so a change to the hints in one of these
// declarations has to be repeated here. The last case gets its hints from the type of the field,
// as the hand-written typedef case does.
TEST_F(EditingHints, TheGeneratorsCodesOfRealDeclarations) {
  struct Case {
    const char* what;
    ReflectionByteCode code;
    std::function<void(MetaDataParams&)> expect;
  };
  const Case cases[] = {
      {"MMargins.Left", FieldCode(GetReflectedClass_MMargins(), "Left"),
       [](MetaDataParams& p) { p.RangeMin = 0, p.RangeMax = 2000; }},
      {"MFont.Weight", FieldCode(GetReflectedClass_MFont(), "Weight"),
       [](MetaDataParams& p) { p.Combo = false, p.RangeMin = 0, p.RangeMax = 1000; }},
      {"TColourHSL", GetTypeDefByteCode(GetReflectedTypedef_TColourHSL()),
       [](MetaDataParams& p) { p.DisplayRGB = false; }},
      {"ColourHSL.H (radiosity_t)", FieldCode(GetReflectedClass_ColourHSL(), "H"),
       [](MetaDataParams& p) { p.RangeMin = 0, p.RangeMax = 1, p.Fixed = true, p.Precision = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fatal check, because a field that was not found would otherwise be parsed from an empty
    // code.
    ASSERT_FALSE(c.code.IsNull());
    MetaDataParams expected, got;
    c.expect(expected);
    ParseMetaDataParams(got, c.code);
    EXPECT_EQ(Printed(got), Printed(expected));
  }
}

TEST_F(EditingHints, TheRecordsDefaultsBinaryFormAndPrintedForm) {
  EXPECT_NE(ReflectedClassRegistry::Find("orvo::MetaDataParams"), nullptr);
  const MetaDataParams d;
  const Bytes stored = Serialised(d);
  // Fatal as well, since the slices below count from both ends and need the full length.
  ASSERT_EQ(stored.size(), 75u);
  const Bytes head = {1, 0, 0, 1, 0, 1};
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 6), head);
  const Bytes lowest = Dbl(std::numeric_limits<float64>::lowest());
  // Dbl puts a kind byte in front that the record's binary form does not have, hence the start at
  // the second byte. The default minimum is the lowest finite float64, not minus infinity.
  EXPECT_EQ(Bytes(stored.begin() + 6, stored.begin() + 14), Bytes(lowest.begin() + 1, lowest.end()));
  // LogScale, MaxImageWidth 256, MaxImageHeight 128, DisplayRGB, DisplayHSL.
  const Bytes tail = {0, 0, 0, 0, 0, 0, 0, 0x70, 0x40, 0, 0, 0, 0, 0, 0, 0x60, 0x40, 1, 1};
  // The 19 bytes are 1 + 8 + 8 + 1 + 1. The two sizes are stored as float64, low byte first: 256.0
  // is 0x4070000000000000 and 128.0 is 0x4060000000000000, so just their last two bytes differ
  // from zero.
  EXPECT_EQ(Bytes(stored.end() - 19, stored.end()), tail);
  EXPECT_TRUE(ReadBack<MetaDataParams>(stored) == d);

  MetaDataParams m;
  m.ReadOnly = true;
  m.RangeMin = 0.5;
  m.Base = 16;
  m.Orientation = EOrientation::Vertical;
  m.NumTicks = 7;
  m.DisplayHSL = false;
  // Reading back the defaults would also succeed if the reader ignored its input. These values
  // differ from the defaults, so they can come from the stored bytes alone.
  EXPECT_TRUE(ReadBack<MetaDataParams>(Serialised(m)) == m);
  EXPECT_FALSE(m == d);

  const std::string printed = Printed(d);
  // With a start position of 0, rfind can match nowhere but at the beginning, which makes this a
  // prefix test.
  EXPECT_EQ(printed.rfind("MetaDataParams(1,0,0,1,0,1,", 0), 0u) << printed;
  EXPECT_NE(printed.find(",Horizontal,"), std::string::npos) << printed;
  EXPECT_EQ(printed.substr(printed.size() - 5), ",1,1)") << printed;

  MetaDataParams nan;
  nan.RangeMax = std::numeric_limits<float64>::quiet_NaN();
  // Equality follows the floating-point rule that NaN differs from itself, so a record holding one
  // is unequal even to itself; a comparison of raw bytes would call it equal.
  EXPECT_FALSE(nan == nan);
}

}  // namespace editing_hints_test
}  // namespace orvo::test
