// Framed messages: the receive buffer cut into frames and the send buffer
// filled with them, driven directly; then the reader and writer of a socket.

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <linux/sockios.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "TcpTestUtil.h"
#include "ovUtils/Events.h"
#include "tcp/Framing.h"
#include "tcp/SocketOperation.h"
#include "tcp/TcpMsgSocket.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace {

using Bytes = std::string;

Bytes Frame(int32 n, const Bytes& payload) {
  Bytes f(4, '\0');
  std::memcpy(f.data(), &n, 4);
  return f + payload;
}
Bytes Frame(const Bytes& payload) { return Frame(int32(payload.size()), payload); }

struct ParseResult {
  std::vector<Bytes> messages;
  bool badSize = false;
  int64 largestBuffer = 0;
};

// Feeds the stream to a reader in the pieces given (each cut further to what
// the reader asks for), cutting out frames after each receive as the socket
// reader does.
ParseResult FeedInPieces(const TcpMsgReaderSettings& settings, const Bytes& stream, const std::vector<size_t>& cuts) {
  FrameReader r(settings);
  ParseResult result;
  size_t pos = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(stream.size());
  for (size_t end : ends) {
    while (pos < end && !result.badSize) {
      const size_t n = std::min<size_t>(end - pos, size_t(r.ReceiveSize()));
      EXPECT_GT(n, 0u);
      std::memcpy(r.ReceivePosition(), stream.data() + pos, n);
      r.Received(int32(n));
      pos += n;
      for (;;) {
        const octet* data;
        int32 size;
        const FrameReader::Parse p = r.ParseNextFrame(data, size);
        result.largestBuffer = std::max(result.largestBuffer, r.GetBufferSize());
        if (p == FrameReader::Parse::Message) {
          result.messages.emplace_back(reinterpret_cast<const char*>(data), size_t(size));
          continue;
        }
        if (p == FrameReader::Parse::BadSize) result.badSize = true;
        break;
      }
    }
  }
  return result;
}

TEST(FrameReader, EveryStreamSplitAtEveryOffsetGivesTheSameFrames) {
  TcpMsgReaderSettings small;
  small.initialBufferSize = 16;
  small.maxMessageSize = 40;
  small.maxReadSize = 8;
  const Bytes max(40, 'm');
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> messages;
    bool badSize;
  };
  const Case cases[] = {
      {"empty message", Frame(""), {""}, false},
      {"several", Frame("abc") + Frame("") + Frame(Bytes(20, 'x')) + Frame("z"), {"abc", "", Bytes(20, 'x'), "z"}, false},
      {"largest accepted", Frame(max) + Frame("after"), {max, "after"}, false},
      {"one above the largest", Frame("ok") + Frame(41, Bytes(41, 'n')), {"ok"}, true},
      {"negative length", Frame("ok") + Frame(-1, ""), {"ok"}, true},
  };
  for (const Case& c : cases) {
    for (size_t cut = 0; cut <= c.stream.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
      const ParseResult r = FeedInPieces(small, c.stream, {cut});
      EXPECT_EQ(r.messages, c.messages);
      EXPECT_EQ(r.badSize, c.badSize);
      // Grown only as far as the largest frame.
      EXPECT_LE(r.largestBuffer, 44);
    }
  }
}

TEST(FrameReader, ALargeMessageGrowsTheBufferToExactlyItsFrame) {
  const Bytes payload(100000, 'p');
  const Bytes stream = Frame(payload);
  std::vector<size_t> cuts;
  for (size_t at = 1000; at < stream.size(); at += 1000) cuts.push_back(at);
  const ParseResult r = FeedInPieces(TcpMsgReaderSettings(), stream, cuts);
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0], payload);
  EXPECT_EQ(r.largestBuffer, 100004);
}

