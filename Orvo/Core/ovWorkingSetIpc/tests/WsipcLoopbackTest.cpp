// Two replicas of one data set in one process, each serving its working set
// through working-set sessions of end points over loopback: the second
// store is a copy of the first's file, which takes a site of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovOperation/RodSession.h"
#include "ovOperation/WorkingSet.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "ovWorkingSetIpc/tests/SessionTestUtil.h"
#include "ovWorkingSetIpc/tests/peer/NoteEdits.h"
#include "tcp/tests/EndPointTestUtil.h"

namespace orvo::test {
namespace {

using sessiontest::SNote;

// Notes the size of each message a session reads, by channel, and passes
// it on.
class SizeNotingReader final : public IMessageReader {
 public:
  SizeNotingReader(IMessageReader* session, std::mutex& m, std::vector<std::pair<int32, int32>>& sizes)
      : session_(session), m_(m), sizes_(sizes) {}
  void Release() override {
    session_->Release();
    delete this;
  }
  int32 ReadMessage(const octet* data, int32 size, int32 channel) override {
    {
      std::lock_guard lock(m_);
      sizes_.emplace_back(channel, size);
    }
    return session_->ReadMessage(data, size, channel);
  }

 private:
  IMessageReader* session_;
  std::mutex& m_;
  std::vector<std::pair<int32, int32>>& sizes_;
};

// A channel of its own beside the session's, each way: its writer sends a
// short message each time it is given one, its reader counts them.
struct SideChannel {
  std::mutex m;
  std::condition_variable cv;
  int32 due = 0;       // messages to send
  int32 received = 0;  // messages read

  class Writer final : public IMessageWriter {
   public:
    explicit Writer(SideChannel& c) : c_(c) {}
    void Release() override { delete this; }
    int32 GetNextMessageSize(int32& channel) override {
      std::lock_guard lock(c_.m);
      if (c_.due == 0) return -1;
      --c_.due;
      channel = 0;
      return 4;
    }
    void WriteMessage(octet* destination, int32 size) override { std::memset(destination, 7, size_t(size)); }

   private:
    SideChannel& c_;
  };
  class Reader final : public IMessageReader {
   public:
    explicit Reader(SideChannel& c) : c_(c) {}
    void Release() override { delete this; }
    int32 ReadMessage(const octet*, int32, int32) override {
      {
        std::lock_guard lock(c_.m);
        ++c_.received;
      }
      c_.cv.notify_all();
      return 0;
    }

