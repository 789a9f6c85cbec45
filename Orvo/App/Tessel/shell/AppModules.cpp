/*
 * Registers the program's modules and runs their exits, each list behind its own once_flag, so
 * that a thread calling while the first call is still at work waits for it to finish.
 */
#include "Tessel/shell/AppModules.h"

#include <mutex>

#include "Tessel/TesselModule.h"
#include "ovControls/OvControlsModule.h"
#include "ovGeom/OvGeomModule.h"
#include "ovImage/OvImageModule.h"
#include "ovModel/GraphicsMagick.h"
#include "ovModel/OvModelModule.h"
#include "ovObject/OvObjectModule.h"
#include "ovOperation/OvOperationModule.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovTessel/OvTesselModule.h"
#include "ovView/OvViewModule.h"
#include "ovWorkingSetIpc/OvWorkingSetIpcModule.h"

namespace orvo {

void RegisterAllModules() {
  static std::once_flag once;
  // If a registration throws, the flag stays unset and the next call begins again with the first
  // module.
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterOvPersistStoreModule();
    RegisterOvGeomModule();
    RegisterOvViewModule();
    RegisterOvControlsModule();
    RegisterOvOperationModule();
    RegisterOvWorkingSetIpcModule();
    RegisterOvImageModule();
    InitialiseGraphicsMagick();
    RegisterOvModelModule();
    RegisterOvTesselModule();
    RegisterTesselModule();
  });
}

void ExitAllModules() {
  // This flag is separate from the one for registration, so nothing here checks that the modules
  // were registered before.
  static std::once_flag once;
  std::call_once(once, [] {
    ExitOvObjectModule();
    ShutDownGeomModule();
    ShutDownViewModule();
    ExitOvControlsModule();
    ExitOvOperationModule();
    ExitOvWorkingSetIpcModule();
    ShutDownImageModule();
    ShutDownModelModule();
  });
}

}  // namespace orvo
