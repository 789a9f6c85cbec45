// A program run by a test as a child process whose output the test reads a
// line at a time. The child is killed and reaped at the latest when the
// object goes.
#pragma once

#include <gtest/gtest.h>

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
  // Runs argv[0] with the arguments, reading nothing; its stdout is read
  // through a pipe, its stderr is the test's unless it joins stdout
  // (withStderr).
  explicit ChildProcess(const std::vector<std::string>& argv, bool withStderr = false) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (withStderr) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> all = argv;
    std::vector<char*> args;
    for (std::string& a : all) args.push_back(a.data());
    args.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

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
  std::string buffered_;
};

}  // namespace orvo::test
