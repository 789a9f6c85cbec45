// End points over loopback: connections made, refused, capped and closed,
// failed accepts and connects reported and retried, the end point's own
// end, and the texts of the operation codes.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EndPointTestUtil.h"
#include "ovUtils/Events.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/TextWriter.h"
#include "tcp/EndPoint.h"
#include "tcp/SocketOperation.h"

namespace orvo::test {
namespace {

struct EndPointDeleter {
  void operator()(MEndPoint* e) const { delete e; }
};
using EndPointPtr = std::unique_ptr<MEndPoint, EndPointDeleter>;

EndPointPtr Listen(IocpPool* pool, IMEndPointHandler* handler, const EndPointLimits& limits = EndPointLimits()) {
  MEndPoint* e = CreateListeningMEndPoint(pool, handler, 0, SocketSettings{}, kLoopbackAddress, limits);
  EXPECT_NE(e, nullptr);
  return EndPointPtr(e);
}

EndPointLimits MaxConnections(int32 n) {
  EndPointLimits limits;
  limits.maxConnections = n;
  return limits;
}

// A raw peer that speaks: its first frame (channel 0, "hi") is the
// handshake of the tests' greeting session.
int SpeakingPeer(uint16 port) {
  const int fd = RawConnect(port);
  const char frame[] = {3, 0, 0, 0, 0, 'h', 'i'};
  EXPECT_TRUE(WriteFully(fd, frame, sizeof frame));
  return fd;
}

// Whether the peer closed its end: reads until the end of the stream (false
// should the hang guard run out first).
bool SeesEndOfStream(int fd) {
  const timeval guard{std::chrono::seconds(kPatience).count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  char buf[64];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

// A socket bound to a loopback port that nobody listens on yet: connects to
// it are refused until it listens; -1 when it cannot be bound.
int BoundNotListening(uint16& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

TEST(EndPoint, ListeningAndConnectingEndPointsCarryMessagesOverLoopback) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  RecordingEndPointHandler serverSide("from server"), clientSide("from client");
  clientSide.wantMore = [](int32 n) { return n <= 0; };
  EndPointPtr server = Listen(pool.get(), &serverSide);
  const uint16 port = server->GetPort();
  ASSERT_NE(port, 0);
  MEndPoint* client = CreateConnectingMEndPoint(pool.get(), &clientSide, "127.0.0.1", port, SocketSettings{});

  ASSERT_TRUE(serverSide.WaitReceived(1));
  ASSERT_TRUE(clientSide.WaitReceived(1));
  EXPECT_EQ(serverSide.received[0].second, "from client");
  EXPECT_EQ(clientSide.received[0].second, "from server");
  EXPECT_EQ(serverSide.received[0].first, serverSide.added.at(0));
  EXPECT_EQ(client->GetNumConnections(), 1);

  // The trace named the client by its address when it connected.
  StringTextWriter expected;
  expected.WritePointer(client);
  expected.WriteCStr(" Connecting to 127.0.0.1 on port ");
  expected.WriteInt32(port);
  expected.Put('\n');
  EXPECT_NE(trace.Text().find(expected.ToXString().CStr()), std::string::npos) << trace.Text();

  // The client's end closes its connection; the server reads the end of the
  // stream (kind 1, operation 17) and closes its own.
  delete client;
  {
    std::lock_guard lock(clientSide.m);
    EXPECT_EQ(clientSide.events, (std::vector<std::string>{"added 1", "removed 1", "closed"}));
  }
  ASSERT_TRUE(serverSide.WaitRemoved(1));
  ASSERT_EQ(serverSide.errors.size(), 1u);
  EXPECT_EQ(serverSide.errors[0].connection, serverSide.added[0]);
  EXPECT_EQ(serverSide.errors[0].kind, CEK_Read);
  EXPECT_EQ(serverSide.errors[0].operation, SOP_ReadEndOfStream);
  EXPECT_EQ(serverSide.errors[0].code, 0);
  EXPECT_EQ(server->GetNumHeldConnections(), 0);

  server.reset();
  EXPECT_EQ(serverSide.closedCount, 1);
  EXPECT_FALSE(serverSide.lockRuleBroken);
  EXPECT_FALSE(clientSide.lockRuleBroken);
}

TEST(EndPoint, ConnectingToAClosedPortReportsEachFailureAndRetriesWhileItHasNoConnection) {
  PoolPtr pool = MakePool(2);
  // A port that is bound but not listening refuses connections until the
  // test lets it listen.
  uint16 port = 0;
  const int fd = BoundNotListening(port);
  ASSERT_GE(fd, 0);

  RecordingEndPointHandler h;
  h.wantMore = [](int32 n) { return n <= 0; };
  h.afterError = [&](MEndPoint*, const EndPointError&) {
    std::lock_guard lock(h.m);
    if (h.errors.size() == 3) ::listen(fd, 8);
  };
  EndPointPtr client(CreateConnectingMEndPoint(pool.get(), &h, "127.0.0.1", port, SocketSettings{}));
  ASSERT_TRUE(h.WaitAdded(1));
  {
    std::lock_guard lock(h.m);
    ASSERT_EQ(h.errors.size(), 3u);
    for (const EndPointError& e : h.errors) {
      EXPECT_EQ(e.connection, nullptr);
      EXPECT_EQ(e.kind, CEK_Connect);
      EXPECT_TRUE(e.operation == SOP_DequeuingConnect || e.operation == SOP_Connecting) << e.operation;
      EXPECT_EQ(e.code, kWsaEConnRefused);
    }
  }
  // Its connection lost, the end point connects again.
  const int first = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(first, 0);
  char greeting[10];  // length 6, channel 0, "hello": read, so the close is no reset
  ASSERT_TRUE(ReadFully(first, greeting, sizeof greeting));
  ::close(first);
  ASSERT_TRUE(h.WaitAdded(2));
  const int second = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_GE(second, 0);
  {
    std::lock_guard lock(h.m);
    EXPECT_EQ(h.events[0], "added 1");
    EXPECT_EQ(h.errors.back().operation, SOP_ReadEndOfStream);
  }
  client.reset();
  ::close(second);
  ::close(fd);
  EXPECT_FALSE(h.lockRuleBroken);
}

TEST(EndPoint, AnUnresolvedHostIsReportedFromTheCreatingCallOutsideTheLock) {
  // 0.0.0.0 cannot start: the failure is known inside the request made
  // under the end point's lock, yet heard outside it. A name that found no
  // address says so, not what connecting to 0.0.0.0 would say.
  struct Case {
    const char* host;
    int32 code;
  };
  for (const Case& c : {Case{"0.0.0.0", kWsaEAddrNotAvail}, Case{"no-such-host.invalid", kWsaHostNotFound}}) {
    SCOPED_TRACE(c.host);
    PoolPtr pool = MakePool(2);
    RecordingEndPointHandler h;
    // Three attempts, then no more.
    h.wantMore = [&h](int32 n) { return n <= 0 && h.errors.size() < 3; };
    EndPointPtr client(CreateConnectingMEndPoint(pool.get(), &h, c.host, 9, SocketSettings{}));
    ASSERT_TRUE(h.WaitErrors(3));
    client.reset();
    ASSERT_EQ(h.errors.size(), 3u);
    for (const EndPointError& e : h.errors) {
      EXPECT_EQ(e.kind, CEK_Connect);
      EXPECT_EQ(e.operation, SOP_Connecting);
      EXPECT_EQ(e.code, c.code);
    }
    EXPECT_FALSE(h.lockRuleBroken);
  }
}

// Settles an end point watched on a manual clock: its watching thread has
// seen the clock's time and sleeps; a connecting one has no connect in
// flight either (a listening one always has its accept).
void Settle(ManualClock& clock, MEndPoint& endPoint, bool connecting = false) {
  ASSERT_TRUE(clock.AwaitWaiters(1));
  if (!connecting) return;
  ASSERT_TRUE(WaitUntil([&] { return !endPoint.IsRequestPending(); }));
  ASSERT_TRUE(clock.AwaitWaiters(1));
}

// At its most connections past their handshake, a newcomer's handshake
// takes the place of the connection that has gone longest without
// advancing a sync, the one that got past its handshake first when two
// went as long (two made at one time of the clock and never synced); a
// closed connection frees its place.
TEST(EndPoint, AHandshakeAtTheMaximumTakesThePlaceOfTheLeastUsefulConnection) {
  struct Row {
    const char* name;
    int synced;  // which of the two first peers advanced a sync a second on, -1 neither
    int goes;    // which of them makes way for the third
  };
  for (const Row& row : {Row{"neither synced", -1, 0}, Row{"the first synced", 0, 1}, Row{"the second synced", 1, 0}}) {
    SCOPED_TRACE(row.name);
    PoolPtr pool = MakePool(2);
    TraceCapture trace;
    ManualClock clock;
    EndPointLimits limits = MaxConnections(2);
    limits.clock = &clock;
    RecordingEndPointHandler h;
    EndPointPtr server = Listen(pool.get(), &h, limits);
    const auto established = [&](int32 n) {
      return WaitUntil([&] { return server->GetNumEstablishedConnections() == n; });
    };
    // Three peers that have not spoken yet take no place of the two.
    int peers[4];
    for (int i = 0; i < 3; ++i) peers[i] = RawConnect(server->GetPort());
    ASSERT_TRUE(h.WaitAdded(3));
    const char hello[] = {3, 0, 0, 0, 0, 'h', 'i'};
    ASSERT_TRUE(WriteFully(peers[0], hello, sizeof hello));
    ASSERT_TRUE(established(1));
    ASSERT_TRUE(WriteFully(peers[1], hello, sizeof hello));
    ASSERT_TRUE(established(2));
    // A second on, one of them may advance a sync.
    clock.Advance(1000);
    Settle(clock, *server);
    if (row.synced >= 0) h.added[size_t(row.synced)]->NoteSyncAdvanced();
    // The third one's handshake finds both places taken.
    ASSERT_TRUE(WriteFully(peers[2], hello, sizeof hello));
    ASSERT_TRUE(h.WaitRemoved(1));
    EXPECT_EQ(h.removed[0], h.added[size_t(row.goes)]);
    ASSERT_TRUE(established(2));
    EXPECT_NE(trace.Text().find(" Dropped " + PeerName(peers[row.goes]) +
                                " : its place taken by a newer peer, nothing synced in the 1000 ms since its "
                                "handshake, the longest of 2 connections past their handshake\n"),
              std::string::npos)
        << trace.Text();
    if (row.synced != 0) {
      server.reset();
      for (int i = 0; i < 3; ++i) ::close(peers[i]);
      continue;
    }
    // A closed connection frees its place once it is destroyed.
    MultiplexedMsgConnection* first = h.added[0];
    {
      // Closing twice queues it once. The pool is held between the two
      // calls, so the first is still closing, not destroyed (whereupon a
      // new connection could take its address), when it is closed again.
      PoolHold hold(pool.get());
      server->CloseConnection(first);
      server->CloseConnection(first);
    }
    ASSERT_TRUE(h.WaitRemoved(2));
    EXPECT_EQ(server->GetNumHeldConnections(), 1);
    peers[3] = SpeakingPeer(server->GetPort());
    ASSERT_TRUE(h.WaitReceived(4));
    ASSERT_TRUE(established(2));
    {
      std::lock_guard lock(h.m);
      ASSERT_EQ(h.added.size(), 4u);
      EXPECT_EQ(h.received.back().first, h.added[3]);
      EXPECT_EQ(h.removedSerials, (std::vector<size_t>{2, 1}));
      EXPECT_EQ(h.maxHeld, 3);
    }
    server.reset();
    EXPECT_EQ(h.removed.size(), 4u);
    for (int p : peers) ::close(p);
    EXPECT_FALSE(h.lockRuleBroken);
  }
}

TEST(EndPoint, ThreeHundredPeersAtOnceNeverPassTheDefaultMaximumAndAreAllGoneAfterwards) {
  const int peerCount = 300;
  if (RaiseOpenFileLimit(4096) < rlim_t(2 * peerCount + 64)) GTEST_SKIP() << "too few descriptors";
  PoolPtr pool = MakePool(2);
  RecordingEndPointHandler h;
  EndPointLimits limits;
  limits.maxConnectionsPerAddress = 0;  // all come from 127.0.0.1
  EndPointPtr server = Listen(pool.get(), &h, limits);
  std::vector<int> peers;
  for (int i = 0; i < peerCount; ++i) peers.push_back(SpeakingPeer(server->GetPort()));
  // The others wait in the system's backlog, or take the place of an older
  // one when their handshake comes at the limit; none passes it.
  ASSERT_TRUE(WaitUntil([&] { return server->GetNumEstablishedConnections() == kDefaultMaxConnections; }));
  for (int p : peers) ::close(p);
  ASSERT_TRUE(h.Wait([&] { return h.removed.size() == h.added.size() && h.added.size() >= size_t(peerCount); }));
  EXPECT_EQ(server->GetNumHeldConnections(), 0);
  std::lock_guard lock(h.m);
  EXPECT_FALSE(h.lockRuleBroken);
}

TEST(EndPoint, SilentSocketsBeyondTheHandshakeSlotsDoNotKeepOutAPeerThatSpeaks) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  ManualClock clock;  // never advanced: nothing times out
  EndPointLimits limits;
  limits.maxHandshaking = 4;
  limits.clock = &clock;
  RecordingEndPointHandler h;
  EndPointPtr server = Listen(pool.get(), &h, limits);
  // Each is accepted before the next comes.
  std::vector<int> silent;
  for (size_t i = 0; i < 20; ++i) {
    silent.push_back(RawConnect(server->GetPort()));
    ASSERT_TRUE(h.WaitAdded(i + 1));
  }
  const int speaker = SpeakingPeer(server->GetPort());
  ASSERT_TRUE(h.WaitReceived(1));
  EXPECT_EQ(h.received[0].second, "hi");
  // Each newcomer beyond the four slots dropped the oldest silent socket.
  ASSERT_TRUE(WaitUntil([&] { return server->GetNumHeldConnections() == 4; }));
  ASSERT_TRUE(WaitUntil([&] { return server->GetNumEstablishedConnections() == 1; }));
  // The first of the 17 of one address is traced; the others are counted
  // in one line, here when the end point closes.
  server.reset();
  const std::string text = trace.Text();
  EXPECT_EQ(CountOf(text, " : still shaking hands when a newer peer came, with 5 shaking hands\n"), 2u) << text;
  EXPECT_NE(text.find(" Dropped " + PeerName(silent[0]) + " : still shaking hands"), std::string::npos) << text;
  EXPECT_NE(text.find(" Dropped 16 more from 127.0.0.1 within 0 ms : still shaking hands"), std::string::npos)
      << text;
  for (int fd : silent) ::close(fd);
  ::close(speaker);
}

// Silent sockets queued in the backlog ahead of a peer that speaks: each
// accepted with as many newer ones behind it as may shake hands is closed at
// once, without a connection made of it; a socket whose peer spoke before
// its accept is made one, however many wait behind it.
TEST(EndPoint, SilentSocketsQueuedAheadOfAPeerAreClosedAsTheyAreAccepted) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  ManualClock clock;  // moved only to make the end point look again
  EndPointLimits limits;
  limits.maxHandshaking = 4;
  limits.clock = &clock;
  RecordingEndPointHandler h;
  bool want = false;  // until all are queued
  h.wantMore = [&](int32) { return want; };
  EndPointPtr server = Listen(pool.get(), &h, limits);
  std::vector<int> silent;
  const int early = SpeakingPeer(server->GetPort());
  for (int i = 0; i < 20; ++i) silent.push_back(RawConnect(server->GetPort()));
  const int speaker = SpeakingPeer(server->GetPort());
  {
    std::lock_guard lock(h.m);
    want = true;
  }
  // The watching thread, asleep for its period, wakes and asks for a
  // socket.
  ASSERT_TRUE(clock.AwaitWaiters(1));
  clock.Advance(1000);
  // The first silent sockets had 20 to 4 newer ones behind them; the last
  // three and the two that spoke were made connections, and no more.
  ASSERT_TRUE(h.Wait([&] { return h.created == 5; }));
  ASSERT_TRUE(WaitUntil([&] { return server->GetNumEstablishedConnections() >= 1; }));
  server.reset();
  // The first is traced, the 16 after it counted (their numbers aside, the
  // reason is the same).
  const std::string text = trace.Text();
  EXPECT_EQ(CountOf(text, " : nothing from the peer when accepted, with "), 2u) << text;
  EXPECT_NE(text.find(" Dropped 16 more from 127.0.0.1 within 0 ms : nothing from the peer when accepted, with 4 "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" Dropped " + PeerName(silent[0]) + " : nothing from the peer when accepted, with 20 newer "
                      "connections waiting\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(" Dropped " + PeerName(early) + " : nothing"), std::string::npos) << text;
  std::lock_guard lock(h.m);
  EXPECT_EQ(h.created, 5);
  EXPECT_FALSE(h.lockRuleBroken);
  for (int fd : silent) ::close(fd);
  ::close(early);
  ::close(speaker);
}

// What a session traces about a peer it refuses (PeerTracer) is counted
// as the drops are: of five peers of one address refused for the same
// reason, the first is traced and the four others in one line; a peer of
// another address is traced too.
TEST(EndPoint, ASessionsLinesAboutPeersOfOneAddressAreCountedAsTheirDropsAre) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  RecordingEndPointHandler h;
  struct Refusing final : IMessageWriter, IMessageReader {
    std::atomic<int> refs{2};
    void Release() override {
      if (--refs == 0) delete this;
    }
    int32 GetNextMessageSize(int32&) override { return -1; }
    void WriteMessage(octet*, int32) override {}
    int32 ReadMessage(const octet*, int32 size, int32) override {
      PeerTracer t("Refused a greeting");
      t << "Refused a greeting of " << size << " bytes\n";
      return kErrBadCommand;
    }
  };
  h.build = [](IocpPool* pool, SocketHandle socket) {
    auto* c = new MultiplexedMsgConnection;
    auto* s = new Refusing;
    c->RegisterWriter(s, 1);
    c->RegisterReader(s, 1);
    c->AttachSocket(pool, socket, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
    return c;
  };
  EndPointPtr server = Listen(pool.get(), &h);
  std::vector<int> peers;
  for (int i = 0; i < 5; ++i) peers.push_back(RawConnectFrom(2, server->GetPort()));
  peers.push_back(RawConnectFrom(3, server->GetPort()));
  for (int fd : peers) {
    const char hello[] = {3, 0, 0, 0, 0, 'h', 'i'};
    ASSERT_TRUE(WriteFully(fd, hello, sizeof hello));
  }
  ASSERT_TRUE(h.WaitRemoved(peers.size()));
  server.reset();
  const std::string text = trace.Text();
  EXPECT_EQ(CountOf(text, "Refused a greeting of 2 bytes\n"), 3u) << text;
  EXPECT_EQ(CountOf(text, " 4 more like it about 127.0.0.2 within "), 1u) << text;
  EXPECT_EQ(CountOf(text, " Dropped 4 more from 127.0.0.2 within "), 1u) << text;
  EXPECT_NE(text.find(" Dropped 127.0.0.3:"), std::string::npos) << text;
  for (int fd : peers) ::close(fd);
}

// One host may hold only so many connections past their handshake; a peer
// of another host still gets in.
TEST(EndPoint, AHostHoldsAtMostItsShareOfConnectionsPastTheirHandshake) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  EndPointLimits limits;
  limits.maxConnectionsPerAddress = 3;
  RecordingEndPointHandler h;
  EndPointPtr server = Listen(pool.get(), &h, limits);
  const char hello[] = {3, 0, 0, 0, 0, 'h', 'i'};
  std::vector<int> crowd;
  for (int i = 0; i < 5; ++i) {
    crowd.push_back(RawConnectFrom(2, server->GetPort()));
    ASSERT_TRUE(WriteFully(crowd.back(), hello, sizeof hello));
  }
  ASSERT_TRUE(h.WaitRemoved(2));
  EXPECT_EQ(server->GetNumEstablishedConnections(), 3);
  EXPECT_NE(trace.Text().find(" Dropped 127.0.0.2:"), std::string::npos) << trace.Text();
  const int other = SpeakingPeer(server->GetPort());
  ASSERT_TRUE(WaitUntil([&] { return server->GetNumEstablishedConnections() == 4; }));
  server.reset();
  // The second drop of the address, for the same reason, is counted.
  EXPECT_EQ(CountOf(trace.Text(), " : handshake done while 3 connections past theirs from its address are held\n"),
            2u)
      << trace.Text();
  EXPECT_NE(trace.Text().find(" Dropped 1 more from 127.0.0.2 within "), std::string::npos) << trace.Text();
  for (int fd : crowd) ::close(fd);
  ::close(other);
}

// Peers that send parts of large frames and stop, filling the frame budget,
// give way to a newcomer's frame: the oldest goes first. A peer that
// completed a sync keeps its frame's room.
TEST(EndPoint, PartialFramesGiveTheirRoomToANewcomerOldestFirstButNotThoseOfPeersWhoSynced) {
  PoolPtr pool = MakePool(2);
  // Room for three partial frames of about 1.25 MiB each, not for a fourth
  // frame of 2 MiB beside them.
  pool->GetFrameBudget().SetLimit(int64{4} << 20);
  TraceCapture trace;
  RecordingEndPointHandler h;
  EndPointPtr server = Listen(pool.get(), &h);
  // The head of a frame of 8 MiB on channel 0 and 1 MiB of it.
  std::string part(4, '\0');
  const int32 announced = 8 << 20;
  std::memcpy(part.data(), &announced, 4);
  part += std::string(1 << 20, 'p');
  const auto partial = [&](int fd) {
    ASSERT_TRUE(WriteFully(fd, part.data(), part.size()));
  };
  // The first peer completed a sync; then come the others, in order.
  const int synced = SpeakingPeer(server->GetPort());
  ASSERT_TRUE(h.WaitReceived(1));
  h.received[0].first->NoteSyncCompleted();
  partial(synced);
  ASSERT_TRUE(WaitUntil([&] { return pool->GetFrameBudget().GetUsed() > (1 << 20); }));
  std::vector<int> greedy;
  for (int i = 0; i < 2; ++i) {
    greedy.push_back(SpeakingPeer(server->GetPort()));
    ASSERT_TRUE(h.WaitReceived(size_t(2 + i)));
    const int64 before = pool->GetFrameBudget().GetUsed();
    partial(greedy.back());
    ASSERT_TRUE(WaitUntil([&] { return pool->GetFrameBudget().GetUsed() > before + (1 << 19); }));
  }
  // A newcomer's whole frame of 2 MiB: the room of the oldest greedy
  // frame, then of the next, goes to it; the synced peer's stays.
  const int newcomer = SpeakingPeer(server->GetPort());
  ASSERT_TRUE(h.WaitReceived(4));
  std::string whole(4, '\0');
  const int32 length = 2 << 20;
  std::memcpy(whole.data(), &length, 4);
  whole += std::string(size_t(length), 'w');
  whole[4] = 0;  // channel 0
  ASSERT_TRUE(WriteFully(newcomer, whole.data(), whole.size()));
  ASSERT_TRUE(h.WaitReceived(5));
  EXPECT_EQ(h.received[4].second.size(), size_t(length - 1));
  ASSERT_TRUE(h.WaitRemoved(2));
  const std::string text = trace.Text();
  EXPECT_NE(text.find(" Dropped " + PeerName(greedy[0]) + " : Read error: (read invalid message size) 10055 "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" bytes were held dropped from " + PeerName(greedy[0]) + ": the frame budget is full"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(" bytes were held dropped from " + PeerName(synced)), std::string::npos) << text;
  EXPECT_EQ(pool->GetFrameBudget().GetDropped(), 2);
  EXPECT_LE(pool->GetFrameBudget().GetUsed(), int64{4} << 20);
  server.reset();
  for (int fd : greedy) ::close(fd);
  ::close(synced);
  ::close(newcomer);
}

// A frame with an empty payload: no channel id.
constexpr char kEmptyFrame[] = {0, 0, 0, 0};

// Each peer goes at its time on the end point's clock, by what it sent:
// nothing, or a handshake only. One that sent a message after its
// handshake stays, however long it then says nothing; an empty frame ends
// its link at once (24).
TEST(EndPoint, PeersAreDroppedAtTheirTimesOnTheEndPointsClockByWhatTheySend) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  ManualClock clock;
  EndPointLimits limits;
  limits.handshakeTimeoutMs = 10000;
  limits.firstTrafficTimeoutMs = 30000;
  limits.clock = &clock;
  SocketSettings settings;
  settings.enableKeepAlive = false;
  RecordingEndPointHandler h;
  EndPointPtr server(CreateListeningMEndPoint(pool.get(), &h, 0, settings, kLoopbackAddress, limits));
  // One never shakes hands, one only shakes hands, one sends a message
  // after its handshake and one an empty frame.
  const int silent = RawConnect(server->GetPort());
  const int handshakeOnly = SpeakingPeer(server->GetPort());
  const int oneMessage = SpeakingPeer(server->GetPort());
  const int emptyFrame = SpeakingPeer(server->GetPort());
  ASSERT_TRUE(WaitUntil([&] { return server->GetNumEstablishedConnections() == 3; }));
  // The end point has looked at the time 0, and sleeps: the message is
  // first seen by its look at 1000 ms.
  Settle(clock, *server);
  const char more[] = {4, 0, 0, 0, 0, 'm', 'o', 'r'};
  ASSERT_TRUE(WriteFully(oneMessage, more, sizeof more));
  ASSERT_TRUE(WriteFully(emptyFrame, kEmptyFrame, sizeof kEmptyFrame));
  ASSERT_TRUE(h.WaitReceived(4));
  ASSERT_TRUE(h.WaitRemoved(1));
  EXPECT_NE(trace.Text().find(" Dropped " + PeerName(emptyFrame) + " : Read error: (read bad message) 24 "),
            std::string::npos)
      << trace.Text();

  const auto droppedAt = [&](int fd, const std::string& why) {
    return trace.Text().find(" Dropped " + PeerName(fd) + " : " + why) != std::string::npos;
  };
  // Looks at each step of the clock: when each of the peers was dropped.
  struct Watched {
    int fd;
    std::string why;
    int64 at = -1;
  };
  Watched watched[] = {{silent, "no handshake within 10000 ms\n"},
                       {handshakeOnly, "nothing from the peer after its handshake within 30000 ms\n"},
                       {oneMessage, ""}};
  // An hour in steps of a minute after the first 80 s.
  for (int step = 0; step < 80 + 59; ++step) {
    clock.Advance(step < 80 ? 1000 : 60000);
    Settle(clock, *server);
    for (Watched& w : watched)
      if (w.at < 0 && droppedAt(w.fd, w.why)) w.at = clock.NowMs();
  }
  EXPECT_EQ(watched[0].at, 10000) << trace.Text();
  EXPECT_EQ(watched[1].at, 30000) << trace.Text();
  EXPECT_EQ(watched[2].at, -1) << trace.Text();
  EXPECT_EQ(server->GetNumConnections(), 1);
  ASSERT_TRUE(h.WaitRemoved(3));
  server.reset();
  for (int fd : {silent, handshakeOnly, oneMessage, emptyFrame}) ::close(fd);
}

// With no connection and its accept in flight, the watching thread has
// nothing to look at and waits without a time: the clock's passing wakes it
// no more. A peer that comes gives it the peer's handshake time, at which
// the peer goes; then it waits without a time again.
TEST(EndPoint, WithoutConnectionsAListeningEndPointWaitsWithoutATime) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  ManualClock clock;
  EndPointLimits limits;
  limits.handshakeTimeoutMs = 10000;
  limits.clock = &clock;
  RecordingEndPointHandler h;
  EndPointPtr server = Listen(pool.get(), &h, limits);
  Settle(clock, *server);
  EXPECT_EQ(clock.CountWaitersWithoutLimit(), 1);
  const int silent = RawConnect(server->GetPort());
  ASSERT_TRUE(h.WaitAdded(1));  // told after the thread was woken
  Settle(clock, *server);
  EXPECT_EQ(clock.CountWaitersWithoutLimit(), 0);
  clock.Advance(9999);
  Settle(clock, *server);
  EXPECT_EQ(server->GetNumConnections(), 1);
  clock.Advance(1);
  Settle(clock, *server);
  EXPECT_EQ(server->GetNumConnections(), 0);
  EXPECT_NE(trace.Text().find(" Dropped " + PeerName(silent) + " : no handshake within 10000 ms\n"), std::string::npos)
      << trace.Text();
  EXPECT_EQ(clock.CountWaitersWithoutLimit(), 1);
  ASSERT_TRUE(h.WaitRemoved(1));
  server.reset();
  ::close(silent);
}

// Keep-alive probes answered by a peer that sends nothing itself do not
// begin its sessions: it goes at its time, while a peer that sent a message
// after its handshake stays.
TEST(EndPoint, KeepAliveAnswersDoNotBeginAPeersSessions) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  ManualClock clock;
  EndPointLimits limits;
  limits.firstTrafficTimeoutMs = 3000;
  limits.clock = &clock;
  SocketSettings settings;
  settings.enableKeepAlive = true;
  settings.keepalivetime = 1000;
  settings.keepaliveinterval = 1000;
  RecordingEndPointHandler h;
  EndPointPtr server(CreateListeningMEndPoint(pool.get(), &h, 0, settings, kLoopbackAddress, limits));
  const int answers = SpeakingPeer(server->GetPort());
  ASSERT_TRUE(h.WaitReceived(1));
  const int speaks = SpeakingPeer(server->GetPort());
  const char more[] = {4, 0, 0, 0, 0, 'm', 'o', 'r'};
  ASSERT_TRUE(WriteFully(speaks, more, sizeof more));
  ASSERT_TRUE(h.WaitReceived(3));
  MultiplexedMsgConnection* const answering = h.added.at(0);
  for (int step = 0; step < 3; ++step) {
    // Waits (in real time, about a second) for the next probe's answer.
    uint32 before = 0, now = 0;
    ASSERT_TRUE(answering->GetSocket()->GetSegmentsIn(before));
    ASSERT_TRUE(WaitUntil([&] { return answering->GetSocket()->GetSegmentsIn(now) && now != before; }));
    clock.Advance(1000);
    Settle(clock, *server);
  }
  ASSERT_TRUE(h.WaitRemoved(1));
  EXPECT_EQ(h.removed[0], answering);
  EXPECT_NE(trace.Text().find(" Dropped " + PeerName(answers) +
                              " : nothing from the peer after its handshake within 3000 ms\n"),
            std::string::npos)
      << trace.Text();
  EXPECT_EQ(server->GetNumConnections(), 1) << "the peer that spoke stays";
  server.reset();
  ::close(answers);
  ::close(speaks);
}

// A peer that speaks (as SpeakingPeer) with a receive buffer of 4 KiB, so
// that what it does not read soon stops what is sent to it.
int SmallWindowPeer(uint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int size = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in a = Loopback(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const char hello[] = {3, 0, 0, 0, 0, 'h', 'i'};
  EXPECT_TRUE(WriteFully(fd, hello, sizeof hello));
  return fd;
}

// Whether the receive window a peer's system last advertised is closed, so
// that it takes no byte more until the peer reads; nullopt where the system
// does not say (the field follows the peer's view of our window in its
// TCP information, at 232 bytes in).
std::optional<bool> AdvertisesAClosedWindow(int fd) {
  constexpr size_t kRcvWnd = 232;
  unsigned char info[512] = {};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, info, &len) != 0 || len < kRcvWnd + sizeof(uint32)) return std::nullopt;
  uint32 window;
  std::memcpy(&window, info + kRcvWnd, sizeof window);
  return window == 0;
}

