// Bad input to the whole program, started as its run command starts it
// (the configuration file's path as its argument) through the test driver,
// without a display, so that what would be a box is a line on stderr. Each
// case ends with its exit code and the one line that tells the user what was
// wrong (the trace goes to its file, a damaged store's diagnostics with it),
// and a local database that was there is left byte for byte as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "E2eHarness.h"
#include "ovUtils/testing/ChildProcess.h"
#include "ovUtils/testing/LoopbackListener.h"
#include "ovUtils/testing/TempDir.h"
#include "ovUtils/testing/Waits.h"

namespace orvo::e2e {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::TempDir;

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text with each mark replaced by its value.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& marks) {
  for (const auto& [mark, value] : marks)
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  return text;
}

// The service's configuration: it makes its data set.
const std::string kService =
    "user = \"server\" icon = \"\" service = true create = true connectAsClient = false\n"
    "lss = \"tessel.js\" userid = \"tessel.uid\"\n";

// A program's folder, which holds its configuration and its store; its
// trace goes to a folder of its own.
class Setting {
 public:
  struct Run {
    std::string output;  // stdout and stderr
    int status = 0;
  };

  ~Setting() { fs::permissions(dir_.Path(), fs::perms::owner_all); }

  const fs::path& Folder() const { return dir_.Path(); }
  std::string Store() const { return dir_ / "tessel.js"; }
  std::string Trace() const { return traceDir_ / "trace.log"; }

  // Writes the configuration, the trace's path added at its end.
  void Configure(const std::string& text) const {
    dir_.Write("tessel.cfg", text + "\ntrace = \"" + Trace() + "\"\n");
  }

  // Starts the program, under the command `under` when one is given; with
  // stopAfter, SIGINT once the trace holds that text.
  Run Start(const std::vector<std::string>& under = {}, const std::string& stopAfter = "") const {
    std::vector<std::string> argv = under;
    argv.push_back(TESSEL_E2E);
    argv.push_back(dir_ / "tessel.cfg");
    ChildProcess program(argv, ChildProcess::Options{true, false, {"DISPLAY=", "NO_AT_BRIDGE=1"}, {}});
    Run run;
    if (!stopAfter.empty()) {
      EXPECT_TRUE(test::WaitUntil([&] { return FileBytes(Trace()).find(stopAfter) != std::string::npos; }))
          << FileBytes(Trace());
      run.status = program.SignalAndWait(SIGINT);
    }
    run.output = program.ReadAll();
    if (stopAfter.empty()) run.status = program.Wait();
    return run;
  }

  // A store of the service's, made by a run that stops in order; the trace
  // starts afresh after it.
  void MakeStore() const {
    Configure(kService);
    const Run made = Start({}, "Creating store tessel.js\n");
    ASSERT_TRUE(WIFEXITED(made.status) && WEXITSTATUS(made.status) == 0) << made.output;
    fs::remove(Trace());
  }

 private:
  TempDir dir_, traceDir_;
};

// Where the modes of files hold for the program: for root only in a user
// namespace of its own, where root's power over files it is not mapped to
// is gone (the owner's bits then apply to root's files as to anyone's).
std::vector<std::string> WhereModesHold() {
  if (::geteuid() != 0) return {};
  return {"/usr/bin/unshare", "--user"};
}

TEST(BadInput, EachIsToldInOneLineWithItsExitCodeAndNothingIsLost) {
  ::signal(SIGPIPE, SIG_IGN);
  struct Case {
    const char* name;
    // The configuration ("@port": a port another socket holds, "@free":
    // one nobody listens on) and what lies in the folder before the start.
    std::string config;
    std::function<void(const Setting&)> prepare;
    int exit;          // as the driver reports it
    std::string said;  // the one line of output besides the exit ("@": the folder); empty: none
    bool modes = false;          // the files' modes must hold for the program
    const char* stopAfter = "";  // SIGINT once the trace holds it
    const char* traced = "";     // what the trace holds besides
  };
  const std::vector<Case> cases = {
      {"a listening port past the last", kService + "listen = true\nlistenPort = 99999", nullptr, -1,
       "Error in config file: @/tessel.cfg:4: listenPort must be a port from 0 to 65535 when read 99999"},
      {"a word for a number, told at its line", kService + "listen = true listenPort = \"abc\"", nullptr, -1,
       "Error in config file: @/tessel.cfg:3: Expected integer when read \"abc\""},
      {"a port another program listens on", kService + "listen = true listenPort = @port", nullptr, -1,
       "Couldn't listen on 127.0.0.1 port @port: Address already in use"},
      {"a read-only folder", kService, [](const Setting& s) { fs::permissions(s.Folder(), fs::perms(0555)); }, -1,
       "Error in local database: Couldn't open the local database @/tessel.js: Permission denied", true},
      {"a read-only store", kService,
       [](const Setting& s) {
         s.MakeStore();
         fs::permissions(s.Store(), fs::perms::owner_read);
       },
       -1, "Error in local database: Couldn't open the local database @/tessel.js: Permission denied", true},
      {"a store cut short in the segment of its check point", kService,
       [](const Setting& s) {
         s.MakeStore();
         fs::resize_file(s.Store(), 0x10000 + 700);
       },
       -1,
       "Error in local database: The local database @/tessel.js is damaged (LSS is corrupt : The file is 66236 "
       "bytes long, a length the store never gives it: it was cut short): move it elsewhere, then start again to "
       "make a new one",
       false, "", "Error opening store tessel.js : LSS is corrupt : The file is 66236 bytes long"},
      {"SIGINT while a service waits for its first data",
       "user = \"client\" icon = \"\" service = true remotePort = @free lss = \"tessel.js\" userid = \"tessel.uid\"",
       nullptr, 0, "", false, "Connecting: "},
  };
  const test::LoopbackListener held;
  const std::string freePort = std::to_string(FreePort());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Setting setting;
    const std::vector<std::pair<std::string, std::string>> marks = {
        {"@port", std::to_string(held.Port())}, {"@free", freePort}, {"@", setting.Folder().string()}};
    if (c.prepare) c.prepare(setting);
    if (::testing::Test::HasFatalFailure()) return;
    setting.Configure(Filled(c.config, marks));
    const bool hadStore = fs::exists(setting.Store());
    const std::string before = hadStore ? FileBytes(setting.Store()) : "";

    const Setting::Run run = setting.Start(c.modes ? WhereModesHold() : std::vector<std::string>{}, c.stopAfter);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status << "\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), c.exit & 0xff) << run.output;
    std::vector<std::string> told;
    if (!c.said.empty()) told.push_back(Filled(c.said, marks));
    told.push_back("exit " + std::to_string(c.exit));
    const std::string trace = FileBytes(setting.Trace());
    EXPECT_EQ(Lines(run.output), told) << "the trace:\n" << trace;
    EXPECT_NE(trace.find(c.traced), std::string::npos) << trace;
    if (hadStore) {
      EXPECT_TRUE(FileBytes(setting.Store()) == before) << "the store changed";
    }
  }
}

