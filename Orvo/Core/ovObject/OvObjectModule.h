// Module ovObject: the object runtime's own module, and the process-wide
// thread pool that its registration creates.
#pragma once

namespace orvo {

class IThreadPool;
class XTarget;

// The module object, created on first use.
XTarget& GetOvObjectModule();

// Registers the module's reflected types and creates the process's thread
// pool. Every other module's registration calls it first; only the first
// call does anything.
void RegisterOvObjectModule();

// Stops and frees the thread pool (its workers finish the queued tasks
// first). Every module's exit calls it; only the first call does anything.
void ExitOvObjectModule();

// The process's thread pool: null before RegisterOvObjectModule and after
// ExitOvObjectModule.
IThreadPool* GetTheThreadPool();

}  // namespace orvo
