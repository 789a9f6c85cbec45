/*
 * Gives out the module object and registers its types once per process, after those of the
 * framework modules.
 */
#include "ovTessel/OvTesselModule.h"

#include <mutex>

#include "ovGeom/OvGeomModule.h"
#include "ovModel/OvModelModule.h"
#include "ovObject/OvObjectModule.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovTessel/gen/ovTessel_module.h"

namespace orvo {

XTarget& GetOvTesselModule() { return GetModule_ovTessel(); }

void RegisterOvTesselModule() {
  static std::once_flag once;
  // Callers on other threads wait here until the first has finished, so they return to completed
  // registration.
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterOvPersistStoreModule();
    RegisterOvGeomModule();
    RegisterOvModelModule();
    RegisterTypes_ovTessel();
    GetOvTesselModule();
  });
}

}  // namespace orvo