// The bytes a socket's system received that were not read from it.
uint64 BytesUnread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? uint64(n) : 0;
}

// A peer that takes nothing of what it is sent is stalled once 5 s of the
// end point's clock pass without a byte of its message leaving, and dropped
// after 60 s; one that reads, however slowly, stays.
TEST(EndPoint, APeerThatTakesNothingOfItsMessageIsStalledAndThenDropped) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  ManualClock clock;
  EndPointLimits limits;
  limits.firstTrafficTimeoutMs = 1000000;
  limits.clock = &clock;
  SocketSettings settings;
  settings.sendBufSize = 65536;
  RecordingEndPointHandler h;
  EndPointPtr server(CreateListeningMEndPoint(pool.get(), &h, 0, settings, kLoopbackAddress, limits));
  const int stuck = SmallWindowPeer(server->GetPort());
  ASSERT_TRUE(h.WaitReceived(1));
  const int reader = SmallWindowPeer(server->GetPort());
  ASSERT_TRUE(h.WaitReceived(2));
  ASSERT_TRUE(WaitUntil([&] { return server->GetNumEstablishedConnections() == 2; }));
  MultiplexedMsgConnection* const stuckConnection = h.added.at(0);
  MultiplexedMsgConnection* const readerConnection = h.added.at(1);
  // Each is sent a message of 8 MiB after its greeting, which the reader
  // takes 64 KiB at a time.
  for (GreetingSession* s : h.sessions) s->Send(std::string(8 << 20, 'm'));
  ASSERT_TRUE(WaitUntil([&] { return stuckConnection->GetSocket()->GetUnsentBytes() > 0; }));
  // Its system takes bytes into its receive buffer until it has closed its
  // window, which may take a while of real time, and the listener's system
  // takes in the acknowledgement that closed it a moment later (on a loaded
  // machine, after steps of the clock: the count of bytes it acknowledged
  // would move then). The clock runs on once both have happened.
  if (AdvertisesAClosedWindow(stuck).has_value()) {
    ASSERT_TRUE(WaitUntil([&] {
      uint64 acked = 0;
      return AdvertisesAClosedWindow(stuck) == true && stuckConnection->GetSocket()->GetBytesAcknowledged(acked) &&
             acked == BytesUnread(stuck);
    }));
  }
  const int64 began = clock.NowMs();
  int64 stalledAt = -1, droppedAt = -1;
  for (int step = 0; step < 70 && droppedAt < 0; ++step) {
    const uint64 sent = readerConnection->GetSocket()->GetSentBytes();
    std::string part(65536, '\0');
    ASSERT_TRUE(ReadFully(reader, part.data(), part.size()));
    ASSERT_TRUE(WaitUntil([&] { return readerConnection->GetSocket()->GetSentBytes() > sent; }));
    clock.Advance(1000);
    Settle(clock, *server);
    if (stalledAt < 0 && stuckConnection->IsStalled()) stalledAt = clock.NowMs() - began;
    if (server->GetNumConnections() == 1) droppedAt = clock.NowMs() - began;
    EXPECT_FALSE(readerConnection->IsStalled()) << step;
  }
  // (Its times run from the look that first saw it take nothing, the one
  // after the look that saw its last bytes leave: a look comes each second
  // of the clock.)
  EXPECT_GE(stalledAt, 5000);
  EXPECT_LE(stalledAt, 7000);
  EXPECT_EQ(droppedAt - stalledAt, 55000);
  ASSERT_TRUE(h.WaitRemoved(1));
  EXPECT_EQ(h.removed[0], stuckConnection);
  EXPECT_NE(trace.Text().find(" Dropped " + PeerName(stuck) +
                              " : the peer took nothing of what it was sent within 60000 ms\n"),
            std::string::npos)
      << trace.Text();
  server.reset();
  ::close(stuck);
  ::close(reader);
}

