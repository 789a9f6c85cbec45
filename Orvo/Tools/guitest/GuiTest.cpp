#include "guitest/GuiTest.h"

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cstdlib>

namespace orvo::guitest {

void PumpPendingEvents() {
  wxTheApp->Yield(true);
  wxTheApp->ProcessPendingEvents();
  // Idle processing deletes the windows and objects queued for deletion.
  wxTheApp->ProcessIdle();
}

bool PumpEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    PumpPendingEvents();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    wxMilliSleep(1);
  }
}

bool ShowAndWait(wxTopLevelWindow* topLevel, bool activate) {
  if (activate) {
    topLevel->Show();
    topLevel->Raise();
  } else {
    topLevel->ShowWithoutActivating();
  }
  return PumpEventsUntil([&] {
    int w = 0, h = 0;
    topLevel->GetClientSize(&w, &h);
    return topLevel->IsShownOnScreen() && w > 0 && h > 0;
  });
}

void DestroyAndWait(wxWindow* window) {
  window->Destroy();
  PumpEventsUntil([&] { return !wxPendingDelete.Member(window); });
}

void UseTestFonts() { setenv("FONTCONFIG_FILE", ORVO_TEST_FONTCONFIG_FILE, 1); }

}  // namespace orvo::guitest
