/*
 * Checks how a Tokeniser splits text, how its tokens are read as values and settings, and how
 * whole strings are parsed as numbers. Most tests are tables of a text with its expected outcome,
 * run by a loop that prints the text when a check fails. A Tokeniser works on a pointer range, and
 * the tests call Advance once before they look at a token. TokensOf collects tokens up to TK_EOS,
 * while FailureOf turns a ParserException into a message and an offset. The number parsers share
 * CheckParser, which also watches the output that a call must leave alone.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "ovUtils/Exceptions.h"
#include "ovUtils/NumberParsing.h"
#include "ovUtils/Tokeniser.h"
#include "ovUtils/testing/Strings.h"

namespace orvo {
namespace {

struct Failure {
  std::string message;
  std::ptrdiff_t position = -1;  // from the start of the text
};

using test::Str;

// Runs f on a tokeniser over text (after the first Advance) and returns the
// parser failure it raised.
template <class F>
Failure FailureOf(const std::string& text, F f) {
  Tokeniser t(text.data(), text.data() + text.size());
  try {
    // Inside the try because the first token may already be malformed: "." fails here, before f
    // runs.
    t.Advance();
    f(t);
  } catch (const ParserException& e) {
    // The exception holds a pointer into the text, so subtracting the start gives an offset that a
    // table can state.
    return {Str(ExceptionText(e)), e.GetPosition() - text.data()};
  }
  // Matches no row of the tables, so a missing exception shows up as a wrong message and a wrong
  // position.
  return {"(no failure)", -1};
}

struct Token {
  ETokenKind kind;
  std::string text;
  bool operator==(const Token&) const = default;
};

std::vector<Token> TokensOf(const std::string& text) {
  std::vector<Token> tokens;
  Tokeniser t(text.data(), text.data() + text.size());
  for (t.Advance(); t.GetKind() != TK_EOS; t.Advance())
    tokens.push_back({t.GetKind(), std::string(t.GetTokenBegin(), t.GetTokenEnd())});
  // At the end the token must start at the end of the text, which shows that trailing blanks and
  // comments were consumed too.
  EXPECT_EQ(t.GetTokenBegin(), text.data() + text.size());
  return tokens;
}

}  // namespace

TEST(Tokeniser, ClassifiesTokens) {
  EXPECT_TRUE(TokensOf(" \t\r\n // only a comment\n /* and\n another */ ").empty());
  // The point makes a float, not the exponent: 1e5 stays TK_INT while 1.5E-3 is TK_FLOAT. A string
  // token keeps its quotes and backslashes; only ReadString resolves them.
  EXPECT_EQ(TokensOf("key = \"v\\\"al\" 12 -5 +.5 5. 1e5 1.5E-3 _id9 ="),
            (std::vector<Token>{{TK_IDENTIFIER, "key"},
                                {TK_EQUALS, "="},
                                {TK_STRING, "\"v\\\"al\""},
                                {TK_INT, "12"},
                                {TK_INT, "-5"},
                                {TK_FLOAT, "+.5"},
                                {TK_FLOAT, "5."},
                                {TK_INT, "1e5"},
                                {TK_FLOAT, "1.5E-3"},
                                {TK_IDENTIFIER, "_id9"},
                                {TK_EQUALS, "="}}));
  // Numbers and identifiers end where they can't continue.
  EXPECT_EQ(TokensOf("12abc"), (std::vector<Token>{{TK_INT, "12"}, {TK_IDENTIFIER, "abc"}}));
  // A comment ends the token before it without any blank. The first c is comment text, so only the
  // one after the closed block comment is returned.
  EXPECT_EQ(TokensOf("a//c\nb/*x*/c"),
            (std::vector<Token>{{TK_IDENTIFIER, "a"}, {TK_IDENTIFIER, "b"}, {TK_IDENTIFIER, "c"}}));
  // Comments need two chars; anything else runs to the next blank.
  EXPECT_EQ(TokensOf("/"), (std::vector<Token>{{TK_OTHER, "/"}}));
  EXPECT_EQ(TokensOf("x /"), (std::vector<Token>{{TK_IDENTIFIER, "x"}, {TK_OTHER, "/"}}));
  // Once a token has started as TK_OTHER, an '=' inside it no longer counts as a token of its own.
  EXPECT_EQ(TokensOf("#!a=b c"), (std::vector<Token>{{TK_OTHER, "#!a=b"}, {TK_IDENTIFIER, "c"}}));
}

