// Two processes replicating working set "WS" over TCP: each runs the
// program ovWorkingSetIpc_peer on a store of its own (the client's a clone
// of the listener's), and the test speaks to both through pipes. Peers
// connect directly, through a relay that cuts their connection mid-frame,
// or meet peers of the test's own that misbehave: sockets that never speak,
// parts of large frames, handshakes echoed and then silence, a huge
// handshake, a listener out of descriptors, a client whose server is gone,
// and both programs killed once they agree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ovUtils/testing/TempDir.h"
#include "ovUtils/testing/Waits.h"
#include "tcp/tests/TcpTestUtil.h"

extern char** environ;

namespace orvo::test {
namespace {

// The resident memory of a process in kB (VmRSS), or -1.
int64_t ResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// Whether every thread of the process is stopped (by SIGSTOP).
bool AllThreadsStopped(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The state follows the name, which is in parentheses.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T') return false;
  }
  return !error;
}

// A child running the peer program, spoken to one line at a time. It is
// killed and reaped at the latest when the object goes.
class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all{WSIPC_PEER_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~PeerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(in_);
    ::close(out_);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  void Send(const std::string& line) {
    const std::string l = line + "\n";
    EXPECT_TRUE(WriteAll(l));
  }
  // The next line of output; empty when the child ended or the hang guard
  // ran out.
  std::string ReadLine() {
    const auto end = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
      const size_t nl = buffered_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffered_.substr(0, nl);
        buffered_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return {};
      buffered_.append(buffer, size_t(n));
    }
  }
  std::string Ask(const std::string& command) {
    Send(command);
    return ReadLine();
  }
  // Sends quit and answers the exit status.
  int Quit() {
    Send("quit");
    int status = -1;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  pid_t Pid() const { return pid_; }

 private:
  bool WriteAll(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(in_, s.data() + done, s.size() - done);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffered_;
};

// Forwards one connection at a time between its own port and the
// listener's; each of the first `cuts` connections is cut after a number of
// bytes drawn from the seed, wherever that falls in a frame.
class CuttingRelay {
 public:
  CuttingRelay(uint16 target, int cuts, uint32 seed) : target_(target), cuts_(cuts), random_(seed) {
    thread_ = std::thread([this] { Run(); });
  }
  ~CuttingRelay() {
    stop_ = true;
    thread_.join();
  }
  uint16 Port() const { return listener_.port; }
  int Cut() const { return cut_.load(); }

 private:
  void Run() {
    while (!stop_) {
      pollfd a{listener_.fd, POLLIN, 0};
      if (::poll(&a, 1, 10) <= 0) continue;
      const int client = listener_.Accept();
      const int server = RawConnect(target_);
      const bool cutThis = cut_ < cuts_;
      int64_t budget = cutThis ? int64_t(20 + random_() % 400) : -1;
      Forward(client, server, budget);
      if (cutThis) ++cut_;
      CloseWithReset(client);
      CloseWithReset(server);
    }
  }
  // Until either side ends, the budget is spent or the relay stops.
  void Forward(int a, int b, int64_t budget) {
    while (!stop_) {
      pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (::poll(p, 2, 10) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char buffer[4096];
        size_t want = sizeof buffer;
        if (budget >= 0) want = std::min<size_t>(want, size_t(budget));
        if (want == 0) return;
        const ssize_t n = ::recv(p[i].fd, buffer, want, 0);
        if (n <= 0) return;
        if (!WriteFully(i == 0 ? b : a, buffer, size_t(n))) return;
        if (budget >= 0) budget -= n;
      }
    }
  }

  RawListener listener_;
  uint16 target_;
  int cuts_;
  std::mt19937 random_;
  std::atomic<bool> stop_{false};
  std::atomic<int> cut_{0};
  std::thread thread_;
};

// A frame of the working-set session: its length, the channel and the body.
std::string SessionFrame(uint8_t channel, const std::string& body) {
  const int32 length = int32(body.size() + 1);
  std::string f(4, '\0');
  std::memcpy(f.data(), &length, 4);
  return f + char(channel) + body;
}

// A handshake of the product with a null data set id and no host
// information (48 bytes).
std::string BareHandshake() {
  std::string handshake(48, '\0');
  std::memcpy(handshake.data(), "OrvoTessel", 10);
  const int32 version = 25;
  std::memcpy(handshake.data() + 28, &version, 4);
  return handshake;
}

// A start message with an empty vector time (the sender has nothing yet).
std::string BareStart() { return SessionFrame(2, std::string(16, '\x33') + std::string(1, '\0')); }

// What a peer reads of a connection, frame by frame.
struct ReadFrames {
  std::string bytes;  // read and not yet cut into frames
  std::vector<std::string> payloads;
  bool ended = false;
  // Reads what is there without waiting; cuts out the complete frames.
  void Drain(int fd) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ended = true;
      if (n <= 0) break;
      bytes.append(buffer, size_t(n));
    }
    Cut();
  }
  // Reads until n frames of the channel have come (false at the end of the
  // stream, or should the hang guard run out).
  bool ReadUntil(int fd, uint8_t channel, int n = 1) {
    const timeval guard{std::chrono::seconds(kHangGuard).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    for (size_t seen = 0;;) {
      for (; seen < payloads.size(); ++seen) {
        if (!payloads[seen].empty() && uint8_t(payloads[seen][0]) == channel && --n == 0) return true;
      }
      char buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      bytes.append(buffer, size_t(n));
      Cut();
    }
  }
  void Cut() {
    while (bytes.size() >= 4) {
      int32 length;
      std::memcpy(&length, bytes.data(), 4);
      if (length < 0 || bytes.size() - 4 < size_t(length)) break;
      payloads.push_back(bytes.substr(4, size_t(length)));
      bytes.erase(0, 4 + size_t(length));
    }
  }
  // Whether every frame read is one of the working-set session's: a
  // payload of a channel 0 to 2 (its one-byte id) and a message, the
  // handshake first and only then.
  bool AllSessionFrames() const {
    for (size_t i = 0; i < payloads.size(); ++i) {
      if (payloads[i].size() < 2 || uint8_t(payloads[i][0]) > 2) return false;
      if ((payloads[i][0] == 0) != (i == 0)) return false;
    }
    return !payloads.empty();
  }
};

class TwoProcessTest : public ::testing::Test {
 public:
  void SetUp() override {
    PeerProcess seed({"seed", dir_ / "listener.lss"});
    ASSERT_EQ(seed.ReadLine(), "seeded");
    std::filesystem::copy_file(dir_ / "listener.lss", dir_ / "client.lss");
  }
  // Starts the listener on the port (a free one when 0), with the options.
  void StartListener(const std::vector<std::string>& options = {}, uint16 port = 0) {
    std::vector<std::string> args{"run", dir_ / "listener.lss", "listen"};
    if (port != 0) args.push_back(std::to_string(port));
    args.insert(args.end(), options.begin(), options.end());
    listener_ = std::make_unique<PeerProcess>(args);
    const std::string line = listener_->ReadLine();
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    port_ = uint16(std::stoi(line.substr(5)));
    ASSERT_EQ(listener_->ReadLine(), "ready");
  }
  void StartClient(uint16 port, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"run", dir_ / "client.lss", "connect", std::to_string(port), "clone"};
    args.insert(args.end(), options.begin(), options.end());
    client_ = std::make_unique<PeerProcess>(args);
    ASSERT_EQ(client_->ReadLine(), "ready");
  }
  // The options that send a peer's trace to a file of the test's folder.
  std::vector<std::string> TraceTo(const char* name) { return {"--trace", dir_ / name}; }
  std::string Trace(const char* name) {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Waits until the peer's trace holds the text.
  bool WaitTraced(const char* name, const std::string& text) {
    return WaitUntil([&] { return Trace(name).find(text) != std::string::npos; });
  }
  static bool WaitConnections(PeerProcess& p, int n) {
    return WaitUntil([&] { return p.Ask("connections") == "connections " + std::to_string(n); });
  }
  static bool WaitEstablished(PeerProcess& p, int n) {
    return WaitUntil([&] { return p.Ask("established") == "established " + std::to_string(n); });
  }
  // Edits on both sides at once, then waits until both show the same state.
  void EditBothAndConverge(uint32 seed, int n) {
    listener_->Send("edit " + std::to_string(seed) + " " + std::to_string(n));
    client_->Send("edit " + std::to_string(seed + 1) + " " + std::to_string(n));
    ASSERT_EQ(listener_->ReadLine(), "edited");
    ASSERT_EQ(client_->ReadLine(), "edited");
    ExpectConverged();
  }
  // Waits until both peers show the same state; answers the listener's.
  std::string ExpectConverged() {
    std::string a, b;
    EXPECT_TRUE(WaitUntil([&] {
      a = listener_->Ask("digest");
      b = client_->Ask("digest");
      return a == b;
    })) << a << " / " << b;
    return a;
  }
  // The string and vector edits left their mark: "[text] numbers".
  static void ExpectTextAndNumbers(const std::string& digest) {
    const size_t open = digest.find(" ["), close = digest.rfind("] ");
    EXPECT_TRUE(open != std::string::npos && close != std::string::npos && close > open + 2) << digest;
  }

  TempDir dir_;
  std::unique_ptr<PeerProcess> listener_, client_;
  uint16 port_ = 0;
};

TEST_F(TwoProcessTest, APeerConnectsAndBothEndCleanly) {
  StartListener();
  StartClient(port_);
  EXPECT_TRUE(WaitConnections(*listener_, 1));
  EXPECT_TRUE(WaitConnections(*client_, 1));
  EXPECT_EQ(client_->Quit(), 0);
  EXPECT_TRUE(WaitConnections(*listener_, 0)) << "the listener lets the gone peer go";
  EXPECT_EQ(listener_->Quit(), 0);
}

// A peer that speaks only the session's frames and messages, and then says
// nothing (as a peer does while nothing changes), stays connected to ours,
// to a listening one as to a connecting one, through an hour of their
// clocks: ours sends it nothing but the session's messages, and drops it
// for no quiet. An empty frame, which carries no channel, ends the link
// with 24.
TEST_F(TwoProcessTest, ABarePeerStaysThroughAQuietHourWithListenerAndClient) {
  // The bare peer on fd shakes hands and starts; once ours has read its
  // start (a delta of ours came), an hour of ours' clock passes, a minute
  // at a time, each once ours has nothing on its way to the peer; then the
  // peer sends an empty frame, and ours drops it as `dropped` names it in
  // ours' trace.
  const auto quietHour = [&](PeerProcess& ours, int fd, const char* trace, const std::string& dropped) {
    const std::string hello = SessionFrame(0, BareHandshake()) + BareStart();
    ASSERT_TRUE(WriteFully(fd, hello.data(), hello.size()));
    ReadFrames read;
    ASSERT_TRUE(read.ReadUntil(fd, 2, 2));
    for (int minute = 0; minute < 60; ++minute) {
      // The peer takes what it is sent before each minute passes: a minute
      // of ours' clock passes in no time, and a send still on its way
      // through ours' threads would look to its watch like one the peer
      // never took.
      ASSERT_TRUE(WaitUntil([&] {
        read.Drain(fd);
        return ours.Ask("unsent") == "unsent 0";
      })) << minute;
      ASSERT_EQ(ours.Ask("advance 60000"), "advanced");
    }
    read.Drain(fd);
    EXPECT_EQ(ours.Ask("connections"), "connections 1");
    EXPECT_EQ(ours.Ask("added"), "added 1");
    EXPECT_FALSE(read.ended);
    EXPECT_TRUE(read.AllSessionFrames()) << read.payloads.size();
    const char empty[] = {0, 0, 0, 0};
    ASSERT_TRUE(WriteFully(fd, empty, sizeof empty));
    EXPECT_TRUE(WaitTraced(trace, " Dropped " + dropped + " : Read error: (read bad message) 24 ")) << Trace(trace);
    ::close(fd);
  };
  StartListener({"--manual-clock", "--edits", "11", "3", "--trace", dir_ / "listener.trace"});
  const int peer = RawConnect(port_);
  quietHour(*listener_, peer, "listener.trace", PeerName(peer));
  EXPECT_TRUE(WaitConnections(*listener_, 0));

  RawListener server;
  StartClient(server.port, {"--manual-clock", "--edits", "12", "3", "--trace", dir_ / "client.trace"});
  const int accepted = server.Accept();
  ASSERT_GE(accepted, 0);
  quietHour(*client_, accepted, "client.trace", "127.0.0.1:" + std::to_string(server.port));
}

// Raw peers that misbehave: after each the listener lives, its connection
// count comes back and its real peer is still served.
TEST_F(TwoProcessTest, TheListenerOutlivesPeersThatMisbehave) {
  StartListener();
  StartClient(port_);
  // The real peer is in, past its handshake at both ends, before the others
  // come: a peer still shaking hands would make way for them.
  ASSERT_TRUE(WaitConnections(*client_, 1));
  ASSERT_TRUE(WaitEstablished(*listener_, 1));
  const auto frame = [](int32 length, size_t bytes) {
    std::string f(4 + bytes, '\x07');
    std::memcpy(f.data(), &length, 4);
    return f;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::mt19937 r(7);
  std::string garbage(3000, 0);
  for (char& c : garbage) c = char(r());
  const Case cases[] = {
      {"closed mid-frame", frame(100, 10)},
      {"a length above the maximum", frame(67108865, 0)},
      {"garbage", garbage},
  };
  int added = 1;
  for (const Case& c : cases) {
    const int fd = RawConnect(port_);
    ++added;
    ASSERT_TRUE(WaitUntil([&] { return listener_->Ask("added") == "added " + std::to_string(added); })) << c.name;
    ASSERT_TRUE(WriteFully(fd, c.bytes.data(), c.bytes.size())) << c.name;
    ::close(fd);
    EXPECT_TRUE(WaitConnections(*listener_, 1)) << c.name;
  }

  // After a handshake, a frame announcing 64 MiB, 100 bytes of it, then
  // silence: the listener holds the connection without reserving the
  // frame's memory.
  const int64_t before = ResidentKb(listener_->Pid());
  const int big = RawConnect(port_);
  ++added;
  ASSERT_TRUE(WaitUntil([&] { return listener_->Ask("added") == "added " + std::to_string(added); }));
  const std::string head = SessionFrame(0, BareHandshake()) + frame(67108864, 100);
  ASSERT_TRUE(WriteFully(big, head.data(), head.size()));
  // Another peer's whole visit: the listener went on meanwhile.
  const int other = RawConnect(port_);
  ASSERT_TRUE(WriteFully(other, garbage.data(), garbage.size()));
  ::close(other);
  ++added;
  ASSERT_TRUE(WaitUntil([&] { return listener_->Ask("added") == "added " + std::to_string(added); }));
  EXPECT_TRUE(WaitConnections(*listener_, 2));
  EXPECT_LT(ResidentKb(listener_->Pid()) - before, 16 * 1024);
  ::close(big);
  EXPECT_TRUE(WaitConnections(*listener_, 1));
  EXPECT_TRUE(WaitEstablished(*listener_, 1)) << "the real peer stayed";
  EXPECT_TRUE(WaitConnections(*client_, 1));
  EXPECT_EQ(listener_->Ask("added"), "added " + std::to_string(added)) << "and never had to come again";
}

TEST_F(TwoProcessTest, ConcurrentEditsOfBothPeersConverge) {
  StartListener();
  StartClient(port_);
  ASSERT_TRUE(WaitConnections(*client_, 1));
  EditBothAndConverge(10, 200);
  ExpectTextAndNumbers(ExpectConverged());
  EXPECT_EQ(client_->Quit(), 0);
  EXPECT_EQ(listener_->Quit(), 0);
}

// A collection that evicts every stored object it may, once everything is
// stored, takes nothing out from under a peer: each keeps showing (and
// editing) the note the engine merges into, and both still converge. (The
// program once kept a plain pointer to the note it found at its start; the
// collection destroyed that instance, the engine merged into one loaded
// again, and "digest" read the destroyed one: an empty note.)
TEST_F(TwoProcessTest, PeersConvergeAfterACollectionEvictsTheirStoredNote) {
  StartListener();
  StartClient(port_);
  ASSERT_TRUE(WaitConnections(*client_, 1));
  EditBothAndConverge(30, 100);
  for (PeerProcess* p : {listener_.get(), client_.get()}) {
    EXPECT_EQ(p->Ask("sync"), "synced");
    EXPECT_EQ(p->Ask("collect"), "collected");
  }
  EditBothAndConverge(40, 100);
  ExpectTextAndNumbers(ExpectConverged());
  EXPECT_EQ(client_->Quit(), 0);
  EXPECT_EQ(listener_->Quit(), 0);
}

TEST_F(TwoProcessTest, ThroughARelayThatCutsTheConnectionMidFrameTheyStillConverge) {
  StartListener();
  CuttingRelay relay(port_, 4, 21);
  StartClient(relay.Port());
  for (uint32 round = 0; relay.Cut() < 4; ++round) {
    ASSERT_LT(round, 100000u) << "the relay stopped cutting";  // a cut client comes back after 2 s
    listener_->Send("edit " + std::to_string(100 + round) + " 20");
    client_->Send("edit " + std::to_string(500 + round) + " 20");
    ASSERT_EQ(listener_->ReadLine(), "edited");
    ASSERT_EQ(client_->ReadLine(), "edited");
  }
  EditBothAndConverge(1000, 50);
  ExpectTextAndNumbers(ExpectConverged());
}

// A server that closes every connection the moment it accepts it: the
// client connects again two seconds of its clock after it began each
// connect, every time, and its trace holds a line an interval for the
// drops, not one a drop.
TEST_F(TwoProcessTest, AClientOfAServerThatClosesEveryConnectionAtOnceConnectsEveryTwoSeconds) {
  RawListener server;
  server.BoundAccepts();
  const auto connectWaiting = [&] { return server.ConnectWaiting(); };
  StartClient(server.port, {"--manual-clock", "--trace", dir_ / "client.trace"});
  for (int round = 1; round <= 21; ++round) {
    const int accepted = server.Accept();
    ASSERT_GE(accepted, 0) << round;
    ::close(accepted);
    ASSERT_TRUE(WaitUntil([&] { return client_->Ask("added") == "added " + std::to_string(round); })) << round;
    ASSERT_TRUE(WaitConnections(*client_, 0)) << round;
    ASSERT_EQ(client_->Ask("advance 1999"), "advanced");
    EXPECT_FALSE(connectWaiting()) << round;
    ASSERT_EQ(client_->Ask("advance 1"), "advanced");
    ASSERT_TRUE(WaitUntil(connectWaiting)) << round;
  }
  // 21 drops in 42 s of the clock, for one of a few reasons (the end of the
  // stream, or a reset when the client's first bytes were unread, seen by
  // its read or by the write of its handshake, which goes at once): for
  // each, a line every 10 s, and one with the count of those after it.
  // Every drop line counts, whatever its reason.
  EXPECT_EQ(client_->Quit(), 0);
  std::istringstream trace(Trace("client.trace"));
  int lines = 0, drops = 0;
  for (std::string line; std::getline(trace, line);) {
    const size_t at = line.find(" Dropped ");
    if (at == std::string::npos) continue;
    ++lines;
    const bool counted = line.find(" more from 127.0.0.1 within ") != std::string::npos;
    drops += counted ? std::atoi(line.c_str() + at + 9) : 1;
  }
  EXPECT_EQ(drops, 21);
  EXPECT_LE(lines, 3 * 5 * 2);
  EXPECT_LT(lines, drops);
}

// A peer that sends its handshake and start, then never reads, while the
// real peer makes 10,000 edits: the listener's writer for it stops asking
// for messages, no worker waits for it, and the real peer is served.
TEST_F(TwoProcessTest, APeerThatNeverReadsHoldsUpNobody) {
  StartListener();
  StartClient(port_);
  ASSERT_TRUE(WaitConnections(*listener_, 1));
  const int slow = RawConnect(port_);
  int bufferSize = 4096;
  ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  const std::string start = std::string(16, '\x33') + std::string(1, '\0');
  const std::string hello = SessionFrame(0, BareHandshake()) + SessionFrame(2, start);
  ASSERT_TRUE(WriteFully(slow, hello.data(), hello.size()));
  ASSERT_TRUE(WaitConnections(*listener_, 2));
  const int64_t before = ResidentKb(listener_->Pid());
  client_->Send("edit 77 10000");
  ASSERT_EQ(client_->ReadLine(), "edited");
  ExpectConverged();
  EXPECT_LT(ResidentKb(listener_->Pid()) - before, 32 * 1024);
  ::close(slow);
  EXPECT_TRUE(WaitConnections(*listener_, 1));
}

// What a listening program holds against, each over a real listener: the
// peers' drops traced with their addresses and why.
class ListenerDefenceTest : public TwoProcessTest,
                            public ::testing::WithParamInterface<std::pair<const char*, void (*)(TwoProcessTest&)>> {
};

TEST_P(ListenerDefenceTest, Holds) { GetParam().second(*this); }

// What a peer reports of its first sync (the peer program's "served"):
// times of the steady clock in ns, 0 for not yet.
struct ServedTimes {
  int64_t opened = 0, connect = 0, connected = 0, handshake = 0, synced = 0;
};
ServedTimes ServedOf(PeerProcess& p) {
  ServedTimes s;
  long long v[5] = {};
  if (std::sscanf(p.Ask("served").c_str(), "served %lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5) {
    s = {v[0], v[1], v[2], v[3], v[4]};
  }
  return s;
}

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Starts a good client that holds offline edits (the listener holds some
// too, so that each side's first sync carries a delta) and waits until each
// side has read the other's first delta. `release`, when given, runs once
// the client is started and answers when it let the listener go on (its
// clock moved, or the process resumed): the client's time counts from then
// when that is later than its connect. Prints what the client's time was
// made of, by the wall clock: a figure for the reader, not a verdict.
void ServeAGoodClient(TwoProcessTest& t, const char* beside, std::vector<std::string> options = {},
                      const std::function<int64_t()>& release = {}) {
  if (std::find(options.begin(), options.end(), "--edits") == options.end()) {
    options.insert(options.end(), {"--edits", "12", "3"});
  }
  const int64_t spawned = SteadyNowNs();
  t.StartClient(t.port_, options);
  const int64_t released = release ? release() : 0;
  ServedTimes client, listener;
  ASSERT_TRUE(WaitUntil([&] {
    client = ServedOf(*t.client_);
    listener = ServedOf(*t.listener_);
    return client.synced != 0 && listener.synced != 0;
  }));
  const auto ms = [](int64_t from, int64_t to) { return static_cast<long long>((to - from) / 1000000); };
  const int64_t from = std::max(client.connect, released);
  std::printf(
      "[ figure   ] a good client beside %s: its store open %lld ms after its start, its connect %lld ms after "
      "that; %s: accepted %lld ms, its handshake read %lld ms, its first delta read by the listener %lld ms, the "
      "listener's by it %lld ms\n",
      beside, ms(spawned, client.opened), ms(client.opened, client.connect),
      from == client.connect ? "from its connect" : "from the listener's release", ms(from, listener.connected),
      ms(from, listener.handshake), ms(from, listener.synced), ms(from, client.synced));
}

// Sockets that connect and never speak, beyond every cap, queued in the
// listener's backlog ahead of a peer that speaks (the listener stands still
// while they come): those accepted with as many newer ones behind them as
// may shake hands (32) are closed at once, without a connection made of
// them, so the peer is reached soon, gets in and converges (the listener's
// clock never moves, so no handshake times out).
void SilentSocketsDoNotKeepOutAPeerThatSpeaks(TwoProcessTest& t) {
  t.StartListener({"--manual-clock", "--edits", "11", "3", "--drop-trace-interval", "0", "--trace",
                   t.dir_ / "listener.trace"});
  ASSERT_EQ(::kill(t.listener_->Pid(), SIGSTOP), 0);
  ASSERT_TRUE(WaitUntil([&] { return AllThreadsStopped(t.listener_->Pid()); }));
  std::vector<int> silent;
  for (int i = 0; i < 300; ++i) silent.push_back(RawConnect(t.port_));
  ServeAGoodClient(t, "300 silent sockets queued ahead of it", {}, [&] {
    // Its connect is in the backlog, behind theirs.
    EXPECT_TRUE(TwoProcessTest::WaitConnections(*t.client_, 1));
    const int64_t resumed = SteadyNowNs();
    EXPECT_EQ(::kill(t.listener_->Pid(), SIGCONT), 0);
    return resumed;
  });
  t.EditBothAndConverge(40, 20);
  EXPECT_EQ(t.listener_->Ask("established"), "established 1");
  const std::string trace = t.Trace("listener.trace");
  EXPECT_EQ(CountOf(trace, " : nothing from the peer when accepted, with "), 269u);
  EXPECT_NE(trace.find(" Dropped " + PeerName(silent[0]) +
                       " : nothing from the peer when accepted, with 300 newer connections waiting\n"),
            std::string::npos);
  EXPECT_EQ(t.listener_->Ask("added"), "added 32");
  for (int fd : silent) ::close(fd);
}

// Peers of other hosts that shake hands, then send the first bytes of
// frames of 256 KiB and stop, fill the frame budget (4 MiB here) all but 16
// KiB: each frame holds room for the whole of it beyond the receive buffer's
// start. A good client's first sync, a frame of some 50 KiB, takes the room
// of the oldest and is served with the listener's clock standing; the
// budget never holds more than its limit, and little once the greedy peers
// go.
void PartialFramesGiveWayToAGoodClientsFirstSync(TwoProcessTest& t) {
  constexpr int64_t kBudget = 4 << 20;
  constexpr int32 kFrame = 256 << 10;
  constexpr int64_t kHeld = kFrame + 4 - (16 << 10);
  constexpr int kGreedy = 17;
  t.StartListener({"--manual-clock", "--edits", "11", "3", "--frame-budget", std::to_string(kBudget), "--trace",
                   t.dir_ / "listener.trace"});
  std::string head = SessionFrame(0, BareHandshake());
  head.append(reinterpret_cast<const char*>(&kFrame), 4);
  head.push_back('\x01');
  head.append(99, 'g');
  const auto budgetUsed = [&] {
    const std::string b = t.listener_->Ask("budget");
    return b.rfind("budget ", 0) == 0 ? std::stoll(b.substr(7)) : -1;
  };
  std::vector<int> greedy;
  for (int i = 0; i < kGreedy; ++i) {
    greedy.push_back(RawConnectFrom(uint8_t(2 + i / 16), t.port_));
    ASSERT_TRUE(WriteFully(greedy.back(), head.data(), head.size()));
    ASSERT_TRUE(WaitUntil([&] { return budgetUsed() == (i + 1) * kHeld; })) << budgetUsed();
  }
  // Offline edits: the client's first sync is a frame of some 50 KiB.
  ServeAGoodClient(t, "17 peers that fill the frame budget", {"--edits", "7", "10000"});
  t.EditBothAndConverge(60, 20);
  EXPECT_TRUE(t.WaitTraced("listener.trace", "A frame of which " + std::to_string(kHeld) +
                                                 " bytes were held dropped from " + PeerName(greedy[0]) +
                                                 ": the frame budget is full"))
      << t.Trace("listener.trace");
  EXPECT_TRUE(t.WaitTraced("listener.trace", " Dropped " + PeerName(greedy[0]) +
                                                 " : Read error: (read invalid message size) 10055 "));
  EXPECT_EQ(CountOf(t.Trace("listener.trace"), " bytes were held dropped from "), 1u);
  EXPECT_LE(budgetUsed(), kBudget);
  for (int fd : greedy) ::close(fd);
  // Left: the client's receive buffer, which grew for its first sync to
  // less than four times its start and keeps that room.
  EXPECT_TRUE(WaitUntil([&] { return budgetUsed() < (48 << 10); })) << budgetUsed();
}

// Reads the listener's handshake from the socket and sends it back, as a
// peer that knows nothing but what it was shown; false when the listener
// closed the socket first.
bool EchoHandshake(int fd) {
  const timeval guard{std::chrono::seconds(kHangGuard).count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  int32 length = 0;
  if (!ReadFully(fd, &length, 4) || length <= 0 || length > 8192) return false;
  std::string frame(4 + size_t(length), '\0');
  std::memcpy(frame.data(), &length, 4);
  return ReadFully(fd, frame.data() + 4, size_t(length)) && WriteFully(fd, frame.data(), frame.size());
}

// 300 sockets of another host echo the listener's handshake and then say
// nothing: the host holds no more than its share of places past the
// handshake, and a good client is served with the listener's clock
// standing. Once 30 s of the clock pass, the silent ones are gone; the
// client, which speaks, stays.
void EchoedHandshakesOfOneHostHoldOnlyItsShare(TwoProcessTest& t) {
  t.StartListener({"--manual-clock", "--edits", "11", "3", "--drop-trace-interval", "0", "--trace",
                   t.dir_ / "listener.trace"});
  std::vector<int> forged;
  for (int i = 0; i < 300; ++i) {
    forged.push_back(RawConnectFrom(2, t.port_));
    EchoHandshake(forged.back());
  }
  ASSERT_TRUE(WaitUntil([&] { return t.listener_->Ask("established") == "established 16"; }));
  ServeAGoodClient(t, "300 echoed handshakes of one host");
  t.EditBothAndConverge(90, 20);
  EXPECT_EQ(t.listener_->Ask("established"), "established 17");
  EXPECT_EQ(CountOf(t.Trace("listener.trace"), " connections past theirs from its address are held\n"), 284u);
  EXPECT_EQ(t.listener_->Ask("advance 30000"), "advanced");
  EXPECT_TRUE(t.WaitTraced("listener.trace", " Dropped " + PeerName(forged[0]) +
                                                 " : nothing from the peer after its handshake within 30000 ms\n"));
  EXPECT_TRUE(WaitUntil([&] { return t.listener_->Ask("established") == "established 1"; }));
  t.EditBothAndConverge(95, 20);
  for (int fd : forged) ::close(fd);
}

// Reads the listener's frames up to its start message and sends back its
// handshake and its start, as a peer that knows nothing but what it was
// shown: a session begun, and of no use. False when the listener closed the
// socket first.
bool EchoSession(int fd) {
  ReadFrames in;
  if (!in.ReadUntil(fd, 2)) return false;
  std::string out;
  for (const uint8_t channel : {uint8_t(0), uint8_t(2)}) {
    for (const std::string& p : in.payloads) {
      if (uint8_t(p[0]) != channel) continue;
      out += SessionFrame(channel, p.substr(1));
      break;
    }
  }
  return WriteFully(fd, out.data(), out.size());
}

// 272 hostile sockets of 17 hosts (127.0.0.2 to 127.0.0.18, 16 each: the
// most a host may hold) beside a good client, the listener's clock standing
// so that nothing times out. Of the last host's, 6 never speak, 5 begin a
// session and send an empty frame (24: gone at once), 5 begin one and send
// part of a frame. Then 16 of each other host begin a session, every fourth
// sending part of a frame, until every place (256) is held: the last five
// take the places of the five that came first and never advanced a sync. A
// good client's handshake takes the place of the oldest of those held, and
// it is served.
void HostileSocketsHoldingEveryPlaceGiveWayToAGoodClient(TwoProcessTest& t) {
  t.StartListener({"--manual-clock", "--edits", "11", "3", "--drop-trace-interval", "0", "--trace",
                   t.dir_ / "listener.trace"});
  std::string partial(4, '\0');
  const int32 announced = 65536;
  std::memcpy(partial.data(), &announced, 4);
  partial += '\x02' + std::string(99, 'p');
  const char empty[] = {0, 0, 0, 0};
  const auto established = [&](int n) {
    return WaitUntil([&] { return t.listener_->Ask("established") == "established " + std::to_string(n); });
  };
  constexpr uint8_t kLast = 18;
  std::vector<int> hostile, evicted;
  for (int i = 0; i < 6; ++i) hostile.push_back(RawConnectFrom(kLast, t.port_));
  ASSERT_TRUE(WaitUntil([&] { return t.listener_->Ask("added") == "added 6"; }));
  for (int i = 0; i < 5; ++i) {
    hostile.push_back(RawConnectFrom(kLast, t.port_));
    ASSERT_TRUE(EchoSession(hostile.back()));
    ASSERT_TRUE(WriteFully(hostile.back(), empty, sizeof empty));
    ASSERT_TRUE(t.WaitTraced("listener.trace",
                             " Dropped " + PeerName(hostile.back()) + " : Read error: (read bad message) 24 "));
  }
  for (int i = 0; i < 5; ++i) {
    hostile.push_back(RawConnectFrom(kLast, t.port_));
    evicted.push_back(hostile.back());
    ASSERT_TRUE(EchoSession(hostile.back()));
    ASSERT_TRUE(WriteFully(hostile.back(), partial.data(), partial.size()));
  }
  ASSERT_TRUE(established(5));
  for (uint8_t host = 2; host < kLast; ++host) {
    for (int i = 0; i < 16; ++i) {
      hostile.push_back(RawConnectFrom(host, t.port_));
      ASSERT_TRUE(EchoSession(hostile.back())) << int(host) << " " << i;
      if (i % 4 == 3) {
        ASSERT_TRUE(WriteFully(hostile.back(), partial.data(), partial.size()));
      }
    }
  }
  ASSERT_EQ(hostile.size(), 272u);
  ASSERT_TRUE(established(256));
  for (int fd : evicted) {
    EXPECT_TRUE(t.WaitTraced("listener.trace", " Dropped " + PeerName(fd) +
                                                   " : its place taken by a newer peer, nothing synced in the 0 ms "
                                                   "since its handshake, the longest of 256 connections past their "
                                                   "handshake\n"));
  }
  ServeAGoodClient(t, "272 hostile sockets of 17 hosts holding every place");
  t.EditBothAndConverge(97, 20);
  EXPECT_EQ(t.listener_->Ask("established"), "established 256");
  EXPECT_EQ(CountOf(t.Trace("listener.trace"), " : its place taken by a newer peer, "), 6u);
  for (int fd : hostile) ::close(fd);
}

// A client whose handshake finds its host's places taken is dropped there:
// neither side takes anything of the other's (the listener reads nothing
// more of it, and so sends it nothing of its own), and the client connects
// again only two seconds of its clock after it connected.
void AClientDroppedAtItsHandshakeTakesNothingAndComesBackAtItsInterval(TwoProcessTest& t) {
  t.StartListener({"--manual-clock", "--edits", "11", "3", "--max-per-address", "1", "--drop-trace-interval", "0",
                   "--trace",
                   t.dir_ / "listener.trace"});
  const int forged = RawConnect(t.port_);
  ASSERT_TRUE(EchoSession(forged));
  ASSERT_TRUE(TwoProcessTest::WaitEstablished(*t.listener_, 1));
  t.StartClient(t.port_, {"--manual-clock", "--edits", "12", "3", "--trace", t.dir_ / "client.trace"});
  const std::string refused = " connections past theirs from its address are held\n";
  ASSERT_TRUE(t.WaitTraced("listener.trace", refused));
  ASSERT_TRUE(t.WaitTraced("client.trace", " Dropped 127.0.0.1:" + std::to_string(t.port_) + " : "));
  ASSERT_TRUE(TwoProcessTest::WaitConnections(*t.client_, 0));
  EXPECT_EQ(ServedOf(*t.client_).synced, 0) << "the client took in a delta of the listener";
  EXPECT_EQ(ServedOf(*t.listener_).synced, 0) << "the listener took in a delta of the client";
  EXPECT_EQ(t.client_->Ask("advance 1999"), "advanced");
  EXPECT_EQ(t.client_->Ask("added"), "added 1");
  EXPECT_EQ(t.client_->Ask("advance 1"), "advanced");
  EXPECT_EQ(t.client_->Ask("added"), "added 2");
  EXPECT_TRUE(WaitUntil([&] { return CountOf(t.Trace("listener.trace"), refused) == 2; }));
  EXPECT_EQ(ServedOf(*t.listener_).synced, 0);
  ::close(forged);
}

// A handshake announcing 60 MiB of host information is refused at its
// length: nothing of it is buffered.
void AHugeHandshakeIsRefusedAtItsLength(TwoProcessTest& t) {
  t.StartListener({"--trace", t.dir_ / "listener.trace"});
  const int greedy = RawConnect(t.port_);
  std::string head(4, '\0');
  const int32 length = 1 + 48 + (60 << 20);
  std::memcpy(head.data(), &length, 4);
  head += '\0' + BareHandshake();
  const std::string more(1 << 20, 'h');
  if (WriteFully(greedy, head.data(), head.size())) WriteFully(greedy, more.data(), more.size());
  EXPECT_TRUE(t.WaitTraced("listener.trace", " Dropped " + PeerName(greedy) +
                                                 " : Read error: (read invalid message size) 10040 "));
  EXPECT_EQ(t.listener_->Ask("budget"), "budget 0");
  ::close(greedy);
}

// The next line of the peer's output, waiting up to `guards` hang guards
// for it: a million edits under the sanitizers on a loaded machine may take
// longer than one.
std::string ReadLineWithin(PeerProcess& p, int guards) {
  std::string line;
  for (int i = 0; i < guards && line.empty(); ++i) line = p.ReadLine();
  return line;
}

// WaitUntil(pred) with up to `guards` hang guards.
template <class P>
bool WaitUntilWithin(int guards, P pred) {
  for (int i = 0; i < guards; ++i)
    if (WaitUntil(pred)) return true;
  return false;
}

// A clone of a long history of the peer program's mix (a million edit
// transactions of the note: assignments of Count and Title beside the runs
// of its Text and Numbers) merges it and converges, and reads of the note
// are answered during the merge: the read made once the clone's first
// received change is told waits for the lock and sees a state inside the
// history (neither the seed's nor the end's), and reads go on after it.
// How long that read and the longest of the later ones waited for the lock,
// and how long the clone took to converge, are printed: figures of the
// machine, not conditions.
TEST_F(TwoProcessTest, ACloneOfAMillionEditHistoryConvergesAndAnswersReadsDuringTheMerge) {
  StartListener();
  const std::string seed = listener_->Ask("digest");
  listener_->Send("edit 5 1000000");
  ASSERT_EQ(ReadLineWithin(*listener_, 10), "edited");
  const auto began = std::chrono::steady_clock::now();
  StartClient(port_, {"--read-during-merge"});
  std::string reads;
  ASSERT_TRUE(WaitUntilWithin(10, [&] { return (reads = client_->Ask("reads")) != "reads none"; })) << reads;
  const std::string agreed = listener_->Ask("digest");
  ASSERT_TRUE(WaitUntilWithin(10, [&] { return client_->Ask("digest") == agreed; }));
  const double convergedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  ExpectTextAndNumbers(agreed);
  // "reads LATER LONGEST BEGAN WAITED DIGEST"
  long long later = 0, longest = 0, firstBegan = 0, firstWaited = 0;
  std::istringstream line(reads.substr(6));
  line >> later >> longest >> firstBegan >> firstWaited;
  std::string mid;
  std::getline(line >> std::ws, mid);
  EXPECT_NE(mid, seed.substr(7));
  EXPECT_NE(mid, agreed.substr(7));
  EXPECT_NE(mid.find('['), std::string::npos);
  EXPECT_TRUE(WaitUntil([&] {
    reads = client_->Ask("reads");
    return std::sscanf(reads.c_str(), "reads %lld %lld", &later, &longest) == 2 && later > 0;
  })) << reads.substr(0, 200);
  std::printf("[ figures  ] a clone of a 1,000,000-edit history: converged in %.0f ms; the read made at its first "
              "received change waited %.1f ms for the lock, the longest of %lld later reads %.1f ms\n",
              convergedMs, static_cast<double>(firstWaited) / 1e6, later, static_cast<double>(longest) / 1e6);
}

// The listener may open only a few more descriptors: its accepts fail, and
// it tries again only when its clock says so, not at once; once peers leave
// it accepts again.
void AcceptsAtTheDescriptorLimitWaitForTheirTime(TwoProcessTest& t) {
  t.StartListener({"--manual-clock", "--spare-fds", "4", "--trace", t.dir_ / "listener.trace"});
  std::vector<int> peers;
  for (int i = 0; i < 12; ++i) peers.push_back(RawConnect(t.port_));
  ASSERT_TRUE(WaitUntil([&] { return t.listener_->Ask("failures") == "failures 1"; }))
      << t.listener_->Ask("failures") << t.listener_->Ask("connections") << t.Trace("listener.trace");
  // Nothing is tried again while the clock stands.
  EXPECT_EQ(t.listener_->Ask("failures"), "failures 1");
  EXPECT_EQ(t.listener_->Ask("advance 100"), "advanced");
  EXPECT_EQ(t.listener_->Ask("failures"), "failures 1");
  EXPECT_EQ(t.listener_->Ask("advance 150"), "advanced");
  EXPECT_TRUE(WaitUntil([&] { return t.listener_->Ask("failures") == "failures 2"; }));
  const std::string trace = t.Trace("listener.trace");
  EXPECT_EQ(CountOf(trace, " Accepting failed: (dequeuing accept socket connection) 10024 "), 1u) << trace;
  // The peers leave: their connections go, and the next try accepts.
  for (int fd : peers) ::close(fd);
  ASSERT_TRUE(TwoProcessTest::WaitConnections(*t.listener_, 0));
  // A connection leaves the count a little before its descriptor is given
  // back: a try in between fails once more and waits for the clock again, so
  // the clock moves on until a try accepts.
  EXPECT_TRUE(WaitUntil([&] {
    return t.listener_->Ask("advance 500") == "advanced" && t.listener_->Ask("failures") == "failures 0";
  }));
  ASSERT_TRUE(t.WaitTraced("listener.trace", " Accepting again after "));
  const std::string after = t.Trace("listener.trace");
  const std::size_t at = after.find(" Accepting again after ") + 23;
  EXPECT_GE(std::stoi(after.substr(at)), 2) << after;
  EXPECT_NE(after.find(" failed attempts\n", at), std::string::npos) << after;
}

// A client whose server is gone connects at growing intervals of its clock:
// at 0, 250, 750, 1750, 3750 and 7750 ms, six times in ten seconds.
void ADeadServersClientConnectsABoundedNumberOfTimes(TwoProcessTest& t) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  t.StartClient(ntohs(a.sin_port), {"--manual-clock", "--trace", t.dir_ / "client.trace"});
  for (int step = 0; step < 100; ++step) ASSERT_EQ(t.client_->Ask("advance 100"), "advanced");
  EXPECT_EQ(t.client_->Ask("failures"), "failures 6");
  EXPECT_EQ(CountOf(t.Trace("client.trace"), " Connecting failed: "), 1u) << t.Trace("client.trace");
  ::close(fd);
}

// Both programs killed once they agree: each finds the agreed state in its
// store, and the listener, told its old port, is found there again.
void BothKilledOnceTheyAgreeKeepTheState(TwoProcessTest& t) {
  t.StartListener();
  t.StartClient(t.port_);
  t.EditBothAndConverge(70, 30);
  const std::string agreed = t.ExpectConverged();
  TwoProcessTest::ExpectTextAndNumbers(agreed);
  EXPECT_EQ(t.listener_->Ask("sync"), "synced");
  EXPECT_EQ(t.client_->Ask("sync"), "synced");
  t.listener_.reset();  // killed
  t.client_.reset();
  const uint16 port = t.port_;
  t.StartListener({}, port);
  EXPECT_EQ(t.port_, port);
  t.StartClient(port);
  EXPECT_EQ(t.listener_->Ask("digest"), agreed);
  EXPECT_EQ(t.client_->Ask("digest"), agreed);
  EXPECT_TRUE(TwoProcessTest::WaitConnections(*t.client_, 1));
  t.EditBothAndConverge(80, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerDefenceTest,
    ::testing::Values(std::pair{"SilentSockets", &SilentSocketsDoNotKeepOutAPeerThatSpeaks},
                      std::pair{"PartialLargeFrames", &PartialFramesGiveWayToAGoodClientsFirstSync},
                      std::pair{"EchoedHandshakesOfOneHost", &EchoedHandshakesOfOneHostHoldOnlyItsShare},
                      std::pair{"HostileSocketsOfSeventeenHosts", &HostileSocketsHoldingEveryPlaceGiveWayToAGoodClient},
                      std::pair{"ClientDroppedAtItsHandshake",
                                &AClientDroppedAtItsHandshakeTakesNothingAndComesBackAtItsInterval},
                      std::pair{"HugeHandshake", &AHugeHandshakeIsRefusedAtItsLength},
                      std::pair{"DescriptorLimit", &AcceptsAtTheDescriptorLimitWaitForTheirTime},
                      std::pair{"DeadServer", &ADeadServersClientConnectsABoundedNumberOfTimes},
                      std::pair{"KilledOnceAgreed", &BothKilledOnceTheyAgreeKeepTheState}),
    [](const auto& info) { return std::string(info.param.first); });

}  // namespace
}  // namespace orvo::test