   private:
    SideChannel& c_;
  };
};

class WsipcLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenStores();
    Connect();
  }
  void OpenStores() {
    RegisterOvWorkingSetIpcModule();
    sessiontest::RegisterTypes_ovSessionModel();
    {
      SessionStore seed(dir_ / "a.lss", OM_CREATE_ALWAYS, true, false);
      seed.Run([&] { return sessiontest::SeedNote(*seed.Space(), *seed.Machine()); });
    }
    std::filesystem::copy_file(dir_ / "a.lss", dir_ / "b.lss");
    a_ = std::make_unique<SessionStore>(dir_ / "a.lss", OM_OPEN_EXISTING, true, false);
    b_ = std::make_unique<SessionStore>(dir_ / "b.lss", OM_OPEN_EXISTING, false, true);
  }
  // Serves a's working set on a listening end point and connects b's to it.
  // A budget bounds the delta messages each side sends, and the frames each
  // side reads by as much: a message over it ends the connection.
  // With a side channel, b's connection writes on it after its session's
  // channels and a's reads it.
  void Connect(uint64 budget = 0, SideChannel* side = nullptr) {
    pool_ = MakePool(2);
    const auto build = [this, budget, side](WorkingSetMachine* m, Sizes& sizes, IocpPool* p, SocketHandle s) {
      auto* connection = new MultiplexedMsgConnection;
      auto* session = new WsipcSession(m, connection, nullptr);
      session->SetMessageBudget(budget);
      connection->RegisterWriter(session, 3);
      connection->RegisterReader(new SizeNotingReader(session, sizes.m, sizes.read), 3);
      if (side != nullptr && m == b_->Machine()) {
        connection->RegisterWriter(new SideChannel::Writer(*side), 1);
        connectionB_ = connection;
      }
      if (side != nullptr && m == a_->Machine()) connection->RegisterReader(new SideChannel::Reader(*side), 1);
      TcpMsgReaderSettings reader;
      // A frame holds the channel byte before the message.
      if (budget != 0) reader.maxMessageSize = int32(budget) + 1;
      connection->AttachSocket(p, s, reader, TcpMsgWriterSettings{});
      return connection;
    };
    serverSide_.build = [this, build](IocpPool* p, SocketHandle s) { return build(a_->Machine(), readByA_, p, s); };
    clientSide_.wantMore = [](int32 n) { return n <= 0; };
    clientSide_.build = [this, build](IocpPool* p, SocketHandle s) { return build(b_->Machine(), readByB_, p, s); };
    server_ = CreateListeningMEndPoint(pool_.get(), &serverSide_, 0, SocketSettings{});
    ASSERT_NE(server_, nullptr);
    client_ = CreateConnectingMEndPoint(pool_.get(), &clientSide_, "127.0.0.1", server_->GetPort(), SocketSettings{});
    ASSERT_TRUE(clientSide_.WaitAdded(1));
  }
  void TearDown() override {
    delete client_;
    delete server_;
    pool_.reset();
    b_.reset();
    a_.reset();
  }

  static SNote* Note(SessionStore& s) {
    return s.Run([&] { return sessiontest::FindNote(*s.Space()); });
  }
  // Edits the store's note with its space current on this thread.
  static void Edit(SessionStore& s, uint32 seed, int32 n) {
    PSpaceSwitch p(s.Space());
    CSpaceSwitch c(s.Space()->GetCSpace());
    sessiontest::EditNote(Note(s), seed, n);
  }
  static std::string Digest(SessionStore& s) {
    return s.Run([&] { return sessiontest::NoteDigest(sessiontest::FindNote(*s.Space())); });
  }
  bool Converged() {
    return WaitUntil([&] { return Digest(*a_) == Digest(*b_); });
  }

  struct Sizes {
    std::mutex m;
    std::vector<std::pair<int32, int32>> read;  // channel, bytes
  };

  TempDir dir_;
  std::unique_ptr<SessionStore> a_, b_;
  Sizes readByA_, readByB_;
  PoolPtr pool_;
  RecordingEndPointHandler serverSide_, clientSide_;
  MEndPoint* server_ = nullptr;
  MEndPoint* client_ = nullptr;
  std::atomic<MultiplexedMsgConnection*> connectionB_{nullptr};
};

TEST_F(WsipcLoopbackTest, EditsOfEitherSideReachTheOther) {
  Edit(*a_, 1, 1);
  EXPECT_TRUE(WaitUntil([&] { return Digest(*b_) == Digest(*a_); })) << Digest(*a_) << " / " << Digest(*b_);
  Edit(*b_, 2, 1);
  EXPECT_TRUE(Converged()) << Digest(*a_) << " / " << Digest(*b_);
  // Both at once.
  Edit(*a_, 3, 50);
  Edit(*b_, 4, 50);
  EXPECT_TRUE(Converged()) << Digest(*a_) << " / " << Digest(*b_);
  std::lock_guard lock(serverSide_.m);
  EXPECT_TRUE(serverSide_.errors.empty());
}

// While another thread holds a replica's space lock (as a long merge
// does), its connection still writes: the session's writer does not wait
// for the lock, so the side channel's message goes out although the
// session is asked first; the delta that reached the replica meanwhile
// waits for the lock. Once the lock is let go, both replicas take each
// other's edits, the one made while it was held too, with no further kick.
class WsipcSideChannelTest : public WsipcLoopbackTest {
 protected:
  void SetUp() override {
    OpenStores();
    Connect(0, &side_);
  }
  SideChannel side_;
};

