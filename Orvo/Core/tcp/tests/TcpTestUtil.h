// Helpers shared by the network layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovUtils/testing/TraceCapture.h"
#include "ovUtils/testing/Waits.h"
#include "tcp/IocpPool.h"
#include "tcp/SocketErrors.h"
#include "tcp/Sockets.h"

namespace orvo::test {

using namespace std::chrono_literals;

// How long a wait for an event that must come may take before the test
// fails instead of hanging. Outcomes never depend on it.
inline constexpr auto kPatience = kHangGuard;

struct PoolReleaser {
  void operator()(IocpPool* p) const { ReleaseIocpPool(p); }
};
using PoolPtr = std::unique_ptr<IocpPool, PoolReleaser>;

inline PoolPtr MakePool(int32 workers) {
  IocpPool* p = CreateIocpPool(workers);
  EXPECT_NE(p, nullptr);
  return PoolPtr(p);
}

// Raises the soft open-file limit towards `wanted` (within the hard limit)
// and returns the limit now in force.
inline rlim_t RaiseOpenFileLimit(rlim_t wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  if (r.rlim_cur < wanted) {
    r.rlim_cur = std::min(wanted, r.rlim_max);
    setrlimit(RLIMIT_NOFILE, &r);
    getrlimit(RLIMIT_NOFILE, &r);
  }
  return r.rlim_cur;
}

inline sockaddr_in Loopback(uint16 port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// A plain blocking listening socket on 127.0.0.1 and a free port.
struct RawListener {
  int fd = -1;
  uint16 port = 0;
  explicit RawListener(int backlog = 64) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, backlog), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~RawListener() {
    if (fd >= 0) ::close(fd);
  }
  int Accept() { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
  // Accepts that wait at most the hang guard (failing then).
  void BoundAccepts() {
    const timeval guard{std::chrono::seconds(kPatience).count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }
  // Whether a connect waits to be accepted.
  bool ConnectWaiting() const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }
};

inline int RawConnect(uint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Connects from another loopback address (127.0.0.host, any port): the
// listener sees another host.
inline int RawConnectFrom(uint8_t host, uint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from = Loopback(0);
  from.sin_addr.s_addr = htonl((127u << 24) | host);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in a = Loopback(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// A connection: one end ours (associated with the pool when one is given),
// the other a plain blocking descriptor.
struct Pair {
  SocketHandle ours = kNoSocket;
  int peer = -1;
};

inline Pair MakePair(IocpPool* pool) {
  RawListener l;
  Pair p;
  p.peer = RawConnect(l.port);
  p.ours = WrapSocketFd(l.Accept());
  EXPECT_NE(p.ours, kNoSocket);
  if (pool != nullptr) {
    EXPECT_TRUE(AssociateSocket(p.ours, pool));
  }
  return p;
}

// Both ends ours.
inline std::pair<SocketHandle, SocketHandle> MakeOurPair(IocpPool* pool) {
  RawListener l;
  const SocketHandle a = WrapSocketFd(RawConnect(l.port));
  const SocketHandle b = WrapSocketFd(l.Accept());
  EXPECT_TRUE(AssociateSocket(a, pool));
  EXPECT_TRUE(AssociateSocket(b, pool));
  return {a, b};
}

// Makes the descriptor reset its connection when closed.
inline void CloseWithReset(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

// Reads exactly n bytes from a blocking descriptor (false at end of stream).
inline bool ReadFully(int fd, void* buffer, size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

inline bool WriteFully(int fd, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// "127.0.0.1:port" of the local end of a raw peer's descriptor, as end
// points name their peers in traces.
inline std::string PeerName(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a.sin_port));
}

// How many times the text holds the part.
inline size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// An OverlappedIO that runs a function for each packet (for running code on
// a worker).
struct Task final : OverlappedIO {
  std::function<void()> run;
  void OnCompletion(IocpPool*, bool, uint32, uintptr_t) override { run(); }
};

// Runs f on one of the pool's workers and waits until it has run.
inline void RunOnWorker(IocpPool* pool, const std::function<void()>& f) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  Task t;
  t.run = [&] {
    f();
    std::lock_guard lock(m);
    done = true;
    cv.notify_all();
  };
  pool->Post(&t, 0, kPostedCompletionKey);
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return done; }));
}

// Waits on a condition variable, bounded by kPatience, until pred holds; the
// condition decides.
template <class Pred>
bool WaitUntil(std::mutex& m, std::condition_variable& cv, Pred pred) {
  std::unique_lock lock(m);
  return cv.wait_for(lock, kPatience, pred);
}


}  // namespace orvo::test
