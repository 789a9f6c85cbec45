/*
 * Keeps the current object space and the stack chain in two thread-local pointers, so these
 * accessors need no lock and a setter affects only the thread that calls it.
 */
#include "ovObject/ThreadState.h"

#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {
thread_local CSpace* tThreadCSpace = nullptr;
thread_local CSpaceStack* tThreadCSpaceStack = nullptr;
}  // namespace

CSpace* GetThreadCSpace() { return tThreadCSpace; }
void SetThreadCSpace(CSpace* space) { tThreadCSpace = space; }

CSpace& RequireThreadCSpace() {
  if (!tThreadCSpace) throw ProgrammingErrorException("No object space is current on this thread");
  return *tThreadCSpace;
}

CSpaceStack* GetThreadCSpaceStack() { return tThreadCSpaceStack; }
void SetThreadCSpaceStack(CSpaceStack* stack) { tThreadCSpaceStack = stack; }

}  // namespace orvo
