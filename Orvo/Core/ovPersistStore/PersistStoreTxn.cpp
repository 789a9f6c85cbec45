/*
 * Keeps persistent spaces that are changed under one exclusive hold linked in circles, so that
 * they can be collected and written as one group. A transaction joins its spaces when it is built
 * and when it opens further ones; the circle functions at the top do the linking, under a mutex
 * reached through the space's store. A transaction unlocks only the spaces it opened itself, while
 * the thread-space functions at the end take their lock before the transaction opens and release
 * it after the transaction closes.
 */
#include "ovPersistStore/PersistStoreTxn.h"

#include <optional>

#include "ovObject/CSpace.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/Assert.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

// ---------------------------------------------------------------------------
// Lock groups

namespace {

std::mutex& LockGroupMutexOf(PSpace* space) { return space->GetPersistStore()->GetWriter().GetLockGroupMutex(); }

}  // namespace

// Walks b's circle to find its last member, then splices that circle in behind a. With a→x→a and
// b→y→b, last is y and the result is a→b→y→x→a. Meeting a on the walk means both share a circle
// already, and splicing then would cut it apart.
bool JoinLockGroups(PSpace* a, PSpace* b) {
  std::lock_guard lock(LockGroupMutexOf(a));
  PSpace* last = b;
  for (PSpace* p = b;;) {
    if (p == a) return false;
    last = p;
    p = p->lockGroupNext_;
    if (p == b) break;
  }
  last->lockGroupNext_ = a->lockGroupNext_;
  a->lockGroupNext_ = b;
  return true;
}

void CollectLockGroup(std::vector<PSpace*>& spaces) {
  if (spaces.empty()) return;
  std::lock_guard lock(LockGroupMutexOf(spaces.front()));
  for (PSpace* p : spaces) p->lockGroupMark_ = true;
  // Members appended below already link to themselves, so only the spaces listed at the start need
  // their circles walked. The marks keep a space from being added twice when two listed spaces
  // share a circle.
  const size_t listed = spaces.size();
  for (size_t i = 0; i < listed; ++i) {
    PSpace* q = spaces[i];
    for (PSpace* p = q->lockGroupNext_; p != q;) {
      PSpace* next = p->lockGroupNext_;
      p->lockGroupNext_ = p;
      if (!p->lockGroupMark_) {
        p->lockGroupMark_ = true;
        spaces.push_back(p);
      }
      p = next;
    }
    q->lockGroupNext_ = q;
  }
  for (PSpace* p : spaces) p->lockGroupMark_ = false;
}

void LeaveLockGroup(PSpace* space) {
  std::lock_guard lock(LockGroupMutexOf(space));
  // The links run one way, so the predecessor is found by going round the circle. A space that is
  // alone is its own predecessor and stays as it is.
  PSpace* before = space;
  while (before->lockGroupNext_ != space) before = before->lockGroupNext_;
  before->lockGroupNext_ = space->lockGroupNext_;
  space->lockGroupNext_ = space;
}

// ---------------------------------------------------------------------------
// The transaction

PersistStoreTxn::PersistStoreTxn(PersistStore& store, const PSpaceLockMode* list, ssize32 n)
    : store_(&store), entries_(list, list + n) {
  for (const PSpaceLockMode& e : entries_) exclusive_ = exclusive_ || e.mode == ECSpaceLockMode::Exclusive;
  if (!exclusive_) return;
  for (size_t i = 1; i < entries_.size(); ++i) JoinLockGroups(entries_[0].pspace, entries_[i].pspace);
}

void PersistStoreTxn::Close() {
  std::exception_ptr failure;
  for (PSpace* space : opened_) {
    try {
      space->GetCSpace()->Unlock();
    } catch (...) {
      // Keeps the first failure and goes on, so the remaining spaces are still unlocked.
      if (!failure) failure = std::current_exception();
    }
  }
  delete this;
  if (failure) std::rethrow_exception(failure);
}

