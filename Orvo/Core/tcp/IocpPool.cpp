#include "tcp/IocpPool.h"

#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ovUtils/Assert.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/WaitClock.h"
#include "tcp/SocketErrors.h"
#include "tcp/SocketLayer.h"

namespace orvo {

// What a worker keeps for itself: its pool, and for waits inside a
// completion a private epoll set over the pool's set and a wake-up eventfd
// of its own. Both are made with the pool, so that a wait never needs a
// descriptor that may have run out by then.
struct IocpPool::WorkerState {
  IocpPool* pool = nullptr;
  int32 sincePoll = 0;  // queued completions run since the epoll set was last looked at
  int privateEpoll = -1;
  int wakeFd = -1;

  ~WorkerState() {
    if (privateEpoll >= 0) ::close(privateEpoll);
    if (wakeFd >= 0) ::close(wakeFd);
  }
  // Makes both descriptors, or neither (false, the last socket error set).
  bool MakePrivateSet();
};

namespace {

thread_local IocpPool::WorkerState* tWorker = nullptr;

// Data words of the private set of a waiting worker.
constexpr uint64 kSharedSetTag = 1;
constexpr uint64 kPrivateWakeTag = 2;

int32 AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int32(n) : 1;
}

void WriteEventFd(int fd) {
  const uint64 one = 1;
  // The counter cannot overflow in practice, and a failed write leaves the
  // descriptor readable anyway.
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool IocpPool::WorkerState::MakePrivateSet() {
  wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  privateEpoll = wakeFd >= 0 ? ::epoll_create1(EPOLL_CLOEXEC) : -1;
  bool made = privateEpoll >= 0;
  if (made) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kSharedSetTag;
    made = ::epoll_ctl(privateEpoll, EPOLL_CTL_ADD, pool->epoll_, &ev) == 0;
    ev.data.u64 = kPrivateWakeTag;
    made = made && ::epoll_ctl(privateEpoll, EPOLL_CTL_ADD, wakeFd, &ev) == 0;
  }
  if (made) return true;
  SetLastSocketErrorFromErrno();
  if (privateEpoll >= 0) ::close(privateEpoll);
  if (wakeFd >= 0) ::close(wakeFd);
  privateEpoll = wakeFd = -1;
  return false;
}

// ---------------------------------------------------------------------------
// PoolAwareEvent

void PoolAwareEvent::Set() {
  std::lock_guard lock(mutex_);
  set_.store(true, std::memory_order_release);
  cond_.notify_all();
  if (wakeFd_ >= 0) WriteEventFd(wakeFd_);
}

void PoolAwareEvent::Wait() {
  if (IsSet()) {
    // Set may still be waking waiters under the mutex: once the mutex is
    // passed, it has finished with the event, which its owner may then free.
    std::lock_guard lock(mutex_);
    return;
  }
  if (tWorker != nullptr) {
    tWorker->pool->RunUntil(*this, *tWorker);
    return;
  }
  std::unique_lock lock(mutex_);
  cond_.wait(lock, [this] { return set_.load(std::memory_order_acquire); });
}

// ---------------------------------------------------------------------------
// IocpPool

IocpPool* CreateIocpPool(int32 numWorkers, int32 numWorkThreads, WaitClock* clock) {
  if (numWorkers <= 0) numWorkers = AvailableProcessors();
  IocpPool* pool = new IocpPool;
  if (!pool->Open(numWorkers, std::max<int32>(numWorkThreads, 2), clock)) {
    const int32 error = GetLastSocketError();
    delete pool;
    SetLastSocketError(error);
    return nullptr;
  }
  return pool;
}

void ReleaseIocpPool(IocpPool* pool) {
  if (pool != nullptr) pool->Close();
}

bool IocpPool::Open(int32 numWorkers, int32 numWorkThreads, WaitClock* clock) {
  clock_ = clock != nullptr ? clock : &SystemWaitClock();
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return SetLastSocketErrorFromErrno(), false;
  eventFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventFd_ < 0) return SetLastSocketErrorFromErrno(), false;
  // Edge-triggered: every write reports once, to one waiting worker, and the
  // counter never needs reading.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLET;
  ev.data.u64 = kPoolWakeTag;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, eventFd_, &ev) != 0) return SetLastSocketErrorFromErrno(), false;
  workers_.reserve(size_t(numWorkers));
  for (int32 i = 0; i < numWorkers; ++i) {
    auto worker = std::make_unique<WorkerState>();
    worker->pool = this;
    if (!worker->MakePrivateSet()) return false;
    workers_.push_back(std::move(worker));
  }
  threads_.reserve(size_t(numWorkers));
  for (int32 i = 0; i < numWorkers; ++i) {
    WorkerState* worker = workers_[size_t(i)].get();
    threads_.emplace_back([this, worker] { WorkerMain(*worker); });
  }
  numWorkThreads_ = numWorkThreads;
  {
    std::lock_guard lock(workMutex_);
    for (int32 i = 0; i < numWorkThreads; ++i) AddWorkThread();
  }
  watcher_ = std::thread([this] { WatchWork(); });
  return true;
}