TEST(FrameReader, APeersLengthAloneReservesNoMemory) {
  // A 64 MiB length followed by 100 bytes and nothing more.
  const Bytes stream = Frame(67108864, Bytes(100, 'q'));
  TcpMsgReaderSettings settings;
  const ParseResult r = FeedInPieces(settings, stream, {});
  EXPECT_TRUE(r.messages.empty());
  EXPECT_FALSE(r.badSize);
  EXPECT_LE(r.largestBuffer, 104 + settings.maxReadSize);
}

// Receives bytes into a reader as far as it asks for them, up to `bytes`
// of the stream from `pos`, and parses after each receive; the messages
// read, and the last parse result.
FrameReader::Parse Feed(FrameReader& r, const Bytes& stream, size_t& pos, size_t bytes, std::vector<Bytes>& got) {
  FrameReader::Parse p = FrameReader::Parse::Empty;
  const size_t end = std::min(stream.size(), pos + bytes);
  while (pos < end) {
    const size_t n = std::min<size_t>(end - pos, size_t(r.ReceiveSize()));
    std::memcpy(r.ReceivePosition(), stream.data() + pos, n);
    r.Received(int32(n));
    pos += n;
    const octet* data;
    int32 size;
    while ((p = r.ParseNextFrame(data, size)) == FrameReader::Parse::Message) {
      got.emplace_back(reinterpret_cast<const char*>(data), size_t(size));
    }
    if (p == FrameReader::Parse::BadSize || p == FrameReader::Parse::OverBudget) break;
  }
  return p;
}

// A buffer that grew for a large frame holds that room from the budget only
// while the frame needs it; one that grew a little keeps its room.
TEST(FrameReader, ABufferGrownPastFourTimesItsStartShrinksBackOnceItsFrameIsConsumed) {
  struct Case {
    int32 frame;
    int64 kept;  // the buffer once the frame is consumed
  };
  const Case cases[] = {{300000, 16384}, {65532, 65536}, {65533, 16384}, {1000, 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    FrameBudget budget(1 << 20);
    std::vector<Bytes> got;
    {
      FrameReader r(TcpMsgReaderSettings(), &budget);
      const Bytes stream = Frame(Bytes(size_t(c.frame), 'L')) + Frame("next");
      size_t pos = 0;
      Feed(r, stream, pos, size_t(c.frame) + 4, got);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(r.GetBudgetTaken(), std::max<int64>(r.GetBufferSize() - 16384, 0));
      EXPECT_EQ(budget.GetUsed(), r.GetBudgetTaken());
      Feed(r, stream, pos, 8, got);  // the next frame
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got[1], "next");
      EXPECT_EQ(r.GetBufferSize(), c.kept);
      EXPECT_EQ(budget.GetUsed(), c.kept - 16384);
    }
    EXPECT_EQ(budget.GetUsed(), 0) << "a reader gives back what it held";
  }
}

TEST(FrameReader, GrowthPastWhatTheBudgetHasLeftIsRefusedUntilAnotherGivesItBack) {
  FrameBudget budget(200000);
  TcpMsgReaderSettings settings;
  FrameReader a(settings, &budget), b(settings, &budget);
  const Bytes streamA = Frame(Bytes(150000, 'a')), streamB = Frame(Bytes(100000, 'b'));
  size_t posA = 0, posB = 0;
  std::vector<Bytes> gotA, gotB;
  // A holds 120000 bytes of its frame, and room for the whole of it.
  EXPECT_EQ(Feed(a, streamA, posA, 120000, gotA), FrameReader::Parse::NeedMore);
  EXPECT_EQ(budget.GetUsed(), 150004 - 16384);
  // B's frame needs more than is left.
  EXPECT_EQ(Feed(b, streamB, posB, 20000, gotB), FrameReader::Parse::OverBudget);
  EXPECT_EQ(budget.GetUsed(), 150004 - 16384) << "a refused growth takes nothing";
  // A's frame arrives whole and is consumed: its room goes back.
  Feed(a, streamA, posA, streamA.size(), gotA);
  ASSERT_EQ(gotA.size(), 1u);
  const octet* data;
  int32 size;
  EXPECT_EQ(a.ParseNextFrame(data, size), FrameReader::Parse::Empty);
  EXPECT_EQ(budget.GetUsed(), 0);
  // B, asking again, grows.
  EXPECT_EQ(b.ParseNextFrame(data, size), FrameReader::Parse::NeedMore);
  Feed(b, streamB, posB, streamB.size(), gotB);
  ASSERT_EQ(gotB.size(), 1u);
  EXPECT_EQ(gotB[0], Bytes(100000, 'b'));
}

