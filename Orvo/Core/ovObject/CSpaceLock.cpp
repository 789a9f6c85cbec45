/*
 * Takes and releases the locks of object spaces, through scope guards for one space or a pair of
 * functions for an array. Each guard acts in its constructor and undoes that in its destructor,
 * where a failure is only traced. The explicit unlock calls let it propagate.
 */
#include "ovObject/CSpaceLock.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "ovObject/CSpace.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// A guard's destructor must not throw: the failure is reported and dropped.
// The store raises a background failure again at its next call.
void ReportGuardFailure(const char* guard) {
  Tracer t;
  t << guard << " : the operation hook failed";
  WriteCurrentExceptionText(t);
  t << "\n";
}

}  // namespace

CSpaceLock::CSpaceLock(ECSpaceLockMode mode) : CSpaceLock(&RequireThreadCSpace(), mode) {}

// When Lock throws, the destructor does not run, so a level never taken is not released.
CSpaceLock::CSpaceLock(CSpace* space, ECSpaceLockMode mode) : space_(space) { space_->Lock(mode); }

CSpaceLock::~CSpaceLock() {
  if (!space_) return;
  try {
    space_->Unlock();
  } catch (...) {
    ReportGuardFailure("CSpaceLock");
  }
}

void CSpaceLock::Unlock() {
  CSpace* space = space_;
  // Cleared first, so that the destructor does not release a second level when Unlock throws.
  space_ = nullptr;
  if (space) space->Unlock();
}

CSpaceUnlock::CSpaceUnlock() : CSpaceUnlock(&RequireThreadCSpace()) {}

CSpaceUnlock::CSpaceUnlock(CSpace* space) : space_(space), info_(space->BeginUnlock()) {}

CSpaceUnlock::~CSpaceUnlock() {
  try {
    space_->EndUnlock(info_);
  } catch (...) {
    ReportGuardFailure("CSpaceUnlock");
  }
}

void LockCSpaces(CSpace** spaces, ssize32 count, ECSpaceLockMode mode) {
  // std::less orders even unrelated pointers, for which a plain < promises nothing.
  std::sort(spaces, spaces + count, std::less<CSpace*>());
  ssize32 locked = 0;
  try {
    for (; locked < count; ++locked) spaces[locked]->Lock(mode);
  } catch (...) {
    // If the third Lock fails, locked is 2 and entries 1 and 0 are released.
    while (locked > 0) {
      try {
        spaces[--locked]->Unlock();
      } catch (...) {  // the first failure is the one to report
      }
    }
    throw;
  }
}

void UnlockCSpaces(CSpace* const* spaces, ssize32 count) {
  std::exception_ptr first;
  for (ssize32 i = 0; i < count; ++i) {
    try {
      spaces[i]->Unlock();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace orvo
