// Three programs sharing one room: a service that seeds its home room with
// a puzzle of a generated 1024 x 768 picture, a chat and an events log, and
// two clients, "alice" and "bob", each on a virtual X server of its own,
// driven through the test driver (TestDriver.h) by commands and events.
// Every program's whole replicated state is compared after each first join
// and each exchange.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "E2eHarness.h"
#include "ovUtils/testing/TempDir.h"

namespace orvo {
namespace {

using e2e::FreePort;
using e2e::Program;
using e2e::XServer;
using test::TempDir;

constexpr int kRows = 10, kCols = 12, kPieces = kRows * kCols;
constexpr int kPictureWidth = 1024, kPictureHeight = 768;

struct Position {
  double x = 0, y = 0;
};

// "<word> <i> <x> <y>" read back.
Position PositionIn(const std::string& event) {
  std::istringstream in(event);
  std::string word;
  int piece = -1;
  Position p;
  in >> word >> piece >> p.x >> p.y;
  return p;
}

bool SameAsFloat32(double a, double b) { return static_cast<float>(a) == static_cast<float>(b); }

// The board's desktop in picture pixels for the defaults (aspect 0.5625,
// area factor 2.5), and the ghost picture's box on the unit square.
struct Desktop {
  double w, h;
  Desktop() {
    const double g = std::sqrt(kPictureWidth * 0.5625 / kPictureHeight);
    w = 2.5 / g * kPictureWidth;
    h = g * 2.5 * kPictureHeight;
  }
  double GhostLeft() const { return 0.5 - kPictureWidth / w / 2; }
  double GhostTop() const { return 0.5 - kPictureHeight / h / 2; }
  double GhostRight() const { return 0.5 + kPictureWidth / w / 2; }
  double GhostBottom() const { return 0.5 + kPictureHeight / h / 2; }
  // Every piece's box (its tabs included) fits into 1.5 cells each way.
  double PieceW() const { return 1.5 * kPictureWidth / kCols / w; }
  double PieceH() const { return 1.5 * kPictureHeight / kRows / h; }
};

// Whether two pieces' boxes at these positions (their top left corners)
// lie apart, with a margin of a tenth of a piece.
bool Apart(const Desktop& d, Position a, Position b) {
  return std::abs(a.x - b.x) > 1.1 * d.PieceW() || std::abs(a.y - b.y) > 1.1 * d.PieceH();
}

class ThreePrograms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

  std::string ClientConfig(const TempDir& dir, const char* user) const {
    return dir.Write("tessel.cfg", std::string("user = \"") + user +
                                       "\" icon = \"\" connectAsClient = true\n"
                                       "remoteHostName = \"127.0.0.1\" remotePort = " +
                                       std::to_string(port_) +
                                       "\nreopenStore = true lss = \"tessel.js\" userid = \"tessel.uid\"\n"
                                       "trace = \"trace.log\"\n");
  }

  // A client shown the server's room: "Arena", then "server" once the
  // menu lists the rooms of these users (a user who arrives later may take
  // the place under the pointer), then every piece's texture.
  void EnterServersRoom(Program& client, const std::string& room, const std::set<std::string>& users) {
    client.Send("click Arena");
    ASSERT_TRUE(client.Await("page arena")) << client.Seen();
    ASSERT_TRUE(client.Await([&](const std::string& line) {
      std::istringstream in(line);
      std::string word;
      std::set<std::string> names;
      for (in >> word; in >> word;) names.insert(word);
      return line.rfind("rooms ", 0) == 0 && names == users;
    })) << client.Seen();
    client.Send("click server");
    ASSERT_TRUE(client.Await("page " + room)) << client.Seen();
    ASSERT_TRUE(client.Await("textures " + std::to_string(kPieces) + "/" + std::to_string(kPieces))) << client.Seen();
  }

  // Where every piece rests as the client sees them once they rest (the
  // layout lets them glide out from the centre).
  static std::map<int, std::string> WatchPieces(Program& client) {
    std::map<int, std::string> seen;
    for (int i = 0; i < kPieces; ++i) client.Send("watch " + std::to_string(i));
    for (int i = 0; i < kPieces; ++i) {
      const std::optional<std::string> line = client.Await("piece " + std::to_string(i));
      EXPECT_TRUE(line) << client.Seen();
      if (!line) break;
      seen[i] = *line;
    }
    return seen;
  }