// A holder that a test tells whether it may be dropped, and that records
// being dropped.
struct TestHolder final : FrameBudget::Holder {
  bool mayBeDropped = true;
  int64 droppedBytes = -1;
  bool MayBeDropped() const override { return mayBeDropped; }
  void OnDropped(int64 bytes) override { droppedBytes = bytes; }
};

// When a growth does not fit, the oldest frames that may be dropped give
// their room first, each once; a frame whose holder keeps it is never
// dropped, nor one for its own reader's growth.
TEST(FrameReader, AGrowthPastTheBudgetDropsTheOldestFramesThatMayBeDropped) {
  constexpr int64 kHeld = 100004 - 16384;  // a partial frame of 100004 bytes
  FrameBudget budget(3 * kHeld);
  TcpMsgReaderSettings settings;
  TestHolder kept, oldest, younger, newcomer, last;
  kept.mayBeDropped = false;
  const Bytes big = Frame(Bytes(100000, 'x'));
  std::vector<Bytes> got;
  size_t posK = 0, posO = 0, posY = 0, posN = 0, posL = 0;
  FrameReader k(settings, &budget, &kept), y(settings, &budget, &younger), n(settings, &budget, &newcomer),
      l(settings, &budget, &last);
  {
    FrameReader o(settings, &budget, &oldest);
    // The kept one first, then two that may be dropped: the budget is full.
    EXPECT_EQ(Feed(k, big, posK, 90000, got), FrameReader::Parse::NeedMore);
    EXPECT_EQ(Feed(o, big, posO, 90000, got), FrameReader::Parse::NeedMore);
    EXPECT_EQ(Feed(y, big, posY, 90000, got), FrameReader::Parse::NeedMore);
    EXPECT_EQ(budget.GetUsed(), 3 * kHeld);
    // The newcomer's frame takes the room of the oldest that may be dropped.
    EXPECT_EQ(Feed(n, big, posN, 90000, got), FrameReader::Parse::NeedMore);
    EXPECT_EQ(oldest.droppedBytes, kHeld);
    EXPECT_EQ(younger.droppedBytes, -1);
    EXPECT_EQ(kept.droppedBytes, -1);
    EXPECT_EQ(budget.GetUsed(), 3 * kHeld);
  }
  EXPECT_EQ(budget.GetUsed(), 3 * kHeld) << "a dropped frame's room is not given back twice";
  // Next the younger goes.
  EXPECT_EQ(Feed(l, big, posL, 40000, got), FrameReader::Parse::NeedMore);
  EXPECT_EQ(younger.droppedBytes, kHeld);
  EXPECT_EQ(budget.GetDropped(), 2);
  // When every frame left keeps its room, a growth is refused as without
  // holders, and nothing is dropped.
  newcomer.mayBeDropped = last.mayBeDropped = false;
  TestHolder another;
  FrameReader a(settings, &budget, &another);
  size_t posA = 0;
  EXPECT_EQ(Feed(a, big, posA, 90000, got), FrameReader::Parse::OverBudget);
  EXPECT_EQ(newcomer.droppedBytes, -1);
  EXPECT_EQ(last.droppedBytes, -1);
  EXPECT_EQ(budget.GetDropped(), 2);
  EXPECT_TRUE(got.empty());
}

