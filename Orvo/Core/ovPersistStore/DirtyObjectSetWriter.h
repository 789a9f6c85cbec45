// The dirty-object writer of a store. Model code never writes objects: a
// change marks its object dirty, which puts it in its space's dirty set and
// the space on the writer's list. The writer's thread ("Dirty Object Set
// Writer") writes the listed spaces once per period, each lock group in one
// store transaction, so that the store always holds a state that some
// transaction boundary of the model produced. With no space listed and no
// deletion work it waits without a period: the first space listed wakes it,
// and it writes one period after that. Other threads write on demand
// (PSpace::WriteDirtyObjectsToLss, PersistStore::WriteAllDirtyObjectsToLss)
// and a space writes its group when it closes.
//
// Writing a group holds the write mutex, then the exclusive locks of all the
// group's object spaces (in address order), then, inside, the store file's
// transaction; the list mutexes and the lock-group mutex are leaves. All of a
// group's elements are serialised in memory before the store transaction
// opens: the store file has no abort. Before it opens, the writer claims the
// batch's elements at the store's element gate (ElementGate.h) and waits
// until no load reads any of them.
//
// A record that takes long to write (an operation history of millions of
// runs) is written from a copy (RegisterRecordCopier): the copy is begun
// under the locks with the rest of the group, then the writer lets go of
// them, writes the copied records and commits the store transaction, and
// takes them back to finish. Meanwhile the taken objects are no longer
// dirty but kept alive, so that a change made meanwhile marks its object
// dirty again for the next write; a failure marks dirty again whatever was
// not. The thread takes a long copy in slices (kCopySlice steps at first,
// then sized by the time the hold before took), letting
// go of the locks between two (the threads that wait for one get in), and
// still writes every period: when the copy is complete, while more of it
// changed since it was copied than the hold's slice has left, it copies
// that again up to a slice a hold (CatchUp, put in place by Settle while
// the locks are let go), for at most twice the rounds that what changed
// then takes, and kCatchUpRounds more (when those did not catch up, the
// group's spaces ask a pause of the long series of holds that change them,
// CSpace::AskPause, until the copies are finished: a merge in batches
// waits between two, and the rounds go on as many again); then, in the
// last hold, it takes what was marked dirty meanwhile again (serialised
// anew, in place of what the first take serialised of it; a space that a
// transaction joined to the group meanwhile is locked with the group then,
// and taken too) and brings each copy to what its record holds then,
// copying again only what changed since it was copied or caught up. So
// the write is the state of the group at that moment, and a hold copies at
// most a slice (a record new to the write, dirty since the first take, is
// copied whole in the last hold),
// but for the last hold after the rounds that did not catch up (the
// records changed faster than the writer copies them again by threads
// that take no pause), which copies what is left. The writes others ask
// for copy in one hold.
//
// A failure while serialising, or a call the store file refuses (it then
// changes nothing: an element that someone outside the store reads, a store
// file opened read only), puts everything back: the objects are dirty again
// and the caller hears of it (the thread traces it and tries again next
// period). A failure of the store file itself is kept: nothing is written
// any more, every later write raises it, and so does every later write
// transaction of the store's spaces, so that no edit is taken for stored.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ovPersistStore/Persistable.h"
#include "ovPersistStore/StoreFormat.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Events.h"

namespace orvo {

// The copy of an object's record, taken under its space's lock, at once
// or a number of steps at a time, and written later without the lock.
class RecordCopy {
 public:
  virtual ~RecordCopy() = default;
  // Copies up to `budget` more steps (nodes of a history), less what it
  // copies from budget; answers whether the copy is complete. Under the
  // space's lock. The writer may let go of the lock between two calls, and
  // the object may change meanwhile.
  virtual bool CopySome(int64& budget) = 0;
  // Once the copy is complete, under the lock: the steps changed since they
  // were copied (all of them, for a copy that cannot tell), which CatchUp
  // copies again up to `budget` at a time, less what it takes from budget,
  // still following the object's changes. A copy without them takes what
  // changed at Finish.
  virtual int64 StaleSteps() const { return 0; }
  virtual void CatchUp(int64& budget) { (void)budget; }
  // Without the lock, between two holds: puts what CatchUp copied in
  // place, and makes room for `room` more steps, so that the next hold's
  // CopySome or CatchUp of at most that budget moves nothing copied before
  // (a copy that grew in a hold would move all of it there).
  virtual void Settle(int64 room) { (void)room; }
  // The steps copied since the copy began, by every call.
  virtual int64 CopiedSteps() const { return 0; }
  // Once the copy is complete, under the lock: brings it to what the
  // object's record holds now, copying again only what changed since it
  // was copied; the copy no longer follows the object's changes.
  virtual void Finish() = 0;
  // Writes the bytes the object's Serialise wrote when the copy finished.
  virtual void Write(Archive& ar) const = 0;
};
// Begins a copy of what the object's record holds, under its space's lock.
using RecordCopier = std::unique_ptr<RecordCopy> (*)(ptr<IPersistable> object);
// The dirty-object writers write the records of the class's objects from
// copies. Registered once per class, when its module registers its types.
void RegisterRecordCopier(const ReflectedClass& c, RecordCopier copier);

class ElementBatch;
class PersistStore;
class PSpace;
class WaitClock;

class DirtyObjectSetWriter {
 public:
  static constexpr int32 kDefaultPeriodMs = 1000;
  // Steps of a copy taken in the thread's first hold of the locks (a few
  // milliseconds), and the fewest of any hold. Each later hold takes as
  // many as the hold before copied in kCopyHoldUs of the clock's time, at
  // most twice the slice before and at most kMostCopySlice (NextCopySlice):
  // so the copy keeps pace with a merge that changes the history between
  // two holds, and a hold stays near its aim however fast steps are copied.
  static constexpr int64 kCopySlice = 4096;
  static constexpr int64 kMostCopySlice = 131072;
  static constexpr int64 kCopyHoldUs = 8000;
  // The slice after a hold that took `us` of the clock's time to copy
  // `copied` steps with a slice of `slice`; the same slice when nothing was
  // copied or no time passed.
  static int64 NextCopySlice(int64 slice, int64 copied, int64 us) noexcept;
  // Rounds of copying again, a slice a round, what changed in a complete
  // copy before the thread's last hold takes what is left: twice the
  // slices of what changed when the copy was complete, and this many more.
  static constexpr int32 kCatchUpRounds = 32;

