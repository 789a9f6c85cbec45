// The model value types of ovModel: their bytes, text and order, and the
// registration and shut-down of the module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "ovGeom/OvGeomModule.h"
#include "ovModel/gen/ColourHSL.h"
#include "ovModel/gen/ColourHSLA.h"
#include "ovModel/gen/ColourRGB.h"
#include "ovModel/gen/ColourRGBA.h"
#include "ovModel/gen/EEllipsize.h"
#include "ovModel/gen/EFontStretch.h"
#include "ovModel/gen/EFontStyle.h"
#include "ovModel/gen/EFontVariant.h"
#include "ovModel/gen/EFontWeight.h"
#include "ovModel/gen/EHorizJustification.h"
#include "ovModel/gen/MFont.h"
#include "ovModel/gen/MFontAndColour.h"
#include "ovModel/gen/MFontAndColourHSLA.h"
#include "ovModel/gen/MMargins.h"
#include "ovModel/gen/MRangeMargins.h"
#include "ovModel/gen/MScrollSettings.h"
#include "ovModel/gen/MVersion.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovModel/OvModelModule.h"
#include "ovObject/Module.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/Reflection.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

using test::Bytes;
using test::Concat;
using test::Printed;
using test::ReadBack;
using test::Serialised;

// Each case registers the module again in SetUp, so any one of them can run alone or in any order.
// That relies on repeated registration having no effect, which the registration case below checks
// by calling it once more and comparing the registry sizes.
class ModelTypes : public ::testing::Test {
 protected:
  void SetUp() override { RegisterOvModelModule(); }
};

const Bytes kZero4 = {0, 0, 0, 0};
const Bytes kZero8 = {0, 0, 0, 0, 0, 0, 0, 0};
// The doubles are IEEE 754 in little-endian order. Read backwards, this one is 0x407F400000000000:
// exponent 0x407 - 1023 = 8 and mantissa 1.953125, and 256 × 1.953125 = 500.
const Bytes k500 = {0, 0, 0, 0, 0, 0x40, 0x7F, 0x40};    // 500.0
const Bytes k10000 = {0, 0, 0, 0, 0, 0x88, 0xC3, 0x40};  // 10000.0
const Bytes k10 = {0, 0, 0, 0, 0, 0, 0x24, 0x40};        // 10.0
const Bytes k13 = {0, 0, 0, 0, 0, 0, 0x2A, 0x40};        // 13.0

// Sets only the family and the size. The other four fields keep MFont's defaults, so two fonts
// made here differ at most in these two.
MFont Font(const char* family, double size) {
  MFont f;
  f.Family = xstring(family);
  f.Size = size;
  return f;
}

// The offsets add up as 8 for the policies, 16 for the specified size, 4 for the origin, then 16
// each for minimum, maximum and wheel. That makes 76, where the one-byte drag flag sits. The 32
// bytes after it are therefore unaligned, and the total is 76 + 1 + 32 = 109.
TEST_F(ModelTypes, DefaultScrollSettingsArePackedInto109Bytes) {
  const MScrollSettings s;
  const Bytes expected = Concat({{1, 0, 0, 0}, {1, 0, 0, 0},  // pan policies AmbientSize
                                 k500, k500,                  // specified size
                                 kZero4,                      // origin TopLeft
                                 kZero8, kZero8,              // minimum size
                                 k10000, k10000,              // maximum size
                                 kZero8, kZero8,              // wheel translation
                                 {0},                         // drag disabled, at 76
                                 kZero4, kZero4,              // scroll bars Never
                                 k10, k10,                    // step sizes
                                 kZero4, kZero4});            // justification proportions
  // A mistake in the table itself would otherwise look like a mistake in the serialiser, so its
  // length is checked first.
  ASSERT_EQ(expected.size(), 109u);
  EXPECT_EQ(Serialised(s), expected);
  EXPECT_TRUE(ReadBack<MScrollSettings>(expected) == s);

  MScrollSettings drag;
  drag.EnableDragPanView = true;
  const Bytes dragBytes = Serialised(drag);
  // An assertion and not an expectation, because the next line indexes byte 76 and must not run on
  // a shorter buffer.
  ASSERT_EQ(dragBytes.size(), 109u);
  EXPECT_EQ(dragBytes[76], 1);
  EXPECT_FALSE(drag == s);
  // The two values differ in the flag alone, so the order has to come from false sorting before
  // true.
  EXPECT_TRUE(s < drag);
  EXPECT_FALSE(drag < s);
}