TEST(FrameReader, AMessageLimitRefusesLargerFramesUntilItIsCleared) {
  TcpMsgReaderSettings settings;
  settings.maxMessageSize = 1000;
  const struct {
    int32 limit;
    int32 frame;
    bool accepted;
  } cases[] = {{10, 10, true}, {10, 11, false}, {5000, 1000, true}, {5000, 1001, false}, {-1, 1000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.frame));
    FrameReader r(settings);
    if (c.limit >= 0) {
      r.SetMessageLimit(c.limit);
    } else {
      r.SetMessageLimit(1);
      r.ClearMessageLimit();
    }
    std::vector<Bytes> got;
    size_t pos = 0;
    const Bytes stream = Frame(Bytes(size_t(c.frame), 'm'));
    const FrameReader::Parse p = Feed(r, stream, pos, stream.size(), got);
    EXPECT_EQ(got.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(p == FrameReader::Parse::BadSize, !c.accepted);
  }
}

// A handler that gives the messages of a list, then its final answer.
struct ListHandler final : ITcpMsgHandler {
  std::deque<Bytes> messages;
  int32 finalAnswer = -1;
  int32 asks = 0;
  int32 OnMessage(const octet*, int32) override { return 0; }
  void OnReadError(TcpMsgSocket*, int32, int32) override {}
  int32 GetNextMessageSize() override {
    ++asks;
    return messages.empty() ? finalAnswer : int32(messages.front().size());
  }
  void WriteMessage(octet* destination, int32 size) override {
    std::memcpy(destination, messages.front().data(), size_t(size));
    messages.pop_front();
  }
  void OnWriteError(TcpMsgSocket*, int32, int32) override {}
  void OnSocketDestroyed(TcpMsgSocket*) override {}
};

TEST(FrameWriter, FramesUntilTheFillTargetAndSendsAtMostMaxSendSize) {
  TcpMsgWriterSettings settings;
  FrameWriter w(settings);
  ListHandler h;
  for (int i = 0; i < 10; ++i) h.messages.push_back(Bytes(1000, char('a' + i)));
  ASSERT_EQ(w.FillFrom(h), FrameWriter::Fill::Ready);
  EXPECT_EQ(w.GetUnsentSize(), 5 * 1004);  // the fifth message crosses 4096
  EXPECT_EQ(w.SendSize(), 5 * 1004);
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(w.SendData()), 1004), Frame(Bytes(1000, 'a')));
  w.Advance(1004 * 5 - 10);  // a partial send: the rest waits
  EXPECT_EQ(w.GetUnsentSize(), 10);
  EXPECT_EQ(w.FillFrom(h), FrameWriter::Fill::Ready);
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(w.SendData()), 10), Frame(Bytes(1000, 'e')).substr(994));

  // One large message: the buffer grows in 4096-byte steps, and shrinks back
  // once 1 MiB has been sent after the growth.
  FrameWriter big(settings);
  ListHandler one;
  one.messages.push_back(Bytes(100000, 'b'));
  ASSERT_EQ(big.FillFrom(one), FrameWriter::Fill::Ready);
  EXPECT_EQ(big.GetBufferSize(), 102400);
  EXPECT_EQ(big.SendSize(), 65536);
  int64 sent = 0;
  while (big.GetUnsentSize() > 0) {
    sent += big.SendSize();
    big.Advance(big.SendSize());
  }
  EXPECT_EQ(big.GetBufferSize(), 102400);  // 100004 sent: not yet
  for (int i = 0; i < 10; ++i) one.messages.push_back(Bytes(100000, 'c'));
  while (big.FillFrom(one) == FrameWriter::Fill::Ready) {
    while (big.GetUnsentSize() > 0) big.Advance(big.SendSize());
  }
  EXPECT_EQ(big.GetBufferSize(), settings.initialBufferSize);

  ListHandler done;
  done.finalAnswer = -2;
  FrameWriter idle(settings);
  EXPECT_EQ(idle.FillFrom(done), FrameWriter::Fill::NothingEver);
  done.finalAnswer = -1;
  EXPECT_EQ(idle.FillFrom(done), FrameWriter::Fill::NothingNow);
}

// ---------------------------------------------------------------------------
// The socket's reader and writer

