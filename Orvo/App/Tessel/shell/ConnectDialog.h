// The connect dialog: while a fresh local database waits for its first
// data from the server, it shows the program's version, the server and
// how the connection fares, and closes itself when the data has arrived.
#pragma once

#include <functional>

#include "ovUtils/xstring.h"

namespace orvo {

class AppContext;

// The dialog's window title and the ids of its controls.
inline constexpr const char* kConnectDialogTitle = "OrvoTessel client connecting...";
inline constexpr int kConnectVersionId = 1000;
inline constexpr int kConnectServerId = 1001;
inline constexpr int kConnectStatusId = 1002;
// How often the dialog looks at the working set and the handler.
inline constexpr int kConnectTickMs = 100;

// How the wait for the first data ended.
enum class EConnectOutcome {
  Connected,  // the working set holds data
  Cancelled,  // the user pressed Cancel
  Stopped,    // the program was asked to stop (SIGINT, SIGTERM)
};

// Connected when the working set holds data: at once, without a dialog,
// when it held some already; else once it arrives, the dialog shown
// meanwhile (without windows the status is traced as it changes). Cancelled
// by the dialog's button, Stopped when asked to stop (SIGINT or SIGTERM,
// looked for at every tick). Holds no lock between its looks.
EConnectOutcome RunConnectDialog(AppContext& context);
// As above, stopRequested answering whether to stop (given how long it may
// wait for the request, in milliseconds): without windows it is also the
// wait between looks.
EConnectOutcome RunConnectDialog(AppContext& context, const std::function<bool(int32)>& stopRequested);

// The status line for the client handler's state and the connection count.
xstring ConnectStatusText(AppContext& context);

}  // namespace orvo
