// Helpers shared by the store's tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ovUtils/Exceptions.h"
#include "ovUtils/TraceLog.h"

namespace orvo::test {

inline std::string Str(const xstring& s) { return std::string(s.begin(), s.end()); }

// The message of the ExceptionBase-derived exception E that f raises, or a
// description of what happened instead.
template <class E, class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return Str(e.GetMessage());
  } catch (const IException& e) {
    return "other IException: " + Str(ExceptionText(e));
  }
  return "no exception";
}

// The error number of the FileException that f raises, or -1.
template <class F>
int FileErrorOf(F&& f) {
  try {
    f();
  } catch (const FileException& e) {
    return e.GetCode();
  }
  return -1;
}

// Sends the trace log to a file while it lives, so that a test can read
// what was traced (the in-memory log keeps only its first 16 kB).
class TraceCapture {
 public:
  TraceCapture()
      : path_((std::filesystem::temp_directory_path() / ("ovLss-trace-" + std::to_string(::getpid()) + ".txt"))
                  .string()) {
    EXPECT_TRUE(TraceLog::Instance().AttachFile(path_.c_str()));
  }
  ~TraceCapture() {
    TraceLog::Instance().Close();
    std::remove(path_.c_str());
  }
  std::string Text() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};

}  // namespace orvo::test