  // The thread waits its periods on the clock.
  DirtyObjectSetWriter(PersistStore& store, WaitClock& clock);
  // Stops the thread.
  ~DirtyObjectSetWriter();
  DirtyObjectSetWriter(const DirtyObjectSetWriter&) = delete;
  DirtyObjectSetWriter& operator=(const DirtyObjectSetWriter&) = delete;

  // Starts the thread; nothing when it runs.
  void Start();
  // Stops the thread and waits for it. Writes nothing.
  void Stop();
  bool IsRunning() const { return thread_.joinable(); }

  int32 GetPeriod() const;
  // Sets the period, then wakes the thread, which writes at once.
  void SetPeriod(int32 milliseconds);

  // Writes the group of every listed space, in list order.
  void WriteAll(bool flushToDisk);
  // Writes the space's group.
  void WritePSpace(PSpace& space, bool flushToDisk);
  // For a space that closes: writes its group, then forgets the space
  // (list, lock group) whether the write succeeded or not; answers the
  // failure.
  std::exception_ptr WriteAndForget(PSpace& space);

  // Appends the space to the list of spaces with work.
  void QueueDirty(PSpace& space);
  // Whether the thread waits for work, with no space listed and no
  // deletion work (tests).
  bool IsWaitingForWork();

  // ---- deletion

  // A space opened with deletion work goes on the deletion list, and the
  // thread is woken.
  void RegisterDeletionWork(PSpace& space);
  // One deletion step on the first space of the deletion list: at least 10
  // objects deleted when that many are queued, the space's deletion state
  // written in the same store transaction. False when the list is empty.
  // Takes the write mutex, then the space's lock.
  bool RunDeletionStep();
  bool HasDeletionWork();

  // Raises the store file's failure that stopped the writing, if any. Takes
  // only a mutex of its own: called inside the locks of spaces.
  void RethrowFailure();
  std::mutex& GetLockGroupMutex() { return lockGroupMutex_; }

 private:
  class GroupWrite;

  void Run();
  // With no space listed and no deletion work: waits until there is some,
  // then for the rest of the period since the first space was listed.
  // False at once when there is work: the thread runs a period instead.
  bool IdleUntilWork();
  // The deletion steps of a period, then the wait for its rest.
  void RunPeriod();
  // Under the write mutex. With slices (the thread's writes), copies long
  // records in slices (see kCopySlice).
  void WriteLockGroup(PSpace& space, bool flushToDisk, bool slices = false);
  void DeletionStep(PSpace& space);
  // One store transaction with the batch, its elements claimed at the
  // gate; a failure of the store file is kept and raised.
  void CommitBatch(const ElementBatch& batch, bool flushToDisk);
  // Keeps the store file's failure (a refusal is not one) and raises it.
  [[noreturn]] void Fail(std::exception_ptr failure);
  bool HasFailed();
  // Makes what earlier writes left unflushed durable (an empty store
  // transaction that flushes when it closes).
  void FlushStoreFile();
  void Unqueue(PSpace& space);
  void AddToDeletionList(PSpace& space);
  void RemoveFromDeletionList(PSpace& space);
  PSpace* FirstOfDeletionList();
  std::vector<PSpace*> CopyDirtyList();

  PersistStore& store_;
  WaitClock& clock_;
  std::atomic<bool> stop_{false};
  AutoResetEvent wake_;
  std::thread thread_;

  std::mutex writeMutex_;
  // The store file's failure, set once.
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  // What a group's write serialises, under the write mutex: kept from one
  // write to the next, so that a period's write reuses the room of the last.
  ElementBatch batch_;

  mutable std::mutex periodMutex_;
  int32 periodMs_ = kDefaultPeriodMs;

  std::mutex lockGroupMutex_;

  std::mutex dirtyListMutex_;
  std::vector<PSpace*> dirtyList_;
  // Under the list's mutex: the thread waits without a period (a space
  // queued wakes it), and when the list last went from empty to not.
  bool idle_ = false;
  int64 queuedAtMs_ = 0;

  // Spaces with deletion work, in the order they got it.
  std::mutex deletionListMutex_;
  std::vector<PSpace*> deletionList_;
};

}  // namespace orvo
