#include "ovObject/ThreadState.h"

namespace orvo {

namespace {
thread_local CSpace* tThreadCSpace = nullptr;
}

CSpace* GetThreadCSpace() { return tThreadCSpace; }
void SetThreadCSpace(CSpace* space) { tThreadCSpace = space; }

}  // namespace orvo
