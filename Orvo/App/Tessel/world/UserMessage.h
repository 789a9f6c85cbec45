// How a layer below the shell tells the user that something they asked for
// failed (a drawing's Ctrl+C that wrote nothing): in a box with the error
// icon, which the shell registers with the module; without one (the lower
// layers' tests alone) the text goes to the trace.
#pragma once

#include "ovUtils/xstring.h"

namespace orvo {

using UserErrorBox = void (*)(const xstring& text, const xstring& caption);
void SetUserErrorBox(UserErrorBox box);

// Shows the box and returns when it is closed (the object-space lock let go
// meanwhile), or traces "caption: text".
void TellTheUser(const xstring& text, const xstring& caption);

}  // namespace orvo
