// A queue of tasks that run on a completion pool, in posting order.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "ovUtils/BasicTypes.h"
#include "tcp/IocpPool.h"

namespace orvo {

class AsyncTaskExecuter final : public OverlappedIO {
 public:
  // asWork: the tasks run on the pool's work threads (IocpPool::PostWork,
  // not urgent), for tasks that may wait for a lock; else on its I/O
  // workers.
  explicit AsyncTaskExecuter(IocpPool* pool, bool asWork = false) : pool_(pool), asWork_(asWork) {}
  // Waits until every task posted before has run (on a pool worker, running
  // the pool's completions meanwhile).
  ~AsyncTaskExecuter();
  AsyncTaskExecuter(const AsyncTaskExecuter&) = delete;
  AsyncTaskExecuter& operator=(const AsyncTaskExecuter&) = delete;

  // Appends a task. One packet serves every task queued before a worker
  // takes the batch; tasks posted while a batch runs start another. A task
  // that throws is traced and the batch goes on.
  void Post(std::function<void()> task);

 private:
  void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) override;

  IocpPool* pool_;
  const bool asWork_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  int32 outstanding_ = 1;  // the executer's own reference and one per packet in flight
  PoolAwareEvent idle_;
};

}  // namespace orvo
