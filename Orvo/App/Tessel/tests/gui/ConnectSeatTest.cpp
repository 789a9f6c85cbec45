// The program as a service and a client in this process: the client's
// connect dialog while its fresh database waits for the service's data,
// what reaches either side, the Online command, the service's orderly stop;
// and the dialog with no answering server, cancelled by a click.
#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "DialogDriver.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/chat/Chat.h"
#include "Tessel/shell/AppContext.h"
#include "Tessel/shell/AppModules.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/ConnectDialog.h"
#include "Tessel/shell/Signals.h"
#include "Tessel/shell/Toolkit.h"
#include "guitest/GuiTest.h"
#include "guitest/ScreenRead.h"
#include "ovObject/CSpaceLock.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/ReplicaSites.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MArena.h"
#include "ovTessel/gen/MChat.h"
#include "ovUtils/testing/ChildProcess.h"
#include "ovUtils/testing/LoopbackListener.h"
#include "ovUtils/testing/TempDir.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "tcp/EndPoint.h"
#include "tcp/IocpPool.h"
#include "tcp/SocketOperation.h"

namespace orvo {
namespace {

using guitest::kEventLimit;
using guitest::PumpEventsUntil;

std::string Text(const xstring& s) { return std::string(s.Data(), static_cast<size_t>(s.Length())); }

// The connect dialog while it is shown, else null.
wxDialog* ShownConnectDialog() {
  for (wxWindow* w : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(w);
    if (dialog != nullptr && dialog->IsShown() && dialog->GetTitle() == kConnectDialogTitle) return dialog;
  }
  return nullptr;
}

std::string LabelOf(wxDialog& dialog, int id) {
  wxWindow* control = dialog.FindWindow(id);
  return control != nullptr ? control->GetLabel().utf8_string() : std::string("(none)");
}

// Polls for the connect dialog inside whatever loop runs (the dialog's
// own), moves it into the seat's quarter of the screen once and hands it to
// `act` at every poll while it is shown. When the dialog is still up after
// the event limit, it is cancelled so that a failing test ends.
class ConnectDialogWatcher final : public wxTimer {
 public:
  explicit ConnectDialogWatcher(std::function<void(wxDialog&)> act) : act_(std::move(act)) {
    deadline_ = std::chrono::steady_clock::now() + kEventLimit;
    Start(10);
  }
  bool Seen() const { return seen_; }
  bool TimedOut() const { return timedOut_; }

  void Notify() override {
    wxDialog* dialog = ShownConnectDialog();
    if (dialog == nullptr) return;
    if (!seen_) {
      dialog->Move(guitest::kSeatWindowX, guitest::kSeatWindowY);
      seen_ = true;
    }
    if (std::chrono::steady_clock::now() > deadline_) {
      timedOut_ = true;
      dialog->EndModal(wxID_CANCEL);
      return;
    }
    act_(*dialog);
  }

 private:
  std::function<void(wxDialog&)> act_;
  std::chrono::steady_clock::time_point deadline_;
  bool seen_ = false;
  bool timedOut_ = false;
};

// The configuration of a client of the server at the port, its files in
// the folder.
TesselConfig ClientConfig(const test::TempDir& dir, int32 port) {
  TesselConfig config;
  config.user = xstring("Cleo");
  config.icon = xstring();
  config.create = false;
  config.connectAsClient = true;
  config.remoteHostName = xstring("127.0.0.1");
  config.remotePort = port;
  config.lss = xstring((dir / "tessel.js").c_str());
  config.userid = xstring((dir / "tessel.uid").c_str());
  config.usersFolder = xstring((dir / "users").c_str());
  return config;
}

// A replica of the working set that only watches what the server holds:
// a site of its own connected to the server's port.
class Observer final : public IMEndPointHandler {
 public:
  explicit Observer(uint16 port) {
    test::ReplicaOptions options;
    site_ = &sites_.Add(options);
    pool_ = CreateIocpPool(2);
    endPoint_ = CreateConnectingMEndPoint(pool_, this, "127.0.0.1", port, SocketSettings{});
  }
  ~Observer() {
    delete endPoint_;
    ReleaseIocpPool(pool_);
    // Closing the site clears the thread's spaces: the client's come back.
    PSpaceSwitch onPSpace(GetThreadPSpace());
    CSpaceSwitch onCSpace(GetThreadCSpace());
    sites_.CloseAll();
  }
  // Whether the server's arena, as it reached this site, gives the user a
  // home room.
  bool SeesHomeRoomOf(const TUserId& user) {
    test::AtSite at(*site_);
    MArena* arena = FindArenaRoot(*site_->machine);
    return arena != nullptr && arena->GetHomePages().Find(user) != nullptr;
  }