// A reader on a slow link (a relay passing 10 KB of each second of the
// clock on, in reads of at most 1 KB) is sent a message far larger than the
// listener's socket buffer, which drains so slowly that no send completes
// for longer than the periods of a stall and a drop. The peer takes bytes
// all along: it is never stalled, never dropped, and its room in the send
// budget is never taken, while a budget full of peers that read nothing
// gives theirs to newcomers; the reader gets its message whole.
TEST(EndPoint, AReaderOnASlowLinkStaysWhileItsSocketBufferDrainsSlowly) {
  constexpr int32 kMessage = 4 << 20;
  constexpr int32 kStepBytes = 10240;  // a second of the clock
  constexpr int32 kRead = 1024;
  PoolPtr pool = MakePool(2);
  pool->GetSendBudget().SetLimit(int64{3} * kMessage);
  TraceCapture trace;
  ManualClock clock;
  EndPointLimits limits;
  limits.firstTrafficTimeoutMs = 100000000;
  limits.clock = &clock;
  SocketSettings settings;
  settings.sendBufSize = 1 << 20;  // the system doubles it
  RecordingEndPointHandler h;
  h.sessionsTakeRoom = true;
  EndPointPtr server(CreateListeningMEndPoint(pool.get(), &h, 0, settings, kLoopbackAddress, limits));
  std::vector<int> silent;
  const auto addSilent = [&] {
    silent.push_back(SmallWindowPeer(server->GetPort()));
    ASSERT_TRUE(h.WaitReceived(silent.size() + 1));
    std::lock_guard lock(h.m);
    h.sessions.back()->Send(std::string(kMessage, 's'));
  };
  std::string message(kMessage, '\0');
  for (int32 i = 0; i < kMessage; ++i) message[size_t(i)] = char(i * 7 % 251);
  const int relay = SmallWindowPeer(server->GetPort());
  const timeval guard{std::chrono::seconds(kPatience).count(), 0};
  ::setsockopt(relay, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  ASSERT_TRUE(h.WaitReceived(1));
  MultiplexedMsgConnection* const readerConnection = h.added.at(0);
  h.sessions.at(0)->Send(message);
  ASSERT_TRUE(WaitUntil([&] { return pool->GetSendBudget().Holds(readerConnection); }));
  // The rest of the budget goes to peers that read nothing.
  addSilent();
  addSilent();
  ASSERT_TRUE(WaitUntil([&] { return pool->GetSendBudget().GetUsed() == int64{3} * kMessage; }));

  std::string expected;
  for (const std::string& payload : {std::string("hello"), message}) {
    const int32 length = int32(payload.size()) + 1;
    expected.append(reinterpret_cast<const char*>(&length), 4);
    expected.push_back('\0');
    expected += payload;
  }
  std::string got;
  got.reserve(expected.size());
  int32 steps = 0;
  while (got.size() < expected.size()) {
    for (int32 passed = 0; passed < kStepBytes && got.size() < expected.size();) {
      char part[kRead];
      const size_t want = std::min<size_t>({sizeof part, size_t(kStepBytes - passed), expected.size() - got.size()});
      const ssize_t n = ::recv(relay, part, want, 0);
      ASSERT_GT(n, 0) << "step " << steps << ", " << got.size() << " bytes in\n" << trace.Text();
      got.append(part, size_t(n));
      passed += int32(n);
    }
    clock.Advance(1000);
    Settle(clock, *server);
    ++steps;
    {
      // (Under the handler's lock a connection not yet removed is alive.)
      std::lock_guard lock(h.m);
      ASSERT_EQ(std::count(h.removed.begin(), h.removed.end(), readerConnection), 0) << steps << '\n' << trace.Text();
      ASSERT_FALSE(readerConnection->IsStalled()) << steps;
    }
    // A newcomer that reads nothing every ten seconds: the budget stays
    // full, and those stalled give way to it.
    if (steps % 10 == 0) addSilent();
  }
  EXPECT_EQ(got, expected);
  EXPECT_GE(steps, kMessage / kStepBytes);
  EXPECT_GT(pool->GetSendBudget().GetDropped(), 10) << "peers that read nothing gave their room";
  EXPECT_EQ(trace.Text().find(" Dropped " + PeerName(relay) + " :"), std::string::npos) << trace.Text();
  server.reset();
  ::close(relay);
  for (int fd : silent) ::close(fd);
}

// Readers that take their messages at a pace: one that would need longer
// than sendSlowMs for what waits of its message at the pace of its last
// period is slow, one that takes it within the time is not. A newcomer
// that finds the budget full of their messages, none stalled, takes the
// room of the slow one, whose drop says why; the other keeps its room.
TEST(EndPoint, ANewcomerTakesTheRoomOfAReaderTooSlowForItsMessage) {
  constexpr int32 kMessage = 512 << 10;
  PoolPtr pool = MakePool(2);
  pool->GetSendBudget().SetLimit(int64{2} * kMessage);
  TraceCapture trace;
  ManualClock clock;
  EndPointLimits limits;
  limits.firstTrafficTimeoutMs = 100000000;
  limits.clock = &clock;
  SocketSettings settings;
  settings.sendBufSize = 65536;
  RecordingEndPointHandler h;
  h.sessionsTakeRoom = true;
  EndPointPtr server(CreateListeningMEndPoint(pool.get(), &h, 0, settings, kLoopbackAddress, limits));
  struct Reader {
    int fd;
    int32 perSecond;
    MultiplexedMsgConnection* connection;
  };
  std::vector<Reader> readers;
  for (const int32 perSecond : {4096, 16384}) {
    const int fd = SmallWindowPeer(server->GetPort());
    ASSERT_TRUE(h.WaitReceived(readers.size() + 1));
    std::lock_guard lock(h.m);
    h.sessions.back()->Send(std::string(kMessage, 'r'));
    readers.push_back({fd, perSecond, h.added.back()});
  }
  ASSERT_TRUE(WaitUntil([&] { return pool->GetSendBudget().GetUsed() == int64{2} * kMessage; }));
  const Reader& slow = readers[0];
  const Reader& quick = readers[1];
  // Each takes its bytes of a second of the clock (its greeting's frame
  // first); over 14 s both have their first period's pace measured.
  std::string part(16384, '\0');
  for (int step = 0; step < 14; ++step) {
    for (const Reader& r : readers) ASSERT_TRUE(ReadFully(r.fd, part.data(), size_t(r.perSecond)));
    clock.Advance(1000);
    Settle(clock, *server);
  }
  // (Neither message has left the process: the budget is full.)
  ASSERT_EQ(pool->GetSendBudget().GetUsed(), int64{2} * kMessage);
  EXPECT_GT(slow.connection->GetTimeToLeaveMs(), limits.sendSlowMs);
  EXPECT_EQ(quick.connection->GetTimeToLeaveMs(), 0);
  EXPECT_FALSE(slow.connection->IsStalled());
  const int newcomer = SmallWindowPeer(server->GetPort());
  ASSERT_TRUE(h.WaitReceived(3));
  {
    std::lock_guard lock(h.m);
    h.sessions.back()->Send(std::string(kMessage, 'n'));
  }
  ASSERT_TRUE(h.WaitRemoved(1)) << trace.Text();
  EXPECT_EQ(h.removed[0], slow.connection);
  EXPECT_NE(trace.Text().find("bytes were held dropped for " + PeerName(slow.fd) +
                              ": the send budget is full and at the pace its peer takes it, it would need "),
            std::string::npos)
      << trace.Text();
  EXPECT_TRUE(WaitUntil([&] { return pool->GetSendBudget().Holds(h.added.back()); }));
  {
    std::lock_guard lock(h.m);
    EXPECT_EQ(std::count(h.removed.begin(), h.removed.end(), quick.connection), 0);
  }
  server.reset();
  for (const Reader& r : readers) ::close(r.fd);
  ::close(newcomer);
}

// Two of our end points on one quiet connection: past their greetings
// neither sends a frame, and neither drops the connection, however long
// nothing is said.
TEST(EndPoint, AQuietConnectionOfOurEndPointsStaysAndCarriesNothing) {
  PoolPtr pool = MakePool(2);
  ManualClock clock;
  EndPointLimits limits;
  limits.handshakeTimeoutMs = 1000;
  limits.firstTrafficTimeoutMs = 1000;
  limits.clock = &clock;
  RecordingEndPointHandler serverSide("from server"), clientSide("from client");
  clientSide.wantMore = [](int32 n) { return n <= 0; };
  EndPointPtr server = Listen(pool.get(), &serverSide, limits);
  EndPointPtr client(
      CreateConnectingMEndPoint(pool.get(), &clientSide, "127.0.0.1", server->GetPort(), SocketSettings{}, limits));
  ASSERT_TRUE(serverSide.WaitReceived(1));
  ASSERT_TRUE(clientSide.WaitReceived(1));
  // Each side's session begins: a second message each way.
  serverSide.sessions.at(0)->Send("begun");
  clientSide.sessions.at(0)->Send("begun");
  ASSERT_TRUE(serverSide.WaitReceived(2));
  ASSERT_TRUE(clientSide.WaitReceived(2));
  MultiplexedMsgConnection* const s = serverSide.added.at(0);
  MultiplexedMsgConnection* const c = clientSide.added.at(0);
  const uint64 sBytes = s->GetSocket()->GetReceivedBytes(), cBytes = c->GetSocket()->GetReceivedBytes();
  // A day of the clock, an hour at a time.
  for (int step = 0; step < 24; ++step) {
    clock.Advance(3600000);
    ASSERT_TRUE(clock.AwaitWaiters(2));
  }
  // A dropped connection is freed: stop before reading its socket.
  ASSERT_EQ(server->GetNumConnections(), 1);
  ASSERT_EQ(client->GetNumConnections(), 1);
  EXPECT_EQ(s->GetSocket()->GetReceivedBytes(), sBytes);
  EXPECT_EQ(c->GetSocket()->GetReceivedBytes(), cBytes);
  client.reset();
  server.reset();
}

TEST(EndPoint, ADeadServersClientConnectsAtGrowingIntervalsOnTheEndPointsClock) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  uint16 port = 0;
  const int fd = BoundNotListening(port);
  ASSERT_GE(fd, 0);
  ManualClock clock;
  EndPointLimits limits;
  limits.retryDelayMs = 100;
  limits.maxRetryDelayMs = 1600;
  limits.clock = &clock;
  RecordingEndPointHandler h;
  h.wantMore = [](int32 n) { return n <= 0; };
  EndPointPtr client(
      CreateConnectingMEndPoint(pool.get(), &h, "127.0.0.1", port, SocketSettings{}, limits));
  Settle(clock, *client, true);
  // Attempts at 0, 100, 300, 700, 1500, then every 1600 ms: 10 in 10 s.
  for (int step = 0; step < 100; ++step) {
    clock.Advance(100);
    Settle(clock, *client, true);
  }
  {
    std::lock_guard lock(h.m);
    EXPECT_EQ(h.errors.size(), 10u);
  }
  EXPECT_EQ(client->GetFailuresInARow(), 10);
  EXPECT_EQ(CountOf(trace.Text(), " Connecting failed: "), 1u) << trace.Text();
  EXPECT_NE(trace.Text().find("; trying again at growing intervals, up to 1600 ms\n"), std::string::npos);

  // The server comes back; the next attempt (at 11100 ms) connects.
  ASSERT_EQ(::listen(fd, 8), 0);
  clock.Advance(1100);
  ASSERT_TRUE(h.WaitAdded(1));
  EXPECT_EQ(client->GetFailuresInARow(), 0);
  EXPECT_NE(trace.Text().find(" Connecting again after 10 failed attempts\n"), std::string::npos) << trace.Text();
  client.reset();
  ::close(fd);
}

