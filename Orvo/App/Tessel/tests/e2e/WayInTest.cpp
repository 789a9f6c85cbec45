// The way in, along the user's path: the program started as the run command
// starts it (the first-run configuration, in a home of its own) shows a
// board in its home room; a second program started without arguments joins
// it as a second player under a name of its own; both started again are the
// same two users, their ids kept in the data folder; a player who joins
// after the host wrote in its chat gets each line once. (Where the id file lies
// without any configuration, whatever the current directory, is
// ConfigFileTest's.)
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "E2eHarness.h"
#include "Tessel/world/Environment.h"
#include "ovUtils/testing/FreePort.h"
#include "ovUtils/testing/TempDir.h"

namespace orvo {
namespace {

using e2e::Program;
using e2e::ProgramStart;
using e2e::XServer;
using test::TempDir;

// The users a program reports ("users"): id to name, and the local id.
struct Seen {
  std::map<std::string, std::string> users;
  std::string me;
};
Seen UsersOf(Program& program) {
  Seen seen;
  program.Send("users");
  for (;;) {
    const std::optional<std::string> line =
        program.Await([](const std::string& l) { return l.rfind("user ", 0) == 0 || l.rfind("me ", 0) == 0; });
    if (!line) {
      ADD_FAILURE() << program.Seen();
      return seen;
    }
    if (line->rfind("me ", 0) == 0) {
      seen.me = line->substr(3);
      return seen;
    }
    const std::string rest = line->substr(5);
    const size_t blank = rest.find(' ');
    seen.users[rest.substr(0, blank)] = rest.substr(blank + 1);
  }
}

// The player goes to the arena and enters the room of the host (whose
// login names it in the list of rooms).
void EnterRoomOf(Program& player, const std::string& login) {
  player.Send("click Arena");
  ASSERT_TRUE(player.Await("page arena")) << player.Seen();
  ASSERT_TRUE(player.Await([&](const std::string& l) { return l.rfind("rooms ", 0) == 0 && l.find(login) != std::string::npos; }))
      << player.Seen();
  player.Send("click " + login);
  ASSERT_TRUE(player.Await([](const std::string& l) { return l.rfind("page room/", 0) == 0; })) << player.Seen();
}

int ModeOf(const std::filesystem::path& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 ? int(s.st_mode & 0777) : -1;
}

class WayIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    // What the run command writes on the first run (its folders for their
    // owner alone), with a trace file. The port is the test's own, not the
    // default 3006 that another test or program may hold: the host listens
    // on it (the later key wins), and the player, started without
    // arguments, finds it in the optional configuration of its data folder
    // (its only key: the id and the store lie in the data folder, as they
    // do without one).
    const mode_t mask = ::umask(077);
    std::filesystem::create_directories(host_);
    ::umask(mask);
    std::filesystem::copy_file(TESSEL_FIRST_RUN_CONFIG, host_ / "tessel.cfg");
    const int port = test::FreeLoopbackPort();
    std::ofstream(host_ / "tessel.cfg", std::ios::app) << "trace = \"trace.log\"\nlistenPort = " << port << "\n";
    std::ofstream(product_ / "tessel.cfg") << "remotePort = " << port << "\n";
    for (const char* d : {"a", "b", "c", "d"}) std::filesystem::create_directories(home_.Path() / d);
  }

