// Per-thread state of the object runtime: the thread's current object space
// and its chain of object-space stacks. (The current version row lives with
// the modules, Module.h.)
#pragma once

namespace orvo {

class CSpace;
class CSpaceStack;

// The calling thread's current object space; null on a new thread.
CSpace* GetThreadCSpace();
void SetThreadCSpace(CSpace* space);
// The same; raises ProgrammingErrorException when the thread has none.
CSpace& RequireThreadCSpace();

// The top of the calling thread's chain of open stacks; null when none is
// open.
CSpaceStack* GetThreadCSpaceStack();
void SetThreadCSpaceStack(CSpaceStack* stack);

// Makes a space current for the calling thread for the guard's lifetime and
// restores the previous one afterwards.
class CSpaceSwitch {
 public:
  explicit CSpaceSwitch(CSpace* space) : previous_(GetThreadCSpace()) { SetThreadCSpace(space); }
  ~CSpaceSwitch() { SetThreadCSpace(previous_); }
  CSpaceSwitch(const CSpaceSwitch&) = delete;
  CSpaceSwitch& operator=(const CSpaceSwitch&) = delete;

 private:
  CSpace* previous_;
};

}  // namespace orvo
