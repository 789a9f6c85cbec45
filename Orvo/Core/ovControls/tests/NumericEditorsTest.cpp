// The conversion models of numeric, character and string fields: the text a
// value shows under the hints, the typed text each accepts and what it
// stores, the width a box asks for; and the slider's model of a numeric
// field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>
#include <string>

#include "ovControls/editors/NumericFieldEditors.h"
#include "ovControls/tests/FieldEditorFixture.h"
#include "ovUtils/Utf.h"

namespace orvo::test {
namespace {

// Copies the whole range, so a zero character inside the value would be kept, and the expectations
// compare and print a std::string by content.
std::string Text(const xstring& s) { return std::string(s.begin(), s.end()); }

// Gives values of different field types one printable form, so that they fit in one table. The
// branch is picked at compile time; integers and single characters reach the last one, where the
// character 'A' comes out as its code, "65".
template <class T>
std::string ValueText(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    char buffer[40];
    // Nine significant digits are enough to tell two float32 values apart: 0.1f prints as
    // 0.100000001, while the float64 0.1 rounds back to 0.1.
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
    return buffer;
  } else if constexpr (std::is_same_v<T, xstring>) {
    return Text(v);
  } else if constexpr (std::is_same_v<T, xstring16>) {
    std::string out;
    // Writes the code of each 16-bit unit with a semicolon after it, so that neighbouring codes
    // cannot run together: 'a' and U+00E9 give "97;233;".
    for (const xchar16 c : v) out += std::to_string(static_cast<int>(c)) + ";";
    return out;
  } else {
    return std::to_string(v);
  }
}

// The type of the second argument selects the conversion, hence the explicit uint8{255} and
// int8{-1}. It matters for negative values in base 16, where -1 takes eight digits as int8 but
// four as int16.
TEST(NumericFieldDisplay, ValuesShowUnderTheHints) {
  const float64 tenth = 0.1;
  const struct {
    const char* what;
    xstring shown;
    const char* expected;
  } rows[] = {
      {"float64 by default", FormatNumericField(Hints(), tenth), "0.1"},
      {"float64 fixed, precision 2", FormatNumericField(Hints().Fixed().Precision(2), 3.14159), "3.14"},
      {"scientific wins over fixed", FormatNumericField(Hints().Fixed().Scientific().Precision(2), 1234.5),
       "1.23e+03"},
      {"float64 with showpos", FormatNumericField(Hints().ShowPos(), 1.5), "+1.5"},
      {"float64 ignores the base", FormatNumericField(Hints().Hex(), 255.0), "255"},
      {"float32 by default", FormatNumericField(Hints(), 0.1f), "0.1"},
      {"uint8 in base 16 with showbase", FormatNumericField(Hints().Hex().ShowBase(), uint8{255}), "0xff"},
      {"and uppercase", FormatNumericField(Hints().Hex().ShowBase().Upper(), uint8{255}), "0XFF"},
      {"zero with showbase", FormatNumericField(Hints().Hex().ShowBase(), uint8{0}), "0"},
      {"int8 -1 in base 16: 32 bits", FormatNumericField(Hints().Hex(), int8{-1}), "ffffffff"},
      {"int8 -5", FormatNumericField(Hints(), int8{-5}), "-5"},
      {"int16 -1 in base 16", FormatNumericField(Hints().Hex(), int16{-1}), "ffff"},
      {"int32 in base 8 with showbase", FormatNumericField(Hints().Oct().ShowBase(), int32{8}), "010"},
      {"int32 with showpos", FormatNumericField(Hints().ShowPos(), int32{7}), "+7"},
      {"uint64 largest", FormatNumericField(Hints(), std::numeric_limits<uint64>::max()), "18446744073709551615"},
      {"int64 smallest", FormatNumericField(Hints(), std::numeric_limits<int64>::min()), "-9223372036854775808"},
  };
  for (const auto& row : rows) EXPECT_EQ(Text(row.shown), row.expected) << row.what;
  // Base 2 is set by hand and is not written as such: 5 shows as "5", not "101". NumericRadix must
  // then say 10, or a shown number typed back unchanged would be read as another value.
  MetaDataParams base2 = Hints();
  base2.Base = 2;
  EXPECT_EQ(Text(FormatNumericField(base2, int32{5})), "5");
  EXPECT_EQ(NumericRadix(base2), 10) << "text is read in the base it is shown in";
}

// German formatting would turn 1234.5 into "1.234,50". A standard stream takes the global locale
// when it is constructed, so both numbers are formatted while the German one is global.
TEST(NumericFieldDisplay, NumbersIgnoreTheGlobalLocale) {
  std::locale german;
  try {
    // The constructor throws std::runtime_error when the system does not know the name. That says
    // nothing about the formatter, so the test is skipped instead of failing.
    german = std::locale("de_DE.utf8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no German locale on this machine";
  }
  // std::locale::global returns the locale it replaces, which is kept here to be put back.
  const std::locale previous = std::locale::global(german);
  const xstring shown = FormatNumericField(Hints().Fixed().Precision(2), 1234.5);
  const xstring big = FormatNumericField(Hints(), int32{1234567});
  // Put back before the first expectation, so that neither the checks nor later tests in this
  // process run under the German locale.
  std::locale::global(previous);
  EXPECT_EQ(Text(shown), "1234.50");
  EXPECT_EQ(Text(big), "1234567");
}

// Widths count 8 units a character. Fixed with precision 2 and a maximum of 100 needs three
// digits, a point and two decimals: 6 * 8 = 48. A minimum of -1 adds a sign, 7 * 8 = 56. In base
// 16 a byte takes two characters, so 4 bytes give 64.
TEST(NumericFieldWidth, TheBoxAsksForTheDigitsTheHintsAllow) {
  const float64 inf = std::numeric_limits<float64>::infinity();
  const struct {
    const char* what;
    MetaDataParams hints;
    int bytes;
    coord_t width;
  } rows[] = {
      {"default hints", Hints(), 8, 64},
      {"the range unused without fixed", Hints().Range(-1, 1e6), 4, 64},
      {"base 16, 8 bits", Hints().Hex(), 1, 16},
      {"base 16, 32 bits", Hints().Hex(), 4, 64},
      {"base 16, 64 bits", Hints().Hex(), 8, 128},
      {"fixed, precision 2, 0 to 100", Hints().Fixed().Precision(2).Range(0, 100), 8, 48},
      {"fixed, precision 2, -1 to 100", Hints().Fixed().Precision(2).Range(-1, 100), 8, 56},
      {"fixed, the largest maximum, minimum 0", Hints().Fixed().Min(0), 8, (6 + 310) * 8},
      {"fixed, the default range", Hints().Fixed(), 8, (6 + 311) * 8},
      {"fixed, an infinite maximum: 20 digits", Hints().Fixed().Range(0, inf), 8, (2 + 6 + 20) * 8},
      {"fixed, a maximum that is no number", Hints().Fixed().Range(0, std::nan("")), 8, (2 + 6) * 8},
  };
  // The size in bytes is passed as a number here, not derived from a type, so one set of hints can
  // be tried with several sizes.
  for (const auto& row : rows) EXPECT_EQ(NumericTextWidth(row.hints, row.bytes), row.width) << row.what;
  // An integer box is at least as wide as the longest value its range
  // leaves, as shown, and a character for the margins.
  const struct {
    const char* what;
    // Computed in the row because the field's type is a template argument. -2147483648 has 11
    // characters and the margins add one, so 12 * 8. For 0 to 100 the value would need only 4 * 8
    // = 32, less than the 64 that the precision gives, and the larger width stands. A minimum of
    // -1e10 counts as int32's own smallest.
    coord_t width;
    coord_t expected;
  } integers[] = {
      {"int32: -2147483648", NumericBoxWidth<int32>(Hints()), 12 * 8},
      {"int32 from 0 to 100: the digits of the precision", NumericBoxWidth<int32>(Hints().Range(0, 100)), 64},
      {"int32 from -1e10 to 5: its own smallest", NumericBoxWidth<int32>(Hints().Range(-1e10, 5)), 12 * 8},
      {"int32 with a plus sign", NumericBoxWidth<int32>(Hints().Range(0, 1e9).ShowPos()), 12 * 8},
      {"int64: -9223372036854775808", NumericBoxWidth<int64>(Hints()), 21 * 8},
      {"uint64: 18446744073709551615", NumericBoxWidth<uint64>(Hints()), 21 * 8},
      {"int8 in base 16: ffffff80", NumericBoxWidth<int8>(Hints().Hex()), 9 * 8},
      {"uint8", NumericBoxWidth<uint8>(Hints()), 64},
      {"float64 keeps the precision's", NumericBoxWidth<float64>(Hints()), 64},
  };
  for (const auto& row : integers) EXPECT_EQ(row.width, row.expected) << row.what;
  // A string has no longest value to measure: -1 stands for no suggestion, and the size caps leave
  // the width variable to match.
  Eboafm<xstring> strings;
  EXPECT_EQ(strings.GetSuggestedTextWidth(), -1);
  EXPECT_EQ(strings.GetSizeCaps(), ESizeCaps::VariableWidthFixedHeight);
  // The digits of two bytes alone would take 4 * 8 = 32; the longest value with its margin takes 5
  // * 8 = 40, and the larger one wins.
  Eboafm_numeric<uint16> hex(Hints().Hex());
  EXPECT_EQ(hex.GetSuggestedTextWidth(), 40) << "ffff and the margins";
  EXPECT_EQ(hex.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
}

// Commits typed text into the holder's fields and reports the outcome as a string. The tests put
// these strings in tables, so a refusal and a stored value of whatever type are compared in the
// same way.
class FieldConversion : public FieldEditorFixture {
 protected:
  // Commits the text through a new model of the field's type under the
  // hints: the value stored, or "refused" when the field kept its value.
  // The model's validity must agree.
  template <class Model, class T>
  std::string Commit(Model& model, T* field, const char* text, T before = T{}) {
    // Held until the function returns, so that resetting the field, writing it and reading it back
    // all happen in one transaction.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    *field = before;
    const xstring typed(text);
    // Asked before the write, so the answer rests on the text and the hints and cannot be
    // influenced by the outcome of SetFieldFromText.
    const bool valid = model.IsValidText(typed);
    const bool written = model.SetFieldFromText(holder_->AsIObject(), path_, field, typed);
    EXPECT_EQ(valid, written) << text;
    // A refusal must leave the starting value in place. "refused but changed" equals no expected
    // string in the tables, so a model that touches the field and then refuses fails its row.
    if (!written) return *field == before ? "refused" : "refused but changed";
    return ValueText(*field);
  }
  // T is deduced from the field pointer, so a row cannot pair a field with the model of another
  // type. The model lives for one commit, and its callback counts into changes_.
  template <class T>
  std::string CommitNumber(const MetaDataParams& hints, T* field, const char* text) {
    Eboafm_numeric<T> model(hints, [this] { ++changes_; });
    return Commit(model, field, text);
  }

  // One path serves all the fields: the pointer handed to the model, not the path, decides which
  // field is written.
  Path path_ = HolderPath(0);
  int changes_ = 0;
};

// The commits run while the table is being initialised, in the order of the rows, so changes_ is
// already complete when the loop below starts.
TEST_F(FieldConversion, TypedNumbersAreParsedWholeAndRangeChecked) {
  // Model() gives a const reference, and the models need a pointer they can write through. The
  // writes themselves happen under the transaction lock in Commit.
  auto& m = const_cast<editortest::MFieldHolder_model&>(Model());
  const struct {
    const char* what;
    // Both the type and the hints limit a number: 300 is within 0 to 1000 but not within uint8.
    // For uint64 "-1" wraps to 2^64 - 1 first, so only a range such as 0 to 100 refuses it. The
    // float32 nearest to 0.1 is about 0.1000000015, just above a maximum of 0.1, and is refused.
    std::string stored;
    const char* expected;
  } rows[] = {
      {"int32 leading zeros", CommitNumber(Hints(), &m.I32, "007"), "7"},
      {"int32 a leading space", CommitNumber(Hints(), &m.I32, " 42"), "42"},
      {"int32 a trailing space", CommitNumber(Hints(), &m.I32, "42 "), "refused"},
      {"int32 empty", CommitNumber(Hints(), &m.I32, ""), "refused"},
      {"int32 not a number", CommitNumber(Hints(), &m.I32, "4x"), "refused"},
      {"int32 beyond its range", CommitNumber(Hints(), &m.I32, "2147483648"), "refused"},
      {"int32 outside the hints' range", CommitNumber(Hints().Range(0, 100), &m.I32, "101"), "refused"},
      {"uint8 0xff in base 16", CommitNumber(Hints().Hex(), &m.U8, "0xff"), "255"},
      {"uint8 0XFF in base 16", CommitNumber(Hints().Hex(), &m.U8, "0XFF"), "255"},
      {"uint8 ff in base 16", CommitNumber(Hints().Hex(), &m.U8, "ff"), "255"},
      {"uint8 300, whatever the range", CommitNumber(Hints().Range(0, 1000), &m.U8, "300"), "refused"},
      {"int8 ffffffff in base 16", CommitNumber(Hints().Hex(), &m.I8, "ffffffff"), "refused"},
      {"int8 -128", CommitNumber(Hints(), &m.I8, "-128"), "-128"},
      {"int32 010 in base 8", CommitNumber(Hints().Oct(), &m.I32, "010"), "8"},
      {"uint16 65535", CommitNumber(Hints(), &m.U16, "65535"), "65535"},
      {"int16 -32769", CommitNumber(Hints(), &m.I16, "-32769"), "refused"},
      {"uint32 -1", CommitNumber(Hints(), &m.U32, "-1"), "refused"},
      {"uint64 -1: 2^64 - 1", CommitNumber(Hints(), &m.U64, "-1"), "18446744073709551615"},
      {"uint64 -1 then range-checked", CommitNumber(Hints().Range(0, 100), &m.U64, "-1"), "refused"},
      {"uint64 beyond its range", CommitNumber(Hints(), &m.U64, "18446744073709551616"), "refused"},
      {"uint64 its largest", CommitNumber(Hints(), &m.U64, "18446744073709551615"), "18446744073709551615"},
      {"int64 beyond its range above", CommitNumber(Hints(), &m.I64, "9223372036854775808"), "refused"},
      {"int64 beyond its range below", CommitNumber(Hints(), &m.I64, " -9223372036854775809"), "refused"},
      {"int64 its smallest", CommitNumber(Hints(), &m.I64, "-9223372036854775808"), "-9223372036854775808"},
      {"int64 refuses letters", CommitNumber(Hints(), &m.I64, "99999999999999999999x"), "refused"},
      {"float64 the maximum itself", CommitNumber(Hints().Range(0, 10), &m.F64, "10"), "10"},
      {"float64 above the maximum", CommitNumber(Hints().Range(0, 10), &m.F64, "10.0001"), "refused"},
      {"float64 nan", CommitNumber(Hints(), &m.F64, "nan"), "refused"},
      {"float64 inf", CommitNumber(Hints(), &m.F64, "inf"), "refused"},
      {"float64 1e-3", CommitNumber(Hints(), &m.F64, "1e-3"), "0.001"},
      {"float32 narrowed before the check", CommitNumber(Hints().Range(0, 0.1), &m.F32, "0.1"), "refused"},
      {"float32 within its range", CommitNumber(Hints(), &m.F32, "0.25"), "0.25"},
      {"float32 beyond its range", CommitNumber(Hints(), &m.F32, "1e39"), "refused"},
  };
  int accepted = 0;
  for (const auto& row : rows) {
    EXPECT_EQ(row.stored, row.expected) << row.what;
    // Refused rows are not counted, so a callback that ran for a refused text, or twice for one
    // write, would make the two totals differ.
    if (row.stored != "refused") ++accepted;
  }
  EXPECT_EQ(changes_, accepted) << "the callback runs after each write";
}

// An 8-bit character is typed as itself, so "A" stores 65 and "65" is one byte too many. A 16-bit
// character is typed as its decimal code, 0 to 65535. Strings take the text as it stands, outer
// spaces included.
TEST_F(FieldConversion, CharactersAndStringsConvertByTheirOwnRules) {
  auto& m = const_cast<editortest::MFieldHolder_model&>(Model());
  // Built without hints or a callback, so only the stored values are checked here. The same models
  // serve the display checks further down.
  Eboafm<xchar> c8;
  Eboafm<xchar16> c16;
  Eboafm<xstring> s8;
  Eboafm<xstring16> s16;
  const struct {
    const char* what;
    std::string stored;
    const char* expected;
  } rows[] = {
      {"char8 one byte", Commit(c8, &m.C8, "A"), "65"},
      {"char8 two bytes", Commit(c8, &m.C8, "65"), "refused"},
      {"char8 empty", Commit(c8, &m.C8, ""), "refused"},
      {"char16 the largest code", Commit(c16, &m.C16, "65535"), "65535"},
      {"char16 beyond", Commit(c16, &m.C16, "65536"), "refused"},
      {"char16 negative", Commit(c16, &m.C16, "-1"), "refused"},
      {"string anything", Commit(s8, &m.S8, " any text "), " any text "},
      {"string16 from UTF-8", Commit(s16, &m.S16, "a\xc3\xa9"), "97;233;"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.stored, row.expected) << row.what;

  // One string receives all the results in turn, so a conversion that appended to the old text
  // instead of replacing it would show up from the second call on.
  xstring shown;
  // 0xe9 is 233, which a signed 8-bit character holds as 233 - 256 = -23.
  const xchar a = 'A', e = static_cast<xchar>(0xe9);
  c8.SetTextFromField(shown, &a);
  EXPECT_EQ(Text(shown), "65");
  c8.SetTextFromField(shown, &e);
  EXPECT_EQ(Text(shown), "-23") << "the signed code";
  // Above 32767, so a conversion through a signed 16-bit type would show -2 instead of 65534.
  const xchar16 big = 0xfffe;
  c16.SetTextFromField(shown, &big);
  EXPECT_EQ(Text(shown), "65534");
  // The bytes c3 a9 become the single unit U+00E9 and must come back as the same two bytes.
  const xstring16 wide = MakeWideString(xstring("a\xc3\xa9"));
  s16.SetTextFromField(shown, &wide);
  EXPECT_EQ(Text(shown), "a\xc3\xa9");
}

// ---- the slider's model

class NumericSliderModel : public FieldEditorFixture {
 protected:
  // Builds a slider on the given field. All of them use the same path, HolderPath(0), so disabling
  // that path in the policy concerns each slider a test has made.
  template <class T>
  SliderOnAssignableNumericField<T>& Slider(const MetaDataParams& hints, T* field) {
    auto* s = new SliderOnAssignableNumericField<T>(policy_->AsPolicy(), hints, holder_->AsIObject(), HolderPath(0),
                                                    field);
    // Nothing here deletes the slider: it is handed over as a GC object, and the caller gets only
    // a reference.
    RegisterGcObject(s->AsIObject());
    return *s;
  }
  // Sets the field to zero, drags once and reads the field back. A drag that is not taken
  // therefore shows as "0", as in the readonly and disabled rows.
  template <class T>
  std::string Drag(const MetaDataParams& hints, T* field, float64 pos) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    *field = T{};
    Slider(hints, field).OnDragSliderCtrl(pos);
    return ValueText(*field);
  }
};

// Converting a floating-point number to an integer type that cannot hold it is undefined in C++,
// so positions out of range must be limited before the cast. Within the range the fraction is
// dropped toward zero: -2.9999 gives -2, not -3.
TEST_F(NumericSliderModel, DragsAreTruncatedIntoTheFieldsType) {
  auto& m = const_cast<editortest::MFieldHolder_model&>(Model());
  // Comparisons with NaN are false, so limiting by < and > alone would not stop it; the field has
  // to keep its 0.
  const float64 nan = std::nan("");
  const struct {
    const char* what;
    // The 64-bit limits are the delicate ones. The largest uint64, 2^64 - 1, has no exact float64
    // and rounds to 2^64, the very position dragged to, while -2^63 is exact and lies within
    // int64.
    std::string stored;
    const char* expected;
  } rows[] = {
      {"int32 2.9999", Drag(Hints(), &m.I32, 2.9999), "2"},
      {"int32 -2.9999: toward zero", Drag(Hints(), &m.I32, -2.9999), "-2"},
      {"int32 beyond its range: its largest", Drag(Hints(), &m.I32, 1e12), "2147483647"},
      {"uint8 300: its largest", Drag(Hints(), &m.U8, 300), "255"},
      {"uint8 -5: 0", Drag(Hints(), &m.U8, -5), "0"},
      {"int8 -200: its smallest", Drag(Hints(), &m.I8, -200), "-128"},
      {"int64 1e30", Drag(Hints(), &m.I64, 1e30), "9223372036854775807"},
      {"int64 -2^63", Drag(Hints(), &m.I64, -9223372036854775808.0), "-9223372036854775808"},
      {"uint64 2^64", Drag(Hints(), &m.U64, 18446744073709551616.0), "18446744073709551615"},
      {"float32 to the nearest", Drag(Hints(), &m.F32, 0.1), "0.100000001"},
      {"float64 as it is", Drag(Hints(), &m.F64, 0.1), "0.1"},
      {"a position that is no number", Drag(Hints(), &m.I32, nan), "0"},
      {"readonly", Drag(Hints().ReadOnly(), &m.I32, 5), "0"},
      {"not enabled", Drag(Hints().Disabled(), &m.I32, 5), "0"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.stored, row.expected) << row.what;
  // Under LogScale the position is the logarithm of the value.
  const std::string logged = Drag(Hints().Range(1, 1000).Log(), &m.I32, std::log(10.0));
  // Going through the logarithm and back may end just below 10, and truncation then gives 9, so
  // both results are accepted.
  EXPECT_TRUE(logged == "10" || logged == "9") << logged;
}

TEST_F(NumericSliderModel, TheRangeTicksAndPositionComeFromTheHintsAndTheField) {
  auto& m = const_cast<editortest::MFieldHolder_model&>(Model());
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Outside the linear range of 0 to 10 on purpose: Pos below still reports 100, not the nearer
  // end of the range.
  holder_->SetU64(100);
  // Three ticks divide the range into two steps of 10 / 2 = 5, so they stand at 0, 5 and 10, both
  // ends included.
  auto& linear = Slider(Hints().Range(0, 10).Ticks(3), &m.U64);
  EXPECT_EQ(linear.RangeMin(), 0);
  EXPECT_EQ(linear.RangeMax(), 10);
  EXPECT_EQ(linear.Pos(), 100);
  EXPECT_EQ(linear.NumTicks(), 3);
  EXPECT_EQ(linear.TickPos(0), 0);
  EXPECT_EQ(linear.TickPos(1), 5);
  EXPECT_EQ(linear.TickPos(2), 10);
  // The same field on a logarithmic scale: the limits 1 and 1000 become 0 and log(1000), and the
  // value 100 becomes log(100). With two ticks, the second is the upper end.
  auto& logged = Slider(Hints().Range(1, 1000).Ticks(2).Log(), &m.U64);
  EXPECT_EQ(logged.RangeMin(), 0);
  EXPECT_EQ(logged.RangeMax(), std::log(1000.0));
  EXPECT_EQ(logged.Pos(), std::log(100.0));
  EXPECT_EQ(logged.TickPos(1), std::log(1000.0));

  EXPECT_TRUE(linear.IsEnabled());
  EXPECT_TRUE(linear.IsMutable());
  // Readonly and disabled differ: a readonly slider still counts as enabled but cannot be changed,
  // while a disabled one is neither.
  EXPECT_FALSE(Slider(Hints().ReadOnly(), &m.U64).IsMutable());
  EXPECT_TRUE(Slider(Hints().ReadOnly(), &m.U64).IsEnabled());
  // Disabled after the slider was built, so the slider has to ask the policy at each call; an
  // answer remembered from construction would still say enabled.
  policy_->Disable(HolderPath(0));
  EXPECT_FALSE(linear.IsEnabled()) << "the policy decides";
  EXPECT_FALSE(linear.IsMutable());
}

}  // namespace
}  // namespace orvo::test
