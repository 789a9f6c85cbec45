// The main of the window tests. Listing the tests (ctest's discovery, which
// may run without a display) starts nothing of the window toolkit. Running
// them starts it once on this thread with an active event loop, sends its
// log to stderr and turns every toolkit assertion into a test failure: the
// toolkit's default for both is a modal message box, which would wait for
// ever under a virtual X server. Text is laid out with the pinned test fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "guitest/GuiTest.h"

namespace {

class GuiTestApp : public wxApp {
 public:
  // The command line belongs to GoogleTest.
  bool OnInit() override { return true; }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "wxWidgets assertion \"" << cond.utf8_str().data() << "\" failed in " << func.utf8_str().data()
      << (msg.empty() ? "" : ": ") << msg.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  // No desktop session behind the virtual server: settings in memory, no
  // accessibility bus, and X11 (OpenGL windows are GLX windows).
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  orvo::guitest::UseTestFonts();

  wxApp::SetInstance(new GuiTestApp);
  if (!wxEntryStart(argc, argv)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "The window tests could not start wxWidgets (DISPLAY=%s); run them under xvfb-run.\n",
                 display ? display : "(unset)");
    return 1;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxSetAssertHandler(&FailOnAssert);
  wxTheApp->SetExitOnFrameDelete(false);

  int result = 1;
  {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    if (wxTheApp->CallOnInit()) result = RUN_ALL_TESTS();
    // Windows the tests destroyed last are freed at idle time.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
  }
  wxEntryCleanup();
  return result;
}
