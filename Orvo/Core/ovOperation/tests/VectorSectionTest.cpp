// The vector section of delta messages between working sets: edits of
// strings and vectors at two sites converge, the listeners of the receiving
// site hear of every element inserted or erased, and malformed records are
// refused before anything changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "ovObject/FieldNotification.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovOperation/tests/DeltaSites.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace {

using namespace replicatest;

// Logs the edits the engine applies ("+i,n" inserted, "-i,n" erased) to one
// field.
class RemoteEditLog : public IObjectBaseMixin<RemoteEditLog> {
 public:
  ptr<IVectorFieldNotifications> AsVector() { return {this, &Table()}; }
  void Watch(const void* field) {
    field_ = field;
    log.clear();
    endsAt.clear();
    localEnds = 0;
  }
  std::vector<std::string> log;
  // For each end of a merge's notifications, how many edits it had heard
  // of by then; and the ends of local edits.
  std::vector<std::size_t> endsAt;
  int32 localEnds = 0;

 private:
  static void Note(void* p, bool localOp, FieldAddress fa, char what, ssize32 i1, ssize32 i2) {
    RemoteEditLog& self = *static_cast<RemoteEditLog*>(p);
    if (localOp || fa != self.field_) return;
    self.log.push_back(what + std::to_string(i1) + "," + std::to_string(i2 - i1));
  }
  static void OnInsert(void* p, bool local, ptr<IObject>, const Path&, FieldAddress fa, ssize32 i1, ssize32 i2) {
    Note(p, local, fa, '+', i1, i2);
  }
  static void OnErase(void* p, bool local, ptr<IObject>, const Path&, FieldAddress fa, ssize32 i1, ssize32 i2) {
    Note(p, local, fa, '-', i1, i2);
  }
  static void OnEnd(void* p, bool local, ptr<IObject>, const Path&, FieldAddress fa) {
    RemoteEditLog& self = *static_cast<RemoteEditLog*>(p);
    if (fa != self.field_) return;
    if (local)
      ++self.localEnds;
    else
      self.endsAt.push_back(self.log.size());
  }
  static const IVectorFieldNotifications::Table& Table() {
    static const IVectorFieldNotifications::Table t{kIObjectTable, &OnInsert, &OnErase, &OnEnd};
    return t;
  }
  const void* field_ = nullptr;
};

// The three kinds of vector field, edited with letters: the string's bytes,
// the numbers' codes, the points' x (y = -x).
struct FieldKind {
  const char* name;
  uint32 index;  // the field's path
  void (*insert)(RHolder* h, int32 at, const std::string& s);
  void (*erase)(RHolder* h, int32 at, int32 n);
  std::string (*text)(const RHolder* h);
  const void* (*address)(RHolder* h);
};

const FieldKind kText{
    "xstring", 3, [](RHolder* h, int32 at, const std::string& s) { h->InsertIntoText(at, s.data(), static_cast<ssize32>(s.size())); },
    [](RHolder* h, int32 at, int32 n) { h->EraseFromText(at, at + n); },
    [](const RHolder* h) {
      const xstring& t = h->GetText();
      return std::string(t.begin(), t.end());
    },
    [](RHolder* h) -> const void* { return &h->GetText(); }};

const FieldKind kNumbers{
    "xvector<int32>", 4,
    [](RHolder* h, int32 at, const std::string& s) {
      std::vector<int32> v(s.begin(), s.end());
      h->InsertIntoNumbers(at, v.data(), static_cast<ssize32>(v.size()));
    },
    [](RHolder* h, int32 at, int32 n) { h->EraseFromNumbers(at, n); },
    [](const RHolder* h) {
      std::string s;
      for (int32 x : h->GetNumbers()) s += static_cast<char>(x);
      return s;
    },
    [](RHolder* h) -> const void* { return &h->GetNumbers(); }};