  ProgramStart Start(std::vector<std::string> args, const XServer& x, const char* cwd) const {
    return ProgramStart{std::move(args), x.Display(),
                        {"HOME=" + home_.Path().string(), "XDG_DATA_HOME=" + data_.string()},
                        (home_.Path() / cwd).string()};
  }
  std::unique_ptr<Program> Host(const XServer& x, const char* cwd) const {
    return std::make_unique<Program>(Start({(host_ / "tessel.cfg").string()}, x, cwd));
  }
  // The host started and shown its home room, every piece's texture
  // uploaded.
  std::unique_ptr<Program> HostAtHome(const XServer& x, const char* cwd) const {
    auto host = Host(x, cwd);
    EXPECT_TRUE(host->Await("page intro")) << host->Seen();
    host->Send("click Home");
    EXPECT_TRUE(host->Await([](const std::string& l) { return l.rfind("page room/", 0) == 0; })) << host->Seen();
    EXPECT_TRUE(host->Await("textures 120/120")) << host->Seen();
    return host;
  }
  std::unique_ptr<Program> Player(const XServer& x, const char* cwd) const {
    return std::make_unique<Program>(Start({}, x, cwd));
  }
  // Both quit, then started again, each from another folder, up to the
  // intro page.
  void StartBothAgain(std::unique_ptr<Program>& host, const XServer& hostX, std::unique_ptr<Program>& player,
                      const XServer& playerX) const {
    Quit(player);
    Quit(host);
    host = Host(hostX, "c");
    player = Player(playerX, "d");
    EXPECT_TRUE(host->Await("page intro")) << host->Seen();
    EXPECT_TRUE(player->Await("page intro")) << player->Seen();
  }
  static void Quit(std::unique_ptr<Program>& p) {
    p->Send("quit");
    EXPECT_EQ(p->Await("exit"), "exit 0") << p->Seen();
    const int status = p->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    p.reset();
  }

  TempDir home_;
  std::filesystem::path data_ = home_.Path() / "data";
  std::filesystem::path product_ = data_ / "Quolvex/OrvoTessel";
  std::filesystem::path host_ = product_ / "host";
};

TEST_F(WayIn, TheFirstRunShowsABoardAndASecondPlayerStaysItself) {
  const std::string login(GetLoginName().Data(), size_t(GetLoginName().Length()));
  ASSERT_FALSE(login.empty());
  XServer hostX, playerX;

  // The host: "Home" shows the seeded puzzle with every piece's texture.
  auto host = HostAtHome(hostX, "a");
  if (HasFailure()) return;
  // ESC shows the menus over the slide show; the back button returns to
  // the intro page.
  host->Send("key Escape");
  host->Send("click [back]");
  ASSERT_TRUE(host->Await("page intro")) << host->Seen();

  // The second player, without arguments: its data set arrives from the
  // host, and it takes the login name with a number.
  auto player = Player(playerX, "b");
  ASSERT_TRUE(player->Await("page intro")) << player->Seen();
  const Seen hostSees = UsersOf(*host);
  const Seen playerSees = UsersOf(*player);
  ASSERT_EQ(playerSees.users.size(), 2u);
  ASSERT_NE(playerSees.me, hostSees.me);
  ASSERT_EQ(playerSees.users.count(hostSees.me) + playerSees.users.count(playerSees.me), 2u);
  EXPECT_EQ(playerSees.users.at(hostSees.me), login);
  EXPECT_EQ(playerSees.users.at(playerSees.me), login + " 2");
  // Its id lies beside its store in the data folder, its own alone.
  EXPECT_EQ(ModeOf(product_), 0700);
  EXPECT_EQ(ModeOf(product_ / "tessel.uid"), 0600);
  EXPECT_EQ(ModeOf(product_ / "tessel.js"), 0600);
  EXPECT_EQ(ModeOf(host_ / "tessel.uid"), 0600);
  EXPECT_EQ(ModeOf(host_ / "tessel.js"), 0600);

  // Its own home room is empty. ESC, the settings button, the room's node,
  // the Activities tab and "Add tessel", the settings button again: the
  // room shows the new puzzle, every piece's texture from the installed
  // picture; the back button returns to the intro page.
  player->Send("click Home");
  ASSERT_TRUE(player->Await([](const std::string& l) { return l.rfind("page room/", 0) == 0; })) << player->Seen();
  for (const char* command : {"key Escape", "click [settings]", "click New Room", "click Activities",
                              "click Add tessel", "click [settings]"})
    player->Send(command);
  ASSERT_TRUE(player->Await([](const std::string& l) {
    int uploaded = -1, pieces = -1;
    return std::sscanf(l.c_str(), "textures %d/%d", &uploaded, &pieces) == 2 && pieces > 0 && uploaded == pieces;
  })) << player->Seen();
  player->Send("click [back]");
  ASSERT_TRUE(player->Await("page intro")) << player->Seen();

  // Both again, each from another folder: the same two users.
  StartBothAgain(host, hostX, player, playerX);
  if (HasFailure()) return;
  const Seen hostAgain = UsersOf(*host), playerAgain = UsersOf(*player);
  EXPECT_EQ(hostAgain.me, hostSees.me);
  EXPECT_EQ(playerAgain.me, playerSees.me);
  EXPECT_EQ(playerAgain.users, playerSees.users);
  Quit(player);
  Quit(host);
}

