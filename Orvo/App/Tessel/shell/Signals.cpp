/*
 * Turns SIGINT and SIGTERM into something the program waits for instead of handling them
 * asynchronously. BlockTerminationSignals has to run first, since the waits here work on signals
 * that stay pending. A wait polls the signalfd, reads one signal from it and raises the shared
 * count `taken`; if there is no descriptor, it waits on the signal set directly.
 */
#include "Tessel/shell/Signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orvo {
namespace {

std::atomic<uint64> taken{0};

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Takes one pending signal through the descriptor; false when none was
// pending (another waiter took it).
bool TakeSignal(int fd) {
  signalfd_siginfo info;
  for (;;) {
    const ssize_t n = read(fd, &info, sizeof info);
    if (n == ssize_t(sizeof info)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Without the descriptor: the signal is waited for directly.
bool WaitWithoutFd(int32 ms) {
  const sigset_t set = TerminationSignals();
  for (;;) {
    if (ms < 0) {
      int signal = 0;
      if (sigwait(&set, &signal) == 0) return true;
      continue;
    }
    // Splits the time so that the nanoseconds stay below one second: 1500 ms gives 1 s and
    // 500,000,000 ns.
    timespec wait{ms / 1000, long(ms % 1000) * 1000000L};
    if (sigtimedwait(&set, nullptr, &wait) > 0) return true;
    if (errno == EINTR) continue;
    return false;
  }
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int TerminationSignalFd() {
  static const int fd = [] {
    const sigset_t set = TerminationSignals();
    return signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  }();
  return fd;
}

namespace {

bool WaitAndTake(int32 ms) {
  const int fd = TerminationSignalFd();
  if (fd < 0) return WaitWithoutFd(ms);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, ms < 0 ? -1 : ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && TakeSignal(fd)) return true;
    if (ms >= 0) return false;
  }
}

}  // namespace

bool WaitForTerminationSignal(int32 ms) {
  if (!WaitAndTake(ms)) return false;
  ++taken;
  return true;
}

uint64 TerminationSignalsTaken() { return taken.load(); }

bool TerminationSignalSince(uint64 count) {
  // The count is compared first because a signal already taken is no longer pending, so sigpending
  // alone would miss it.
  if (taken.load() != count) return true;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
}

}  // namespace orvo