  // A loose piece that the client's board finds at its own centre (no
  // other lies over it there), dragged onto a spot of
  // free desktop within the ghost picture's box (which the layout leaves
  // free and the board shows whole), at least three cells from its own
  // place there and clear of every piece; `at` holds where each piece lies
  // and gets the new place. Answers the piece and where it came to rest.
  std::pair<int, Position> DragALoosePiece(Program& client, std::map<int, Position>& at) {
    const Desktop d;
    int piece = -1;
    for (int i = 0; i < kPieces && piece < 0; ++i) {
      client.Send("hit " + std::to_string(i));
      const std::optional<std::string> hit = client.Await("hit");
      EXPECT_TRUE(hit) << client.Seen();
      if (!hit) return {-1, {}};
      if (*hit == "hit " + std::to_string(i)) piece = i;
    }
    EXPECT_GE(piece, 0) << "every piece lies under another";
    if (piece < 0) return {-1, {}};
    std::optional<Position> target;
    const double cellW = d.PieceW() / 1.5, cellH = d.PieceH() / 1.5;
    const Position place{d.GhostLeft() + piece % kCols * cellW, d.GhostTop() + piece / kCols * cellH};
    for (double y = d.GhostTop(); y + d.PieceH() < d.GhostBottom() && !target; y += cellH / 2)
      for (double x = d.GhostLeft(); x + d.PieceW() < d.GhostRight() && !target; x += cellW / 2) {
        const Position t{x, y};
        bool clear = std::abs(x - place.x) > 3 * cellW || std::abs(y - place.y) > 3 * cellH;
        for (const auto& [j, p] : at) clear = clear && (j == piece || Apart(d, t, p));
        if (clear) target = t;
      }
    EXPECT_TRUE(target) << "no free desktop" << [&] {
      std::ostringstream o;
      for (const auto& [j, p] : at) o << j << ": " << p.x << " " << p.y << "\n";
      return o.str();
    }();
    if (!target) return {-1, {}};
    const std::string p = std::to_string(piece);
    const double dx = target->x - at[piece].x, dy = target->y - at[piece].y;
    client.Send("drag " + p + " " + std::to_string(dx) + " " + std::to_string(dy));
    const std::optional<std::string> dropped = client.Await("dropped " + p);
    EXPECT_TRUE(dropped) << "target " << target->x << " " << target->y << "\n" << client.Seen();
    if (!dropped) return {-1, {}};
    const Position drop = PositionIn(*dropped);
    // Where it was let go, give or take the pixels the pointer moves in.
    EXPECT_NEAR(drop.x, target->x, 0.01) << *dropped;
    EXPECT_NEAR(drop.y, target->y, 0.01) << *dropped;
    at[piece] = drop;
    return {piece, drop};
  }

