// ovgen: generates the reflection records, type operations and value
// functions of one module from its declaration file.
//
//   ovgen [-I dir]... -o outdir [-d depfile] declaration.ovd
//
// Writes <outdir>/<path>.gen.h and <outdir>/<path>.gen.cpp, where <path> is
// the declaration's path below the first include folder that holds it. Files
// whose contents would not change are left untouched, so their dependants are
// not rebuilt. The depfile names the declarations the output depends on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Emitter.h"
#include "Lexer.h"
#include "Parser.h"

namespace {

namespace fs = std::filesystem;
using namespace orvo::ovgen;

bool WriteIfChanged(const fs::path& path, const std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream old;
    old << in.rdbuf();
    if (old.str() == contents) return true;
  }
  fs::create_directories(path.parent_path());
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) return false;
  }
  fs::rename(tmp, path);
  return true;
}

void CollectImports(const Module& m, std::vector<std::string>& out) {
  for (const auto& imp : m.imports) {
    out.push_back(imp->declPath);
    CollectImports(*imp, out);
  }
}

std::string DepEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '$') out += '\\';
    out += c;
  }
  return out;
}

int Usage() {
  std::cerr << "usage: ovgen [-I dir]... -o outdir [-d depfile] declaration.ovd\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ParseOptions options;
  std::string outDir, depFile, decl;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-I" || a == "-o" || a == "-d") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "-I") options.includeDirs.push_back(v);
      else if (a == "-o") outDir = v;
      else depFile = v;
    } else if (!a.empty() && a[0] != '-' && decl.empty()) {
      decl = a;
    } else {
      return Usage();
    }
  }
  if (outDir.empty() || decl.empty()) return Usage();

  try {
    const auto module = ParseModuleFile(decl, options);
    const Output out = Emit(*module);
    const fs::path header = fs::path(outDir) / module->GenHeader();
    const fs::path source = fs::path(outDir) / module->GenSource();
    if (!WriteIfChanged(header, out.header) || !WriteIfChanged(source, out.source)) {
      std::cerr << "ovgen: cannot write the output into " << outDir << "\n";
      return 1;
    }
    if (!depFile.empty()) {
      std::vector<std::string> deps{decl};
      CollectImports(*module, deps);
      std::string text = DepEscape(header.generic_string()) + " " + DepEscape(source.generic_string()) + ":";
      for (const auto& d : deps) text += " " + DepEscape(fs::absolute(d).lexically_normal().generic_string());
      text += "\n";
      if (!WriteIfChanged(depFile, text)) {
        std::cerr << "ovgen: cannot write " << depFile << "\n";
        return 1;
      }
    }
  } catch (const DeclError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "ovgen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