// Each row pairs a value's serialised bytes with bytes written out by hand. A font is a
// length-prefixed family, an eight-byte size and four 4-byte enumerations, with no padding between
// them.
TEST_F(ModelTypes, FontsVersionsAndColoursInTheirBinaryForm) {
  MFont arial = Font("Arial", 13);
  // Bold is stored as its number 700, which is 0x2BC and appears in the table as 0xBC, 2. The
  // default weight 400 is 0x190 and appears as 0x90, 1.
  arial.Weight = EFontWeight::Bold;
  MVersion v;
  v.Major = 1, v.Minor = 2, v.Build = 3, v.Revision = 4;
  struct Case {
    const char* what;
    Bytes actual;
    Bytes expected;
  };
  // The order of the rows matters, because the read-back checks below the loop pick rows by index.
  // The colour inside a default MFontAndColour ends in 1.0f (0x3F800000), so its alpha starts
  // opaque.
  const Case cases[] = {
      {"default font", Serialised(MFont{}), Concat({{0}, k13, kZero4, kZero4, {0x90, 1, 0, 0}, {4, 0, 0, 0}})},
      {"Arial, bold", Serialised(arial),
       Concat({{5, 'A', 'r', 'i', 'a', 'l'}, k13, kZero4, kZero4, {0xBC, 2, 0, 0}, {4, 0, 0, 0}})},
      {"font and colour", Serialised(MFontAndColour{}),
       Concat({{0}, k13, kZero4, kZero4, {0x90, 1, 0, 0}, {4, 0, 0, 0}, kZero4, kZero4, kZero4, {0, 0, 0x80, 0x3F}})},
      {"version 1.2.3.4", Serialised(v), {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}},
      {"default version", Serialised(MVersion{}), Bytes(16, 0)},
      {"margins", Serialised(MMargins{1, 2, 3, 4}),
       Concat({{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0, 0, 0, 0, 0, 0, 0, 0x40}, {0, 0, 0, 0, 0, 0, 0x08, 0x40},
               {0, 0, 0, 0, 0, 0, 0x10, 0x40}})},
      {"range margins", Serialised(MRangeMargins{}), Bytes(16, 0)},
      {"RGB", Serialised(ColourRGB{1, 0, 0}), Concat({{0, 0, 0x80, 0x3F}, kZero4, kZero4})},
      {"HSLA", Serialised(ColourHSLA{0, 0, 0, 1}), Concat({kZero4, kZero4, kZero4, {0, 0, 0x80, 0x3F}})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

  // Reads back the hand-written bytes and not the serialiser's output, so a fault that writer and
  // reader share cannot cancel out. A row inserted into the table above shifts these indices.
  EXPECT_TRUE(ReadBack<MFont>(cases[0].expected) == MFont{});
  EXPECT_TRUE(ReadBack<MFont>(cases[1].expected) == arial);
  EXPECT_TRUE(ReadBack<MFontAndColour>(cases[2].expected) == MFontAndColour{});
  EXPECT_TRUE(ReadBack<MVersion>(cases[3].expected) == v);
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
  // the commas inside MMargins{1, 2, 3, 4} would otherwise split the macro's argument.
  EXPECT_TRUE((ReadBack<MMargins>(cases[5].expected) == MMargins{1, 2, 3, 4}));
}

// These values arrive in peers' deltas and store files.
TEST_F(ModelTypes, ShortOrOversizedInputIsRefusedBeforeAnythingIsAllocated) {
  MFont f;
  const Bytes full = Serialised(Font("Arial", 13));
  // Tries each proper prefix, from no bytes up to 29 of the 30 (6 for the family, 8 for the size,
  // 16 for the enumerations). A cut inside any field must therefore end in the same exception.
  for (size_t n = 0; n < full.size(); ++n)
    EXPECT_THROW(DeserialiseValue(InputArchive(full.data(), n), f), EndOfStreamException) << n;
  // A family of 2^31 - 1 bytes announced in a five-byte count.
  const Bytes huge = {0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 'A'};
  // Just one byte of text follows the count, so the length has to be compared with what is left in
  // the archive.
  EXPECT_THROW(DeserialiseValue(InputArchive(huge.data(), huge.size()), f), EndOfStreamException);
  MScrollSettings s;
  const Bytes settings = Serialised(s);
  // 108 is one byte less than the full form, so the read fails only at the last field.
  EXPECT_THROW(DeserialiseValue(InputArchive(settings.data(), 108), s), EndOfStreamException);
}

// The printed form is the type's name with its fields in declaration order, enumerations by the
// enumerator's name. Changing a spelling, Condenced included, changes this text.
TEST_F(ModelTypes, PrintedForms) {
  MFont bold = Font("Arial", 12.5);
  bold.Style = EFontStyle::Italic;
  bold.Variant = EFontVariant::SmallCaps;
  bold.Weight = EFontWeight::Bold;
  bold.Stretch = EFontStretch::Condenced;
  MFont odd;
  odd.Weight = static_cast<EFontWeight>(450);
  odd.Stretch = static_cast<EFontStretch>(9);
  MVersion v;
  // The largest 32-bit unsigned value, which would print as -1 if the field were handled as
  // signed.
  v.Major = 4294967295u, v.Revision = 4;
  struct Case {
    std::string actual;
    const char* expected;
  };
  // A ColourRGBA made on its own prints an alpha of 0, while the one inside a default
  // MFontAndColour prints 1. The difference comes from the holder's default and both rows are
  // needed to pin it down.
  const Case cases[] = {
      {Printed(MScrollSettings{}),
       "MScrollSettings(AmbientSize,AmbientSize,500,500,TopLeft,0,0,10000,10000,MPoint2d(0,0),0,Never,Never,10,10,0,0)"},
      {Printed(MFont{}), "MFont(,13,Normal,Normal,Normal,Normal)"},
      {Printed(bold), "MFont(Arial,12.5,Italic,SmallCaps,Bold,Condenced)"},
      {Printed(odd), "MFont(,13,Normal,Normal,450,9)"},  // no enumerator has the value
      {Printed(MFontAndColour{}), "MFontAndColour(MFont(,13,Normal,Normal,Normal,Normal),ColourRGBA(0,0,0,1))"},
      {Printed(MFontAndColourHSLA{}),
       "MFontAndColourHSLA(MFont(,13,Normal,Normal,Normal,Normal),ColourHSLA(0,0,0,1))"},
      {Printed(ColourRGBA{}), "ColourRGBA(0,0,0,0)"},
      {Printed(ColourHSL{0.5f, 0.25f, 1}), "ColourHSL(0.5,0.25,1)"},
      {Printed(MVersion{}), "MVersion(0,0,0,0)"},
      {Printed(v), "MVersion(4294967295,0,0,4)"},
      {Printed(MMargins{1, 2, 3, 4}), "MMargins(1,2,3,4)"},
      {Printed(MRangeMargins{1.5, -2}), "MRangeMargins(1.5,-2)"},
      {Printed(EHorizJustification::Stretch), "Stretch"},
      {Printed(EEllipsize::None), "None"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The first field that differs decides, and later fields are not looked at. Each row evaluates the
// comparison both ways round, so an operator that answers true in both directions fails too.
TEST_F(ModelTypes, OrderIsLexicographicOverTheFields) {
  MFont weight380, weight400;
  // Book has the value 380 and Normal 400, so the weights order by number and not by name or
  // position.
  weight380.Weight = EFontWeight::Book;
  weight400.Weight = EFontWeight::Normal;
  MVersion high, one;
  // 2^31 has only the top bit set. Compared as signed it would be negative and sort before 1.
  high.Major = 2147483648u;
  one.Major = 1;
  MFontAndColour dark, light;
  light.Colour.R = 0.5f;
  struct Case {
    const char* what;
    bool less, greater;  // a < b, b < a
  };
  // "Arial" is a proper prefix of "Arial Black" and sorts first although its size 40 is larger
  // than 10. In the row on bytes, 'z' is 0x7A and the accented letter starts with 0xC3, which
  // would be negative, and so smaller, as a signed char.
  const Case cases[] = {
      {"margins (0,0,0,5) < (0,0,1,0)", MMargins{0, 0, 0, 5} < MMargins{0, 0, 1, 0},
       MMargins{0, 0, 1, 0} < MMargins{0, 0, 0, 5}},
      {"Arial < Arial Black whatever the sizes", Font("Arial", 40) < Font("Arial Black", 10),
       Font("Arial Black", 10) < Font("Arial", 40)},
      {"family bytes compare unsigned", Font("z", 13) < Font("\xC3\xA9", 13), Font("\xC3\xA9", 13) < Font("z", 13)},
      {"Book < Normal", weight380 < weight400, weight400 < weight380},
      {"versions compare unsigned", one < high, high < one},
      {"the font decides, then the colour", dark < light, light < dark},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.less) << c.what;
    EXPECT_FALSE(c.greater) << c.what;
  }
  // Fonts compare their sizes as plain doubles, so a NaN size makes a font unequal to itself. Code
  // that looks a font up by equality cannot find such a value again.
  MFont nan = Font("Arial", std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < nan);
  // A trailing space counts: families are compared as they stand, without trimming.
  EXPECT_FALSE(Font("Arial", 13) == Font("Arial ", 13));
}

// Checks the module's records against lists written out here. The registries are compared in
// order, so adding, removing or moving a type in the module means changing these lists as well.
TEST_F(ModelTypes, TheModuleRegistersAfterItsDependenciesInItsDeclaredOrder) {
  XTarget& module = GetOvModelModule();
  EXPECT_EQ(FindXTarget("Orvo/Core/ovModel"), &module);
  EXPECT_EQ(FindXTarget("Orvo/Core/ovGeom"), &GetOvGeomModule());
  EXPECT_EQ(FindXTarget("Orvo/Core/ovObject"), &GetOvObjectModule());
  // The store registers between the object runtime and the geometry.
  EXPECT_LT(GetOvObjectModule().GetTin(), GetOvPersistStoreModule().GetTin());
  // A module's Tin grows with its place in the registration order, and it is also the column that
  // belongs to the module in a version matrix row, as used below.
  EXPECT_LT(GetOvPersistStoreModule().GetTin(), GetOvGeomModule().GetTin());
  const dsTarget& ds = module.GetdsTarget();
  ASSERT_EQ(ds.numDependencies, 1);
  EXPECT_STREQ(ds.dependencies[0], "Orvo/Core/ovGeom");
  ASSERT_EQ(ds.numVersions, 1);
  EXPECT_STREQ(ds.versions[0].version, "0.22");
  EXPECT_EQ(ds.versions[0].date, Date::Make(2015, 2, 23));
  const VersionMatrix& m = module.GetVersionMatrix();
  // The matrix has one row for the single declared version. Asserting this first keeps Row(0)
  // within bounds.
  ASSERT_EQ(m.numRows, 1);
  EXPECT_EQ(m.Row(0)[GetOvGeomModule().GetTin()], 0);
  EXPECT_EQ(m.Row(0)[module.GetTin()], 0);

  // Generic because the class, enumeration and typedef registries hold pointers to different
  // record types that share only GetName.
  auto names = [](const auto& records) {
    std::vector<std::string> out;
    for (const auto* r : records) out.push_back(r->GetName());
    return out;
  };
  const std::vector<std::string> classes = {
      "orvo::ColourHSL",        "orvo::ColourHSLA",      "orvo::ColourRGB",        "orvo::ColourRGBA",
      "orvo::MFont",            "orvo::MFontAndColour",  "orvo::MFontAndColourHSLA", "orvo::ImageBlob",
      "orvo::MImage",           "orvo::MImageRodObject", "orvo::MMultiScaleImage", "orvo::MImageLib",
      "orvo::MRangeMargins",    "orvo::MScrollSettings", "orvo::PMargins",         "orvo::PScrollSettings",
      "orvo::MVersion",         "orvo::PAppVersionInfo", "orvo::MMargins"};
  const std::vector<std::string> enums = {
      "orvo::EColourComponent", "orvo::EFontStretch",     "orvo::EFontStyle",  "orvo::EFontVariant",
      "orvo::EFontWeight",      "orvo::EPanPolicy",       "orvo::EScrollBarPolicy", "orvo::EEllipsize",
      "orvo::ETextAlignment",   "orvo::ETextWrapMode",    "orvo::EDirection2D", "orvo::EHorizJustification",
      "orvo::EOrientation",     "orvo::ERectCorner",      "orvo::EVertJustification"};
  const std::vector<std::string> typedefs = {"orvo::TColourHSL", "orvo::TColourHSLA", "orvo::radiosity_t",
                                             "orvo::ImageName"};
  EXPECT_EQ(names(module.GetClassRegistry()), classes);
  EXPECT_EQ(names(module.GetEnumRegistry()), enums);
  EXPECT_EQ(names(module.GetTypedefRegistry()), typedefs);
  // ImageBlob is the one class in the list that is not a model. Wrapping the literal in
  // std::string makes this a comparison of text and not of pointers.
  for (const ReflectedClass* c : module.GetClassRegistry())
    EXPECT_EQ(c->IsModel(), c->GetName() != std::string("orvo::ImageBlob")) << c->GetName();

  // Three enumerations keep the value lists their declarations write.
  for (const ReflectedEnum* e : module.GetEnumRegistry()) {
    const std::string n = e->GetName();
    const bool listed = n == "orvo::EHorizJustification" || n == "orvo::EVertJustification" || n == "orvo::EFontWeight";
    EXPECT_EQ(e->ValuesRedefined(), listed) << n;
  }
  const ReflectedEnum& weight = GetReflectedEnum_EFontWeight();
  // GetValue and GetString take an index, not an enumerator's value: index 3 of the weights holds
  // 380, "Book". For EHorizJustification the value at index 3 happens to equal the index.
  ASSERT_EQ(weight.GetCount(), 11);
  EXPECT_EQ(weight.GetValue(3), 380);
  EXPECT_STREQ(weight.GetString(3), "Book");
  EXPECT_EQ(GetReflectedEnum_EHorizJustification().GetValue(3), 3);

  // SetUp has already registered the module, so this is a repeated call. The counts must not grow,
  // neither here nor in the geometry module it depends on.
  RegisterOvModelModule();
  EXPECT_EQ(module.GetClassRegistry().size(), classes.size());
  EXPECT_EQ(module.GetEnumRegistry().size(), enums.size());
  EXPECT_EQ(GetOvGeomModule().GetTypedefRegistry().size(), 2u);
}

TEST_F(ModelTypes, ShutDownStopsTheObjectRuntimeOnce) {
  // In this style the child starts the test binary afresh and runs up to the death test, so it
  // does not inherit threads cut off by a fork. The exit code names the first failed step: 1 for
  // no thread pool at the start, 2 for a pool that outlives the first shutdown, 3 for one present
  // after the second. Later steps do not overwrite an earlier code.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The shutdown is for the whole process and for good: it runs in a child
  // process, so that the cases after it (and this one run again) still have
  // the object runtime.
  EXPECT_EXIT(
      {
        int code = GetTheThreadPool() != nullptr ? 0 : 1;
        ShutDownModelModule();
        if (code == 0 && GetTheThreadPool() != nullptr) code = 2;
        ShutDownModelModule();
        if (code == 0 && GetTheThreadPool() != nullptr) code = 3;
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvo
