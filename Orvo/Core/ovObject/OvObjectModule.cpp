#include "ovObject/OvObjectModule.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "ovObject/Module.h"
#include "ovObject/ThreadPool.h"
#include "ovUtils/Trace.h"

namespace orvo {
namespace {

const dsTargetVersion kOvObjectVersions[] = {{"0.0", Date::Make(2015, 1, 1), nullptr}};
const dsTarget kOvObjectTarget = {"Orvo/Core/ovObject", 0, nullptr, 1, kOvObjectVersions};

std::atomic<IThreadPool*> thePool{nullptr};

}  // namespace

XTarget& GetOvObjectModule() {
  static XTarget* module = new XTarget(kOvObjectTarget);
  return *module;
}

void RegisterOvObjectModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    GetOvObjectModule();
    const int32 n = ThreadPoolSizeFor(std::thread::hardware_concurrency());
    {
      Tracer t;
      t.WriteCStr("Creating the ovObject threadpool with ");
      t.WriteInt32(n);
      t.WriteCStr(" threads\n");
    }
    thePool.store(CreateThreadPool(n).release());
  });
}

void ExitOvObjectModule() {
  static std::once_flag once;
  std::call_once(once, [] { delete thePool.exchange(nullptr); });
}

IThreadPool* GetTheThreadPool() { return thePool.load(); }

}  // namespace orvo
