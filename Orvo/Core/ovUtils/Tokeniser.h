// A small scanner for key = value text such as the configuration file:
// quoted strings with backslash escapes, integers, floating-point numbers,
// identifiers, '=', '//' and '/* */' comments, and any other run of
// non-blank characters. Errors raise `ParserException` carrying the position
// of the failure: the scanner's own errors the cursor, the reading
// operations' errors the start of the current token.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

enum ETokenKind : int32 {
  TK_EOS = 1,         // end of the text (an empty token at the end)
  TK_INT = 2,         // a number without a decimal point
  TK_FLOAT = 3,       // a number with a decimal point
  TK_STRING = 4,      // a double-quoted string, quotes included
  TK_IDENTIFIER = 5,  // a letter or '_' followed by letters, digits and '_'
  TK_COMMENT = 6,     // a comment; skipped, never the current kind
  TK_EQUALS = 7,      // '='
  TK_OTHER = 8,       // any other run of chars up to white space or the end
};

class Tokeniser {
 public:
  // Scans [begin, end), which the tokeniser does not own. Call `Advance`
  // to make the first token current.
  Tokeniser(const xchar* begin, const xchar* end) noexcept
      : cursor_(begin), end_(end), tokenBegin_(begin), tokenEnd_(begin) {}

  // Makes the next token (skipping white space and comments) current.
  void Advance();

  ETokenKind GetKind() const noexcept { return kind_; }
  const xchar* GetTokenBegin() const noexcept { return tokenBegin_; }
  const xchar* GetTokenEnd() const noexcept { return tokenEnd_; }
  bool TokenEquals(const char* text) const noexcept;

  // Readers of the current token; each advances past it.
  xstring ReadString();
  int32 ReadInt();
  bool ReadBool();
  // Advances when the current token's text is `text`, else raises.
  void Expect(const char* text);

  // When the current token is `key`: reads "key = value" into out and
  // returns true. Otherwise returns false and consumes nothing.
  bool TryReadStringSetting(const char* key, xstring& out);
  // As `TryReadStringSetting`; the value must use '/' only and must not end with '/'.
  bool TryReadPathSetting(const char* key, xstring& out);
  bool TryReadIntSetting(const char* key, int32& out);
  bool TryReadBoolSetting(const char* key, bool& out);

  // Advances p over decimal digits; true when there was at least one.
  static bool SkipDigits(const xchar*& p, const xchar* end) noexcept;

 private:
  ETokenKind Classify();
  // When the current token is `key`: advances past "key =" and returns true.
  bool TryReadSettingKey(const char* key);
  void ScanQuotedString();
  void ScanEscape();
  bool ScanNumber(ETokenKind& kind);
  void ScanIdentifier() noexcept;
  bool ScanComment();
  [[noreturn]] void FailAtCursor(const xstring& message) const;
  [[noreturn]] void FailAtToken(const char* expected) const;

  const xchar* cursor_;
  const xchar* end_;
  const xchar* tokenBegin_;
  const xchar* tokenEnd_;
  ETokenKind kind_ = TK_EOS;
};

// The value of the decimal digits [begin, end), accumulated in 32 bits
// (modulo 2^32).
uint32 ParseDecimalDigits(const xchar* begin, const xchar* end) noexcept;

}  // namespace orvo