const FieldKind kPoints{
    "xvector<RPoint>", 5,
    [](RHolder* h, int32 at, const std::string& s) {
      std::vector<RPoint> v;
      for (char c : s) v.push_back(RPoint{c, -c});
      h->InsertIntoPoints(at, v.data(), static_cast<ssize32>(v.size()));
    },
    [](RHolder* h, int32 at, int32 n) { h->EraseFromPoints(at, n); },
    [](const RHolder* h) {
      std::string s;
      for (const RPoint& p : h->GetPoints()) s += p.Y == -p.X ? static_cast<char>(p.X) : '?';
      return s;
    },
    [](RHolder* h) -> const void* { return &h->GetPoints(); }};

class VectorSectionTest : public DeltaSitesFixture {
 protected:
  // One direction of a connection: the DeltaRW at each end.
  struct Link {
    Replica* from = nullptr;
    DeltaRW* at = nullptr;    // writes to the peer
    Replica* to = nullptr;
    DeltaRW* peer = nullptr;  // reads what `at` writes
  };

  void SetUp() override {
    DeltaSitesFixture::SetUp();
    AddVectorFieldListener(log_.AsVector());
  }
  void TearDown() override {
    RemoveVectorFieldListener(log_.AsVector());
    DeltaSitesFixture::TearDown();
  }

  // A DeltaRW at r for a peer whose time is peerTime.
  static DeltaRW* Open(Replica& r, const FullVectorTime& peerTime) {
    return Read(r, [&] {
      DeltaRW* rw = r.machine->CreateDeltaRW(AnyInterface{});
      rw->Init(peerTime);
      return rw;
    });
  }
  // A connection from m to n, each end given the other's current time.
  static Link Connect(Replica& m, Replica& n) {
    const FullVectorTime tm = TimeOf(m), tn = TimeOf(n);
    return Link{&m, Open(m, tn), &n, Open(n, tm)};
  }
  // The link's next message, written and read; false when none was written.
  static bool Send(const Link& link) {
    bool wrote = false;
    const Bytes bytes = Read(*link.from, [&] { return WriteToBytes([&](Archive& ar) { wrote = link.at->WriteNextDelta(ar); }); });
    if (!wrote) return false;
    Deliver(*link.to, link.peer, bytes);
    return true;
  }
  static void Deliver(Replica& r, DeltaRW* rw, const Bytes& bytes) {
    Read(r, [&] {
      bool applied = false;
      EXPECT_TRUE(rw->DeserialiseNextDelta(ArchiveOf(bytes), applied).AtEnd());
    });
  }

  // Three replicas sharing a holder made at the first.
  struct Three {
    Replica& a;
    Replica& b;
    Replica& c;
    RHolder* ha;
    RHolder* hb;
    RHolder* hc;
  };
  Three ThreeSharing() {
    Replica& a = AddReplica();
    Replica& b = AddReplica();
    Replica& c = AddReplica();
    RHolder* ha = NewHolder(a);
    return {a, b, c, ha, ShareHolder(a, ha, b), ShareHolder(a, ha, c)};
  }

  static std::string Text(const FieldKind& k, Replica& r, RHolder* h) {
    return Read(r, [&] { return k.text(h); });
  }
  // The history the working set holds of a holder's field, or null.
  static VectorInsertionsAndDeletions* History(Replica& r, RHolder* h, uint32 field) {
    return Read(r, [&]() -> VectorInsertionsAndDeletions* {
      auto& map = r.machine->GetCompOps().GetVectorOps().GetMap();
      const auto it = map.Find(FieldId(GetOid(h->AsIPersistable()), Path::MakeIndex(field)));
      return it == map.end() ? nullptr : &it.value();
    });
  }
  // A holder's text history as the runs' SiteIds, GSNs, positions, counts
  // and sequence numbers (site numbers differ from replica to replica).
  static std::vector<std::string> TextRuns(Replica& r, RHolder* h) {
    const VectorInsertionsAndDeletions* history = History(r, h, kText.index);
    std::vector<std::string> out;
    if (history == nullptr) return out;
    Read(r, [&] {
      auto site = [&](int32 n) {
        SiteId id{};
        EXPECT_TRUE(r.machine->GetSiteIdMap().GetSiteId(n, id));
        std::string hex;
        for (std::size_t i = 0; i < sizeof id; ++i) {
          const octet b = reinterpret_cast<const octet*>(&id)[i];
          hex += "0123456789abcdef"[b >> 4];
          hex += "0123456789abcdef"[b & 15];
        }
        return hex;
      };
      for (const InsertionRunValue& v : history->insertions.Values())
        out.push_back("+" + site(v.site) + " " + std::to_string(v.gsn) + " " + std::to_string(v.position) + " " +
                      std::to_string(v.count) + " " + std::to_string(v.seq));
      for (const DeletionRunValue& v : history->deletions.Values())
        out.push_back("-" + site(v.site) + " " + std::to_string(v.gsn) + " " + std::to_string(v.position) + " " +
                      std::to_string(v.count));
      out.push_back("next " + std::to_string(history->insertions.NextSequenceNumber()));
    });
    return out;
  }
  // The number of fields with a vector history.
  static int32 FieldCount(Replica& r) {
    return Read(r, [&] {
      auto& map = r.machine->GetCompOps().GetVectorOps().GetMap();
      int32 n = 0;
      for (auto it = map.begin(); it != map.end(); ++it) ++n;
      return n;
    });
  }

