// The end-point handler over a started context and an end point that is
// never opened: whom it wants, what it logs and how often, the refusals it
// recognises and the connections it drops; and a host that a storm of
// failing connections leaves answering.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Tessel/shell/AppContext.h"
#include "Tessel/shell/EndPointHandler.h"
#include "Tessel/shell/EventsLog.h"
#include "TesselTesting.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovUtils/Clock.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovUtils/testing/Waits.h"
#include "tcp/IocpPool.h"
#include "tcp/SocketErrors.h"
#include "tcp/SocketOperation.h"

namespace orvo {
namespace {

using test::Str;
using test::TempDir;

// A handler whose drops are counted instead of reaching an end point.
class WatchedHandler final : public EndPointHandler {
 public:
  using EndPointHandler::EndPointHandler;
  std::vector<MultiplexedMsgConnection*> dropped;

 protected:
  void DropConnection(MEndPoint*, MultiplexedMsgConnection* connection) override { dropped.push_back(connection); }
};

// Stands for a connection: the handler only hands it on.
MultiplexedMsgConnection* FakeConnection(int n) { return reinterpret_cast<MultiplexedMsgConnection*>(0x1000 * n); }

std::string OpErrorText(int32 operation, int32 code) {
  StringTextWriter w;
  PrintSocketOpError(w, operation, code);
  return Str(w.ToXString());
}

class EndPointHandlerTest : public test::StartedContext {
 protected:

  // The log's text once the pool's work threads have appended what was
  // logged.
  std::string Log() {
    EXPECT_TRUE(test::WaitUntil([&] { return context_->GetPool()->GetWorkCount() == 0; }));
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    return Str(context_->GetEventsLog()->GetModel().Text);
  }

  // Runs report on a thread of its own while this thread holds the space
  // as a long step of a session would; answers whether that thread waited
  // for the space's lock. The pool's work and the store's own threads may
  // wait for the space too: only the reporting thread's wait counts.
  bool WaitedForTheSpace(const std::function<void()>& report) {
    CSpace* space = context_->GetPSpace()->GetCSpace();
    CSpaceLock step(ECSpaceLockMode::Exclusive);
    std::atomic<bool> reported{false};
    std::atomic<pid_t> tid{0};
    std::thread worker([&] {
      tid = test::ThreadId();
      report();
      reported = true;
    });
    EXPECT_TRUE(test::WaitUntil([&] { return reported || (tid != 0 && test::IsBlockedOn(tid, *space)); }));
    const bool waited = !reported;
    step.Unlock();
    worker.join();
    return waited;
  }

