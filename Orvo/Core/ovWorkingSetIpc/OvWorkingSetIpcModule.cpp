/*
 * Registers and shuts down the module, each behind a once flag of its own.
 */
#include "ovWorkingSetIpc/OvWorkingSetIpcModule.h"

#include <mutex>

#include "ovObject/OvObjectModule.h"
#include "ovOperation/OvOperationModule.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovRmi/OvRmiModule.h"
#include "ovWorkingSetIpc/ReservedSiteIdsService.h"
#include "ovWorkingSetIpc/gen/ovWorkingSetIpc_module.h"

namespace orvo {

XTarget& GetOvWorkingSetIpcModule() { return GetModule_ovWorkingSetIpc(); }

void RegisterOvWorkingSetIpcModule() {
  static std::once_flag once;
  // A second thread that calls meanwhile waits in call_once until the first has finished, so the
  // types and factories are registered when either returns.
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterOvPersistStoreModule();
    RegisterOvOperationModule();
    RegisterOvRmiModule();
    RegisterTypes_ovWorkingSetIpc();
    RegisterReservedSiteIdsServiceFactories();
  });
}

void ExitOvWorkingSetIpcModule() {
  static std::once_flag once;
  std::call_once(once, [] { ExitOvOperationModule(); });
}

}  // namespace orvo
