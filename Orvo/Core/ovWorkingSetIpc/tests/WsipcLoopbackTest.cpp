// Two replicas of one data set in one process, each serving its working set
// through working-set sessions of end points over loopback: the second
// store is a copy of the first's file, which takes a site of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "ovOperation/WorkingSet.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovWorkingSetIpc/WsipcSession.h"
#include "ovWorkingSetIpc/tests/SessionTestUtil.h"
#include "ovWorkingSetIpc/tests/peer/NoteEdits.h"
#include "tcp/tests/EndPointTestUtil.h"

namespace orvo::test {
namespace {

using sessiontest::SNote;

class WsipcLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOvWorkingSetIpcModule();
    sessiontest::RegisterTypes_ovSessionModel();
    {
      SessionStore seed(dir_ / "a.lss", OM_CREATE_ALWAYS, true, false);
      seed.Run([&] { return sessiontest::SeedNote(*seed.Space(), *seed.Machine()); });
    }
    std::filesystem::copy_file(dir_ / "a.lss", dir_ / "b.lss");
    a_ = std::make_unique<SessionStore>(dir_ / "a.lss", OM_OPEN_EXISTING, true, false);
    b_ = std::make_unique<SessionStore>(dir_ / "b.lss", OM_OPEN_EXISTING, false, true);
    pool_ = MakePool(2);
    serverSide_.build = [this](IocpPool* p, SocketHandle s) {
      return CreateWsipcMsgConnection(p, a_->Machine(), s, nullptr, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
    };
    clientSide_.wantMore = [](int32 n) { return n <= 0; };
    clientSide_.build = [this](IocpPool* p, SocketHandle s) {
      return CreateWsipcMsgConnection(p, b_->Machine(), s, nullptr, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
    };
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

  TempDir dir_;
  std::unique_ptr<SessionStore> a_, b_;
  PoolPtr pool_;
  RecordingEndPointHandler serverSide_, clientSide_;
  MEndPoint* server_ = nullptr;
  MEndPoint* client_ = nullptr;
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

// The client, no custodian, makes an object replicated on demand: it is
// uploaded to the listener, the custodian, on the sessions' channel 1.
TEST_F(WsipcLoopbackTest, AnObjectReplicatedOnDemandMadeByTheClientReachesTheCustodian) {
  sessiontest::SBlob* blob = nullptr;
  {
    PSpaceSwitch p(b_->Space());
    CSpaceSwitch c(b_->Space()->GetCSpace());
    SNote* note = Note(*b_);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const AnyInterface made = sessiontest::SBlob::InitReflectedClass().CreateFn();
    RegisterGcObject(AsIObject(made));
    blob = static_cast<sessiontest::SBlob*>(made.Object);
    blob->SetData(xstring("far away"));
    note->SetRef(pref<IPersistable>(blob->AsIPersistable()));
  }
  const auto [oid, guid] = b_->Run([&] {
    const OID o = GetOid(blob->AsIPersistable());
    OidSpaceGuid g{};
    EXPECT_TRUE(b_->Machine()->GetOidSpaceMap().FindOidSpaceGuid(o.high, g));
    return std::pair(o, g);
  });
  ASSERT_EQ(oid.high, b_->Run([&] { return b_->Machine()->GetWorkingSet().rodOidHigh; }));
  xstring data;
  EXPECT_TRUE(WaitUntil([&] {
    return a_->Run([&] {
      OidHigh high = 0;
      if (!a_->Machine()->GetOidSpaceMap().FindOidHigh(guid, high)) return false;
      const ptr<IPersistable> there = BindObjectInMemoryGivenOid(OID{oid.low, high});
      if (!there) return false;
      data = static_cast<sessiontest::SBlob*>(there.Object)->GetData();
      return true;
    });
  }));
  EXPECT_EQ(data, xstring("far away"));
}

}  // namespace
}  // namespace orvo::test