  int port_ = FreePort();
  TempDir serverDir_, aliceDir_, bobDir_;
};

// Alice joins first, enters the server's room, writes two lines in its
// chat (Return, the text, Return), moves a piece, adds a drawing with a
// line in it and lays the room out in tabs; Bob joins then, and writes a
// line. After each first join and each exchange every program holds the
// same whole state. Bob finds the piece where Alice let it go, the chat's
// lines once each, in order, and the events log as Alice sees it; started
// again without the service, he finds them so in his own store.
TEST_F(ThreePrograms, PlayersJoiningOneAfterTheOtherHoldTheRoomAsItIsAndKeepIt) {
  e2e::WritePicture(serverDir_ / "picture.png", kPictureWidth, kPictureHeight);
  const std::string serverConfig = serverDir_.Write(
      "tessel.cfg", "user = \"server\" icon = \"\" service = true create = true connectAsClient = false\n"
                    "listen = true listenPort = " +
                        std::to_string(port_) +
                        "\nlss = \"tessel.js\" userid = \"tessel.uid\" image = \"picture.png\" trace = \"trace.log\"\n");
  auto server = std::make_unique<Program>(serverConfig, "");
  const std::optional<std::string> started = server->Await("started");
  ASSERT_TRUE(started) << "the service did not start";
  const std::string room = started->substr(std::string("started ").size());
  ASSERT_EQ(room.rfind("room/", 0), 0u) << room;

  XServer aliceX, bobX;
  Program alice(ClientConfig(aliceDir_, "alice"), aliceX.Display());
  ASSERT_TRUE(alice.Await("page intro")) << alice.Seen();
  e2e::ExpectAlike({{"server", server.get()}, {"alice", &alice}}, "Alice's first join");
  EnterServersRoom(alice, room, {"alice", "server"});
  if (HasFatalFailure()) return;

  // Two lines in the chat, through the overlay's send box.
  for (const char* command : {"key Return", "type a1", "key Return", "key Return", "type a2", "key Return"})
    alice.Send(command);
  // A piece moved.
  std::map<int, Position> at;
  for (const auto& [i, line] : WatchPieces(alice)) at[i] = PositionIn(line);
  ASSERT_EQ(at.size(), size_t(kPieces));
  const auto [moved, movedTo] = DragALoosePiece(alice, at);
  ASSERT_GE(moved, 0);
  // A drawing added from the room's settings screen, the room laid out in
  // tabs, and a line drawn in the drawing's path mode (a first drag takes
  // the keyboard for it).
  for (const char* command : {"key Escape", "click [settings]", "click New Room", "click Activities", "click Add drawing",
                              "click General", "click SlideShow", "choose TabsAtTop", "click [settings]",
                              "key Escape", "click Drawing", "draw", "key p", "draw", "click Chat"})
    alice.Send(command);
  const std::vector<std::string> aliceLists = e2e::ChatLists(alice, "chat");
  EXPECT_EQ(e2e::ListOf(aliceLists, "chat"), "chat 2: a1|a2") << alice.Seen();
  e2e::ExpectAlike({{"server", server.get()}, {"alice", &alice}}, "Alice's lines, piece and drawing");

  // Bob joins the room as it is.
  auto bob = std::make_unique<Program>(ClientConfig(bobDir_, "bob"), bobX.Display());
  ASSERT_TRUE(bob->Await("page intro")) << bob->Seen();
  e2e::ExpectAlike({{"server", server.get()}, {"alice", &alice}, {"bob", bob.get()}}, "Bob's first join");
  EnterServersRoom(*bob, room, {"alice", "bob", "server"});
  if (HasFatalFailure()) return;
  const std::map<int, std::string> bobSaw = WatchPieces(*bob);
  ASSERT_EQ(bobSaw.size(), size_t(kPieces));
  const Position seenMoved = PositionIn(bobSaw.at(moved));
  EXPECT_TRUE(SameAsFloat32(seenMoved.x, movedTo.x) && SameAsFloat32(seenMoved.y, movedTo.y)) << bobSaw.at(moved);
  e2e::ExpectAlike({{"server", server.get()}, {"alice", &alice}, {"bob", bob.get()}}, "Bob entered the room");
  // Bob's chat lists each line once, in order; his events log lists what
  // Alice's does: each of them entering the room, once.
  bob->Send("click Chat");
  EXPECT_EQ(e2e::ListOf(e2e::ChatLists(*bob, "chat"), "chat"), "chat 2: a1|a2");
  for (Program* p : {&alice, bob.get()}) p->Send("click Events");
  const std::string bobEvents = e2e::ListOf(e2e::ChatLists(*bob, "events"), "events");
  EXPECT_EQ(bobEvents, "events 2: entered the room|entered the room");
  EXPECT_EQ(e2e::ListOf(e2e::ChatLists(alice, "events"), "events"), bobEvents);

  // A line Bob writes on the board's tab reaches Alice after hers.
  for (const char* command : {"click Tessel", "key Return", "type b1", "key Return"}) bob->Send(command);
  e2e::ExpectAlike({{"server", server.get()}, {"alice", &alice}, {"bob", bob.get()}}, "Bob's line");
  alice.Send("click Chat");
  EXPECT_EQ(e2e::ListOf(e2e::ChatLists(alice, "chat"), "chat"), "chat 3: a1|a2|b1");

  // Bob leaves, the service stops; Bob again, with no service: his store
  // holds the history, so no connect dialog waits, the piece Alice moved
  // before he came is where he saw it, and the chat lists each line once.
  bob->Send("quit");
  EXPECT_EQ(bob->Await("exit"), "exit 0");
  int status = bob->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  status = server->SignalAndWait(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  server.reset();

  bob = std::make_unique<Program>(ClientConfig(bobDir_, "bob"), bobX.Display());
  EnterServersRoom(*bob, room, {"alice", "bob", "server"});
  if (HasFatalFailure()) return;
  // His new board plays each piece's last movement from its start, as a
  // board does that shows it first: the layout's glides out from the centre
  // cross the spot of the piece Alice moved (which rests at once) until
  // every piece rests, each where he saw it.
  EXPECT_EQ(WatchPieces(*bob), bobSaw);
  const std::string M = std::to_string(moved);
  bob->Send("hit " + M);
  EXPECT_EQ(bob->Await("hit"), "hit " + M);
  bob->Send("click Chat");
  EXPECT_EQ(e2e::ListOf(e2e::ChatLists(*bob, "chat"), "chat"), "chat 3: a1|a2|b1");
  bob->Send("quit");
  EXPECT_EQ(bob->Await("exit"), "exit 0");
  alice.Send("quit");
  EXPECT_EQ(alice.Await("exit"), "exit 0");
}

}  // namespace
}  // namespace orvo