  RemoteEditLog log_;
};

// Concurrent edits at A and B of a field both hold, each site's message
// sent over one connection each way: both end with the expected elements.
TEST_F(VectorSectionTest, ConcurrentEditsConvergeForEveryKindOfElement) {
  struct Change {
    int32 at;
    int32 erase;       // elements erased at `at` first
    std::string text;  // then inserted there
  };
  struct Case {
    const char* what;
    std::string base;
    std::vector<Change> atA, atB;
    std::string expected;
  };
  const Case cases[] = {
      {"inserts at one position: the smaller SiteId's first", "", {{0, 0, "aa"}}, {{0, 0, "bb"}}, "aabb"},
      {"inserts at one position inside", "xy", {{1, 0, "a"}}, {{1, 0, "b"}}, "xaby"},
      {"deletions of the same elements erase once", "abcdef", {{1, 3, ""}}, {{2, 3, ""}}, "af"},
      {"an insert inside a range the other erases", "abcd", {{2, 0, "X"}}, {{1, 2, ""}}, "aXd"},
      {"several transactions at each", "abc", {{3, 0, "de"}, {0, 1, ""}}, {{0, 0, "Z"}, {2, 1, "Q"}}, "ZQcde"},
  };
  Replica& a = AddReplica();  // the smaller SiteId
  Replica& b = AddReplica();
  auto apply = [](Replica& r, RHolder* h, const FieldKind& kind, const std::vector<Change>& changes) {
    for (const Change& c : changes) {
      Edit(r, [&] {
        if (c.erase > 0) kind.erase(h, c.at, c.erase);
        if (!c.text.empty()) kind.insert(h, c.at, c.text);
      });
    }
  };
  for (const FieldKind* kind : {&kText, &kNumbers, &kPoints}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind->name) + ": " + c.what);
      RHolder* ha = NewHolder(a);
      RHolder* hb = ShareHolder(a, ha, b);
      const Link ab = Connect(a, b), ba = Connect(b, a);
      apply(a, ha, *kind, {{0, 0, c.base}});
      Send(ab);
      ASSERT_EQ(Text(*kind, b, hb), c.base);
      apply(a, ha, *kind, c.atA);
      apply(b, hb, *kind, c.atB);
      EXPECT_TRUE(Send(ab));
      EXPECT_TRUE(Send(ba));
      EXPECT_EQ(Text(*kind, a, ha), c.expected);
      EXPECT_EQ(Text(*kind, b, hb), c.expected);
      // A relays B's runs back to B, which holds them and drops them.
      Send(ab);
      Send(ba);
      EXPECT_EQ(Text(*kind, b, hb), c.expected);
      EXPECT_FALSE(Send(ab)) << "nothing is left to send";
      EXPECT_FALSE(Send(ba));
      const VectorInsertionsAndDeletions* atA = History(a, ha, kind->index);
      const VectorInsertionsAndDeletions* atB = History(b, hb, kind->index);
      ASSERT_TRUE(atA && atB);
      EXPECT_EQ(atA->insertions.ElementCount(), atB->insertions.ElementCount());
      EXPECT_EQ(atA->deletions.ElementCount(), atB->deletions.ElementCount());
    }
  }
}

