// The process's worker thread pool. Clients reach it through task
// executers: each executer counts its own queued and running tasks, so a
// client can wait for exactly the work it handed in.
#pragma once

#include <functional>
#include <memory>

#include "ovUtils/BasicTypes.h"

namespace orvo {

class IThreadPoolTask {
 public:
  virtual ~IThreadPoolTask() = default;
  virtual void Run() = 0;
};

class ITaskExecuter {
 public:
  virtual ~ITaskExecuter() = default;
  virtual void Submit(std::function<void()> task) = 0;
  // The task object must live until it has run.
  virtual void SubmitTask(IThreadPoolTask* task) = 0;
  // Blocks until every task of this executer has finished. A task must not
  // wait for its own executer.
  virtual void WaitAll() = 0;
  // Tasks of this executer queued or running; a snapshot.
  virtual int32 GetNumPending() const = 0;
};

class IThreadPool {
 public:
  virtual ~IThreadPool() = default;
  // The executer must not outlive the pool; destroying it waits for its tasks.
  virtual std::unique_ptr<ITaskExecuter> CreateTaskExecuter() = 0;
  // Tasks waiting for a worker.
  virtual ssize32 GetQueueLength() = 0;
};

// A pool of n worker threads (n at least 1). Idle workers are handed tasks at
// once, the most recently idle first; otherwise tasks wait in a first-in
// first-out queue. Destroying the pool runs every queued task before the
// workers end. A task that throws is traced and counts as finished.
std::unique_ptr<IThreadPool> CreateThreadPool(int32 numThreads);

// The size of the process pool: max(4, processors + 1), where a processor
// count of 0 (unknown) counts as 1.
int32 ThreadPoolSizeFor(uint32 numProcessors);

}  // namespace orvo
