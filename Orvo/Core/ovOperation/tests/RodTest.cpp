// Objects replicated on demand: their encoding, the reader and writer of
// single objects, and the sessions that upload them to custodians and fetch
// them when a reference is followed.
#include <gtest/gtest.h>

#include <pthread.h>

#include <set>
#include <string>

#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/RodObjects.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovOperation/tests/RodTestSites.h"
#include "ovPersistStore/OvPersistStoreModule.h"

namespace orvo::test {
namespace {

using namespace replicatest;

// The tests take 900 and up for guids of their own, well clear of the low numbers that ids_ counts
// up from the same base.
Guid Id(uint32 n) {
  Guid g;
  g.Data1 = 0x40000000u + n;
  return g;
}

class RodTest : public ::testing::Test {
 protected:
  // Runs once for the suite. CountingRod is entered under the very name its class record bears,
  // because a reader finds the class by the name in the bytes.
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    RegisterOvOperationModule();
    RegisterTypes_ovReplicaModel();
    ReflectedClassRegistry::Get().Insert("orvo::test::CountingRod", &CountingRod::Record());
  }
  // The counters are static and outlive a test, so without this reset the exact counts expected
  // below would include objects of earlier tests.
  void SetUp() override {
    CountingRod::createdLocally = 0;
    CountingRod::createdByPeers = 0;
  }
  // Closing sets the session pointers to null, so the second CloseAll, from the destructor of
  // RodSites, passes over them.
  void TearDown() override { sites_.CloseAll(); }

  // Encodes one resident object under the site's lock. The writer remembers the spaces and class
  // names it has sent, so the bytes depend on what went through w before, and a reader must take
  // them in the same order.
  static Bytes Encode(Site& s, RodWriter& w, OID oid) {
    AtSite at(s);
    const ptr<IPersistable> o = s.space->BindObjectIfMemoryResident(oid);
    // EXPECT rather than ASSERT, since a fatal assertion cannot return from a function with a
    // result.
    EXPECT_TRUE(o);
    return WriteToBytes([&](Archive& ar) { w.SerialiseObject(ar, o); });
  }
  // The cast is unchecked: a non-null argument must be a CountingRod.
  static std::string DataOf(ptr<IPersistable> o) {
    return o ? static_cast<CountingRod*>(o.Object)->data : std::string("(none)");
  }

