// The kill loop of the crash tests: a child process writes and reports each
// durable step on a pipe; the parent kills it with SIGKILL at a random moment
// and learns the last step it reported.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "ovUtils/BasicTypes.h"

namespace orvo::test {

// The last number read from the pipe until it ends; `last` when there is
// none.
inline int64 ReadAcks(int fd, int64 last) {
  int64 n;
  while (::read(fd, &n, sizeof n) == sizeof n) last = n;
  return last;
}

struct KilledChild {
  int status = 0;        // as waitpid gave it
  int64 lastAcked = -1;  // the last step reported, or the one given before
};

// Forks a child that runs child(ackFd), which writes the number of each step
// it makes durable (an int64) to ackFd and never returns, and kills it with
// SIGKILL: one time in five at once (while it starts), else after it reported
// 1 to maxAcks more steps (or ended early), each time after a random pause
// under 20 ms. `lastAcked` is what was reported before this child.
template <class Child>
KilledChild ForkAndKill(std::mt19937& rng, int maxAcks, int64 lastAcked, Child&& child) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1]);
    ::_exit(1);
  }
  ::close(fds[1]);
  const int wanted = rng() % 5 == 0 ? 0 : 1 + static_cast<int>(rng() % static_cast<unsigned>(maxAcks));
  int64 seen = lastAcked;
  for (int got = 0; got < wanted; ++got) {
    int64 n;
    if (::read(fds[0], &n, sizeof n) != sizeof n) break;  // the child ended early
    seen = n;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
  ::kill(pid, SIGKILL);
  KilledChild k;
  ::waitpid(pid, &k.status, 0);
  k.lastAcked = ReadAcks(fds[0], seen);
  ::close(fds[0]);
  return k;
}

}  // namespace orvo::test