  ManualClock clock_;
};

TEST_F(EndPointHandlerTest, AServerWantsEveryConnectionAClientOneWhenItHasNone) {
  EndPointHandler server(&*context_, true), client(&*context_, false);
  for (const int32 n : {-1, 0, 1, 2, 300}) {
    EXPECT_TRUE(server.WantMoreConnections(nullptr, n)) << n;
    EXPECT_EQ(client.WantMoreConnections(nullptr, n), n <= 0) << n;
  }
}

TEST_F(EndPointHandlerTest, TheEndOfAWriteCycleAndAnOrderlyCloseAreNoFailures) {
  WatchedHandler handler(&*context_, false);
  test::TraceCapture trace;
  handler.OnError(nullptr, FakeConnection(1), CEK_Write, SOP_WriteStopped, 0);
  EXPECT_TRUE(handler.dropped.empty());
  handler.OnError(nullptr, FakeConnection(2), CEK_Read, SOP_ReadEndOfStream, 0);
  EXPECT_EQ(handler.dropped, std::vector<MultiplexedMsgConnection*>{FakeConnection(2)});
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(handler.GetLastErrorOp(), 0);
  EXPECT_EQ(trace.Text().find("error"), std::string::npos);
}

// Ten reports of one read error: logged once, each connection dropped.
TEST_F(EndPointHandlerTest, ARepeatedFailureIsLoggedOnceAndEachConnectionDropped) {
  WatchedHandler handler(&*context_, false, &clock_);
  test::TraceCapture trace;
  for (int i = 1; i <= 10; ++i) handler.OnError(nullptr, FakeConnection(i), CEK_Read, SOP_Reading, kWsaEConnReset);
  EXPECT_EQ(handler.dropped.size(), 10u);
  const std::string line = "Read error: " + OpErrorText(SOP_Reading, kWsaEConnReset);
  const std::string log = Log();
  EXPECT_EQ(log.find('\n'), std::string::npos) << "one entry, no line feed before it";
  EXPECT_EQ(log.substr(log.size() - line.size()), line);
  const std::string text = trace.Text();
  EXPECT_NE(text.find(line + "\n"), std::string::npos);
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "traced once";
  EXPECT_EQ(handler.GetLastErrorOp(), SOP_Reading);
  EXPECT_EQ(handler.GetLastErrorCode(), kWsaEConnReset);

  // Five other operations push it out of the recent ones: then, once the
  // interval since its line has passed, it is logged again, each entry on
  // a line of its own.
  for (const int32 op : {SOP_Writing, SOP_Connecting, SOP_Accepting, SOP_DequeuingRead, SOP_DequeuingWrite})
    handler.OnError(nullptr, nullptr, CEK_Connect, op, kWsaEConnRefused);
  clock_.Advance(kErrorLogIntervalMs);
  handler.OnError(nullptr, FakeConnection(11), CEK_Read, SOP_Reading, kWsaEConnReset);
  const std::string after = Log();
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 6);
  EXPECT_NE(after.find("Connection error: " + OpErrorText(SOP_Connecting, kWsaEConnRefused)), std::string::npos);
  EXPECT_EQ(after.substr(after.size() - line.size()), line);
}

// A failure that is not logged again waits for nothing: the worker that
// reports it goes on while a long step of a session holds the space.
TEST_F(EndPointHandlerTest, AFailureNotLoggedAgainWaitsForNoLock) {
  WatchedHandler handler(&*context_, true);
  handler.OnError(nullptr, FakeConnection(1), CEK_Read, SOP_Reading, kWsaEConnReset);
  ASSERT_FALSE(Log().empty());
  EXPECT_FALSE(WaitedForTheSpace(
      [&] { handler.OnError(nullptr, FakeConnection(2), CEK_Read, SOP_Reading, kWsaEConnReset); }))
      << "the worker waited for the space's lock";
  EXPECT_EQ(handler.dropped.size(), 2u);
}

// Nor does a failure that is logged: peers can cause failures of more
// kinds than the last five logged (a reset, a bad frame length, an empty
// frame, a stream ended inside a frame, a reset while a handshake is
// written...), each of which is then new. The worker that reports them
// goes on while a long step holds the space; what it logged reaches the
// events log once the step is over, in the order reported.
TEST_F(EndPointHandlerTest, AFailureLoggedWaitsForNoLockEither) {
  WatchedHandler handler(&*context_, true);
  const std::vector<std::pair<int32, int32>> failures{{SOP_DequeuingRead, kWsaEConnReset},
                                                      {SOP_ReadInvalidMessageSize, kWsaEMsgSize},
                                                      {SOP_ReadBadMessage, kErrBadLength},
                                                      {SOP_ReadInvalidEndOfStream, 0},
                                                      {SOP_DequeuingWrite, kWsaEConnReset},
                                                      {SOP_Reading, kErrOperationAborted},
                                                      {SOP_Writing, kErrOperationAborted}};
  test::TraceCapture trace;
  IocpPool* pool = context_->GetPool();
  EXPECT_FALSE(WaitedForTheSpace([&] {
    int n = 0;
    for (const auto& [op, code] : failures) handler.OnError(nullptr, FakeConnection(++n), CEK_Read, op, code);
  })) << "the worker waited for the space's lock";
  EXPECT_EQ(handler.dropped.size(), failures.size());
  ASSERT_TRUE(test::WaitUntil([&] { return pool->GetWorkCount() == 0; }));
  std::string expected;
  for (const auto& [op, code] : failures) {
    const std::string line = "Read error: " + OpErrorText(op, code);
    EXPECT_NE(trace.Text().find(line + "\n"), std::string::npos) << line;
    expected += (expected.empty() ? "" : "\n") + line;
  }
  const std::string log = Log();
  // Each entry without its stamp of day and time.
  std::string entries;
  for (size_t at = 0; at < log.size();) {
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string entry = log.substr(at, end - at);
    const size_t text = entry.find(' ', entry.find(' ') + 1) + 1;
    entries += (entries.empty() ? "" : "\n") + entry.substr(text);
    at = end + 1;
  }
  EXPECT_EQ(entries, expected);
}

// A storm of failures of more kinds than five, in turn, finds each kind
// gone from the last five logged each time: a kind is logged once in the
// interval of the clock however often it comes.
TEST_F(EndPointHandlerTest, AStormOfFailuresOfManyKindsLogsEachKindOnceAnInterval) {
  WatchedHandler handler(&*context_, true, &clock_);
  test::TraceCapture trace;
  const std::vector<int32> kinds{SOP_Reading,        SOP_DequeuingRead,          SOP_Writing,       SOP_DequeuingWrite,
                                 SOP_ReadInvalidEndOfStream, SOP_ReadInvalidMessageSize, SOP_ReadBadMessage};
  const auto storm = [&] {
    for (int round = 0; round < 100; ++round)
      for (const int32 op : kinds) handler.OnError(nullptr, FakeConnection(1), CEK_Read, op, kWsaEConnReset);
  };
  const auto lines = [&] {
    const std::string text = trace.Text();
    int n = 0;
    for (size_t at = text.find("Read error: "); at != std::string::npos; at = text.find("Read error: ", at + 1)) ++n;
    return n;
  };
  storm();
  EXPECT_EQ(lines(), 7);
  clock_.Advance(kErrorLogIntervalMs - 1);
  storm();
  EXPECT_EQ(lines(), 7);
  clock_.Advance(1);
  storm();
  EXPECT_EQ(lines(), 14);
  const std::string log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 13);
  EXPECT_EQ(handler.dropped.size(), 3 * 100 * kinds.size());
}

