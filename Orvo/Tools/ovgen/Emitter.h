// Writes the C++ of a parsed module: a header with the declared types and
// the prototypes of their generated functions, and a source with the
// reflection records, the type-operation tables and thin value functions
// that call the runtime templates of namespace orvo::gen.
#pragma once

#include <string>

#include "Model.h"

namespace orvo::ovgen {

struct Output {
  std::string header;
  std::string source;
};

Output Emit(const Module& module);

// A C++ string literal holding text, quotes included.
std::string CppString(const std::string& text);

}  // namespace orvo::ovgen
