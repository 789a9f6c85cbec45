// The signals that stop the program (SIGINT, SIGTERM): blocked in every
// thread from the start, and waited for by the thread that runs the
// program, so that a stop is taken between two steps, never inside one.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

// Blocks SIGINT and SIGTERM in the calling thread and every thread it
// starts afterwards. Call it first, before any thread exists.
void BlockTerminationSignals();
// Waits at most ms milliseconds (negative: without limit) for SIGINT or
// SIGTERM; true when one came (it is then taken).
bool WaitForTerminationSignal(int32 ms);

}  // namespace orvo
