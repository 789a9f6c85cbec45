// Module ovWorkingSetIpc ("Orvo/Core/ovWorkingSetIpc"): working-set sessions
// and the services their peers call.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use.
XTarget& GetOvWorkingSetIpcModule();

// Registers the modules this one builds on (ovObject, ovPersistStore, the
// replication engine, then ovRmi), then its reflected types (MwsipcSession,
// IMwsipcSessionHandler, TWorkingSetId, IReservedSiteIdsService,
// WsipcHostInfo), then the stub and skeleton factories of
// IReservedSiteIdsService. Only the first call does anything.
void RegisterOvWorkingSetIpcModule();

// Runs the exits of the modules it registered (which stops the object
// runtime's thread pool). Only the first call does anything.
void ExitOvWorkingSetIpcModule();

}  // namespace orvo