// The watching thread works out when its retry is due, then waits: a step
// of the clock that lands between the two (the hook puts it there) does
// not move the retry out.
TEST(EndPoint, ARetryIsMadeAtItsTimeThoughTheClockMovedBeforeTheWatchWaitedForIt) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  uint16 port = 0;
  const int fd = BoundNotListening(port);
  ASSERT_GE(fd, 0);
  ManualClock clock;
  std::atomic<bool> stepped{false};
  // The first attempt fails at 0; the retry is due at 100.
  clock.SetWaitHookForTesting([&](int64 deadlineMs) {
    if (deadlineMs == 100 && !stepped.exchange(true)) clock.Advance(60);
  });
  EndPointLimits limits;
  limits.retryDelayMs = 100;
  limits.clock = &clock;
  RecordingEndPointHandler h;
  h.wantMore = [](int32 n) { return n <= 0; };
  EndPointPtr client(
      CreateConnectingMEndPoint(pool.get(), &h, "127.0.0.1", port, SocketSettings{}, limits));
  ASSERT_TRUE(WaitUntil([&] { return stepped.load(); }));
  Settle(clock, *client, true);
  EXPECT_EQ(clock.NowMs(), 60);
  EXPECT_EQ(client->GetFailuresInARow(), 1);
  clock.Advance(40);
  Settle(clock, *client, true);
  EXPECT_EQ(client->GetFailuresInARow(), 2);
  client.reset();
  ::close(fd);
}