// What B's listeners hear of A's edits: each stretch inserted or erased,
// with live indices; elements A inserted and erased again are never heard of.
TEST_F(VectorSectionTest, ListenersHearOfEveryElementShownOrErased) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  const Link ab = Connect(a, b);
  log_.Watch(kText.address(hb));

  Edit(a, [&] { ha->InsertIntoText(0, "xyz", 3); });
  Edit(a, [&] { ha->EraseFromText(1, 2); });
  Send(ab);
  EXPECT_EQ(Text(kText, b, hb), "xz");
  EXPECT_EQ(log_.log, (std::vector<std::string>{"+0,2"}))
      << "y was erased before B saw it; B held nothing, so A's text came as one insertion";

  log_.log.clear();
  Edit(a, [&] { ha->InsertIntoText(1, "qq", 2); });
  Edit(a, [&] { ha->EraseFromText(1, 3); });
  Send(ab);
  EXPECT_EQ(Text(kText, b, hb), "xz") << "A erased what it inserted";
  EXPECT_TRUE(log_.log.empty()) << "no listener hears of elements never shown";
  const VectorInsertionsAndDeletions* h = History(b, hb, kText.index);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->insertions.ElementCount(), 5) << "the runs entered B's history";
  EXPECT_EQ(h->deletions.ElementCount(), 3);

  log_.log.clear();
  Edit(a, [&] { ha->EraseFromText(0, 1); });
  Send(ab);
  EXPECT_EQ(Text(kText, b, hb), "z");
  EXPECT_EQ(log_.log, (std::vector<std::string>{"-0,1"}));
}

// A view hears the end of a merge's notifications once, after all the
// insertions and erasures the merge made in the field; a merge that shows
// nothing new ends nothing, and each local edit ends its own.
TEST_F(VectorSectionTest, EachMergeEndsItsNotificationsOnce) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  const Link ab = Connect(a, b);
  log_.Watch(kText.address(hb));
  Edit(a, [&] { ha->InsertIntoText(0, "abcdef", 6); });
  Send(ab);
  EXPECT_EQ(log_.endsAt, std::vector<std::size_t>{1});

  Edit(a, [&] {
    ha->EraseFromText(0, 1);
    ha->InsertIntoText(2, "XY", 2);
    ha->EraseFromText(5, 6);
  });
  Send(ab);
  EXPECT_EQ(Text(kText, b, hb), "bcXYdf");
  EXPECT_EQ(log_.log.size(), 4u) << "three edits of A's, in one merge";
  EXPECT_EQ(log_.endsAt, (std::vector<std::size_t>{1, 4}));

  Edit(a, [&] { ha->InsertIntoText(0, "q", 1); });
  Edit(a, [&] { ha->EraseFromText(0, 1); });
  Send(ab);
  EXPECT_EQ(log_.endsAt, (std::vector<std::size_t>{1, 4})) << "nothing shown, nothing ended";

  Edit(b, [&] {
    hb->InsertIntoText(0, "L", 1);
    hb->EraseFromText(1, 2);
  });
  EXPECT_EQ(log_.localEnds, 2);
}

