// The main frame in the test process over a started context: its title,
// menu and status line, the full-screen switch and its key, the Online
// check mark, the About box, and the refusal warning shown once, as a box
// on the X server that a user answers.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "MainFrameFixture.h"
#include "Tessel/shell/EndPointHandler.h"
#include "Tessel/shell/Signals.h"
#include "Tessel/shell/Toolkit.h"
#include "tcp/EndPoint.h"
#include "tcp/SocketErrors.h"
#include "tcp/SocketOperation.h"
#include "ovUtils/Exceptions.h"
#include "ovView/ModalScope.h"

namespace orvo {
namespace {

using guitest::PumpEventsUntil;
using test::Utf8;

using MainFrameSeat = test::MainFrameFixture;

// How deep GTK's own loops are nested (gtk_main_level; no GTK headers here).
unsigned GtkMainLevel() {
  using Level = unsigned (*)();
  static const auto level = reinterpret_cast<Level>(::dlsym(RTLD_DEFAULT, "gtk_main_level"));
  return level != nullptr ? level() : 0;
}

// The boxes shown as the toolkit's modal dialogs (not recorded), for the
// test's life.
struct BoxesOnScreen {
  BoxesOnScreen() {
    SetMessageBoxSink(nullptr);
    SetHaveWindows(true);
  }
  ~BoxesOnScreen() { SetHaveWindows(false); }
};

// The frame's updater ticking with a stop check that fails as a full disk
// makes a transaction fail, for the test's life.
struct FailingTicks {
  explicit FailingTicks(MyFrame& frame) : updater(frame.GetUpdater()) {
    MyFrame::SetStopCheck([this]() -> bool {
      ++ticks;
      throw FileException(ENOSPC, "tessel.js");
    });
    updater.Start(1);
  }
  ~FailingTicks() {
    updater.Stop();
    MyFrame::SetStopCheck({});
  }
  GuiUpdater& updater;
  int ticks = 0;
};

TEST_F(MainFrameSeat, TheFrameHasItsTitleMenuAndStatusLine) {
  EXPECT_EQ(frame_->GetTitle().utf8_string(), "Tessel (Ann)");
  EXPECT_EQ(frame_->GetName().utf8_string(), "frame");
  EXPECT_TRUE(frame_->IsShown());

  wxMenuBar* bar = frame_->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->GetMenuCount(), 1u);
  EXPECT_EQ(bar->GetMenuLabel(0).utf8_string(), "&Settings");
  wxMenu* menu = bar->GetMenu(0);
  struct Item {
    int id;
    std::string label;
    wxItemKind kind;
  };
  const std::vector<Item> expected = {{2, "&Online", wxITEM_CHECK},
                                      {3, "&About...", wxITEM_NORMAL},
                                      {wxID_SEPARATOR, "", wxITEM_SEPARATOR},
                                      {1, "E&xit", wxITEM_NORMAL}};
  ASSERT_EQ(menu->GetMenuItemCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const wxMenuItem* item = menu->FindItemByPosition(i);
    EXPECT_EQ(item->GetKind(), expected[i].kind);
    if (expected[i].kind == wxITEM_SEPARATOR) continue;
    EXPECT_EQ(item->GetId(), expected[i].id);
    EXPECT_EQ(item->GetItemLabel().utf8_string(), expected[i].label);
    EXPECT_TRUE(item->GetHelp().empty());
  }

  wxStatusBar* status = frame_->GetStatusBar();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetFieldsCount(), 4);
  EXPECT_EQ(status->GetName().utf8_string(), "status_line");
  EXPECT_TRUE(PumpEventsUntil([&] { return status->GetStatusText(0) == "Network connections: 0"; }));

  // Without an end point the Online item is unchecked.
  EXPECT_FALSE(context_->IsOnline());
  frame_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  EXPECT_FALSE(menu->IsChecked(kCmdOnline));