IocpPool::~IocpPool() {
  if (eventFd_ >= 0) ::close(eventFd_);
  if (epoll_ >= 0) ::close(epoll_);
}

void IocpPool::Close() {
  ovAssert(!IsWorkerThread());
  ovAssert(associated_.load() == 0);
  // Work may still kick sockets: it ends first.
  {
    std::lock_guard lock(workMutex_);
    stopWork_ = true;
  }
  workCond_.notify_all();
  watchWake_.Set();
  // (The watch adds no thread once the pool stops.)
  watcher_.join();
  for (std::thread& t : workThreads_) t.join();
  for (size_t i = 0; i < threads_.size(); ++i) Enqueue({nullptr, 0, 0, 0, true});
  for (std::thread& t : threads_) t.join();
  delete this;
}

bool IocpPool::IsWorkerThread() const { return tWorker != nullptr && tWorker->pool == this; }

void IocpPool::Post(OverlappedIO* io, uint32 bytes, uintptr_t key) { Enqueue({io, bytes, key, 0, true}); }

void IocpPool::PostWork(OverlappedIO* io, uintptr_t key, bool urgent) {
  {
    std::lock_guard lock(workMutex_);
    (urgent ? urgentWork_ : otherWork_).emplace_back(io, key);
  }
  workCond_.notify_all();
}

int32 IocpPool::GetWorkCount() const {
  std::lock_guard lock(workMutex_);
  return int32(urgentWork_.size() + otherWork_.size()) + runningWork_;
}

void IocpPool::AddWorkThread() {
  workThreads_.emplace_back([this] { WorkMain(); });
}

void IocpPool::WorkMain() {
  SetThreadName("IocpWorkThread");
  const int32 otherAtOnce = numWorkThreads_ - 1;
  Running self;
  std::unique_lock lock(workMutex_);
  for (;;) {
    const auto ready = [&] { return !urgentWork_.empty() || (!otherWork_.empty() && runningOther_ < otherAtOnce); };
    // Queued work runs before the threads stop.
    workCond_.wait(lock, [&] { return ready() || (stopWork_ && urgentWork_.empty() && otherWork_.empty()); });
    if (!ready()) {
      if (urgentWork_.empty() && otherWork_.empty()) return;
      continue;
    }
    const bool urgent = !urgentWork_.empty();
    std::deque<std::pair<OverlappedIO*, uintptr_t>>& queue = urgent ? urgentWork_ : otherWork_;
    const auto [io, key] = queue.front();
    queue.pop_front();
    if (!urgent) ++runningOther_;
    ++runningWork_;
    self = Running{clock_->NowMs(), urgent, false};
    running_.push_back(&self);
    lock.unlock();
    watchWake_.Set();  // the watch looks at when this will have run long
    io->OnCompletion(this, true, 0, key);
    lock.lock();
    running_.erase(std::find(running_.begin(), running_.end(), &self));
    if (self.long_) {
      --runningLong_;
    } else if (!urgent) {
      --runningOther_;
    }
    --runningWork_;
    // A thread left waiting for its turn at other work may take it now.
    workCond_.notify_all();
  }
}

void IocpPool::MarkLongWork(int64 now, int64& due) {
  due = WaitClock::kNoDeadline;
  bool marked = false;
  for (Running* r : running_) {
    if (r->long_) continue;
    if (now - r->since < kLongWorkMs) {
      due = std::min(due, r->since + kLongWorkMs);
      continue;
    }
    // It holds its thread, but not the place of other work.
    r->long_ = true;
    if (!r->urgent) --runningOther_;
    ++runningLong_;
    marked = true;
  }
  if (!marked) return;
  // The threads that long work does not hold are as many as the pool was
  // made with: one of them for urgent work.
  while (!stopWork_ && int32(workThreads_.size()) - runningLong_ < numWorkThreads_ &&
         int32(workThreads_.size()) < numWorkThreads_ + kMaxExtraWorkThreads) {
    AddWorkThread();
  }
  workCond_.notify_all();
}