  // Declared before sites_, so it is constructed first and destroyed after the sites.
  NumberedIdentifiers ids_{Id(0).Data1};  // Id(1), Id(2), ...
  RodSites sites_;
};

// ---------------------------------------------------------------------------
// One object at a time

TEST_F(RodTest, AnObjectTravelsWithItsSpaceAndARepeatedClassNameCostsOneByte) {
  Site& a = sites_.AddSite(true);
  Site& b = sites_.AddSite(true);
  const OID first = RodSites::NewRod(a, "first");
  const OID second = RodSites::NewRod(a, "second");
  ASSERT_EQ(first.high, second.high);
  // Numbers below 128 take one byte in the compact encoding, which is what lets the expected bytes
  // below be written as single octets.
  ASSERT_LT(second.low, 128u);
  ASSERT_LT(second.high, 128u);

  RodWriter* w = a.machine->CreateRodWriter();
  const Bytes one = Encode(a, *w, first);
  const Bytes two = Encode(a, *w, second);
  w->Close();

  const std::string name = "orvo::test::CountingRod";
  // Ten bytes in all: the space's number, the object's low number, 1 for class slot 0 (a slot is
  // sent as its index plus one, 0 meaning that a name follows), the length 6 and the six letters.
  EXPECT_EQ(two, Concat({Bytes{static_cast<octet>(second.high), static_cast<octet>(second.low), 1, 6},
                         Bytes{'s', 'e', 'c', 'o', 'n', 'd'}}))
      << "the space was announced with the first object, and the class name is cache slot 0";
  EXPECT_EQ(one[0], OidHighWriter::kAnnouncement);
  // Marker, the sender's number for the space, the 16 bytes of its guid and the low number make 19
  // bytes. The class follows at offset 19 as 0 for a new name and then its length, 23.
  const std::size_t oidBytes = 1 + 1 + 16 + 1;
  EXPECT_EQ(Bytes(one.begin() + oidBytes, one.begin() + oidBytes + 2), (Bytes{0, static_cast<octet>(name.size())}));

  // One reader takes both encodings in order: the second is readable only with the space and the
  // class name learned from the first.
  RodReader* r = b.machine->CreateRodReader();
  ptr<IPersistable> got;
  {
    AtSite at(b);
    EXPECT_TRUE(r->DeserialiseObject(ArchiveOf(one), got).AtEnd());
    EXPECT_EQ(DataOf(got), "first");
    const ptr<IPersistable> gotTwo = [&] {
      ptr<IPersistable> o;
      EXPECT_TRUE(r->DeserialiseObject(ArchiveOf(two), o).AtEnd());
      return o;
    }();
    EXPECT_EQ(DataOf(gotTwo), "second");
    EXPECT_EQ(GetOid(gotTwo).low, second.low);
  }
  r->Close();
  EXPECT_EQ(CountingRod::createdByPeers, 2);
  // LocalHigh allocates a number if the site has none, so a non-zero answer alone proves little;
  // the comparison with the OID of the object read is the real check.
  const OidHigh atB = RodSites::LocalHigh(b, a, first.high);
  EXPECT_NE(atB, 0u);
  EXPECT_EQ(GetOid(got), (OID{first.low, atB})) << "the sender's space by its guid, in the receiver's numbering";

  // Read again by a new reader: the OID is taken, and its object stays.
  RodReader* again = b.machine->CreateRodReader();
  {
    AtSite at(b);
    ptr<IPersistable> o;
    // A new reader knows no spaces or class slots, so only the first encoding, which spells out
    // both, can be read again.
    EXPECT_TRUE(again->DeserialiseObject(ArchiveOf(one), o).AtEnd());
    EXPECT_EQ(o.Object, got.Object) << "the resident object is answered";
  }
  again->Close();
  EXPECT_EQ(CountingRod::createdByPeers, 2) << "no OnCreate for an object already held";
}

TEST_F(RodTest, TheReaderRefusesWhatNoPeerMaySend) {
  Site& a = sites_.AddSite(true);
  Site& b = sites_.AddSite(true);
  const OID own = RodSites::NewRod(b, "mine");
  const OID foreign = RodSites::NewRod(a, "theirs");
  RodWriter* wa = a.machine->CreateRodWriter();
  RodWriter* wb = b.machine->CreateRodWriter();
  const Bytes theirs = Encode(a, *wa, foreign);
  const Bytes mine = Encode(b, *wb, own);
  wa->Close();
  wb->Close();
  OidSpaceGuid g = RodSites::GuidOf(a, foreign.high);
  // A well-formed OID for the handmade cases: the marker, 7 as the sender's number for the space,
  // the guid of A's space and the low number 5. What follows it is then the only fault.
  const Bytes oid = Concat({Bytes{255, 7}, RawBytesOf(g), Bytes{5}});
  // Puts a class sent by name between that OID and the body. The length is cast to one octet, so
  // names must stay shorter than 128.
  const auto named = [&](const std::string& cls, Bytes body) {
    return Concat({oid, Bytes{0, static_cast<octet>(cls.size())}, Bytes(cls.begin(), cls.end()), body});
  };
  // Each case breaks one thing. The null OID replaces the 19 OID bytes of a good encoding and
  // keeps the rest; the short body promises 6 bytes and has 4; the class byte 3 means slot 2,
  // which a new reader has not filled.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"an OID in the receiver's own space of such objects", mine},
      {"a null OID", Concat({Bytes{0}, Bytes(theirs.begin() + 19, theirs.end())})},
      {"a class not replicated on demand", named("orvo::replicatest::RItem", {0, 0, 0})},
      {"an unknown class", named("orvo::test::NoSuchClass", {0})},
      {"a body cut short", Bytes(theirs.begin(), theirs.end() - 2)},
      {"a class slot never filled", Concat({oid, Bytes{3, 0}})},
  };
  for (const Case& c : cases) {
    // A new reader for each case, so that no space or class name learned in one case can change
    // the outcome of the next.
    RodReader* r = b.machine->CreateRodReader();
    {
      AtSite at(b);
      ptr<IPersistable> o;
      EXPECT_THROW(r->DeserialiseObject(ArchiveOf(c.bytes), o), IException) << c.what;
      EXPECT_FALSE(o) << c.what;
    }
    r->Close();
  }
  EXPECT_EQ(CountingRod::createdByPeers, 0);
  // This is the OID of the case cut short, which is valid up to its body and so comes closest to
  // leaving an object behind.
  EXPECT_FALSE(RodSites::Find(b, OID{foreign.low, RodSites::LocalHigh(b, a, foreign.high)}))
      << "nothing was entered";
}

