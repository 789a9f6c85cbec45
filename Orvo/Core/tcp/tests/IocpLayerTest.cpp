// The completion layer: every started operation completes exactly once, on
// a worker, never inside the call that started it, whatever happens to its
// socket meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "TcpTestUtil.h"
#include "tcp/PendingIoCount.h"
#include "tcp/SocketErrors.h"
#include "tcp/Sockets.h"

namespace orvo::test {
namespace {

thread_local bool tInStart = false;

// Records each completion with the circumstances it ran in.
struct Recorder final : OverlappedIO {
  struct Call {
    bool ok;
    uint32 bytes;
    uintptr_t key;
    int32 error;
    bool onWorker;
    bool nested;
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<Call> calls;

  void OnCompletion(IocpPool* pool, bool ok, uint32 bytes, uintptr_t key) override {
    std::lock_guard lock(m);
    calls.push_back({ok, bytes, key, GetLastSocketError(), pool->IsWorkerThread(), tInStart});
    cv.notify_all();
  }
  bool WaitForCall() {
    return WaitUntil(m, cv, [this] { return !calls.empty(); });
  }
};

// Closes the socket named in `target` when its readiness reaches a worker.
std::atomic<SocketHandle> gCloseOnEvent{kNoSocket};
void CloseOnEventHook(SocketHandle h) {
  SocketHandle expected = h;
  if (gCloseOnEvent.compare_exchange_strong(expected, kNoSocket)) CloseSocket(h);
}

struct HookScope {
  explicit HookScope(SocketHandle s) {
    gCloseOnEvent = s;
    SetSocketEventHookForTesting(&CloseOnEventHook);
  }
  ~HookScope() {
    SetSocketEventHookForTesting(nullptr);
    gCloseOnEvent = kNoSocket;
  }
};

// Fills the socket's send buffer and the peer's receive buffer, until what
// was transmitted is acknowledged and the buffer is still full: then only the
// peer's reading makes room.
void FillSendPath(SocketHandle s) {
  const int fd = GetSocketFd(s);
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::vector<char> chunk(65536, 'x');
  for (;;) {
    while (::send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
    ASSERT_TRUE(WaitUntil([&] {
      int queued = 0, unsent = 0;
      ::ioctl(fd, SIOCOUTQ, &queued);
      ::ioctl(fd, SIOCOUTQNSD, &unsent);
      return queued == unsent;
    }));
    if (::send(fd, chunk.data(), 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EAGAIN) return;
  }
}

// Reads from a blocking descriptor until it has read n bytes or more, or
// the stream ends.
void DrainAtLeast(int fd, size_t n) {
  std::vector<char> buf(65536);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
    if (r <= 0) return;
    got += size_t(r);
  }
}

// The connections waiting in a listener's accept queue.
int AcceptQueueLength(int listener) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (::getsockopt(listener, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return -1;
  return int(info.tcpi_unacked);
}

enum class Op { Post, Receive, Send, Accept, Connect };
enum class Outcome { Completes, Fails, ClosedBeforeReady, ClosedWhileDelivered };

const char* Name(Op op) {
  switch (op) {
    case Op::Post: return "post";
    case Op::Receive: return "receive";
    case Op::Send: return "send";
    case Op::Accept: return "accept";
    case Op::Connect: return "connect";
  }
  return "?";
}
const char* Name(Outcome o) {
  switch (o) {
    case Outcome::Completes: return "completes";
    case Outcome::Fails: return "fails";
    case Outcome::ClosedBeforeReady: return "closed before ready";
    case Outcome::ClosedWhileDelivered: return "closed while delivered";
  }
  return "?";
}

struct Expect {
  bool ok;
  std::vector<int32> errors;  // any of these (ok false)
};

// One case: sets up the socket, starts the operation on a worker, brings
// about the outcome and checks the single completion.
void RunCase(Op op, Outcome outcome, int32 workers) {
  SCOPED_TRACE(std::string(Name(op)) + " " + Name(outcome) + " on " + std::to_string(workers) + " worker(s)");
  PoolPtr pool = MakePool(workers);
  Recorder rec;
  char buffer[256] = {};
  const char data[100] = {};
  AcceptedSocket accepted;
  SocketHandle s = kNoSocket;
  int peer = -1;
  std::unique_ptr<RawListener> raw;
  Expect expect{true, {}};
  bool mayFailInStart = false;

  auto start = [&](const std::function<bool()>& f) {
    bool started = false;
    RunOnWorker(pool.get(), [&] {
      tInStart = true;
      started = f();
      tInStart = false;
    });
    return started;
  };

  switch (op) {
    case Op::Post: {
      RunOnWorker(pool.get(), [&] {
        tInStart = true;
        pool->Post(&rec, 3, 7);
        tInStart = false;
      });
      ASSERT_TRUE(rec.WaitForCall());
      break;
    }
    case Op::Receive: {
      Pair p = MakePair(pool.get());
      s = p.ours;
      peer = p.peer;
      if (outcome == Outcome::Fails) CloseWithReset(peer), peer = -1;
      ASSERT_TRUE(start([&] { return StartReceive(s, buffer, sizeof buffer, &rec); }));
      if (outcome == Outcome::Completes) {
        ASSERT_TRUE(WriteFully(peer, "hello", 5));
      }
      if (outcome == Outcome::ClosedBeforeReady) CloseSocket(s);
      if (outcome == Outcome::ClosedWhileDelivered) {
        HookScope hook(s);
        ASSERT_TRUE(WriteFully(peer, "hello", 5));
        ASSERT_TRUE(rec.WaitForCall());
      }
      expect = outcome == Outcome::Completes ? Expect{true, {}}
               : outcome == Outcome::Fails   ? Expect{false, {kWsaEConnReset}}
                                             : Expect{false, {kErrOperationAborted}};
      break;
    }
    case Op::Send: {
      Pair p = MakePair(pool.get());
      s = p.ours;
      peer = p.peer;
      if (outcome == Outcome::Fails) {
        CloseWithReset(peer);
        peer = -1;
        // The reset has arrived once a read reports it.
        char c;
        WaitUntil([&] { return ::recv(GetSocketFd(s), &c, 1, MSG_DONTWAIT) == 0 || errno == ECONNRESET; });
      }
      if (outcome == Outcome::ClosedBeforeReady || outcome == Outcome::ClosedWhileDelivered) {
        std::unique_ptr<HookScope> hook;
        if (outcome == Outcome::ClosedWhileDelivered) hook = std::make_unique<HookScope>(s);
        // Should the kernel still make room (the send then completes at
        // once), the completion is taken and the buffers filled again.
        for (int attempt = 0;; ++attempt) {
          ASSERT_LT(attempt, 100);
          FillSendPath(s);
          ASSERT_TRUE(start([&] { return StartSend(s, data, sizeof data, &rec); }));
          if (HasOperationInFlight(s, true)) break;
          ASSERT_TRUE(rec.WaitForCall());
          if (hook && gCloseOnEvent.load() == kNoSocket) break;  // a readiness came, and the hook closed
          rec.calls.clear();
        }
        if (outcome == Outcome::ClosedBeforeReady) {
          CloseSocket(s);
        } else {
          // The peer reads until the hook has closed our end.
          std::thread reader([fd = peer] { DrainAtLeast(fd, SIZE_MAX); });
          const bool called = rec.WaitForCall();
          ::shutdown(peer, SHUT_RDWR);
          reader.join();
          ASSERT_TRUE(called);
        }
      } else {
        ASSERT_TRUE(start([&] { return StartSend(s, data, sizeof data, &rec); }));
      }
      expect = outcome == Outcome::Completes ? Expect{true, {}}
               : outcome == Outcome::Fails   ? Expect{false, {kWsaEConnReset, kWsaEShutdown}}
                                             : Expect{false, {kErrOperationAborted}};
      break;
    }
    case Op::Accept: {
      s = CreateTcpSocket();
      ASSERT_TRUE(BindSocket(s, Loopback(0)));
      if (outcome != Outcome::Fails) {
        ASSERT_TRUE(ListenSocket(s, 16));  // accepting before listening fails
      }
      ASSERT_TRUE(AssociateSocket(s, pool.get()));
      ASSERT_TRUE(start([&] { return StartAccept(s, &rec, &accepted); }));
      const uint16 port = GetLocalPort(s);
      if (outcome == Outcome::Completes) peer = RawConnect(port);
      if (outcome == Outcome::ClosedBeforeReady) CloseSocket(s);
      if (outcome == Outcome::ClosedWhileDelivered) {
        HookScope hook(s);
        peer = RawConnect(port);
        ASSERT_TRUE(rec.WaitForCall());
      }
      expect = outcome == Outcome::Completes ? Expect{true, {}}
               : outcome == Outcome::Fails   ? Expect{false, {kWsaEInval}}
                                             : Expect{false, {kErrOperationAborted}};
      break;
    }
    case Op::Connect: {
      s = CreateTcpSocket();
      ASSERT_TRUE(AssociateSocket(s, pool.get()));
      uint16 port = 0;
      if (outcome == Outcome::Fails) {
        RawListener gone;  // a port that was free a moment ago
        port = gone.port;
      } else if (outcome == Outcome::ClosedBeforeReady) {
        // A listener whose queue is full drops the connection's first
        // packet, so the connect stays in progress for a second or more.
        raw = std::make_unique<RawListener>(0);
        peer = RawConnect(raw->port);
        port = raw->port;
        ASSERT_TRUE(WaitUntil([&] { return AcceptQueueLength(raw->fd) >= 1; }));
      } else {
        raw = std::make_unique<RawListener>();
        port = raw->port;
      }
      const sockaddr_in to = Loopback(port);
      if (outcome == Outcome::ClosedWhileDelivered) {
        HookScope hook(s);
        ASSERT_TRUE(start([&] { return StartConnect(s, to, &rec); }));
        ASSERT_TRUE(rec.WaitForCall());
      } else {
        const bool started = start([&] { return StartConnect(s, to, &rec); });
        if (outcome == Outcome::Fails && !started) {
          // Refused at once: the start fails and nothing completes.
          EXPECT_EQ(GetLastSocketError(), 0);  // the worker's error is not this thread's
          mayFailInStart = true;
        } else {
          ASSERT_TRUE(started);
        }
        if (outcome == Outcome::ClosedBeforeReady) CloseSocket(s);
      }
      expect = outcome == Outcome::Completes ? Expect{true, {}}
               : outcome == Outcome::Fails   ? Expect{false, {kWsaEConnRefused}}
                                             : Expect{false, {kErrOperationAborted}};
      break;
    }
  }
  if (!mayFailInStart) {
    ASSERT_TRUE(rec.WaitForCall());
  }
  // Closing the socket cancels whatever might still wait; closing the pool
  // runs every completion queued before. Exactly one must have come.
  if (accepted.socket != kNoSocket) CloseSocket(accepted.socket);
  if (s != kNoSocket) CloseSocket(s);
  if (peer >= 0) ::close(peer);
  pool.reset();
  if (mayFailInStart) {
    EXPECT_TRUE(rec.calls.empty());
    return;
  }
  ASSERT_EQ(rec.calls.size(), 1u);
  const Recorder::Call& c = rec.calls[0];
  EXPECT_TRUE(c.onWorker);
  EXPECT_FALSE(c.nested);
  EXPECT_EQ(c.ok, expect.ok);
  if (expect.ok) {
    EXPECT_EQ(c.error, 0);
  } else {
    EXPECT_NE(std::find(expect.errors.begin(), expect.errors.end(), c.error), expect.errors.end()) << c.error;
  }
  if (op == Op::Post) {
    EXPECT_EQ(c.bytes, 3u);
    EXPECT_EQ(c.key, 7u);
  } else {
    EXPECT_EQ(c.key, kSocketCompletionKey);
  }
  if (expect.ok && op == Op::Receive) {
    EXPECT_EQ(c.bytes, 5u);
  } else if (expect.ok && op == Op::Send) {
    EXPECT_EQ(c.bytes, sizeof data);
  } else if (expect.ok && op == Op::Accept) {
    EXPECT_NE(accepted.socket, kNoSocket);
  }
}

TEST(IocpLayer, EveryOperationCompletesOnceOnAWorkerOutsideItsStart) {
  const Op ops[] = {Op::Receive, Op::Send, Op::Accept, Op::Connect};
  const Outcome outcomes[] = {Outcome::Completes, Outcome::Fails, Outcome::ClosedBeforeReady,
                              Outcome::ClosedWhileDelivered};
  for (int32 workers : {1, 2}) {
    RunCase(Op::Post, Outcome::Completes, workers);
    for (Op op : ops) {
      for (Outcome o : outcomes) RunCase(op, o, workers);
    }
  }
}

TEST(IocpLayer, StartsOnAClosedOrUnassociatedSocketFailInTheCall) {
  PoolPtr pool = MakePool(1);
  Recorder rec;
  char buffer[16];
  const SocketHandle loose = CreateTcpSocket();
  EXPECT_FALSE(StartReceive(loose, buffer, sizeof buffer, &rec));
  EXPECT_EQ(GetLastSocketError(), kWsaEInval);
  Pair p = MakePair(pool.get());
  CloseSocket(p.ours);
  EXPECT_FALSE(StartSend(p.ours, buffer, sizeof buffer, &rec));
  EXPECT_EQ(GetLastSocketError(), kWsaENotSock);
  // The slot is reused by the next socket; the stale handle still names nothing.
  const SocketHandle next = CreateTcpSocket();
  EXPECT_NE(next, p.ours);
  EXPECT_EQ(GetSocketFd(p.ours), -1);
  EXPECT_FALSE(CloseSocket(p.ours));
  CloseSocket(next);
  CloseSocket(loose);
  ::close(p.peer);
  pool.reset();
  EXPECT_TRUE(rec.calls.empty());
}

// Each end of a connection streams data and reads what the other sends,
// starting its next operation from each completion, until its socket is
// closed under it.
struct Pump {
  struct Side final : OverlappedIO {
    Side(Pump* p, bool r) : pump(p), reading(r) {}
    Pump* pump;
    bool reading;
    void OnCompletion(IocpPool*, bool ok, uint32 bytes, uintptr_t) override {
      pump->completed.fetch_add(1);
      if (reading && ok && bytes > 0 && pump->reads.fetch_add(1) == 1) pump->onFlowing();
      if (ok && (bytes > 0 || !reading) && pump->Start(reading)) return;
      pump->io.ReleasePending();
    }
  };
  SocketHandle s = kNoSocket;
  PendingIoCount io;
  Side reader{this, true}, writer{this, false};
  std::atomic<int> started{0}, completed{0}, reads{0};
  std::function<void()> onFlowing;
  char in[4096];
  char out[4096] = {};

  bool Start(bool reading) {
    // Counted first: the completion may run before the start returns.
    started.fetch_add(1);
    const bool ok = reading ? StartReceive(s, in, sizeof in, &reader) : StartSend(s, out, sizeof out, &writer);
    if (!ok) started.fetch_sub(1);
    return ok;
  }
  void Begin() {
    for (bool reading : {true, false}) {
      io.AddPending();
      if (!Start(reading)) io.ReleasePending();
    }
  }
};

TEST(IocpLayer, ConnectionsClosedFromAnotherThreadWhileDataFlows) {
  const rlim_t limit = RaiseOpenFileLimit(4096);
  const int pairs = int(std::min<rlim_t>(500, (limit - 64) / 2));
  for (int32 workers : {1, 2}) {
    SCOPED_TRACE(workers);
    PoolPtr pool = MakePool(workers);
    std::vector<std::unique_ptr<Pump>> pumps;
    std::mutex m;
    std::condition_variable cv;
    int flowing = 0;
    for (int i = 0; i < pairs; ++i) {
      auto [a, b] = MakeOurPair(pool.get());
      for (SocketHandle h : {a, b}) {
        auto pump = std::make_unique<Pump>();
        pump->s = h;
        pump->onFlowing = [&] {
          std::lock_guard lock(m);
          ++flowing;
          cv.notify_all();
        };
        pumps.push_back(std::move(pump));
      }
    }
    for (auto& p : pumps) p->Begin();
    // Every end has received twice before the closing starts.
    EXPECT_TRUE(WaitUntil(m, cv, [&] { return flowing == 2 * pairs; }));
    std::vector<SocketHandle> handles;
    for (auto& p : pumps) handles.push_back(p->s);
    std::shuffle(handles.begin(), handles.end(), std::mt19937(42));
    std::thread closer([&] {
      for (SocketHandle h : handles) EXPECT_TRUE(CloseSocket(h));
    });
    closer.join();
    for (auto& p : pumps) p->io.CloseAndWait();
    for (auto& p : pumps) EXPECT_EQ(p->started.load(), p->completed.load());
  }
}

}  // namespace
}  // namespace orvo::test
