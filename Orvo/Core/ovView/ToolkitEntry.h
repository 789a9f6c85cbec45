// Work the window toolkit runs straight from its C code (GTK, GLib): a timer
// whose Notify is our own, a watch on a descriptor, a function posted to the
// GUI thread. An exception must never unwind through those frames: they
// neither pass it on reliably (it ends the process when it meets one that
// cannot be unwound) nor clean up behind it (the toolkit's loop is left in a
// state it never leaves).
//
// AtToolkitEntry runs the work and hands an exception that leaves it to the
// window loop, as the toolkit itself does with an exception of an event
// handler: the application keeps it and the active loop ends, whose Run then
// throws it again to the code that ran the loop (the program's main reports
// it and stops). When no loop runs, or one failure already waits to be
// thrown again, the exception is traced and goes no further. GUI thread only.
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>

#include <utility>

#include "ovUtils/Exceptions.h"
#include "ovUtils/Guarded.h"
#include "ovUtils/Trace.h"

namespace orvo {

// Whether the loop is inside its Run, which throws again what the
// application kept when it returns (the toolkit has no public question for
// it; a loop made active for a yield is not).
inline bool IsInsideRun(const wxEventLoopBase& loop) {
  struct Ask : wxEventLoopBase {
    static bool InsideRun(const wxEventLoopBase& l) { return (l.*&Ask::IsInsideRun)(); }
  };
  return Ask::InsideRun(loop);
}

// Inside a handler of the exception: hands it to the active window loop (see
// above); the entry names the work in the trace when it is dropped.
inline void HandToWindowLoop(const char* entry) noexcept {
  try {
    wxEventLoopBase* const loop = wxEventLoopBase::GetActive();
    if (loop != nullptr && IsInsideRun(*loop) && wxTheApp != nullptr && wxTheApp->StoreCurrentException()) {
      loop->Exit();
      return;
    }
    Tracer t;
    t << entry << " failed";
    WriteCurrentExceptionText(t);
    t << '\n';
  } catch (...) {  // nothing more can be done for it here
  }
}

// Runs work() at an entry from the toolkit; an exception that leaves it is
// handed to the window loop. The result is Guarded's: the work's value, or
// nothing when it failed.
template <class Work>
GuardedResult<Work> AtToolkitEntry(const char* entry, Work&& work) {
  return Guarded(std::forward<Work>(work), [entry] { HandToWindowLoop(entry); });
}

}  // namespace orvo
