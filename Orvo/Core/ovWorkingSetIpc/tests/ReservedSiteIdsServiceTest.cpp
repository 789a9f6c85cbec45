// IReservedSiteIdsService through remote method invocation: its messages,
// calls from one end point reaching a target behind the other over
// loopback, and the module's registration.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/Reflection.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovWorkingSetIpc/OvWorkingSetIpcModule.h"
#include "ovWorkingSetIpc/ReservedSiteIdsService.h"
#include "ovWorkingSetIpc/gen/IReservedSiteIdsService.h"
#include "tcp/tests/EndPointTestUtil.h"

namespace orvo::test {
namespace {

// Sets the first field and the last byte, so a shifted or cut copy shows up in a comparison. For 5
// they are 5 and 0xA5; the last byte repeats after 16 numbers, Data1 does not.
SiteId MakeSiteId(int32 n) {
  SiteId s;
  s.Data1 = uint32(n);
  s.Data4[7] = octet(0xA0 + n % 16);
  return s;
}

// The service's real object: hands out numbers from 100 and records calls.
class FakeService final : public IObjectBaseMixin<FakeService> {
 public:
  struct Call {
    bool reserve;
    SiteId s;
    int32 t;
    bool operator==(const Call& o) const { return reserve == o.reserve && s == o.s && t == o.t; }
  };

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<FakeService, IReservedSiteIdsService>(this, i);
  }
  // Numbers follow the order of arrival, and the call is recorded after t is set, so the record
  // holds the answer too. The lock is needed because over loopback the calls do not come from the
  // test's thread.
  void ReserveSiteId(const SiteId& s, int32& t) {
    std::lock_guard lock(m);
    t = next++;
    calls.push_back({true, s, t});
  }
  void UnreserveSiteId(const SiteId& s, int32 t) {
    std::lock_guard lock(m);
    calls.push_back({false, s, t});
  }

