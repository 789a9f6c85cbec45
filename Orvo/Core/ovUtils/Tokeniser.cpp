/*
 * Turns a character range into tokens one at a time and reads typed values from the current one.
 * Advance skips blanks and comments, then lets Classify pick a scanner by the first character; the
 * scanner moves cursor_ past the token, and Advance records its bounds and kind. The readers work
 * on those bounds, so Advance must have run once before the first read; they call it themselves
 * when they succeed. The text is not copied and must outlive the tokeniser.
 */
#include "ovUtils/Tokeniser.h"

#include <cstring>
#include <utility>

#include "ovUtils/Exceptions.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

constexpr const char kQuotedString[] = "double quoted string";

inline bool IsBlank(xchar c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
inline bool IsDigit(xchar c) noexcept { return c >= '0' && c <= '9'; }
inline bool IsLetter(xchar c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsIdentifierStart(xchar c) noexcept { return IsLetter(c) || c == '_'; }
inline bool IsIdentifierChar(xchar c) noexcept { return IsIdentifierStart(c) || IsDigit(c); }

bool RangeEquals(const xchar* begin, const xchar* end, const char* text) noexcept {
  const std::size_t n = std::strlen(text);
  return static_cast<std::size_t>(end - begin) == n && std::memcmp(begin, text, n) == 0;
}

// The value of a TK_INT token: sign, digits, optional exponent. A token with
// an exponent stands for digits x 10^exponent, which must be a whole number.
enum class IntResult { Ok, NotInteger, OutOfRange };

// Works on the digits as text, so that an exponent is applied exactly: "1200e-2" loses its last
// two zeros and gives 12, "-5e3" gives -5000, and "15e-1" is NotInteger. out is written only with
// Ok.
IntResult ValueOfIntToken(const xchar* p, const xchar* end, int32& out) noexcept {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const xchar* first = p;
  while (p < end && IsDigit(*p)) ++p;
  const xchar* last = p;
  while (first < last && *first == '0') ++first;  // leading zeros carry nothing

  int64 exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    // Accumulation stops once the exponent reaches 1000000, so a long run of digits cannot
    // overflow it, while the loop still walks past them.
    for (; p < end && IsDigit(*p); ++p)
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
    if (negativeExponent) exponent = -exponent;
  }
  // Zero is settled before the exponent is applied; otherwise "0e99" would count as out of range
  // and "0e-1" as no integer.
  if (first == last) {
    out = 0;
    return IntResult::Ok;
  }
  if (exponent < 0) {
    // Dividing by 10^-exponent must only drop zeros.
    if (-exponent >= last - first) return IntResult::NotInteger;
    // The test above also keeps last + exponent inside the digits: "10e-2" would have to drop both
    // of its digits and is refused, being 0.1.
    for (const xchar* z = last + exponent; z < last; ++z)
      if (*z != '0') return IntResult::NotInteger;
    last += exponent;
    exponent = 0;
  }
  // 2147483648 has ten digits, so a longer number cannot fit; the bound also keeps value below
  // 10^10, well within 64 bits.
  if ((last - first) + exponent > 10) return IntResult::OutOfRange;
  uint64 value = 0;
  for (; first < last; ++first) value = value * 10 + uint64(*first - '0');
  for (; exponent > 0; --exponent) value *= 10;
  // The negative side reaches one further: -2147483648 is accepted, +2147483648 is not.
  const uint64 limit = negative ? uint64(1) << 31 : (uint64(1) << 31) - 1;
  if (value > limit) return IntResult::OutOfRange;
  out = static_cast<int32>(negative ? -static_cast<int64>(value) : static_cast<int64>(value));
  return IntResult::Ok;
}

}  // namespace

uint32 ParseDecimalDigits(const xchar* begin, const xchar* end) noexcept {
  uint32 v = 0;
  for (; begin < end; ++begin) v = v * 10u + uint32(*begin - '0');
  return v;
}

bool Tokeniser::SkipDigits(const xchar*& p, const xchar* end) noexcept {
  const xchar* start = p;
  while (p < end && IsDigit(*p)) ++p;
  return p != start;
}

bool Tokeniser::TokenEquals(const char* text) const noexcept {
  return RangeEquals(tokenBegin_, tokenEnd_, text);
}