// ---------------------------------------------------------------------------
// Sessions

TEST_F(RodTest, HelloComesFirstThenTheAllocatorSpacesThenTheQueuedRequests) {
  Site& n = sites_.AddSite(false);
  Site& c = sites_.AddSite(true);
  // The guid belongs to neither site, so nobody can answer the requests and they stay outstanding
  // throughout the test.
  const OidHigh space = RodSites::LearnRodSpace(n, Id(900));
  {
    AtSite at(n);
    // Queued before there is a session, out of order and with 4 twice: the session must pick them
    // up when it is created, and send two, not three.
    n.machine->AddRodRequest(OID{4, space});
    n.machine->AddRodRequest(OID{2, space});
    n.machine->AddRodRequest(OID{4, space});
  }
  Link& l = sites_.Connect(n, c);
  EXPECT_EQ(l.a.notifier.Count(), 1) << "told once, for the first request queued";
  // Each call writes at most one message, so three succeed for hello, allocator spaces and
  // requests, and the fourth finds nothing.
  ASSERT_TRUE(RodSites::Send(l.a, l.b));
  ASSERT_TRUE(RodSites::Send(l.a, l.b));
  ASSERT_TRUE(RodSites::Send(l.a, l.b));
  EXPECT_FALSE(RodSites::Send(l.a, l.b));
  ASSERT_TRUE(RodSites::Send(l.b, l.a));
  ASSERT_EQ(l.b.inbox.size(), 3u);
  EXPECT_EQ(l.b.inbox[0], (Bytes{MSG_HEADER_HELLO, 0})) << "a non-custodian's hello";
  EXPECT_EQ(l.b.inbox[1], (Bytes{MSG_HEADER_ALLOCATOR_OIDHIGHS, 0})) << "no object made yet: no allocation space";
  const Bytes& requests = l.b.inbox[2];
  EXPECT_EQ(Bytes(requests.begin(), requests.begin() + 3), (Bytes{MSG_HEADER_ROD_REQUEST, 2, 255}))
      << "both requests in one message, the space announced";
  EXPECT_EQ(l.a.inbox.front(), (Bytes{MSG_HEADER_HELLO, 1})) << "a custodian's hello";

  while (!l.b.inbox.empty()) RodSites::Deliver(l.b);
  const OidHigh atC = RodSites::LocalHigh(c, n, space);
  {
    AtSite at(c);
    EXPECT_EQ(l.b.session->RequestsReceived(), (std::vector<OID>{{2, atC}, {4, atC}})) << "in ascending order";
  }

  // The same request again, in a message of its own: kept once.
  {
    AtSite at(n);
    // Goes to the session directly, past the machine's own check for requests it already has, so
    // that a repeated request really reaches the peer.
    l.a.session->QueueRodRequest(OID{2, space});
  }
  ASSERT_TRUE(RodSites::Send(l.a, l.b));
  RodSites::Deliver(l.b);
  {
    AtSite at(c);
    EXPECT_EQ(l.b.session->RequestsReceived(), (std::vector<OID>{{2, atC}, {4, atC}}));
  }

  // The machine queues a request on its sessions only when it is new.
  {
    AtSite at(n);
    n.machine->AddRodRequest(OID{4, space});
  }
  EXPECT_FALSE(RodSites::Send(l.a, l.b)) << "asked for already";
  {
    AtSite at(n);
    n.machine->AddRodRequest(OID{6, space});
  }
  ASSERT_TRUE(RodSites::Send(l.a, l.b));
  // The space was announced in the first request message, so its number alone now names it: count
  // 1, space, low number 6.
  EXPECT_EQ(l.b.inbox.back(), (Bytes{MSG_HEADER_ROD_REQUEST, 1, static_cast<octet>(space), 6}));
}

