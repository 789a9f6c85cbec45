// Sends the process-wide trace log to a file of its own while it lives, so
// that a test can read what was traced (the in-memory log keeps only its
// first 16 kB, which earlier tests of the same process may have filled).
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ovUtils/TraceLog.h"

namespace orvo::test {

class TraceCapture {
 public:
  TraceCapture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-trace-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    path_ = pattern;
    EXPECT_TRUE(TraceLog::Instance().AttachFile(path_.c_str()));
  }
  ~TraceCapture() {
    TraceLog::Instance().Close();
    std::remove(path_.c_str());
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::string Text() const {
    std::ifstream in(path_);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string path_;
};

}  // namespace orvo::test
