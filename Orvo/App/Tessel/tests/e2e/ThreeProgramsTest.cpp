// Three programs sharing one puzzle: a service that seeds its home room
// with a puzzle of a generated 1024 x 768 picture, and two clients, "alice"
// and "bob", each on a virtual X server of its own, driven through the
// test driver (TestDriver.h) by commands and events. Alice drags a loose
// piece onto free desktop and Bob sees it there; Bob, started again without
// the service, finds it there in his own store.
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
  // menu lists all three users' rooms (a user who arrives later may take
  // the place under the pointer), then every piece's texture.
  void EnterServersRoom(Program& client, const std::string& room) {
    client.Send("click Arena");
    ASSERT_TRUE(client.Await("page arena")) << client.Seen();
    ASSERT_TRUE(client.Await([](const std::string& line) {
      std::istringstream in(line);
      std::string word;
      std::set<std::string> names;
      for (in >> word; in >> word;) names.insert(word);
      return line.rfind("rooms ", 0) == 0 && names == std::set<std::string>{"alice", "bob", "server"};
    })) << client.Seen();
    client.Send("click server");
    ASSERT_TRUE(client.Await("page " + room)) << client.Seen();
    ASSERT_TRUE(client.Await("textures " + std::to_string(kPieces) + "/" + std::to_string(kPieces))) << client.Seen();
  }

  int port_ = FreePort();
  TempDir serverDir_, aliceDir_, bobDir_;
};

TEST_F(ThreePrograms, ADraggedPieceReachesTheOtherClientAndStaysInItsStore) {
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
  auto bob = std::make_unique<Program>(ClientConfig(bobDir_, "bob"), bobX.Display());
  EnterServersRoom(alice, room);
  EnterServersRoom(*bob, room);
  if (HasFatalFailure()) return;

  // Where every piece lies, as Alice sees them once they rest (the layout
  // lets them glide out from the centre); Bob waits for the same, so that
  // no piece glides over another's place when he looks.
  std::map<int, Position> at;
  for (int i = 0; i < kPieces; ++i) alice.Send("watch " + std::to_string(i));
  for (int i = 0; i < kPieces; ++i) {
    const std::optional<std::string> line = alice.Await("piece " + std::to_string(i));
    ASSERT_TRUE(line) << alice.Seen();
    at[i] = PositionIn(*line);
  }
  for (int i = 0; i < kPieces; ++i) bob->Send("watch " + std::to_string(i));
  std::map<int, std::string> bobSaw;
  for (int i = 0; i < kPieces; ++i) {
    const std::optional<std::string> line = bob->Await("piece " + std::to_string(i));
    ASSERT_TRUE(line) << bob->Seen();
    bobSaw[i] = *line;
  }

  // A loose piece L that Alice's board finds at its own centre (no other
  // lies over it there), and a spot of free desktop for it, far from its
  // ghost place and from every piece (so from its neighbours).
  const Desktop d;
  int piece = -1;
  for (int i = 0; i < kPieces && piece < 0; ++i) {
    alice.Send("hit " + std::to_string(i));
    const std::optional<std::string> hit = alice.Await("hit");
    ASSERT_TRUE(hit) << alice.Seen();
    if (*hit == "hit " + std::to_string(i)) piece = i;
  }
  ASSERT_GE(piece, 0) << "every piece lies under another";
  std::optional<Position> target;
  // The spot lies within the ghost picture's box, which the layout leaves
  // free and which the board shows whole; at least three cells from L's
  // own place there, and clear of every piece.
  const double cellW = d.PieceW() / 1.5, cellH = d.PieceH() / 1.5;
  const Position place{d.GhostLeft() + piece % kCols * cellW, d.GhostTop() + piece / kCols * cellH};
  for (double y = d.GhostTop(); y + d.PieceH() < d.GhostBottom() && !target; y += cellH / 2)
    for (double x = d.GhostLeft(); x + d.PieceW() < d.GhostRight() && !target; x += cellW / 2) {
      const Position t{x, y};
      bool clear = std::abs(x - place.x) > 3 * cellW || std::abs(y - place.y) > 3 * cellH;
      for (const auto& [j, p] : at) clear = clear && (j == piece || Apart(d, t, p));
      if (clear) target = t;
    }
  ASSERT_TRUE(target) << "no free desktop" << [&] {
    std::ostringstream o;
    for (const auto& [j, p] : at) o << j << ": " << p.x << " " << p.y << "\n";
    return o.str();
  }();
  const std::string L = std::to_string(piece);

  const Position before = PositionIn(bobSaw[piece]);
  EXPECT_TRUE(SameAsFloat32(before.x, at[piece].x) && SameAsFloat32(before.y, at[piece].y)) << bobSaw[piece];

  const double dx = target->x - at[piece].x, dy = target->y - at[piece].y;
  alice.Send("drag " + L + " " + std::to_string(dx) + " " + std::to_string(dy));
  const std::optional<std::string> dropped = alice.Await("dropped " + L);
  ASSERT_TRUE(dropped) << "target " << target->x << " " << target->y << "\n" << alice.Seen();
  const Position drop = PositionIn(*dropped);
  // Where it was let go, give or take the pixels the pointer moves in.
  EXPECT_NEAR(drop.x, target->x, 0.01) << *dropped;
  EXPECT_NEAR(drop.y, target->y, 0.01) << *dropped;

  // Bob sees it resting there (as float32s), and his board finds it there.
  const std::optional<std::string> seen = bob->Await([&](const std::string& line) {
    if (line.rfind("piece " + L + " ", 0) != 0) return false;
    const Position p = PositionIn(line);
    return SameAsFloat32(p.x, drop.x) && SameAsFloat32(p.y, drop.y);
  });
  ASSERT_TRUE(seen) << bob->Seen();
  bob->Send("hit " + L);
  EXPECT_EQ(bob->Await("hit"), "hit " + L);

  // Bob leaves, the service stops; Bob again, with no service: his store
  // holds the history, so no connect dialog waits, and L is where he saw it.
  bob->Send("quit");
  EXPECT_EQ(bob->Await("exit"), "exit 0");
  int status = bob->Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  status = server->SignalAndWait(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  server.reset();

  bob = std::make_unique<Program>(ClientConfig(bobDir_, "bob"), bobX.Display());
  EnterServersRoom(*bob, room);
  if (HasFatalFailure()) return;
  bob->Send("watch " + L);
  EXPECT_EQ(bob->Await("piece " + L), *seen);
  bob->Send("quit");
  EXPECT_EQ(bob->Await("exit"), "exit 0");
  alice.Send("quit");
  EXPECT_EQ(alice.Await("exit"), "exit 0");
}

}  // namespace
}  // namespace orvo
