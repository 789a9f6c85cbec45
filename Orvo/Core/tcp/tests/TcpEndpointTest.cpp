// Servers and clients: serialised accepts and connects, closing with an
// operation in flight, failures, socket options and the IPv4 and error texts.

#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "TcpTestUtil.h"
#include "ovUtils/Events.h"
#include "ovUtils/TextWriter.h"
#include "tcp/IPv4.h"
#include "tcp/SocketOperation.h"
#include "tcp/SocketOptions.h"
#include "tcp/TcpEndpoint.h"

namespace orvo::test {
namespace {

// Records what an endpoint reports; asks again after a failure while told to.
struct CountingAcceptor final : ISocketConnectionAcceptor {
  // operation is the step that failed, as an SOP_ value, code is the socket error and closing
  // tells a failure brought by CloseEndpoint from one worth asking again.
  struct Error {
    int32 operation, code;
    bool closing;
  };
  // Guards the records below, since callbacks come from pool workers while the test's thread waits
  // on cv.
  std::mutex m;
  std::condition_variable cv;
  // Owned from the callback on: the destructor closes them.
  std::vector<SocketHandle> sockets;
  // Ports in host byte order, at the same index as their socket; 0 stands for an address that was
  // not given.
  std::vector<uint16> localPorts, remotePorts;
  std::vector<Error> errors;
  // Failures still to be answered with a new request. Set it before the first request, as the
  // tests do without the lock.
  int retries = 0;

