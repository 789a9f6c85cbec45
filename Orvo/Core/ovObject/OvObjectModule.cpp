/*
 * Starts and stops the process's thread pool behind two separate once flags. Because the
 * registration flag stays spent, registering again after exit creates no second pool.
 */
#include "ovObject/OvObjectModule.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "ovObject/Module.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovObject/ThreadPool.h"
#include "ovObject/gen/XTarget.h"
#include "ovObject/gen/ovObject_module.h"
#include "ovUtils/Trace.h"

namespace orvo {
namespace {

std::atomic<IThreadPool*> thePool{nullptr};

}  // namespace

// The module object and its version history come from the module's
// declaration (ovObject.ovd).
XTarget& GetOvObjectModule() { return GetModule_ovObject(); }

void RegisterOvObjectModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterTypes_ovObject();
    RegisterObjectPlumbingInterfaces(&GetOvObjectModule());
    const int32 n = ThreadPoolSizeFor(std::thread::hardware_concurrency());
    {
      Tracer t;
      t.WriteCStr("Creating the ovObject threadpool with ");
      t.WriteInt32(n);
      t.WriteCStr(" threads\n");
    }
    // The smart pointer gives up the pool here; from now on thePool owns it until
    // ExitOvObjectModule deletes it.
    thePool.store(CreateThreadPool(n).release());
  });
}

void ExitOvObjectModule() {
  static std::once_flag once;
  // The exchange clears the pointer before the destructor runs, so GetTheThreadPool already
  // answers null while the pool shuts down.
  std::call_once(once, [] { delete thePool.exchange(nullptr); });
}

IThreadPool* GetTheThreadPool() { return thePool.load(); }

}  // namespace orvo
