// The object-space lock and its scope guards.
//
// Each object space has one recursive mutex. SharedRead and Exclusive both
// take it exclusively; only the mode of the outermost level counts. The
// outermost level of a Transaction lock begins a write transaction on the
// operation hook and the release of that level ends it, so the writes made
// in between form one batch.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class CSpace;

enum class ECSpaceLockMode : int32 { SharedRead = 0, Exclusive = 1, Transaction = 2 };

// The levels a thread held on a space, as BeginUnlock releases them.
struct LockInfo {
  int32 Count = 0;
  ECSpaceLockMode Mode = ECSpaceLockMode::Exclusive;

  friend bool operator==(const LockInfo&, const LockInfo&) = default;
};

// Locks a space (by default the thread's current one) for the guard's
// lifetime. The destructor never throws: a failure of the hook's
// EndWriteTxn is traced after the lock was released. Call Unlock to see
// that failure instead.
class CSpaceLock {
 public:
  explicit CSpaceLock(ECSpaceLockMode mode);
  CSpaceLock(CSpace* space, ECSpaceLockMode mode);
  ~CSpaceLock();
  CSpaceLock(const CSpaceLock&) = delete;
  CSpaceLock& operator=(const CSpaceLock&) = delete;

  CSpace* GetCSpace() const { return space_; }
  // Releases the level now; a failure of EndWriteTxn propagates (the level
  // is released all the same).
  void Unlock();

 private:
  CSpace* space_;
};

// Releases every level the thread holds on a space (by default the thread's
// current one) for the guard's lifetime and takes them back, with the same
// count and mode, at its end. Wraps modal dialogs and waits.
class CSpaceUnlock {
 public:
  CSpaceUnlock();
  explicit CSpaceUnlock(CSpace* space);
  // A failure of the hook's BeginWriteTxn while the levels are taken back
  // is traced; the levels are held again in any case.
  ~CSpaceUnlock();
  CSpaceUnlock(const CSpaceUnlock&) = delete;
  CSpaceUnlock& operator=(const CSpaceUnlock&) = delete;

  const LockInfo& GetLockInfo() const { return info_; }

 private:
  CSpace* space_;
  LockInfo info_;
};

// Sorts the spaces in place by address (ascending), which is the lock order
// of every thread, and locks each with the mode. When one lock fails, those
// already taken are released before the failure propagates.
void LockCSpaces(CSpace** spaces, ssize32 count, ECSpaceLockMode mode);
// Unlocks each space in array order (pass the array LockCSpaces sorted).
// Every space is unlocked even when the hook fails for one; the first
// failure propagates afterwards.
void UnlockCSpaces(CSpace* const* spaces, ssize32 count);

}  // namespace orvo