TEST(Tokeniser, ScannerErrorsReportTheCursor) {
  const struct {
    std::string text;
    std::string message;
    std::ptrdiff_t position;
  } cases[] = {
      {"\"a\\x\"", "Invalid escape character 'x' following backslash", 3},
      {"\"a\\", "Expected escape character following backslash when reached EOS", 3},
      {"  \"ab\ncd\"", "Met line feed within double quoted string after reading \"ab", 5},
      {"\"abc", "Met EOS within double quoted string after reading \"abc", 4},
      {"x \"", "Met EOS within double quoted string", 3},
      {"-x", "Syntax error", 1},
      {".", "Syntax error", 1},
      {"1e", "Syntax error", 2},
      {"1e+x", "Syntax error", 3},
      {"/* never closed *", "Met EOS in middle of /* ... */ comment", 17},
      {"/*/", "Met EOS in middle of /* ... */ comment", 3},
  };
  for (const auto& c : cases) {
    // Advances to the end because the bad token needn't be the first: in the row with x and a lone
    // quote, x is read without trouble and the next Advance fails.
    const Failure f = FailureOf(c.text, [](Tokeniser& t) {
      while (t.GetKind() != TK_EOS) t.Advance();
    });
    EXPECT_EQ(f.message, c.message) << c.text;
    EXPECT_EQ(f.position, c.position) << c.text;
  }
}

TEST(Tokeniser, ReadsValues) {
  const std::string text = "\"\\t\\n\\\\\\\"\" -5 +5 5 1e5 12e-1 120e-1 -2147483648 true false";
  Tokeniser t(text.data(), text.data() + text.size());
  t.Advance();
  // Each successful read leaves the tokeniser on the following token, so these calls must keep the
  // order of the text.
  EXPECT_EQ(Str(t.ReadString()), "\t\n\\\"");
  EXPECT_EQ(t.ReadInt(), -5);
  EXPECT_EQ(t.ReadInt(), 5);
  EXPECT_EQ(t.ReadInt(), 5);
  EXPECT_EQ(t.ReadInt(), 100000);
  // Reads through a copy, so t still stands on 12e-1 after the exception and the Advance below can
  // step over it.
  EXPECT_THROW(Tokeniser(t).ReadInt(), ParserException);  // 1.2 is not an integer
  t.Advance();
  // 120e-1 is exactly 12, so a negative exponent is accepted as long as the value stays whole.
  EXPECT_EQ(t.ReadInt(), 12);
  EXPECT_EQ(t.ReadInt(), -2147483648);
  EXPECT_TRUE(t.ReadBool());
  EXPECT_FALSE(t.ReadBool());
  EXPECT_EQ(t.GetKind(), TK_EOS);
}

// Unlike scanner errors, these point at the start of the token that was refused: " 3e9" gives 1,
// just after the blank. The integer limits are tested one step outside the range of int32, and at
// the end of the text the token is empty, so the message has nothing after "read ".
TEST(Tokeniser, ReadingErrorsReportTheTokenStart) {
  const struct {
    std::string text;
    // A plain function pointer is enough because the lambdas in the rows capture nothing.
    void (*read)(Tokeniser&);
    std::string message;
    std::ptrdiff_t position;
  } cases[] = {
      {"  5.0", [](Tokeniser& t) { t.ReadInt(); }, "Expected integer when read 5.0", 2},
      {" abc", [](Tokeniser& t) { t.ReadString(); }, "Expected double quoted string when read abc", 1},
      {" yes", [](Tokeniser& t) { t.ReadBool(); }, "Expected 'false' or 'true' when read yes", 1},
      {"a : 1",
       [](Tokeniser& t) {
         // Steps from a to the colon, which is why the row expects offset 2.
         t.Advance();
         t.Expect("=");
       },
       "Expected '=' when read :", 2},
      {" 2147483648", [](Tokeniser& t) { t.ReadInt(); }, "Integer out of range when read 2147483648", 1},
      {" -2147483649", [](Tokeniser& t) { t.ReadInt(); }, "Integer out of range when read -2147483649", 1},
      {" 99999999999999999999", [](Tokeniser& t) { t.ReadInt(); },
       "Integer out of range when read 99999999999999999999", 1},
      {" 3e9", [](Tokeniser& t) { t.ReadInt(); }, "Integer out of range when read 3e9", 1},
      {"", [](Tokeniser& t) { t.ReadInt(); }, "Expected integer when read ", 0},
  };
  for (const auto& c : cases) {
    const Failure f = FailureOf(c.text, c.read);
    EXPECT_EQ(f.message, c.message) << c.text;
    EXPECT_EQ(f.position, c.position) << c.text;
  }
}