  bool WantMoreConnections(MEndPoint*, int32 n) override { return n <= 0; }
  MultiplexedMsgConnection* CreateConnection(MEndPoint*, IocpPool* pool, SocketHandle socket,
                                             const SocketAddresses&) override {
    return CreateWsipcMsgConnection(pool, site_->machine, socket, nullptr, TcpMsgReaderSettings{},
                                    TcpMsgWriterSettings{});
  }
  void OnConnectionAdded(MEndPoint*, MultiplexedMsgConnection*) override {}
  void OnConnectionRemoved(MEndPoint*, MultiplexedMsgConnection*) override {}
  void OnError(MEndPoint* e, MultiplexedMsgConnection* c, int32, int32 operation, int32) override {
    if (c != nullptr && operation != SOP_WriteStopped) e->CloseConnection(c);
  }
  void OnEndPointClosed(MEndPoint*) override {}

 private:
  test::ReplicaSet sites_;
  test::Replica* site_ = nullptr;
  IocpPool* pool_ = nullptr;
  MEndPoint* endPoint_ = nullptr;
};

class ConnectSeat : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterAllModules(); }
  void SetUp() override { SetHaveWindows(true); }
  void TearDown() override { SetHaveWindows(false); }
};

TEST_F(ConnectSeat, AClientGetsTheServicesDataWhileItsDialogShowsAndTheServiceStopsInOrder) {
  test::TempDir serverDir, clientDir;
  const std::string configPath = serverDir.Write("tessel.cfg",
                                                 "service = true create = true connectAsClient = false\n"
                                                 "listen = true listenPort = 0\n"
                                                 "lss = \"tessel.js\" userid = \"tessel.uid\"\n"
                                                 "user = \"Sol\" icon = \"\"\n");
  test::ChildProcess service({TESSEL_PROGRAM, configPath});
  const std::string listening = service.ReadLineHolding("Listening on 127.0.0.1 port ");
  ASSERT_FALSE(listening.empty()) << "the service did not listen";
  const int32 port = std::stoi(listening.substr(listening.rfind(' ') + 1));

  std::optional<AppContext> client;
  client.emplace();
  client->Config() = ClientConfig(clientDir, port);
  std::string version, server;
  {
    ConnectDialogWatcher watcher([&](wxDialog& dialog) {
      version = LabelOf(dialog, kConnectVersionId);
      server = LabelOf(dialog, kConnectServerId);
    });
    ASSERT_TRUE(client->Start()) << "the dialog closes itself once the data arrived";
    EXPECT_TRUE(watcher.Seen());
    EXPECT_FALSE(watcher.TimedOut());
  }
  EXPECT_EQ(version, "OrvoTessel Version 0.31");
  EXPECT_EQ(server, "Connecting to server : 127.0.0.1 port " + std::to_string(port));
  TUserId user;
  MChat* events = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_GE(client->GetWorkingSet()->HistoryBufferSize(), 1);
    Arena* arena = client->GetArena();
    ASSERT_NE(arena, nullptr);
    ASSERT_NE(arena->GetArenaRoot(), nullptr) << "the service's arena";
    user = client->GetUserId();
    Room* home = arena->GetHomeRoom(user);
    ASSERT_NE(home, nullptr) << "the client's home room";
    MActivity* node = CreateEventsActivity();
    AppendActivity(*static_cast<MActivityVec*>(home->GetRoomModel()->GetRootActivity()->GetActivity().Deref().Object),
                   cref<MActivity>(node));
    events = static_cast<MChat*>(node->GetActivity().Deref().Object);
  }
  {
    Observer observer{static_cast<uint16>(port)};
    EXPECT_TRUE(PumpEventsUntil([&] { return observer.SeesHomeRoomOf(user); }, kEventLimit * 4))
        << "the service has the client's home room";
  }

  client->ToggleOnline();
  EXPECT_EQ(client->GetClientEndPoint(), nullptr);
  client->ToggleOnline();
  EXPECT_NE(client->GetClientEndPoint(), nullptr);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    std::vector<std::string> texts;
    for (const auto& m : events->GetMessages()) texts.push_back(Text(m->GetText()));
    EXPECT_EQ(texts, (std::vector<std::string>{"client going offline", "client going online"}));
  }
  client.reset();

  const int status = service.SignalAndWait(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A listening socket whose queue of connections is full: a client's connect
// neither succeeds nor fails, as with a server that does not answer.
class SilentServer {
 public:
  SilentServer() : listener_(0), filler_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in& a = listener_.Address();
    EXPECT_EQ(::connect(filler_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  }
  ~SilentServer() { ::close(filler_); }
  int32 Port() const { return listener_.Port(); }

 private:
  test::LoopbackListener listener_;
  int filler_ = -1;
};

TEST_F(ConnectSeat, WithoutAnAnsweringServerTheDialogWaitsUntilCancelled) {
  test::TempDir clientDir;
  SilentServer silent;
  AppContext client;
  client.Config() = ClientConfig(clientDir, silent.Port());
  std::string judgement = "not taken";
  bool clicked = false;
  // The screen shows the dialog only after a paint that followed both its
  // move into the seat's quarter and the status it is compared in: the
  // paints are counted from the moment both were asked for.
  wxDialog* painted = nullptr;
  int paints = 0;
  int paintsAsked = -1;
  wxUIActionSimulator input;
  ConnectDialogWatcher watcher([&](wxDialog& dialog) {
    if (clicked || LabelOf(dialog, kConnectStatusId) != "Waiting for connection.") return;
    if (painted != &dialog) {
      painted = &dialog;
      dialog.Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        ++paints;
        e.Skip();
      });
    }
    if (paintsAsked < 0) {
      paintsAsked = paints;
      dialog.Refresh();
      return;
    }
    if (paints == paintsAsked) return;
    // Back in the loop after that paint: the whole window was drawn; the
    // update waits until the X server has carried out every request so far,
    // the move and the drawing among them, before the screen is read through
    // a connection of its own.
    dialog.Update();
    wxWindow* status = dialog.FindWindow(kConnectStatusId);
    wxRect area = status->GetScreenRect();
    area.height = std::min(area.height, 24);
    judgement = guitest::CompareWithGolden(guitest::ReadScreen(area.x, area.y, area.width, area.height),
                                           std::string(ORVO_GOLDEN_DIR) + "/connect-waiting.png",
                                           guitest::GoldenJudgement{2, 12, {}});
    const wxRect cancel = dialog.FindWindow(wxID_CANCEL)->GetScreenRect();
    input.MouseMove(cancel.x + cancel.width / 2, cancel.y + cancel.height / 2);
    input.MouseClick();
    clicked = true;
  });
  EXPECT_FALSE(client.Start());
  EXPECT_FALSE(watcher.TimedOut());
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(client.WasStopped()) << "a cancel is no orderly stop";
  EXPECT_EQ(judgement, "");
}

