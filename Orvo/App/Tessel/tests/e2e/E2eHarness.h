// What the tests that run the program whole share: a free loopback port, a
// generated picture, a virtual X server of a program's own, and a program
// run with the test driver (TestDriver.h), whose commands go in on stdin
// and whose events come out on stdout.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ovOperation/testing/ReplicaState.h"
#include "ovUtils/testing/ChildProcess.h"
#include "ovUtils/testing/FreePort.h"
#include "ovView/tests/TestImages.h"

namespace orvo::e2e {

// A loopback port nobody listens on now.
inline int FreePort() { return test::FreeLoopbackPort(); }

// A picture of the size: colour running red to the right and green
// downwards, with a dark line every 64 pixels each way.
inline void WritePicture(const std::string& path, int width, int height) {
  MagickImage image = test::MakeImage(width, height, [&](int x, int y) {
    const bool line = x % 64 < 2 || y % 64 < 2;
    const int r = 40 + 200 * x / width, g = 40 + 200 * y / height;
    return line ? test::Bgro{40, g / 3, r / 3, 0} : test::Bgro{160, g, r, 0};
  });
  image.Image().magick("PNG");
  image.Image().write(path);
}

// A virtual X server of its own: it picks a free display and says which.
// No window manager runs on it.
class XServer {
 public:
  XServer()
      : process_({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}) {
    std::string line;
    EXPECT_TRUE(process_.ReadLine(line)) << "the X server did not start";
    display_ = ":" + line;
  }
  const std::string& Display() const { return display_; }

 private:
  test::ChildProcess process_;
  std::string display_;
};

// How a program is started: its arguments (the configuration's path, or
// none), the display ("" for a service), environment entries laid over the
// test's and the folder it starts in ("" for the test's).
struct ProgramStart {
  std::vector<std::string> args;
  std::string display;
  std::vector<std::string> env;
  std::string cwd;
};

// A program run with the driver: commands go in, events come out. Events
// read while waiting for another are kept for a later wait. Like the window
// tests, it runs without the accessibility bridge (no session bus here).
class Program {
 public:
  Program(const std::string& config, const std::string& display) : Program(ProgramStart{{config}, display, {}, {}}) {}
  explicit Program(const ProgramStart& start) : process_(Argv(start), Options(start)) {}

  void Send(const std::string& command) { EXPECT_TRUE(process_.WriteLine(command)) << command; }

  // The first event the predicate accepts; nullopt when the program's
  // output ended (or the hang guard ran out) first.
  std::optional<std::string> Await(const std::function<bool(const std::string&)>& accept) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it)
      if (accept(*it)) {
        std::string line = *it;
        kept_.erase(it);
        return line;
      }
    std::string line;
    while (process_.ReadLine(line)) {
      if (accept(line)) return line;
      kept_.push_back(line);
    }
    return std::nullopt;
  }
  // The first event equal to the text, or starting with it and a blank.
  std::optional<std::string> Await(const std::string& event) {
    return Await([&](const std::string& line) { return line == event || line.rfind(event + " ", 0) == 0; });
  }
  // Drops the events kept so far that begin with the text, so that a
  // later wait sees only new ones.
  void Forget(const std::string& prefix) {
    std::erase_if(kept_, [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }
  std::string Seen() const {
    std::string all;
    for (const std::string& l : kept_) all += l + "\n";
    return all;
  }

  // The program's whole replicated state (its driver's "state") once its
  // vector time holds `time` (entries as the state's first line writes
  // them; empty: at once); nullopt when its output ended first.
  std::optional<std::vector<std::string>> State(const std::string& time = "") {
    Send(time.empty() ? "state" : "state " + time);
    const std::optional<std::string> head = Await("state");
    if (!head) return std::nullopt;
    const std::size_t n = std::stoul(head->substr(6));
    std::vector<std::string> lines;
    while (lines.size() < n) {
      const std::optional<std::string> line = Await([](const std::string& l) { return l.rfind("| ", 0) == 0; });
      if (!line) return std::nullopt;
      lines.push_back(line->substr(2));
    }
    return lines;
  }

  int Wait() { return process_.Wait(); }
  int SignalAndWait(int signal) { return process_.SignalAndWait(signal); }

 private:
  static std::vector<std::string> Argv(const ProgramStart& start) {
    std::vector<std::string> argv{TESSEL_E2E};
    argv.insert(argv.end(), start.args.begin(), start.args.end());
    return argv;
  }
  static test::ChildProcess::Options Options(const ProgramStart& start) {
    std::vector<std::string> env{"DISPLAY=" + start.display, "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
                                 "GDK_BACKEND=x11"};
    env.insert(env.end(), start.env.begin(), start.env.end());
    return test::ChildProcess::Options{false, true, env, start.cwd};
  }

  test::ChildProcess process_;
  std::vector<std::string> kept_;
};

// What the chat lists on a client's screen hold, as its driver reports them
// once one of the kind ("chat" or "events") shows: "<kind> <rows>: <text>|...".
inline std::vector<std::string> ChatLists(Program& client, const std::string& kind) {
  client.Send("chat " + kind);
  std::vector<std::string> lists;
  for (;;) {
    const std::optional<std::string> line =
        client.Await([](const std::string& l) { return l.rfind("chat ", 0) == 0 || l.rfind("chats ", 0) == 0; });
    if (!line || line->rfind("chats ", 0) == 0) return lists;
    lists.push_back(line->substr(5));
  }
}
// The list of that kind among lists, or "".
inline std::string ListOf(const std::vector<std::string>& lists, const std::string& kind) {
  for (const std::string& l : lists)
    if (l.rfind(kind + " ", 0) == 0) return l;
  return "";
}

// The programs' whole replicated states once they hold one vector time:
// each is asked for its state once its time holds every operation any of
// them reported last, until all report the same time (a few rounds while
// they still make changes); then every state must be the first one's, a
// difference failing the test with the first object and field that differ.
// `when` names the moment in the failures.
inline void ExpectAlike(const std::vector<std::pair<std::string, Program*>>& programs, const std::string& when) {
  constexpr int kRounds = 20;
  std::string target;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> states;
    for (const auto& [name, program] : programs) {
      std::optional<std::vector<std::string>> state = program->State(target);
      if (!state || state->empty()) {
        ADD_FAILURE() << when << ": no state from " << name << "\n" << program->Seen();
        return;
      }
      states.push_back(std::move(*state));
    }
    // The latest time any reported: per site the largest GSN.
    std::map<std::string, long long> latest;
    bool same = true;
    for (const std::vector<std::string>& s : states) {
      same = same && s.front() == states.front().front();
      std::istringstream in(s.front().substr(s.front().find(' ') + 1));
      for (std::string entry; in >> entry;) {
        const std::size_t colon = entry.rfind(':');
        long long& gsn = latest[entry.substr(0, colon)];
        gsn = std::max(gsn, std::stoll(entry.substr(colon + 1)));
      }
    }
    if (same) {
      for (std::size_t i = 1; i < states.size(); ++i)
        EXPECT_EQ(test::FirstDifference(states[0], states[i], programs[0].first, programs[i].first), "")
            << when << ": the replicas differ";
      return;
    }
    target.clear();
    for (const auto& [site, gsn] : latest) target += (target.empty() ? "" : " ") + site + ":" + std::to_string(gsn);
  }
  ADD_FAILURE() << when << ": the programs did not come to one vector time in " << kRounds << " rounds";
}

}  // namespace orvo::e2e
