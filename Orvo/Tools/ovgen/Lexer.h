// Tokens of the declaration language.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "Model.h"

namespace orvo::ovgen {

// An error in a declaration; what() reads "file:line: message".
class DeclError : public std::runtime_error {
 public:
  DeclError(const SourcePos& pos, const std::string& message)
      : std::runtime_error(pos.file + ":" + std::to_string(pos.line) + ": " + message) {}
};

struct Token {
  enum class Kind { End, Ident, Int, Float, String, Punct };
  Kind kind = Kind::End;
  std::string text;  // identifier, punctuation, string contents, number as written
  int line = 0;
};

// Splits a declaration into tokens. Punctuation is one character, except
// "::". Numbers carry no sign; the parser reads '-' in front of them.
std::vector<Token> Tokenise(const std::string& file, const std::string& text);

}  // namespace orvo::ovgen
