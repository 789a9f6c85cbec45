// The main of the window tests. Listing the tests (ctest's discovery, which
// may run without a display) starts nothing of the window toolkit. Running
// them starts it once on this thread with an active event loop, sends its
// log to stderr and turns every toolkit assertion into a test failure: the
// toolkit's default for both is a modal message box, which would wait for
// ever under a virtual X server. Text is laid out with the pinned test fonts.
#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/string.h>

#include "guitest/GuiTest.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "wxWidgets assertion \"" << cond.utf8_str().data() << "\" failed in " << func.utf8_str().data()
      << (msg.empty() ? "" : ": ") << msg.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  return orvo::guitest::RunWithWindowToolkit(argc, argv, "The window tests", [] {
    wxSetAssertHandler(&FailOnAssert);
    return RUN_ALL_TESTS();
  });
}
