// The program's one top-level window: the application object MyApp, which
// builds the main frame when the program's windows start and turns
// Alt+Return into the full-screen switch, and MyFrame, whose whole client
// area is the OpenGL canvas showing the browser's root view, with its
// Settings menu (Online, About, Exit), its status line and its 100 ms
// updater, which shows the connection count, warns once when the server
// refused this client, and closes the frame when SIGINT or SIGTERM came.
//
// GUI thread only. The updater reads the connection count and the client
// state without a lock (the completion workers write them).
#pragma once

#include <wx/app.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <functional>
#include <utility>

#include "ovUtils/xstring.h"

namespace orvo {

class AppContext;
class wxGLCanvasForView;
class MyFrame;

// The menu commands of the frame.
enum EMainFrameCommand { kCmdExit = 1, kCmdOnline = 2, kCmdAbout = 3 };

// The status line's updater: every tick it updates the frame's status.
class GuiUpdater final : public wxTimer {
 public:
  explicit GuiUpdater(MyFrame* frame) : wxTimer(), frame_(frame) {}
  void Notify() override;
  // True once after a tick that changed nothing: no stop, the status line
  // as it was, no box shown (see MyApp::WakeUpIdle).
  bool TakeQuietTick() { return std::exchange(quiet_, false); }

 private:
  MyFrame* frame_;
  bool quiet_ = false;
  bool stopping_ = false;  // a stop seen, the frame not closed yet
};

class MyFrame final : public wxFrame {
 public:
  static constexpr int kUpdatePeriodMs = 100;

  MyFrame(const wxString& title, const wxPoint& pos, const wxSize& size, AppContext* context);
  ~MyFrame() override;

  // The status line's field 0 reads "Network connections: <n>" (written
  // when n changes); the first refusal by the server (client state 1 or 2)
  // is shown once per process. True when it wrote or showed anything.
  bool UpdateStatus();
  GuiUpdater& GetUpdater() { return updater_; }
  // Leaves full-screen mode, or enters it with every decoration hidden.
  void ToggleFullScreen();

  // Where SIGINT and SIGTERM are looked for at each tick (the program's
  // entry: whether its watch on them saw one); true closes the frame.
  // Unset, nothing is looked for.
  static void SetStopCheck(std::function<bool()> check);
  // Forgets that a refusal was shown (tests).
  static void ResetWarningShown();

 private:
  void OnExit(wxCommandEvent& e);
  void OnAbout(wxCommandEvent& e);
  void OnOnline(wxCommandEvent& e);
  void OnUpdateOnline(wxUpdateUIEvent& e);

  GuiUpdater updater_;
  AppContext* context_;
  // The count field 0 shows (-1: none yet).
  int shownConnections_ = -1;

  friend class GuiUpdater;
  wxDECLARE_EVENT_TABLE();
};

class MyApp final : public wxApp {
 public:
  // The context comes before OnInit (the entry sets it once it started).
  void SetContext(AppContext* context) { context_ = context; }
  AppContext* GetContext() const { return context_; }
  MyFrame* GetFrame() const { return frame_; }
  wxGLCanvasForView* GetCanvas() const { return canvas_; }
  // The frame is going: neither it nor its canvas is kept any longer.
  void ForgetFrame(MyFrame* frame) {
    if (frame_ == frame) frame_ = nullptr, canvas_ = nullptr;
  }

  // Builds the frame over the browser's root view, shows it, then makes it
  // full screen. Always true.
  bool OnInit() override;
  // Return with exactly Alt toggles the frame's full-screen mode.
  int FilterEvent(wxEvent& event) override;
  // The toolkit asks for an idle pass after every timer tick, on top of
  // the one it makes for any event or queued work. After a tick of the
  // frame's updater that changed nothing, that pass would find nothing to
  // do, and the request is dropped: at rest the loop then wakes once per
  // tick instead of twice.
  void WakeUpIdle() override;

 private:
  AppContext* context_ = nullptr;
  MyFrame* frame_ = nullptr;
  wxGLCanvasForView* canvas_ = nullptr;
};

// Builds the main frame over the context's browser, as OnInit does: the
// frame titled "Tessel (<local user's name>)" at (50, 50), 800 x 600, whose
// canvas shows the browser's root view (also the users' root view), shown,
// then made full screen. Under the caller's Transaction lock.
MyFrame* BuildMainFrame(AppContext* context, wxGLCanvasForView*& canvas);
// Whether the key event is the full-screen key: Return with exactly Alt.
bool IsFullScreenKey(const wxKeyEvent& event);

// The text of a refusal by the server for the client state (1: this
// client is out of date, 2: the server's data set was made anew, which
// tells how to delete the local database at the path); empty for any other
// state.
xstring RefusalText(int32 state, const xstring& storePath);

}  // namespace orvo
