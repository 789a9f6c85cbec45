// The completion pool: a few worker threads that run every socket completion
// and every posted packet of the network layer.
//
// Each worker waits in epoll_wait on the pool's one epoll set itself; a
// socket's operations arm it one-shot, so each readiness reaches exactly one
// worker. Packets posted to the pool (and the results of operations that
// finished at once) wait in a queue that every worker looks at before it
// waits; an eventfd in the set wakes a waiting worker whenever work is
// queued, also by a worker (which may be busy for a while yet).
//
// Beside its I/O workers the pool keeps a few work threads for what may take
// long or wait for a lock (a session making or applying a message): work
// posted there (`PostWork`) never runs on an I/O worker, so the workers
// keep moving bytes and reading handshakes whatever that work costs. Urgent
// work runs first, and one work thread is always left to it: the rest run
// at most one fewer than the work threads at once. A piece of work that has
// run for kLongWorkMs (a merge of a long history) no longer counts among
// those: the next one starts beside it, on a thread added when the threads
// not held by long work are fewer than those the pool was made with (at
// most kMaxExtraWorkThreads added), so one long piece of work, or a few,
// holds nobody else's.
//
// An `OverlappedIO` is an object that receives completions. Every operation
// started on it completes exactly once, on a worker, never inside the call
// that started it; the thread's last socket error (SocketErrors.h) is set
// before `OnCompletion` runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Events.h"
#include "tcp/FrameBudget.h"
#include "tcp/SendBudget.h"

namespace orvo {

class IocpPool;
class WaitClock;

class OverlappedIO {
 public:
  // ok: whether the operation succeeded (a posted packet always does);
  // bytes: the bytes transferred; key: 0 for socket completions, the posted
  // key for posted packets.
  virtual void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) = 0;

 protected:
  ~OverlappedIO() = default;
};

// The key of completions of socket operations, and the one the network layer
// posts its own packets with.
inline constexpr uintptr_t kSocketCompletionKey = 0;
inline constexpr uintptr_t kPostedCompletionKey = 1;

// A one-shot event that a pool worker may wait for without taking itself out
// of the pool: while it waits, the worker keeps running the pool's
// completions (so a wait for completions that need a worker cannot hang the
// pool). Any other thread simply blocks.
class PoolAwareEvent {
 public:
  PoolAwareEvent() = default;
  PoolAwareEvent(const PoolAwareEvent&) = delete;
  PoolAwareEvent& operator=(const PoolAwareEvent&) = delete;

  // Sets the event and wakes its waiter, all under the event's mutex. The
  // owner may destroy the event as soon as its wait returns: every wait
  // passes the mutex after Set has let it go.
  void Set();
  bool IsSet() const { return set_.load(std::memory_order_acquire); }
  void Wait();

 private:
  friend class IocpPool;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::atomic<bool> set_{false};
  int wakeFd_ = -1;  // the waiting worker's wake-up descriptor, or -1
};

class IocpPool {
 public:
  IocpPool(const IocpPool&) = delete;
  IocpPool& operator=(const IocpPool&) = delete;

  // Queues a packet: OnCompletion(this, true, bytes, key) runs on a worker.
  void Post(OverlappedIO* io, uint32 bytes, uintptr_t key);

  // Queues work: OnCompletion(this, true, 0, key) runs on one of the pool's
  // work threads, never on an I/O worker; urgent work before the rest. Any
  // thread.
  void PostWork(OverlappedIO* io, uintptr_t key, bool urgent);
  int32 GetNumWorkThreads() const { return numWorkThreads_; }
  // Work queued or running (a snapshot).
  int32 GetWorkCount() const;

  // Stops the workers once they have run what was queued before (the work
  // threads likewise), closes the
  // epoll set and frees the pool. Every object that can still receive
  // completions must be gone; not to be called on one of the pool's workers.
  void Close();

  int32 GetNumWorkers() const { return int32(threads_.size()); }
  // What the receive buffers of the pool's sockets hold beyond their start
  // size, together (kDefaultFrameBudget at most unless set otherwise).
  FrameBudget& GetFrameBudget() { return frameBudget_; }
  // What the large messages of the pool's connections hold while they are
  // made and sent, together (kDefaultSendBudget at most unless set
  // otherwise).
  SendBudget& GetSendBudget() { return sendBudget_; }
  // Packets and finished operations waiting for a worker (a snapshot).
  int32 GetQueuedCount() const { return queued_.load(); }
  // Workers waiting for something to do (a snapshot).
  int32 GetIdleCount() const { return idle_.load(); }
  // Whether the calling thread is one of this pool's workers.
  bool IsWorkerThread() const;