// Before its handshake a peer may send no frame above the limit; after it,
// frames up to the largest message are read.
TEST(EndPoint, AFirstFrameAboveTheHandshakeLimitDropsThePeerWithItsAddress) {
  PoolPtr pool = MakePool(2);
  TraceCapture trace;
  RecordingEndPointHandler h;
  EndPointLimits limits;
  limits.maxHandshakeSize = 4096;
  EndPointPtr server = Listen(pool.get(), &h, limits);
  const auto frame = [](size_t bytes) {
    std::string f(4 + bytes, 'x');
    const int32 n = int32(bytes);
    std::memcpy(f.data(), &n, 4);
    f[4] = 0;  // channel 0
    return f;
  };
  const int greedy = RawConnect(server->GetPort());
  const std::string big = frame(4097);
  ASSERT_TRUE(WriteFully(greedy, big.data(), big.size()));
  ASSERT_TRUE(h.WaitRemoved(1));
  EXPECT_NE(trace.Text().find(" Dropped " + PeerName(greedy) + " : Read error: (read invalid message size) 10040 "),
            std::string::npos)
      << trace.Text();
  EXPECT_NE(trace.Text().find(", a frame of 4097 bytes where 4096 at most are accepted\n"), std::string::npos)
      << trace.Text();

  const int good = RawConnect(server->GetPort());
  const std::string stream = frame(4096) + frame(100000);
  ASSERT_TRUE(WriteFully(good, stream.data(), stream.size()));
  ASSERT_TRUE(h.WaitReceived(2));
  {
    std::lock_guard lock(h.m);
    EXPECT_EQ(h.received[0].second.size(), 4095u);
    EXPECT_EQ(h.received[1].second.size(), 99999u);
  }
  server.reset();
  ::close(greedy);
  ::close(good);
}

