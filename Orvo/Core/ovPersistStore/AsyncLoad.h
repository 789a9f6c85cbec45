// The machinery behind asynchronous binding: the dependency-graph node that
// stands for one load in flight, and the store's two job queues.
//
// A bind of an OID that is not resident enters a node in its space's table
// (an entry with a null table whose object is the node) and pushes it on the
// load queue. The load queue's thread reads and parses the object's record
// without any object-space lock, sharing with the binding threads only the
// node's loaded fields (under the stripe mutex of the OID, OidLow & 0xf) and
// its reference count. The install queue's thread then locks the space
// (Exclusive), registers the object, puts it in the node's place and evicts
// the node, which invalidates the nodes that read it: they recalculate and
// find the object resident. A synchronous bind that meets the node waits for
// the load instead of reading again, and installs the object itself.
//
// A node holds a reference for its table entry and one for the queue that
// holds it; the last release frees it. While nodes of a space live, the space
// does not close (PSpaceObjectTable's pending work).
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "ovObject/DGNode.h"
#include "ovPersistStore/AsyncBind.h"
#include "ovPersistStore/Oid.h"
#include "ovUtils/Events.h"

namespace orvo {

class PSpace;

class DGIndepNodeForAsyncPref final : public DGIndepNode {
 public:
  enum EState : int32 { kPending = 0, kInstalled = 1, kDoesNotExist = 2, kEvicted = 3 };

  // Pending, with two references (the table entry's and the load queue's);
  // the space counts it as pending work.
  DGIndepNodeForAsyncPref(PSpace& space, OID oid);

  // Set cancelled; a pending node installs an object that arrived
  // meanwhile; one still pending or known not to exist leaves the table (a
  // later bind loads again); a request the handler answered Pending ends
  // (the space no longer waits for it); then the table's reference goes.
  void OnEvict() override;
  bool CanEvict() override { return true; }
  // "DGIndepNodeForAsyncPref:oid=hhhhhhhh.llllllll"
  xstring GetDescription() override;

  PSpace& GetPSpace() const { return space_; }
  OID GetOid() const { return oid_; }
  int32 GetState() const { return state_; }
  bool IsRequestBegun() const { return handler_.Object != nullptr; }

  void Release();

  // ---- the load (load queue thread, no object-space lock)
  void Load();
  // The object of the record, parsed and not registered; null when there
  // is none or the node was cancelled meanwhile.
  ptr<IPersistable> ReadRecord();

  // ---- under the space's lock

  // Installs what the load brought (or the handler supplies) in the node's
  // place: the installed object, or null when there is none (yet).
  ptr<IPersistable> Install();
  // The synchronous bind's wait: for the load to end, then Install. A load
  // that failed raises its failure.
  ptr<IPersistable> WaitAndInstall();
  // Another object takes the node's OID: the node gives up its load and
  // leaves (its readers are invalidated).
  void Abandon();
  // The record of the node's OID was deleted: a pending load gives way.
  // What it brings is dropped, the node answers that the object does not
  // exist until it goes, and its readers are invalidated. A node whose
  // request the handler answered Pending waits for the handler.
  void GiveWay();

 private:
  ~DGIndepNodeForAsyncPref() override;

  // Under the stripe: whether the load has ended (with or without an
  // object, or with a failure).
  bool LoadEnded() const { return loaded_ || failure_; }
  // Ends the load (the load thread): with the object, or with a failure.
  void CompleteLoad(ptr<IPersistable> object, std::exception_ptr failure);
  // Registers the object and puts it in the node's table entry.
  void PutInPlace(ptr<IPersistable> object, bool registerObject);
  // Calls EndAsyncBindRequest when a request was begun, under the space's
  // lock: here and now, not when the last reference goes (a queue may hold
  // one a moment after it unlocked, and a late end would end a later
  // request of the same OID, or reach a handler that was replaced).
  void EndRequest();
  // Evicts the node now, also when no dependency-graph list holds it.
  void EvictNow();

  PSpace& space_;
  OID oid_;
  std::atomic<int32> refs_{2};
  // The handler that answered Pending: EndAsyncBindRequest is owed to it.
  AnyInterface handler_;
  std::atomic<bool> cancelled_{false};
  int32 state_ = kPending;

  // Shared with the load thread, under the stripe mutex.
  bool waitedFor_ = false;
  bool loaded_ = false;
  // The loaded object, not registered with any object space until it is
  // installed.
  ptr<IPersistable> object_;
  // Why the load failed; asynchronous binds go on answering Pending until
  // the node is evicted, a synchronous bind raises it.
  std::exception_ptr failure_;
};

// One worker thread over a list of nodes. Push appends under the queue's
// mutex; the worker takes the whole list at once and processes its nodes in
// order.
class AsyncJobQueue {
 public:
  using Process = void (*)(DGIndepNodeForAsyncPref* node);

  explicit AsyncJobQueue(Process process) : process_(process) {}
  ~AsyncJobQueue() { Stop(); }
  AsyncJobQueue(const AsyncJobQueue&) = delete;
  AsyncJobQueue& operator=(const AsyncJobQueue&) = delete;

  // Starts the thread ("AsyncJobQueue").
  void Start();
  void Push(DGIndepNodeForAsyncPref* node);
  // Sets the stop flag and wakes the worker, which processes what it holds
  // and ends; waits for it. Nothing when it does not run.
  void Stop();

 private:
  // Nodes in blocks of 1024: appending never moves a node, and the worker
  // takes every block at once.
  class Chunks {
   public:
    static constexpr size_t kBlock = 1024;
    void PushBack(DGIndepNodeForAsyncPref* node);
    bool IsEmpty() const { return blocks_.empty(); }
    void Swap(Chunks& other) { blocks_.swap(other.blocks_); }
    template <class F>
    void ForEach(F&& f) const {
      for (const auto& block : blocks_)
        for (DGIndepNodeForAsyncPref* node : block) f(node);
    }
    void Clear() { blocks_.clear(); }

   private:
    std::vector<std::vector<DGIndepNodeForAsyncPref*>> blocks_;
  };

  void Run();

  std::thread thread_;
  bool stop_ = false;
  Chunks queue_;
  ManualResetEvent workAvailable_;
  std::mutex mutex_;
  Process process_;
};

// The two workers of the queues.
void LoadQueued(DGIndepNodeForAsyncPref* node);
void InstallQueued(DGIndepNodeForAsyncPref* node);

// The asynchronous bind of a space, under its lock.
MAsyncBind AsyncBindInPSpace(PSpace& space, OID oid);

}  // namespace orvo