void Tokeniser::FailAtCursor(const xstring& message) const { throw ParserException(message, cursor_); }

void Tokeniser::FailAtToken(const char* expected) const {
  xstring message(expected);
  message.Append(tokenBegin_, tokenEnd_);
  throw ParserException(message, tokenBegin_);
}

// ---------------------------------------------------------------------------
// Scanning

void Tokeniser::Advance() {
  for (;;) {
    while (cursor_ < end_ && IsBlank(*cursor_)) ++cursor_;
    tokenBegin_ = cursor_;
    if (cursor_ == end_) {
      tokenEnd_ = cursor_;
      kind_ = TK_EOS;
      return;
    }
    const ETokenKind kind = Classify();
    tokenEnd_ = cursor_;
    if (kind != TK_COMMENT) {
      kind_ = kind;
      return;
    }
  }
}

ETokenKind Tokeniser::Classify() {
  const xchar c = *cursor_;
  if (c == '"') {
    ScanQuotedString();
    return TK_STRING;
  }
  // A sign or a point commits to a number: "-x" is a syntax error and not TK_OTHER. ScanNumber
  // leaves cursor_ where a digit was missing, so the error points at the x.
  if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
    ETokenKind kind;
    if (!ScanNumber(kind)) FailAtCursor(xstring("Syntax error"));
    return kind;
  }
  if (IsIdentifierStart(c)) {
    ScanIdentifier();
    return TK_IDENTIFIER;
  }
  if (ScanComment()) return TK_COMMENT;
  if (c == '=') {
    ++cursor_;
    return TK_EQUALS;
  }
  while (cursor_ < end_ && !IsBlank(*cursor_)) ++cursor_;
  // The run stops at white space only, so "@a=b" is one token, '=' included.
  return TK_OTHER;
}

void Tokeniser::ScanQuotedString() {
  const xchar* open = cursor_++;
  for (;;) {
    if (cursor_ == end_) {
      xstring message("Met EOS within ");
      message.Append(kQuotedString);
      if (open + 1 != end_) {
        message.Append(" after reading ");
        message.Append(open, end_);
      }
      FailAtCursor(message);
    }
    const xchar c = *cursor_;
    if (c == '"') {
      ++cursor_;
      return;
    }
    if (c == '\n') {
      xstring message("Met line feed within ");
      message.Append(kQuotedString);
      message.Append(" after reading ");
      message.Append(open, cursor_);
      FailAtCursor(message);
    }
    // A backslash is consumed together with the character after it, so an escaped quote does not
    // end the string.
    if (c == '\\')
      ScanEscape();
    else
      ++cursor_;
  }
}

void Tokeniser::ScanEscape() {
  // The cursor is on the backslash.
  if (cursor_ + 1 == end_) {
    cursor_ = end_;
    FailAtCursor(xstring("Expected escape character following backslash when reached EOS"));
  }
  ++cursor_;
  if (EscapeLetterToChar(*cursor_) < 0) {
    StringTextWriter w;
    w.WriteCStr("Invalid escape character ");
    w.WriteQuotedChar(cursor_, end_);
    w.WriteCStr(" following backslash");
    FailAtCursor(w.ToXString());
  }
  ++cursor_;
}

// Scans with a local p and sets cursor_ on each way out: past the number on success, at the place
// where a digit was missing on failure. Nothing needs to separate the number from what follows, so
// "12ab" is TK_INT "12" and then an identifier.
bool Tokeniser::ScanNumber(ETokenKind& kind) {
  const xchar* p = cursor_;
  if (*p == '+' || *p == '-') ++p;
  bool digits = SkipDigits(p, end_);
  bool point = false;
  if (p < end_ && *p == '.') {
    ++p;
    point = true;
    // SkipDigits stands first so that it runs even when digits came before the point; "5." and
    // ".5" both pass, "." alone does not.
    digits = SkipDigits(p, end_) || digits;
  }
  if (!digits) {
    cursor_ = p;
    return false;
  }
  if (p < end_ && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end_ && (*p == '+' || *p == '-')) ++p;
    if (!SkipDigits(p, end_)) {
      cursor_ = p;
      return false;
    }
  }
  cursor_ = p;
  // The exponent does not matter here: "1e5" is TK_INT, and ReadInt works out its value.
  kind = point ? TK_FLOAT : TK_INT;
  return true;
}