TEST_F(RodTest, MalformedMessagesFailTheLink) {
  Site& n = sites_.AddSite(false);
  Site& c = sites_.AddSite(true);
  Link& l = sites_.Connect(c, n);
  // One session reads all the cases, so their order matters: the case that uses space 7
  // unannounced must stay ahead of the last one, which announces 7.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"an empty message", {}},
      {"a hello cut short", {MSG_HEADER_HELLO}},
      {"bytes after a hello", {MSG_HEADER_HELLO, 0, 0}},
      {"a count beyond the bytes", {MSG_HEADER_ROD_REQUEST, 9, 0}},
      {"a space never announced", {MSG_HEADER_ROD_REQUEST, 1, 7, 1}},
      {"an announcement of an all-zero guid", Concat({Bytes{MSG_HEADER_SUBSCRIPTION_OIDS, 1, 255, 7}, Bytes(16, 0), Bytes{1}})},
      {"an object of an unknown class", Concat({Bytes{MSG_HEADER_ROD_OBJECT, 255, 7}, RawBytesOf(Id(901)), Bytes{1, 0, 1, 'X'}})},
  };
  // The loop's c hides the site c, which is why the site is reached through the link.
  for (const auto& c : cases) {
    AtSite at(*l.a.site);
    EXPECT_THROW(l.a.session->ReadNextMessage(ArchiveOf(c.bytes)), IException) << c.what;
  }
}

TEST_F(RodTest, RequestsPastTheCapFailTheLink) {
  Site& c = sites_.AddSite(true);
  Site& n = sites_.AddSite(false);
  Link& l = sites_.Connect(c, n);
  // Requests in a space announced once, 4,096 to a message.
  const OidSpaceGuid g = Id(902);
  // 0x90 0x00 is the count 4,096 in the two-byte compact form: 0x80 | (4096 >> 8) = 0x90, then the
  // low byte 0.
  Bytes first = Concat({Bytes{MSG_HEADER_ROD_REQUEST, 0x90, 0x00}});
  for (uint32 i = 0; i < 4096; ++i) {
    if (i == 0) {
      first = Concat({first, Bytes{255, 7}, RawBytesOf(g)});
    } else {
      first.push_back(7);
    }
    // Low numbers 0 to 4,095 in the two-byte form, used even where one byte would do: 5 becomes
    // 0x80 0x05 and 4,095 becomes 0x8F 0xFF.
    first.push_back(0x80 | static_cast<octet>(i >> 8));
    first.push_back(static_cast<octet>(i));
  }
  AtSite at(c);
  l.a.session->ReadNextMessage(ArchiveOf(first));
  uint32 next = 4096;
  // Fifteen more messages carry on from 4,096, so no request repeats and the total is 16 * 4,096 =
  // 65,536, exactly the cap.
  for (int m = 1; m < 16; ++m) {
    Bytes more{MSG_HEADER_ROD_REQUEST, 0x90, 0x00};
    for (uint32 i = 0; i < 4096; ++i, ++next) {
      more.push_back(7);
      // From here the three-byte form with the 0xC0 prefix: 4,096 becomes 0xC0 0x10 0x00, and the
      // last number, 65,535, becomes 0xC0 0xFF 0xFF.
      more.push_back(0xC0 | static_cast<octet>(next >> 16));
      more.push_back(static_cast<octet>(next >> 8));
      more.push_back(static_cast<octet>(next));
    }
    l.a.session->ReadNextMessage(ArchiveOf(more));
  }
  EXPECT_EQ(l.a.session->RequestsReceived().size(), RodSession::kMaxRequestsReceived);
  // Low number 5 again, now in one byte. It passes with the list full because duplicates are
  // recognised by value before the cap counts.
  l.a.session->ReadNextMessage(ArchiveOf(Bytes{MSG_HEADER_ROD_REQUEST, 1, 7, 5})) ;
  EXPECT_EQ(l.a.session->RequestsReceived().size(), RodSession::kMaxRequestsReceived) << "a request held already costs nothing";
  // 0xC1 0 0 is 65,536, the first low number not yet held, and so one request too many.
  EXPECT_THROW(l.a.session->ReadNextMessage(ArchiveOf(Bytes{MSG_HEADER_ROD_REQUEST, 1, 7, 0xC1, 0, 0})), DeserialisationException);
}

TEST_F(RodTest, AnEmptyWriteRunsTheAgentOnceMore) {
  Site& c = sites_.AddSite(true);
  Site& n = sites_.AddSite(false);
  Link& l = sites_.Connect(c, n);
  sites_.Pump();
  // The pump itself ends on empty writes, each of which asks for a run; these must finish before
  // the count is taken as the baseline.
  l.a.session->WaitForAgent();
  int64 runs = 0;
  {
    AtSite at(c);
    runs = l.a.session->CleaningRuns();
    Bytes b = WriteToBytes([&](Archive& ar) {
      // The lock is held over both writes, so the agent cannot run between them and the two
      // requests fall together into one run.
      EXPECT_FALSE(l.a.session->WriteNextMessage(ar));
      EXPECT_FALSE(l.a.session->WriteNextMessage(ar));
    });
    EXPECT_TRUE(b.empty());
  }
  // Outside the block above, because the run waited for needs the site's lock.
  l.a.session->WaitForAgent();
  AtSite at(c);
  EXPECT_EQ(l.a.session->CleaningRuns(), runs + 1) << "one run, though asked twice before it ran";
}

