// Module ovTessel ("Orvo/App/ovTessel"): the application's model types.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use.
XTarget& GetOvTesselModule();

// Registers the framework modules the application's models build on
// (ovObject, ovPersistStore, ovGeom, ovModel), then every type of this module
// in its declared order. Only the first call does anything.
void RegisterOvTesselModule();

}  // namespace orvo
