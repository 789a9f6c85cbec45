// Module Tessel ("Orvo/App/Tessel"): the application.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use.
XTarget& GetTesselModule();

// Registers the modules the application builds on (the framework's and the
// application's model types), then the module's types and the adapters that
// give model classes their activity and decorator interfaces, row by row.
// Only the first call does anything.
void RegisterTesselModule();

}  // namespace orvo