TEST_F(RodTest, AnUploadReachesTheCustodianAndAFollowedReferenceFetchesIt) {
  Site& c = sites_.AddSite(true);
  Site& n1 = sites_.AddSite(false);
  Site& n2 = sites_.AddSite(false);
  // N1 and N2 have no link to each other, so whatever N2 receives must have come by way of the
  // custodian.
  Link& up = sites_.Connect(n1, c);
  Link& down = sites_.Connect(n2, c);
  sites_.Pump();

  // N1 makes an object replicated on demand by a local edit.
  CountingRod* made = nullptr;
  RHolder* holder = nullptr;
  {
    AtSite at(n1);
    holder = new RHolder();
    RegisterGcObject(holder->AsIObject());
    // The holder gets its OID in the site's ordinary space, so that the later check on the other
    // object's space tells the two apart.
    n1.space->SetOidHighForOidAllocations(n1.machine->GetWorkingSet().ownOidHigh, false);
    n1.space->MakeObjectPersist(0, holder->AsIPersistable());
    ASSERT_TRUE(n1.space->AddRoot("holder", holder->AsIPersistable()));
  }
  {
    // The new object is not made persistent by hand: the reference from the persistent holder, set
    // in a transaction, has to give it its OID.
    AtSite at(n1, ECSpaceLockMode::Transaction);
    made = new CountingRod();
    made->data = std::string(1000, 'x');
    RegisterGcObject(made->AsIObject());
    holder->SetRef(pref<>(made->AsIPersistable()));
  }
  const OID atN1 = GetOid(made->AsIPersistable());
  ASSERT_FALSE(atN1.IsNull());
  // Although allocations were directed to ownOidHigh above, an object whose class is replicated on
  // demand lands in the space kept for such objects.
  EXPECT_EQ(atN1.high, n1.machine->GetWorkingSet().rodOidHigh);
  sites_.Pump();

  // The low number is the same at every site; only the space's number is translated.
  const OID atC{atN1.low, RodSites::LocalHigh(c, n1, atN1.high)};
  EXPECT_EQ(DataOf(RodSites::Find(c, atC)), made->data) << "uploaded to the custodian";
  {
    AtSite at(n1);
    // The mark is one past the newest object the peer is known to hold.
    EXPECT_EQ(up.a.session->PeerNextOid(atN1.high), atN1.low + 1) << "the custodian holds it now";
  }
  EXPECT_EQ(CountingRod::createdByPeers, 1);

  // N2 learns of the space (a delta would tell it) and follows a reference.
  const OidHigh space = RodSites::LearnRodSpace(n2, RodSites::GuidOf(n1, atN1.high));
  const OID atN2{atN1.low, space};
  // Read before the bind: the notification may come at once, and a count taken after it would make
  // the wait below hang.
  const int told = down.a.notifier.Count();
  {
    AtSite at(n2);
    EXPECT_EQ(n2.space->AsyncBind2(atN2).result, EAsyncBindResult::Pending);
  }
  // The store lacks it; the manager asks the sessions.
  down.a.notifier.WaitFor(told + 1);
  {
    AtSite at(n2);
    EXPECT_EQ(n2.machine->GetRodRequests(), (std::set<OID>{atN2}));
  }
  sites_.Pump();
  const ptr<IPersistable> fetched = RodSites::Find(n2, atN2);
  EXPECT_EQ(DataOf(fetched), made->data);
  EXPECT_EQ(CountingRod::createdByPeers, 2) << "OnCreate(false) at the custodian and at N2";
  // Locked only now, since the pump waits for agents that need this lock.
  AtSite at(n2);
  EXPECT_EQ(down.a.session->PeerNextOid(space), atN1.low + 1) << "an object from a custodian raises the mark";
  EXPECT_EQ(n2.space->AsyncBind2(atN2).result, EAsyncBindResult::Bound);
}