// SIGINT while the dialog waits is an orderly stop, not a cancel. The
// signal is sent to this thread alone, which holds it blocked as the
// program's threads do, until the dialog's tick takes it.
TEST_F(ConnectSeat, ASigintWhileTheDialogWaitsStopsTheStartInOrder) {
  test::TempDir clientDir;
  SilentServer silent;
  AppContext client;
  client.Config() = ClientConfig(clientDir, silent.Port());
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &interrupt, &previous), 0);
  bool sent = false;
  ConnectDialogWatcher watcher([&](wxDialog&) {
    if (!sent) sent = pthread_kill(pthread_self(), SIGINT) == 0;
  });
  EXPECT_FALSE(client.Start());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_TRUE(sent);
  EXPECT_FALSE(watcher.TimedOut());
  EXPECT_TRUE(client.WasStopped());
}

// A start refused with a box (here a store path that is a folder) stops
// when SIGTERM comes, whether it was pending before the box or comes while
// the box is up; nobody answers the box (a box still up the event limit
// after it showed is closed, and the test fails). The signal goes to this
// thread alone, which holds it blocked as the program's threads do.
TEST(StartBoxSeat, AStopSignalClosesTheBoxOfARefusedStart) {
  SetMessageBoxSink(nullptr);
  SetHaveWindows(true);
  struct WindowsOff {
    ~WindowsOff() { SetHaveWindows(false); }
  } off;
  sigset_t terminate, previous;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &terminate, &previous), 0);
  for (const bool whileShown : {false, true}) {
    SCOPED_TRACE(whileShown ? "sent while the box is up" : "pending before the box");
    test::TempDir dir;
    std::filesystem::create_directory(dir / "tessel.js");
    AppContext context;
    context.Config() = ClientConfig(dir, 9);
    // The timer runs only inside the box's own loop.
    wxTimer send;
    send.Bind(wxEVT_TIMER, [](wxTimerEvent&) { pthread_kill(pthread_self(), SIGTERM); });
    if (whileShown)
      send.StartOnce(1);
    else
      pthread_kill(pthread_self(), SIGTERM);
    guitest::DialogDriver driver;
    driver.Await("Error in local database");
    driver.Begin();
    EXPECT_FALSE(context.Start());
    EXPECT_FALSE(driver.Missed()) << "the box stayed up after the stop signal";
    EXPECT_TRUE(WaitForTerminationSignal(0)) << "left for the program's own stop";
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// A host with windows whose port another socket holds says so in the box
// of a failed start on the screen, and once it is answered goes on without
// listening (the box's text: StartTest).
TEST(StartBoxSeat, AHostWhosePortIsTakenSaysSoInABoxAndGoesOn) {
  SetMessageBoxSink(nullptr);
  SetHaveWindows(true);
  struct WindowsOff {
    ~WindowsOff() { SetHaveWindows(false); }
  } off;
  const test::LoopbackListener holder;
  test::TempDir dir;
  AppContext context;
  TesselConfig& config = context.Config();
  config = ClientConfig(dir, 9);
  config.create = true;
  config.connectAsClient = false;
  config.listen = true;
  config.listenPort = holder.Port();
  guitest::DialogDriver driver;
  driver.When("Error running Tessel", guitest::Press(WXK_RETURN), WXK_RETURN);
  driver.Begin();
  EXPECT_TRUE(context.Start());
  EXPECT_EQ(driver.Answered(), std::vector<std::string>{"Error running Tessel"});
  EXPECT_FALSE(driver.Missed());
  EXPECT_EQ(context.GetServerEndPoint(), nullptr);
  EXPECT_NE(context.GetArena(), nullptr) << "the start went on";
}

}  // namespace
}  // namespace orvo
