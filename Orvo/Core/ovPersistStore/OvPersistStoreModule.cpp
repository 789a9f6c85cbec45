/*
 * Connects the object runtime to persistent references through plain function pointers. The
 * adapters turn the runtime's untyped reference pointers into PrefBase and pass them on, and
 * registration installs them after both modules' types are registered.
 */
#include "ovPersistStore/OvPersistStoreModule.h"

#include <mutex>

#include "ovObject/OperationCallBacks.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/TypeOps.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/PersistOperationCallbacks.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/gen/ovPersistStore_module.h"

namespace orvo {

namespace {

// The pointer must address a PrefBase, since the cast checks nothing; the same holds for the two
// adapters below.
void PrintPrefByByteCode(TextWriter& w, const void* reference) {
  DeepPrintPref(w, *static_cast<const PrefBase*>(reference));
}

void SerialisePrefInDelta(Archive& ar, const void* reference) {
  SerialisePref(ar, *static_cast<const PrefBase*>(reference));
}

InputArchive DeserialisePrefInDelta(InputArchive in, void* reference) {
  return DeserialisePref(in, *static_cast<PrefBase*>(reference));
}

}  // namespace

XTarget& GetOvPersistStoreModule() { return GetModule_ovPersistStore(); }

void RegisterOvPersistStoreModule() {
  // Concurrent callers wait until the first has finished. If the body throws, the flag stays unset
  // and the next call runs it again.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterOvObjectModule();
    RegisterTypes_ovPersistStore();
    RegisterBPlusTreeClasses();
    SetOperationCallBacks(&GetPersistOperationCallbacks());
    InstallPrefTypeOps(&GetPrefTypeOps());
    SetPrefPrinter(&PrintPrefByByteCode);
    InstallPrefDeltaSerialiser(&SerialisePrefInDelta);
    InstallPrefDeltaDeserialiser(&DeserialisePrefInDelta);
  });
}

}  // namespace orvo
