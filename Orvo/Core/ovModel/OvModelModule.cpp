/*
 * Registers this module's types after the modules they build on, and shuts modules down again,
 * each under a once flag of its own.
 */
#include "ovModel/OvModelModule.h"

#include <mutex>

#include "ovGeom/OvGeomModule.h"
#include "ovModel/gen/ovModel_module.h"
#include "ovObject/OvObjectModule.h"
#include "ovPersistStore/OvPersistStoreModule.h"

namespace orvo {

XTarget& GetOvModelModule() { return GetModule_ovModel(); }

void RegisterOvModelModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterOvPersistStoreModule();
    RegisterOvGeomModule();
    RegisterTypes_ovModel();
    GetOvModelModule();
  });
}

void ShutDownModelModule() {
  static std::once_flag once;
  // Registering again after this does nothing, as the other flag stays set.
  std::call_once(once, [] {
    ExitOvObjectModule();
    ShutDownGeomModule();
  });
}

}  // namespace orvo