  void OnSocketConnected(ITcpEndpoint*, SocketHandle socket, const SocketAddresses& a) override {
    std::lock_guard lock(m);
    sockets.push_back(socket);
    localPorts.push_back(a.localAddr ? ntohs(reinterpret_cast<const sockaddr_in*>(a.localAddr)->sin_port) : 0);
    remotePorts.push_back(a.remoteAddr ? ntohs(reinterpret_cast<const sockaddr_in*>(a.remoteAddr)->sin_port) : 0);
    cv.notify_all();
  }
  void OnSocketConnectError(ITcpEndpoint* endpoint, int32 operation, int32 code, bool closing) override {
    // Decided under the lock but acted on after it is released: a request can fail at once and
    // call back into this method on the same thread, which would deadlock on the mutex if it were
    // still held.
    bool again;
    {
      std::lock_guard lock(m);
      errors.push_back({operation, code, closing});
      // A closing endpoint gets no new request, whatever retries still holds.
      again = retries > 0 && !closing;
      if (again) --retries;
      cv.notify_all();
    }
    if (again) endpoint->RequestConnection();
  }
  bool WaitForSockets(size_t n) {
    return WaitUntil(m, cv, [&] { return sockets.size() >= n; });
  }
  bool WaitForErrors(size_t n) {
    return WaitUntil(m, cv, [&] { return errors.size() >= n; });
  }
  // Takes no lock, so the endpoint must be closed before its acceptor goes out of scope; no
  // callback may still come by then.
  ~CountingAcceptor() {
    for (SocketHandle s : sockets) CloseSocket(s);
  }
};

// Port 0 lets the system pick a free port, which the tests read back with GetPort. They end the
// returned server with CloseEndpoint and do not delete it.
TcpServer* MakeServer(IocpPool* pool, CountingAcceptor* acceptor) {
  const SocketHandle l = CreateListeningSocket(0);
  // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that returns
  // void.
  EXPECT_NE(l, kNoSocket);
  EXPECT_TRUE(AssociateSocket(l, pool));
  auto* server = new TcpServer(pool, l);
  server->SetAcceptor(acceptor);
  return server;
}

TEST(TcpServer, TwoRequestsStartOneAcceptAndTheCompletionStartsTheNext) {
  Task hold;  // outlives the pool, whose only worker it holds for a while
  ManualResetEvent entered, release;
  PoolPtr pool = MakePool(1);
  CountingAcceptor acceptor;
  TcpServer* server = MakeServer(pool.get(), &acceptor);
  // Both connects complete from the listener's queue before anything is accepted, so the two
  // accepts have connections ready for them.
  const int c1 = RawConnect(server->GetPort());
  const int c2 = RawConnect(server->GetPort());
  hold.run = [&] {
    entered.Set();
    release.Wait();
  };
  pool->Post(&hold, 0, kPostedCompletionKey);
  // Until the worker has taken hold, that packet could itself be counted as queued below, and the
  // worker would be free to run the accept's completion.
  entered.Wait();
  server->RequestConnection();  // accepts c1 at once; its completion waits for the worker
  server->RequestConnection();  // only counted
  // The one packet is the completion of c1's accept. A second accept started by the second request
  // would have found c2 waiting and made it two.
  EXPECT_EQ(pool->GetQueuedCount(), 1);
  release.Set();
  ASSERT_TRUE(acceptor.WaitForSockets(2));
  EXPECT_EQ(acceptor.localPorts[0], server->GetPort());
  EXPECT_TRUE(acceptor.errors.empty());
  server->CloseEndpoint();
  ::close(c1);
  ::close(c2);
}

TEST(TcpServer, ClosingWithAnAcceptInFlightReportsItBeforeReturning) {
  PoolPtr pool = MakePool(2);
  CountingAcceptor acceptor;
  TcpServer* server = MakeServer(pool.get(), &acceptor);
  // No client connects in this test, so the accept stays pending until the close.
  server->RequestConnection();
  server->CloseEndpoint();
  // Read with no wait: the report must be there once CloseEndpoint has returned, and must have
  // come exactly once.
  ASSERT_EQ(acceptor.errors.size(), 1u);
  EXPECT_EQ(acceptor.errors[0].operation, SOP_Closing);
  EXPECT_EQ(acceptor.errors[0].code, kErrOperationAborted);
  EXPECT_TRUE(acceptor.errors[0].closing);
}

TEST(TcpServer, ListensOnLoopbackUnlessGivenAnotherAddress) {
  const SocketHandle l = CreateListeningSocket(0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(GetSocketFd(l), reinterpret_cast<sockaddr*>(&a), &len), 0);
  EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  // The port is in use: a second listener on it fails with the system's error.
  EXPECT_EQ(CreateListeningSocket(GetLocalPort(l)), kNoSocket);
  EXPECT_EQ(GetLastSocketError(), kWsaEAddrInUse);
  CloseSocket(l);
}

TEST(TcpClient, ConnectsAndGivesBothAddresses) {
  PoolPtr pool = MakePool(2);
  CountingAcceptor serverSide, clientSide;
  TcpServer* server = MakeServer(pool.get(), &serverSide);
  server->RequestConnection();
  auto* client = new TcpClient(pool.get(), kLoopbackAddress, server->GetPort());
  client->SetAcceptor(&clientSide);
  client->RequestConnection();
  ASSERT_TRUE(clientSide.WaitForSockets(1));
  ASSERT_TRUE(serverSide.WaitForSockets(1));
  EXPECT_EQ(clientSide.remotePorts[0], server->GetPort());
  // The port the server sees as remote is the client's own local port, which shows that both sides
  // report the same connection.
  EXPECT_EQ(serverSide.remotePorts[0], clientSide.localPorts[0]);
  client->CloseEndpoint();
  server->CloseEndpoint();
}

TEST(TcpClient, FailuresAreReportedAndRetriedWhileAsked) {
  PoolPtr pool = MakePool(2);
  uint16 port;
  {
    // Takes a free port and gives it up at the end of the block, so that nothing listens there
    // when the clients connect.
    RawListener gone;
    port = gone.port;
  }
  struct Case {
    const char* name;
    uint32 address;
    // The steps in which the failure may be reported; each error must name one of them.
    std::vector<int32> operations;
    int32 code;
  };
  const Case cases[] = {
      // Nothing listens: refused at once (9) or in the completion (10).
      {"closed port", kLoopbackAddress, {SOP_Connecting, SOP_DequeuingConnect}, kWsaEConnRefused},
      // What a failed lookup leaves; the system would connect to this host.
      {"failed lookup", 0, {SOP_Connecting}, kWsaEAddrNotAvail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingAcceptor acceptor;
    // Four retries make five errors: the first request fails, retries goes 4, 3, 2, 1, 0 with a
    // new request each time, and the fifth failure is not answered.
    acceptor.retries = 4;
    auto* client = new TcpClient(pool.get(), c.address, port);
    client->SetAcceptor(&acceptor);
    client->RequestConnection();
    ASSERT_TRUE(acceptor.WaitForErrors(5));
    client->CloseEndpoint();
    // Counted again after the close: with no connect in flight, closing must add no report of its
    // own.
    ASSERT_EQ(acceptor.errors.size(), 5u);
    for (const auto& e : acceptor.errors) {
      EXPECT_NE(std::find(c.operations.begin(), c.operations.end(), e.operation), c.operations.end()) << e.operation;
      EXPECT_EQ(e.code, c.code);
      EXPECT_FALSE(e.closing);
    }
    EXPECT_TRUE(acceptor.sockets.empty());
  }
}

TEST(TcpClient, ClosingWithAConnectInFlightReportsItBeforeReturning) {
  PoolPtr pool = MakePool(1);
  // A listener with a full queue leaves the next connect in progress.
  RawListener full(0);
  // Linux still queues one connection for a backlog of 0. This one takes that place and is never
  // accepted, so the client's connect cannot finish before the close.
  const int queued = RawConnect(full.port);
  CountingAcceptor acceptor;
  auto* client = new TcpClient(pool.get(), kLoopbackAddress, full.port);
  client->SetAcceptor(&acceptor);
  client->RequestConnection();
  client->CloseEndpoint();
  ASSERT_EQ(acceptor.errors.size(), 1u);
  EXPECT_EQ(acceptor.errors[0].operation, SOP_Closing);
  EXPECT_EQ(acceptor.errors[0].code, kErrOperationAborted);
  EXPECT_TRUE(acceptor.errors[0].closing);
  ::close(queued);
}

// Gives -1 when the option cannot be read, as v is then left alone, so a failed read is not
// mistaken for an option that is off.
int GetIntOption(SocketHandle s, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  ::getsockopt(GetSocketFd(s), level, name, &v, &len);
  return v;
}

TEST(SocketOptions, KeepAliveIsSetInWholeSecondsWhenEnabled) {
  const SocketHandle s = CreateTcpSocket();
  SocketSettings settings;
  EXPECT_TRUE(settings.enableKeepAlive);  // on unless set otherwise
  EXPECT_EQ(settings.keepalivetime, 60000u);
  settings.enableKeepAlive = false;
  EXPECT_TRUE(ApplyKeepAlive(settings, s));  // disabled: nothing set
  EXPECT_EQ(GetIntOption(s, SOL_SOCKET, SO_KEEPALIVE), 0);
  settings.enableKeepAlive = true;
  settings.keepalivetime = 7200000;
  settings.keepaliveinterval = 1000;
  EXPECT_TRUE(ApplyKeepAlive(settings, s));
  EXPECT_EQ(GetIntOption(s, SOL_SOCKET, SO_KEEPALIVE), 1);
  // The settings are in milliseconds and the system's options in seconds: 7200000 becomes 7200 and
  // 1000 becomes 1.
  EXPECT_EQ(GetIntOption(s, IPPROTO_TCP, TCP_KEEPIDLE), 7200);
  EXPECT_EQ(GetIntOption(s, IPPROTO_TCP, TCP_KEEPINTVL), 1);
  EXPECT_EQ(GetIntOption(s, IPPROTO_TCP, TCP_KEEPCNT), 10);
  settings.keepalivetime = 1500;  // rounded up
  settings.keepaliveinterval = 0;  // at least a second
  EXPECT_TRUE(ApplyKeepAlive(settings, s));
  // 1500 ms is one and a half seconds and becomes 2. The interval of 0 becomes 1, since Linux
  // refuses 0 for these options.
  EXPECT_EQ(GetIntOption(s, IPPROTO_TCP, TCP_KEEPIDLE), 2);
  EXPECT_EQ(GetIntOption(s, IPPROTO_TCP, TCP_KEEPINTVL), 1);
  EXPECT_TRUE(DisableNagle(s));
  EXPECT_EQ(GetIntOption(s, IPPROTO_TCP, TCP_NODELAY), 1);
  CloseSocket(s);
}

TEST(SocketOptions, BufferSizesAreReadBackAndTracedWhenTheSystemGivesOthers) {
  const SocketHandle s = CreateTcpSocket();
  // The system's defaults differ between machines, so they are read first and compared with later.
  const int sndBefore = GetIntOption(s, SOL_SOCKET, SO_SNDBUF);
  const int rcvBefore = GetIntOption(s, SOL_SOCKET, SO_RCVBUF);
  {
    TraceCapture trace;
    SocketSettings settings;  // both negative: untouched, nothing traced
    EXPECT_TRUE(ApplySocketBufferSizes(settings, s));
    EXPECT_EQ(GetIntOption(s, SOL_SOCKET, SO_SNDBUF), sndBefore);
    EXPECT_EQ(GetIntOption(s, SOL_SOCKET, SO_RCVBUF), rcvBefore);
    // Linux reports 131072 for this request. The doubling must not be taken for a size other than
    // the one asked for, or a trace would appear.
    settings.sendBufSize = 65536;  // granted (the system reports it doubled)
    EXPECT_TRUE(ApplySocketBufferSizes(settings, s));
    EXPECT_EQ(trace.Text(), "");
  }
  TraceCapture trace;
  SocketSettings settings;
  settings.sendBufSize = 1;  // below the system's minimum
  // Getting another size than the one asked for is traced but is no failure, so the result is
  // still true.
  EXPECT_TRUE(ApplySocketBufferSizes(settings, s));
  // Built from the size read back, because the minimum depends on the kernel.
  const std::string expected = "??? Send buffer set to " + std::to_string(GetIntOption(s, SOL_SOCKET, SO_SNDBUF)) + "\n";
  EXPECT_NE(trace.Text().find(expected), std::string::npos) << trace.Text();
  CloseSocket(s);
  // A closed socket: the options fail and say so.
  EXPECT_FALSE(DisableNagle(s));
  EXPECT_NE(trace.Text().find("Disabling nagle failed\n"), std::string::npos);
}

// Runs f on a writer and gives what it wrote as a std::string, copied character by character,
// which suits the plain ASCII texts compared here.
std::string Text(const std::function<void(TextWriter&)>& f) {
  StringTextWriter w;
  f(w);
  const xstring s = w.ToXString();
  return std::string(s.begin(), s.end());
}

TEST(IPv4, DottedQuadsAreParsedAndWrittenLowestByteFirst) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; the rows that fail to parse carry a 0 that is not checked.
    uint32 address;
  };
  const Case cases[] = {
      {"10.0.0.1", true, 0x0100000Au},
      {"127.0.0.1", true, kLoopbackAddress},
      {"255.255.255.255", true, 0xFFFFFFFFu},
      {"1.2.3.260", true, 0x04030201u},  // each number's low byte
      {"10.0.0", false, 0},
      {"10.0.0.1a", false, 0},
      {"10..0.1", false, 0},
      {"", false, 0},
      {"localhost", false, 0},
  };
  for (const Case& c : cases) {
    uint32 a = 0;
    EXPECT_EQ(ParseIPv4(c.text, a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.address) << c.text;
    }
  }
  EXPECT_EQ(Text([](TextWriter& w) { WriteIPv4(w, 0x0100000Au); }), "10.0.0.1");
  EXPECT_EQ(ResolveIPv4Host("10.0.0.1"), 0x0100000Au);
  EXPECT_EQ(ResolveIPv4Host("localhost"), kLoopbackAddress);
  // Cleared so that the error read after the lookup can only come from it. The .invalid domain is
  // reserved and never resolves.
  SetLastSocketError(0);
  EXPECT_EQ(ResolveIPv4Host("no-such-host.invalid"), 0u);
  EXPECT_EQ(GetLastSocketError(), kWsaHostNotFound);
}

TEST(SocketErrors, ErrnoValuesMapThroughOneTableAndNeverPassRaw) {
  struct Case {
    int errnoValue;
    int32 code;
  };
  // An errno without a row becomes 100000 plus its number, so ENOTBLK, 15 on Linux, gives 100015
  // and cannot be confused with a session code.
  const Case cases[] = {
      {0, 0},
      {ECONNRESET, 10054},
      {ECONNREFUSED, 10061},
      {EADDRNOTAVAIL, 10049},
      {EMFILE, 10024},
      {ECANCELED, 995},
      {EPIPE, 10058},
      // The session codes 11, 13, 22 and 24 are these errnos' numbers.
      {EAGAIN, 10035},
      {EACCES, 10013},
      {EINVAL, 10022},
      {ENOTBLK, 100000 + ENOTBLK},  // no row
  };
  for (const Case& c : cases) EXPECT_EQ(SocketErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;

  struct TextCase {
    int32 code;
    std::string text;
  };
  // A code made from an errno gets that errno's text, also when it has no row: 100015 leads back
  // to 15. Code 24 is the number of EMFILE on Linux too, yet must give the session's text.
  // strerrordesc_np does not translate, so the locale has no effect on the comparison.
  const TextCase texts[] = {
      {10054, strerrordesc_np(ECONNRESET)},
      {995, strerrordesc_np(ECANCELED)},
      {100000 + ENOTBLK, strerrordesc_np(ENOTBLK)},
      {11001, "Host not found"},
      {24, "The message has a bad length"},
      {123456789, "Unknown error 123456789"},
  };
  for (const TextCase& t : texts) {
    EXPECT_EQ(Text([&](TextWriter& w) { WriteSocketErrorMessage(w, t.code); }), t.text) << t.code;
  }
}

}  // namespace
}  // namespace orvo::test
