// An object space: the population of framework objects that share one lock,
// one set of collector roots and one dependency-graph system.
//
// Every read and write of the objects of a space happens while its lock is
// held (CSpaceLock.h). Objects join a space by registration, which stamps
// their system state with the space and a fresh object id; the collector
// finds them in the space's lists.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "ovObject/CSpaceLock.h"
#include "ovObject/DGSystem.h"
#include "ovObject/IObject.h"
#include "ovObject/ObjectList.h"
#include "ovObject/gen/GetEvictionThreshold.h"
#include "ovObject/gen/GetMaxNumDgsNodesToRetain.h"
#include "ovObject/gen/GetMilliSecsPerGc.h"
#include "ovObject/gen/GetTotalNumCompletedGcs.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/WaitClock.h"
#include "ovUtils/xvector.h"

namespace orvo {

// The roots of a space's collection. Changed under the space lock.
class GCRoots : public IObjectBaseMixin<GCRoots> {
 public:
  // Appends a root; an object may be a root more than once.
  void Add(const AnyInterface& root);
  // Removes the first root of the object, moving the later ones down;
  // nothing when it is not a root.
  void Remove(const void* object);
  // Moves every root of `other` to the end of this set.
  void MoveFrom(GCRoots& other);

  ssize32 GetCount() const { return roots_.Count(); }
  const AnyInterface& GetRoot(ssize32 i) const { return roots_[i]; }

  // Hands every root to the visitor as a strong reference.
  void VisitObjects(IObjectVisitor& visitor);

 private:
  xvector<AnyInterface> roots_;
};

// Replaces the built-in collector loop: called once on the collector thread
// with its context and the space; the thread ends when it returns.
struct GCThreadFn {
  void* Context = nullptr;
  void (*Function)(void* context, CSpace* space) = nullptr;

  explicit operator bool() const { return Function != nullptr; }
};

class CSpace {
 public:
  static constexpr int32 kNoCollectorThread = -2;
  static constexpr ssize32 kDefaultEvictionThreshold = 0x100000;
  static constexpr ssize32 kDefaultMaxNumDgsNodesToRetain = 10000;
  static constexpr int32 kNumPtrSlots = 16;

  // Starts the collector thread unless milliSecsPerGc is kNoCollectorThread.
  // The collector measures its period on `clock` (tests give a manual one).
  explicit CSpace(int32 milliSecsPerGc = kNoCollectorThread, GCThreadFn gcThreadFn = {},
                  WaitClock& clock = SystemWaitClock());
  // Stops the collector thread, evicts every cached dependency-graph node,
  // then destroys every object of the space. The lock must not be held.
  ~CSpace();
  CSpace(const CSpace&) = delete;
  CSpace& operator=(const CSpace&) = delete;

  // Frees a space made by CreateCSpace.
  void Destroy() { delete this; }

  // --- The lock -----------------------------------------------------------
  // Takes one level (blocking). At the outermost level a Transaction lock
  // begins a write transaction on the operation hook; if that fails, the
  // level is released again before the failure propagates.
  void Lock(ECSpaceLockMode mode);
  // The same without waiting: false, nothing taken, when another thread
  // holds the lock.
  bool TryLock(ECSpaceLockMode mode);
  // Releases one level. Releasing the outermost level of a transaction ends
  // it on the hook first; if that fails, the level is released all the same
  // and the failure propagates.
  void Unlock();
  // Releases every level the calling thread holds and answers them (mode
  // Transaction when the outermost was, else Exclusive). If ending the
  // transaction fails, the levels are taken back before the failure
  // propagates, so the caller's lock state is as it was.
  LockInfo BeginUnlock();
  // Takes back the levels BeginUnlock released; a transaction is begun
  // again. If beginning it fails, the levels are held all the same, without
  // a transaction, and the failure propagates.
  void EndUnlock(const LockInfo& info);
  // For a thread that holds the lock through a long piece of work: when
  // another thread waits for the lock, releases every level as BeginUnlock
  // does, waits until another thread has taken the lock (at most 50 ms),
  // then takes the levels back as EndUnlock does. Answers whether another
  // thread had the lock meanwhile (false at once when none waits). The
  // calling thread holds no other space's lock (it would take this one back
  // out of the order of addresses).
  bool YieldToWaiters();
  // Whether a thread is blocked in taking the lock; safe on any thread.
  bool HasWaiters() const { return waiting_.load(std::memory_order_relaxed) > 0; }
  // A thread that must bring a piece of work to its end in a few short
  // holds of the lock (the store's writer copying again what changed in a
  // copy of a long record) asks the threads that change the space in a
  // long series of holds (a merge in batches) to wait between two of them
  // until it is done: a series that changed what the work follows faster
  // than the work catches up would leave it all to one long hold. Asks
  // nest; every AskPause is ended by one EndPause. Any thread.
  void AskPause();
  void EndPause();
  bool IsPauseAsked() const { return pauseAsks_.load(std::memory_order_acquire) > 0; }
  // Without the lock, between two holds of a long series: returns once no
  // pause is asked.
  void WaitWhilePauseAsked();
  // The threads in WaitWhilePauseAsked now.
  int32 GetPausedThreads() const;
  // The calling thread's levels and whether its outermost level is a
  // transaction; meaningful only on the thread that holds the lock.
  int32 GetLockDepth() const { return depth_; }
  bool IsModifying() const { return modifying_; }
  // Whether the calling thread holds the lock; safe on any thread.
  bool IsLockedByCallingThread();