TEST(Tokeniser, SettingsReadKeyEqualsValue) {
  const std::string text =
      "name = \"Ann\"\n"
      "port = 7000 // comment\n"
      "listen = true\n"
      "folder = \"a/b\"\n";
  Tokeniser t(text.data(), text.data() + text.size());
  t.Advance();
  xstring name, folder;
  int32 port = 0;
  bool listen = false;
  // A different key consumes nothing.
  EXPECT_FALSE(t.TryReadIntSetting("port", port));
  // The key must match as a whole; "nam" is only a prefix of "name".
  EXPECT_FALSE(t.TryReadStringSetting("nam", name));
  EXPECT_EQ(std::string(t.GetTokenBegin(), t.GetTokenEnd()), "name");
  // The settings are now asked for in the order of the text, since each successful call moves on
  // to the next key.
  EXPECT_TRUE(t.TryReadStringSetting("name", name));
  EXPECT_TRUE(t.TryReadIntSetting("port", port));
  EXPECT_TRUE(t.TryReadBoolSetting("listen", listen));
  EXPECT_TRUE(t.TryReadPathSetting("folder", folder));
  EXPECT_EQ(t.GetKind(), TK_EOS);
  EXPECT_EQ(Str(name), "Ann");
  EXPECT_EQ(port, 7000);
  EXPECT_TRUE(listen);
  EXPECT_EQ(Str(folder), "a/b");
}

// The position is that of the value's opening quote: in p = "a/b/" that is offset 4. The message
// shows the value with its escapes resolved, so the doubled backslash appears once. When the key
// matches but '=' is missing, the call throws instead of returning false.
TEST(Tokeniser, PathSettingsNameTheBadValue) {
  const struct {
    std::string text;
    std::string message;
    std::ptrdiff_t position;
  } cases[] = {
      {"p = \"C:\\\\x\" next", "Forward slashes must be used in C:\\x", 4},
      {"p = \"a/b/\"", "Path can't end with a trailing slash : a/b/", 4},
      {"p \"a\"", "Expected '=' when read \"a\"", 2},
  };
  for (const auto& c : cases) {
    const Failure f = FailureOf(c.text, [](Tokeniser& t) {
      xstring v;
      t.TryReadPathSetting("p", v);
    });
    EXPECT_EQ(f.message, c.message) << c.text;
    EXPECT_EQ(f.position, c.position) << c.text;
  }
}

TEST(Tokeniser, DigitHelpers) {
  const std::string s = "123x";
  const char* p = s.data();
  // SkipDigits moves p itself and returns whether it passed a digit, so the second call, which
  // starts at 'x', returns false.
  EXPECT_TRUE(Tokeniser::SkipDigits(p, s.data() + s.size()));
  EXPECT_EQ(p, s.data() + 3);
  EXPECT_FALSE(Tokeniser::SkipDigits(p, s.data() + s.size()));
  EXPECT_EQ(ParseDecimalDigits(s.data(), s.data() + 3), 123u);
}

// ---------------------------------------------------------------------------
// Number parsing

namespace {

// The arguments are the text, the value to fill in, the error to fill in and the base.
template <class T>
using Parser = bool (*)(const xstring&, T&, xstring&, int);

struct ParseCase {
  const char* text;
  int base;
  bool ok;
  // Converted to T before the comparison, so the largest uint64, which doesn't fit here, is
  // written as -1.
  long long value;    // when ok
  const char* error;  // when not
};

template <class T>
void CheckParser(Parser<T> parse, std::initializer_list<ParseCase> cases) {
  for (const auto& c : cases) {
    // 42 and "untouched" are marks: success must leave the error alone and failure must leave the
    // value alone. No successful row may expect 42, or a parser that stored nothing would pass.
    T value = T(42);
    xstring error("untouched");
    const bool ok = parse(xstring(c.text), value, error, c.base);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(value, static_cast<T>(c.value)) << '"' << c.text << '"';
      EXPECT_EQ(Str(error), "untouched");
    } else {
      EXPECT_EQ(value, T(42)) << '"' << c.text << '"';
      EXPECT_EQ(Str(error), c.error) << '"' << c.text << '"';
    }
  }
}