// A text typed a keystroke a transaction reaches a site that holds nothing
// of it in one message: the site takes the history as it is (its typed
// runs held as stretches), its listeners hear of one insertion and one end;
// then both sites type and erase at the stretches' edges and inside them,
// and converge.
TEST_F(VectorSectionTest, ATypedHistoryTakenWholeSplitsWhereEitherSiteEditsLater) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  const std::string typed = "the quick brown fox";
  for (std::size_t i = 0; i < typed.size(); ++i)
    Edit(a, [&] { ha->InsertIntoText(static_cast<int32>(i), &typed[i], 1); });
  Edit(a, [&] { ha->EraseFromText(3, 4); });  // "thequick brown fox"
  for (const char* w : {"very ", "lazy "}) {  // each typed at the same place
    for (int32 i = 0; w[i] != 0; ++i) Edit(a, [&] { ha->InsertIntoText(3 + i, &w[i], 1); });
  }
  const Link ab = Connect(a, b);
  log_.Watch(kText.address(hb));
  ASSERT_TRUE(Send(ab));
  EXPECT_EQ(Text(kText, b, hb), Text(kText, a, ha));
  EXPECT_EQ(log_.log, (std::vector<std::string>{"+0,28"}));
  EXPECT_EQ(log_.endsAt, std::vector<std::size_t>{1});
  const VectorInsertionsAndDeletions* h = History(b, hb, kText.index);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(TextRuns(b, hb), TextRuns(a, ha));
  EXPECT_LT(h->insertions.NodeCount(), 6) << "the typed runs are held as a few stretches";

  const Link ba = Connect(b, a);
  // Edges and insides of the stretches, at both sites, concurrently.
  Edit(a, [&] { ha->InsertIntoText(0, "<", 1); });
  Edit(b, [&] { hb->InsertIntoText(3, "|", 1); });
  Edit(b, [&] { hb->InsertIntoText(9, "#", 1); });
  Edit(a, [&] { ha->EraseFromText(6, 8); });
  Edit(b, [&] { hb->EraseFromText(20, 22); });
  Edit(a, [&] { ha->InsertIntoText(static_cast<int32>(typed.size()), "!", 1); });
  while (Send(ab) || Send(ba)) {
  }
  EXPECT_EQ(Text(kText, a, ha), Text(kText, b, hb));
  EXPECT_EQ(TextRuns(a, ha), TextRuns(b, hb));
  EXPECT_EQ(TimeOf(a), TimeOf(b));
}

// C learns A's text from A; then B sends A's run again with its own over a
// connection opened before: C drops the run it holds with its values, and
// B's elements land where B put them.
TEST_F(VectorSectionTest, AReceivedRunTheReceiverHoldsIsDroppedWithItsValues) {
  auto [a, b, c, ha, hb, hc] = ThreeSharing();
  const Link bc = Connect(b, c);  // B takes C to hold nothing
  Edit(a, [&] { ha->InsertIntoText(0, "abc", 3); });
  Send(Connect(a, b));  // through the Init fill
  Send(Connect(a, c));
  Edit(b, [&] { hb->InsertIntoText(1, "XY", 2); });
  log_.Watch(kText.address(hc));
  EXPECT_TRUE(Send(bc));
  EXPECT_EQ(Text(kText, c, hc), "aXYbc");
  EXPECT_EQ(log_.log, (std::vector<std::string>{"+1,2"})) << "only B's run is new to C";
  EXPECT_EQ(History(c, hc, kText.index)->insertions.ElementCount(), 5);
}

// A record of an object B does not hold cannot be applied there: B holds it
// back, and with it the records of the holder B has whose runs came in the
// same transaction (taking them now, and again with the held one, would
// insert them twice). Once B holds the object, the next connection brings
// them all.
TEST_F(VectorSectionTest, RunsOfATransactionHeldBackWaitWithIt) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* unknown = NewHolder(a);
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  ASSERT_LT(GetOid(unknown->AsIPersistable()), GetOid(ha->AsIPersistable())) << "its records come first";
  const Link ab = Connect(a, b);
  const FullVectorTime before = TimeOf(b);
  Edit(a, [&] {
    kPoints.insert(unknown, 0, "pq");
    unknown->InsertIntoText(0, "lost", 4);
    kPoints.insert(ha, 0, "xyz");
    ha->InsertIntoText(0, "kept", 4);
  });
  EXPECT_TRUE(Send(ab));
  EXPECT_EQ(Text(kText, b, hb), "");
  EXPECT_EQ(Text(kPoints, b, hb), "");
  EXPECT_EQ(FieldCount(b), 0);
  EXPECT_EQ(TimeOf(b), before);

  RHolder* unknownAtB = ShareHolder(a, unknown, b);
  FullDuplexSync(a.machine, b.machine);
  EXPECT_EQ(Text(kText, b, hb), "kept");
  EXPECT_EQ(Text(kPoints, b, hb), "xyz");
  EXPECT_EQ(Text(kText, b, unknownAtB), "lost");
  EXPECT_EQ(TimeOf(b), TimeOf(a));
}

// Through the in-process exchange: each sync gives both sides what the
// other has, and concurrent edits of a text converge.
// The SiteIds a cache holds, from the least to the most recently used: the
// order in which entering new ones would evict them.
std::vector<SiteId> ByRecency(SiteIdCache cache) {
  const int32 held = cache.Count();
  uint32 made = 0;
  auto another = [&made] {
    SiteId id;
    id.Data1 = 0xFFFF0000u + made++;
    return id;
  };
  while (cache.Count() < SiteIdCache::kCapacity) cache.Insert(another());
  std::vector<SiteId> out;
  for (int32 i = 0; i < held; ++i) {
    out.push_back(cache.At(cache.LeastRecent()));
    cache.Insert(another());
  }
  return out;
}

// A long history from several sites travels in one large record, whose
// runs the receiver decodes once for both of its passes: B ends with A's
// text, and the SiteIds the record put in the connection's cache serve the
// next message by their slots. The record cut short changes nothing.
TEST_F(VectorSectionTest, ALongHistoryOfSeveralSitesArrivesWholeAndTheCacheGoesOn) {
  auto [a, b, c, ha, hb, hc] = ThreeSharing();
  const Link ac = Connect(a, c), ca = Connect(c, a);
  // Keystrokes at the front, each its own run, and at A an erasure now and
  // then.
  auto type = [](Replica& r, RHolder* h, int32 n, char letter) {
    for (int32 i = 0; i < n; ++i) {
      Edit(r, [&] {
        if (letter >= 'a' && i % 7 == 6) kText.erase(h, 1, 1);
        kText.insert(h, 0, std::string(1, static_cast<char>(letter + i % 26)));
      });
    }
  };
  type(a, ha, 200, 'a');
  type(c, hc, 150, 'A');
  Send(ca);
  Send(ac);
  ASSERT_EQ(Text(kText, a, ha), Text(kText, c, hc));
  // The record's last runs are A's (its deletions): reading the runs leaves
  // A's SiteId the most recently used, where the message's time delta left
  // C's.
  ASSERT_GE(History(a, ha, kText.index)->insertions.Values().size(), 300u);

  const Link ab = Connect(a, b);
  bool wrote = false;
  const Bytes message = Read(a, [&] { return WriteToBytes([&](Archive& ar) { wrote = ab.at->WriteNextDelta(ar); }); });
  ASSERT_TRUE(wrote);
  for (const std::size_t cut : {message.size() - 1, message.size() / 2}) {
    const Link fresh = Connect(a, b);
    const Bytes shorter(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(cut));
    Read(b, [&] {
      bool applied = false;
      EXPECT_THROW(fresh.peer->DeserialiseNextDelta(ArchiveOf(shorter), applied), IException) << cut;
    });
    EXPECT_EQ(Text(kText, b, hb), "") << cut;
    EXPECT_EQ(History(b, hb, kText.index), nullptr) << cut;
  }
  // Both ends of the connection keep their SiteId caches alike.
  const auto cachesAgree = [&] {
    const std::vector<SiteId> atA = Read(a, [&] { return ByRecency(ab.at->GetWriterCaches().siteIds); });
    const std::vector<SiteId> atB = Read(b, [&] { return ByRecency(ab.peer->GetReaderCaches().siteIds); });
    EXPECT_EQ(atA.size(), 2u);
    return atA == atB;
  };
  Deliver(b, ab.peer, message);
  EXPECT_EQ(Text(kText, b, hb), Text(kText, a, ha));
  EXPECT_TRUE(cachesAgree());

  type(a, ha, 30, 'n');
  type(c, hc, 30, 'N');
  Send(ca);
  EXPECT_TRUE(Send(ab));
  EXPECT_EQ(Text(kText, b, hb), Text(kText, a, ha));
  EXPECT_EQ(TimeOf(b), TimeOf(a));
  EXPECT_TRUE(cachesAgree());
}