TEST_F(WsipcSideChannelTest, AConnectionWritesWhileItsSpaceIsLockedAndItsSessionCatchesUpAfter) {
  Edit(*a_, 1, 3);
  ASSERT_TRUE(Converged()) << Digest(*a_) << " / " << Digest(*b_);
  ASSERT_TRUE(WaitUntil([&] { return connectionB_.load() != nullptr; }));
  {
    // b's lock held by this thread, in a transaction whose edit goes out
    // once it ends.
    PSpaceSwitch p(b_->Space());
    CSpaceSwitch c(b_->Space()->GetCSpace());
    CSpaceLock hold(ECSpaceLockMode::Transaction);
    sessiontest::EditNote(Note(*b_), 2, 1);
    // (On a thread of its own: this one is in b's transaction.) Its delta
    // waits for b's lock on a worker.
    std::thread([&] { Edit(*a_, 3, 5); }).join();
    {
      std::lock_guard lock(side_.m);
      side_.due = 1;
    }
    connectionB_.load()->MoreToSend();
    std::unique_lock lock(side_.m);
    EXPECT_TRUE(side_.cv.wait_for(lock, kHangGuard, [&] { return side_.received == 1; }))
        << "b's connection wrote nothing while its space was locked";
  }
  EXPECT_TRUE(Converged()) << Digest(*a_) << " / " << Digest(*b_);
  std::lock_guard lock(serverSide_.m);
  EXPECT_TRUE(serverSide_.errors.empty());
}

// An object replicated on demand that b makes and refers to from its note,
// and where a finds it (by the guid of its space).
struct MadeObject {
  OID oid;
  OidSpaceGuid guid;
};
MadeObject MakeBlob(SessionStore& s, const char* data) {
  sessiontest::SBlob* blob = nullptr;
  {
    PSpaceSwitch p(s.Space());
    CSpaceSwitch c(s.Space()->GetCSpace());
    SNote* note = s.Run([&] { return sessiontest::FindNote(*s.Space()); });
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const AnyInterface made = sessiontest::SBlob::InitReflectedClass().CreateFn();
    RegisterGcObject(AsIObject(made));
    blob = static_cast<sessiontest::SBlob*>(made.Object);
    blob->SetData(xstring(data));
    note->SetRef(pref<IPersistable>(blob->AsIPersistable()));
  }
  return s.Run([&] {
    MadeObject m{GetOid(blob->AsIPersistable()), {}};
    EXPECT_TRUE(s.Machine()->GetOidSpaceMap().FindOidSpaceGuid(m.oid.high, m.guid));
    EXPECT_EQ(m.oid.high, s.Machine()->GetWorkingSet().rodOidHigh);
    return m;
  });
}
// Whether the store holds the object, and its data.
bool Holds(SessionStore& s, const MadeObject& m, xstring& data) {
  return s.Run([&] {
    OidHigh high = 0;
    if (!s.Machine()->GetOidSpaceMap().FindOidHigh(m.guid, high)) return false;
    const ptr<IPersistable> there = BindObjectInMemoryGivenOid(OID{m.oid.low, high});
    if (!there) return false;
    data = static_cast<sessiontest::SBlob*>(there.Object)->GetData();
    return true;
  });
}

// The client, no custodian, makes an object replicated on demand: it is
// uploaded to the listener, the custodian, on the sessions' channel 1.
TEST_F(WsipcLoopbackTest, AnObjectReplicatedOnDemandMadeByTheClientReachesTheCustodian) {
  const MadeObject made = MakeBlob(*b_, "far away");
  xstring data;
  EXPECT_TRUE(WaitUntil([&] { return Holds(*a_, made, data); }));
  EXPECT_EQ(data, xstring("far away"));
}