TEST(EndPoint, ARefusedSocketIsClosedAndTheNextOneAccepted) {
  PoolPtr pool = MakePool(2);
  RecordingEndPointHandler h;
  std::atomic<bool> refused{false};
  h.build = [&](IocpPool*, SocketHandle) -> MultiplexedMsgConnection* {
    refused = true;
    return nullptr;
  };
  EndPointPtr server = Listen(pool.get(), &h);
  const int a = RawConnect(server->GetPort());
  EXPECT_TRUE(SeesEndOfStream(a));
  {
    std::lock_guard lock(h.m);
    EXPECT_TRUE(refused);
    h.build = nullptr;
  }
  const int b = RawConnect(server->GetPort());
  ASSERT_TRUE(h.WaitAdded(1));
  EXPECT_EQ(h.created, 2);
  server.reset();
  ::close(a);
  ::close(b);
}

TEST(EndPoint, DestroyingAListeningEndPointDestroysItsConnectionsThenTellsTheHandler) {
  PoolPtr pool = MakePool(2);
  RecordingEndPointHandler h;
  EndPointPtr server = Listen(pool.get(), &h);
  int peers[3];
  for (int& p : peers) p = RawConnect(server->GetPort());
  ASSERT_TRUE(h.WaitAdded(3));
  server.reset();
  EXPECT_EQ(h.events, (std::vector<std::string>{"added 1", "added 2", "added 3", "removed 1", "removed 2",
                                                "removed 3", "closed"}));
  // The accept in flight was cancelled without a report (the connections'
  // reads end with the closing of their sockets).
  for (const EndPointError& e : h.errors) EXPECT_NE(e.kind, CEK_Connect);
  for (int p : peers) {
    EXPECT_TRUE(SeesEndOfStream(p));
    ::close(p);
  }
}

