// Whether the program shows windows, and its message boxes.
//
// The window toolkit starts when the program first needs it (the first box,
// the connect dialog), never in a service: the program's entry gives the
// starter. Without windows (a service, a start without a display) a box
// goes to stderr and to the trace instead.
#pragma once

#include <functional>

#include "ovUtils/xstring.h"

namespace orvo {

// Whether windows can be shown: the first call runs the starter, when one
// was given, and remembers its answer.
bool HaveWindows();
// The starter that HaveWindows runs once (the entry's: it starts the
// toolkit when a display is there and the program is no service).
void SetWindowStarter(std::function<bool()> starter);
// Sets the answer directly (tests; the entry after stopping the toolkit).
void SetHaveWindows(bool have);

// Shows a box with an OK button, centred, with the error icon when asked;
// returns when it is closed, or once SIGINT or SIGTERM comes (pending, or
// taken while it is shown: the program is stopping). The thread's
// object-space lock is let go while it is shown. Without windows:
// "caption: text" on stderr and in the trace.
void ShowMessageBox(const xstring& text, const xstring& caption, bool errorIcon);

// The caption of the box of a failure that stops or hinders the program.
inline constexpr const char* kErrorRunningCaption = "Error running Tessel";

// Where boxes go instead (tests); null restores the toolkit's boxes.
// Answers the sink it replaced.
using MessageBoxSink = std::function<void(const xstring& text, const xstring& caption, bool errorIcon)>;
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

}  // namespace orvo