// The host writes two lines in its home room's chat (Return, the text,
// Return); a second player, on a data folder of its own, joins and enters
// the host's room, laid out in tabs: each program's Chat tab lists the two
// lines once, in order, and their events logs agree; a line the host writes
// then comes last at the player. After the player's first join and each
// exchange both hold the same whole state, and so again once both are
// started anew.
TEST_F(WayIn, APlayerWhoJoinsLaterGetsTheHostsChatOnce) {
  const std::string login(GetLoginName().Data(), size_t(GetLoginName().Length()));
  ASSERT_FALSE(login.empty());
  XServer hostX, playerX;
  auto host = HostAtHome(hostX, "a");
  if (HasFailure()) return;
  for (const char* command : {"key Return", "type a1", "key Return", "key Return", "type a2", "key Return"})
    host->Send(command);
  // (The driver runs its commands in turn: the lines are written by then.)
  ASSERT_TRUE(host->State()) << host->Seen();

  auto player = Player(playerX, "b");
  ASSERT_TRUE(player->Await("page intro")) << player->Seen();
  const auto alike = [&](const std::string& when) {
    e2e::ExpectAlike({{"host", host.get()}, {"player", player.get()}}, when);
  };
  alike("the player's first join");
  const auto enterHostsRoom = [&] { EnterRoomOf(*player, login); };
  enterHostsRoom();
  if (HasFatalFailure()) return;
  alike("the player entered the host's room");

  for (const char* command : {"key Escape", "click [settings]", "click New Room", "click General", "click SlideShow",
                              "choose TabsAtTop", "click [settings]", "key Escape", "click Chat"})
    host->Send(command);
  player->Send("click Chat");
  alike("the room laid out in tabs");
  EXPECT_EQ(e2e::ListOf(e2e::ChatLists(*host, "chat"), "chat"), "chat 2: a1|a2");
  EXPECT_EQ(e2e::ListOf(e2e::ChatLists(*player, "chat"), "chat"), "chat 2: a1|a2");
  for (Program* p : {host.get(), player.get()}) p->Send("click Events");
  const std::string hostEvents = e2e::ListOf(e2e::ChatLists(*host, "events"), "events");
  EXPECT_NE(hostEvents, "");
  EXPECT_EQ(e2e::ListOf(e2e::ChatLists(*player, "events"), "events"), hostEvents);

  for (const char* command : {"click Tessel", "key Return", "type a3", "key Return"}) host->Send(command);
  player->Send("click Chat");
  alike("the host's third line");
  EXPECT_EQ(e2e::ListOf(e2e::ChatLists(*player, "chat"), "chat"), "chat 3: a1|a2|a3");

  // Both again: the player's store holds each line once.
  StartBothAgain(host, hostX, player, playerX);
  if (HasFailure()) return;
  enterHostsRoom();
  if (HasFatalFailure()) return;
  player->Send("click Chat");
  EXPECT_EQ(e2e::ListOf(e2e::ChatLists(*player, "chat"), "chat"), "chat 3: a1|a2|a3");
  alike("both started again");
  Quit(player);
  Quit(host);
}

