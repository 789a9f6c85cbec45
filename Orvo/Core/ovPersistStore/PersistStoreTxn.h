// Transactions over persistent spaces, and lock groups.
//
// Changes made to several spaces under one lock must reach the store
// together. Spaces held together in exclusive mode are joined into one lock
// group, and the writer always writes a whole group in one store
// transaction. A group is a circle of spaces linked through their
// lock-group links (each space is alone at first), changed only under the
// store's lock-group mutex. Writing a group dissolves it: spaces locked
// together since their last write are written together once and then start
// groups of their own again.
#pragma once

#include <exception>
#include <vector>

#include "ovObject/CSpaceLock.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/xstring.h"

namespace orvo {

class CSpace;
class PersistStore;
class PSpace;

// One space of a transaction and the mode it is held in.
struct PSpaceLockMode {
  PSpace* pspace = nullptr;
  ECSpaceLockMode mode = ECSpaceLockMode::SharedRead;
};

// Made by PersistStore::OpenTxn, freed by Close, used on one thread.
class PersistStoreTxn {
 public:
  // The spaces of the list; when any is held exclusively, all are joined
  // into the first one's group.
  PersistStoreTxn(PersistStore& store, const PSpaceLockMode* list, ssize32 n);
  PersistStoreTxn(const PersistStoreTxn&) = delete;
  PersistStoreTxn& operator=(const PersistStoreTxn&) = delete;

  // Releases one level of the lock of every space opened inside the
  // transaction (ending a write transaction where that was its last level)
  // and frees the transaction. A failure is raised after all of that.
  void Close();
  PersistStore* GetPersistStore() { return store_; }
  // Opens a space (see OpenPSpace), locks its object space in exclusive
  // mode and joins it to the transaction's group.
  PSpace* OpenPSpace(ConstStringZ name, int32 openMode, CSpace* cspace);
  // Moves everything of src into dst: its objects (src's collector is
  // stopped first), dirty set, resident objects and deletion work; src's
  // roots are cleared. Both spaces are held by the calling thread.
  void TransferPSpace(PSpace* dst, PSpace* src);
  bool DestroyPSpace(ConstStringZ) { return false; }

  bool IsExclusive() const { return exclusive_; }
  const std::vector<PSpaceLockMode>& GetEntries() const { return entries_; }

 private:
  ~PersistStoreTxn() = default;

  PersistStore* store_;
  bool exclusive_ = false;
  std::vector<PSpaceLockMode> entries_;
  std::vector<PSpace*> opened_;
};

// Joins the groups of a and b; false (nothing changes) when they share one.
bool JoinLockGroups(PSpace* a, PSpace* b);
// Extends the list with every member of the groups of the spaces listed, in
// circle order, and dissolves those groups.
void CollectLockGroup(std::vector<PSpace*>& spaces);
// Takes the space out of its group (before it is freed).
void LeaveLockGroup(PSpace* space);

// Locks the object space of the thread's space in the mode and answers a
// transaction over {thread's space, mode}; without a thread space, locks the
// thread's object space and answers null.
PersistStoreTxn* OpenPSpaceTxn(ECSpaceLockMode mode);
// Closes what OpenPSpaceTxn opened: the transaction (when not null), then
// the lock.
void ClosePSpaceTxn(PersistStoreTxn* txn);
// The same; a failure aborts the process.
void ClosePSpaceTxnNoThrow(PersistStoreTxn* txn);

// Opens a transaction of the thread's space for its scope. It must not see
// an exception: leaving the scope by one aborts the process, as does a
// failure to close.
class PSpaceTxnScope {
 public:
  explicit PSpaceTxnScope(ECSpaceLockMode mode)
      : txn_(OpenPSpaceTxn(mode)), uncaught_(std::uncaught_exceptions()) {}
  ~PSpaceTxnScope();
  PSpaceTxnScope(const PSpaceTxnScope&) = delete;
  PSpaceTxnScope& operator=(const PSpaceTxnScope&) = delete;

  PersistStoreTxn* Get() const { return txn_; }

 private:
  PersistStoreTxn* txn_;
  int uncaught_;
};

}  // namespace orvo