// An object replicated on demand takes room in the send budget as a delta
// does, so a peer that asks for objects and reads nothing holds a bounded
// share: while the budget is full the upload waits (the connection writes
// what else it has), and it goes once room comes back.
TEST_F(WsipcSideChannelTest, AnObjectReplicatedOnDemandWaitsForRoomInTheSendBudget) {
  ASSERT_TRUE(Converged());
  ASSERT_TRUE(WaitUntil([&] { return connectionB_.load() != nullptr; }));
  struct FullHolder final : SendBudget::Holder {
    bool IsStalled() const override { return false; }
    void OnDropped(int64, int64) override {}
    void OnRoom() override {}
  } full;
  SendBudget& budget = pool_->GetSendBudget();
  ASSERT_TRUE(WaitUntil([&] { return budget.TryTake(&full, budget.GetLimit()); }));
  const MadeObject made = MakeBlob(*b_, "held back");
  // b's upload is queued; a writer's turn after it finds no room.
  xstring data;
  ASSERT_TRUE(WaitUntil([&] {
    return Holds(*a_, made, data) || b_->Run([&] {
             const auto& sessions = b_->Machine()->GetRodSessions();
             return !sessions.empty() && sessions.front()->ObjectsQueued() > 0;
           });
  }));
  {
    std::lock_guard lock(side_.m);
    side_.due = 1;
  }
  connectionB_.load()->MoreToSend();
  {
    std::unique_lock lock(side_.m);
    ASSERT_TRUE(side_.cv.wait_for(lock, kHangGuard, [&] { return side_.received == 1; }));
  }
  // (The session's own thread may be the one asking, once b's lock is free.)
  EXPECT_TRUE(WaitUntil([&] { return budget.GetWaiting() >= 1; }));
  EXPECT_FALSE(Holds(*a_, made, data)) << "sent without room";
  budget.Forget(&full);
  EXPECT_TRUE(WaitUntil([&] { return Holds(*a_, made, data); }));
  EXPECT_EQ(data, xstring("held back"));
  EXPECT_TRUE(Converged()) << Digest(*a_) << " / " << Digest(*b_);
}

// b's session's own writer waits for b's space lock (a long merge holds
// it) while b's connection is closed: its socket ends, and the connection
// is freed once the writer is done. Once the lock is free the writer makes
// the delta of the edit made under it, after the connection forgot its
// room: no room outlives the connection, and a request that finds the
// budget full asks nothing of the freed connection (the sanitizers see it).
TEST_F(WsipcSideChannelTest, RoomTheSessionsWriterAsksForAfterItsSocketClosedIsNeverTaken) {
  Edit(*a_, 1, 3);
  ASSERT_TRUE(Converged()) << Digest(*a_) << " / " << Digest(*b_);
  ASSERT_TRUE(WaitUntil([&] { return connectionB_.load() != nullptr; }));
  SendBudget& budget = pool_->GetSendBudget();
  MultiplexedMsgConnection* const b = connectionB_.load();
  // (A run of b's agent would wait for b's lock on one of the pool's two
  // workers, while the connection's end waits on the other.)
  b_->Run([&] { return b_->Machine()->GetRodSessions().front(); })->WaitForAgent();
  {
    PSpaceSwitch p(b_->Space());
    CSpaceSwitch c(b_->Space()->GetCSpace());
    CSpaceLock hold(ECSpaceLockMode::Transaction);
    sessiontest::EditNote(Note(*b_), 2, 1);
    {
      std::lock_guard lock(side_.m);
      side_.due = 1;
    }
    b->MoreToSend();
    {
      std::unique_lock lock(side_.m);
      ASSERT_TRUE(side_.cv.wait_for(lock, kHangGuard, [&] { return side_.received == 1; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return b_->Space()->GetCSpace()->HasWaiters(); }));
    {
      // (A new connection's session would wait for b's lock on the pool.)
      std::lock_guard lock(clientSide_.m);
      clientSide_.wantMore = [](int32) { return false; };
    }
    client_->CloseConnection(b);
    // a hears of the end of b's socket, which closes after its room went.
    ASSERT_TRUE(serverSide_.WaitErrors(1));
  }
  ASSERT_TRUE(clientSide_.WaitRemoved(1));
  EXPECT_EQ(budget.GetUsed(), 0);
  // A request of the whole budget: room held by anyone is asked whether its
  // message is stalled.
  struct Probe final : SendBudget::Holder {
    bool IsStalled() const override { return false; }
    void OnDropped(int64, int64) override {}
    void OnRoom() override {}
  } probe;
  budget.TryTake(&probe, budget.GetLimit());
  budget.Forget(&probe);
}

// A long history made offline at one site crosses a real loopback
// connection in messages within a small budget, while the other site's
// offline edits cross the other way, and both replicas end equal: with the
// history made in this opening of its store, and made before the store was
// opened again.
class BoundedLoopbackTest : public WsipcLoopbackTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { OpenStores(); }
};

