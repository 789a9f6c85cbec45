/*
 * Registers and shuts down the image module behind separate once-flags, so a repeated registration
 * after shutdown does nothing.
 */
#include "ovImage/OvImageModule.h"

#include <mutex>

#include "ovGeom/OvGeomModule.h"
#include "ovImage/gen/ovImage_module.h"
#include "ovModel/OvModelModule.h"
#include "ovObject/OvObjectModule.h"

namespace orvo {

XTarget& GetImageModule() { return GetModule_ovImage(); }

void RegisterOvImageModule() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished registering.
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterTypes_ovImage();
    GetImageModule();
  });
}

void ShutDownImageModule() {
  static std::once_flag once;
  // If a step throws, the flag stays unset and the next call repeats all three.
  std::call_once(once, [] {
    ExitOvObjectModule();
    ShutDownGeomModule();
    ShutDownModelModule();
  });
}

}  // namespace orvo
