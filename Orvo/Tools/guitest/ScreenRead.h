// What the X server's screen shows, read back through Xlib: for windows
// whose pixels are not the test's OpenGL back buffer (the toolkit's own
// widgets and dialogs).
#pragma once

#include "guitest/Screenshot.h"

namespace orvo::guitest {

// The rectangle of the default screen of the test's display, in 8-bit RGB;
// an empty image when the display can't be opened or the rectangle read.
RgbImage ReadScreen(int x, int y, int width, int height);

}  // namespace orvo::guitest
