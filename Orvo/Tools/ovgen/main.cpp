// ovgen: generates the reflection records, type operations and value
// functions of one module from its declaration file.
//
//   ovgen [-I dir]... -o outdir [-d depfile] declaration.ovd
#include <iostream>
#include <string>

#include "Driver.h"
#include "Lexer.h"

namespace {

int Usage() {
  std::cerr << "usage: ovgen [-I dir]... -o outdir [-d depfile] declaration.ovd\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  orvo::ovgen::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-I" || a == "-o" || a == "-d") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "-I") options.parse.includeDirs.push_back(v);
      else if (a == "-o") options.outDir = v;
      else options.depFile = v;
    } else if (!a.empty() && a[0] != '-' && options.declaration.empty()) {
      options.declaration = a;
    } else {
      return Usage();
    }
  }
  if (options.outDir.empty() || options.declaration.empty()) return Usage();

  try {
    orvo::ovgen::Run(options);
  } catch (const orvo::ovgen::DeclError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "ovgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