// The line of a trace that begins with the text, without the trace's own
// prefix (thread, date and time); empty when there is none.
std::string TracedLine(const std::string& trace, const std::string& begins) {
  for (const std::string& line : Lines(trace))
    if (const size_t at = line.find(begins); at != std::string::npos) return line.substr(at);
  return "";
}

// A service's store, closed in order after its first run (its newer root
// division the close's, the older the creation's), with one byte changed
// in the newer division, after its body or in its body's first word: the
// next start replays the log from the older division's check point and
// opens the store whole (the first opening's time and the home room as an
// undamaged copy opens), the trace naming the file. Neither makes a new
// store.
TEST(BadInput, AStoreWhoseNewerDivisionIsDamagedOpensWhole) {
  const Setting setting;
  setting.MakeStore();
  if (::testing::Test::HasFatalFailure()) return;
  const std::string made = FileBytes(setting.Store());
  const auto startOn = [&](const std::string& bytes) {
    {
      std::ofstream out(setting.Store(), std::ios::binary | std::ios::trunc);
      out << bytes;
    }
    fs::remove(setting.Trace());
    return setting.Start({}, "Opening existing store tessel.js\n");
  };
  Setting::Run run = startOn(made);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
  const std::vector<std::string> whole = Lines(run.output);  // the home room it started in, and the exit
  const std::string firstOpened = TracedLine(FileBytes(setting.Trace()), "  first opened : ");
  ASSERT_FALSE(firstOpened.empty());
  // The newer division: the one with the greater sequence number.
  const auto sequence = [&](size_t division) {
    int32_t n = 0;
    std::memcpy(&n, made.data() + division + 4, 4);
    return n;
  };
  const size_t a = 2048, b = a + 0x7C00;
  const size_t newer = sequence(a) > sequence(b) ? a : b;
  const struct {
    const char* name;
    size_t at;
  } cases[] = {
      {"after the body", newer + 20000},
      {"the body's begin marker", newer + 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = made;
    damaged[c.at] ^= 0x73;
    run = startOn(damaged);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.status << "\n" << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    const std::string trace = FileBytes(setting.Trace());
    EXPECT_EQ(trace.find("Creating store"), std::string::npos) << trace;
    EXPECT_EQ(Lines(run.output), whole);
    const std::string newerLetter = newer == a ? "A" : "B", olderLetter = newer == a ? "B" : "A";
    EXPECT_NE(
        trace.find("Store tessel.js: root block division " + newerLetter +
                   " (the newer) is damaged; the log was replayed from division " + olderLetter + "'s check point\n"),
        std::string::npos)
        << trace;
    EXPECT_EQ(TracedLine(trace, "  first opened : "), firstOpened) << trace;
  }
}

// A first start finds no user-id file and no folder of the users' exported
// ones: it makes both, and neither is an error.
TEST(BadInput, AFirstStartTracesNoError) {
  const Setting setting;
  setting.Configure(kService);
  const Setting::Run run = setting.Start({}, "Creating store tessel.js\n");
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
  const std::string trace = FileBytes(setting.Trace());
  EXPECT_NE(trace.find("A new user id in tessel.uid\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Error"), std::string::npos) << trace;
  EXPECT_EQ(FileBytes(setting.Folder() / "users/server.uid").size(), 24u);
}

}  // namespace
}  // namespace orvo::e2e
