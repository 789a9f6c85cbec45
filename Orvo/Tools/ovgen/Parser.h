// Reads a declaration file into the generator's model and checks it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model.h"

namespace orvo::ovgen {

struct ParseOptions {
  // Folders in which imported declarations are looked up; the first folder
  // that contains the main declaration also gives its generated file names.
  std::vector<std::string> includeDirs;
  // Reads a file; false when it cannot be read. Defaults to the file system.
  std::function<bool(const std::string& path, std::string& contents)> readFile;
};

// Parses the declaration at path (and, for their names, the declarations it
// imports). Raises DeclError with file:line on any fault.
std::unique_ptr<Module> ParseModuleFile(const std::string& path, const ParseOptions& options);

// Parses declaration text given under a file name, for tests; relPath names
// the generated files.
std::unique_ptr<Module> ParseModuleText(const std::string& file, const std::string& text,
                                        const std::string& relPath, const ParseOptions& options);

// The C++ spelling of a type expression as a field's type.
std::string CppType(const TypeExpr& type);

// Follows typedefs and the wrappers that do not change a value's C++ type
// (const, volatile, assignable, movable, offsettable).
const TypeExpr& Underlying(const TypeExpr& type);

}  // namespace orvo::ovgen
