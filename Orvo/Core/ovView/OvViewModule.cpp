/*
 * Registers and shuts down the view module together with the modules beneath it, each sequence
 * guarded to run once.
 */
#include "ovView/OvViewModule.h"

#include <mutex>

#include "ovGeom/OvGeomModule.h"
#include "ovImage/OvImageModule.h"
#include "ovModel/OvModelModule.h"
#include "ovObject/GeneratedCode.h"
#include "ovObject/OvObjectModule.h"
#include "ovView/ViewWindowCore.h"
#include "ovView/gen/ovView_module.h"

namespace orvo {

XTarget& GetViewModule() { return GetModule_ovView(); }

void RegisterOvViewModule() {
  static std::once_flag once;
  // call_once makes a concurrent caller wait until the registration is finished; if it throws, a
  // later call runs it again.
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterOvGeomModule();
    RegisterOvModelModule();
    RegisterOvImageModule();
    RegisterTypes_ovView();
    gen::Register(GetViewModule(), GetReflectedClass_wxGLCanvasForView());
  });
}

void ShutDownViewModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    ExitOvObjectModule();
    ShutDownGeomModule();
    ShutDownModelModule();
    ShutDownImageModule();
  });
}

}  // namespace orvo
