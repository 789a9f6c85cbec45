// The completion pool's workers, the pending-operation count and the task
// queue on the pool.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TcpTestUtil.h"
#include "ovUtils/Events.h"
#include "ovUtils/ManualClock.h"
#include "tcp/AsyncTaskExecuter.h"
#include "tcp/PendingIoCount.h"

namespace orvo::test {
namespace {

// Holds a worker until released.
struct Blocker {
  ManualResetEvent entered, release;
  Task task;
  explicit Blocker(IocpPool* pool) {
    task.run = [this] {
      entered.Set();
      release.Wait();
    };
    pool->Post(&task, 0, kPostedCompletionKey);
    entered.Wait();
  }
};

TEST(IocpPool, WorkersAreNamedAndOnePerAvailableProcessor) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  PoolPtr pool = MakePool(0);
  EXPECT_EQ(pool->GetNumWorkers(), CPU_COUNT(&set));
  std::string name;
  RunOnWorker(pool.get(), [&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
  });
  EXPECT_EQ(name, "IocpWorkerThrea");
  ReleaseIocpPool(nullptr);  // no pool: nothing to do
}

TEST(IocpPool, CloseWaitsForBusyWorkersAndRunsWhatWasQueued) {
  IocpPool* pool = CreateIocpPool(2);
  ASSERT_NE(pool, nullptr);
  std::atomic<int> finished{0};
  ManualResetEvent release;
  std::vector<std::unique_ptr<Task>> tasks;
  for (int i = 0; i < 6; ++i) {
    auto t = std::make_unique<Task>();
    t->run = [&] {
      release.Wait();
      finished.fetch_add(1);
    };
    pool->Post(t.get(), 0, kPostedCompletionKey);
    tasks.push_back(std::move(t));
  }
  std::thread closer([&] { pool->Close(); });
  release.Set();
  closer.join();
  EXPECT_EQ(finished.load(), 6);
}

// A worker that queues a packet and then stays busy: an idle worker runs it.
TEST(IocpPool, APacketQueuedByABusyWorkerWakesAnIdleOne) {
  PoolPtr pool = MakePool(2);
  ManualResetEvent ran;
  Task second;
  second.run = [&] { ran.Set(); };
  bool ranMeanwhile = false;
  ASSERT_TRUE(WaitUntil([&] { return pool->GetIdleCount() == 2; }));
  RunOnWorker(pool.get(), [&] {
    // The other worker waits.
    ASSERT_TRUE(WaitUntil([&] { return pool->GetIdleCount() == 1; }));
    pool->Post(&second, 0, kPostedCompletionKey);
    // Blocks this worker (a plain wait) until the packet has run elsewhere.
    ranMeanwhile = ran.WaitFor(int32(std::chrono::milliseconds(kPatience).count()));
  });
  EXPECT_TRUE(ranMeanwhile);
}

// Uses up all but one of the descriptors the process may open (under a
// lowered soft limit) while it lives: too few for a wait set, and one left
// for the sanitizers' own looks at the process.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
    setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(2)) >= 0;) fds_.push_back(fd);
    ::close(fds_.back());
    fds_.pop_back();
  }
  ~NoDescriptorsLeft() {
    for (int fd : fds_) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> fds_;
};

// A worker that waits for completions keeps running the pool's completions
// meanwhile, also once the process has (almost) no descriptor left:
// everything it waits with was made with the pool.
TEST(IocpPool, TheOnlyWorkerWaitsForATaskWhenNoDescriptorIsLeft) {
  PoolPtr pool = MakePool(1);
  int ran = 0;
  const auto waitForATask = [&] {
    RunOnWorker(pool.get(), [&] {
      AsyncTaskExecuter executer(pool.get());
      executer.Post([&] { ++ran; });
    });
  };
  // Once with descriptors (the sanitizers' type checks, which need some,
  // remember what they saw), then without.
  waitForATask();
  {
    NoDescriptorsLeft none;
    waitForATask();
  }
  EXPECT_EQ(ran, 2);
}

// Work posted to the work threads that holds its thread until released.
struct HeldWork {
  ManualResetEvent entered, release;
  Task task;
  HeldWork() {
    task.run = [this] {
      entered.Set();
      release.Wait();
    };
  }
};

// Work that runs long (a merge of a long history) holds its thread but not
// the place of other work: once it has run for kLongWorkMs of the pool's
// clock the next starts beside it, and urgent work still finds a thread of
// its own, on threads added for the long work.
TEST(IocpPool, WorkThatRunsLongHoldsNoOtherWorkBack) {
  ManualClock clock;
  PoolPtr pool(CreateIocpPool(1, 2, &clock));
  ASSERT_NE(pool, nullptr);
  HeldWork merge, next, urgent, last;
  pool->PostWork(&merge.task, 0, false);
  ASSERT_TRUE(merge.entered.WaitFor(120000));
  pool->PostWork(&next.task, 0, false);
  // The watch waits for the merge to have run long; the next waits its
  // turn until then.
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_FALSE(next.entered.IsSet());
  clock.Advance(kLongWorkMs);
  EXPECT_TRUE(next.entered.WaitFor(120000)) << "the next work starts beside the long one";
  // Both hold a thread: urgent work has one still.
  pool->PostWork(&urgent.task, 0, true);
  EXPECT_TRUE(urgent.entered.WaitFor(120000));
  urgent.release.Set();
  pool->PostWork(&last.task, 0, false);
  ASSERT_TRUE(clock.AwaitWaiters(1));
  EXPECT_FALSE(last.entered.IsSet());
  clock.Advance(kLongWorkMs);
  EXPECT_TRUE(last.entered.WaitFor(120000));
  for (HeldWork* w : {&merge, &next, &last}) w->release.Set();
  EXPECT_TRUE(WaitUntil([&] { return pool->GetWorkCount() == 0; }));
}

