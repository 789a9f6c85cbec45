#include "ovOperation/OvOperationModule.h"

#include <mutex>

#include "ovObject/OvObjectModule.h"
#include "ovOperation/HistoryMaps.h"
#include "ovOperation/OperationCallbacks.h"
#include "ovOperation/gen/FieldIdToVectorInsertionsAndDeletionsMapLeafNode.h"
#include "ovOperation/gen/FieldIdToVectorInsertionsMapLeafNode.h"
#include "ovOperation/gen/ovOperation_module.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/OvPersistStoreModule.h"

namespace orvo {

XTarget& GetOvOperationModule() { return GetModule_ovOperation(); }

void RegisterOvOperationModule() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterOvPersistStoreModule();
    RegisterTypes_ovOperation();
    // A vector's history may hold millions of runs: the store's writers
    // write it from a copy, without the space's lock.
    RegisterRecordCopier(FieldIdToVectorInsertionsAndDeletionsMapLeafNode::Record(),
                         &CopyForWritingOf<FieldIdToVectorInsertionsAndDeletionsMapLeafNode>);
    RegisterRecordCopier(FieldIdToVectorInsertionsMapLeafNode::Record(),
                         &CopyForWritingOf<FieldIdToVectorInsertionsMapLeafNode>);
    // Over the store's hook, which it forwards to.
    InstallOperationCallbacks();
  });
}

void ExitOvOperationModule() {
  static std::once_flag once;
  std::call_once(once, [] { ExitOvObjectModule(); });
}

}  // namespace orvo
