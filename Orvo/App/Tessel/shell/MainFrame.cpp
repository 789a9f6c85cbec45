#include "Tessel/shell/MainFrame.h"

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/thread.h>

#include <string>
#include <utility>

#include "Tessel/shell/AppContext.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/shell/BrowserView.h"
#include "Tessel/shell/Toolkit.h"
#include "Tessel/world/Environment.h"
#include "Tessel/world/Users.h"
#include "ovObject/CSpaceLock.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/ModalScope.h"
#include "ovView/ToolkitEntry.h"

namespace orvo {
namespace {

constexpr int kStatusFields = 4;

// One flag for both refusals, for the whole process.
bool warningShown = false;
std::function<bool()> stopCheck;

wxString FromUtf8(const xstring& s) { return wxString::FromUTF8(s.Data(), size_t(s.Length())); }

}  // namespace

xstring RefusalText(int32 state, const xstring& storePath) {
  std::string text;
  if (state == CS_ProtocolRefused) {
    text = std::string("A connection to the quolvex server was rejected because this tessel client version ") +
           kProgramVersionText +
           " is out of date and needs to be upgraded to the latest version.\n\n"
           "To upgrade, install the latest version of OrvoTessel from the place you obtained this one.\n\n"
           "There is no need to uninstall the old version when upgrading.";
  } else if (state == CS_DataSetRefused) {
    text =
        "A connection to the quolvex server was rejected because the server database has been regenerated.\n\n"
        "You need to exit the software, delete the local database and restart the tessel client.\n\n";
    return xstring(text.c_str()) + HowToDeleteTheLocalDatabase(storePath);
  }
  return xstring(text.c_str());
}

// ---- the frame

wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_MENU(kCmdExit, MyFrame::OnExit)
  EVT_MENU(kCmdAbout, MyFrame::OnAbout)
  EVT_MENU(kCmdOnline, MyFrame::OnOnline)
  EVT_UPDATE_UI(kCmdOnline, MyFrame::OnUpdateOnline)
wxEND_EVENT_TABLE()

void GuiUpdater::Notify() {
  quiet_ = false;
  AtToolkitEntry("GuiUpdater::Notify", [this] {
    if (stopping_ || (stopCheck && stopCheck())) {
      // Under a box's or a dialog's own loop the frame stays: the handler
      // that showed it returns into the frame when the loop ends, and
      // closing the frame here would have it freed by then. The dialog is
      // cancelled (a message box ends on the stop signal by itself), and
      // the first tick after its loop closes the frame.
      stopping_ = true;
      if (ModalScope::AnyOpen()) {
        for (wxWindow* window : wxTopLevelWindows) {
          auto* dialog = dynamic_cast<wxDialog*>(window);
          if (dialog != nullptr && dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        }
        return;
      }
      Stop();
      frame_->Close(true);
      return;
    }
    quiet_ = !frame_->UpdateStatus();
  });
}

MyFrame::MyFrame(const wxString& title, const wxPoint& pos, const wxSize& size, AppContext* context)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, wxDEFAULT_FRAME_STYLE, "frame"),
      updater_(this),
      context_(context) {
  auto* menu = new wxMenu;
  menu->AppendCheckItem(kCmdOnline, wxGetTranslation("&Online"), wxString());
  menu->Append(kCmdAbout, wxGetTranslation("&About..."), wxString());
  menu->AppendSeparator();
  menu->Append(kCmdExit, wxGetTranslation("E&xit"), wxString());
  auto* bar = new wxMenuBar;
  bar->Append(menu, wxGetTranslation("&Settings"));
  SetMenuBar(bar);
  CreateStatusBar(kStatusFields, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
  updater_.Start(kUpdatePeriodMs, wxTIMER_CONTINUOUS);
  UpdateStatus();
}

MyFrame::~MyFrame() {
  updater_.Stop();
  if (auto* app = dynamic_cast<MyApp*>(wxApp::GetInstance())) app->ForgetFrame(this);
}

void MyFrame::SetStopCheck(std::function<bool()> check) { stopCheck = std::move(check); }
void MyFrame::ResetWarningShown() { warningShown = false; }

bool MyFrame::UpdateStatus() {
  bool shown = false;
  if (!warningShown) {
    const int32 state = context_->GetClientHandler().GetClientState();
    if (state == CS_ProtocolRefused || state == CS_DataSetRefused) {
      warningShown = true;
      shown = true;
      ShowMessageBox(RefusalText(state, context_->GetStorePath()), xstring(kErrorRunningCaption), true);
    }
  }
  // Written when the count changes: the same text again, ten times a
  // second, would cost its formatting and the lock for nothing.
  const int count = int(context_->GetConnectionCount());
  if (count == shownConnections_) return shown;
  shownConnections_ = count;
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  SetStatusText(wxString::Format("Network connections: %d", count), 0);
  return true;
}

void MyFrame::ToggleFullScreen() {
  const bool enter = !IsFullScreen();
  ShowFullScreen(enter, wxFULLSCREEN_ALL);
  // On a display without a window manager the library goes full screen by
  // itself, moving the window by minus its place within its parent, which
  // is the screen there: a frame at (50, 50) ended at (-50, -50), its top
  // and left edges (the room's back and settings buttons) off the screen.
  // The window's client area belongs at the screen's corner. (With a window
  // manager the client area still lies inside the screen at this point,
  // and the manager makes it cover the screen.)
  if (!enter) return;
  const wxPoint origin = ClientToScreen(wxPoint(0, 0));
  if (origin.x < 0 || origin.y < 0) Move(0, 0);
}

void MyFrame::OnExit(wxCommandEvent&) { Close(true); }

void MyFrame::OnAbout(wxCommandEvent&) {
  ShowMessageBox(xstring((std::string("OrvoTessel ") + kProgramVersionText).c_str()), xstring("About Tessel"),
                 false);
}

void MyFrame::OnOnline(wxCommandEvent&) { context_->ToggleOnline(); }

void MyFrame::OnUpdateOnline(wxUpdateUIEvent& e) { e.Check(context_->IsOnline()); }

// ---- the application

MyFrame* BuildMainFrame(AppContext* context, wxGLCanvasForView*& canvas) {
  // No window of ours handles idle events, and the one update-UI handler
  // (the Online check) is for a menu, which the library updates as it opens.
  // By default every idle pass (ten a second, after each tick of the
  // status line's timer) would send both events to every window.
  wxIdleEvent::SetMode(wxIDLE_PROCESS_SPECIFIED);
  wxUpdateUIEvent::SetMode(wxUPDATE_UI_PROCESS_SPECIFIED);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  xstring name;
  Users* users = context->GetArena() != nullptr ? context->GetArena()->GetUsers() : nullptr;
  if (users != nullptr && users->GetLocalUser() != nullptr) name = users->GetLocalUser()->GetName();
  const wxString title = "Tessel (" + FromUtf8(name) + ")";
  auto* frame = new MyFrame(title, wxPoint(50, 50), wxSize(800, 600), context);
  canvas = new wxGLCanvasForView(frame, wxGLCanvasForView::kMainFrameAttributes);
  const ptr<IView> root = CreateBrowserView(context->GetBrowser());
  if (users != nullptr) users->SetRootView(root);
  canvas->SetRootView(root, {800.0, 600.0});
  sizer->Add(canvas, 1, wxEXPAND, 0);
  frame->SetSizer(sizer);
  frame->Show(true);
  frame->ToggleFullScreen();
  return frame;
}

bool IsFullScreenKey(const wxKeyEvent& event) {
  return event.GetEventType() == wxEVT_KEY_DOWN && event.GetKeyCode() == WXK_RETURN &&
         event.GetModifiers() == wxMOD_ALT;
}

bool MyApp::OnInit() {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  frame_ = BuildMainFrame(context_, canvas_);
  return true;
}

void MyApp::WakeUpIdle() {
  // The toolkit calls this right after the updater's Notify returns; other
  // threads call it too, and never consume the updater's mark.
  if (wxThread::IsMain() && frame_ != nullptr && frame_->GetUpdater().TakeQuietTick()) return;
  wxApp::WakeUpIdle();
}

int MyApp::FilterEvent(wxEvent& event) {
  if (event.GetEventType() == wxEVT_KEY_DOWN && frame_ != nullptr &&
      IsFullScreenKey(static_cast<const wxKeyEvent&>(event))) {
    frame_->ToggleFullScreen();
    return Event_Processed;
  }
  return Event_Skip;
}

}  // namespace orvo