TEST(PendingIoCount, AddReturnsTheCountBeforeAndReleaseTheCountAfter) {
  PendingIoCount io;
  EXPECT_EQ(io.AddPending(), 0);  // the first request starts the operation
  EXPECT_EQ(io.AddPending(), 1);  // a second is only counted
  EXPECT_EQ(io.ReleasePending(), 1);  // the completion starts the one requested meanwhile
  EXPECT_EQ(io.ReleasePending(), 0);
  io.CloseAndWait();  // nothing in flight: returns at once
}

TEST(AsyncTaskExecuter, TasksPostedTogetherShareOnePacketAndRunInOrder) {
  std::unique_ptr<Blocker> blocker;  // outlives the pool, whose only worker it holds
  PoolPtr pool = MakePool(1);
  std::vector<int> order;
  {
    AsyncTaskExecuter executer(pool.get());
    blocker = std::make_unique<Blocker>(pool.get());
    for (int i = 0; i < 3; ++i) executer.Post([&, i] { order.push_back(i); });
    EXPECT_EQ(pool->GetQueuedCount(), 1);
    blocker->release.Set();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(AsyncTaskExecuter, ATaskPostedByATaskMakesASecondBatchThatTheDestructorAwaits) {
  PoolPtr pool = MakePool(1);
  std::atomic<bool> secondRan{false};
  int32 packetsAdded = -1;
  auto executer = std::make_unique<AsyncTaskExecuter>(pool.get());
  ManualResetEvent release;
  AsyncTaskExecuter* e = executer.get();
  executer->Post([&] {
    release.Wait();
    const int32 before = pool->GetQueuedCount();
    e->Post([&] { secondRan = true; });
    packetsAdded = pool->GetQueuedCount() - before;
  });
  std::thread destroyer([&] { executer.reset(); });
  release.Set();
  destroyer.join();
  EXPECT_TRUE(secondRan.load());
  // The running batch had taken the queue: the second task needed a packet
  // of its own, which the only worker could take only after the first batch.
  EXPECT_EQ(packetsAdded, 1);
}

TEST(AsyncTaskExecuter, DestroyedOnTheOnlyWorkerRunsItsQueuedTasksMeanwhile) {
  PoolPtr pool = MakePool(1);
  bool ran = false;
  RunOnWorker(pool.get(), [&] {
    AsyncTaskExecuter executer(pool.get());
    executer.Post([&] { ran = true; });
    // The task needs this very worker: the destructor runs it while it waits.
  });
  EXPECT_TRUE(ran);
}

// A receive in flight on a socket of the pool, with its own count.
struct PendingReceive final : OverlappedIO {
  Pair pair;
  PendingIoCount io;
  char buffer[16];
  std::atomic<int> completions{0};
  explicit PendingReceive(IocpPool* pool) : pair(MakePair(pool)) {
    io.AddPending();
    EXPECT_TRUE(StartReceive(pair.ours, buffer, sizeof buffer, this));
  }
  ~PendingReceive() { ::close(pair.peer); }
  void OnCompletion(IocpPool*, bool ok, uint32, uintptr_t) override {
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastSocketError(), kErrOperationAborted);
    completions.fetch_add(1);
    io.ReleasePending();
  }
  // What an end point's closing task does.
  void CloseAndWait() {
    CloseSocket(pair.ours);
    io.CloseAndWait();
  }
};

TEST(PendingIoCount, ClosingTasksOnEveryWorkerWaitWithoutHangingThePool) {
  for (int32 workers : {1, 2}) {
    SCOPED_TRACE(workers);
    // Every worker enters its closing task before any closes: each waits for
    // a cancellation that only a worker can run.
    std::atomic<int32> inside{0};
    ManualResetEvent allInside, done;
    std::atomic<int32> finished{0};
    std::vector<std::unique_ptr<Task>> tasks;
    PoolPtr pool = MakePool(workers);
    std::vector<std::unique_ptr<PendingReceive>> receives;
    for (int32 i = 0; i < workers; ++i) receives.push_back(std::make_unique<PendingReceive>(pool.get()));
    for (int32 i = 0; i < workers; ++i) {
      auto t = std::make_unique<Task>();
      t->run = [&, i] {
        if (inside.fetch_add(1) + 1 == workers) allInside.Set();
        allInside.Wait();
        receives[size_t(i)]->CloseAndWait();
        if (finished.fetch_add(1) + 1 == workers) done.Set();
      };
      tasks.push_back(std::move(t));
    }
    for (auto& t : tasks) pool->Post(t.get(), 0, kPostedCompletionKey);
    ASSERT_TRUE(done.WaitFor(int32(std::chrono::milliseconds(kPatience).count())));
    for (auto& r : receives) EXPECT_EQ(r->completions.load(), 1);
  }
}

}  // namespace
}  // namespace orvo::test