TEST_P(BoundedLoopbackTest, ALongHistoryCrossesInMessagesWithinTheBudget) {
  constexpr uint64 kBudget = 4096;
  Edit(*a_, 5, 20000);
  if (GetParam()) {
    a_.reset();
    a_ = std::make_unique<SessionStore>(dir_ / "a.lss", OM_OPEN_EXISTING, true, false);
  }
  Edit(*b_, 6, 300);
  Connect(kBudget);
  const auto failed = [](RecordingEndPointHandler& side) {
    std::lock_guard lock(side.m);
    return !side.errors.empty();
  };
  FullVectorTime timeA, timeB;
  ASSERT_TRUE(WaitUntil([&] {
    if (failed(serverSide_) || failed(clientSide_)) return true;
    a_->Run([&] { a_->Machine()->GetVectorTime(timeA); });
    b_->Run([&] { b_->Machine()->GetVectorTime(timeB); });
    return timeA == timeB;
  }));
  for (RecordingEndPointHandler* side : {&serverSide_, &clientSide_}) {
    std::lock_guard lock(side->m);
    for (const EndPointError& e : side->errors) ADD_FAILURE() << e.kind << ' ' << e.operation << ' ' << e.code;
  }
  ASSERT_EQ(timeA, timeB);
  EXPECT_EQ(Digest(*a_), Digest(*b_));
  uint64 deltaBytes = 0;
  for (Sizes* read : {&readByA_, &readByB_}) {
    std::lock_guard lock(read->m);
    for (const auto& [channel, size] : read->read) {
      EXPECT_LE(uint64(size), kBudget) << "on channel " << channel;
      if (read == &readByB_ && channel == 2) deltaBytes += uint64(size);
    }
  }
  // The history needed many messages.
  EXPECT_GT(deltaBytes, 20 * kBudget);
}

INSTANTIATE_TEST_SUITE_P(History, BoundedLoopbackTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "MadeBeforeItsStoreWasOpenedAgain" : "MadeInThisOpening";
                         });

// A's working set served on a listener whose clock stands still (the
// counts of its trace are written when it closes), and peers of one address
// that send handshakes whose own bytes vary from one to the next: a
// protocol id of 28 random letters, host information of random names, or a
// delta of random bytes after their start.
// What the listener traces of them is counted by their address and the
// reason, whatever the bytes: 2,000 of them write a few lines, the first
// of each reason and its count showing what a peer sent.
class WsipcPeerTraceTest : public WsipcLoopbackTest {
 protected:
  void SetUp() override { OpenStores(); }
  // A frame of the session: its length, the channel and the body.
  static std::string Frame(char channel, const std::string& body) {
    const int32 length = int32(body.size() + 1);
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &length, 4);
    return frame + channel + body;
  }
};