  // --- Objects --------------------------------------------------------------
  // Stamps the object with this space and the next object id and adds it to
  // the new objects, which the collector owns. Any thread.
  void RegisterGcObject(ptr<IObject> object);
  // Stamps the object with this space and the not-collected flag; it joins
  // no list and is never freed by the collector.
  void RegisterNonGcObject(ptr<IObject> object);
  // Objects in the new and the all-objects lists.
  ssize32 GetNumObjects() const;
  // The id the next registration or touch will hand out minus one.
  int64 GetCurrentObjectId() const { return nextObjectId_.load(std::memory_order_relaxed); }
  // A fresh id: the object stamped with it is the youngest.
  int64 NextObjectId() {
    const int64 id = nextObjectId_.fetch_add(1) + 1;
    NoteChangeForCollector();
    return id;
  }
  // For changes that a collection would see and that are made without the
  // space lock (a thread's stack of temporaries, an evictable size).
  void NoteUnlockedChange() {
    unlockedChanges_.fetch_add(1);
    NoteChangeForCollector();
  }

  // Roots; each takes the space lock (Exclusive) for the change.
  void AddGcRoot(ptr<IObject> object);
  void RemoveGcRoot(ptr<IObject> object);
  GCRoots& GetGcRoots() { return roots_; }

  // --- Dependency graph ---------------------------------------------------
  DGSystem& GetDGSystem() { return dgSystem_; }
  // Evicts every node of the least-recently-used list, agents included.
  void EvictAllDgsNodes();
  // Evicts the least recently used evictable nodes until at most `max`
  // remain; answers the number left in the list.
  ssize32 TryEvictDgsNodes(ssize32 max);

  // --- The collector (GarbageCollector.cpp) ---------------------------------
  // Starts the collector thread unless it runs.
  void StartGc();
  // Stops the collector thread and waits for it; nothing when it does not
  // run. Not on the collector thread itself.
  void StopGc();
  // One whole collection, on the calling thread, which must not hold the
  // space lock (the collector thread would deadlock against it):
  // ProgrammingErrorException when it does. Exceptions of OnGarbageCollect
  // and Destroy propagate; the space stays consistent (see the .cpp).
  void SynchronousGc();
  // For a collector thread function: waits one period when the collector
  // runs and the period is not negative (on the collector's thread, cut
  // short by a new period or the stop); answers whether the collector runs.
  bool WaitForGarbageCollect();
  // The collector's own wait, on its thread: as WaitForGarbageCollect, but
  // when nothing that a collection sees has changed since the last one
  // marked (no one took the space lock, registered or touched an object, or
  // made a change without the lock), the next would free nothing: it waits
  // without a period until a change comes, then for the rest of the period
  // from that change.
  bool WaitForNextCollection();
  // Whether the collector waits for a change (tests).
  bool IsGcWaitingForChange() const { return collectorIdle_.load(); }
  bool IsGcRunning() const;
  // Objects whose id minus this is 0 or less lose their evictable
  // references; chosen afresh by every collection.
  int64 GetEvictionCutOffId() const;

