/*
 * Exposes the generated module object and registers its types once per process, after the object
 * runtime's module.
 */
#include "ovRmi/OvRmiModule.h"

#include <mutex>

#include "ovObject/OvObjectModule.h"
#include "ovRmi/gen/ovRmi_module.h"

namespace orvo {

XTarget& GetOvRmiModule() { return GetModule_ovRmi(); }

void RegisterOvRmiModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterTypes_ovRmi();
  });
}

}  // namespace orvo