  std::mutex m;
  std::vector<Call> calls;
  int32 next = 100;
};

// Calls through the result become messages on the caller's connection, which needs no socket for
// this: the first test reads them straight out of it.
ptr<IReservedSiteIdsService> ServiceOf(RmiCaller* caller) {
  return ptr<IReservedSiteIdsService>::FromAny(caller->GetStub());
}

TEST(ReservedSiteIdsService, CallsAreExactlySixteenAndTwentyBytesAndRepliesFourAnythingElseIs24) {
  RegisterOvWorkingSetIpcModule();
  // The caller's messages.
  {
    MultiplexedMsgConnection c;
    RmiCaller* caller = AttachRmiCaller(&c, kReservedSiteIdsServiceName);
    ASSERT_NE(caller, nullptr);
    int32 t = 0;
    ServiceOf(caller).ReserveSiteId(MakeSiteId(1), t);
    ServiceOf(caller).UnreserveSiteId(MakeSiteId(2), -3);
    // Makes the calls above available as messages; the loop below takes them out one by one.
    caller->Flush();
    std::string sent[2];
    for (std::string& m : sent) {
      const int32 n = c.GetNextMessageSize();
      ASSERT_GE(n, 0);
      m.resize(size_t(n));
      c.WriteMessage(reinterpret_cast<octet*>(m.data()), n);
    }
    const SiteId one = MakeSiteId(1), two = MakeSiteId(2);
    const int32 minus3 = -3;
    // The first byte is the channel, which is the method's index: 0 for ReserveSiteId, 1 for
    // UnreserveSiteId. The arguments follow as raw bytes, 16 for the id and 4 for the number.
    EXPECT_EQ(sent[0], std::string(1, '\0') + std::string(reinterpret_cast<const char*>(&one), 16));
    EXPECT_EQ(sent[1], std::string(1, '\1') + std::string(reinterpret_cast<const char*>(&two), 16) +
                           std::string(reinterpret_cast<const char*>(&minus3), 4));
    // The reply is 4 bytes, or refused.
    const std::string reply("\0\x05\0\0\0x", 6);
    // After channel 0 the reply holds five bytes, one more than the int32 that ReserveSiteId waits
    // for.
    EXPECT_EQ(c.OnMessage(reinterpret_cast<const octet*>(reply.data()), 6), kErrBadLength);
    caller->ReleaseOwner();
  }
  // The skeleton's checks, before the target hears of anything.
  FakeService service;
  struct Case {
    uint32 channel;
    size_t size;
    int32 result;
  };
  const Case cases[] = {{0, 16, 0}, {0, 15, kErrBadLength}, {0, 17, kErrBadLength}, {1, 20, 0},
                        {1, 19, kErrBadLength}, {1, 21, kErrBadLength}, {2, 0, 0}, {2, 1, kErrBadLength}};
  for (const Case& k : cases) {
    // A new connection for each case, so that a refused message cannot influence the next.
    MultiplexedMsgConnection c;
    ASSERT_TRUE(AttachRmiSkeleton(&c, kReservedSiteIdsServiceName, gen::InterfaceOf<IReservedSiteIdsService>(&service)));
    std::string payload(1 + k.size, '\x07');
    payload[0] = char(k.channel);
    EXPECT_EQ(c.OnMessage(reinterpret_cast<const octet*>(payload.data()), int32(payload.size())), k.result)
        << k.channel << "/" << k.size;
  }
  // Three cases succeed but two calls are recorded: channel 2 lies beyond the two methods, and its
  // empty message does not reach the service.
  EXPECT_EQ(service.calls.size(), 2u);
}

// A client end point whose connection carries a caller, a listening one whose
// connections carry a skeleton of the fake service.
class OverLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterOvWorkingSetIpcModule();
    pool = MakePool(2);
    // The skeleton is attached before the socket, so that no message can arrive while nothing is
    // there to read it. The client side below keeps the same order with its caller.
    serverSide.build = [this](IocpPool* p, SocketHandle socket) {
      auto* c = new MultiplexedMsgConnection;
      EXPECT_TRUE(AttachRmiSkeleton(c, kReservedSiteIdsServiceName, gen::InterfaceOf<IReservedSiteIdsService>(&service)));
      c->AttachSocket(p, socket, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
      return c;
    };
    clientSide.wantMore = [](int32 n) { return n <= 0; };
    clientSide.build = [this](IocpPool* p, SocketHandle socket) {
      auto* c = new MultiplexedMsgConnection;
      caller = AttachRmiCaller(c, kReservedSiteIdsServiceName);
      c->AttachSocket(p, socket, TcpMsgReaderSettings{}, TcpMsgWriterSettings{});
      return c;
    };
    // Port 0 lets the system choose a free port; the client then asks the server which one it got.
    server = CreateListeningMEndPoint(pool.get(), &serverSide, 0, SocketSettings{});
    ASSERT_NE(server, nullptr);
    client = CreateConnectingMEndPoint(pool.get(), &clientSide, "127.0.0.1", server->GetPort(), SocketSettings{});
    // caller is set inside clientSide.build, so it may be read only once the connection has been
    // added, and then under the handler's lock.
    ASSERT_TRUE(clientSide.WaitAdded(1));
    std::lock_guard lock(clientSide.m);
    ASSERT_NE(caller, nullptr);
    stub = ServiceOf(caller);
  }
  void TearDown() override {
    // The client goes first, which closes the caller's connection; the caller itself lives on
    // until ReleaseOwner, so IsClosed can still be asked. It is null if SetUp stopped early.
    delete client;
    if (caller != nullptr) {
      EXPECT_TRUE(caller->IsClosed());
      caller->ReleaseOwner();
    }
    delete server;
    EXPECT_FALSE(serverSide.lockRuleBroken);
    EXPECT_FALSE(clientSide.lockRuleBroken);
    // Errors of other kinds are let through, since deleting the client breaks off a connection the
    // server still holds.
    for (const EndPointError& e : serverSide.errors) EXPECT_NE(e.kind, CEK_Connect);
  }