void IocpPool::WatchWork() {
  SetThreadName("IocpWorkWatch");
  for (;;) {
    int64 due;
    {
      std::lock_guard lock(workMutex_);
      if (stopWork_) return;
      MarkLongWork(clock_->NowMs(), due);
    }
    clock_->WaitUntil(watchWake_, due);
  }
}

void IocpPool::Enqueue(const Completion& c) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(c);
    queued_.fetch_add(1);
  }
  // A waiting worker is woken even when a worker queued the packet: that
  // worker may go on with a long completion, or block, before it looks at
  // the queue again. (A worker counts itself idle before its last look at
  // the queue, and this reads the count after queueing: one of the two sees
  // the other.)
  if (idle_.load() > 0) Signal();
}

void IocpPool::Signal() { WriteEventFd(eventFd_); }

bool IocpPool::TryPop(Completion& c) {
  if (queued_.load(std::memory_order_relaxed) == 0) return false;
  bool more;
  {
    std::lock_guard lock(queueMutex_);
    if (queue_.empty()) return false;
    c = queue_.front();
    queue_.pop_front();
    queued_.fetch_sub(1);
    more = !queue_.empty();
  }
  // What is left goes to a waiting worker rather than waiting for this one.
  if (more && idle_.load() > 0) Signal();
  return true;
}

void IocpPool::Dispatch(const Completion& c) {
  SetLastSocketError(c.error);
  c.io->OnCompletion(this, c.ok, c.bytes, c.key);
}

void IocpPool::HandleEvent(uint64 data, uint32 events) {
  if (data == kPoolWakeTag) return;  // the queue is looked at next anyway
  HandleSocketEvent(this, data, events);
}

void IocpPool::PollReady(WorkerState& worker) {
  worker.sincePoll = 0;
  epoll_event evs[kPollBatch];
  const int n = ::epoll_wait(epoll_, evs, kPollBatch, 0);
  for (int i = 0; i < n; ++i) HandleEvent(evs[i].data.u64, evs[i].events);
}

void IocpPool::WorkerMain(WorkerState& self) {
  tWorker = &self;
  SetThreadName("IocpWorkerThread");
  for (;;) {
    // Operations that finish at once queue their completions, which start
    // more such operations: readiness reports must get their turn too.
    if (self.sincePoll >= kPollBatch) PollReady(self);
    Completion c;
    if (TryPop(c)) {
      if (c.io == nullptr) break;
      ++self.sincePoll;
      Dispatch(c);
      continue;
    }
    self.sincePoll = 0;
    idle_.fetch_add(1);
    if (queued_.load() != 0) {
      idle_.fetch_sub(1);
      continue;
    }
    epoll_event ev;
    const int n = ::epoll_wait(epoll_, &ev, 1, -1);
    idle_.fetch_sub(1);
    if (n == 1) HandleEvent(ev.data.u64, ev.events);
  }
  tWorker = nullptr;
}

void IocpPool::RunUntil(PoolAwareEvent& event, WorkerState& worker) {
  {
    std::lock_guard lock(event.mutex_);
    if (event.IsSet()) return;
    event.wakeFd_ = worker.wakeFd;
  }
  while (!event.IsSet()) {
    if (worker.sincePoll >= kPollBatch) {
      PollReady(worker);
      continue;
    }
    Completion c;
    if (TryPop(c)) {
      ++worker.sincePoll;
      if (c.io == nullptr) {
        // The pool is being closed under a waiting worker (a misuse): leave
        // the stop packet to the worker's own loop and wait plainly.
        ovAssert(c.io != nullptr);
        Enqueue(c);
        std::unique_lock lock(event.mutex_);
        event.cond_.wait(lock, [&event] { return event.IsSet(); });
        break;
      }
      Dispatch(c);
      continue;
    }
    worker.sincePoll = 0;
    idle_.fetch_add(1);
    if (queued_.load() != 0 || event.IsSet()) {
      idle_.fetch_sub(1);
      continue;
    }
    // The private set reports both the pool's set (some socket or packet is
    // ready) and this worker's own wake-up.
    epoll_event evs[2];
    const int n = ::epoll_wait(worker.privateEpoll, evs, 2, -1);
    idle_.fetch_sub(1);
    for (int i = 0; i < n; ++i) {
      if (evs[i].data.u64 == kPrivateWakeTag) {
        uint64 count;
        while (::read(worker.wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
      } else {
        epoll_event ev;
        if (::epoll_wait(epoll_, &ev, 1, 0) == 1) HandleEvent(ev.data.u64, ev.events);
      }
    }
  }
  std::lock_guard lock(event.mutex_);
  event.wakeFd_ = -1;
}

}  // namespace orvo