  // The check follows the state as the menu opens (the toolkit tells the
  // menu's window), whatever windows take part in idle-time updates.
  menu->Check(kCmdOnline, true);
  wxMenuEvent opened(wxEVT_MENU_OPEN, 0, menu);
  wxMenu::ProcessMenuEvent(menu, opened, menu->GetWindow());
  EXPECT_FALSE(menu->IsChecked(kCmdOnline));
}

// Full screen, the canvas covers the whole screen from its top left corner
// (on a display without a window manager too, where the library's own
// full-screen mode once left the window as far above and left of the
// screen as it had stood inside it, with the room's back and settings
// buttons out of reach).
TEST_F(MainFrameSeat, TheFrameOpensFullScreenAndAltReturnSwitches) {
  const wxRect screen(wxPoint(0, 0), wxGetDisplaySize());
  const auto covered = [&] { return canvas_->GetScreenRect().Contains(screen); };
  EXPECT_TRUE(frame_->IsFullScreen());
  EXPECT_TRUE(PumpEventsUntil(covered)) << canvas_->GetScreenRect().x << "," << canvas_->GetScreenRect().y;
  frame_->ToggleFullScreen();
  EXPECT_FALSE(frame_->IsFullScreen());
  EXPECT_TRUE(PumpEventsUntil([&] { return !covered(); }));
  frame_->ToggleFullScreen();
  EXPECT_TRUE(frame_->IsFullScreen());
  EXPECT_TRUE(PumpEventsUntil(covered)) << canvas_->GetScreenRect().x << "," << canvas_->GetScreenRect().y;

  struct Key {
    const char* what;
    wxEventType type;
    int code;
    bool alt, control, shift;
    bool toggles;
  };
  const Key keys[] = {
      {"Alt+Return", wxEVT_KEY_DOWN, WXK_RETURN, true, false, false, true},
      {"Ctrl+Alt+Return", wxEVT_KEY_DOWN, WXK_RETURN, true, true, false, false},
      {"Shift+Alt+Return", wxEVT_KEY_DOWN, WXK_RETURN, true, false, true, false},
      {"Return", wxEVT_KEY_DOWN, WXK_RETURN, false, false, false, false},
      {"Alt+Space", wxEVT_KEY_DOWN, WXK_SPACE, true, false, false, false},
      {"Alt+Return released", wxEVT_KEY_UP, WXK_RETURN, true, false, false, false},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.what);
    wxKeyEvent e(k.type);
    e.m_keyCode = k.code;
    e.SetAltDown(k.alt);
    e.SetControlDown(k.control);
    e.SetShiftDown(k.shift);
    EXPECT_EQ(IsFullScreenKey(e), k.toggles);
  }
}

TEST_F(MainFrameSeat, ARefusalIsShownOnceAtTheNextTick) {
  EndPointHandler& client = context_->GetClientHandler();
  client.OnError(nullptr, nullptr, CEK_Read, SOP_ReadBadMessage, kWsaEProtoNoSupport);
  ASSERT_EQ(client.GetClientState(), CS_ProtocolRefused);
  ASSERT_TRUE(PumpEventsUntil([&] { return !boxes_.empty(); }));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Error running Tessel");
  EXPECT_TRUE(boxes_[0].errorIcon);
  EXPECT_EQ(boxes_[0].text.rfind("A connection to the quolvex server was rejected because this tessel client version "
                                 "0.31 is out of date and needs to be upgraded to the latest version.\n\n",
                                 0),
            0u);
  EXPECT_NE(boxes_[0].text.find("\n\nThere is no need to uninstall the old version when upgrading."),
            std::string::npos);

  // Later ticks show nothing more.
  for (int tick = 0; tick < 3; ++tick) frame_->UpdateStatus();
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(Utf8(RefusalText(CS_DataSetRefused, xstring("/home/cleo/.local/share/Quolvex/OrvoTessel/tessel.js"))),
            "A connection to the quolvex server was rejected because the server database has been regenerated.\n\n"
            "You need to exit the software, delete the local database and restart the tessel client.\n\n"
            "To delete the local database delete the file\n/home/cleo/.local/share/Quolvex/OrvoTessel/tessel.js");
}

