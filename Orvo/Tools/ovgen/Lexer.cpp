/*
 * Splits the text of a declaration file into tokens in a single pass from left to right, skipping
 * blanks and comments. Each turn of the loop consumes at least one character or throws a DeclError
 * carrying the file and line. The result ends with an End token, so a reader can stop on that
 * instead of checking the length.
 */
#include "Lexer.h"

#include <cctype>

namespace orvo::ovgen {

namespace {

// The cast matters: passing a negative char to the <cctype> functions is undefined.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<Token> Tokenise(const std::string& file, const std::string& text) {
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  const size_t n = text.size();
  auto fail = [&](const std::string& msg) { throw DeclError({file, line}, msg); };

  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const int startLine = line;
      i += 2;
      while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) {
        if (text[i] == '\n') ++line;
        ++i;
      }
      if (i + 1 >= n) throw DeclError({file, startLine}, "unterminated comment");
      i += 2;
      continue;
    }

    Token t;
    t.line = line;
    if (IsIdentStart(c)) {
      size_t j = i;
      while (j < n && IsIdentChar(text[j])) ++j;
      t.kind = Token::Kind::Ident;
      t.text = text.substr(i, j - i);
      i = j;
    } else if (IsDigit(c)) {
      size_t j = i;
      bool isFloat = false;
      if (c == '0' && j + 1 < n && (text[j + 1] == 'x' || text[j + 1] == 'X')) {
        j += 2;
        while (j < n && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
      } else {
        while (j < n && IsDigit(text[j])) ++j;
        // The dot belongs to the number only when a digit follows: "0.22" is one Float, while
        // "1.x" gives Int, '.' and Ident.
        if (j + 1 < n && text[j] == '.' && IsDigit(text[j + 1])) {
          isFloat = true;
          ++j;
          while (j < n && IsDigit(text[j])) ++j;
        }
        // An exponent needs a digit, after an optional sign. In "1e" the 'e' is left unread, and
        // the check below rejects it.
        if (j < n && (text[j] == 'e' || text[j] == 'E')) {
          size_t k = j + 1;
          if (k < n && (text[k] == '+' || text[k] == '-')) ++k;
          if (k < n && IsDigit(text[k])) {
            isFloat = true;
            j = k;
            while (j < n && IsDigit(text[j])) ++j;
          }
        }
      }
      // Rejects "12ab" instead of splitting it into a number and a name; the message quotes up to
      // the first bad character, "12a".
      if (j < n && IsIdentChar(text[j])) fail("malformed number '" + text.substr(i, j + 1 - i) + "'");
      t.kind = isFloat ? Token::Kind::Float : Token::Kind::Int;
      t.text = text.substr(i, j - i);
      i = j;
    } else if (c == '"') {
      ++i;
      t.kind = Token::Kind::String;
      for (;;) {
        // Strings cannot span lines, so a missing quote is reported on its own line.
        if (i >= n || text[i] == '\n') fail("unterminated string");
        char d = text[i++];
        if (d == '"') break;
        if (d == '\\') {
          if (i >= n) fail("unterminated string");
          const char e = text[i++];
          switch (e) {
            case 'n': d = '\n'; break;
            case 't': d = '\t'; break;
            case '\\': d = '\\'; break;
            case '"': d = '"'; break;
            default: fail(std::string("unknown escape '\\") + e + "' in string");
          }
        }
        t.text.push_back(d);
      }
    } else if (c == ':' && i + 1 < n && text[i + 1] == ':') {
      // Tested before the single characters, or "::" would come out as two colons.
      t.kind = Token::Kind::Punct;
      t.text = "::";
      i += 2;
    } else if (std::string("{}()[]<>,;=-.:").find(c) != std::string::npos) {
      t.kind = Token::Kind::Punct;
      t.text = std::string(1, c);
      ++i;
    } else {
      fail(std::string("unexpected character '") + c + "'");
    }
    out.push_back(std::move(t));
  }
  Token end;
  end.line = line;
  out.push_back(end);
  return out;
}

}  // namespace orvo::ovgen
