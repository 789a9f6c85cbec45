// Module ovControls ("Orvo/Core/ovControls"): the control toolkit.
#pragma once

namespace orvo {

class XTarget;

// The module object (one version row, "0.0" of 2015-01-01), created on
// first use.
XTarget& GetOvControlsModule();

// Registers the modules the toolkit stands on (ovObject, ovPersistStore,
// ovGeom, ovModel, ovView), makes sure the image module's MagickImage is
// registered and GraphicsMagick initialised, then every reflected type of
// the toolkit, file by file in the module's order (ovControls.ovd). Only
// the first call does anything.
void RegisterOvControlsModule();

// The module's step in the shut-down chain: stops the object runtime's
// thread pool, then shuts down the model, view and image modules, each
// once. Only the first call does anything.
void ExitOvControlsModule();

}  // namespace orvo
