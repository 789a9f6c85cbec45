/*
 * Carries one generation from a declaration to the files on disk. Run parses and emits in memory
 * before it touches the output folder, so a fault found there leaves the earlier output in place.
 * It then removes headers that only the previous list names, writes the new files and their list,
 * and ends with the depfile if one is wanted.
 */
#include "Driver.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Emitter.h"

namespace orvo::ovgen {

namespace {

namespace fs = std::filesystem;

void WriteIfChanged(const fs::path& path, const std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream old;
    old << in.rdbuf();
    // Returning here keeps the old modification time, which is what a build compares.
    if (old.str() == contents) return;
  }
  fs::create_directories(path.parent_path());
  // The temporary file stands beside its target, so the rename stays within one file system and
  // swaps the whole contents in one step. The stream's own block closes it before the rename.
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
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

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

void Run(const RunOptions& options) {
  const auto module = ParseModuleFile(options.declaration, options.parse);
  const Output out = Emit(*module);
  const fs::path dir(options.outDir);
  const fs::path header = dir / module->GenHeader();
  const fs::path source = dir / module->GenSource();
  std::vector<std::string> written{module->ModuleHeader()};
  for (const auto& t : out.typeHeaders) written.push_back(t.path);
  // The headers of declarations that are gone go too, so that a file still
  // including one fails to build.
  for (const auto& old : ReadLines(dir / module->GenList())) {
    // On a first run the list does not exist, ReadLines answers no lines and nothing is removed.
    // Entries holding ".." are passed over, so the removal does not climb out of the folder
    // through them.
    bool kept = false;
    for (const auto& w : written) kept |= w == old;
    if (!kept && old.find("..") == std::string::npos) fs::remove(dir / old);
  }
  WriteIfChanged(dir / module->ModuleHeader(), out.moduleHeader);
  for (const auto& t : out.typeHeaders) WriteIfChanged(dir / t.path, t.text);
  WriteIfChanged(header, out.header);
  WriteIfChanged(source, out.source);
  std::string list;
  for (const auto& w : written) list += w + "\n";
  // Written after the headers it names, so a run that fails on one of them leaves the previous
  // list standing.
  WriteIfChanged(dir / module->GenList(), list);
  if (options.depFile.empty()) return;
  std::vector<std::string> deps{options.declaration};
  CollectImports(*module, deps);
  std::string text = DepEscape(header.generic_string()) + " " + DepEscape(source.generic_string()) + ":";
  for (const auto& d : deps) text += " " + DepEscape(fs::absolute(d).lexically_normal().generic_string());
  WriteIfChanged(options.depFile, text + "\n");
}

}  // namespace orvo::ovgen