TEST_F(WsipcPeerTraceTest, PeersThatVaryTheirHandshakesBytesWriteAFewLines) {
  std::mt19937 random(111);
  const auto letters = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char('a' + random() % 26);
    return s;
  };
  const Guid dataSet = a_->Run([&] { return a_->Machine()->GetDataSetId(); });
  const auto handshake = [&](const WsipcHeader& header, const WsipcHostInfo* info) {
    std::vector<octet> bytes;
    ByteVectorSink sink(bytes);
    {
      Archive ar(&sink);
      ar.WriteBuffer(header.bytes, kWsipcHeaderSize);
      ar.WriteBytes16(&dataSet);
      if (info != nullptr) SerialiseValue(ar, *info);
      ar.Flush();
    }
    return Frame(0, std::string(bytes.begin(), bytes.end()));
  };
  struct Case {
    const char* name;
    std::function<std::string()> next;  // a peer's handshake frame
    const char* first;                  // what the first line about a peer holds
    // The listener drops each such peer itself (the session read the
    // message and failed): the peer goes only then, so that every message
    // sent was read, also one applied on a work thread.
    bool dropped = false;
  };
  const Case cases[] = {
      {"a protocol id of random letters",
       [&] { return handshake(MakeWsipcHeader(letters(kWsipcProtocolIdSize).c_str()), nullptr); },
       "Connection failed : bad protocol id [", true},
      {"host information of random names",
       [&] {
         WsipcHostInfo info;
         info.Hostname = xstring(letters(12).c_str());
         info.Username = xstring(letters(20).c_str());
         return handshake(MakeWsipcHeader(), &info);
       },
       "Peer : "},
      {"a delta of random bytes after their start",
       [&] {
         std::string delta = letters(64);
         delta[0] = char(random() % 4);
         return handshake(MakeWsipcHeader(), nullptr) + Frame(2, std::string(16, '\x33') + '\0') + Frame(2, delta);
       },
       " : Error: ", true},
  };
  constexpr int kPeers = 2000, kBatch = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    ManualClock clock;
    EndPointLimits limits;
    limits.clock = &clock;
    pool_ = MakePool(2);
    RecordingEndPointHandler listening;
    listening.build = [this](IocpPool* p, SocketHandle s) {
      auto* connection = new MultiplexedMsgConnection;
      auto* session = new WsipcSession(a_->Machine(), connection, nullptr);
      connection->RegisterWriter(session, 3);
      connection->RegisterReader(session, 3);
      connection->AttachSocket(p, s, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
      return connection;
    };
    std::unique_ptr<MEndPoint> server(
        CreateListeningMEndPoint(pool_.get(), &listening, 0, SocketSettings{}, kLoopbackAddress, limits));
    ASSERT_NE(server, nullptr);
    for (int done = 0; done < kPeers; done += kBatch) {
      std::vector<int> peers;
      for (int i = 0; i < kBatch; ++i) {
        peers.push_back(RawConnect(server->GetPort()));
        const std::string frame = c.next();
        ASSERT_TRUE(WriteFully(peers.back(), frame.data(), frame.size()));
      }
      // Each handshake is read, refused or taken, before its peer goes.
      const auto removed = [&] {
        std::lock_guard lock(listening.m);
        return int(listening.removed.size());
      };
      ASSERT_TRUE(WaitUntil([&] {
        return removed() + (c.dropped ? 0 : server->GetNumEstablishedConnections()) >= done + kBatch;
      }));
      for (int fd : peers) ::close(fd);
      ASSERT_TRUE(listening.WaitRemoved(size_t(done + kBatch)));
    }
    server.reset();
    pool_.reset();
    const std::string text = trace.Text();
    std::printf("[ figure   ] %d peers that send %s: %zu trace lines, %zu bytes\n", kPeers, c.name,
                CountOf(text, "\n"), text.size());
    EXPECT_LE(CountOf(text, "\n"), 36u) << text.substr(0, 4000);
    // (A session's writer that fails after its reader did traces a line of
    // the same reason.)
    EXPECT_EQ(CountOf(text, c.first), 2u) << "the first line and its count's: " << text.substr(0, 4000);
    EXPECT_NE(text.find(" more like it about 127.0.0.1 within "), std::string::npos) << text.substr(0, 4000);
  }
}

}  // namespace
}  // namespace orvo::test