  // --- Collector settings (each under its own mutex) ------------------------
  int32 GetMilliSecsPerGc() const;
  // Negative: collections back to back. Wakes a waiting collector, which
  // picks the new period up at once.
  void SetMilliSecsPerGc(int32 ms);
  ssize32 GetEvictionThreshold() const;
  void SetEvictionThreshold(ssize32 bytes);
  ssize32 GetMaxNumDgsNodesToRetain() const;
  void SetMaxNumDgsNodesToRetain(ssize32 n);
  const GCThreadFn& GetGcThreadFn() const { return gcThreadFn_; }
  int64 GetTotalNumCompletedGcs() const { return numCompletedGcs_.load(std::memory_order_relaxed); }

  // Sixteen words for per-space data of other subsystems, null at creation:
  // slot 0 the persistent store's record, slot 1 the working-set manager.
  void** GetPtrSlotArray() { return ptrSlots_; }

  // Moves src's objects (their owner becomes dst, their id dst's current
  // id) and roots into dst. See TransferCSpace.
  static void Transfer(CSpace& src, CSpace& dst);

 private:
  struct Collector;

  void ReleaseLevel();
  void CollectorThreadMain();
  // Moves the new objects into the all-objects list, clearing their marks.
  void TakeNewObjects();
  void ComputeEvictionCutOff();

  std::recursive_mutex mutex_;
  int32 depth_ = 0;
  bool modifying_ = false;
  // Threads blocked in taking the lock, and how often any thread took it:
  // what YieldToWaiters watches.
  std::atomic<int32> waiting_{0};
  std::atomic<uint64> entries_{0};
  // Pauses asked of long series of holds, and the threads that wait for
  // them to end (under pauseMutex_, which the asks change under too).
  std::atomic<int32> pauseAsks_{0};
  int32 paused_ = 0;
  mutable std::mutex pauseMutex_;
  std::condition_variable pauseEnded_;

  // Takes the mutex, counted among the waiters while it blocks.
  void TakeMutex();
  // With the mutex taken: one more level; at the outermost, a Transaction
  // lock begins a write transaction (the level is released again when that
  // fails, and the failure propagates).
  void EnterLevel(ECSpaceLockMode mode);

  // After a change: wakes the collector when it waits for one. The change's
  // counter is stepped first (sequentially consistent, as is the flag), so
  // that either the collector sees the step or the change sees the flag.
  void NoteChangeForCollector() {
    if (collectorIdle_.load()) WakeIdleCollector();
  }
  void WakeIdleCollector();
  // Whether anything a collection sees changed since the last one marked.
  bool ChangedSinceMarked() const;

  std::atomic<int64> nextObjectId_{0};
  GCThreadFn gcThreadFn_;

  std::atomic<int32> milliSecsPerGc_;
  std::atomic<ssize32> evictionThreshold_{kDefaultEvictionThreshold};
  std::atomic<ssize32> maxNumDgsNodesToRetain_{kDefaultMaxNumDgsNodesToRetain};

  // The collector thread, its wake event and running flag.
  std::unique_ptr<Collector> collector_;
  // The collector waits for a change (see WaitForNextCollection).
  std::atomic<bool> collectorIdle_{false};
  std::atomic<uint64> unlockedChanges_{0};
  // When the collector's wait for a change ended with one (its clock, ms).
  std::atomic<int64> changedAtMs_{0};
  // What the last collection's marking saw: the lock's entries, the object
  // ids and the unlocked changes (under collectionMutex_; valid once set).
  struct Marked {
    bool valid = false;
    uint64 entries = 0;
    int64 objectId = 0;
    uint64 unlockedChanges = 0;
  };
  Marked marked_;
  // Held for a whole collection; taken before the space lock.
  mutable std::mutex collectionMutex_;
  int64 evictionCutOffId_ = 0;  // under collectionMutex_

  GCRoots roots_;
  mutable std::mutex newObjectsMutex_;
  ObjectList newObjects_;
  // Owned by the collection: read and changed under collectionMutex_ (its
  // count also under newObjectsMutex_, for GetNumObjects).
  ObjectList allObjects_;
  std::atomic<int64> numCompletedGcs_{0};

  DGSystem dgSystem_;
  void* ptrSlots_[kNumPtrSlots] = {};
};

}  // namespace orvo
