/*
 * Runs the library's start-up and then sets its resource limits inside one call_once, so threads
 * that arrive during the first call wait until the limits are in place.
 */
#include "ovModel/GraphicsMagick.h"

#include <Magick++.h>

#include <mutex>
#include <string>

#include "ovUtils/Exceptions.h"

namespace orvo {

void InitialiseGraphicsMagick() {
  static std::once_flag once;
  std::call_once(once, [] {
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    MagickLib::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, &exception);
    // Warnings rank below ErrorException and let the start-up go on.
    const bool failed = exception.severity >= MagickLib::ErrorException;
    const std::string reason = exception.reason ? exception.reason : "";
    MagickLib::DestroyExceptionInfo(&exception);
    // The record is released before the throw. Leaving call_once by an exception keeps the flag
    // unset, so the next caller tries again.
    if (failed) throw MagickException(xstring(("GraphicsMagick could not be initialised : " + reason).c_str()));
    // Set after the initialisation, which reads its defaults from the
    // environment: these win.
    MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, kMagickMaxImageSide);
    MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, kMagickMaxImageSide);
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, kMagickMaxImagePixels);
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, kMagickMemoryLimit);
    MagickLib::SetMagickResourceLimit(MagickLib::MapResource, kMagickMapLimit);
    MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, kMagickDiskLimit);
  });
}

}  // namespace orvo
