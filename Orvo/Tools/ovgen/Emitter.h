// Writes the C++ of a parsed module: a header with the declared types and
// the prototypes of their generated functions, and a source with the
// reflection records, the type-operation tables and thin value functions
// that call the runtime templates of namespace orvo::gen.
#pragma once

#include <string>
#include <vector>

#include "Model.h"

namespace orvo::ovgen {

// One generated header: its path below the output folder and its text.
struct GeneratedFile {
  std::string path;
  std::string text;
};

// The C++ of a module. Each declaration with C++ of its own has a header of
// its own (Module::TypeHeader), which includes the headers of what that C++
// names and nothing else, so that a change to one declaration rebuilds only
// the files that include its header. The module header declares the module
// object and the registration; the whole header includes all of them.
struct Output {
  std::vector<GeneratedFile> typeHeaders;  // in the order of the definitions
  std::string moduleHeader;
  std::string header;                      // the whole module
  std::string source;

  // The text of one declaration's header, or empty.
  std::string TypeHeader(const std::string& name) const;
  // Every declaration's header, one after another (for tests that look for
  // pieces wherever they are written).
  std::string AllTypeHeaders() const;
};

Output Emit(const Module& module);

// A C++ string literal holding text, quotes included.
std::string CppString(const std::string& text);

}  // namespace orvo::ovgen
