// Module ovOperation: the replication engine.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use.
XTarget& GetOvOperationModule();

// Registers the object runtime's and the object store's modules, then this
// module's reflected types in their order: the history maps and records,
// the working set with its site map and UTRoot (whose map values' type
// operations, a vector of references to IObject, are registered with it),
// the manager, the machine, the connection interface, the vector times,
// their typedefs and the global functions. Only the first call does
// anything.
void RegisterOvOperationModule();

// Stops and frees the process's thread pool when it is still alive. Only
// the first call does anything.
void ExitOvOperationModule();

}  // namespace orvo