PSpace* PersistStoreTxn::OpenPSpace(ConstStringZ name, int32 openMode, CSpace* cspace) {
  PSpace* space = orvo::OpenPSpace(store_, name, openMode, cspace);
  space->GetCSpace()->Lock(ECSpaceLockMode::Exclusive);
  if (!opened_.empty()) {
    JoinLockGroups(opened_.back(), space);
  } else if (exclusive_) {
    if (!entries_.empty()) JoinLockGroups(entries_.front().pspace, space);
  } else {
    exclusive_ = true;
    // Without an exclusive entry the constructor joined nothing, so each entry has to be joined to
    // the new space here.
    for (const PSpaceLockMode& e : entries_) JoinLockGroups(e.pspace, space);
  }
  opened_.push_back(space);
  return space;
}

void PersistStoreTxn::TransferPSpace(PSpace* dst, PSpace* src) {
  if (dst == src) return;
  CSpace* from = src->cspace_;
  CSpace* to = dst->cspace_;
  if (from->IsGcRunning()) {
    // The collector may be waiting for the lock this thread holds.
    std::optional<CSpaceUnlock> unlock;
    // Lives to the end of this block, so the lock stays released while StopGc runs.
    if (from->IsLockedByCallingThread()) unlock.emplace(from);
    from->StopGc();
  }
  // src keeps its collector root; all else of its object space moves.
  from->GetGcRoots().Remove(src->gcRoot_);
  TransferCSpace(from, to);
  from->GetGcRoots().Add(src->gcRoot_->AsIObject());

  std::vector<AnyInterface> dirty = src->TakeDirtySet();
  if (!dirty.empty()) {
    {
      std::lock_guard lock(dst->dirtyMutex_);
      dst->dirty_.insert(dst->dirty_.end(), dirty.begin(), dirty.end());
    }
    dst->QueueForWriter();
  }
  dst->table_.TakeEntriesOf(src->table_);
  dst->deletion_.Append(src->deletion_);
  // Deletion work needs the writer even when no dirty objects were moved.
  if (dst->deletion_.IsDirty() || dst->deletion_.HasPending()) dst->QueueForWriter();
  src->roots_.roots.clear();
  src->MarkRootsDirty();
}

// ---------------------------------------------------------------------------
// Transactions of the thread's space

PersistStoreTxn* OpenPSpaceTxn(ECSpaceLockMode mode) {
  PSpace* space = GetThreadPSpace();
  if (space == nullptr) {
    RequireThreadCSpace().Lock(mode);
    return nullptr;
  }
  CSpace* cspace = space->GetCSpace();
  cspace->Lock(mode);
  try {
    const PSpaceLockMode entry{space, mode};
    return space->GetPersistStore()->OpenTxn(&entry, 1);
  } catch (...) {
    // The caller gets no transaction to close, so the lock taken above is released here.
    cspace->Unlock();
    throw;
  }
}

void ClosePSpaceTxn(PersistStoreTxn* txn) {
  if (txn == nullptr) {
    RequireThreadCSpace().Unlock();
    return;
  }
  CSpace* cspace = RequireThreadPSpace("ClosePSpaceTxn").GetCSpace();
  try {
    txn->Close();
  } catch (...) {
    cspace->Unlock();
    throw;
  }
  cspace->Unlock();
}

void ClosePSpaceTxnNoThrow(PersistStoreTxn* txn) {
  try {
    ClosePSpaceTxn(txn);
  } catch (...) {
    AbortOnEscapingException(__LINE__);
  }
}

PSpaceTxnScope::~PSpaceTxnScope() {
  // Compares with the count at opening, so a scope opened during unwinding may still close
  // normally: 1 then and 1 now does not abort, 2 does.
  if (std::uncaught_exceptions() > uncaught_) AbortOnEscapingException(__LINE__);
  ClosePSpaceTxnNoThrow(txn_);
}

}  // namespace orvo
