// The process's one initialisation of GraphicsMagick. Its headers stay in
// the sources that call it.
#pragma once

namespace orvo {

// Initialises GraphicsMagick once per process, without its signal handlers
// (the program keeps its own). Every caller of GraphicsMagick calls it
// first; later calls return at once. A failure raises MagickException.
void InitialiseGraphicsMagick();

}  // namespace orvo
