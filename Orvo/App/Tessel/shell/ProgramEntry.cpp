#include "Tessel/shell/ProgramEntry.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>
#include <wx/init.h>

#include <boost/filesystem/path.hpp>
#include <boost/locale/generator.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <optional>
#include <thread>

#include "Tessel/shell/AppContext.h"
#include "Tessel/shell/AppModules.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/ConfigFile.h"
#include "Tessel/world/Environment.h"
#include "Tessel/shell/MainFrame.h"
#include "Tessel/shell/Signals.h"
#include "Tessel/shell/Toolkit.h"
#include "ovControls/scrolling/IOneShotTimer.h"
#include "ovModel/GraphicsMagick.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/CSpaceStack.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"
#include "ovUtils/TraceLog.h"
#include "ovView/ToolkitEntry.h"

namespace orvo {
namespace {

constexpr int kDepartPauseMs = 100;

// The toolkit's start, when there is a display to show windows on.
struct Toolkit {
  int& argc;
  char** argv;
  bool started = false;

  bool Start() {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return false;
    wxApp::SetInstance(new MyApp);
    started = wxEntryStart(argc, argv);
    return started;
  }
  MyApp* App() const { return started ? static_cast<MyApp*>(wxApp::GetInstance()) : nullptr; }
  void Stop() {
    MyFrame::SetStopCheck({});
    SetHaveWindows(false);
    if (started) {
      // (The loop's queue is not run again: a caret's timer freed by the
      // collector's thread would wait there for ever.)
      FreeWaitingOneShotTimers();
      wxEntryCleanup();
    }
    started = false;
  }
};

// The window loop's watch on the stop signals: a signal that comes is
// taken here, and the frame's next tick sees it without asking the system
// at every tick. Where the system gives no descriptor to watch, each tick
// asks.
class StopSignalWatch final : public wxEventLoopSourceHandler {
 public:
  StopSignalWatch() {
    if (const int fd = TerminationSignalFd(); fd >= 0)
      source_.reset(wxEventLoopBase::AddSourceForFD(fd, this, wxEVENT_SOURCE_INPUT));
    MyFrame::SetStopCheck([this] { return source_ ? stop_ : WaitForTerminationSignal(0); });
  }
  ~StopSignalWatch() override { MyFrame::SetStopCheck({}); }
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

  void OnReadWaiting() override {
    AtToolkitEntry("StopSignalWatch::OnReadWaiting", [this] {
      if (WaitForTerminationSignal(0)) stop_ = true;
    });
  }
  void OnWriteWaiting() override {}
  void OnExceptionWaiting() override {}

 private:
  std::unique_ptr<wxEventLoopSource> source_;
  bool stop_ = false;
};

// Where the trace goes once the configuration is read: appended to its
// trace file, or a service's console; otherwise it stays in memory.
void DirectTrace(const TesselConfig& config) {
  if (config.trace.Length() > 0) {
    if (!TraceLog::Instance().AppendToFile(xstring(config.trace).CStr())) {
      Tracer t;
      t << "Couldn't open the trace file " << config.trace << '\n';
    }
  } else if (config.service) {
    const xstring kept = TraceLog::Instance().GetMemoryText();
    if (kept.Length() > 0) std::fwrite(kept.Data(), 1, size_t(kept.Length()), stdout);
    std::fflush(stdout);
    TraceLog::Instance().AttachConsole();
  }
}

// A failure of the run: traced, and shown in its own words (a file's error
// names the file and the system's reason).
void ReportFailure(const IException& e) {
  const xstring text = ExceptionText(e);
  {
    Tracer t;
    t << "### Error running Tessel: " << text << "\n\n";
  }
  ShowMessageBox(text, xstring(kErrorRunningCaption), true);
}

}  // namespace

int RunTessel(int argc, char** argv, ProgramObserver* observer) {
  BlockTerminationSignals();
  {
    Tracer t;
    t << "\n******** Entering WinMain()\n";
  }
  RegisterAllModules();
  std::locale::global(boost::locale::generator()(""));
  boost::filesystem::path::imbue(std::locale());
  InitialiseGraphicsMagick();

  bool service = false;
  Toolkit toolkit{argc, argv};
  SetWindowStarter([&] { return !service && toolkit.Start(); });

  xstring path;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) path.PushBack(' ');
    path.Append(argv[i]);
  }
  const bool mustExist = path.Length() > 0;
  if (!CheckEnvironment()) {
    ExitAllModules();
    return -1;
  }
  if (!mustExist) path = GetProductDataFolder() + xstring("/tessel.cfg");

  auto context = std::make_unique<AppContext>();
  const auto end = [&](int code) {
    context.reset();
    toolkit.Stop();
    ExitAllModules();
    return code;
  };
  const auto fail = [&] { return end(-1); };
  if (!LoadConfigFile(context->Config(), path, mustExist)) return fail();
  service = context->Config().service;
  DirectTrace(context->Config());
  if (context->Config().user.Length() == 0) {
    Tracer t;
    t << "user name not specified in config file\n";
    return fail();
  }

  try {
    // Asked to stop while it waited for the server's data, nothing failed.
    if (!context->Start()) return end(context->WasStopped() ? 0 : -1);
    OpenCSpaceStack();
    if (observer != nullptr) observer->OnStarted(*context);
    // The main frame runs until it is closed (its Exit command, the intro
    // page's exit button, SIGINT or SIGTERM, which its updater looks for);
    // without windows the program runs, as a service does, until it is
    // asked to stop.
    MyApp* app = HaveWindows() ? toolkit.App() : nullptr;
    std::optional<StopSignalWatch> stopWatch;
    if (app != nullptr) {
      app->SetContext(context.get());
      stopWatch.emplace();
      app->OnInit();
      if (observer != nullptr) observer->OnMainFrame(*context, app->GetFrame(), app->GetCanvas());
      app->OnRun();
    } else {
      WaitForTerminationSignal(-1);
    }
    if (observer != nullptr) observer->OnRunEnded();
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      if (Arena* arena = context->GetArena()) arena->PostEventMessage(xstring("left the room"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kDepartPauseMs));
    if (app != nullptr) app->OnExit();
    stopWatch.reset();
    toolkit.Stop();
    CloseCSpaceStack();
  } catch (IException& e) {
    ReportFailure(e);
    return fail();
  }
  context.reset();
  ExitAllModules();
  return 0;
}

}  // namespace orvo
