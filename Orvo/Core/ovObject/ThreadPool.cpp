#include "ovObject/ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "ovUtils/Events.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/ThreadName.h"
#include "ovUtils/Trace.h"

namespace orvo {
namespace {

class ThreadPool;

class TaskExecuter final : public ITaskExecuter {
 public:
  explicit TaskExecuter(ThreadPool* pool) : pool_(pool), doneEvent_(true) {}
  ~TaskExecuter() override { WaitAll(); }

  void Submit(std::function<void()> task) override;
  void SubmitTask(IThreadPoolTask* task) override;
  void WaitAll() override { doneEvent_.Wait(); }
  int32 GetNumPending() const override { return count_.load(std::memory_order_relaxed); }

 private:
  friend class ThreadPool;
  ThreadPool* pool_;
  // Written under the pool mutex only; read without it by GetNumPending.
  std::atomic<int32> count_{0};
  // Set whenever count_ is 0.
  ManualResetEvent doneEvent_;
};

struct ThreadPoolQueueEntry {
  std::function<void()> task;
  TaskExecuter* executer;
};

struct ThreadPoolWorker {
  ThreadPool* pool = nullptr;
  TaskExecuter* executer = nullptr;  // null while idle
  std::function<void()> task;
  ThreadPoolWorker* nextIdle = nullptr;
  AutoResetEvent wakeEvent;
  std::thread thread;
  std::atomic<bool> stop{false};
};

class ThreadPool final : public IThreadPool {
 public:
  explicit ThreadPool(int32 numThreads);
  ~ThreadPool() override;

  std::unique_ptr<ITaskExecuter> CreateTaskExecuter() override {
    return std::make_unique<TaskExecuter>(this);
  }
  ssize32 GetQueueLength() override {
    std::lock_guard lock(mutex_);
    return static_cast<ssize32>(queue_.size());
  }

  void Enqueue(TaskExecuter* executer, std::function<void()> task);

 private:
  void WorkerMain(ThreadPoolWorker* worker);
  bool OnTaskDone(ThreadPoolWorker* worker);
  static void FinishOne(TaskExecuter* executer);
  static void RunTask(std::function<void()>& task);

  std::mutex mutex_;
  std::deque<ThreadPoolQueueEntry> queue_;
  int32 numThreads_;
  std::vector<std::unique_ptr<ThreadPoolWorker>> workers_;
  ThreadPoolWorker* idleHead_ = nullptr;
  // Set once destruction begins: from then on no worker is handed a task
  // through the idle stack, so nothing waits on a worker that has left.
  bool stopping_ = false;
};

void TaskExecuter::Submit(std::function<void()> task) { pool_->Enqueue(this, std::move(task)); }

void TaskExecuter::SubmitTask(IThreadPoolTask* task) {
  pool_->Enqueue(this, [task] { task->Run(); });
}

ThreadPool::ThreadPool(int32 numThreads) : numThreads_(std::max<int32>(numThreads, 1)) {
  workers_.reserve(numThreads_);
  for (int32 i = 0; i < numThreads_; ++i) workers_.push_back(std::make_unique<ThreadPoolWorker>());
  for (auto& w : workers_) {
    ThreadPoolWorker* worker = w.get();
    worker->pool = this;
    worker->thread = std::thread([this, worker] { WorkerMain(worker); });
    std::lock_guard lock(mutex_);
    worker->nextIdle = idleHead_;
    idleHead_ = worker;
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    idleHead_ = nullptr;
  }
  // A busy worker drains the queue before it looks at its stop flag.
  for (auto& worker : workers_) {
    worker->stop.store(true);
    worker->wakeEvent.Set();
    worker->thread.join();
  }
  // Whatever a last task submitted after every worker had left runs here, so
  // no executer waits for ever.
  for (;;) {
    ThreadPoolQueueEntry entry;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      entry = std::move(queue_.front());
      queue_.pop_front();
    }
    RunTask(entry.task);
    entry.task = nullptr;
    std::lock_guard lock(mutex_);
    FinishOne(entry.executer);
  }
}

void ThreadPool::Enqueue(TaskExecuter* executer, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (executer->count_.fetch_add(1, std::memory_order_relaxed) == 0) executer->doneEvent_.Reset();
  if (ThreadPoolWorker* worker = idleHead_) {
    idleHead_ = worker->nextIdle;
    worker->nextIdle = nullptr;
    worker->task = std::move(task);
    worker->executer = executer;
    worker->wakeEvent.Set();
  } else {
    queue_.push_back({std::move(task), executer});
  }
}

void ThreadPool::FinishOne(TaskExecuter* executer) {
  if (executer->count_.fetch_sub(1, std::memory_order_relaxed) == 1) executer->doneEvent_.Set();
}

void ThreadPool::RunTask(std::function<void()>& task) {
  // A task's failure must not end the worker, or its executer would wait for
  // ever: it is traced and the task counts as done.
  try {
    task();  // an empty task throws std::bad_function_call
  } catch (const IException& e) {
    Tracer t;
    t.WriteCStr("Thread pool task failed : ");
    e.Write(t);
    t.Put('\n');
  } catch (const std::exception& e) {
    Tracer t;
    t.WriteCStr("Thread pool task failed : ");
    t.WriteCStr(e.what());
    t.Put('\n');
  } catch (...) {
    Tracer t;
    t.WriteCStr("Thread pool task failed with an unknown exception\n");
  }
}

void ThreadPool::WorkerMain(ThreadPoolWorker* worker) {
  SetThreadName("Unnamed ThreadPool Thread");
  for (;;) {
    worker->wakeEvent.Wait();
    for (;;) {
      {
        // A task handed over just before the stop flag was raised still
        // runs; a worker without one leaves once the flag is up.
        std::lock_guard lock(mutex_);
        if (worker->executer == nullptr) {
          if (worker->stop.load()) return;
          break;
        }
      }
      do {
        RunTask(worker->task);
        // Only this thread touches the task until the worker is idle again;
        // releasing it outside the pool mutex lets its captures submit.
        worker->task = nullptr;
      } while (OnTaskDone(worker));
    }
  }
}

bool ThreadPool::OnTaskDone(ThreadPoolWorker* worker) {
  std::lock_guard lock(mutex_);
  TaskExecuter* executer = worker->executer;
  worker->executer = nullptr;
  FinishOne(executer);
  if (!queue_.empty()) {
    ThreadPoolQueueEntry& front = queue_.front();
    worker->task = std::move(front.task);
    worker->executer = front.executer;
    queue_.pop_front();
    return true;
  }
  if (!stopping_) {
    worker->nextIdle = idleHead_;
    idleHead_ = worker;
  }
  return false;
}

}  // namespace

std::unique_ptr<IThreadPool> CreateThreadPool(int32 numThreads) {
  return std::make_unique<ThreadPool>(numThreads);
}

int32 ThreadPoolSizeFor(uint32 numProcessors) {
  const int64 processors = std::max<uint32>(numProcessors, 1);
  return static_cast<int32>(std::max<int64>(4, processors + 1));
}

}  // namespace orvo