constexpr const char* kNotNumber = "String doesn't represent a number";

}  // namespace

TEST(NumberParsing, IntegersAreWholeAndInRange) {
  // Blanks are accepted before the number but not after it, and a string of blanks counts as
  // empty.
  CheckParser<uint8>(ParseUInt8, {{" 7", 10, true, 7, nullptr},
                                  {"\t\r\n255", 10, true, 255, nullptr},
                                  {"7 ", 10, false, 0, kNotNumber},
                                  {"256", 10, false, 0, "Out of range"},
                                  {"-1", 10, false, 0, "Out of range"},
                                  {"", 10, false, 0, "Empty string"},
                                  {"  ", 10, false, 0, "Empty string"},
                                  {"x", 10, false, 0, kNotNumber}});
  CheckParser<int8>(ParseInt8, {{"-128", 10, true, -128, nullptr}, {"128", 10, false, 0, "Out of range"}});
  CheckParser<int16>(ParseInt16,
                     {{"-32768", 10, true, -32768, nullptr}, {"32768", 10, false, 0, "Out of range"}});
  CheckParser<uint16>(ParseUInt16,
                      {{"65535", 10, true, 65535, nullptr}, {"65536", 10, false, 0, "Out of range"}});
  // Base 0 takes the base from the prefix: 0x10 is 16 and 010 is 8.
  CheckParser<int32>(ParseInt32, {{"0x10", 0, true, 16, nullptr},
                                  {"010", 0, true, 8, nullptr},
                                  {"ff", 16, true, 255, nullptr},
                                  {"-2147483648", 10, true, -2147483648LL, nullptr},
                                  {"2147483648", 10, false, 0, "Out of range"},
                                  {"99999999999999999999", 10, false, 0, "Out of range"}});
  CheckParser<uint32>(ParseUInt32, {{"4294967295", 10, true, 4294967295LL, nullptr},
                                    {"4294967296", 10, false, 0, "Out of range"}});
  CheckParser<int64>(ParseInt64, {{"-9223372036854775808", 10, true, INT64_MIN, nullptr},
                                  {"9223372036854775808", 10, false, 0, "Out of range"},
                                  {"-9223372036854775809", 10, false, 0, "Out of range"}});
  // Here -1 wraps to the largest value, whereas ParseUInt8 above reports it as out of range.
  CheckParser<uint64>(ParseUInt64, {{"18446744073709551615", 10, true, -1, nullptr},
                                    {"-1", 10, true, -1, nullptr},
                                    {"18446744073709551616", 10, false, 0, "Out of range"}});

  // An embedded NUL is a char after the number, not its end.
  int32 v = 0;
  xstring error;
  // The length is passed because a constructor that looks for the terminator would stop after the
  // 7 and the parse would succeed.
  EXPECT_FALSE(ParseInt32(xstring("7\0x", 3), v, error));
  EXPECT_EQ(Str(error), kNotNumber);
}

TEST(NumberParsing, FloatsUseTheClassicLocaleWhateverTheGlobalOne) {
  float64 v = 0;
  xstring error;
  EXPECT_TRUE(ParseFloat64(xstring(" 2.5e1"), v, error));
  EXPECT_EQ(v, 25.0);
  EXPECT_FALSE(ParseFloat64(xstring("2.5 "), v, error));
  EXPECT_EQ(Str(error), "String doesn't represent a floating point number");
  EXPECT_FALSE(ParseFloat64(xstring(""), v, error));
  EXPECT_EQ(Str(error), "Empty string");

  // Under a locale whose decimal separator is ',' (the test command makes
  // de_DE.UTF-8) the point still parses.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
    // setlocale returns null and changes nothing when the locale isn't installed, so the loop can
    // try one name after another.
    if (std::setlocale(LC_ALL, name)) {
      comma = name;
      break;
    }
  }
  // May leave the test here without restoring anything, since every setlocale call that tried to
  // change the locale has failed.
  ASSERT_NE(comma, nullptr) << "no locale with a decimal comma is installed (scripts/install-deps makes one)";
  // Without a decimal comma in force the checks below would prove nothing.
  EXPECT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_TRUE(ParseFloat64(xstring("0.5"), v, error)) << comma;
  EXPECT_EQ(v, 0.5);
  EXPECT_FALSE(ParseFloat64(xstring("0,5"), v, error)) << comma;
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace orvo