TEST_F(EndPointHandlerTest, TheTwoRefusalsSetTheClientStateAndLogTheirHints) {
  struct Case {
    int32 code;
    int32 state;
    const char* hint;
  };
  for (const Case& c : {Case{kWsaEProtoNoSupport, CS_ProtocolRefused,
                             "To fix this error it might be necessary to upgrade the tessel client"},
                        Case{kErrInvalidData, CS_DataSetRefused,
                             "To fix this error it might be necessary to delete the local tessel database"}}) {
    WatchedHandler handler(&*context_, false);
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      context_->GetEventsLog()->SetText(xstring());
    }
    handler.OnError(nullptr, FakeConnection(1), CEK_Read, SOP_ReadBadMessage, c.code);
    EXPECT_EQ(handler.GetClientState(), c.state);
    const std::string log = Log();
    const std::string refusal = "Read error: " + OpErrorText(SOP_ReadBadMessage, c.code);
    ASSERT_NE(log.find(refusal + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - std::string(c.hint).size()), c.hint);
  }
}

// An entry is stamped with the local day name and the time on a twelve-hour
// clock; entries are lines.
TEST_F(EndPointHandlerTest, EntriesAreStampedWithTheDayAndTime) {
  // Tuesday 5 March 2024, 13:07:09 on the machine's clock.
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 13;
  tm.tm_min = 7;
  tm.tm_sec = 9;
  tm.tm_isdst = -1;
  const int64 time = kFileTimeUnixEpoch + int64(std::mktime(&tm)) * kTicksPerSecond;
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EventsLog* log = context_->GetEventsLog();
  log->Append(xstring("first"), time);
  log->Append(xstring("second"), time + 3600 * kTicksPerSecond);
  EXPECT_EQ(Str(log->GetModel().Text), "Tue 01:07PM first\nTue 02:07PM second");
}

// A host whose peers fail again and again, each connection sending an
// empty frame and resetting: every failure is reported on one of the
// pool's I/O workers, which serve every peer. None of them waits on a
// failure, so the host takes the whole storm from its listen queue and a
// newcomer queued behind it gets the host's handshake. (Had each failure
// held its worker for 2 s, the storm, 128 failures a worker, would hold
// the newcomer for over four minutes, twice the wait's guard: not a
// matter of a few seconds either way.)
class EndPointHandlerHostTest : public test::ShellTypes {};

TEST_F(EndPointHandlerHostTest, AStormOfFailingConnectionsLeavesTheHostAnswering) {
  TempDir dir;
  AppContext host;
  host.Config() = MasterConfigIn(dir);
  host.Config().listen = true;
  host.Config().listenPort = 0;
  ASSERT_TRUE(host.Start());
  ASSERT_NE(host.GetServerEndPoint(), nullptr);
  const uint16 port = host.GetServerEndPoint()->GetPort();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto connect = [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const int32 storm = 128 * host.GetPool()->GetNumWorkers();
  for (int32 i = 0; i < storm; ++i) {
    const int fd = connect();
    const char emptyFrame[8] = {};
    EXPECT_EQ(::send(fd, emptyFrame, sizeof emptyFrame, MSG_NOSIGNAL), ssize_t(sizeof emptyFrame));
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  const int newcomer = connect();
  const timeval guard{std::chrono::duration_cast<std::chrono::seconds>(test::kHangGuard).count(), 0};
  ::setsockopt(newcomer, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  // The host's handshake: a frame on channel 0.
  octet head[5] = {};
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::recv(newcomer, head + got, sizeof head - got, 0);
    if (n <= 0) break;
    got += size_t(n);
  }
  ASSERT_EQ(got, sizeof head) << "no handshake from the host after a storm of " << storm << " failing connections";
  EXPECT_GT(head[0] | head[1] << 8 | head[2] << 16 | head[3] << 24, 1);
  EXPECT_EQ(head[4], 0) << "channel";
  ::close(newcomer);
}

}  // namespace
}  // namespace orvo
