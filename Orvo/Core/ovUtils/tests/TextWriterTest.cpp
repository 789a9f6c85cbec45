/*
 * Covers number formatting, the text writer with its padding and escapes, lazy indentation, and
 * console output to a file descriptor. Most tests write into a StringTextWriter and compare the
 * text it hands over, which also empties it for the next step. Width applies to one padded write,
 * while fill, base and indentation stay until changed. One test switches both the C and the C++
 * global locale to show that numbers do not follow them, then puts them back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <ios>
#include <locale>
#include <ostream>
#include <string>

#include "ovUtils/Console.h"
#include "ovUtils/IndentingStream.h"
#include "ovUtils/TextWriter.h"

namespace orvo {
namespace {

// Taking the text empties the writer, so each call returns only what was written since the last
// one.
std::string Text(StringTextWriter& w) {
  xstring s = w.ToXString();
  return std::string(s.begin(), s.end());
}

TEST(Format, IntegersByBaseAndFlags) {
  using F = FormatFlag;
  struct Case {
    const char* name;
    int (*format)(char*);
    const char* text;
    // The number of leading characters, a sign or "0x", that stay in front when padding goes
    // inside the number. The leading 0 of octal does not count.
    int prefix;
  };
  // Hex and octal show the two's complement at the width of the argument's type: -1 as int16 is
  // "ffff", not "ffffffff". Zero gets no "0x" even with ShowBase.
  const Case cases[] = {
      {"int32 min", [](char* b) { return FormatInt32(INT_MIN, b, F::Dec); }, "-2147483648", 1},
      {"int64 min", [](char* b) { return FormatInt64(LLONG_MIN, b, F::Dec); }, "-9223372036854775808", 1},
      {"int16 min", [](char* b) { return FormatInt16(-32768, b, F::Dec); }, "-32768", 1},
      {"showpos", [](char* b) { return FormatInt32(7, b, F::ShowPos); }, "+7", 1},
      {"showpos zero", [](char* b) { return FormatInt32(0, b, F::ShowPos); }, "+0", 1},
      {"unsigned ignores showpos", [](char* b) { return FormatUInt32(7, b, F::ShowPos); }, "7", 0},
      {"uint64 max", [](char* b) { return FormatUInt64(~0ull, b, F::Dec); }, "18446744073709551615", 0},
      {"hex showbase upper", [](char* b) { return FormatInt32(255, b, F::Hex | F::ShowBase | F::UpperCase); },
       "0XFF", 2},
      {"hex showbase lower", [](char* b) { return FormatUInt16(255, b, F::Hex | F::ShowBase); }, "0xff", 2},
      {"hex showbase zero", [](char* b) { return FormatInt32(0, b, F::Hex | F::ShowBase | F::UpperCase); },
       "0", 0},
      {"hex negative", [](char* b) { return FormatInt16(-1, b, F::Hex); }, "ffff", 0},
      {"hex int64", [](char* b) { return FormatInt64(-2, b, F::Hex); }, "fffffffffffffffe", 0},
      {"oct showbase", [](char* b) { return FormatInt32(8, b, F::Oct | F::ShowBase); }, "010", 0},
      {"oct -1", [](char* b) { return FormatInt32(-1, b, F::Oct | F::ShowBase); }, "037777777777", 0},
      {"oct int16 -1", [](char* b) { return FormatInt16(-1, b, F::Oct); }, "177777", 0},
      {"oct uint64 max", [](char* b) { return FormatUInt64(~0ull, b, F::Oct); }, "1777777777777777777777", 0},
  };
  for (const Case& c : cases) {
    char buf[kFormatBufferSize];
    // Filled with a letter, so that a forgotten terminator is not hidden by bytes that happen to
    // be zero.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(c.format(buf), c.prefix) << c.name;
    EXPECT_STREQ(buf, c.text) << c.name;
  }
  EXPECT_STREQ(Int32ToXString(-12).CStr(), "-12");
  EXPECT_STREQ(UInt16ToXString(65535).CStr(), "65535");
}

TEST(TextWriter, PaddingByAdjustmentAndWidthReset) {
  struct Case {
    std::ios_base::fmtflags adjust;
    const char* expected;
  };
  const Case cases[] = {
      {std::ios_base::internal, "-***42"},
      {std::ios_base::left, "-42***"},
      {std::ios_base::right, "***-42"},
  };
  for (const Case& c : cases) {
    StringTextWriter w;
    w.Stream().setf(c.adjust, std::ios_base::adjustfield);
    w.SetFill('*');
    w.SetWidth(6);
    // The text "-42" has a prefix of 1 and a length of 3, so width 6 adds three fill characters.
    // With internal adjustment they go after the prefix.
    w.WritePadded("-42", 1, 3);
    EXPECT_EQ(w.GetWidth(), 0);
    w.WriteInt32(-42);  // the width no longer applies
    EXPECT_EQ(Text(w), std::string(c.expected) + "-42");

    // Integers take the same path, with their prefix.
    w.Stream().setf(std::ios_base::hex | std::ios_base::showbase, std::ios_base::basefield | std::ios_base::showbase);
    // "0xff" has 4 characters, so width 7 adds three more '*', the fill still set from before.
    w.SetWidth(7);
    w.WriteInt32(255);
    std::string hex = Text(w);
    EXPECT_EQ(hex.size(), 7u);
    if (c.adjust == std::ios_base::internal) {
      EXPECT_EQ(hex, "0x***ff");
    }
  }

  StringTextWriter w;
  w.SetWidth(3);
  w.Put('a');
  // The width was used up by 'a', which became "  a"; 'b' follows without padding.
  w.Put('b');
  w.SetWidth(2);
  w.WriteUnformatted("xyz", 3);  // no padding, width untouched
  EXPECT_EQ(w.GetWidth(), 2);
  // The width of 2 outlived the unformatted write and pads this one to " q".
  w.Write("q", 1);
  EXPECT_EQ(Text(w), "  abxyz q");
}

TEST(TextWriter, BoolsPointersHexBytesAndBase) {
  StringTextWriter w;
  w.WriteBool(true);
  w.WriteBool(false);
  w.Stream() << std::boolalpha;
  w << ' ' << true << ' ' << false << ' ';
  // Pointers are written in upper case with zeros up to the full pointer size: six digits here, so
  // 2 * sizeof(void*) - 6 zeros.
  w.WritePointer(reinterpret_cast<const void*>(uintptr_t{0xABCDEF}));
  w << ' ';
  // The bytes come out last first, as the digits of a little-endian number: 7f00ab01.
  const octet le[] = {0x01, 0xAB, 0x00, 0x7F};
  w.WriteHexBytes(le, 4);
  w << ' ';
  w.SetBase(16);
  w << int32{255} << ' ';
  w.SetBase(8);
  w << int32{8} << ' ';
  w.SetBase(3);  // clears the base: decimal
  w << int32{10};
  // The two "10" at the end differ: the first is 8 in octal, the second is 10 in decimal.
  EXPECT_EQ(Text(w), "10 true false " + std::string(2 * sizeof(void*) - 6, '0') + "ABCDEF 7f00ab01 ff 10 10");
}

TEST(TextWriter, Escapes) {
  struct Case {
    char c;
    const char* escaped;
  };
  // Characters without a letter of their own get exactly two hex digits. '\xE9' must not be
  // sign-extended on the way, or it would print more than "e9".
  const Case cases[] = {
      {0, "\\0"},    {7, "\\a"},    {8, "\\b"},     {9, "\\t"},      {10, "\\n"},    {11, "\\v"},
      {12, "\\f"},   {13, "\\r"},   {'"', "\\\""},  {'\'', "\\'"},   {'?', "\\?"},   {'\\', "\\\\"},
      {1, "\\x01"},  {0x7F, "\\x7f"}, {'\xE9', "\\xe9"}, {'a', "a"},   {' ', " "},
  };
  for (const Case& c : cases) {
    StringTextWriter w;
    w.WriteEscapedChar(c.c);
    EXPECT_EQ(Text(w), c.escaped) << int(c.c);
    // 0 means that there is no letter. The character 0 itself has the letter '0', so it too is
    // checked for the way back.
    char letter = CharToEscapeLetter(c.c);
    if (letter) {
      EXPECT_EQ(EscapeLetterToChar(letter), static_cast<unsigned char>(c.c));
    }
  }
  EXPECT_EQ(EscapeLetterToChar('q'), -1);
  EXPECT_EQ(CharToEscapeLetter('q'), 0);

  StringTextWriter w;
  const char* s = "\nx";
  w.WriteQuotedChar(s, s + 2);
  // An empty range has no character to quote and is written as EOS.
  w.WriteQuotedChar(s, s);
  EXPECT_EQ(Text(w), "'\\n'EOS");
}

TEST(TextWriter, NumbersIgnoreTheGlobalLocale) {
  // A locale whose decimal point is ',' and which groups thousands.
  struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // The C library's numeric locale too (the test command makes de_DE.UTF-8).
  const char* cLocale = nullptr;
  // Takes the first of these locales that is installed, since the set differs between systems.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
    if (std::setlocale(LC_NUMERIC, name)) {
      cLocale = name;
      break;
    }
  }
  ASSERT_NE(cLocale, nullptr) << "no locale with a decimal comma is installed (scripts/install-deps makes one)";
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  // The locale object owns the facet and deletes it, so there is no matching delete here.
  std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));

  // Created after the global locale was changed, because a standard stream takes up the global
  // locale when it is constructed.
  StringTextWriter w;
  w << int32{1234567} << ' ' << 2.5 << ' ';
  w.SetPrecision(3);
  w.Stream().setf(std::ios_base::fixed, std::ios_base::floatfield);
  w << 1234.5;
  xstring printf;
  FormatToXString(printf, "%.2f|%d", 1.25, 1000);
  // Both locales go back before the results are compared, so later tests do not run under them.
  std::locale::global(saved);
  std::setlocale(LC_ALL, "C");

  EXPECT_EQ(Text(w), "1234567 2.5 1234.500");
  EXPECT_STREQ(printf.CStr(), "1.25|1000");

  xstring longText;
  FormatToXString(longText, "%6000d", 1);
  // The format asks for 6000 characters; the result is cut at 4999.
  EXPECT_EQ(longText.Length(), 4999);
}

TEST(IndentingStream, IndentsLazilyAtLineStarts) {
  StringTextWriter w;
  {
    IndentScope indent(w, 4);
    w << "a\nb\n";
    EXPECT_EQ(Text(w), "    a\n    b\n");  // nothing yet for the next line
    // The indentation is written with the first character of a line, so "c" still gets its four
    // spaces, while "d" comes after the scope has ended and gets none.
    w << "c";
  }
  w << "\nd";
  EXPECT_EQ(Text(w), "    c\nd");

  // Text written without indentation counts too: a line begun at
  // indentation 0 goes on unindented after the indentation is raised.
  StringTextWriter fresh;
  fresh << "abc";
  {
    IndentScope indent(fresh, 2);
    fresh << "def\nghi";
    {
      // Scopes add up: 2 + 2 puts four spaces before "j".
      IndentScope more(fresh, 2);
      fresh << "\nj";
    }
  }
  fresh << "\n";
  {
    IndentScope indent(fresh, 2);
    fresh << "k";
  }
  EXPECT_EQ(Text(fresh), "abcdef\n  ghi\n    j\n  k");

  // Long text crosses the put area; indentation longer than a block of spaces.
  StringTextWriter big;
  IndentScope indent(big, 300);
  std::string line(5000, 'x');
  big << line.c_str() << "\n" << "y";
  std::string got = Text(big);
  EXPECT_EQ(got, std::string(300, ' ') + line + "\n" + std::string(300, ' ') + "y");
}

TEST(StringTextWriter, TakingTheTextEmptiesTheWriter) {
  StringTextWriter w;
  w << "first";
  xstring a;
  w.GetString(a);
  EXPECT_TRUE(a.Equals("first"));
  EXPECT_TRUE(w.ToXString().Empty());
  w << "second" << WriteEndLine;
  EXPECT_TRUE(w.ToXString().Equals("second\n"));
}

TEST(Console, WritesWholeCharactersAndReplacesBadBytes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A 3-byte character straddles the 16384-byte chunk boundary.
  std::string text(16383, 'a');
  // The character takes bytes 16383 to 16385, so a plain cut at 16384 would leave its first byte
  // alone in the first chunk.
  text += "\xE2\x82\xAC";
  text += "tail";
  // 0xC3 needs a continuation byte and "(" is none, so the lead becomes '?' and the "(" is kept.
  std::string bad = "ok\xC3(";
  // Nothing reads the pipe until the writes are done, so the text must fit in the pipe's buffer; a
  // much longer one would block here for good.
  ConsoleWriteToFd(fds[1], text.data(), static_cast<int64>(text.size()));
  ConsoleWriteToFd(fds[1], bad.data(), static_cast<int64>(bad.size()));
  ConsoleWriteToFd(-1, "x", 1);  // closed output: nothing happens
  // The read loop below ends only when the write end is closed.
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_EQ(got, text + "ok?(");
}

}  // namespace
}  // namespace orvo
