// Module ovView ("Orvo/Core/ovView"): the view foundation.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use (no dependencies, no version
// rows).
XTarget& GetViewModule();

// Registers the modules below the view foundation (ovObject, ovGeom,
// ovModel, ovImage), then
// the module's reflected types in their order, the class wxGLCanvasForView
// last. Only the first call does anything.
void RegisterOvViewModule();

// The module's step in the shut-down chain: it holds nothing of its own and
// shuts down the modules below it, each once. Only the first call does
// anything.
void ShutDownViewModule();

}  // namespace orvo