// Records what the socket reports; the messages it sends come from a
// function.
struct RecordingHandler final : ITcpMsgHandler {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Bytes> received;
  std::vector<std::pair<int32, int32>> readErrors, writeErrors;
  std::function<int32(const Bytes&)> verdict = [](const Bytes&) { return 0; };
  std::function<int32()> nextSize = [] { return -1; };
  std::function<void(octet*, int32)> write;
  std::atomic<bool> destroyed{false};

  int32 OnMessage(const octet* data, int32 size) override {
    const Bytes msg(reinterpret_cast<const char*>(data), size_t(size));
    const int32 r = verdict(msg);
    std::lock_guard lock(m);
    received.push_back(msg);
    cv.notify_all();
    return r;
  }
  void OnReadError(TcpMsgSocket*, int32 operation, int32 code) override {
    std::lock_guard lock(m);
    readErrors.emplace_back(operation, code);
    cv.notify_all();
  }
  int32 GetNextMessageSize() override { return nextSize(); }
  void WriteMessage(octet* destination, int32 size) override { write(destination, size); }
  void OnWriteError(TcpMsgSocket*, int32 operation, int32 code) override {
    std::lock_guard lock(m);
    writeErrors.emplace_back(operation, code);
    cv.notify_all();
  }
  void OnSocketDestroyed(TcpMsgSocket*) override { destroyed = true; }

  bool WaitForReadError() {
    return WaitUntil(m, cv, [&] { return !readErrors.empty(); });
  }
  bool WaitForWriteErrors(size_t n) {
    return WaitUntil(m, cv, [&] { return writeErrors.size() >= n; });
  }
};

struct SocketFixture {
  PoolPtr pool;
  Pair pair;
  RecordingHandler handler;
  std::unique_ptr<TcpMsgSocket> socket;
  explicit SocketFixture(int32 workers = 2) : pool(MakePool(workers)), pair(MakePair(pool.get())) {
    socket = std::make_unique<TcpMsgSocket>(pool.get(), pair.ours, &handler, TcpMsgReaderSettings(),
                                            TcpMsgWriterSettings());
  }
  ~SocketFixture() {
    socket.reset();
    if (pair.peer >= 0) ::close(pair.peer);
  }
};

