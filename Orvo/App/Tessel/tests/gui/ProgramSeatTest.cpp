// The program itself on the first-run configuration, with its data folder
// in a temporary home: its main frame appears on the X server, SIGTERM
// stops it with 0 after the store was written, and a second start opens the
// store it left; the first start looks for no picture that nobody named.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "DialogDriver.h"
#include "Tessel/world/Environment.h"
#include "guitest/GuiTest.h"
#include "ovUtils/testing/ChildProcess.h"
#include "ovUtils/testing/FreePort.h"
#include "ovUtils/testing/TempDir.h"

namespace orvo {
namespace {

// Sets an environment variable for the test's life, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ProgramSeat, TheFirstRunOpensTheMainFrameAndSigtermStopsIt) {
  test::TempDir home;
  const std::string login(GetLoginName().Data(), size_t(GetLoginName().Length()));
  ASSERT_FALSE(login.empty());
  ScopedEnv homeVar("HOME", home.Path().string());
  ScopedEnv dataVar("XDG_DATA_HOME", home / "data");
  // What the run command writes on the first run, with a trace file added
  // and a port of the test's own to listen on (the later key wins).
  const std::filesystem::path folder = home.Path() / "data/Quolvex/OrvoTessel/host";
  std::filesystem::create_directories(folder);
  const std::string config = (folder / "tessel.cfg").string();
  std::filesystem::copy_file(TESSEL_FIRST_RUN_CONFIG, config);
  std::ofstream(config, std::ios::app) << "trace = \"trace.log\"\nlistenPort = " << test::FreeLoopbackPort() << "\n";
  const std::string title = "Tessel (" + login + ")";

  for (const char* expected : {"Creating store ", "Opening existing store "}) {
    SCOPED_TRACE(expected);
    test::ChildProcess program({TESSEL_PROGRAM, config});
    EXPECT_TRUE(guitest::PumpEventsUntil([&] { return guitest::TopLevelWindowShown(title); }))
        << "no window titled " << title;
    const int status = program.SignalAndWait(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "tessel.js"));
    std::ifstream trace(folder / "trace.log");
    const std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    std::ofstream(folder / "trace.log", std::ios::trunc);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The configuration names no picture: none is looked for.
    EXPECT_EQ(text.find("Couldn't read the tessel image"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orvo
