// The program as a whole, run without a display: each failure of its
// start in its own words and exit code -1; a service that starts, traces
// to its file and stops in order on SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "TesselTesting.h"
#include "ovUtils/testing/ChildProcess.h"

namespace orvo {
namespace {

using test::ChildProcess;
using test::FileBytes;
using test::TempDir;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Boxes go to stderr, never to a window; the default files lie in a
    // folder of the test's.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("LOCALAPPDATA", appData_.Path().c_str(), 1);
  }

  TempDir appData_;
  TempDir dir_;
};

TEST_F(ProgramTest, EachFailureOfTheStartIsToldAndEndsWithMinusOne) {
  const std::string missing = dir_ / "missing.cfg";
  struct Case {
    const char* name;
    std::string config;  // empty: the named file is missing
    std::string said;    // on stderr
  };
  const std::vector<Case> cases = {
      {"a missing file", "", "Error running Tessel: Error: Couldn't open config file " + missing},
      {"an error in the file", "bogus = 1", "Error in config file: @:1: Syntax error : unexpected token 'bogus'"},
      {"nothing to do", "connectAsClient = false create = false",
       "Error in config file: Must connect as client if not creating tessel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.config.empty() ? missing : dir_.Write("tessel.cfg", c.config);
    std::string said = c.said;
    if (const size_t at = said.find('@'); at != std::string::npos) said.replace(at, 1, path);
    ChildProcess program({TESSEL_PROGRAM, path}, true);
    const std::string output = program.ReadAll();
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_NE(output.find(said + "\n"), std::string::npos) << output;
  }
}

TEST_F(ProgramTest, AnEmptyUserNameStopsWithATraceLine) {
  const std::string path = dir_.Write("tessel.cfg", "user = \"\" trace = \"start.log\" create = true");
  ChildProcess program({TESSEL_PROGRAM, path}, true);
  program.ReadAll();
  const int status = program.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  const std::string trace = FileBytes(dir_ / "start.log");
  EXPECT_NE(trace.find("user name not specified in config file\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("******** Entering WinMain()"), std::string::npos) << "what was kept comes first";
}

TEST_F(ProgramTest, AServiceRunsUntilSigtermAndStopsInOrder) {
  const std::string path = dir_.Write("tessel.cfg",
                                      "service = true create = true connectAsClient = false listen = true\n"
                                      "listenPort = 0 lss = \"tessel.js\" userid = \"tessel.uid\" user = \"Sol\"\n"
                                      "icon = \"\" trace = \"service.log\"\n");
  ChildProcess service({TESSEL_PROGRAM, path});
  // With a trace file the console stays quiet: the line is read from the
  // file once the service has started.
  std::string trace;
  ASSERT_TRUE(test::WaitUntil([&] {
    trace = FileBytes(dir_ / "service.log");
    return trace.find("Listening on 127.0.0.1 port ") != std::string::npos;
  }));
  const int status = service.SignalAndWait(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  trace = FileBytes(dir_ / "service.log");
  EXPECT_NE(trace.find("Creating store tessel.js\n"), std::string::npos) << trace;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tessel.uid"));

  // Started again, the service reopens the store it made.
  ChildProcess again({TESSEL_PROGRAM, path});
  ASSERT_TRUE(test::WaitUntil([&] {
    return FileBytes(dir_ / "service.log").find("Opening existing store tessel.js\n") != std::string::npos;
  }));
  EXPECT_EQ(WEXITSTATUS(again.SignalAndWait(SIGTERM)), 0);
}

}  // namespace
}  // namespace orvo