TEST(TcpMsgReader, EndsReadingWithTheOperationThatStoppedIt) {
  struct Case {
    const char* name;
    Bytes sent;
    bool reset;
    int32 verdict;
    std::pair<int32, int32> error;
    size_t messages;
  };
  const Case cases[] = {
      {"end after a frame", Frame("one") + Frame(""), false, 0, {SOP_ReadEndOfStream, 0}, 2},
      {"end inside a frame", Frame("one") + Frame("two").substr(0, 5), false, 0, {SOP_ReadInvalidEndOfStream, 0}, 1},
      {"end inside a header", Frame("one") + Frame("two").substr(0, 2), false, 0, {SOP_ReadInvalidEndOfStream, 0}, 1},
      {"length too large", Frame(67108865, ""), false, 0, {SOP_ReadInvalidMessageSize, kWsaEMsgSize}, 0},
      {"message refused", Frame("bad") + Frame("never"), false, 24, {SOP_ReadBadMessage, 24}, 1},
      {"connection reset", Frame("one"), true, 0, {SOP_DequeuingRead, kWsaEConnReset}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketFixture f;
    f.handler.verdict = [&](const Bytes&) { return c.verdict; };
    f.socket->StartReading();
    ASSERT_TRUE(WriteFully(f.pair.peer, c.sent.data(), c.sent.size()));
    if (c.reset) {
      // Only once the frame has been read, so that the reset comes alone.
      ASSERT_TRUE(WaitUntil(f.handler.m, f.handler.cv, [&] { return !f.handler.received.empty(); }));
      CloseWithReset(f.pair.peer);
    } else {
      ::shutdown(f.pair.peer, SHUT_WR);
    }
    ASSERT_TRUE(f.handler.WaitForReadError());
    std::lock_guard lock(f.handler.m);
    EXPECT_EQ(f.handler.readErrors, (std::vector<std::pair<int32, int32>>{c.error}));
    EXPECT_EQ(f.handler.received.size(), c.messages);
    if (c.reset) f.pair.peer = -1;
  }
}

// A peer's frame longer than the limit ends the connection; the socket
// tells the frame's length and the limit to whoever heard of it (the end
// point says them with the peer's address when it drops it).
TEST(TcpMsgReader, AFrameRefusedForItsLengthIsToldWithItsLengthAndTheLimit) {
  SocketFixture f;
  f.socket->StartReading();
  int32 length, limit;
  EXPECT_FALSE(f.socket->GetRefusedFrame(length, limit));
  const Bytes sent = Frame(67108865, "");
  ASSERT_TRUE(WriteFully(f.pair.peer, sent.data(), sent.size()));
  ASSERT_TRUE(f.handler.WaitForReadError());
  ASSERT_TRUE(f.socket->GetRefusedFrame(length, limit));
  EXPECT_EQ(length, 67108865);
  EXPECT_EQ(limit, 67108864);
}

TEST(TcpMsgReader, AClosedSocketEndsReadingWithACancelledReceive) {
  SocketFixture f;
  f.socket->StartReading();
  f.socket->Close();
  std::lock_guard lock(f.handler.m);
  EXPECT_EQ(f.handler.readErrors, (std::vector<std::pair<int32, int32>>{{SOP_DequeuingRead, kErrOperationAborted}}));
}

TEST(TcpMsgWriter, KicksDuringACycleAreAnsweredByTheSameCycle) {
  SocketFixture f;
  ManualResetEvent inCycle, kicked;
  std::atomic<int> asks{0};
  bool first = true;
  f.handler.nextSize = [&] {
    asks.fetch_add(1);
    if (!first) return -1;
    first = false;
    inCycle.Set();
    kicked.Wait();
    return 6;
  };
  f.handler.write = [](octet* d, int32 n) { std::memcpy(d, "kicked", size_t(n)); };
  f.socket->KickWriter();
  inCycle.Wait();
  for (int i = 0; i < 10; ++i) f.socket->KickWriter();
  kicked.Set();
  char got[10];
  ASSERT_TRUE(ReadFully(f.pair.peer, got, sizeof got));
  EXPECT_EQ(Bytes(got, 10), Frame("kicked"));
  ASSERT_TRUE(f.handler.WaitForWriteErrors(1));
  {
    std::lock_guard lock(f.handler.m);
    EXPECT_EQ(f.handler.writeErrors, (std::vector<std::pair<int32, int32>>{{SOP_WriteStopped, 0}}));
  }
  // The cycle asked once for every kick before it ended: one ask for the
  // message, one that stopped the filling, one per kick and one for the
  // cycle's own.
  EXPECT_EQ(asks.load(), 13);
  // The next kick starts a new cycle.
  f.socket->KickWriter();
  ASSERT_TRUE(f.handler.WaitForWriteErrors(2));
}

TEST(TcpMsgWriter, NothingEverSendsWhatIsBufferedThenShutsTheSendSideDown) {
  SocketFixture f;
  bool given = false;
  f.handler.nextSize = [&] {
    if (given) return -2;
    given = true;
    return 6;
  };
  f.handler.write = [](octet* d, int32 n) { std::memcpy(d, "last!!", size_t(n)); };
  f.socket->KickWriter();
  char got[10];
  ASSERT_TRUE(ReadFully(f.pair.peer, got, sizeof got));
  EXPECT_EQ(Bytes(got, 10), Frame("last!!"));
  EXPECT_EQ(::recv(f.pair.peer, got, 1, 0), 0);  // then the end of the stream
  ASSERT_TRUE(f.handler.WaitForWriteErrors(1));
  std::lock_guard lock(f.handler.m);
  EXPECT_EQ(f.handler.writeErrors, (std::vector<std::pair<int32, int32>>{{SOP_WriteShutdown, 0}}));
}

// Messages of 1 KB, numbered; as many as asked for while `limit` allows.
struct Producer {
  std::atomic<int64> produced{0};
  std::atomic<int64> limit{INT64_MAX};
  int32 NextSize() { return produced.load() < limit.load() ? 1024 : -1; }
  void Write(octet* d, int32 n) {
    std::memset(d, 0, size_t(n));
    const int64 i = produced.fetch_add(1);
    std::memcpy(d, &i, sizeof i);
  }
};

TEST(TcpMsgWriter, APeerThatDoesNotReadStopsTheWriterWithoutStoppingThePool) {
  PoolPtr pool = MakePool(2);
  // A: a writer that always has a message, to a peer that does not read.
  Pair a = MakePair(pool.get());
  Producer producer;
  RecordingHandler ha;
  ha.nextSize = [&] { return producer.NextSize(); };
  ha.write = [&](octet* d, int32 n) { producer.Write(d, n); };
  auto sa = std::make_unique<TcpMsgSocket>(pool.get(), a.ours, &ha, TcpMsgReaderSettings(), TcpMsgWriterSettings());
  // B: an echo on the same pool.
  Pair b = MakePair(pool.get());
  RecordingHandler hb;
  std::mutex bm;
  std::deque<Bytes> echo;
  TcpMsgSocket* sbRaw = nullptr;
  hb.verdict = [&](const Bytes& msg) {
    {
      std::lock_guard lock(bm);
      echo.push_back(msg);
    }
    sbRaw->KickWriter();
    return 0;
  };
  hb.nextSize = [&] {
    std::lock_guard lock(bm);
    return echo.empty() ? -1 : int32(echo.front().size());
  };
  hb.write = [&](octet* d, int32 n) {
    std::lock_guard lock(bm);
    std::memcpy(d, echo.front().data(), size_t(n));
    echo.pop_front();
  };
  auto sb = std::make_unique<TcpMsgSocket>(pool.get(), b.ours, &hb, TcpMsgReaderSettings(), TcpMsgWriterSettings());
  sbRaw = sb.get();
  sb->StartReading();

  sa->KickWriter();
  // The writer waits for room in the kernel's buffers: its send is in flight
  // and no cycle runs until the peer reads.
  ASSERT_TRUE(WaitUntil([&] { return HasOperationInFlight(a.ours, true); }));

  // Meanwhile the other connection keeps exchanging on the same workers.
  for (int i = 0; i < 200; ++i) {
    const Bytes msg = Frame("ping " + std::to_string(i));
    ASSERT_TRUE(WriteFully(b.peer, msg.data(), msg.size()));
    Bytes back(msg.size(), '\0');
    ASSERT_TRUE(ReadFully(b.peer, back.data(), back.size()));
    ASSERT_EQ(back, msg);
  }
  // What was produced lies in the kernel's queues or the writer's buffer,
  // which never grew.
  int peerQueued = 0, ourQueued = 0;
  ASSERT_EQ(::ioctl(a.peer, FIONREAD, &peerQueued), 0);
  ASSERT_EQ(::ioctl(GetSocketFd(a.ours), SIOCOUTQ, &ourQueued), 0);
  EXPECT_LE(producer.produced.load() * 1028, int64(peerQueued) + ourQueued + 8192 + 1028);
  EXPECT_EQ(sa->GetSendBufferSize(), 8192);

  // Once the peer reads, every message arrives, in order.
  producer.limit = producer.produced.load() + 100;
  const int64 total = producer.limit.load();
  for (int64 i = 0; i < total; ++i) {
    char frame[1028];
    ASSERT_TRUE(ReadFully(a.peer, frame, sizeof frame));
    int32 n;
    int64 seq;
    std::memcpy(&n, frame, 4);
    std::memcpy(&seq, frame + 4, 8);
    ASSERT_EQ(n, 1024);
    ASSERT_EQ(seq, i);
  }
  sa.reset();
  sb.reset();
  ::close(a.peer);
  ::close(b.peer);
}

}  // namespace
}  // namespace orvo::test
