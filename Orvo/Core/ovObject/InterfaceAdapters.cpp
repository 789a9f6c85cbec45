/*
 * Keeps one map from (class, interface) addresses to adapter functions, guarded by a mutex.
 * Registration fills it; a query copies the adapter out under the lock and calls the copy once the
 * lock is released.
 */
#include "ovObject/InterfaceAdapters.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace orvo {

namespace {

// Keys order as unsigned addresses, the class first.
using AdapterKey = std::pair<std::uintptr_t, std::uintptr_t>;

struct AdapterRegistry {
  std::mutex mutex;
  std::map<AdapterKey, InterfaceAdapter> adapters;
};

AdapterRegistry& TheAdapterRegistry() {
  static AdapterRegistry* const registry = new AdapterRegistry;  // never destroyed
  return *registry;
}

AdapterKey KeyOf(const ReflectedClass* c, const ReflectedInterface* i) {
  return {reinterpret_cast<std::uintptr_t>(c), reinterpret_cast<std::uintptr_t>(i)};
}

}  // namespace

bool RegisterInterfaceAdapter(const ReflectedClass* c, const ReflectedInterface* i, InterfaceAdapter adapter) {
  AdapterRegistry& r = TheAdapterRegistry();
  std::lock_guard lock(r.mutex);
  // try_emplace leaves an existing entry as it is, so the first adapter registered stays in force.
  return r.adapters.try_emplace(KeyOf(c, i), std::move(adapter)).second;
}

AnyInterface QueryInterfaceViaAdapter(const ReflectedClass* c, const ReflectedInterface* i, void* object) {
  InterfaceAdapter adapter;
  {
    AdapterRegistry& r = TheAdapterRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.adapters.find(KeyOf(c, i));
    if (it == r.adapters.end()) return {};
    adapter = it->second;
  }
  // An empty function registered for the pair gives a null pair instead of raising
  // std::bad_function_call.
  return adapter ? adapter(object) : AnyInterface{};
}

}  // namespace orvo
