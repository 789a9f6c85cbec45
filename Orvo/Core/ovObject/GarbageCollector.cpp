#include "ovObject/GarbageCollector.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "ovObject/DGSystem.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// Ids and evictable sizes change on any thread (SetTouched, the store);
// parts of the collection read them without the space lock.
int64 LoadId(ObjSysState& s) { return std::atomic_ref<int64>(s.ObjectId).load(std::memory_order_relaxed); }
ssize32 LoadEvictableSize(ObjSysState& s) {
  return std::atomic_ref<ssize32>(s.EvictableSize).load(std::memory_order_relaxed);
}

// The indentation of the trace lines a collection causes.
constexpr int32 kCollectionTraceIndent = 20;

void ClearMarks(ObjectList& objects) {
  objects.ForEach([](AnyInterface& o) { AsIObject(o).GetSysState()->Mark = 0; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Marking

bool WeakTraceVisitor::PushIfNotCollected(const AnyInterface& object, const ObjSysState& state) {
  if ((state.Flags & OSF_NOT_COLLECTED) == 0) return false;
  if (notCollectedVisited_.insert(object.Object).second) stack_.Append(object);
  return true;
}

void WeakTraceVisitor::Visit(void* object, const void* table) {
  if (!object) return;
  const AnyInterface o{object, table};
  ObjSysState& state = *AsIObject(o).GetSysState();
  if (PushIfNotCollected(o, state) || state.Mark) return;
  state.Mark = 1;
  stack_.Append(o);
}

void WeakTraceVisitor::VisitEvictable(AnyInterface& reference) {
  if (!reference.Object) return;
  ObjSysState& state = *AsIObject(reference).GetSysState();
  if (PushIfNotCollected(reference, state) || state.Mark) return;
  if (LoadId(state) - cutOffId_ <= 0) {
    reference = AnyInterface{};
    ++numCleared_;
    return;
  }
  state.Mark = 1;
  stack_.Append(reference);
}

void WeakTraceVisitor::MarkFrom(GCRoots& roots, DGSystem& dgSystem) {
  roots.GetSysState()->Mark = 1;
  stack_.Append(roots.AsIObject());
  dgSystem.GetSysState()->Mark = 1;
  stack_.Append(dgSystem.AsIObject());
  AnyInterface o;
  while (stack_.PopBack(o)) AsIObject(o).VisitObjects(*this);
}

// ---------------------------------------------------------------------------
// The eviction cut-off

int32 EvictionAgeBucket(int64 age, int64 range) {
  if (age <= 0) return 0;
  if (age >= range) return kEvictionBuckets - 1;
  const auto bucket = static_cast<int64>(static_cast<__int128>(age) * kEvictionBuckets / range);
  return bucket < kEvictionBuckets - 1 ? static_cast<int32>(bucket) : kEvictionBuckets - 1;
}

int64 ChooseEvictionCutOff(int64 nextId, int64 cutOffId, int64 threshold, const int64 (&bytes)[kEvictionBuckets]) {
  const int64 range = nextId - cutOffId;
  if (range <= 0) return cutOffId;
  int32 i = 0;
  int64 sum = 0;
  for (; i < kEvictionBuckets; ++i) {
    sum += bytes[i];
    if (sum > threshold) break;
  }
  return nextId - static_cast<int64>(static_cast<__int128>(i) * range / kEvictionBuckets);
}

void CSpace::ComputeEvictionCutOff() {
  const int64 next = GetCurrentObjectId();
  const int64 range = next - evictionCutOffId_;
  if (range <= 0) return;
  int64 bytes[kEvictionBuckets] = {};
  allObjects_.ForEach([&](AnyInterface& o) {
    ObjSysState& state = *AsIObject(o).GetSysState();
    const ssize32 size = LoadEvictableSize(state);
    if (size > 0) bytes[EvictionAgeBucket(next - LoadId(state), range)] += size;
  });
  evictionCutOffId_ = ChooseEvictionCutOff(next, evictionCutOffId_, GetEvictionThreshold(), bytes);
}

void CSpace::TakeNewObjects() {
  std::lock_guard<std::mutex> lock(newObjectsMutex_);
  // A thread keeps the objects it is making on its CSpaceStack, which the
  // marking visits without the space lock: an object may be marked there
  // before it is registered, or after the list was taken. Such a mark must
  // not count at the next collection, or what the object references would
  // not be traversed.
  ClearMarks(newObjects_);
  allObjects_.MoveFrom(newObjects_);
}

int64 CSpace::GetEvictionCutOffId() const {
  std::lock_guard<std::mutex> lock(collectionMutex_);
  return evictionCutOffId_;
}

// ---------------------------------------------------------------------------
// A collection

void CSpace::SynchronousGc() {
  if (IsLockedByCallingThread()) {
    throw ProgrammingErrorException("SynchronousGc called with the object-space lock held");
  }
  {
    // Stale caches go first, with the references they hold.
    CSpaceLock lock(this, ECSpaceLockMode::Exclusive);
    TryEvictDgsNodes(GetMaxNumDgsNodesToRetain());
  }

  std::lock_guard<std::mutex> collection(collectionMutex_);
  TraceIndentScope indent(kCollectionTraceIndent);
  TakeNewObjects();
  ComputeEvictionCutOff();

  {
    CSpaceLock lock(this, ECSpaceLockMode::Exclusive);
    TakeNewObjects();
    WeakTraceVisitor visitor(evictionCutOffId_);
    // The two roots are in no list: the sweep does not see their marks.
    const auto clearRootMarks = [this] {
      roots_.GetSysState()->Mark = 0;
      dgSystem_.GetSysState()->Mark = 0;
    };
    try {
      visitor.MarkFrom(roots_, dgSystem_);
      clearRootMarks();
      allObjects_.ForEach([](AnyInterface& o) {
        ptr<IObject> object = AsIObject(o);
        if (!object.GetSysState()->Mark) object.OnGarbageCollect();
      });
      // The state marked: no other thread has the lock before this one lets
      // go of it.
      marked_ = {true, entries_.load(), nextObjectId_.load(), unlockedChanges_.load()};
    } catch (...) {
      // Marks left behind would hide reachable objects from the next
      // marking; nothing is destroyed.
      clearRootMarks();
      ClearMarks(allObjects_);
      throw;
    }
  }

  // The sweep: destructors run without the space lock and without a current
  // space. An object that still has dependency-graph nodes or field nodes
  // is reachable through the dependency-graph system, so the destroyed ones
  // have none, and their destructors must not reach into the space's
  // dependency graph, which mutators may be changing meanwhile.
  CSpaceSwitch noSpace(nullptr);
  ObjectList survivors;
  ObjectList::Chunk* chunk = nullptr;
  ssize32 index = 0;
  try {
    for (chunk = allObjects_.GetFirstChunk(); chunk; chunk = ObjectList::GetNextChunk(chunk)) {
      for (index = 0; index < chunk->Count; ++index) {
        const AnyInterface& o = chunk->Entries[index];
        ptr<IObject> object = AsIObject(o);
        ObjSysState& state = *object.GetSysState();
        if (state.Mark) {
          state.Mark = 0;
          survivors.Append(o);
        } else {
          object.Destroy();
        }
      }
    }
  } catch (...) {
    // The object that failed is gone as far as the space knows; the ones
    // not yet swept stay, unmarked, for the next collection.
    for (++index; chunk; chunk = ObjectList::GetNextChunk(chunk), index = 0) {
      for (; index < chunk->Count; ++index) {
        AsIObject(chunk->Entries[index]).GetSysState()->Mark = 0;
        survivors.Append(chunk->Entries[index]);
      }
    }
    {
      std::lock_guard<std::mutex> lock(newObjectsMutex_);
      allObjects_.Swap(survivors);
    }
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(newObjectsMutex_);
    allObjects_.Swap(survivors);
  }
  survivors.Clear();
  numCompletedGcs_.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// The collector thread

void CSpace::StartGc() {
  if (collector_->Running.exchange(true)) return;
  collector_->Wake.Reset();
  collector_->Thread = std::thread([this] { CollectorThreadMain(); });
}

void CSpace::StopGc() {
  if (collector_->Running.exchange(false)) collector_->Wake.Set();
  // A thread function that stops its own collector just ends; the space's
  // destructor joins it.
  std::thread& thread = collector_->Thread;
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

bool CSpace::IsGcRunning() const { return collector_->Running.load(); }

bool CSpace::ChangedSinceMarked() const {
  std::lock_guard<std::mutex> collection(collectionMutex_);
  return !marked_.valid || entries_.load() != marked_.entries || nextObjectId_.load() != marked_.objectId ||
         unlockedChanges_.load() != marked_.unlockedChanges;
}

void CSpace::WakeIdleCollector() {
  // The time first: the collector reads it once it finds the flag cleared.
  changedAtMs_ = collector_->Clock.NowMs();
  if (collectorIdle_.exchange(false)) collector_->Wake.Set();
}

namespace {
// The space whose collector runs on this thread, if any.
thread_local const CSpace* collectorThreadOf = nullptr;
}  // namespace

bool CSpace::WaitForGarbageCollect() {
  if (!collector_->Running.load()) return false;
  const int32 period = GetMilliSecsPerGc();
  if (period < 0) return collector_->Running.load();
  if (collectorThreadOf == this) {
    collector_->Clock.WaitFor(collector_->Wake, period);
  } else {
    // The wake event is the collector's: a wake taken from it here (a
    // change, a new period, the stop) would never reach the collector.
    AutoResetEvent own;
    collector_->Clock.WaitFor(own, period);
  }
  return collector_->Running.load();
}

bool CSpace::WaitForNextCollection() {
  if (!collector_->Running.load()) return false;
  const int32 period = GetMilliSecsPerGc();
  if (period < 0) return true;
  WaitClock& clock = collector_->Clock;
  if (ChangedSinceMarked()) {
    clock.WaitFor(collector_->Wake, period);
    return collector_->Running.load();
  }
  // Published before the second look: a change made meanwhile is either
  // seen by that look or sees the flag and wakes the collector.
  collectorIdle_ = true;
  const bool waited = !ChangedSinceMarked();
  if (waited) clock.WaitFor(collector_->Wake, -1);
  const bool byChange = !collectorIdle_.exchange(false);
  // Woken by a new period or the stop: at once, as after any wake.
  if (waited && !byChange) return collector_->Running.load();
  // A change: the collection comes a period after it.
  const int64 changedAt = byChange ? changedAtMs_.load() : clock.NowMs();
  if (!collector_->Running.load()) return false;
  // Until a period after the change (never later than a period from now).
  const int64 now = clock.NowMs();
  const int64 until = std::min(now, changedAt) + period;
  if (until > now) clock.WaitUntil(collector_->Wake, until);
  return collector_->Running.load();
}

void CSpace::CollectorThreadMain() {
  SetThreadName("Garbage Collector");
  collectorThreadOf = this;
  try {
    if (gcThreadFn_) {
      gcThreadFn_.Function(gcThreadFn_.Context, this);
      return;
    }
    while (WaitForNextCollection()) SynchronousGc();
  } catch (...) {
    // A failed collection leaves objects in an unknown state: the process
    // ends, after saying why.
    {
      Tracer t;
      t << "Garbage collector thread failed";
      WriteCurrentExceptionText(t);
      t << "\n";
    }
    std::terminate();
  }
}

// ---------------------------------------------------------------------------
// Operations on the thread's space

void StartGc() { RequireThreadCSpace().StartGc(); }
void StopGc() { RequireThreadCSpace().StopGc(); }
void SynchronousGc() { RequireThreadCSpace().SynchronousGc(); }
bool WaitForGarbageCollect() { return RequireThreadCSpace().WaitForGarbageCollect(); }
int32 GetMilliSecsPerGc() { return RequireThreadCSpace().GetMilliSecsPerGc(); }
void SetMilliSecsPerGc(int32 ms) { RequireThreadCSpace().SetMilliSecsPerGc(ms); }
ssize32 GetEvictionThreshold() { return RequireThreadCSpace().GetEvictionThreshold(); }
void SetEvictionThreshold(ssize32 bytes) { RequireThreadCSpace().SetEvictionThreshold(bytes); }
ssize32 GetMaxNumDgsNodesToRetain() { return RequireThreadCSpace().GetMaxNumDgsNodesToRetain(); }
void SetMaxNumDgsNodesToRetain(ssize32 n) { RequireThreadCSpace().SetMaxNumDgsNodesToRetain(n); }
ssize32 GetNumObjects() { return RequireThreadCSpace().GetNumObjects(); }
int64 GetTotalNumCompletedGcs() { return RequireThreadCSpace().GetTotalNumCompletedGcs(); }

}  // namespace orvo
