/*
 * Checks how a thread pool hands tasks to its workers, how executers count and wait for their own
 * tasks, and what happens to tasks that throw or are still queued when the pool is destroyed.
 * Tasks are mostly held on events, so the test thread can look at the pool in a known state and
 * then release them. Lambdas refer to locals of the test, so each test waits for its tasks before
 * those locals go away. Counters and thread ids that workers may touch concurrently are atomic,
 * and the start order is kept under a mutex.
 */
#include "ovObject/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ovUtils/Events.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/TraceLog.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

using namespace std::chrono_literals;

// Records the order in which tasks start.
struct StartLog {
  std::mutex mutex;
  std::vector<int> started;
  void Add(int i) {
    std::lock_guard lock(mutex);
    started.push_back(i);
  }
  // Returns a copy made under the lock, so the caller can walk it while workers go on adding.
  std::vector<int> Get() {
    std::lock_guard lock(mutex);
    return started;
  }
  size_t Size() { return Get().size(); }
};

// The expected size is one more than the processor count but at least 4: 3 processors give 4
// threads, 8 give 9, and an unknown count of 0 gives 4.
TEST(ThreadPool, SizeForProcessorCount) {
  struct Case {
    uint32 processors;
    int32 threads;
  };
  for (Case c : {Case{0, 4}, Case{1, 4}, Case{2, 4}, Case{3, 4}, Case{8, 9}, Case{64, 65}}) {
    EXPECT_EQ(ThreadPoolSizeFor(c.processors), c.threads) << c.processors;
  }
}

TEST(ThreadPool, BusyWorkersLeaveTasksQueuedInSubmissionOrder) {
  auto pool = CreateThreadPool(4);
  auto executer = pool->CreateTaskExecuter();
  StartLog log;
  std::vector<std::unique_ptr<ManualResetEvent>> latches;
  std::vector<std::atomic<pid_t>> tids(10);
  // The latches are all made before the first task is submitted, because tasks read this vector
  // while it must no longer grow.
  for (int i = 0; i < 10; ++i) latches.push_back(std::make_unique<ManualResetEvent>());
  for (int i = 0; i < 10; ++i) {
    executer->Submit([&, i] {
      // The id is stored before the log entry, so a task seen in the log already has its thread
      // id.
      tids[i] = test::ThreadId();
      log.Add(i);
      latches[i]->Wait();
    });
  }
  ASSERT_TRUE(test::WaitUntil([&] { return log.Size() == 4; }));
  auto first = log.Get();
  // All four workers are held in their tasks: nothing else can start.
  for (int i : first) EXPECT_TRUE(test::WaitUntilBlockedOn(tids[i], *latches[i])) << i;
  // Compared as a set, since four workers may log their first tasks in any order. Of the 10 tasks
  // 4 run and 6 are queued, and the pending count covers both.
  EXPECT_EQ(std::set<int>(first.begin(), first.end()), (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(pool->GetQueueLength(), 6);
  EXPECT_EQ(executer->GetNumPending(), 10);

  // Each finished task frees a worker, which takes the oldest queued task.
  for (int i = 0; i < 6; ++i) {
    // With i = 0, task 0 ends, the log grows to 5 and its last entry is task 4. With i = 5, task 5
    // ends and task 9 starts, which empties the queue.
    latches[i]->Set();
    ASSERT_TRUE(test::WaitUntil([&] { return log.Size() == size_t(5 + i); }));
    EXPECT_EQ(log.Get().back(), 4 + i);
  }
  for (int i = 6; i < 10; ++i) latches[i]->Set();
  executer->WaitAll();
  EXPECT_EQ(executer->GetNumPending(), 0);
  EXPECT_EQ(pool->GetQueueLength(), 0);
}

TEST(ThreadPool, TasksGoStraightToIdleWorkers) {
  auto pool = CreateThreadPool(4);
  auto executer = pool->CreateTaskExecuter();
  executer->WaitAll();  // nothing submitted: returns at once

  ManualResetEvent latch;
  std::atomic<int> running{0};
  for (int i = 0; i < 3; ++i) {
    executer->Submit([&] {
      ++running;
      latch.Wait();
    });
  }
  // Checked without waiting for the tasks to start: a task given to an idle worker never counts as
  // queued, and three tasks leave one of the four workers free.
  EXPECT_EQ(pool->GetQueueLength(), 0);
  ASSERT_TRUE(test::WaitUntil([&] { return running.load() == 3; }));
  latch.Set();
  executer->WaitAll();
}

TEST(ThreadPool, TheMostRecentlyIdleWorkerIsReusedFirst) {
  auto pool = CreateThreadPool(4);
  auto executer = pool->CreateTaskExecuter();
  std::set<std::thread::id> threads;
  for (int i = 0; i < 5; ++i) {
    // The set needs no lock because WaitAll ends each round before the next task is submitted, so
    // only one task touches it at a time.
    executer->Submit([&] { threads.insert(std::this_thread::get_id()); });
    executer->WaitAll();
  }
  EXPECT_EQ(threads.size(), 1u);
}

TEST(ThreadPool, ExecutersWaitOnlyForTheirOwnTasks) {
  auto pool = CreateThreadPool(4);
  auto slow = pool->CreateTaskExecuter();
  auto quick = pool->CreateTaskExecuter();
  ManualResetEvent latch;
  slow->Submit([&] { latch.Wait(); });
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) quick->Submit([&] { ++done; });
  // Returns although the slow task is still held. If it waited for the whole pool, the test would
  // hang, since the latch is set only afterwards.
  quick->WaitAll();
  EXPECT_EQ(done.load(), 5);
  EXPECT_EQ(quick->GetNumPending(), 0);
  EXPECT_EQ(slow->GetNumPending(), 1);
  latch.Set();
  slow->WaitAll();
  EXPECT_EQ(slow->GetNumPending(), 0);
}

TEST(ThreadPool, FailingTasksCountAsDone) {
  auto pool = CreateThreadPool(2);
  auto executer = pool->CreateTaskExecuter();
  std::atomic<int> ran{0};
  // Each kind of failure must still lower the pending count, or WaitAll would never return.
  executer->Submit([] { throw std::runtime_error("task failed on purpose"); });
  executer->Submit([] { throw DeserialisationException("bad bytes in a task"); });
  executer->Submit([] { throw 42; });
  executer->Submit(std::function<void()>());  // empty: a bad call
  executer->Submit([&] { ++ran; });
  executer->WaitAll();
  EXPECT_EQ(executer->GetNumPending(), 0);
  EXPECT_EQ(ran.load(), 1);
  // The log belongs to the process and may hold other text, so the checks search it for each line.
  const xstring log = TraceLog::Instance().GetMemoryText();
  const std::string text(log.Data(), log.Length());
  EXPECT_NE(text.find("Thread pool task failed : task failed on purpose\n"), std::string::npos);
  EXPECT_NE(text.find("Thread pool task failed : bad bytes in a task\n"), std::string::npos);
  EXPECT_NE(text.find("Thread pool task failed with an unknown exception\n"), std::string::npos);
  // The workers are still there.
  executer->Submit([&] { ++ran; });
  executer->WaitAll();
  EXPECT_EQ(ran.load(), 2);
}

TEST(ThreadPool, TasksMaySubmitMoreTasksToTheirExecuter) {
  auto pool = CreateThreadPool(2);
  auto executer = pool->CreateTaskExecuter();
  std::atomic<int> ran{0};
  // Each call runs one step and submits the next from inside the running task. Starting at 20 and
  // ending at 0 makes 21 steps.
  std::function<void(int)> chain = [&](int left) {
    ++ran;
    if (left > 0) executer->Submit([&, left] { chain(left - 1); });
  };
  executer->Submit([&] { chain(20); });
  executer->WaitAll();  // the count never drops to 0 while the chain runs
  EXPECT_EQ(ran.load(), 21);
}

TEST(ThreadPool, SubmitTaskRunsTheObject) {
  struct Counter : IThreadPoolTask {
    std::atomic<int> runs{0};
    void Run() override { ++runs; }
  } counter;
  auto pool = CreateThreadPool(2);
  auto executer = pool->CreateTaskExecuter();
  // The same object is submitted three times and may run on both workers at once, hence the atomic
  // counter. It is a local, so it has to outlive WaitAll.
  for (int i = 0; i < 3; ++i) executer->SubmitTask(&counter);
  executer->WaitAll();
  EXPECT_EQ(counter.runs.load(), 3);
}

TEST(ThreadPool, DestroyingThePoolRunsEveryQueuedTask) {
  auto pool = CreateThreadPool(2);
  auto executer = pool->CreateTaskExecuter();
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) {
    executer->Submit([&] {
      std::this_thread::sleep_for(100us);
      ++ran;
    });
  }
  // The tasks sleep so that many are still queued at this point. The reset returns only after all
  // 50 have run, and the executer can still be asked for its count afterwards.
  pool.reset();
  EXPECT_EQ(ran.load(), 50);
  EXPECT_EQ(executer->GetNumPending(), 0);
}