// A session that reads the peer's messages after the first on a step of
// its own (here a thread of the test), as the working-set sessions do: the
// step tells the connection, under the session's lock, that a sync
// completed, and the session's release takes that lock to let the
// connection go.
class SteppingSession final : public IMessageWriter, public IMessageReader {
 public:
  void Attach(MultiplexedMsgConnection* c) {
    connection_ = c;
    c->RegisterWriter(this, 1);
    c->RegisterReader(this, 1);
  }
  void Release() override {
    std::lock_guard lock(m_);
    connection_ = nullptr;
  }
  int32 GetNextMessageSize(int32&) override { return -1; }
  void WriteMessage(octet*, int32) override {}
  int32 ReadMessage(const octet*, int32, int32) override {
    if (!greeted_.exchange(true)) return 0;
    held.Set();
    return kMessageHeld;
  }
  // The step that reads the message held.
  void Step() {
    std::lock_guard lock(m_);
    if (connection_ == nullptr) return;
    connection_->NoteSyncCompleted();
    connection_->ResumeReading(0);
  }

  ManualResetEvent held;

 private:
  std::mutex m_;
  MultiplexedMsgConnection* connection_ = nullptr;
  std::atomic<bool> greeted_{false};
};

// A writer with no channel of its own, registered first: the connection
// releases it first, once its socket is closed.
struct ReleaseWitness final : IMessageWriter {
  void Release() override { released.Set(); }
  int32 GetNextMessageSize(int32&) override { return -2; }
  void WriteMessage(octet*, int32) override {}
  ManualResetEvent released;
};

// Holds NoteSyncCompleted, with the connection's socket in hand, until
// released.
struct SyncCompletedHold {
  SyncCompletedHold() {
    current = this;
    SetSyncCompletedHookForTesting([](MultiplexedMsgConnection*) {
      current->entered.Set();
      current->release.Wait();
    });
  }
  ~SyncCompletedHold() {
    SetSyncCompletedHookForTesting(nullptr);
    current = nullptr;
  }
  ManualResetEvent entered, release;
  static inline SyncCompletedHold* current = nullptr;
};

