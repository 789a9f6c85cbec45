// A program run by a test as a child process whose output the test reads a
// line at a time. The child is killed and reaped at the latest when the
// object goes.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "ovUtils/testing/Waits.h"

extern char** environ;

namespace orvo::test {

class ChildProcess {
 public:
  // How a child is run: its stderr joined to stdout (else the test's), a
  // pipe the test writes its stdin through (else it reads /dev/null),
  // "NAME=value" entries laid over the test's environment, and the folder it
  // starts in (else the test's).
  struct Options {
    bool withStderr = false;
    bool withInput = false;
    std::vector<std::string> env;
    std::string cwd;
  };

  // Runs argv[0] with the arguments, reading nothing; its stdout is read
  // through a pipe, its stderr is the test's unless it joins stdout
  // (withStderr).
  explicit ChildProcess(const std::vector<std::string>& argv, bool withStderr = false)
      : ChildProcess(argv, Options{withStderr, false, {}, {}}) {}
  ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    int in[2] = {-1, -1};
    if (options.withInput) {
      EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.withStderr) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    if (options.withInput) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    std::vector<std::string> all = argv;
    std::vector<char*> args;
    for (std::string& a : all) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env = options.env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& o : options.env) replaced = replaced || o.compare(0, name.size(), name) == 0;
      if (!replaced) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (options.withInput) {
      ::close(in[0]);
      in_ = in[1];
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    if (in_ >= 0) ::close(in_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Writes the line and a line feed to the child's stdin (withInput);
  // false when the child no longer reads it.
  bool WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
      const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += size_t(n);
    }
    return in_ >= 0;
  }

  // The next line of output into line; false when the child's output
  // ended or the hang guard ran out.
  bool ReadLine(std::string& line) {
    const auto end = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
      const size_t nl = buffered_.find('\n');
      if (nl != std::string::npos) {
        line = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      buffered_.append(buffer, size_t(n));
    }
  }
  // Reads lines until one holds the text and answers it; empty when the
  // output ended first.
  std::string ReadLineHolding(const std::string& text) {
    std::string line;
    while (ReadLine(line))
      if (line.find(text) != std::string::npos) return line;
    return {};
  }

  // Everything the child writes until its output ends (or the hang guard
  // runs out).
  std::string ReadAll() {
    std::string all, line;
    while (ReadLine(line)) all += line + "\n";
    return all + buffered_;
  }
  // Waits for the child's end; answers its wait status.
  int Wait() {
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // Sends the signal and waits for the child's end; answers its wait
  // status.
  int SignalAndWait(int signal) {
    ::kill(pid_, signal);
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string buffered_;
};

}  // namespace orvo::test
