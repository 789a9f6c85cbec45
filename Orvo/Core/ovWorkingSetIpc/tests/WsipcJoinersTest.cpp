// Many peers joining one listener at once, in one process: the listener's
// pool at two I/O workers and the making of its deltas held back by the
// sessions' test hook. Handshakes are answered while deltas wait to be
// made, every joiner converges once the making goes on, and the sessions of
// peers that are gone make nothing more and are freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovOperation/DeltaRW.h"
#include "ovUtils/Events.h"
#include "ovUtils/ManualClock.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "ovWorkingSetIpc/tests/SessionTestUtil.h"
#include "ovWorkingSetIpc/tests/peer/NoteEdits.h"
#include "tcp/tests/EndPointTestUtil.h"

namespace orvo::test {
namespace {

// Holds the making of deltas back while closed (every one, or only the
// first that comes: a long step), counting those that came. Its state
// outlives it for the threads still leaving the hook when it goes.
class MakingGate {
 public:
  explicit MakingGate(bool firstOnly = false) : state_(std::make_shared<State>()) {
    state_->firstOnly = firstOnly;
    WsipcSession::SetBeforeDeltaHook([s = state_] {
      std::unique_lock lock(s->m);
      const bool hold = !s->firstOnly || s->arrived == 0;
      ++s->arrived;
      s->cv.notify_all();
      if (hold) s->cv.wait(lock, [&] { return s->open; });
    });
  }
  ~MakingGate() {
    Open();
    WsipcSession::SetBeforeDeltaHook(nullptr);
  }
  void Open() {
    std::lock_guard lock(state_->m);
    state_->open = true;
    state_->cv.notify_all();
  }
  bool WaitArrived() {
    std::unique_lock lock(state_->m);
    return state_->cv.wait_for(lock, kHangGuard, [this] { return state_->arrived > 0; });
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    bool open = false;
    bool firstOnly = false;
  };
  std::shared_ptr<State> state_;
};

// The messages a machine made for its peers so far: the DeltaRWs whose
// peer was told a time. Under the space's lock.
int SentMessages(WorkingSetMachine& m) {
  std::lock_guard lock(m.GetMutex());
  return int(std::count_if(m.GetDeltaRWs().begin(), m.GetDeltaRWs().end(),
                           [](const DeltaRW* rw) { return rw->GetSentTime().Sum() > 0; }));
}

// Holds the making of a long message of the listener at its slice
// `holdAt` (counting the slices of every session) until a thread waits for
// the space's lock (the one named by SetWaiter, when named), and notes for each session whose long message came to
// a slice how many messages of the listener were made by its first slice.
class SliceGate {
 public:
  SliceGate(SessionStore& listener, int holdAt) : state_(std::make_shared<State>()) {
    CSpace* space = listener.Space()->GetCSpace();
    WorkingSetMachine* machine = listener.Machine();
    WsipcSession::SetBetweenSlicesHook([s = state_, space, machine, holdAt](WsipcSession* session) {
      const int sent = SentMessages(*machine);
      bool hold;
      {
        std::lock_guard lock(s->m);
        if (std::find_if(s->firsts.begin(), s->firsts.end(), [&](const auto& f) { return f.first == session; }) ==
            s->firsts.end())
          s->firsts.emplace_back(session, sent);
        hold = ++s->arrived == holdAt;
        s->cv.notify_all();
      }
      if (!hold) return;
      s->sentAtHold = sent;
      EXPECT_TRUE(WaitUntil([&] {
        const pid_t waiter = s->waiter.load();
        return waiter != 0 ? IsBlockedOn(waiter, *space) : space->HasWaiters();
      })) << "nobody waited for the lock";
    });
  }
  void SetWaiter(pid_t tid) { state_->waiter = tid; }
  // The messages made when the making was held.
  int SentAtHold() const { return state_->sentAtHold; }
  ~SliceGate() { WsipcSession::SetBetweenSlicesHook(nullptr); }
  bool WaitArrived(int n) {
    std::unique_lock lock(state_->m);
    return state_->cv.wait_for(lock, kHangGuard, [&] { return state_->arrived >= n; });
  }
  // The messages made by each session's first slice, in the order they
  // came.
  std::vector<int> Firsts() {
    std::lock_guard lock(state_->m);
    std::vector<int> sent;
    for (const auto& f : state_->firsts) sent.push_back(f.second);
    return sent;
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    std::vector<std::pair<WsipcSession*, int>> firsts;
    std::atomic<pid_t> waiter{0};
    std::atomic<int> sentAtHold{-1};
  };
  std::shared_ptr<State> state_;
};

// Holds one of the pool's I/O workers until released.
struct HeldIo {
  ManualResetEvent entered, release;
  Task task;
  explicit HeldIo(IocpPool* pool) {
    task.run = [this] {
      entered.Set();
      release.Wait();
    };
    pool->Post(&task, 0, kPostedCompletionKey);
    entered.Wait();
  }
};

// A frame of the sessions' protocol: its length, the channel, the bytes.
std::vector<octet> JoinerFrame(uint8_t channel, const std::vector<octet>& payload) {
  const int32 n = int32(payload.size()) + 1;
  std::vector<octet> f(4);
  std::memcpy(f.data(), &n, 4);
  f.push_back(channel);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// A handshake with no data set id and no host information, then a start
// with an empty vector time: a peer that wants the whole history.
std::vector<octet> HandshakeAndStart() {
  const WsipcHeader header = MakeWsipcHeader();
  std::vector<octet> handshake(header.bytes, header.bytes + kWsipcHeaderSize);
  handshake.resize(kWsipcHandshakeSize, 0);
  std::vector<octet> start(16, 7);
  start.push_back(0);  // no entries
  std::vector<octet> bytes = JoinerFrame(0, handshake);
  const std::vector<octet> s = JoinerFrame(2, start);
  bytes.insert(bytes.end(), s.begin(), s.end());
  return bytes;
}

class WsipcJoinersTest : public ::testing::Test {
 protected:
  static constexpr int kJoiners = 32;

  void SetUp() override {
    RegisterOvWorkingSetIpcModule();
    sessiontest::RegisterTypes_ovSessionModel();
    {
      SessionStore seed(dir_ / "a.lss", OM_CREATE_ALWAYS, true, false);
      seed.Run([&] { return sessiontest::SeedNote(*seed.Space(), *seed.Machine()); });
    }
    std::filesystem::copy_file(dir_ / "a.lss", dir_ / "seed.lss");
    a_ = std::make_unique<SessionStore>(dir_ / "a.lss", OM_OPEN_EXISTING, true, false);
    {
      PSpaceSwitch p(a_->Space());
      CSpaceSwitch c(a_->Space()->GetCSpace());
      sessiontest::EditNote(a_->Run([&] { return sessiontest::FindNote(*a_->Space()); }), 5, 200);
    }
    // The listener's work is timed by a clock of its own: no step runs long
    // unless a test says so.
    pool_.reset(CreateIocpPool(2, kDefaultWorkThreads, &poolClock_));
    ASSERT_NE(pool_, nullptr);
    clientPool_ = MakePool(2);
    server_.build = [this](IocpPool* p, SocketHandle s) {
      return Build(a_->Machine(), p, s, nullptr, listenerBudget_.load());
    };
    EndPointLimits limits;
    limits.clock = &clock_;
    limits.maxConnectionsPerAddress = 0;
    listener_ = CreateListeningMEndPoint(pool_.get(), &server_, 0, SocketSettings{}, kLoopbackAddress, limits);
    ASSERT_NE(listener_, nullptr);
  }
  void TearDown() override {
    for (auto& c : clients_) delete c->endPoint;
    delete listener_;
    pool_.reset();
    clientPool_.reset();
    clients_.clear();
    a_.reset();
  }

  static MultiplexedMsgConnection* Build(WorkingSetMachine* m, IocpPool* p, SocketHandle s,
                                         WsipcSession** session = nullptr, uint64 budget = 0) {
    auto* connection = new MultiplexedMsgConnection;
    WsipcSession* made = AttachWsipcSession(m, connection, nullptr);
    if (budget != 0) made->SetMessageBudget(budget);
    if (session != nullptr) *session = made;
    connection->AttachSocket(p, s, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
    return connection;
  }

  struct Client {
    std::unique_ptr<SessionStore> store;
    RecordingEndPointHandler handler;
    MEndPoint* endPoint = nullptr;
    std::atomic<WsipcSession*> session{nullptr};  // of its one connection (it connects once here)
  };

  // Joiners, each a clone of the seed with an end point of its own on the
  // manual clock (their handshake time never passes).
  void StartClients(int n = kJoiners) {
    EndPointLimits limits;
    limits.clock = &clock_;
    for (int i = 0; i < n; ++i) {
      const std::string name = "c" + std::to_string(i) + ".lss";
      std::filesystem::copy_file(dir_ / "seed.lss", dir_ / name);
      auto c = std::make_unique<Client>();
      c->store = std::make_unique<SessionStore>(dir_ / name, OM_OPEN_EXISTING, false, true);
      Client* raw = c.get();
      c->handler.wantMore = [](int32 n) { return n <= 0; };
      c->handler.build = [raw](IocpPool* p, SocketHandle s) {
        WsipcSession* session = nullptr;
        MultiplexedMsgConnection* connection = Build(raw->store->Machine(), p, s, &session);
        raw->session.store(session);
        return connection;
      };
      c->endPoint = CreateConnectingMEndPoint(clientPool_.get(), &c->handler, "127.0.0.1", listener_->GetPort(),
                                              SocketSettings{}, limits);
      ASSERT_NE(c->endPoint, nullptr);
      clients_.push_back(std::move(c));
    }
  }
  static std::string Digest(SessionStore& s) {
    return s.Run([&] { return sessiontest::NoteDigest(sessiontest::FindNote(*s.Space())); });
  }
  // Raw peers that shake hands and start, then read nothing.
  std::vector<int> Silent(int n) {
    std::vector<int> fds;
    const std::vector<octet> bytes = HandshakeAndStart();
    for (int i = 0; i < n; ++i) {
      const int fd = RawConnect(listener_->GetPort());
      EXPECT_GE(fd, 0);
      EXPECT_TRUE(WriteFully(fd, bytes.data(), bytes.size()));
      fds.push_back(fd);
    }
    return fds;
  }

  TempDir dir_;
  std::unique_ptr<SessionStore> a_;
  ManualClock clock_;
  ManualClock poolClock_;
  PoolPtr pool_, clientPool_;
  RecordingEndPointHandler server_;
  std::atomic<uint64> listenerBudget_{0};  // of the listener's delta messages (0: the default)
  MEndPoint* listener_ = nullptr;
  std::vector<std::unique_ptr<Client>> clients_;
};

// Every joiner's handshake is answered, both ways, while the listener's
// deltas wait to be made; once the making goes on, every joiner holds the
// listener's state. With a burst first: as many peers that shook hands,
// started and were gone at once, whose sessions are all freed.
class WsipcJoinersBurstTest : public WsipcJoinersTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WsipcJoinersBurstTest, HandshakesAreAnsweredWhileDeltasWaitAndEveryJoinerConverges) {
  MakingGate gate;
  if (GetParam()) {
    for (const int fd : Silent(kJoiners)) CloseWithReset(fd);
  }
  StartClients();
  ASSERT_TRUE(gate.WaitArrived());
  EXPECT_TRUE(WaitUntil([&] { return listener_->GetNumEstablishedConnections() >= kJoiners; }))
      << listener_->GetNumEstablishedConnections() << " of " << kJoiners << " handshakes read";
  for (auto& c : clients_) {
    EXPECT_TRUE(WaitUntil([&] { return c->endPoint->GetNumEstablishedConnections() == 1; }))
        << "a joiner got no handshake while the listener's deltas waited";
  }
  gate.Open();
  const std::string want = Digest(*a_);
  for (auto& c : clients_) {
    EXPECT_TRUE(WaitUntil([&] { return Digest(*c->store) == want; })) << Digest(*c->store) << " / " << want;
  }
  // The burst's sessions are gone: one session a live connection each side.
  EXPECT_TRUE(WaitUntil([&] { return WsipcSession::GetLiveSessions() == 2 * kJoiners; }))
      << WsipcSession::GetLiveSessions();
  std::lock_guard lock(server_.m);
  for (const EndPointError& e : server_.errors) {
    EXPECT_TRUE(GetParam()) << "listener error " << e.operation << "/" << e.code;
  }
}

INSTANTIATE_TEST_SUITE_P(Joiners, WsipcJoinersBurstTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "AfterABurst" : "Alone"; });

// Peers that started and read nothing close while the listener's making is
// held: their sessions make no delta more, not even the one whose making
// was held, and every one of them is freed.
TEST_F(WsipcJoinersTest, TheSessionsOfPeersThatAreGoneMakeNothingMoreAndAreFreed) {
  MakingGate gate;
  const std::vector<int> fds = Silent(16);
  ASSERT_TRUE(gate.WaitArrived());
  ASSERT_TRUE(WaitUntil([&] { return listener_->GetNumEstablishedConnections() == 16; }));
  const int64 made = WsipcSession::GetDeltasMade();
  for (const int fd : fds) CloseWithReset(fd);
  ASSERT_TRUE(WaitUntil([&] { return listener_->GetNumConnections() == 0; }));
  gate.Open();
  EXPECT_TRUE(WaitUntil([&] { return WsipcSession::GetLiveSessions() == 0; })) << WsipcSession::GetLiveSessions();
  EXPECT_EQ(WsipcSession::GetDeltasMade(), made);
}

// A joiner's start is made by an urgent step: it reaches the joiner while
// the work threads that other steps may take are busy (here with a
// silent peer's delta, held, and others queued behind it).
TEST_F(WsipcJoinersTest, AJoinersStartReachesItWhileTheOtherWorkIsBusy) {
  MakingGate gate;
  const std::vector<int> fds = Silent(4);
  ASSERT_TRUE(gate.WaitArrived());
  StartClients(1);
  Client& joiner = *clients_[0];
  EXPECT_TRUE(WaitUntil([&] {
    WsipcSession* s = joiner.session.load();
    return s != nullptr && s->PeerStarted();
  })) << "the listener's start did not reach the joiner";
  gate.Open();
  for (const int fd : fds) CloseWithReset(fd);
}

// One long step (a merge of a long history, here a delta whose making is
// held) holds no other session's work once it has run for kLongWorkMs of
// the pool's clock: a fresh joiner converges beside it.
TEST_F(WsipcJoinersTest, AFreshJoinerConvergesBesideALongStep) {
  MakingGate held(true);
  const std::vector<int> fds = Silent(1);
  ASSERT_TRUE(held.WaitArrived());
  StartClients(1);
  ASSERT_TRUE(poolClock_.AwaitWaiters(1));
  poolClock_.Advance(kLongWorkMs);
  const std::string want = Digest(*a_);
  EXPECT_TRUE(WaitUntil([&] { return Digest(*clients_[0]->store) == want; })) << "the joiner waited for the long step";
  held.Open();
  CloseWithReset(fds[0]);
}

// A connection let go while its session's step is about to make its delta
// (stopped, its socket not yet closed: the pool's I/O workers are held)
// makes no delta: the step finds it gone under the space's lock and in the
// middle of the writing, and the session is freed once the socket closes.
TEST_F(WsipcJoinersTest, AConnectionLetGoWhileItsDeltaIsMadeGetsNoDelta) {
  MakingGate gate;
  const std::vector<int> fds = Silent(1);
  ASSERT_TRUE(gate.WaitArrived());
  MultiplexedMsgConnection* connection = nullptr;
  {
    std::lock_guard lock(server_.m);
    ASSERT_EQ(server_.live.size(), 1u);
    connection = server_.live[0];
  }
  const int64 made = WsipcSession::GetDeltasMade();
  // The socket is closed by a task on the I/O workers: both held.
  HeldIo io1(pool_.get()), io2(pool_.get());
  listener_->CloseConnection(connection);
  EXPECT_TRUE(connection->IsStopped());
  gate.Open();
  EXPECT_TRUE(WaitUntil([&] { return pool_->GetWorkCount() == 0; }));
  EXPECT_EQ(WsipcSession::GetDeltasMade(), made) << "a delta was made for a connection let go";
  io1.release.Set();
  io2.release.Set();
  EXPECT_TRUE(WaitUntil([&] { return WsipcSession::GetLiveSessions() == 0; })) << WsipcSession::GetLiveSessions();
  CloseWithReset(fds[0]);
}

// A joiner that lacks a long history gets its first message in slices: a
// local edit that waits for the space's lock between two of them (once the
// message's estimate is made) has it before the message is made; the
// message ends at the time it was begun at, the edit's record goes in the
// next one, and the joiner holds it too.
TEST_F(WsipcJoinersTest, ALocalEditHasTheLockWhileAJoinersFirstMessageIsMade) {
  SessionStore& a = *a_;
  auto* note = a.Run([&] { return sessiontest::FindNote(*a.Space()); });
  {
    PSpaceSwitch p(a.Space());
    CSpaceSwitch c(a.Space()->GetCSpace());
    sessiontest::EditNote(note, 9, int32(DeltaRW::kDefaultWholeBelow));
  }
  SliceGate gate(a, 2);
  gate.SetWaiter(ThreadId());  // before the held slice looks for a waiter
  StartClients(1);
  ASSERT_TRUE(gate.WaitArrived(2));
  int sentWhenLocked;
  {
    PSpaceSwitch p(a.Space());
    CSpaceSwitch c(a.Space()->GetCSpace());
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    sentWhenLocked = SentMessages(*a.Machine());
    sessiontest::EditNote(note, 11, 1);
  }
  EXPECT_EQ(sentWhenLocked, gate.SentAtHold()) << "the edit waited for the joiner's whole first message";
  const std::string want = Digest(a);
  EXPECT_TRUE(WaitUntil([&] { return Digest(*clients_[0]->store) == want; })) << Digest(*clients_[0]->store);
}

// The long messages of two joiners are made one after the other: the
// second joiner's making begins once the first message is made (until
// then its step takes no lock but for a moment), and both converge.
TEST_F(WsipcJoinersTest, TheLongFirstMessagesOfTwoJoinersAreMadeOneAfterTheOther) {
  SessionStore& a = *a_;
  {
    PSpaceSwitch p(a.Space());
    CSpaceSwitch c(a.Space()->GetCSpace());
    sessiontest::EditNote(a.Run([&] { return sessiontest::FindNote(*a.Space()); }), 9,
                          int32(DeltaRW::kDefaultWholeBelow));
  }
  SliceGate gate(a, 1);
  StartClients(2);
  ASSERT_TRUE(gate.WaitArrived(1));
  // The first making is long work: the other joiner's step starts beside it.
  ASSERT_TRUE(poolClock_.AwaitWaiters(1));
  poolClock_.Advance(kLongWorkMs);
  const std::string want = Digest(a);
  for (auto& c : clients_) {
    EXPECT_TRUE(WaitUntil([&] { return Digest(*c->store) == want; })) << Digest(*c->store) << " / " << want;
  }
  EXPECT_EQ(gate.Firsts(), (std::vector<int>{0, 1})) << "the second joiner's long message was begun while the first was made";
}

// The listener's time moves (a local edit) while the long first message of
// a joiner lets go of the lock between two slices, at each of its first
// three slices (of every message of the listener's, with a small budget):
// the joiner ends with the listener's whole state, its vector time as well.
class WsipcJoinersSliceTest : public WsipcJoinersTest, public ::testing::WithParamInterface<int> {};

TEST_P(WsipcJoinersSliceTest, ALocalEditBetweenTwoSlicesReachesTheJoinerWithTheWholeState) {
  SessionStore& a = *a_;
  listenerBudget_ = 1024;
  auto* note = a.Run([&] { return sessiontest::FindNote(*a.Space()); });
  {
    PSpaceSwitch p(a.Space());
    CSpaceSwitch c(a.Space()->GetCSpace());
    sessiontest::EditNote(note, 9, int32(DeltaRW::kDefaultWholeBelow));
  }
  const int holdAt = GetParam();
  SliceGate gate(a, holdAt);
  gate.SetWaiter(ThreadId());
  StartClients(1);
  ASSERT_TRUE(gate.WaitArrived(holdAt));
  {
    PSpaceSwitch p(a.Space());
    CSpaceSwitch c(a.Space()->GetCSpace());
    sessiontest::EditNote(note, 11 + uint32(holdAt), 1);
  }
  const std::string want = Digest(a);
  SessionStore& joiner = *clients_[0]->store;
  EXPECT_TRUE(WaitUntil([&] { return Digest(joiner) == want; })) << Digest(joiner) << " / " << want;
  const auto timeOf = [](SessionStore& s) {
    return s.Run([&] {
      FullVectorTime t;
      s.Machine()->GetVectorTime(t);
      return t;
    });
  };
  const FullVectorTime listenerTime = timeOf(a);
  EXPECT_TRUE(WaitUntil([&] { return timeOf(joiner) == listenerTime; })) << "the joiner's vector time";
  EXPECT_EQ(Digest(joiner), want);
}

INSTANTIATE_TEST_SUITE_P(Slices, WsipcJoinersSliceTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace orvo::test