TEST(ThreadPool, TasksSubmittedDuringDestructionStillRun) {
  auto pool = CreateThreadPool(3);
  auto executer = pool->CreateTaskExecuter();
  // Each worker names itself by running one of three tasks that wait for
  // each other; the first of them stays busy.
  std::atomic<pid_t> tids[3] = {0, 0, 0};
  std::atomic<int> arrived{0};
  ManualResetEvent allArrived, latch;
  std::atomic<int> ran{0};
  for (int t = 0; t < 3; ++t) {
    executer->Submit([&, t] {
      tids[t] = test::ThreadId();
      // The third arrival releases the others. As no task can finish before that, the three must
      // be on three different workers.
      if (++arrived == 3) allArrived.Set();
      allArrived.Wait();
      if (t != 0) return;
      latch.Wait();
      // By now the other workers have left; these must not wait for them.
      for (int i = 0; i < 5; ++i) executer->Submit([&] { ++ran; });
    });
  }
  // The ids are stored before the arrivals are counted, so all three are set once this returns.
  allArrived.Wait();
  // The reset blocks until the busy worker is done, and that worker waits for a latch set by the
  // test thread, so the reset needs a thread of its own.
  std::thread destroyer([&] { pool.reset(); });
  // The destructor has stopped the idle workers and waits for the busy one.
  EXPECT_TRUE(test::WaitUntil([&] { return !test::ThreadIsListed(tids[1]) && !test::ThreadIsListed(tids[2]); }));
  EXPECT_TRUE(test::ThreadIsListed(tids[0]));
  // Only now does task 0 submit its five tasks, with the destructor already running and a single
  // worker left to run them.
  latch.Set();
  destroyer.join();
  executer->WaitAll();
  EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace orvo