// A step still reading a held message as the end point is destroyed on
// another thread: the connection's socket is closed, and freed only once
// the session has let the connection go, which waits for the step (its
// telling the freed socket that a sync completed is a use after free, which
// AddressSanitizer reports).
TEST(EndPoint, AStepStillReadingAsTheEndPointGoesFindsItsConnectionsSocketThere) {
  PoolPtr pool = MakePool(2);
  RecordingEndPointHandler h;
  SteppingSession session;
  ReleaseWitness witness;
  h.build = [&](IocpPool* p, SocketHandle s) {
    auto* c = new MultiplexedMsgConnection;
    c->RegisterWriter(&witness, 0);
    session.Attach(c);
    c->AttachSocket(p, s, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
    return c;
  };
  EndPointPtr server = Listen(pool.get(), &h);
  const int peer = SpeakingPeer(server->GetPort());
  const char held[] = {3, 0, 0, 0, 0, 'h', 'o'};
  ASSERT_TRUE(WriteFully(peer, held, sizeof held));
  ASSERT_TRUE(WaitUntil([&] { return session.held.IsSet(); }));
  SyncCompletedHold hold;
  std::thread step([&] { session.Step(); });
  EXPECT_TRUE(WaitUntil([&] { return hold.entered.IsSet(); }));
  std::thread destroyer([&] { server.reset(); });
  EXPECT_TRUE(WaitUntil([&] { return witness.released.IsSet(); })) << "the connection's socket was not closed";
  hold.release.Set();
  step.join();
  destroyer.join();
  EXPECT_EQ(h.events, (std::vector<std::string>{"added 1", "removed 1", "closed"}));
  ::close(peer);
}

// A writer with no channel of its own whose release waits until let go, as
// a working-set session's waits for its space's lock while another session
// makes a long message under it.
struct ReleaseThatWaits final : IMessageWriter {
  void Release() override {
    entered.Set();
    letGo.Wait();
  }
  int32 GetNextMessageSize(int32&) override { return -2; }
  void WriteMessage(octet*, int32) override {}
  ManualResetEvent entered, letGo;
};

// A connection closed while its peer reads nothing of an 8 MiB message,
// whose sessions' release then waits: its unsent frames are freed as its
// socket closes, and its deletion holds none of the pool's I/O workers (the
// one here), which go on serving a newcomer meanwhile.
TEST(EndPoint, AClosedConnectionWhoseReleaseWaitsHoldsNeitherAWorkerNorItsUnsentMessage) {
  PoolPtr pool = MakePool(1);
  RecordingEndPointHandler h;
  ReleaseThatWaits waits;
  std::atomic<int> built{0};
  h.build = [&](IocpPool* p, SocketHandle s) {
    auto* c = new MultiplexedMsgConnection;
    if (built++ == 0) c->RegisterWriter(&waits, 0);
    auto* session = new GreetingSession(&h, c, "hello");
    {
      std::lock_guard lock(h.m);
      h.sessions.push_back(session);
    }
    c->RegisterWriter(session, 1);
    c->RegisterReader(session, 1);
    c->AttachSocket(p, s, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
    return c;
  };
  EndPointPtr server = Listen(pool.get(), &h);
  struct LetGo {
    ManualResetEvent& e;
    ~LetGo() { e.Set(); }
  } letGo{waits.letGo};
  const int stuck = SmallWindowPeer(server->GetPort());
  ASSERT_TRUE(h.WaitAdded(1));
  MultiplexedMsgConnection* const closed = h.added.at(0);
  h.sessions.at(0)->Send(std::string(8 << 20, 'm'));
  ASSERT_TRUE(WaitUntil([&] { return closed->GetSocket()->GetUnsentBytes() > 0; }));
  server->CloseConnection(closed);
  ASSERT_TRUE(WaitUntil([&] { return waits.entered.IsSet(); }));
  // (Its socket stays until the connection is deleted, closed and idle.)
  EXPECT_EQ(closed->GetSocket()->GetSendBufferSize(), 0);
  const int newcomer = SpeakingPeer(server->GetPort());
  EXPECT_TRUE(h.WaitReceived(2)) << "no I/O worker read the newcomer's handshake";
  {
    std::lock_guard lock(h.m);
    EXPECT_TRUE(h.removed.empty());
  }
  waits.letGo.Set();
  EXPECT_TRUE(h.WaitRemoved(1));
  server.reset();
  ::close(stuck);
  ::close(newcomer);
}

TEST(EndPoint, ASocketDeliveredAfterClosingBeganIsClosedThere) {
  PoolPtr pool = MakePool(2);
  RecordingEndPointHandler h;
  // The first connection's session holds its closing task (and so the end
  // point's destructor, which waits for the task) until released.
  ManualResetEvent inRelease, release;
  struct HoldingSession final : IMessageWriter, IMessageReader {
    ManualResetEvent *inRelease, *release;
    int refs = 2;
    void Release() override {
      if (--refs > 0) return;
      inRelease->Set();
      release->Wait();
      delete this;
    }
    int32 GetNextMessageSize(int32&) override { return -1; }
    void WriteMessage(octet*, int32) override {}
    int32 ReadMessage(const octet*, int32, int32) override { return 0; }
  };
  h.build = [&](IocpPool* pool, SocketHandle socket) {
    auto* c = new MultiplexedMsgConnection;
    auto* s = new HoldingSession;
    s->inRelease = &inRelease;
    s->release = &release;
    c->RegisterWriter(s, 1);
    c->RegisterReader(s, 1);
    c->AttachSocket(pool, socket, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
    return c;
  };
  MEndPoint* server = Listen(pool.get(), &h).release();
  const uint16 port = server->GetPort();
  const int a = RawConnect(port);
  ASSERT_TRUE(h.WaitAdded(1));
  server->CloseConnection(h.added[0]);
  inRelease.Wait();
  std::thread destroyer([server] { delete server; });
  ASSERT_TRUE(WaitUntil([&] { return server->IsClosing(); }));
  // The accept still in flight completes now, after closing began: its
  // socket is closed at once, not made a connection.
  const int b = RawConnect(port);
  EXPECT_TRUE(SeesEndOfStream(b));
  {
    std::lock_guard lock(h.m);
    EXPECT_EQ(h.created, 1);
  }
  release.Set();
  destroyer.join();
  EXPECT_EQ(h.events, (std::vector<std::string>{"added 1", "removed 1", "closed"}));
  ::close(a);
  ::close(b);
}

TEST(EndPoint, ClosingTheOnlyConnectionOfAConnectingEndPointConnectsAgainBeforeTheOldSocketIsClosed) {
  PoolPtr pool = MakePool(1);
  RawListener server;
  const timeval guard{std::chrono::seconds(kPatience).count(), 0};
  ::setsockopt(server.fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);  // bounds the accepts
  RecordingEndPointHandler h;
  h.wantMore = [](int32 n) { return n <= 0; };
  EndPointPtr client(CreateConnectingMEndPoint(pool.get(), &h, "127.0.0.1", server.port, SocketSettings{}));
  const int first = server.Accept();
  ASSERT_GE(first, 0);
  char greeting[10];
  ASSERT_TRUE(ReadFully(first, greeting, sizeof greeting));
  ASSERT_TRUE(h.WaitAdded(1));

  // The pool's one worker is held, so no closing task can run.
  PoolHold hold(pool.get());
  client->CloseConnection(h.added[0]);
  const int second = server.Accept();
  EXPECT_GE(second, 0);
  char byte;
  EXPECT_EQ(::recv(first, &byte, 1, MSG_DONTWAIT), -1);  // the old socket is still open
  EXPECT_EQ(errno, EAGAIN);
  hold.Release();

  EXPECT_TRUE(SeesEndOfStream(first));
  ASSERT_TRUE(h.WaitAdded(2));
  ASSERT_TRUE(h.WaitRemoved(1));
  client.reset();
  EXPECT_EQ(h.removedSerials, (std::vector<size_t>{1, 2}));
  EXPECT_FALSE(h.lockRuleBroken);
  ::close(first);
  ::close(second);
}

// How the end of a client's connect and the drop of its connection, which
// its server closed, may meet: the server closes after the connect was
// reported (the drop last), or at once, its end of stream read and the
// connection dropped while the connect is still being reported (the drop
// first), the watching thread then asleep without a time or left free to
// look whenever it does.
enum class Meeting { DropLast, DropFirstWatcherAsleep, DropFirst };

struct StartedGate {
  std::atomic<Meeting> meeting{Meeting::DropLast};
  ManualClock* clock = nullptr;
  std::atomic<bool> held{false};  // the hook is inside a drop-first wait
};
StartedGate* gGate = nullptr;

// Called after the connection's reading began, before the end point takes
// its lock again to end the connect.
void HoldStartUntilDropped(MEndPoint* endPoint, MultiplexedMsgConnection*) {
  StartedGate& g = *gGate;
  const Meeting meeting = g.meeting;
  if (meeting == Meeting::DropLast) return;
  g.held = true;
  EXPECT_TRUE(WaitUntil([&] { return endPoint->GetNumConnections() == 0; }));
  if (meeting == Meeting::DropFirstWatcherAsleep) {
    // The drop woke the watching thread, which found no connection and
    // the connect still pending.
    EXPECT_TRUE(WaitUntil([&] { return g.clock->AwaitWaiters(1) && g.clock->CountWaitersWithoutLimit() == 1; }));
  }
  g.held = false;
}

// A server that closes each connection as soon as it has it: the client
// connects again two seconds of its clock after it began each connect, not
// at once, and never stops, however the drop meets the end of the connect.
TEST(EndPoint, AClientWhoseServerClosesItsConnectionConnectsAgainAtItsInterval) {
  PoolPtr pool = MakePool(2);  // the drop comes on one worker while the other reports the connect
  RawListener server;
  server.BoundAccepts();
  const auto connectWaiting = [&] { return server.ConnectWaiting(); };
  ManualClock clock;
  StartedGate gate;
  gate.clock = &clock;
  gGate = &gate;
  SetConnectionStartedHookForTesting(&HoldStartUntilDropped);
  EndPointLimits limits;
  limits.clock = &clock;
  limits.dropTraceIntervalMs = 0;  // each drop traced: nothing else is due while the connect is pending
  RecordingEndPointHandler h;
  h.wantMore = [](int32 n) { return n <= 0; };
  const Meeting meetings[] = {Meeting::DropLast, Meeting::DropFirstWatcherAsleep, Meeting::DropFirst};
  EndPointPtr client(CreateConnectingMEndPoint(pool.get(), &h, "127.0.0.1", server.port, SocketSettings{}, limits));
  // The first connect and twenty more, two seconds of the clock apart.
  for (size_t round = 1; round <= 21; ++round) {
    const Meeting meeting = gate.meeting;
    const int accepted = server.Accept();
    ASSERT_GE(accepted, 0) << round;
    if (meeting == Meeting::DropLast) {
      ASSERT_TRUE(h.WaitAdded(round)) << round;
      ASSERT_TRUE(WaitUntil([&] { return !client->IsRequestPending(); })) << round;
    }
    ::close(accepted);
    ASSERT_TRUE(h.WaitRemoved(round)) << round;
    ASSERT_FALSE(gate.held);
    Settle(clock, *client, true);
    clock.Advance(1999);
    Settle(clock, *client, true);
    EXPECT_FALSE(connectWaiting()) << round;
    EXPECT_EQ(h.added.size(), round);
    gate.meeting = meetings[round % 3];
    clock.Advance(1);
    ASSERT_TRUE(WaitUntil(connectWaiting)) << round << " " << int(meeting);
  }
  client.reset();
  SetConnectionStartedHookForTesting(nullptr);
  gGate = nullptr;
  EXPECT_FALSE(h.lockRuleBroken);
}

TEST(PrintSocketOpError, WritesTheOperationAndTheCodeWithItsText) {
  StringTextWriter text;
  WriteSocketErrorMessage(text, kWsaEConnReset);
  const std::string reset = text.ToXString().CStr();
  EXPECT_EQ(reset, "Connection reset by peer");
  struct Case {
    int32 operation, code;
    std::string text;
  };
  const Case cases[] = {
      {SOP_Reading, 0, "(reading socket)"},
      {SOP_ReadBadMessage, kWsaEProtoNoSupport, "The peer has an incompatible protocol identifier"},
      {SOP_ReadBadMessage, kErrInvalidData, "The peer working set has an incompatible data set identifier"},
      {SOP_DequeuingRead, kWsaEConnReset,
       "(dequeuing read socket operation) 10054 " + reset},
      {SOP_Associating, 0, "(associating socket with IO Completion port)"},
      {SOP_ReadBadMessage, kErrBadCommand,
       "(read bad message) 22 Unknown channel, or a message out of order"},
      {21, 0, "(unknown socket operation 21)"},
  };
  for (const Case& c : cases) {
    StringTextWriter w;
    PrintSocketOpError(w, c.operation, c.code);
    EXPECT_EQ(std::string(w.ToXString().CStr()), c.text) << c.operation << "/" << c.code;
  }
}

}  // namespace
}  // namespace orvo::test
