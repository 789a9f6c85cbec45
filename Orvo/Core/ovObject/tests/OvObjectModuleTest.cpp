#include "ovObject/OvObjectModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "ovObject/Module.h"
#include "ovObject/ThreadPool.h"
#include "ovUtils/Events.h"
#include "ovUtils/TraceLog.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {


// Counts the workers of a pool: as many latched tasks start at once as there
// are threads; the rest wait in the queue.
int32 CountWorkers(IThreadPool& pool) {
  auto executer = pool.CreateTaskExecuter();
  ManualResetEvent latch;
  std::atomic<int32> started{0};
  const int32 submitted = 200;
  for (int32 i = 0; i < submitted; ++i) {
    executer->Submit([&] {
      ++started;
      latch.Wait();
    });
  }
  // A task handed to an idle worker counts once the worker runs it: when
  // every task is either running or queued, the running ones are the workers.
  EXPECT_TRUE(test::WaitUntil([&] { return started.load() + pool.GetQueueLength() == submitted; }));
  const int32 workers = started.load();
  latch.Set();
  executer->WaitAll();
  return workers;
}

TEST(OvObjectModule, RegistersOnceWithOnePoolAndExitFreesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The module state is process-wide: check it in a child process.
  EXPECT_EXIT(
      {
        RegisterOvObjectModule();
        IThreadPool* pool = GetTheThreadPool();
        RegisterOvObjectModule();
        int code = 0;
        if (pool == nullptr || GetTheThreadPool() != pool) code = 1;
        else if (CountWorkers(*pool) != ThreadPoolSizeFor(std::thread::hardware_concurrency())) code = 2;
        else if (std::string_view(GetOvObjectModule().GetName()) != "Orvo/Core/ovObject") code = 3;
        // One trace line, from the first call.
        const xstring log = TraceLog::Instance().GetMemoryText();
        const std::string text(log.Data(), log.Length());
        const std::string line = "Creating the ovObject threadpool with " +
                                 std::to_string(ThreadPoolSizeFor(std::thread::hardware_concurrency())) +
                                 " threads\n";
        const size_t at = text.find(line);
        if (code == 0 && (at == std::string::npos || text.find(line, at + 1) != std::string::npos)) code = 5;
        ExitOvObjectModule();
        ExitOvObjectModule();
        if (code == 0 && GetTheThreadPool() != nullptr) code = 4;
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvo
