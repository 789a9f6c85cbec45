// The end-point handler over a started context and an end point that is
// never opened: whom it wants, what it logs and how often, the refusals it
// recognises, the pause after a failure on a clock the test drives, and
// the connections it drops.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "Tessel/shell/AppContext.h"
#include "Tessel/shell/EndPointHandler.h"
#include "Tessel/shell/EventsLog.h"
#include "TesselTesting.h"
#include "ovObject/CSpaceLock.h"
#include "ovUtils/Clock.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/testing/TraceCapture.h"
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

  // The log's text.
  std::string Log() {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    return Str(context_->GetEventsLog()->GetModel().Text);
  }
  // Reports a failure on another thread and lets its pause end on the
  // manual clock once the worker waits on it.
  void ReportAndEndPause(WatchedHandler& h, MultiplexedMsgConnection* c, int32 kind, int32 op, int32 code) {
    std::thread worker([&] { h.OnError(nullptr, c, kind, op, code); });
    ASSERT_TRUE(clock_.AwaitWaiters(1));
    clock_.Advance(kErrorPauseMs);
    worker.join();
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
  WatchedHandler handler(&*context_, false, &clock_);
  test::TraceCapture trace;
  handler.OnError(nullptr, FakeConnection(1), CEK_Write, SOP_WriteStopped, 0);
  EXPECT_TRUE(handler.dropped.empty());
  handler.OnError(nullptr, FakeConnection(2), CEK_Read, SOP_ReadEndOfStream, 0);
  EXPECT_EQ(handler.dropped, std::vector<MultiplexedMsgConnection*>{FakeConnection(2)});
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(handler.GetLastErrorOp(), 0);
  EXPECT_EQ(trace.Text().find("error"), std::string::npos);
}

// Ten reports of one read error: logged once, each connection dropped
// after its pause.
TEST_F(EndPointHandlerTest, ARepeatedFailureIsLoggedOnceAndEachConnectionDroppedAfterItsPause) {
  WatchedHandler handler(&*context_, false, &clock_);
  test::TraceCapture trace;
  for (int i = 1; i <= 10; ++i) ReportAndEndPause(handler, FakeConnection(i), CEK_Read, SOP_Reading, kWsaEConnReset);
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

  // Five other operations push it out of the recent ones: then it is
  // logged again, each entry on a line of its own.
  for (const int32 op : {SOP_Writing, SOP_Connecting, SOP_Accepting, SOP_DequeuingRead, SOP_DequeuingWrite})
    ReportAndEndPause(handler, nullptr, CEK_Connect, op, kWsaEConnRefused);
  ReportAndEndPause(handler, FakeConnection(11), CEK_Read, SOP_Reading, kWsaEConnReset);
  const std::string after = Log();
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 6);
  EXPECT_NE(after.find("Connection error: " + OpErrorText(SOP_Connecting, kWsaEConnRefused)), std::string::npos);
  EXPECT_EQ(after.substr(after.size() - line.size()), line);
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
    WatchedHandler handler(&*context_, false, &clock_);
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      context_->GetEventsLog()->SetText(xstring());
    }
    ReportAndEndPause(handler, FakeConnection(1), CEK_Read, SOP_ReadBadMessage, c.code);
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

// The pause ends at once when the program closes.
TEST_F(EndPointHandlerTest, ClosingEndsThePauses) {
  WatchedHandler handler(&*context_, false, &clock_);
  std::thread worker([&] { handler.OnError(nullptr, FakeConnection(1), CEK_Read, SOP_Reading, kWsaEConnReset); });
  ASSERT_TRUE(clock_.AwaitWaiters(1));
  handler.StopPausing();
  worker.join();
  EXPECT_EQ(handler.dropped.size(), 1u);
  handler.OnError(nullptr, FakeConnection(2), CEK_Read, SOP_Writing, kWsaEConnReset);
  EXPECT_EQ(handler.dropped.size(), 2u);
}

}  // namespace
}  // namespace orvo
