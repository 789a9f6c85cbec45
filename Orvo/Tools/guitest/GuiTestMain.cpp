// The main of the window tests. Listing the tests (ctest's discovery, which
// may run without a display) starts nothing of the window toolkit. Running
// them starts it once on this thread with an active event loop, sends its
// log to stderr and turns every toolkit assertion into a test failure: the
// toolkit's default for both is a modal message box, which would wait for
// ever under a virtual X server. Text is laid out with the pinned test fonts.
// A pointer button a seat test left down is released after it.
#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/string.h>

#include <cstdio>
#include <string_view>

#include "guitest/GuiTest.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str().data(), line)
      << "wxWidgets assertion \"" << cond.utf8_str().data() << "\" failed in " << func.utf8_str().data()
      << (msg.empty() ? "" : ": ") << msg.utf8_str().data();
}

// A seat test that failed while it held a pointer button down leaves it
// down in the X server: released after each seat test, so that every test
// starts with no button down. Only seat suites press buttons, and nothing
// runs beside them; a test of another suite may run beside the end-to-end
// test, whose program may hold a button down for a drag.
class ReleaseHeldButtons final : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo& test) override {
    if (!std::string_view(test.test_suite_name()).ends_with("Seat")) return;
    if (orvo::guitest::ReleasePointerButtons())
      std::fprintf(stderr, "%s.%s ended with a pointer button down; released\n", test.test_suite_name(), test.name());
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  return orvo::guitest::RunWithWindowToolkit(argc, argv, "The window tests", [] {
    wxSetAssertHandler(&FailOnAssert);
    testing::UnitTest::GetInstance()->listeners().Append(new ReleaseHeldButtons);
    return RUN_ALL_TESTS();
  });
}
