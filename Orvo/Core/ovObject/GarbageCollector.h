// The mark-and-sweep collector of object spaces.
//
// Each space frees its objects with a collection that marks from the space's
// roots and its dependency-graph system and destroys what it did not reach.
// A collection runs on the space's collector thread, at its period, or on
// demand (CSpace::SynchronousGc). References come in two strengths: strong
// ones keep an object alive; evictable ones (the cached objects of
// persistent references) only while the object is young enough. Youth is the
// object id: every collection chooses a cut-off id such that the youngest
// objects' evictable bytes stay within the space's eviction threshold, and
// clears the evictable references to objects at or below it.
//
// The CSpace methods are declared in CSpace.h; this header holds the parts of
// the collector and the operations on the calling thread's space.
#pragma once

#include <thread>
#include <unordered_set>

#include "ovObject/CSpace.h"
#include "ovObject/IObjectVisitor.h"
#include "ovObject/ObjectList.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Events.h"

namespace orvo {

class DGSystem;

struct CSpace::Collector {
  explicit Collector(WaitClock& clock) : Clock(clock) {}
  // What the period is measured on.
  WaitClock& Clock;
  // Set to cut the wait for the next collection short.
  AutoResetEvent Wake;
  std::thread Thread;
  std::atomic<bool> Running{false};
};

// The marking visitor of one collection.
//
// Strong references mark and push what they reach; evictable references do
// the same for objects younger than the cut-off and clear (both words) and
// count the others. Objects registered as not collected are never marked but
// traversed once per collection, so a cycle of them ends.
class WeakTraceVisitor final : public IObjectVisitor {
 public:
  explicit WeakTraceVisitor(int64 cutOffId) : cutOffId_(cutOffId) {}

  void Visit(void* object, const void* table) override;
  void VisitEvictable(AnyInterface& reference) override;

  // Marks everything reachable from the roots object and the
  // dependency-graph system (which are marked too: the caller clears their
  // marks).
  void MarkFrom(GCRoots& roots, DGSystem& dgSystem);

  int64 GetNumCleared() const { return numCleared_; }

 private:
  // Pushes a not-collected object unless it was traversed already; answers
  // whether the object is one.
  bool PushIfNotCollected(const AnyInterface& object, const ObjSysState& state);

  int64 cutOffId_;
  int64 numCleared_ = 0;
  ObjectList stack_;
  std::unordered_set<const void*> notCollectedVisited_;
};

// Histogram buckets of the eviction cut-off and the bucket of an object of
// the given age (next id minus its id) for an id range: 0 for an age of 0 or
// less, else floor(age * 256 / range), computed without overflow, at most
// 255.
constexpr int32 kEvictionBuckets = 256;
int32 EvictionAgeBucket(int64 age, int64 range);
// The cut-off for the evictable bytes per bucket (youngest first): the
// buckets are summed from the youngest until the sum exceeds the threshold;
// the objects from that bucket on lose their evictable references. The old
// cut-off when everything fits or the range is empty.
int64 ChooseEvictionCutOff(int64 nextId, int64 cutOffId, int64 threshold, const int64 (&bytes)[kEvictionBuckets]);

// The collector operations on the calling thread's space
// (ProgrammingErrorException when it has none).
void StartGc();
void StopGc();
void SynchronousGc();
bool WaitForGarbageCollect();
int32 GetMilliSecsPerGc();
void SetMilliSecsPerGc(int32 ms);
ssize32 GetEvictionThreshold();
void SetEvictionThreshold(ssize32 bytes);
ssize32 GetMaxNumDgsNodesToRetain();
void SetMaxNumDgsNodesToRetain(ssize32 n);
ssize32 GetNumObjects();
int64 GetTotalNumCompletedGcs();

}  // namespace orvo
