// One run of the generator: parse a declaration, emit its C++, and write the
// files that changed.
#pragma once

#include <string>
#include <vector>

#include "Parser.h"

namespace orvo::ovgen {

struct RunOptions {
  ParseOptions parse;
  std::string declaration;
  std::string outDir;
  std::string depFile;  // empty: none
};

// Writes <outDir>/<path>.gen.h and .gen.cpp, where <path> is the
// declaration's path below the first include folder that holds it, the
// header of each declaration and the module header (in <dir>/gen beside
// them), the list of those headers (<path>.gen.list, one path below
// outDir a line, which the build reads to know them; the headers the list
// named before and no longer does are removed), and the depfile naming the
// declarations the output depends on. A file whose contents would not
// change is left untouched, so its dependants are not rebuilt. Raises
// DeclError for faults in a declaration and std::runtime_error when a file
// cannot be written.
void Run(const RunOptions& options);

}  // namespace orvo::ovgen
