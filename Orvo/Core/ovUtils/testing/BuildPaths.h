// Files of the source and build trees that tests and benchmarks reach at run
// time (golden images, data, the programs a test starts), named by their
// paths from the top of either tree and found from where the running
// executable lies: the top of its build tree is the nearest folder above it
// that holds the file "orvo-source-dir", which configuring the tree writes
// with the top of the source tree in it.
//
// The build gives such paths to a target's sources as compile definitions
// (orvo_source_path and orvo_program_path in cmake/Orvo.cmake), which
// expand to calls of SourcePath and BuildPath with the relative path; an
// absolute path in a definition would differ between clones of the tree and
// make the compiler cache compile those sources anew in each.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace orvo::test {
namespace build_paths_detail {

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "Cannot find the build tree's files: %s\n", what.c_str());
  std::abort();
}

struct Tops {
  std::string build;
  std::string source;
};

inline Tops FindTops() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n <= 0 || static_cast<size_t>(n) >= exe.size()) Fail("/proc/self/exe cannot be read");
  exe.resize(static_cast<size_t>(n));
  std::string dir = exe.substr(0, exe.rfind('/'));
  for (;;) {
    const std::string marker = dir + "/orvo-source-dir";
    if (std::FILE* f = std::fopen(marker.c_str(), "r")) {
      std::string source(4096, '\0');
      const size_t got = std::fread(source.data(), 1, source.size(), f);
      std::fclose(f);
      source.resize(got);
      while (!source.empty() && (source.back() == '\n' || source.back() == '\r')) source.pop_back();
      if (source.empty() || got == 4096) Fail(marker + " does not hold a folder");
      return Tops{dir, source};
    }
    if (dir.empty()) break;
    dir.resize(dir.rfind('/'));
  }
  Fail("no folder above " + exe + " holds orvo-source-dir");
}

inline const Tops& TheTops() {
  static const Tops tops = FindTops();
  return tops;
}

// The paths handed out stay valid until the process ends.
inline const char* Keep(std::string path) {
  static std::mutex mutex;
  static std::set<std::string> kept;
  std::lock_guard<std::mutex> lock(mutex);
  return kept.insert(std::move(path)).first->c_str();
}

}  // namespace build_paths_detail

// The file or folder at `relative` below the top of the source tree.
inline const char* SourcePath(const char* relative) {
  return build_paths_detail::Keep(build_paths_detail::TheTops().source + "/" + relative);
}

// The file or folder at `relative` below the top of the build tree that
// holds the running executable.
inline const char* BuildPath(const char* relative) {
  return build_paths_detail::Keep(build_paths_detail::TheTops().build + "/" + relative);
}

}  // namespace orvo::test