TEST_F(VectorSectionTest, FullDuplexSyncMakesConcurrentTextEditsConverge) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  Edit(a, [&] { ha->InsertIntoText(0, "ace", 3); });
  FullDuplexSync(a.machine, b.machine);
  EXPECT_EQ(Text(kText, b, hb), "ace");
  Edit(a, [&] { ha->InsertIntoText(1, "b", 1); });
  Edit(b, [&] { hb->InsertIntoText(2, "d", 1); });
  Edit(b, [&] { hb->EraseFromText(0, 1); });
  FullDuplexSync(a.machine, b.machine);
  EXPECT_EQ(Text(kText, a, ha), "bcde");
  EXPECT_EQ(Text(kText, b, hb), "bcde");
  EXPECT_EQ(TimeOf(a), TimeOf(b));
}

// A text and a vector edited and then written whole through their setters
// reach the peer as they are here: the whole value is recorded as the edit
// that makes it, which the peer merges with its own concurrent edits.
TEST_F(VectorSectionTest, AValueEditedAndThenWrittenWholeConverges) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  const Link ab = Connect(a, b);
  Edit(a, [&] {
    ha->InsertIntoText(0, "xz", 2);
    kNumbers.insert(ha, 0, "ac");
  });
  Edit(a, [&] {
    ha->InsertIntoText(1, "yy", 2);
    ha->EraseFromText(2, 3);
    kNumbers.insert(ha, 1, "b");
  });
  Edit(a, [&] {
    ha->SetText(xstring("xyz"));
    const int32 abcd[] = {'a', 'b', 'c', 'd'};
    ha->SetNumbers(xvector<int32>(abcd, abcd + 4));
  });
  EXPECT_TRUE(Send(ab));
  EXPECT_EQ(Text(kText, a, ha), "xyz");
  EXPECT_EQ(Text(kText, b, hb), "xyz");
  EXPECT_EQ(Text(kNumbers, b, hb), "abcd");

  // Written whole at A while B edits the same text.
  Edit(a, [&] { ha->SetText(xstring("xYz!")); });
  Edit(b, [&] { hb->InsertIntoText(0, ">", 1); });
  FullDuplexSync(a.machine, b.machine);
  EXPECT_EQ(Text(kText, a, ha), ">xYz!");
  EXPECT_EQ(Text(kText, b, hb), ">xYz!");
  EXPECT_EQ(TimeOf(a), TimeOf(b));
}

// A merge into a value that does not hold what the field's history
// describes keeps within the value and is reported, naming the field.
TEST_F(VectorSectionTest, AValueThatDoesNotMatchItsHistoryIsReported) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  const Link ab = Connect(a, b);
  Edit(a, [&] { ha->InsertIntoText(0, "abc", 3); });
  Send(ab);
  // Behind the engine's back: B's text loses what its history holds.
  Read(b, [&] { const_cast<xstring&>(hb->GetText()).Erase(0, 3); });
  TraceCapture trace;
  Edit(a, [&] { ha->InsertIntoText(3, "d", 1); });
  Send(ab);
  EXPECT_EQ(Text(kText, b, hb), "d");
  EXPECT_NE(trace.Text().find("does not match the field's history"), std::string::npos) << trace.Text();
}

