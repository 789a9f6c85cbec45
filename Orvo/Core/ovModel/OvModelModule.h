// Module ovModel ("Orvo/Core/ovModel"): the model value types that views,
// controls and settings share.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use.
XTarget& GetOvModelModule();

// Registers the modules this one builds on (ovObject, ovPersistStore, then
// ovGeom), then every type of this module in its declared order. Only the
// first call does anything.
void RegisterOvModelModule();

// Shuts down the modules that RegisterOvModelModule registered: ovObject
// (which stops the object runtime's thread pool), then ovGeom (the store
// has nothing to shut down). Only the first call does anything.
void ShutDownModelModule();

}  // namespace orvo
