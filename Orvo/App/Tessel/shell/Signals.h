// The signals that stop the program (SIGINT, SIGTERM): blocked in every
// thread from the start, and taken by the thread that runs the program, so
// that a stop is taken between two steps, never inside one.
//
// A pending signal makes one descriptor readable (a signalfd). A service
// waits on it; the window loop watches it among its other descriptors, so
// that its ticks learn of a stop without asking the system each time.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

// Blocks SIGINT and SIGTERM in the calling thread and every thread it
// starts afterwards. Call it first, before any thread exists.
void BlockTerminationSignals();
// Waits at most ms milliseconds (negative: without limit) for SIGINT or
// SIGTERM; true when one came (it is then taken).
bool WaitForTerminationSignal(int32 ms);
// The descriptor that is readable while SIGINT or SIGTERM is pending (made
// on first use, kept for the process); -1 when the system refused it.
int TerminationSignalFd();
// How many signals WaitForTerminationSignal has taken so far.
uint64 TerminationSignalsTaken();
// Whether a stop was asked for since the count was `taken`: SIGINT or
// SIGTERM pending now, or taken since. Takes nothing.
bool TerminationSignalSince(uint64 taken);

}  // namespace orvo