void Tokeniser::ScanIdentifier() noexcept {
  ++cursor_;
  while (cursor_ < end_ && IsIdentifierChar(*cursor_)) ++cursor_;
}

bool Tokeniser::ScanComment() {
  if (*cursor_ != '/' || end_ - cursor_ < 2) return false;
  if (cursor_[1] == '/') {
    cursor_ += 2;
    while (cursor_ < end_ && *cursor_ != '\n') ++cursor_;
    return true;
  }
  if (cursor_[1] != '*') return false;
  for (const xchar* p = cursor_ + 2; end_ - p >= 2; ++p) {
    if (p[0] == '*' && p[1] == '/') {
      cursor_ = p + 2;
      return true;
    }
  }
  cursor_ = end_;
  FailAtCursor(xstring("Met EOS in middle of /* ... */ comment"));
}

// ---------------------------------------------------------------------------
// Reading

xstring Tokeniser::ReadString() {
  if (kind_ != TK_STRING) FailAtToken("Expected double quoted string when read ");
  xstring value;
  for (const xchar* p = tokenBegin_ + 1; p < tokenEnd_ - 1; ++p) {
    xchar c = *p;
    if (c == '\\') c = static_cast<xchar>(EscapeLetterToChar(*++p));  // the scanner checked every escape
    value.PushBack(c);
  }
  // Advance replaces the token bounds, so it must follow the copying. It may raise for the token
  // that comes next.
  Advance();
  return value;
}

int32 Tokeniser::ReadInt() {
  if (kind_ != TK_INT) FailAtToken("Expected integer when read ");
  int32 value = 0;
  switch (ValueOfIntToken(tokenBegin_, tokenEnd_, value)) {
    case IntResult::Ok:
      break;
    case IntResult::NotInteger:
      FailAtToken("Expected integer when read ");
    case IntResult::OutOfRange:
      FailAtToken("Integer out of range when read ");
  }
  Advance();
  return value;
}

bool Tokeniser::ReadBool() {
  bool value;
  // The text is compared and not the kind; a quoted "true" carries its quotes and is refused.
  if (TokenEquals("false"))
    value = false;
  else if (TokenEquals("true"))
    value = true;
  else
    FailAtToken("Expected 'false' or 'true' when read ");
  Advance();
  return value;
}

void Tokeniser::Expect(const char* text) {
  if (!TokenEquals(text)) {
    xstring expected("Expected '");
    expected.Append(text);
    expected.Append("' when read ");
    FailAtToken(expected.CStr());
  }
  Advance();
}

// A different key leaves the token current, so a caller can try one key after another. Once the
// key matches, a missing '=' raises.
bool Tokeniser::TryReadSettingKey(const char* key) {
  if (!TokenEquals(key)) return false;
  Advance();
  Expect("=");
  return true;
}

bool Tokeniser::TryReadStringSetting(const char* key, xstring& out) {
  if (!TryReadSettingKey(key)) return false;
  out = ReadString();
  return true;
}

bool Tokeniser::TryReadPathSetting(const char* key, xstring& out) {
  if (!TryReadSettingKey(key)) return false;
  // Kept because ReadString moves tokenBegin_ on to the next token.
  const xchar* valueToken = tokenBegin_;
  xstring value = ReadString();
  // The messages name the offending value and point at its token.
  auto fail = [&](const char* text) {
    xstring message(text);
    message.Append(value);
    throw ParserException(message, valueToken);
  };
  for (xchar c : value)
    if (c == '\\') fail("Forward slashes must be used in ");
  // An empty path is accepted, and the length test keeps Back() off an empty string.
  if (value.Length() > 0 && value.Back() == '/') fail("Path can't end with a trailing slash : ");
  out = std::move(value);
  return true;
}

bool Tokeniser::TryReadIntSetting(const char* key, int32& out) {
  if (!TryReadSettingKey(key)) return false;
  out = ReadInt();
  return true;
}

bool Tokeniser::TryReadBoolSetting(const char* key, bool& out) {
  if (!TryReadSettingKey(key)) return false;
  out = ReadBool();
  return true;
}

}  // namespace orvo
