// The working-set session against a real machine: its handshake and start
// message, what it makes of a peer's messages, and the host information.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ovOperation/tests/ArchiveBytes.h"
#include "ovUtils/Events.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "ovWorkingSetIpc/tests/SessionTestUtil.h"
#include "ovWorkingSetIpc/tests/peer/NoteEdits.h"
#include "tcp/SocketErrors.h"
#include "tcp/tests/EndPointTestUtil.h"

namespace orvo::test {
namespace {

WsipcHostInfo SampleHostInfo() {
  WsipcHostInfo h;
  h.Hostname = "box";
  h.FullHostname = "box.lan";
  h.Userid = "ann";
  h.Username = "Ann A";
  h.OsDesciption = "Linux";
  h.Uid.Low = 0x0807060504030201ull;
  h.Uid.High = 0x100F0E0D0C0B0A09ull;
  return h;
}

Bytes HostInfoBytes(const WsipcHostInfo& h) {
  return WriteToBytes([&](Archive& ar) { SerialiseValue(ar, h); });
}

Bytes Handshake(const char* product, int32 version, const Guid& dataSet, const Bytes& hostInfo) {
  const WsipcHeader header = MakeWsipcHeader(product, version);
  return Concat({Bytes(header.bytes, header.bytes + kWsipcHeaderSize), RawBytesOf(dataSet), hostInfo});
}

std::string Printed(const WsipcHostInfo& h) {
  StringTextWriter w;
  TraceHostInfo(w, h);
  const xstring s = w.ToXString();
  return std::string(s.begin(), s.end());
}

TEST(WsipcHostInfo, BinaryAndPrintedForms) {
  const WsipcHostInfo h = SampleHostInfo();
  EXPECT_EQ(HostInfoBytes(h), Concat({{3, 'b', 'o', 'x'},
                                      {7, 'b', 'o', 'x', '.', 'l', 'a', 'n'},
                                      {3, 'a', 'n', 'n'},
                                      {5, 'A', 'n', 'n', ' ', 'A'},
                                      {5, 'L', 'i', 'n', 'u', 'x'},
                                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}));
  EXPECT_EQ(HostInfoBytes(WsipcHostInfo{}), Concat({{0, 0, 0, 0, 0}, Bytes(16, 0)}));
  EXPECT_EQ(Printed(h), "WsipcHostInfo(box,box.lan,ann,Ann A,Linux,MGuid({04030201-0605-0807-090A-0B0C0D0E0F10}))");
  // A peer's strings are traced with their control characters escaped.
  WsipcHostInfo odd;
  odd.Hostname = "a\nb\x01";
  EXPECT_EQ(Printed(odd), "WsipcHostInfo(a\\nb\\x01,,,,,MGuid({00000000-0000-0000-0000-000000000000}))");
  WsipcHostInfo back;
  const Bytes b = HostInfoBytes(h);
  EXPECT_TRUE(DeserialiseValue(ArchiveOf(b), back).AtEnd());
  EXPECT_EQ(back, h);
}

class WsipcSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = std::make_unique<SessionStore>(dir_, "a", true); }
  void TearDown() override {
    delete connection_;
    store_.reset();
  }

  WorkingSetMachine* Machine() { return store_->Machine(); }
  Guid DataSetId() {
    return store_->Run([&] { return Machine()->GetDataSetId(); });
  }

  // A session of the store's machine on a connection without a socket.
  WsipcSession* NewSession(const WsipcHostInfo* hostInfo = nullptr, WorkingSetMachine* m = nullptr) {
    delete connection_;
    connection_ = new MultiplexedMsgConnection;
    return AttachWsipcSession(m != nullptr ? m : Machine(), connection_, hostInfo);
  }
  static int32 Read(WsipcSession* s, int32 channel, const Bytes& b) {
    return s->ReadMessage(b.data(), int32(b.size()), channel);
  }
  // The session's next message (of the store's machine), with its channel.
  // Asked while this thread holds the space's lock: the store's writer
  // takes it now and then, and a session that finds it held answers that it
  // has nothing now (its own thread writes the message once the lock is
  // free), which would make the order seen here depend on the writer's
  // timing.
  Bytes Next(WsipcSession* s, int32& channel) {
    return store_->Run([&] {
      const int32 n = s->GetNextMessageSize(channel);
      if (n < 0) return Bytes{octet(0xEE), octet(-n)};
      Bytes out(size_t(n), 0);
      s->WriteMessage(out.data(), n);
      return out;
    });
  }
  Bytes Start() {
    return store_->Run([&] {
      const SiteId s = SiteIdOfByte(9);
      FullVectorTime v;
      v.SetEntry(s, 3);
      return WriteToBytes([&](Archive& ar) {
        ar.WriteBytes16(&s);
        SerialiseFullVectorTime(ar, v);
      });
    });
  }

