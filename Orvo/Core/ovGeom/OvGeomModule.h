// Module ovGeom ("Orvo/Core/ovGeom"): the geometry value types.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use.
XTarget& GetOvGeomModule();

// Registers module ovObject, then every type of this module in its
// declared order. Only the first call does anything.
void RegisterOvGeomModule();

// The module's step in the shut-down chain of the modules that use it, run
// after ovObject's. The module holds nothing to release.
void ShutDownGeomModule();

}  // namespace orvo
