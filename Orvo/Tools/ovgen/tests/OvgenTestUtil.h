// Helpers that the generator's tests share.
#pragma once

#include <string>

namespace orvo::ovgen {

// Whether generated text holds a piece.
inline bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

}  // namespace orvo::ovgen
