/*
 * Joins the control toolkit to the start and the end of the modules below it; each of the two
 * steps has its own once flag, and a concurrent caller waits there until the first has finished.
 */
#include "ovControls/OvControlsModule.h"

#include <mutex>

#include "ovControls/gen/ovControls_module.h"
#include "ovGeom/OvGeomModule.h"
#include "ovImage/OvImageModule.h"
#include "ovModel/GraphicsMagick.h"
#include "ovModel/OvModelModule.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/OvObjectModule.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovView/OvViewModule.h"

namespace orvo {

XTarget& GetOvControlsModule() { return GetModule_ovControls(); }

void RegisterOvControlsModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterOvPersistStoreModule();
    RegisterOvGeomModule();
    RegisterOvModelModule();
    RegisterOvViewModule();
    RegisterOvImageModule();
    InitialiseGraphicsMagick();
    RegisterTypes_ovControls();
  });
}

void ExitOvControlsModule() {
  // Separate from the registration flag, which stays set: registering again after this shut-down
  // does nothing.
  static std::once_flag once;
  std::call_once(once, [] {
    ExitOvObjectModule();
    ShutDownModelModule();
    ShutDownViewModule();
    ShutDownImageModule();
  });
}

}  // namespace orvo
