#include "ovGeom/OvGeomModule.h"

#include <mutex>

#include "ovGeom/gen/ovGeom_module.h"
#include "ovObject/OvObjectModule.h"

namespace orvo {

XTarget& GetOvGeomModule() { return GetModule_ovGeom(); }

void RegisterOvGeomModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterTypes_ovGeom();
    GetOvGeomModule();
  });
}

// Value types own nothing beyond their values: there is nothing to stop or
// release, so every call is the same as the first.
void ShutDownGeomModule() {}

}  // namespace orvo