  // Declared first so that it is destroyed last, after the service and the handlers that its work
  // refers to.
  PoolPtr pool;
  FakeService service;
  RecordingEndPointHandler serverSide, clientSide;
  MEndPoint* server = nullptr;
  MEndPoint* client = nullptr;
  RmiCaller* caller = nullptr;
  ptr<IReservedSiteIdsService> stub;
};

TEST_F(OverLoopback, ReserveSiteIdReachesTheTargetAndFillsT) {
  int32 t = -1;
  stub.ReserveSiteId(MakeSiteId(5), t);
  // The reply is written into t later, through the reference given to the call. Until this wait
  // returns, t may not be read and must not go out of scope.
  caller->MarkAndWait();
  EXPECT_EQ(t, 100);
  std::lock_guard lock(service.m);
  EXPECT_EQ(service.calls, (std::vector<FakeService::Call>{{true, MakeSiteId(5), 100}}));
}

TEST_F(OverLoopback, UnreserveSiteIdGetsNoReply) {
  stub.UnreserveSiteId(MakeSiteId(1), 7);
  int32 t = -1;
  // Had the first call been answered, this call would have taken its reply.
  stub.ReserveSiteId(MakeSiteId(2), t);
  caller->MarkAndWait();
  // Still the first number: UnreserveSiteId does not advance the fake's counter.
  EXPECT_EQ(t, 100);
  std::lock_guard lock(service.m);
  EXPECT_EQ(service.calls,
            (std::vector<FakeService::Call>{{false, MakeSiteId(1), 7}, {true, MakeSiteId(2), 100}}));
}

TEST_F(OverLoopback, MarkAndWaitAfterAThousandCallsReturnsWithEveryReplyIn) {
  // Sized in advance, because each pending reply writes into its own element; growing the vector
  // during the calls would move them.
  std::vector<int32> t(1000, -1);
  for (int32 i = 0; i < 1000; ++i) stub.ReserveSiteId(MakeSiteId(i), t[size_t(i)]);
  caller->MarkAndWait();
  EXPECT_TRUE(caller->ReachedMark());
  // Replies must meet their calls in order: call 0 gets 100 and call 999 gets 1099.
  for (int32 i = 0; i < 1000; ++i) ASSERT_EQ(t[size_t(i)], 100 + i);
}

TEST(OvWorkingSetIpcModule, RegistersOnceItsInterfaceAndBothFactoriesUnderItsName) {
  RegisterOvWorkingSetIpcModule();
  // The second call must change nothing; the checks below hold for a module registered twice.
  RegisterOvWorkingSetIpcModule();
  const ReflectedInterface* i = ReflectedInterfaceRegistry::Find("orvo::IReservedSiteIdsService");
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i, &IReservedSiteIdsService::GetReflectedInterface());
  ASSERT_EQ(i->NumMethods, 2);
  // The order matters beyond the names: a method's index is the channel its calls travel on, so
  // swapping the two would change the messages.
  EXPECT_STREQ(i->Methods[0].Name, "ReserveSiteId");
  EXPECT_STREQ(i->Methods[1].Name, "UnreserveSiteId");
  EXPECT_NE(StubFactoryRegistry::Instance().Find("orvo::IReservedSiteIdsService"), nullptr);
  EXPECT_NE(SkeletonFactoryRegistry::Instance().Find("orvo::IReservedSiteIdsService"), nullptr);
  // The sessions' types.
  EXPECT_STREQ(FindReflectedClass("orvo::MwsipcSession").Name, "orvo::MwsipcSession");
  EXPECT_STREQ(FindReflectedClass("orvo::WsipcHostInfo").Name, "orvo::WsipcHostInfo");
  EXPECT_NE(ReflectedInterfaceRegistry::Find("orvo::IMwsipcSessionHandler"), nullptr);
  // The modules it builds on: the replication engine's types and ovRmi.
  EXPECT_STREQ(FindReflectedClass("orvo::VectorTime").Name, "orvo::VectorTime");
  EXPECT_STREQ(FindReflectedClass("orvo::RmiCaller").Name, "orvo::RmiCaller");
}

}  // namespace
}  // namespace orvo::test