// A tick marks itself quiet when it changed nothing, so that the program's
// application object drops the idle pass the toolkit asks for after it; a
// tick that showed something or closed the frame is never quiet.
TEST_F(MainFrameSeat, OnlyATickThatChangesNothingIsQuiet) {
  GuiUpdater& updater = frame_->GetUpdater();
  updater.Stop();  // ticked by hand from here on
  updater.TakeQuietTick();
  updater.Notify();  // the count shown since the frame was built
  EXPECT_TRUE(updater.TakeQuietTick());
  EXPECT_FALSE(updater.TakeQuietTick()) << "taken once";

  EndPointHandler& client = context_->GetClientHandler();
  client.OnError(nullptr, nullptr, CEK_Read, SOP_ReadBadMessage, kWsaEProtoNoSupport);
  updater.Notify();
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_FALSE(updater.TakeQuietTick()) << "the refusal was shown";
  updater.Notify();
  EXPECT_TRUE(updater.TakeQuietTick());

  MyFrame::SetStopCheck([] { return true; });
  struct NoStopCheck {
    ~NoStopCheck() { MyFrame::SetStopCheck({}); }
  } reset;
  updater.Notify();
  EXPECT_FALSE(updater.TakeQuietTick()) << "the frame was closed";
  EXPECT_TRUE(PumpEventsUntil([&] { return !wxTopLevelWindows.Find(frame_); }));
  frame_ = nullptr;
}

TEST_F(MainFrameSeat, AboutNamesTheProgramAndItsVersion) {
  wxCommandEvent about(wxEVT_MENU, kCmdAbout);
  frame_->ProcessWindowEvent(about);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "OrvoTessel 0.31");
  EXPECT_EQ(boxes_[0].caption, "About Tessel");
  EXPECT_FALSE(boxes_[0].errorIcon);
}

// Without the recording sink the boxes are the toolkit's modal dialogs: the
// About box returns once answered, and the refusal's box comes up from the
// updater's tick.
TEST_F(MainFrameSeat, TheBoxesAreDialogsOnTheScreen) {
  BoxesOnScreen boxes;
  guitest::DialogDriver driver;
  driver.When("About Tessel", guitest::Press(WXK_RETURN), WXK_RETURN);
  driver.When("Error running Tessel", guitest::Press(WXK_RETURN), WXK_RETURN);
  driver.Begin();
  wxCommandEvent about(wxEVT_MENU, kCmdAbout);
  frame_->ProcessWindowEvent(about);
  EXPECT_EQ(driver.Answered(), std::vector<std::string>{"About Tessel"});

  EndPointHandler& client = context_->GetClientHandler();
  client.OnError(nullptr, nullptr, CEK_Read, SOP_ReadBadMessage, kWsaEProtoNoSupport);
  EXPECT_TRUE(PumpEventsUntil([&] { return driver.Done(); }));
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(driver.Answered(), (std::vector<std::string>{"About Tessel", "Error running Tessel"}));
}

// SIGTERM while a box of the running frame is up closes the box, and the
// frame's stop check then closes the frame. The signal goes to this thread
// alone, which holds it blocked as the program's threads do.
TEST_F(MainFrameSeat, AStopSignalClosesTheShownBoxAndThenTheFrame) {
  SetMessageBoxSink(nullptr);
  SetHaveWindows(true);
  sigset_t terminate, previous;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &terminate, &previous), 0);
  struct Restore {
    sigset_t mask;
    ~Restore() {
      MyFrame::SetStopCheck({});
      SetHaveWindows(false);
      while (WaitForTerminationSignal(0)) {
      }
      pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    }
  } restore{previous};
  MyFrame::SetStopCheck([] { return WaitForTerminationSignal(0); });
  // The driver is made first: making it handles the events waiting.
  guitest::DialogDriver driver;
  driver.Await("About Tessel");
  driver.Begin();
  // The timer runs only inside the box's own loop.
  wxTimer send;
  send.Bind(wxEVT_TIMER, [](wxTimerEvent&) { pthread_kill(pthread_self(), SIGTERM); });
  send.StartOnce(1);
  wxCommandEvent about(wxEVT_MENU, kCmdAbout);
  frame_->ProcessWindowEvent(about);
  EXPECT_FALSE(driver.Missed()) << "the box stayed up after the stop signal";
  EXPECT_TRUE(PumpEventsUntil([&] { return !wxTopLevelWindows.Find(frame_); })) << "the frame stopped";
  frame_ = nullptr;
}

