#include "Tessel/shell/Signals.h"

#include <signal.h>
#include <time.h>

#include <cerrno>

namespace orvo {
namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockTerminationSignals() {
  const sigset_t set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool WaitForTerminationSignal(int32 ms) {
  const sigset_t set = TerminationSignals();
  for (;;) {
    int taken;
    if (ms < 0) {
      int signal = 0;
      taken = sigwait(&set, &signal) == 0 ? signal : -1;
      if (taken > 0) return true;
      continue;
    }
    timespec wait{ms / 1000, long(ms % 1000) * 1000000L};
    taken = sigtimedwait(&set, nullptr, &wait);
    if (taken > 0) return true;
    if (errno == EINTR) continue;
    return false;
  }
}

}  // namespace orvo
