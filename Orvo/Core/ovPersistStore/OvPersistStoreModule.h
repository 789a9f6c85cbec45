// Module ovPersistStore: the persistent object store.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use.
XTarget& GetOvPersistStoreModule();

// Registers the object runtime's module, then this module's reflected types,
// and installs the store's hooks into the object runtime: the operation
// hook (PersistOperationCallbacks.h), the per-type
// operations of persistent references, their printer of values by byte code
// and their serialiser and deserialiser for deltas. Only the first call
// does anything.
void RegisterOvPersistStoreModule();

}  // namespace orvo
