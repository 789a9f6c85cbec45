// The process's one initialisation of GraphicsMagick. Its headers stay in
// the sources that call it.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

// Limits on what GraphicsMagick may spend on images, set where it is
// initialised. Images come from files and from peers, so a small file that
// declares a huge picture is refused before its pixels are allocated.
// A side longer than the largest texture that the software renderer takes:
inline constexpr int64 kMagickMaxImageSide = 16384;
inline constexpr int64 kMagickMaxImagePixels = 40'000'000;
// Bytes of pixel cache in memory, memory-mapped, and on disk, over all
// images of the process together.
inline constexpr int64 kMagickMemoryLimit = int64{2} << 30;
inline constexpr int64 kMagickMapLimit = int64{2} << 30;
inline constexpr int64 kMagickDiskLimit = int64{4} << 30;

// Initialises GraphicsMagick once per process, without its signal handlers
// (the program keeps its own), and sets the limits above. Every caller of
// GraphicsMagick calls it first; later calls return at once. A failure
// raises MagickException.
void InitialiseGraphicsMagick();

}  // namespace orvo
