// Per-thread state of the object runtime: the thread's current object space.
#pragma once

namespace orvo {

class CSpace;

// The calling thread's current object space; null on a new thread.
CSpace* GetThreadCSpace();
void SetThreadCSpace(CSpace* space);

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