// A stop seen by a tick under a dialog's own loop cancels the dialog and
// leaves the frame alone: the handler that showed the dialog returns into
// the frame when the loop ends (a frame closed there was freed under that
// handler, which crashed as it returned). The first tick after the loop
// closes the frame.
TEST_F(MainFrameSeat, AStopUnderAModalLoopClosesTheFrameOnlyAfterTheLoop) {
  struct Restore {
    ~Restore() { MyFrame::SetStopCheck({}); }
  } restore;
  int checks = 0;
  MyFrame::SetStopCheck([&] { return ++checks == 1; });  // taken once, as a signal is
  GuiUpdater& updater = frame_->GetUpdater();
  {
    const ModalScope modal;
    wxDialog dialog(frame_, wxID_ANY, "Open");
    bool closedUnder = false;
    dialog.CallAfter([&] {
      updater.Notify();
      updater.Notify();
      closedUnder = wxTheApp->IsScheduledForDestruction(frame_);
      if (dialog.IsModal()) dialog.EndModal(wxID_OK);  // not cancelled: the test fails, not hangs
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL) << "the dialog is cancelled";
    EXPECT_FALSE(closedUnder) << "closed under the loop";
  }
  EXPECT_TRUE(wxTopLevelWindows.Find(frame_));
  updater.Notify();
  EXPECT_TRUE(PumpEventsUntil([&] { return !wxTopLevelWindows.Find(frame_); })) << "the frame stopped";
  frame_ = nullptr;
}

// A failure in a tick of the updater, a timer that GTK's loop runs straight
// from its C code, ends the window loop, whose Run throws it again to the
// code that ran the loop (the program's main shows it in its error box and
// stops). It never unwinds through GTK's frames: that leaves GTK's loop
// nested one level deeper for good, and ends the process where a frame of
// the toolkit cannot be unwound.
TEST_F(MainFrameSeat, AFailingTickEndsTheWindowLoopWhichThrowsItAgain) {
  const unsigned level = GtkMainLevel();
  FailingTicks failing(*frame_);
  wxEventLoop loop;
  try {
    loop.Run();
    ADD_FAILURE() << "the loop ended without the failure";
  } catch (const FileException& e) {
    EXPECT_EQ(Utf8(ExceptionText(e)), "File error (tessel.js) : No space left on device");
  }
  EXPECT_EQ(GtkMainLevel(), level);
}

// The error box of a failure that ended the loop runs GTK's own loop, where
// the frame's updater still ticks: a failure there is traced and the box
// stays until it is answered (it used to leave the box and the program's
// report of the first failure, which ended the process).
TEST_F(MainFrameSeat, AFailingTickUnderTheErrorBoxLeavesTheBoxUp) {
  BoxesOnScreen boxes;
  guitest::DialogDriver driver;
  driver.When("Error running Tessel", guitest::Press(WXK_RETURN), WXK_RETURN);
  driver.Begin();
  FailingTicks failing(*frame_);
  EXPECT_NO_THROW(ShowMessageBox(xstring("File error (tessel.js) : No space left on device"),
                                 xstring("Error running Tessel"), true));
  EXPECT_EQ(driver.Answered(), std::vector<std::string>{"Error running Tessel"});
  EXPECT_FALSE(driver.Missed());
  EXPECT_GT(failing.ticks, 0) << "the updater failed under the box";
}

}  // namespace
}  // namespace orvo
