// Two processes replicating working set "WS" over TCP: each runs the
// program ovWorkingSetIpc_peer on a store of its own (the client's a clone
// of the listener's), and the test speaks to both through pipes. Peers
// connect directly, through a relay that cuts their connection mid-frame,
// or meet peers of the test's own that misbehave.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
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

class TwoProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PeerProcess seed({"seed", dir_ / "listener.lss"});
    ASSERT_EQ(seed.ReadLine(), "seeded");
    std::filesystem::copy_file(dir_ / "listener.lss", dir_ / "client.lss");
    listener_ = std::make_unique<PeerProcess>(std::vector<std::string>{"run", dir_ / "listener.lss", "listen"});
    const std::string port = listener_->ReadLine();
    ASSERT_EQ(port.rfind("port ", 0), 0u) << port;
    port_ = uint16(std::stoi(port.substr(5)));
    ASSERT_EQ(listener_->ReadLine(), "ready");
  }
  void StartClient(uint16 port) {
    client_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{"run", dir_ / "client.lss", "connect", std::to_string(port), "clone"});
    ASSERT_EQ(client_->ReadLine(), "ready");
  }
  static bool WaitConnections(PeerProcess& p, int n) {
    return WaitUntil([&] { return p.Ask("connections") == "connections " + std::to_string(n); });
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
  StartClient(port_);
  EXPECT_TRUE(WaitConnections(*listener_, 1));
  EXPECT_TRUE(WaitConnections(*client_, 1));
  EXPECT_EQ(client_->Quit(), 0);
  EXPECT_TRUE(WaitConnections(*listener_, 0)) << "the listener lets the gone peer go";
  EXPECT_EQ(listener_->Quit(), 0);
}

// Raw peers that misbehave: after each the listener lives, its connection
// count comes back and its real peer is still served.
TEST_F(TwoProcessTest, TheListenerOutlivesPeersThatMisbehave) {
  StartClient(port_);
  ASSERT_TRUE(WaitConnections(*listener_, 1));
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

  // A frame announcing 64 MiB, 100 bytes of it, then silence: the listener
  // holds the connection without reserving the frame's memory.
  const int64_t before = ResidentKb(listener_->Pid());
  const int big = RawConnect(port_);
  ++added;
  ASSERT_TRUE(WaitUntil([&] { return listener_->Ask("added") == "added " + std::to_string(added); }));
  const std::string head = frame(67108864, 100);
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
  EXPECT_EQ(client_->Ask("connections"), "connections 1") << "the real peer stayed";
}

TEST_F(TwoProcessTest, ThreeHundredConnectionsAtOnceNeverPassTheCap) {
  std::vector<int> fds;
  for (int i = 0; i < 300; ++i) fds.push_back(RawConnect(port_));
  EXPECT_TRUE(WaitConnections(*listener_, 256));
  EXPECT_EQ(listener_->Ask("maxheld"), "maxheld 256");
  for (int fd : fds) ::close(fd);
  EXPECT_TRUE(WaitConnections(*listener_, 0));
}

TEST_F(TwoProcessTest, ConcurrentEditsOfBothPeersConverge) {
  StartClient(port_);
  ASSERT_TRUE(WaitConnections(*client_, 1));
  EditBothAndConverge(10, 200);
  ExpectTextAndNumbers(ExpectConverged());
  EXPECT_EQ(client_->Quit(), 0);
  EXPECT_EQ(listener_->Quit(), 0);
}

TEST_F(TwoProcessTest, ThroughARelayThatCutsTheConnectionMidFrameTheyStillConverge) {
  CuttingRelay relay(port_, 4, 21);
  StartClient(relay.Port());
  for (uint32 round = 0; relay.Cut() < 4; ++round) {
    ASSERT_LT(round, 10000u) << "the relay stopped cutting";
    listener_->Send("edit " + std::to_string(100 + round) + " 20");
    client_->Send("edit " + std::to_string(500 + round) + " 20");
    ASSERT_EQ(listener_->ReadLine(), "edited");
    ASSERT_EQ(client_->ReadLine(), "edited");
  }
  EditBothAndConverge(1000, 50);
  ExpectTextAndNumbers(ExpectConverged());
}

// A peer that sends its handshake and start, then never reads, while the
// real peer makes 10,000 edits: the listener's writer for it stops asking
// for messages, no worker waits for it, and the real peer is served.
TEST_F(TwoProcessTest, APeerThatNeverReadsHoldsUpNobody) {
  StartClient(port_);
  ASSERT_TRUE(WaitConnections(*listener_, 1));
  const int slow = RawConnect(port_);
  int bufferSize = 4096;
  ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  const auto frame = [](uint8_t channel, const std::string& body) {
    const int32 length = int32(body.size() + 1);
    std::string f(4, '\0');
    std::memcpy(f.data(), &length, 4);
    return f + char(channel) + body;
  };
  std::string handshake(48, '\0');
  std::memcpy(handshake.data(), "OrvoTessel", 10);
  const int32 version = 25;
  std::memcpy(handshake.data() + 28, &version, 4);
  const std::string start = std::string(16, '\x33') + std::string(1, '\0');
  const std::string hello = frame(0, handshake) + frame(2, start);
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

}  // namespace
}  // namespace orvo::test