  // --- For the socket layer (Sockets.cpp).
  struct Completion {
    OverlappedIO* io;  // null: a worker's stop packet
    uint32 bytes;
    uintptr_t key;
    int32 error;
    bool ok;
  };
  // Queues a finished operation for a worker.
  void Enqueue(const Completion& c);
  int GetEpollFd() const { return epoll_; }
  void AddAssociated(int32 n) { associated_.fetch_add(n, std::memory_order_relaxed); }
  struct WorkerState;

 private:
  friend IocpPool* CreateIocpPool(int32 numWorkers, int32 numWorkThreads, WaitClock* clock);
  friend class PoolAwareEvent;

  IocpPool() = default;
  ~IocpPool();
  bool Open(int32 numWorkers, int32 numWorkThreads, WaitClock* clock);

  void WorkerMain(WorkerState& self);
  bool TryPop(Completion& c);
  void Dispatch(const Completion& c);
  void HandleEvent(uint64 data, uint32 events);
  // Serves the readiness reports waiting in the set, without blocking.
  void PollReady(WorkerState& worker);
  void Signal();
  // Runs completions on the calling worker until the event is set.
  void RunUntil(PoolAwareEvent& event, WorkerState& worker);

  // A piece of work running on a work thread, under workMutex_.
  struct Running {
    int64 since = 0;   // the clock's time it began
    bool urgent = false;
    bool long_ = false;  // ran for kLongWorkMs: counts among no limit
  };
  void WorkMain();
  // Marks the work that has run long, adding threads for it; when the next
  // piece of work will have, in `due` (the clock's time, or none).
  void MarkLongWork(int64 now, int64& due);
  // Under workMutex_: a work thread more.
  void AddWorkThread();
  // The watch of the work running: wakes when a piece of it will have run
  // long.
  void WatchWork();

  // At most this many queued completions run between two looks at the set.
  static constexpr int kPollBatch = 16;

  int epoll_ = -1;
  int eventFd_ = -1;
  std::mutex queueMutex_;
  std::deque<Completion> queue_;
  std::atomic<int32> queued_{0};  // queue_.size(), readable without the mutex
  std::atomic<int32> idle_{0};    // workers blocked in epoll_wait
  std::atomic<int32> associated_{0};
  FrameBudget frameBudget_;
  SendBudget sendBudget_;
  std::vector<std::unique_ptr<WorkerState>> workers_;
  std::vector<std::thread> threads_;
  // The work threads' queues: urgent work first; the rest only while
  // another work thread is left for urgent work.
  mutable std::mutex workMutex_;
  std::condition_variable workCond_;
  std::deque<std::pair<OverlappedIO*, uintptr_t>> urgentWork_, otherWork_;
  int32 runningOther_ = 0;  // not urgent and not long
  int32 runningWork_ = 0;
  int32 runningLong_ = 0;
  std::vector<Running*> running_;
  bool stopWork_ = false;
  int32 numWorkThreads_ = 0;  // as made: the threads not held by long work are never fewer
  std::vector<std::thread> workThreads_;
  WaitClock* clock_ = nullptr;
  AutoResetEvent watchWake_;  // work began, or the pool closes
  std::thread watcher_;
};

// How long a piece of work runs before it no longer holds the place of
// another (the pool's clock), and how many work threads the pool adds for
// such work at most.
inline constexpr int32 kLongWorkMs = 500;
inline constexpr int32 kMaxExtraWorkThreads = 6;

// The pool's work threads unless told otherwise.
inline constexpr int32 kDefaultWorkThreads = 2;

// A pool with numWorkers workers, or one per available processor when
// numWorkers is 0 or less, and numWorkThreads work threads (at least 2),
// timing its work by the clock (the steady clock when null; tests drive a
// manual one); null on failure, with the last socket error set.
IocpPool* CreateIocpPool(int32 numWorkers = 0, int32 numWorkThreads = kDefaultWorkThreads,
                         WaitClock* clock = nullptr);
// The owner's release: closes the pool if there is one.
void ReleaseIocpPool(IocpPool* pool);

}  // namespace orvo