  TempDir dir_;
  std::unique_ptr<SessionStore> store_;
  PoolPtr pool_;  // outlives the connection
  MultiplexedMsgConnection* connection_ = nullptr;
};

TEST_F(WsipcSessionTest, SendsItsHandshakeThenReplicationOnDemandThenItsStartThenWaitsForThePeer) {
  const WsipcHostInfo h = SampleHostInfo();
  WsipcSession* s = NewSession(&h);
  int32 channel = -1;
  EXPECT_EQ(Next(s, channel), Handshake("OrvoTessel", 25, DataSetId(), HostInfoBytes(h)));
  EXPECT_EQ(channel, 0);
  EXPECT_EQ(Next(s, channel), (Bytes{0, 1})) << "the hello of a custodian's replication on demand";
  EXPECT_EQ(channel, 1);
  const Bytes start = Next(s, channel);
  EXPECT_EQ(channel, 2);
  const auto [site, time] = store_->Run([&] {
    FullVectorTime v;
    Machine()->GetVectorTime(v);
    return std::pair(Machine()->GetSiteId(), v);
  });
  EXPECT_EQ(start, Concat({RawBytesOf(site), WriteToBytes([&](Archive& ar) { SerialiseFullVectorTime(ar, time); })}));
  EXPECT_EQ(Next(s, channel), (Bytes{0xEE, 1})) << "nothing before the peer's start";

  // Null host information sends an empty record.
  s = NewSession(nullptr);
  EXPECT_EQ(Next(s, channel), Handshake("OrvoTessel", 25, DataSetId(), HostInfoBytes(WsipcHostInfo{})));
}

// One peer's messages after another, each on a new session; the result of
// the last and what it traced.
TEST_F(WsipcSessionTest, WhatItMakesOfThePeersMessages) {
  const Guid own = DataSetId();
  Guid other = own;
  other.Data1 ^= 1;
  const Bytes info = HostInfoBytes(SampleHostInfo());
  const Bytes hello = Handshake("OrvoTessel", 25, own, info);
  const Bytes shortStart(15, 0);
  struct Message {
    int32 channel;
    Bytes bytes;
  };
  struct Case {
    const char* name;
    std::vector<Message> messages;
    int32 result;
    const char* traced;
  };
  Bytes cut = hello;
  cut.resize(47);
  Bytes trailing = hello;
  trailing.push_back(0);
  Bytes shortInfo = hello;
  shortInfo.pop_back();
  // Host information of 4096 bytes in all, the most read, with a long name;
  // one byte more is refused.
  WsipcHostInfo longName;
  longName.Hostname = xstring(std::string(4096 - 48 - 2 - 4 - 16, 'h').c_str());
  const Bytes largest = Handshake("OrvoTessel", 25, own, HostInfoBytes(longName));
  longName.Hostname += "h";
  const Bytes tooLarge = Handshake("OrvoTessel", 25, own, HostInfoBytes(longName));
  const std::string tracedCut = "Peer : WsipcHostInfo(" + std::string(512 - 14, 'h') + "...\n";
  const Case cases[] = {
      {"4096 bytes, traced cut short", {{0, largest}}, 0, tracedCut.c_str()},
      {"4097 bytes", {{0, tooLarge}}, kErrBadLength, "Connection failed : bad payload size 4097\n"},
      {"47 bytes", {{0, cut}}, kErrBadLength, "Connection failed : bad payload size 47\n"},
      {"another product", {{0, Handshake("Other\x01", 25, own, info)}}, kWsaEProtoNoSupport,
       "Connection failed : bad protocol id [Other:25]\n"},
      {"version 26", {{0, Handshake("OrvoTessel", 26, own, info)}}, 0, "Peer : WsipcHostInfo(box,"},
      {"exactly 48 bytes", {{0, Handshake("OrvoTessel", 25, own, {})}}, 0, nullptr},
      {"a null data set id", {{0, Handshake("OrvoTessel", 25, Guid{}, {})}}, 0, nullptr},
      {"a trailing byte", {{0, trailing}}, kErrBadLength, nullptr},
      {"host information cut short", {{0, shortInfo}}, kErrBadLength, nullptr},
      {"another data set", {{0, Handshake("OrvoTessel", 25, other, info)}}, kErrInvalidData,
       "Connection failed : bad data set id\n"},
      {"a second handshake", {{0, hello}, {0, hello}}, kErrBadCommand, nullptr},
      {"channel 2 first", {{2, Start()}}, kErrBadCommand, nullptr},
      {"channel 1 first", {{1, {0, 0}}}, kErrBadCommand, nullptr},
      {"channel 3", {{0, hello}, {3, {}}}, kErrBadCommand, nullptr},
      {"a start under 16 bytes", {{0, hello}, {2, shortStart}}, kErrBadFormat, " : Error: "},
      {"a start with a byte more", {{0, hello}, {2, Concat({Start(), {0}})}}, kErrBadLength, nullptr},
      {"a start", {{0, hello}, {2, Start()}}, 0, nullptr},
  };
  for (const Case& c : cases) {
    TraceCapture trace;
    WsipcSession* s = NewSession();
    int32 r = -1;
    for (const Message& m : c.messages) r = Read(s, m.channel, m.bytes);
    EXPECT_EQ(r, c.result) << c.name;
    if (c.traced != nullptr) {
      EXPECT_NE(trace.Text().find(c.traced), std::string::npos) << c.name << trace.Text();
    }
    EXPECT_EQ(s->HandshakeReceived(), c.result == 0 || c.messages.size() > 1) << c.name;
  }
  // Only a complete start makes the peer's DeltaRW.
  EXPECT_EQ(store_->NumDeltaRWs(), 1u);
}

