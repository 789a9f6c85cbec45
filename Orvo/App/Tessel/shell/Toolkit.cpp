#include "Tessel/shell/Toolkit.h"

#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "Tessel/shell/Signals.h"
#include "ovUtils/Trace.h"
#include "ovView/ModalScope.h"

namespace orvo {
namespace {

std::mutex mutex;
std::function<bool()> starter;
std::optional<bool> have;
MessageBoxSink sink;

// How often a box looks for a stop signal while it is shown.
constexpr int kStopLookMs = 100;

// Ends the toolkit's message dialog as closing its window would (the
// dialog runs GTK's own loop, which the toolkit's EndModal does not end).
void CloseMessageDialog(wxMessageDialog& box) {
  using Respond = void (*)(void* dialog, int response);
  static const auto respond = reinterpret_cast<Respond>(::dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
  constexpr int kResponseDeleteEvent = -4;  // GTK_RESPONSE_DELETE_EVENT
  if (respond != nullptr && box.GetHandle() != nullptr) respond(box.GetHandle(), kResponseDeleteEvent);
}

}  // namespace

bool HaveWindows() {
  std::function<bool()> start;
  {
    std::lock_guard lock(mutex);
    if (have) return *have;
    start = std::move(starter);
    starter = nullptr;
    if (!start) {
      have = false;
      return false;
    }
  }
  const bool started = start();
  std::lock_guard lock(mutex);
  if (!have) have = started;
  return *have;
}

void SetWindowStarter(std::function<bool()> s) {
  std::lock_guard lock(mutex);
  starter = std::move(s);
  have.reset();
}

void SetHaveWindows(bool h) {
  std::lock_guard lock(mutex);
  have = h;
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink s) {
  std::lock_guard lock(mutex);
  MessageBoxSink old = std::move(sink);
  sink = std::move(s);
  return old;
}

void ShowMessageBox(const xstring& text, const xstring& caption, bool errorIcon) {
  MessageBoxSink s;
  {
    std::lock_guard lock(mutex);
    s = sink;
  }
  if (s) {
    s(text, caption, errorIcon);
    return;
  }
  if (HaveWindows()) {
    ModalScope unlocked;
    wxMessageDialog box(nullptr, wxString::FromUTF8(text.Data(), size_t(text.Length())),
                        wxString::FromUTF8(caption.Data(), size_t(caption.Length())),
                        wxOK | wxCENTRE | (errorIcon ? wxICON_ERROR : wxICON_NONE));
    // SIGINT or SIGTERM, pending or taken by the window loop's watch while
    // the box is up, closes it: the program then stops as it would have.
    const uint64 taken = TerminationSignalsTaken();
    wxTimer look;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (TerminationSignalSince(taken)) CloseMessageDialog(box);
    });
    look.Start(kStopLookMs);
    box.ShowModal();
    return;
  }
  std::fprintf(stderr, "%.*s: %.*s\n", int(caption.Length()), caption.Data(), int(text.Length()), text.Data());
  std::fflush(stderr);
  Tracer t;
  t << caption << ": " << text << '\n';
}

}  // namespace orvo