// Hand-made messages from A to B, each holding one vector record of A's
// holder: B refuses the malformed ones, and nothing at B changes.
TEST_F(VectorSectionTest, MalformedVectorRecordsRaiseAndChangeNothing) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  RHolder* ha = NewHolder(a);
  RHolder* hb = ShareHolder(a, ha, b);
  const FieldId text(GetOid(ha->AsIPersistable()), Path::MakeIndex(kText.index));
  const SiteId siteA = SiteOf(a);
  // A message: the vector flag, A's time entry +1, then the record of the
  // field (class name, then body), `twice` again, and the end mark.
  using Body = std::function<void(Archive&, SiteIdCache&)>;
  auto message = [&](const FieldId& field, const char* className, const Body& body, bool twice = false) {
    return Read(a, [&] {
      return WriteToBytes([&](Archive& ar) {
        DeltaWriterCaches caches;
        OidHighWriter oidHighs(&a.machine->GetOidSpaceMap());
        ar.WriteByte(kVectorSection);
        ar.WriteCompactUInt32(1);
        WriteCachedSiteId(ar, caches.siteIds, siteA);
        ar.WriteCompactUInt32(1);
        for (int32 i = twice ? 2 : 1; i > 0; --i) {
          WriteCachedFieldId(ar, caches.fieldIds, oidHighs, field);
          WriteCachedString(ar, caches.strings, className);
          body(ar, caches.siteIds);
        }
        WriteCachedFieldId(ar, caches.fieldIds, oidHighs, FieldId());
      });
    });
  };
  // The runs of A's transaction `gsn` (position, count), then k and the
  // bytes. The message holds A's transaction 0 only.
  using Runs = std::vector<std::pair<uint32, uint32>>;
  auto body = [&](Runs ins, Runs del, uint32 k, std::string values, uint32 gsn = 0) -> Body {
    return [=](Archive& ar, SiteIdCache& sites) {
      ar.WriteCompactUInt32(static_cast<uint32>(ins.size()));  // next sequence number
      ar.WriteCompactUInt32(static_cast<uint32>(ins.size()));
      for (uint32 i = 0; i < ins.size(); ++i) {
        WriteCachedSiteId(ar, sites, siteA);
        for (uint32 x : {gsn, ins[i].first, ins[i].second, i}) ar.WriteCompactUInt32(x);
      }
      ar.WriteCompactUInt32(static_cast<uint32>(del.size()));
      for (auto [p, n] : del) {
        WriteCachedSiteId(ar, sites, siteA);
        for (uint32 x : {gsn, p, n}) ar.WriteCompactUInt32(x);
      }
      ar.WriteCompactUInt32(k);
      ar.WriteBuffer(values.data(), values.size());
    };
  };
  const char* const holder = GetReflectedClass_RHolder().GetName();
  const FieldId count(text.oid, Path::MakeIndex(0)), items(text.oid, Path::MakeIndex(8));
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"a run of count 0", message(text, holder, body({{0, 0}}, {}, 0, ""))},
      {"descending positions", message(text, holder, body({{5, 1}, {1, 1}}, {}, 2, "ab"))},
      {"fewer values than live elements", message(text, holder, body({{0, 2}}, {}, 1, "a"))},
      {"more values than live elements", message(text, holder, body({{0, 3}}, {{1, 1}}, 3, "abc"))},
      {"values cut short", message(text, holder, body({{0, 2}}, {}, 2, "a"))},
      {"a class that is no model class", message(text, "orvo::SiteIdMap", body({{0, 1}}, {}, 1, "a"))},
      {"an unknown class", message(text, "orvo::replicatest::RNothing", body({{0, 1}}, {}, 1, "a"))},
      {"a field that is no vector", message(count, holder, body({{0, 1}}, {}, 1, "a"))},
      {"a vector of references", message(items, holder, body({{0, 1}}, {}, 1, "abcdefgh"))},
      {"the field twice", message(text, holder, body({{0, 1}}, {}, 1, "a"), true)},
      {"an insertion the sender does not hold", message(text, holder, body({{0, 1}}, {}, 1, "a", 1))},
      {"a deletion the sender does not hold", message(text, holder, body({}, {{0, 1}}, 0, "", 1))},
  };
  auto snapshot = [&] {
    return Read(b, [&] {
      FullVectorTime t;
      b.machine->GetVectorTime(t);
      std::string s = kText.text(hb) + "|" + std::to_string(b.machine->GetSiteIdMap().Count()) + "|" +
                      std::to_string(t.Entries().size());
      auto& map = b.machine->GetCompOps().GetVectorOps().GetMap();
      for (auto it = map.begin(); it != map.end(); ++it) s += "|" + std::to_string(it.value().insertions.RunCount());
      return s;
    });
  };
  const std::string before = snapshot();
  const FullVectorTime timeA = TimeOf(a);
  for (const Case& c : cases) {
    EXPECT_THROW(Deliver(b, Open(b, timeA), c.bytes), IException) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
  }
  Deliver(b, Open(b, timeA), message(text, holder, body({{0, 3}}, {{1, 1}}, 2, "ac")));
  EXPECT_EQ(Text(kText, b, hb), "ac") << "the well-formed record applies";
}

}  // namespace
}  // namespace orvo::test