// The host writes two lines in its home room's chat, copies the chat and
// the events log in the room settings' activity tree (Ctrl+C on the node,
// Ctrl+V on the room's node: a second chat holding both lines, a second
// events log), lays the room out in a row and a player joins and enters it.
// "Delete chat history" of the copied chat at the host and of the copied
// events log at the player (each from the node's General tab in the room
// settings) empties each copy at both programs, on screen, the originals
// keeping their lines; both hold the same whole state after each step, and
// again once both are started anew.
TEST_F(WayIn, TheHistoryOfACopiedChatDeletedAtOneProgramIsDeletedAtBoth) {
  const std::string login(GetLoginName().Data(), size_t(GetLoginName().Length()));
  ASSERT_FALSE(login.empty());
  XServer hostX, playerX;
  auto host = HostAtHome(hostX, "a");
  if (HasFailure()) return;
  for (const char* command : {"key Return", "type a1", "key Return", "key Return", "type a2", "key Return",
                              "key Escape", "click [settings]", "click New Room", "key Right", "click Chat",
                              "key ctrl+c", "click New Room",
                              "key ctrl+v", "click Events", "key ctrl+c", "click New Room", "key ctrl+v",
                              "click General", "click SlideShow", "choose Horiz", "click [settings]", "key Escape"}) {
    host->Send(command);
  }
  ASSERT_TRUE(host->State()) << host->Seen();

  auto player = Player(playerX, "b");
  ASSERT_TRUE(player->Await("page intro")) << player->Seen();
  const auto alike = [&](const std::string& when) {
    e2e::ExpectAlike({{"host", host.get()}, {"player", player.get()}}, when);
  };
  const auto enterHostsRoom = [&] { EnterRoomOf(*player, login); };
  enterHostsRoom();
  if (HasFatalFailure()) return;
  alike("the player entered the host's room");
  // The lists of each kind on a program's screen, in the row's order.
  const auto lists = [](Program& p, const std::string& kind) {
    std::vector<std::string> of;
    for (std::string l : e2e::ChatLists(p, kind)) {
      while (!l.empty() && l.back() == ' ') l.pop_back();
      if (l.rfind(kind + " ", 0) == 0) of.push_back(l);
    }
    return of;
  };
  const std::vector<std::string> copiedChat{"chat 2: a1|a2", "chat 2: a1|a2"};
  EXPECT_EQ(lists(*host, "chat"), copiedChat);
  EXPECT_EQ(lists(*player, "chat"), copiedChat);
  const std::vector<std::string> events = lists(*host, "events");
  ASSERT_EQ(events.size(), 2u) << host->Seen();
  EXPECT_NE(events[1], "events 0:");
  EXPECT_EQ(lists(*player, "events"), events);

  // The copied chat's history deleted at the host, the copied events log's
  // at the player.
  for (const char* command : {"key Escape", "click [settings]", "click Chat#2", "click General",
                              "click Delete chat history", "click [settings]", "key Escape"})
    host->Send(command);
  alike("the host deleted the copied chat's history");
  // (The player's tree opens the room's node first.)
  for (const char* command : {"key Escape", "click [settings]", "click New Room", "key Right", "click Events#2",
                              "click General", "click Delete chat history", "click [settings]", "key Escape"})
    player->Send(command);
  alike("the player deleted the copied events log's history");
  const std::vector<std::string> deleted{"chat 2: a1|a2", "chat 0:"};
  for (Program* p : {host.get(), player.get()}) EXPECT_EQ(lists(*p, "chat"), deleted);
  // (An events log without lines shows nothing: the original alone.)
  const std::vector<std::string> original{events[0]};
  EXPECT_EQ(lists(*host, "events"), original);
  EXPECT_EQ(lists(*player, "events"), original);

  StartBothAgain(host, hostX, player, playerX);
  if (HasFailure()) return;
  host->Send("click Home");
  ASSERT_TRUE(host->Await([](const std::string& l) { return l.rfind("page room/", 0) == 0; })) << host->Seen();
  enterHostsRoom();
  if (HasFatalFailure()) return;
  alike("both started again");
  // (Entering the room logs an event in the original events log.)
  for (Program* p : {host.get(), player.get()}) EXPECT_EQ(lists(*p, "chat"), deleted);
  const std::vector<std::string> after = lists(*host, "events");
  EXPECT_EQ(after.size(), 1u);
  EXPECT_EQ(lists(*player, "events"), after);
  Quit(player);
  Quit(host);
}

