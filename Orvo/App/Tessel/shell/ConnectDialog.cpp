/*
 * Waits until the working set holds its first data, the user cancels or a stop is requested.
 * RunConnectDialog answers at once if data is there; otherwise it runs a modal dialog polled by a
 * timer, or a plain loop when there are no windows. Both ways share HoldsData for the check and
 * ConnectStatusText for the status, and both look for data before they look for a stop request.
 */
#include "Tessel/shell/ConnectDialog.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "Tessel/shell/AppContext.h"
#include "Tessel/world/Environment.h"
#include "Tessel/shell/Signals.h"
#include "Tessel/shell/Toolkit.h"
#include "ovObject/CSpaceLock.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Trace.h"
#include "tcp/SocketOperation.h"

namespace orvo {
namespace {

bool HoldsData(AppContext& context) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // A single entry in the history buffer is enough to count as data.
  return context.GetWorkingSet()->HistoryBufferSize() >= 1;
}

wxString ToWx(const xstring& s) { return wxString::FromUTF8(s.Data(), size_t(s.Length())); }

xstring VersionLine() { return xstring("OrvoTessel Version ") + xstring(kProgramVersionText); }

xstring ServerLine(AppContext& context) {
  StringTextWriter w;
  w << "Connecting to server : " << context.Config().remoteHostName << " port " << context.Config().remotePort;
  return w.ToXString();
}

// The dialog of the connection, laid out in dialog units.
class ConnectDialogWindow final : public wxDialog {
 public:
  ConnectDialogWindow(AppContext& context, const std::function<bool(int32)>& stopRequested)
      : wxDialog(nullptr, wxID_ANY, kConnectDialogTitle, wxDefaultPosition, wxDefaultSize, wxCAPTION),
        context_(context),
        stopRequested_(stopRequested),
        timer_(this) {
    SetClientSize(ConvertDialogToPixels(wxSize(186, 110)));
    const wxImage icon = LoadIcon();
    if (icon.IsOk())
      new wxStaticBitmap(this, 100, wxBitmap(icon), ConvertDialogToPixels(wxPoint(7, 7)), wxSize(32, 32));
    Text(kConnectVersionId, wxPoint(37, 10), wxSize(142, 20), ToWx(VersionLine()));
    Text(kConnectServerId, wxPoint(7, 40), wxSize(172, 20), ToWx(ServerLine(context)));
    status_ = Text(kConnectStatusId, wxPoint(7, 55), wxSize(172, 35), wxString());
    // Needs no handler here: wxDialog itself ends the modal loop with wxID_CANCEL when a button of
    // that id is pressed.
    new wxButton(this, wxID_CANCEL, "Cancel", ConvertDialogToPixels(wxPoint(129, 91)),
                 ConvertDialogToPixels(wxSize(50, 14)));
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
    Centre();
    timer_.Start(kConnectTickMs);
  }

 private:
  static wxImage LoadIcon() {
    const xstring path = BuiltInIconPath();
    // LoadFile can read a PNG only with its handler registered; the check keeps a second dialog
    // from adding another. wxWidgets owns the handler from then on.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    wxImage image;
    // Silences wxWidgets' own error report while the icon loads; if that fails, the dialog simply
    // appears without a picture.
    wxLogNull quiet;
    if (!image.LoadFile(ToWx(path), wxBITMAP_TYPE_PNG)) return wxImage();
    return image.Scale(32, 32, wxIMAGE_QUALITY_HIGH);
  }

  wxStaticText* Text(int id, wxPoint at, wxSize size, const wxString& label) {
    // The fixed size matters for the status control, whose label changes between one and several
    // lines. The parent window deletes the control.
    return new wxStaticText(this, id, label, ConvertDialogToPixels(at), ConvertDialogToPixels(size),
                            wxST_NO_AUTORESIZE);
  }

  void Tick() {
    if (HoldsData(context_)) {
      // The timer is stopped before EndModal, so that no further tick tries to end the dialog a
      // second time.
      timer_.Stop();
      EndModal(wxID_OK);
      return;
    }
    // Passes 0 because this runs on the window's thread, where waiting would freeze the dialog;
    // the timer sets the pace instead.
    if (stopRequested_(0)) {
      timer_.Stop();
      EndModal(wxID_ABORT);
      return;
    }
    const wxString status = ToWx(ConnectStatusText(context_));
    // Setting the label only when it differs avoids a repaint every 100 ms.
    if (status_->GetLabel() != status) status_->SetLabel(status);
  }

  AppContext& context_;
  // A reference, so the caller's function must outlive the dialog; RunConnectDialog keeps it alive
  // across ShowModal.
  const std::function<bool(int32)>& stopRequested_;
  wxTimer timer_;
  wxStaticText* status_ = nullptr;
};

EConnectOutcome RunHeadless(AppContext& context, const std::function<bool(int32)>& stopRequested) {
  // ConnectStatusText always writes something, so the empty start makes the first status appear in
  // the trace.
  xstring shown;
  for (;;) {
    if (HoldsData(context)) return EConnectOutcome::Connected;
    const xstring status = ConnectStatusText(context);
    if (status != shown) {
      Tracer t;
      t << "Connecting: " << status << '\n';
      shown = status;
    }
    // This call is also the loop's only pause: a function that answers false without waiting would
    // make the loop spin.
    if (stopRequested(kConnectTickMs)) return EConnectOutcome::Stopped;
  }
}

}  // namespace

xstring ConnectStatusText(AppContext& context) {
  const EndPointHandler& client = context.GetClientHandler();
  StringTextWriter w;
  // The order sets the priority: a refused protocol hides the last error, and a recorded error
  // hides the connection count, so the error shows even while a connection is counted.
  if (client.GetClientState() == CS_ProtocolRefused) {
    w << "Protocol ID error. You need to upgrade to the latest version of the OrvoTessel client.\n"
         "Get it where you got this one.";
  } else if (client.GetLastErrorOp() != 0) {
    w << "Error: ";
    PrintSocketOpError(w, client.GetLastErrorOp(), client.GetLastErrorCode());
  } else if (context.GetConnectionCount() <= 0) {
    w << "Waiting for connection.";
  } else {
    w << "Connection established.\nDownloading data from the server.\nPlease be patient!";
  }
  return w.ToXString();
}

EConnectOutcome RunConnectDialog(AppContext& context) {
  return RunConnectDialog(context, WaitForTerminationSignal);
}

EConnectOutcome RunConnectDialog(AppContext& context, const std::function<bool(int32)>& stopRequested) {
  if (HoldsData(context)) return EConnectOutcome::Connected;
  if (!HaveWindows()) return RunHeadless(context, stopRequested);
  ConnectDialogWindow dialog(context, stopRequested);
  switch (dialog.ShowModal()) {
    case wxID_OK:
      return EConnectOutcome::Connected;
    case wxID_ABORT:
      return EConnectOutcome::Stopped;
    // Takes wxID_CANCEL and whatever other code the modal loop may end with.
    default:
      return EConnectOutcome::Cancelled;
  }
}

}  // namespace orvo