TEST_F(WsipcSessionTest, HostInformationIsKeptOnlyWhenSent) {
  WsipcSession* s = NewSession();
  ASSERT_EQ(Read(s, 0, Handshake("OrvoTessel", 25, DataSetId(), HostInfoBytes(SampleHostInfo()))), 0);
  EXPECT_EQ(s->GetPeerHostInfo(), SampleHostInfo());
  s = NewSession();
  ASSERT_EQ(Read(s, 0, Handshake("OrvoTessel", 25, DataSetId(), {})), 0);
  EXPECT_EQ(s->GetPeerHostInfo(), WsipcHostInfo{});
}

TEST_F(WsipcSessionTest, AWorkingSetWithoutIdAdoptsThePeers) {
  TempDir dir;
  SessionStore client(dir, "c", false);
  EXPECT_EQ(client.Run([&] { return client.Machine()->GetDataSetId(); }), Guid{});
  WsipcSession* s = NewSession(nullptr, client.Machine());
  EXPECT_EQ(Read(s, 0, Handshake("OrvoTessel", 25, DataSetId(), {})), 0);
  EXPECT_EQ(client.Run([&] { return client.Machine()->GetDataSetId(); }), DataSetId());
  delete connection_;
  connection_ = nullptr;
}

TEST_F(WsipcSessionTest, APeersStartMakesItsDeltaRWWhichTheSessionClosesAtTheEnd) {
  WsipcSession* s = NewSession();
  ASSERT_EQ(Read(s, 0, Handshake("OrvoTessel", 25, DataSetId(), {})), 0);
  EXPECT_EQ(store_->NumDeltaRWs(), 0u);
  ASSERT_EQ(Read(s, 2, Start()), 0);
  EXPECT_TRUE(s->PeerStarted());
  EXPECT_EQ(store_->NumDeltaRWs(), 1u);
  delete connection_;
  connection_ = nullptr;
  EXPECT_EQ(store_->NumDeltaRWs(), 0u);
}