// The host writes two lines in its home room's chat, moves the puzzle to the
// end, gives the chat a homogenous transformation and lays the room out as a
// stack, then presses the chat. The frame sizes the chat from the chat's own
// suggested size, and the chat's height follows the width it is given: the
// program lays the room out and goes on answering.
TEST_F(WayIn, ATransformedChatLaidOutAsAStackIsShown) {
  XServer hostX;
  auto host = HostAtHome(hostX, "a");
  if (HasFailure()) return;
  for (const char* command : {"key Return", "type a1", "key Return", "key Return", "type a2", "key Return",
                              "key Escape", "click [settings]", "click New Room", "key Right", "click Tessel",
                              "key ctrl+x", "click New Room", "key ctrl+v", "click Chat", "click Decorators",
                              "click Add homogenous transformation", "click New Room", "click General",
                              "click SlideShow", "choose Stack", "click [settings]", "key Escape",
                              "click [stack 0]"}) {
    host->Send(command);
  }
  ASSERT_TRUE(host->State()) << host->Seen();
  Quit(host);
}

// The seeded home room (a puzzle, a chat and an events log) laid out in a
// row from its settings screen, as a user does it: the Type drop-down of
// the room's General tab set to "Horiz", the screen closed, the menus
// hidden and shown again; each of the three activities has a cell of the
// row in the window, at least 100 x 60; the back button still returns to
// the intro page, and nothing failed to lay out or draw meanwhile.
TEST_F(WayIn, TheSeededRoomInARowKeepsItsBackButton) {
  XServer x;
  auto host = Host(x, "a");
  ASSERT_TRUE(host->Await("page intro")) << host->Seen();
  host->Send("click Home");
  ASSERT_TRUE(host->Await([](const std::string& l) { return l.rfind("page room/", 0) == 0; })) << host->Seen();
  for (const char* command : {"key Escape", "click [settings]", "click New Room", "click General", "click SlideShow",
                              "choose Horiz", "click [settings]", "key Escape", "cells"})
    host->Send(command);
  const std::optional<std::string> window = host->Await("cells");
  ASSERT_TRUE(window) << host->Seen();
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(window->c_str(), "cells %d %d", &width, &height), 2) << *window;
  std::istringstream seen(host->Seen());
  int cells = 0;
  for (std::string line; std::getline(seen, line);) {
    double x0 = 0, y0 = 0, w = 0, h = 0;
    int i = -1;
    if (std::sscanf(line.c_str(), "cell %d %lf %lf %lf %lf", &i, &x0, &y0, &w, &h) != 5) continue;
    EXPECT_EQ(i, cells++);
    EXPECT_TRUE(w >= 100 && h >= 60 && x0 >= 0 && y0 >= 0 && x0 + w <= width && y0 + h <= height)
        << line << " in " << width << " x " << height;
  }
  EXPECT_EQ(cells, 3) << host->Seen();
  for (const char* command : {"key Escape", "click [back]"}) host->Send(command);
  ASSERT_TRUE(host->Await("page intro")) << host->Seen();
  Quit(host);
  std::ifstream in(host_ / "trace.log");
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(trace.find("failed"), std::string::npos) << trace;
}

}  // namespace
}  // namespace orvo
