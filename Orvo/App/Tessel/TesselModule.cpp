#include "Tessel/TesselModule.h"

#include <mutex>

#include "Tessel/Tessel.gen.h"
#include "ovOperation/OvOperationModule.h"
#include "ovTessel/OvTesselModule.h"
#include "ovView/OvViewModule.h"

namespace orvo {

XTarget& GetTesselModule() { return GetModule_Tessel(); }

void RegisterTesselModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterOvOperationModule();
    RegisterOvViewModule();
    RegisterOvTesselModule();
    // The module's types, in the order of its rows: the rows' interfaces and
    // classes are declared in that order (Tessel.ovd); the adapters follow,
    // row by row.
    RegisterTypes_Tessel();
    GetTesselModule();
  });
}

}  // namespace orvo