// A delta takes room for the largest message from the pool's send budget
// before it is made; once made, it holds only its own size, and nothing
// once the connection has sent it: peers that are slow to take a small
// message each do not fill the budget.
TEST_F(WsipcSessionTest, ADeltaHoldsItsOwnSizeOfTheSendBudgetUntilItHasLeft) {
  pool_ = MakePool(1);
  // The pool's one worker is held, and with it the socket's own writer:
  // the test plays the writer. The session's steps run on the pool's work
  // threads.
  struct HeldWorker final : OverlappedIO {
    void OnCompletion(IocpPool*, bool, uint32, uintptr_t) override {
      held.Set();
      release.Wait();
    }
    ManualResetEvent held, release;
  } worker;
  pool_->Post(&worker, 0, kPostedCompletionKey);
  worker.held.Wait();
  const Pair pair = MakePair(pool_.get());
  // However the test ends: the worker lets go before the connection and
  // the pool go, and the pool's threads end before the worker's events do.
  struct Ending {
    ~Ending() { end(); }
    std::function<void()> end;
  } ending{[&] {
    worker.release.Set();
    delete connection_;
    connection_ = nullptr;
    pool_.reset();
    ::close(pair.peer);
  }};
  WsipcSession* s = NewSession();
  connection_->AttachSocket(pool_.get(), pair.ours, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
  const SendBudget& budget = pool_->GetSendBudget();
  // What the connection's writer does: frames its session's next message
  // (one byte of channel before it) and asks for the next once it has left.
  // A message the session has not made yet is made by a step, which the
  // ask queues: asked again once no step is queued or running.
  const auto frameNext = [&] {
    int32 n = connection_->GetNextMessageSize();
    if (n == -1) {
      EXPECT_TRUE(WaitUntil([&] { return pool_->GetWorkCount() == 0; })) << "the session's steps end";
      n = connection_->GetNextMessageSize();
    }
    if (n > 0) {
      Bytes framed(size_t(n), 0);
      connection_->WriteMessage(framed.data(), n);
    }
    return n;
  };
  for (const char* message : {"handshake", "hello of replication on demand", "start"}) {
    ASSERT_GT(frameNext(), 0) << message;
    EXPECT_EQ(budget.GetUsed(), 0) << message;
  }
  ASSERT_EQ(Read(s, 0, Handshake("OrvoTessel", 25, DataSetId(), {})), 0);
  ASSERT_EQ(Read(s, 2, Start()), 0);
  {
    sessiontest::RegisterTypes_ovSessionModel();
    SNote* note = store_->Run([&] { return sessiontest::SeedNote(*store_->Space(), *Machine()); });
    PSpaceSwitch p(store_->Space());
    CSpaceSwitch c(store_->Space()->GetCSpace());
    sessiontest::EditNote(note, 1, 3);
  }
  int deltas = 0;
  for (int32 n; (n = frameNext()) > 0; ++deltas) {
    EXPECT_LT(n, 4096);
    EXPECT_EQ(budget.GetUsed(), n - 1) << deltas;
  }
  EXPECT_GT(deltas, 0);
  EXPECT_EQ(budget.GetUsed(), 0);
}

// A DeltaRW that raised once refuses any further use with an exception of
// the engine's own: the reader answers 11, the writer ends the session's
// sending for good (-2), and both trace it.
TEST_F(WsipcSessionTest, AnyFailureOfTheEngineIsTracedAndEndsReadingOrSending) {
  WsipcSession* s = NewSession();
  int32 channel = -1;
  while (channel != 2) Next(s, channel);  // up to the start
  ASSERT_EQ(Read(s, 0, Handshake("OrvoTessel", 25, DataSetId(), {})), 0);
  ASSERT_EQ(Read(s, 2, Start()), 0);
  DeltaRW* rw = nullptr;
  {
    std::lock_guard lock(Machine()->GetMutex());
    rw = Machine()->GetDeltaRWs().at(0);
  }
  rw->SetBroken();
  TraceCapture trace;
  EXPECT_EQ(Read(s, 2, Bytes{0, 0}), kErrBadFormat);
  EXPECT_EQ(Next(s, channel), (Bytes{0xEE, 2}));
  EXPECT_TRUE(s->SendingFailed());
  EXPECT_EQ(Next(s, channel), (Bytes{0xEE, 2})) << "for good";
  const std::string text = trace.Text();
  size_t errors = 0;
  for (size_t at = text.find(" : Error: "); at != std::string::npos; at = text.find(" : Error: ", at + 1)) ++errors;
  EXPECT_EQ(errors, 2u) << text;
}

}  // namespace
}  // namespace orvo::test