TEST_F(RodTest, ANonCustodianKeepsOnlyTheObjectsItAskedFor) {
  Site& c = sites_.AddSite(true);
  Site& n = sites_.AddSite(false);
  Link& l = sites_.Connect(n, c);
  sites_.Pump();
  // No pump follows, so the only messages N reads from here on are the two made by hand below.
  const OID atC = RodSites::NewRod(c, "offered");
  // The same object twice, as the custodian's session would write it.
  RodWriter* w = c.machine->CreateRodWriter();
  // Only this first message announces the space and spells out the class name. The second refers
  // back to both, so the session must learn them even from an object it drops.
  const Bytes first = Concat({Bytes{MSG_HEADER_ROD_OBJECT}, Encode(c, *w, atC)});
  const Bytes again = Concat({Bytes{MSG_HEADER_ROD_OBJECT}, Encode(c, *w, atC)});
  w->Close();
  const OID atN{atC.low, RodSites::LocalHigh(n, c, atC.high)};
  l.a.inbox.push_back(first);
  RodSites::Deliver(l.a);
  EXPECT_FALSE(RodSites::Find(n, atN)) << "not asked for: dropped";
  {
    AtSite at(n);
    EXPECT_EQ(l.a.session->PeerNextOid(atN.high), atN.low + 1) << "the custodian holds it all the same";
    n.machine->AddRodRequest(atN);
  }
  l.a.inbox.push_back(again);
  RodSites::Deliver(l.a);
  EXPECT_EQ(DataOf(RodSites::Find(n, atN)), "offered") << "asked for: entered";
  // The dropped object does not count: only the delivery that was asked for ran OnCreate.
  EXPECT_EQ(CountingRod::createdByPeers, 1);
}

TEST_F(RodTest, TwoCustodiansMirrorAnUpload) {
  Site& c1 = sites_.AddSite(true);
  Site& c2 = sites_.AddSite(true);
  Site& n = sites_.AddSite(false);
  // A chain from N to C1 to C2: with no link to N, C2 can get the object only if C1 passes it on.
  sites_.Connect(c1, c2);
  sites_.Connect(n, c1);
  sites_.Pump();
  const OID atN = RodSites::NewRod(n, "shared");
  // The custodians learn of the space as a delta would tell them.
  const OidSpaceGuid g = RodSites::GuidOf(n, atN.high);
  const OidHigh h1 = RodSites::LearnRodSpace(c1, g);
  const OidHigh h2 = RodSites::LearnRodSpace(c2, g);
  sites_.Pump();
  EXPECT_EQ(DataOf(RodSites::Find(c1, OID{atN.low, h1})), "shared");
  EXPECT_EQ(DataOf(RodSites::Find(c2, OID{atN.low, h2})), "shared") << "passed on to the other custodian";
  EXPECT_EQ(CountingRod::createdByPeers, 2);
  // Nothing travels back: each side knows what the other holds.
  EXPECT_EQ(sites_.Pump(), 0);
}

TEST_F(RodTest, ClosingASessionWaitsForItsAgentAndIsRefusedUnderTheLock) {
  Site& c = sites_.AddSite(true);
  Site& n = sites_.AddSite(false);
  Link& l = sites_.Connect(n, c);
  sites_.Pump();
  (void)RodSites::NewRod(n, "x");
  // The run that queued the object told the connection from the pool.
  sites_.Pump();
  // Every run ended: no worker bears a task's name.
  sites_.WaitForAgents();
  // A thread's name holds 15 characters and a terminating null, so the expected name is cut to
  // "Clean RodSessio".
  EXPECT_EQ(l.a.notifier.LastThreadName(), std::string("Clean RodSession agent").substr(0, 15));
  char name[16] = {};
  pthread_getname_np(l.a.notifier.LastThread(), name, sizeof name);
  EXPECT_EQ(std::string(name), std::string("Unnamed ThreadPool Thread").substr(0, 15)) << "the pool's name again";

  {
    AtSite at(n);
    // Close waits for the agent and the agent needs the lock held here, so waiting would never
    // end; it throws instead, and the session stays usable for the calls below.
    EXPECT_THROW(l.a.session->Close(), ProgrammingErrorException);
    // A run posted now waits for the lock held here.
    l.a.session->InvalidateAgent();
  }
  // With the lock released, the run posted above can finish, and Close returns only after it.
  l.a.session->Close();
  // Cleared so that TearDown does not close the session a second time.
  l.a.session = nullptr;
  AtSite at(n);
  EXPECT_TRUE(n.machine->GetRodSessions().empty());
}

}  // namespace
}  // namespace orvo::test
