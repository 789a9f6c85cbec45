// Module ovImage ("Orvo/Core/ovImage"): images through GraphicsMagick
// (MagickImage.h). Its one reflected type, MagickImage, is registered by the
// modules that carry images in their values.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use.
XTarget& GetImageModule();

// Registers module ovObject, then MagickImage. Only the first call does
// anything.
void RegisterOvImageModule();

// Shuts down, each once per process, module ovObject (the object runtime's
// thread pool), ovGeom and ovModel. Only the first call does anything.
void ShutDownImageModule();

}  // namespace orvo
