#include "ovObject/CSpace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ovObject/AfterUnlock.h"
#include "ovObject/GarbageCollector.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/Trace.h"

namespace orvo {

// ---------------------------------------------------------------------------
// Work after the release of the lock

namespace {

struct ActionAfterUnlock {
  CSpace* space;
  std::function<void()> action;
};

// The calling thread's actions waiting for it to release a space's lock;
// null while there are none. A plain pointer: a thread-local object with a
// destructor would register that destructor in every thread that releases
// a lock, and a thread still running at exit would leak the registration.
thread_local std::vector<ActionAfterUnlock>* tActionsAfterUnlock = nullptr;

void RunOneActionAfterUnlock(const std::function<void()>& action) {
  Guarded(action, [] {
    Tracer t;
    t << "RunAfterUnlock : an action failed";
    WriteCurrentExceptionText(t);
    t << "\n";
  });
}

// The calling thread has just released its outermost level of space.
void RunActionsAfterUnlock(CSpace* space) {
  std::vector<ActionAfterUnlock>* waiting = tActionsAfterUnlock;
  if (waiting == nullptr) return;
  std::vector<std::function<void()>> due;
  std::erase_if(*waiting, [&](ActionAfterUnlock& a) {
    if (a.space != space) return false;
    due.push_back(std::move(a.action));
    return true;
  });
  if (waiting->empty()) {
    delete waiting;
    tActionsAfterUnlock = nullptr;
  }
  for (const std::function<void()>& action : due) RunOneActionAfterUnlock(action);
}

}  // namespace

void RunAfterUnlock(CSpace& space, std::function<void()> action) {
  if (!space.IsLockedByCallingThread()) {
    RunOneActionAfterUnlock(action);
    return;
  }
  if (tActionsAfterUnlock == nullptr) tActionsAfterUnlock = new std::vector<ActionAfterUnlock>();
  tActionsAfterUnlock->push_back(ActionAfterUnlock{&space, std::move(action)});
}

// ---------------------------------------------------------------------------
// GCRoots

void GCRoots::Add(const AnyInterface& root) { roots_.PushBack(root); }

void GCRoots::Remove(const void* object) {
  for (ssize32 i = 0; i < roots_.Count(); ++i) {
    if (roots_[i].Object == object) {
      roots_.Erase(i);
      return;
    }
  }
}

void GCRoots::MoveFrom(GCRoots& other) {
  if (&other == this) return;
  for (const AnyInterface& root : other.roots_) roots_.PushBack(root);
  other.roots_.Clear();
}

void GCRoots::VisitObjects(IObjectVisitor& visitor) { VisitPtrVector(visitor, roots_); }

// ---------------------------------------------------------------------------
// CSpace

CSpace::CSpace(int32 milliSecsPerGc, GCThreadFn gcThreadFn, WaitClock& clock)
    : gcThreadFn_(gcThreadFn), milliSecsPerGc_(milliSecsPerGc), collector_(std::make_unique<Collector>(clock)) {
  roots_.GetSysState()->Space = this;
  dgSystem_.GetSysState()->Space = this;
  // Last: the thread works on the whole space.
  if (milliSecsPerGc != kNoCollectorThread) StartGc();
}

CSpace::~CSpace() {
  StopGc();
  EvictAllDgsNodes();
  allObjects_.MoveFrom(newObjects_);
  // Objects may remove their dependency-graph nodes as they go.
  CSpaceSwitch current(this);
  allObjects_.ForEach([](AnyInterface& o) { AsIObject(o).Destroy(); });
  allObjects_.Clear();
}

void CSpace::TakeMutex() {
  if (!mutex_.try_lock()) {
    waiting_.fetch_add(1, std::memory_order_relaxed);
    mutex_.lock();
    // Counted as taken before it stops counting as waiting.
    entries_.fetch_add(1);
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  } else {
    entries_.fetch_add(1);
  }
  NoteChangeForCollector();
}

void CSpace::Lock(ECSpaceLockMode mode) {
  TakeMutex();
  EnterLevel(mode);
}

bool CSpace::TryLock(ECSpaceLockMode mode) {
  if (!mutex_.try_lock()) return false;
  entries_.fetch_add(1);
  NoteChangeForCollector();
  EnterLevel(mode);
  return true;
}

void CSpace::EnterLevel(ECSpaceLockMode mode) {
  if (depth_++ != 0) return;
  modifying_ = mode == ECSpaceLockMode::Transaction;
  if (!modifying_) return;
  if (IOperationCallBacks* hook = GetOperationCallBacks()) {
    try {
      hook->BeginWriteTxn(this);
    } catch (...) {
      modifying_ = false;
      ReleaseLevel();
      throw;
    }
  }
}

bool CSpace::IsLockedByCallingThread() {
  // The mutex is recursive: taking it succeeds on the thread that holds it,
  // and then depth_ counts that thread's levels.
  if (!mutex_.try_lock()) return false;
  const bool held = depth_ > 0;
  mutex_.unlock();
  return held;
}

void CSpace::ReleaseLevel() {
  // Read while the level is still held: once it is released, depth_ is the
  // next holder's.
  const bool outermost = --depth_ == 0;
  mutex_.unlock();
  if (outermost) RunActionsAfterUnlock(this);
}

void CSpace::Unlock() {
  if (depth_ == 1 && modifying_) {
    // Cleared first: levels the hook takes and releases meanwhile must not
    // end the transaction a second time.
    modifying_ = false;
    if (IOperationCallBacks* hook = GetOperationCallBacks()) {
      try {
        hook->EndWriteTxn(this);
      } catch (...) {
        ReleaseLevel();
        throw;
      }
    }
  }
  ReleaseLevel();
}

LockInfo CSpace::BeginUnlock() {
  const LockInfo info{depth_, modifying_ ? ECSpaceLockMode::Transaction : ECSpaceLockMode::Exclusive};
  if (info.Count == 0) return info;
  while (depth_ > 1) ReleaseLevel();
  try {
    Unlock();
  } catch (...) {
    // The transaction is over either way; hold the levels again, without
    // one, so that the caller's guards stay balanced.
    mutex_.lock();
    depth_ = 1;
    modifying_ = false;
    for (int32 i = 1; i < info.Count; ++i) {
      mutex_.lock();
      ++depth_;
    }
    throw;
  }
  return info;
}

void CSpace::EndUnlock(const LockInfo& info) {
  if (info.Count <= 0) return;
  TakeMutex();
  for (int32 i = 1; i < info.Count; ++i) mutex_.lock();
  const bool outermost = depth_ == 0;
  depth_ += info.Count;
  if (!outermost || info.Mode != ECSpaceLockMode::Transaction) return;
  modifying_ = true;
  if (IOperationCallBacks* hook = GetOperationCallBacks()) {
    try {
      hook->BeginWriteTxn(this);
    } catch (...) {
      modifying_ = false;
      throw;
    }
  }
}

bool CSpace::YieldToWaiters() {
  if (waiting_.load(std::memory_order_relaxed) == 0) return false;
  const uint64 before = entries_.load(std::memory_order_relaxed);
  const LockInfo info = BeginUnlock();
  // A waiter that was woken takes the mutex the moment it runs; until then
  // the calling thread stays away from it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (entries_.load(std::memory_order_relaxed) == before && waiting_.load(std::memory_order_relaxed) > 0 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  const bool yielded = entries_.load(std::memory_order_relaxed) != before;
  EndUnlock(info);
  return yielded;
}

void CSpace::AskPause() {
  std::lock_guard lock(pauseMutex_);
  pauseAsks_.fetch_add(1, std::memory_order_release);
}

void CSpace::EndPause() {
  {
    std::lock_guard lock(pauseMutex_);
    if (pauseAsks_.fetch_sub(1, std::memory_order_release) != 1) return;
  }
  pauseEnded_.notify_all();
}

void CSpace::WaitWhilePauseAsked() {
  std::unique_lock lock(pauseMutex_);
  ++paused_;
  pauseEnded_.wait(lock, [&] { return pauseAsks_.load(std::memory_order_relaxed) == 0; });
  --paused_;
}

int32 CSpace::GetPausedThreads() const {
  std::lock_guard lock(pauseMutex_);
  return paused_;
}

void CSpace::RegisterGcObject(ptr<IObject> object) {
  ObjSysState* state = object.GetSysState();
  state->ObjectId = NextObjectId();
  state->Space = this;
  std::lock_guard<std::mutex> lock(newObjectsMutex_);
  newObjects_.Append(object);
}

void CSpace::RegisterNonGcObject(ptr<IObject> object) {
  ObjSysState* state = object.GetSysState();
  state->Space = this;
  state->Flags |= OSF_NOT_COLLECTED;
}

ssize32 CSpace::GetNumObjects() const {
  std::lock_guard<std::mutex> lock(newObjectsMutex_);
  return newObjects_.GetCount() + allObjects_.GetCount();
}

void CSpace::AddGcRoot(ptr<IObject> object) {
  CSpaceLock lock(this, ECSpaceLockMode::Exclusive);
  roots_.Add(object);
}

void CSpace::RemoveGcRoot(ptr<IObject> object) {
  CSpaceLock lock(this, ECSpaceLockMode::Exclusive);
  roots_.Remove(object.Object);
}

void CSpace::EvictAllDgsNodes() {
  // Nodes evicted here may remove themselves from indexes of the thread's
  // space, so this space is made current while they go.
  CSpaceSwitch current(this);
  dgSystem_.EvictAll();
}

ssize32 CSpace::TryEvictDgsNodes(ssize32 max) {
  CSpaceSwitch current(this);
  return dgSystem_.TryEvict(max);
}

int32 CSpace::GetMilliSecsPerGc() const { return milliSecsPerGc_; }

void CSpace::SetMilliSecsPerGc(int32 ms) {
  milliSecsPerGc_ = ms;
  // After the store, so that the woken collector reads the new period.
  collector_->Wake.Set();
}

ssize32 CSpace::GetEvictionThreshold() const { return evictionThreshold_; }
void CSpace::SetEvictionThreshold(ssize32 bytes) {
  evictionThreshold_ = bytes;
  NoteUnlockedChange();
}

ssize32 CSpace::GetMaxNumDgsNodesToRetain() const { return maxNumDgsNodesToRetain_; }
void CSpace::SetMaxNumDgsNodesToRetain(ssize32 n) {
  maxNumDgsNodesToRetain_ = n;
  NoteUnlockedChange();
}

void CSpace::Transfer(CSpace& src, CSpace& dst) {
  if (&src == &dst) return;
  // src's all-objects list belongs to its collection, which takes its
  // collection mutex before its space lock.
  std::lock_guard<std::mutex> collection(src.collectionMutex_);
  CSpace* spaces[2] = {&src, &dst};
  LockCSpaces(spaces, 2, ECSpaceLockMode::Exclusive);
  struct Release {
    CSpace** spaces;
    ~Release() {
      try {
        UnlockCSpaces(spaces, 2);
      } catch (...) {  // Exclusive levels never call the hook
      }
    }
  } release{spaces};

  ObjectList moved;
  {
    std::lock_guard<std::mutex> lock(src.newObjectsMutex_);
    moved.MoveFrom(src.allObjects_);
    moved.MoveFrom(src.newObjects_);
  }
  const int64 id = dst.GetCurrentObjectId();
  moved.ForEach([&](AnyInterface& o) {
    ObjSysState* state = AsIObject(o).GetSysState();
    state->Space = &dst;
    state->ObjectId = id;
  });
  {
    std::lock_guard<std::mutex> lock(dst.newObjectsMutex_);
    dst.newObjects_.MoveFrom(moved);
  }
  dst.roots_.MoveFrom(src.roots_);
}

// ---------------------------------------------------------------------------
// Operations on the thread's space and on an object's owner

void RegisterGcObject(ptr<IObject> object) { RequireThreadCSpace().RegisterGcObject(object); }
void RegisterNonGcObject(ptr<IObject> object) { RequireThreadCSpace().RegisterNonGcObject(object); }
void AddGcRoot(ptr<IObject> object) { RequireThreadCSpace().AddGcRoot(object); }
void RemoveGcRoot(ptr<IObject> object) { RequireThreadCSpace().RemoveGcRoot(object); }

bool ObjectInThreadCSpace(ptr<IObject> object) { return object.GetSysState()->Space == GetThreadCSpace(); }

CSpace* GetAssociatedCSpace(ptr<IObject> object) { return object.GetSysState()->Space; }

bool ObjectsBelongToDifferentCSpaces(ptr<IObject> a, ptr<IObject> b) {
  CSpace* sa = a.GetSysState()->Space;
  CSpace* sb = b.GetSysState()->Space;
  return sa && sb && sa != sb;
}

void SetTouched(ptr<IObject> object) {
  ObjSysState* state = object.GetSysState();
  // The collector reads ids without the space lock.
  if (state->Space) std::atomic_ref<int64>(state->ObjectId).store(state->Space->NextObjectId(), std::memory_order_relaxed);
}

void SetEvictableObjectSizeInBytes(ptr<IObject> object, ssize32 bytes) {
  ObjSysState* state = object.GetSysState();
  const ssize32 before = std::atomic_ref<ssize32>(state->EvictableSize).exchange(bytes, std::memory_order_relaxed);
  if (before != bytes && state->Space) state->Space->NoteUnlockedChange();
}

CSpace* CreateCSpace(int32 milliSecsPerGc, const GCThreadFn& threadFn) { return new CSpace(milliSecsPerGc, threadFn); }
CSpace* CreateCSpace2(int32 milliSecsPerGc) { return new CSpace(milliSecsPerGc); }

void TransferCSpace(CSpace* src, CSpace* dst) { CSpace::Transfer(*src, *dst); }

DGSystem* FindThreadDGSystem() {
  CSpace* space = GetThreadCSpace();
  return space ? &space->GetDGSystem() : nullptr;
}

DGSystem& GetThreadDGSystem() { return RequireThreadCSpace().GetDGSystem(); }

}  // namespace orvo
