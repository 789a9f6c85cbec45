#include "Tessel/shell/Toolkit.h"

#include <wx/msgdlg.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "ovUtils/Trace.h"
#include "ovView/ModalScope.h"

namespace orvo {
namespace {

std::mutex mutex;
std::function<bool()> starter;
std::optional<bool> have;
MessageBoxSink sink;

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
    wxMessageBox(wxString::FromUTF8(text.Data(), size_t(text.Length())),
                 wxString::FromUTF8(caption.Data(), size_t(caption.Length())),
                 wxOK | wxCENTRE | (errorIcon ? wxICON_ERROR : wxICON_NONE));
    return;
  }
  std::fprintf(stderr, "%.*s: %.*s\n", int(caption.Length()), caption.Data(), int(text.Length()), text.Data());
  std::fflush(stderr);
  Tracer t;
  t << caption << ": " << text << '\n';
}

}  // namespace orvo
