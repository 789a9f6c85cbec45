// Channels over one connection: the id prefix, dispatch to the readers,
// writer priority, reports to the end point, and kicks racing the socket's
// end.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "TcpTestUtil.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Events.h"
#include "tcp/MultiplexedMsgConnection.h"
#include "tcp/SocketOperation.h"

namespace orvo::test {
namespace {

using Bytes = std::string;

// A session: writes the messages queued on it and records what it reads.
struct FakeSession final : IMessageWriter, IMessageReader {
  std::vector<std::string>* releases = nullptr;
  std::string name;
  std::mutex m;
  std::deque<std::pair<int32, Bytes>> outgoing;  // (local channel, message)
  int32 whenEmpty = -1;
  std::vector<std::pair<int32, Bytes>> read;
  int32 verdict = 0;
  // The connection's count of the peer's traffic as each read finds it.
  const MultiplexedMsgConnection* counter = nullptr;
  std::vector<uint64> trafficSeen;

  void Release() override {
    if (releases) releases->push_back(name);
  }
  int32 GetNextMessageSize(int32& channel) override {
    std::lock_guard lock(m);
    if (outgoing.empty()) return whenEmpty;
    channel = outgoing.front().first;
    return int32(outgoing.front().second.size());
  }
  void WriteMessage(octet* destination, int32 size) override {
    std::lock_guard lock(m);
    std::memcpy(destination, outgoing.front().second.data(), size_t(size));
    outgoing.pop_front();
  }
  int32 ReadMessage(const octet* data, int32 size, int32 channel) override {
    std::lock_guard lock(m);
    read.emplace_back(channel, Bytes(reinterpret_cast<const char*>(data), size_t(size)));
    if (counter != nullptr) trafficSeen.push_back(counter->GetPeerTraffic());
    return verdict;
  }
  void Queue(int32 channel, const Bytes& msg) {
    std::lock_guard lock(m);
    outgoing.emplace_back(channel, msg);
  }
};

struct FakeEndPoint final : IMultiplexedMsgHandler {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<int32, int32>> readErrors, writeErrors;
  int destroyed = 0;
  void OnReadError(MultiplexedMsgConnection*, int32 operation, int32 code) override {
    std::lock_guard lock(m);
    readErrors.emplace_back(operation, code);
    cv.notify_all();
  }
  void OnWriteError(MultiplexedMsgConnection*, int32 operation, int32 code) override {
    std::lock_guard lock(m);
    writeErrors.emplace_back(operation, code);
    cv.notify_all();
  }
  void OnConnectionDestroyed(MultiplexedMsgConnection*) override { ++destroyed; }
  void CloseConnection(MultiplexedMsgConnection*) override {}
};

Bytes Payload(uint32 channel, const Bytes& msg) {
  octet buf[kMaxCompactUInt32Size];
  const octet* end = EncodeCompactUInt32(buf, channel);
  return Bytes(reinterpret_cast<const char*>(buf), size_t(end - buf)) + msg;
}

int32 Deliver(MultiplexedMsgConnection& c, const Bytes& payload) {
  return c.OnMessage(reinterpret_cast<const octet*>(payload.data()), int32(payload.size()));
}

TEST(MultiplexedMsgConnection, ChannelIdsAreCheckedAndDispatchedToTheirReaders) {
  std::vector<std::string> releases;
  FakeSession a, b;
  a.name = "a";
  b.name = "b";
  a.releases = b.releases = &releases;
  FakeEndPoint endPoint;
  {
    MultiplexedMsgConnection c;
    EXPECT_EQ(c.RegisterReader(&a, 3), 0);
    EXPECT_EQ(c.RegisterReader(&b, 2), 3);
    EXPECT_EQ(c.RegisterWriter(&a, 3), 0);
    EXPECT_EQ(c.RegisterWriter(&b, 2), 3);
    c.Start(&endPoint);  // no socket: nothing to read
    a.counter = &c;
    // A frame without a channel is refused, before the first message as
    // after it.
    EXPECT_EQ(Deliver(c, ""), kErrBadLength);
    struct Case {
      const char* name;
      Bytes payload;
      int32 result;
    };
    const Case cases[] = {
        {"first channel", Payload(0, "x"), 0},
        {"last of the first range", Payload(2, "y"), 0},
        {"first of the second range", Payload(3, ""), 0},
        {"last channel", Payload(4, "z"), 0},
        {"past the last", Payload(5, "w"), kErrBadCommand},
        {"empty payload, after the first message", "", kErrBadLength},
        {"id cut short", Payload(300, "").substr(0, 1), kErrBadLength},
        {"five-byte id above 2^31-1", Payload(0x80000000u, "v"), kErrBadCommand},
    };
    for (const Case& t : cases) EXPECT_EQ(Deliver(c, t.payload), t.result) << t.name;
    EXPECT_EQ(a.read, (std::vector<std::pair<int32, Bytes>>{{0, "x"}, {2, "y"}}));
    EXPECT_EQ(b.read, (std::vector<std::pair<int32, Bytes>>{{0, ""}, {1, "z"}}));
    // The peer's traffic: the messages after its first.
    EXPECT_EQ(c.GetPeerTraffic(), 3u);
    // A message after the first is counted before its reader sees it: one
    // who learns of it from the reader (a watch of quiet peers) finds it
    // counted.
    EXPECT_EQ(a.trafficSeen, (std::vector<uint64>{0, 1}));
    // A reader's own verdict ends reading unchanged.
    b.verdict = 13;
    EXPECT_EQ(Deliver(c, Payload(4, "")), 13);
  }
  EXPECT_EQ(releases, (std::vector<std::string>{"a", "b", "a", "b"}));  // writers, then readers
  EXPECT_EQ(endPoint.destroyed, 1);
}

TEST(MultiplexedMsgConnection, EarlierWritersGoFirstAndAllDoneMeansNothingEver) {
  FakeSession a, b;
  MultiplexedMsgConnection c;
  c.RegisterWriter(&a, 3);
  c.RegisterWriter(&b, 1);
  auto next = [&]() -> Bytes {
    const int32 n = c.GetNextMessageSize();
    if (n < 0) return std::to_string(n);
    Bytes out(size_t(n), '\0');
    c.WriteMessage(reinterpret_cast<octet*>(out.data()), n);
    return out;
  };
  for (int i = 0; i < 3; ++i) a.Queue(2, "a" + std::to_string(i));
  b.Queue(0, "b");
  EXPECT_EQ(next(), Payload(2, "a0"));
  EXPECT_EQ(next(), Payload(2, "a1"));
  EXPECT_EQ(next(), Payload(2, "a2"));
  EXPECT_EQ(next(), Payload(3, "b"));  // only once the first has nothing
  EXPECT_EQ(next(), "-1");
  a.whenEmpty = -2;
  EXPECT_EQ(next(), "-1");  // b may still have something
  b.whenEmpty = -2;
  EXPECT_EQ(next(), "-2");
  MultiplexedMsgConnection empty;
  EXPECT_EQ(empty.GetNextMessageSize(), -2);
}

TEST(MultiplexedMsgConnection, OneSessionOverASocketUsesOneBytePrefixes) {
  PoolPtr pool = MakePool(2);
  Pair p = MakePair(pool.get());
  FakeSession s;
  FakeEndPoint endPoint;
  auto c = std::make_unique<MultiplexedMsgConnection>();
  c->RegisterReader(&s, 3);
  c->RegisterWriter(&s, 3);
  c->AttachSocket(pool.get(), p.ours, TcpMsgReaderSettings(), TcpMsgWriterSettings());
  c->Start(&endPoint);
  EXPECT_TRUE(c->IsStarted());
  s.Queue(0, "hello");
  s.Queue(2, "delta");
  c->MoreToSend();
  char got[2 * 10];
  ASSERT_TRUE(ReadFully(p.peer, got, sizeof got));
  const Bytes expected = Bytes("\x06\0\0\0\0hello", 10) + Bytes("\x06\0\0\0\x02" "delta", 10);
  EXPECT_EQ(Bytes(got, sizeof got), expected);
  // Messages from the peer reach the session on their channel; a bad one
  // ends reading, reported to the end point.
  const Bytes in = Bytes("\x03\0\0\0\x01hi", 7) + Bytes("\x01\0\0\0\x07", 5);
  ASSERT_TRUE(WriteFully(p.peer, in.data(), in.size()));
  ASSERT_TRUE(WaitUntil(endPoint.m, endPoint.cv, [&] { return !endPoint.readErrors.empty(); }));
  EXPECT_EQ(endPoint.readErrors, (std::vector<std::pair<int32, int32>>{{SOP_ReadBadMessage, kErrBadCommand}}));
  {
    std::lock_guard lock(s.m);
    EXPECT_EQ(s.read, (std::vector<std::pair<int32, Bytes>>{{1, "hi"}}));
  }
  // Every writer done: the send side is shut down.
  s.whenEmpty = -2;
  c->MoreToSend();
  EXPECT_EQ(::recv(p.peer, got, 1, 0), 0);
  ASSERT_TRUE(WaitUntil(endPoint.m, endPoint.cv, [&] {
    return std::find(endPoint.writeErrors.begin(), endPoint.writeErrors.end(), std::make_pair(int32(SOP_WriteShutdown), 0)) !=
           endPoint.writeErrors.end();
  }));
  c->CloseSocket();
  c->MoreToSend();  // closed: nothing is kicked
  c.reset();
  ::close(p.peer);
}

TEST(WriteGate, KicksAtTheSameTimeAllPassAndClosingWaitsForThem) {
  WriteGate gate;
  ManualResetEvent inside, release;
  std::atomic<int> ran{0};
  std::thread first([&] {
    gate.Pass([&] {
      inside.Set();
      release.Wait();
      ran.fetch_add(1);
    });
  });
  inside.Wait();
  // A kick while another is in progress still runs: its message must not
  // wait for some later kick.
  gate.Pass([&] { ran.fetch_add(1); });
  EXPECT_EQ(ran.load(), 1);
  std::atomic<int> ranWhenClosed{-1};
  std::thread closer([&] {
    gate.Close();
    ranWhenClosed = ran.load();
  });
  release.Set();
  closer.join();
  first.join();
  EXPECT_EQ(ranWhenClosed.load(), 2);  // the close waited for the kick in progress
  gate.Pass([&] { ran.fetch_add(1); });  // closed: nothing runs
  EXPECT_EQ(ran.load(), 2);
}

// The connection frees its gate right after closing it: a kick that is
// still leaving must not touch the gate once Close has returned (AddressSanitizer
// reports it when it does). Each round lets the kick leave just as the close
// begins, in the window where the closer may find it gone without waiting.
TEST(WriteGate, MayBeFreedAsSoonAsCloseReturns) {
  for (int round = 0; round < 500; ++round) {
    auto gate = std::make_unique<WriteGate>();
    std::atomic<bool> inside{false}, closing{false};
    std::thread kicker([&, g = gate.get()] {
      g->Pass([&] {
        inside = true;
        while (!closing.load()) std::this_thread::yield();
      });
    });
    while (!inside.load()) std::this_thread::yield();
    closing = true;
    gate->Close();
    gate.reset();
    kicker.join();
  }
}

TEST(MultiplexedMsgConnection, KicksRacingTheSocketsEndDoNothingOnceItIsGone) {
  PoolPtr pool = MakePool(2);
  for (int round = 0; round < 50; ++round) {
    Pair p = MakePair(pool.get());
    FakeSession s;
    s.whenEmpty = -1;
    FakeEndPoint endPoint;
    auto c = std::make_unique<MultiplexedMsgConnection>();
    c->RegisterWriter(&s, 3);
    c->AttachSocket(pool.get(), p.ours, TcpMsgReaderSettings(), TcpMsgWriterSettings());
    c->Start(&endPoint);
    std::atomic<bool> stop{false};
    std::atomic<int> kicks{0};
    std::vector<std::thread> kickers;
    for (int k = 0; k < 3; ++k) {
      kickers.emplace_back([&] {
        while (!stop.load()) {
          s.Queue(1, "m");
          c->MoreToSend();
          kicks.fetch_add(1);
        }
      });
    }
    while (kicks.load() < 30) std::this_thread::yield();
    c->CloseSocket();  // with kicks in progress on three threads
    const int after = kicks.load();
    while (kicks.load() < after + 30) std::this_thread::yield();  // and more after it
    stop = true;
    for (auto& t : kickers) t.join();
    c.reset();
    ::close(p.peer);
  }
}

// Closing the socket forgets the connection's room in the send budget; a
// session's own writer that was still making a message (waiting for its
// space's lock) asks for room after it and gets none, so no room outlives
// the connection and no eviction asks the freed connection anything.
TEST(MultiplexedMsgConnection, RoomAskedForAfterTheSocketClosedIsNeverTaken) {
  PoolPtr pool = MakePool(2);
  SendBudget& budget = pool->GetSendBudget();
  Pair p = MakePair(pool.get());
  FakeSession s;
  FakeEndPoint endPoint;
  auto c = std::make_unique<MultiplexedMsgConnection>();
  c->RegisterWriter(&s, 3);
  c->AttachSocket(pool.get(), p.ours, TcpMsgReaderSettings(), TcpMsgWriterSettings());
  c->Start(&endPoint);
  ASSERT_TRUE(c->TakeSendRoom(1000));
  EXPECT_TRUE(budget.Holds(c.get()));
  c->CloseSocket();
  EXPECT_EQ(budget.GetUsed(), 0);
  EXPECT_FALSE(c->TakeSendRoom(1000));
  c->KeepSendRoom(1000);
  EXPECT_FALSE(budget.Holds(c.get()));
  EXPECT_EQ(budget.GetUsed(), 0);
  EXPECT_EQ(budget.GetWaiting(), 0);
  c.reset();
  ::close(p.peer);
}

}  // namespace
}  // namespace orvo::test
