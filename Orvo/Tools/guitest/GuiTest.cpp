#include "guitest/GuiTest.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// After the toolkit's headers: X11's macros (None, Bool, Status) would
// clash with their names.
#include <X11/Xlib.h>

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
  const bool shown = PumpEventsUntil([&] {
    int w = 0, h = 0;
    topLevel->GetClientSize(&w, &h);
    return topLevel->IsShownOnScreen() && w > 0 && h > 0;
  });
  if (!shown || !activate || topLevel->IsActive()) return shown;
  // Without a window manager the server gives the keyboard focus only to a
  // viewable window, which the window may not have been when it was shown:
  // asked again now, the keys typed next reach it.
  topLevel->Raise();
  return PumpEventsUntil([&] { return topLevel->IsActive(); });
}

void DestroyAndWait(wxWindow* window) {
  window->Destroy();
  PumpEventsUntil([&] { return !wxPendingDelete.Member(window); });
}

namespace {

// The helpers' own connection to the X server, opened once: it lives as long
// as the process. Null without a display.
Display* OwnDisplay() {
  static Display* const display = XOpenDisplay(nullptr);
  return display;
}

// The pointer buttons the server holds down (its Button1Mask.. bits).
unsigned HeldButtons(Display* display) {
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
  return mask & (Button1Mask | Button2Mask | Button3Mask);
}

}  // namespace

void WarpPointer(int x, int y) {
  Display* const display = OwnDisplay();
  if (display == nullptr) return;
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
  XSync(display, False);
}

bool TurnWheel(int notches) {
  Display* const display = OwnDisplay();
  if (display == nullptr) return false;
  // XTestFakeButtonEvent, looked up once; the project builds against no
  // header of the extension.
  using FakeButtonEvent = int (*)(Display*, unsigned button, int press, unsigned long delay);
  static const FakeButtonEvent fake = []() -> FakeButtonEvent {
    void* const library = dlopen("libXtst.so.6", RTLD_NOW);
    return library ? reinterpret_cast<FakeButtonEvent>(dlsym(library, "XTestFakeButtonEvent")) : nullptr;
  }();
  if (fake == nullptr) return false;
  const unsigned button = notches < 0 ? 4 : 5;
  for (int i = 0; i < std::abs(notches); ++i) {
    fake(display, button, True, CurrentTime);
    fake(display, button, False, CurrentTime);
  }
  XSync(display, False);
  return true;
}

bool ReleasePointerButtons() {
  Display* const display = OwnDisplay();
  if (display == nullptr) return false;
  const unsigned held = HeldButtons(display);
  if (held == 0) return false;
  wxUIActionSimulator sim;
  if (held & Button1Mask) sim.MouseUp(wxMOUSE_BTN_LEFT);
  if (held & Button2Mask) sim.MouseUp(wxMOUSE_BTN_MIDDLE);
  if (held & Button3Mask) sim.MouseUp(wxMOUSE_BTN_RIGHT);
  PumpEventsUntil([&] { return HeldButtons(display) == 0; });
  return true;
}

namespace {

class ToolkitApp : public wxApp {
 public:
  // The command line belongs to the caller.
  bool OnInit() override { return true; }
};

}  // namespace

int RunWithWindowToolkit(int& argc, char** argv, const char* what, const std::function<int()>& body) {
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  UseTestFonts();

  wxApp::SetInstance(new ToolkitApp);
  if (!wxEntryStart(argc, argv)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "%s could not start wxWidgets (DISPLAY=%s); run them under xvfb-run.\n", what,
                 display ? display : "(unset)");
    return 1;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxTheApp->SetExitOnFrameDelete(false);

  int result = 1;
  {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    if (wxTheApp->CallOnInit()) result = body();
    // Windows destroyed last are freed at idle time.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return result;
}

void UseTestFonts() { setenv("FONTCONFIG_FILE", ORVO_TEST_FONTCONFIG_FILE, 1); }

}  // namespace orvo::guitest
