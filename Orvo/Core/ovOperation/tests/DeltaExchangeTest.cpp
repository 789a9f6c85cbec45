// Delta messages between replicas: their bytes, what each side applies,
// the relay to the other peers, in-process syncs, and malformed messages,
// which raise and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>

#include "ArchiveBytes.h"
#include "CountingNotifier.h"
#include "DeltaSites.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/FieldNotificationListeners.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/SiteIdMap.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace {

using namespace replicatest;

// RHolder's set of plain numbers.
constexpr uint32 kTags = 21;

// The holder's Tags in ascending order.
std::vector<int32> TagsOf(const RHolder* h) {
  std::vector<int32> out;
  for (int32 k = 0; k < 64; ++k)
    if (h->GetTags().Contains(k)) out.push_back(k);
  return out;
}

// Logs the elements the engine inserts ("+k") into one set field and
// erases ("-k") from it.
class RemoteSetLog : public IObjectBaseMixin<RemoteSetLog> {
 public:
  explicit RemoteSetLog(const void* field) : field_(field) {}
  AnyInterface Pair() { return AnyInterface{this, &Table()}; }
  std::vector<std::string> log;

 private:
  static void Note(void* p, bool localOp, const Path& path, FieldAddress fa, char what) {
    RemoteSetLog& self = *static_cast<RemoteSetLog*>(p);
    if (localOp || fa != self.field_ || path.GetSize() != 5) return;
    int32 key = 0;
    ReadInt32(InputArchive(path.GetBytes() + 1, 4), key);
    self.log.push_back(what + std::to_string(key));
  }
  static void OnInsert(void* p, bool local, ptr<IObject>, const Path& path, FieldAddress fa) {
    Note(p, local, path, fa, '+');
  }
  static void OnDelete(void* p, bool local, ptr<IObject>, const Path& path, FieldAddress fa) {
    Note(p, local, path, fa, '-');
  }
  static const ISetFieldNotifications::Table& Table() {
    static const ISetFieldNotifications::Table t{kIObjectTable, &OnInsert, &OnDelete};
    return t;
  }
  const void* field_;
};

class DeltaExchangeTest : public DeltaSitesFixture {
 protected:
  // A and B with one holder, shared.
  void SetUp() override {
    DeltaSitesFixture::SetUp();
    a_ = &AddReplica();
    b_ = &AddReplica();
    ha_ = NewHolder(*a_);
    hb_ = ShareHolder(*a_, ha_, *b_);
  }

  // The star A - B - C, all synced: C shares A's holder (hc), and `only`,
  // another holder of A's, is at C (onlyAtC) but not at B, the hub.
  struct Star {
    Replica& c;
    RHolder* hc;
    RHolder* only;
    RHolder* onlyAtC;
  };
  Star MakeStarWhoseHubLacksAnObject() {
    Replica& c = AddReplica();
    RHolder* hc = ShareHolder(*a_, ha_, c);
    RHolder* only = NewHolder(*a_);
    RHolder* onlyAtC = ShareHolder(*a_, only, c);
    FullDuplexSync(a_->machine, b_->machine);
    FullDuplexSync(b_->machine, c.machine);
    return {c, hc, only, onlyAtC};
  }

  // One direction of a connection: a DeltaRW at each end, each initialised
  // with the other end's current time; the notifier is the far end's.
  struct Link {
    Replica* from;
    Replica* to;
    DeltaRW* writer;
    DeltaRW* reader;
  };
  Link Connect(Replica& from, Replica& to, AnyInterface notifier = {}) {
    Link l{&from, &to, nullptr, nullptr};
    l.writer = Read(from, [&] { return from.machine->CreateDeltaRW(AnyInterface{}); });
    l.reader = Read(to, [&] { return to.machine->CreateDeltaRW(notifier); });
    const FullVectorTime fromTime = TimeOf(from), toTime = TimeOf(to);
    Read(from, [&] { l.writer->Init(toTime); });
    Read(to, [&] { l.reader->Init(fromTime); });
    return l;
  }
  // The next message of the link; empty when none was written.
  static Bytes Write(Link& l) {
    return Read(*l.from, [&] {
      bool wrote = false;
      Bytes b = WriteToBytes([&](Archive& ar) { wrote = l.writer->WriteNextDelta(ar); });
      EXPECT_EQ(wrote, !b.empty());
      return b;
    });
  }
  // Reads a message at the link's far end; whether it applied anything.
  static bool Deliver(Link& l, const Bytes& message) {
    return Read(*l.to, [&] {
      bool applied = false;
      const InputArchive end = l.reader->DeserialiseNextDelta(ArchiveOf(message), applied);
      EXPECT_TRUE(end.AtEnd());
      return applied;
    });
  }

  // What a malformed message must leave as it was.
  static std::string Snapshot(Replica& r, RHolder* h) {
    return Read(r, [&] {
      StringTextWriter w;
      w << "Count " << h->GetCount() << " Title " << h->GetTitle() << " Total " << h->GetTotal() << " Small "
        << int32{h->GetSmall()} << " Tags";
      for (int32 k : TagsOf(h)) w << " " << k;
      w << "\n";
      CompOps& c = r.machine->GetCompOps();
      w << "time";
      for (const auto& [s, g] : c.time.Entries()) w << " " << s << ":" << g;
      w << " ops " << c.operationCount << "\nsites";
      SiteIdMap& sites = r.machine->GetSiteIdMap();
      for (int32 n = 1; n <= sites.Count(); ++n) {
        SiteId id;
        sites.GetSiteId(n, id);
        w << " " << GuidToString(id);
      }
      w << "\n";
      r.machine->GetOidSpaceMap().Print(w);
      w << "\nassignments";
      FieldIdToVdomMap& vdoms = c.GetAssignOps().GetMap();
      for (auto it = vdoms.begin(), end = vdoms.end(); it != end; ++it) {
        w << " ";
        Print(w, it.key());
        for (const auto& [s, g] : it.value().times.Entries()) w << " " << s << ":" << g;
        w << " @" << it.value().site;
      }
      w << "\noffsets";
      FieldIdToOffsetOpsOnInt64FieldMap& offsets = c.GetOffsetOps().GetMap();
      for (auto it = offsets.begin(), end = offsets.end(); it != end; ++it) {
        w << " ";
        Print(w, it.key());
        for (const auto& [s, op] : it.value().Entries()) w << " " << s << ":" << op.gsn << "=" << op.offset;
      }
      w << "\nrod " << static_cast<int32>(c.GetRodOidHighs().Entries().size());
      const xstring s = w.ToXString();
      return std::string(s.begin(), s.end());
    });
  }

  // Inserts key into h's Tags, or erases it, as a local edit: the engine
  // records the element as an assignment of its own.
  static void SetTag(Replica& r, RHolder* h, int32 key, bool present) {
    Edit(r, [&] { present ? h->InsertIntoTags(key) : h->EraseFromTags(key); });
  }

  Replica* a_ = nullptr;
  Replica* b_ = nullptr;
  RHolder* ha_ = nullptr;
  RHolder* hb_ = nullptr;
};

TEST_F(DeltaExchangeTest, AnAssignmentTravelsInlineFirstThenByCacheSlots) {
  Link l = Connect(*a_, *b_);
  EXPECT_TRUE(Write(l).empty()) << "right after Init both hold the same";
  Edit(*a_, [&] { ha_->SetCount(7); });
  const Bytes first = Write(l);

  const SiteId site = SiteOf(*a_);
  const OID oid = GetOid(ha_->AsIPersistable());
  OidSpaceGuid guid;
  Read(*a_, [&] { return a_->machine->GetOidSpaceMap().FindOidSpaceGuid(oid.high, guid); });
  const std::string cls = "orvo::replicatest::RHolder";
  const Bytes expectedFirst = Concat({
      {0x02},                                                  // flags: assignments
      {0x01, 0x00}, RawBytesOf(site), {0x01},                  // time delta: A +1, A inline
      {0x00, 0xFF}, Compact(oid.high), RawBytesOf(guid),       // FieldId inline, its space announced
      Compact(oid.low), {0x01, 0x00},                          // OidLow, path {0}
      {0x00}, Compact(static_cast<uint32>(cls.size())), Text(cls),  // class inline
      {0x01, 0x01, 0x01, 0x01},                                // Vdom: one entry A:1, site A (slot 0)
      {0x07, 0x00, 0x00, 0x00},                                // the int32
      {0x00, 0x00, 0x00},                                      // end: the null FieldId inline
  });
  EXPECT_EQ(first, expectedFirst);
  EXPECT_TRUE(Deliver(l, first));
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetCount(); }), 7);

  Edit(*a_, [&] { ha_->SetCount(9); });
  const Bytes second = Write(l);
  EXPECT_EQ(second, (Bytes{0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x09, 0x00, 0x00, 0x00, 0x02}));
  EXPECT_TRUE(Deliver(l, second));
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetCount(); }), 9);
  EXPECT_EQ(TimeOf(*b_), TimeOf(*a_));
  EXPECT_FALSE(Read(*b_, [&] { return b_->machine->ApplyingRemoteOperation(); }));
}

// Init puts every vector of values and every vector of references with a
// history into the collections, whose records leave out what the peer
// holds. A peer that holds everything is sent nothing, and the collections
// stay: the message after one assignment carries the object, assignment
// and vector sections, the two vector sections with their end marks alone,
// and the null FieldId takes the cache's first slot.
TEST_F(DeltaExchangeTest, TheMessageAfterInitAndOneAssignmentCarriesTheSectionsInitFilled) {
  Edit(*a_, [&] {
    auto* item = new RItem();
    RegisterGcObject(item->AsIObject());
    const cref<RItem> ref(item);
    ha_->InsertIntoItems(0, &ref, 1);
  });
  Edit(*a_, [&] {
    const int32 n = 5;
    ha_->InsertIntoNumbers(0, &n, 1);
  });
  FullDuplexSync(a_->machine, b_->machine);
  ASSERT_EQ(TimeOf(*a_), TimeOf(*b_));
  Link l = Connect(*a_, *b_);
  EXPECT_TRUE(Write(l).empty()) << "right after Init both hold the same";
  EXPECT_TRUE(Write(l).empty()) << "and again";
  Edit(*a_, [&] { ha_->SetCount(7); });
  const SiteId site = SiteOf(*a_);
  const GSN gsn = TimeOf(*a_).Get(site);
  const OID oid = GetOid(ha_->AsIPersistable());
  OidSpaceGuid guid;
  Read(*a_, [&] { return a_->machine->GetOidSpaceMap().FindOidSpaceGuid(oid.high, guid); });
  const std::string cls = "orvo::replicatest::RHolder";
  const Bytes first = Write(l);
  const Bytes expectedFirst = Concat({
      {0x0B},                                                  // flags: objects, assignments, vectors
      {0x01, 0x00}, RawBytesOf(site), Compact(static_cast<uint32>(gsn)),  // time delta: A's whole entry
      {0x00},                                                  // creations: none
      {0x00, 0x00, 0x00},                                      // reference vectors: the null FieldId inline
      {0x01},                                                  // reference fields: the null FieldId, slot 0
      {0x00},                                                  // object placements: none
      {0x00},                                                  // set placements: none
      {0x00, 0xFF}, Compact(oid.high), RawBytesOf(guid),       // FieldId inline, its space announced
      Compact(oid.low), {0x01, 0x00},                          // OidLow, path {0}
      {0x00}, Compact(static_cast<uint32>(cls.size())), Text(cls),  // class inline
      {0x01, 0x01}, Compact(static_cast<uint32>(gsn)), {0x01},  // Vdom: A's entry, site A
      {0x07, 0x00, 0x00, 0x00},                                // the int32
      {0x01},                                                  // end: the null FieldId, slot 0
      {0x01},                                                  // vectors: the null FieldId, slot 0
  });
  EXPECT_EQ(first, expectedFirst);
  EXPECT_TRUE(Deliver(l, first));
  Edit(*a_, [&] { ha_->SetCount(9); });
  const Bytes second = Write(l);
  EXPECT_EQ(second, Concat({{0x02, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01},
                            Compact(static_cast<uint32>(gsn + 1)),
                            {0x01, 0x09, 0x00, 0x00, 0x00, 0x01}}));
  EXPECT_TRUE(Deliver(l, second));
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetCount(); }), 9);
  EXPECT_EQ(TimeOf(*b_), TimeOf(*a_));
}

TEST_F(DeltaExchangeTest, ConcurrentAssignmentsEndWithTheLaterVdomOnBothSites) {
  struct Case {
    int32 editsAtA, editsAtB;
  };
  // The Vdom of more transactions of the greater site orders later; equal
  // counts leave it to the SiteIds.
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{1, 3}}) {
    for (int32 i = 0; i < c.editsAtA; ++i) Edit(*a_, [&] { ha_->SetTitle(xstring("a") + xstring(std::to_string(i).c_str())); });
    for (int32 i = 0; i < c.editsAtB; ++i) Edit(*b_, [&] { hb_->SetTitle(xstring("b") + xstring(std::to_string(i).c_str())); });
    FullDuplexSync(a_->machine, b_->machine);
    const xstring atA = Read(*a_, [&] { return ha_->GetTitle(); });
    const xstring atB = Read(*b_, [&] { return hb_->GetTitle(); });
    EXPECT_EQ(atA, atB) << c.editsAtA << " " << c.editsAtB;
    EXPECT_EQ(TimeOf(*a_), TimeOf(*b_));
    const FieldId title(GetOid(ha_->AsIPersistable()), Path::MakeIndex(1));
    const auto vdomAt = [&](Replica& r, RHolder* h) {
      return Read(r, [&] {
        FieldIdToVdomMap& m = r.machine->GetCompOps().GetAssignOps().GetMap();
        const FieldId f(GetOid(h->AsIPersistable()), title.path);
        FullVectorTime full;
        r.machine->GetSiteIdMap().MakeFullVectorTime(full, m.Find(f).value().times);
        return full;
      });
    };
    EXPECT_EQ(vdomAt(*a_, ha_), vdomAt(*b_, hb_));
  }
}

// Two sites write different members of one element of a DynArray past its
// end: each write names its member alone, so both hold at both sites, and
// the array grows there as it grew where it was written.
TEST_F(DeltaExchangeTest, MembersOfOneArrayElementWrittenApartBothHold) {
  Edit(*a_, [&] { ha_->SetSlotsAt_Size(3, 40); });
  Edit(*b_, [&] { hb_->SetSlotsAt_Text(3, xstring("b")); });
  FullDuplexSync(a_->machine, b_->machine);
  for (auto [r, h] : {std::pair{a_, ha_}, std::pair{b_, hb_}}) {
    Read(*r, [&] {
      ASSERT_EQ(h->GetSlots().Count(), 4);
      for (int32 i = 0; i < 3; ++i) EXPECT_TRUE(h->GetSlotsAt(i) == RLabel{}) << i;
      EXPECT_EQ(h->GetSlotsAt(3).Size, 40);
      EXPECT_TRUE(h->GetSlotsAt(3).Text == xstring("b"));
    });
  }
  EXPECT_EQ(TimeOf(*a_), TimeOf(*b_));
}

TEST_F(DeltaExchangeTest, OffsetsAddUpAtBothSitesAndARepeatedTotalAddsNothing) {
  Offset(*a_, ha_, 11, 5);
  Offset(*b_, hb_, 11, 7);
  Offset(*a_, ha_, 12, 30000);
  Offset(*b_, hb_, 12, 30000);
  FullDuplexSync(a_->machine, b_->machine);
  EXPECT_EQ(Read(*a_, [&] { return ha_->GetTotal(); }), 12);
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetTotal(); }), 12);
  EXPECT_EQ(Read(*a_, [&] { return ha_->GetSmall(); }), int16(-5536)) << "an int16 wraps";
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetSmall(); }), int16(-5536));

  // A writer that takes the peer to know nothing sends every total again:
  // nothing changes.
  const std::string before = Snapshot(*b_, hb_);
  Link l = Connect(*a_, *b_);
  Read(*a_, [&] { l.writer->Init(FullVectorTime()); });
  const Bytes again = Write(l);
  ASSERT_FALSE(again.empty());
  EXPECT_FALSE(Deliver(l, again));
  EXPECT_EQ(Snapshot(*b_, hb_), before);
}

TEST_F(DeltaExchangeTest, ConcurrentSetElementEditsConvergeByEachElementsVdom) {
  // Each case has keys of its own: `before` is present at both sites, then
  // the first site and the second edit concurrently (+k inserts, -k
  // erases, in order), then they sync. Each element is a field of its own:
  // when both edited it, the edit whose Vdom orders later decides, which
  // is the one of the site with the smaller SiteId (each site's stamp is
  // the element's common Vdom with its own entry raised).
  struct TagEdit {
    int32 key;
    bool present;
  };
  struct Case {
    const char* what;
    std::vector<int32> before;
    std::vector<TagEdit> first, second;
    std::vector<int32> ifFirstWins, ifSecondWins;
  };
  const std::vector<Case> cases{
      {"distinct elements", {}, {{1, true}}, {{2, true}}, {1, 2}, {1, 2}},
      {"inserted at both", {}, {{3, true}}, {{3, true}}, {3}, {3}},
      {"erased at both", {4}, {{4, false}}, {{4, false}}, {}, {}},
      {"erased at one, untouched at the other", {5}, {{5, false}}, {}, {}, {}},
      {"inserted at one, inserted and erased at the other", {}, {{6, true}}, {{6, true}, {6, false}}, {6}, {}},
      {"erased at one, erased and inserted again at the other", {7}, {{7, false}}, {{7, false}, {7, true}}, {}, {7}},
  };
  RemoteSetLog logA(Read(*a_, [&] { return static_cast<const void*>(&ha_->GetTags()); }));
  GetSetFieldListeners().Add(logA.Pair());
  const auto atA = [&](const std::vector<int32>& keys) {
    std::vector<int32> in;
    const std::vector<int32> all = Read(*a_, [&] { return TagsOf(ha_); });
    for (int32 k : keys)
      if (std::find(all.begin(), all.end(), k) != all.end()) in.push_back(k);
    return in;
  };
  const bool aFirst = CompareSiteIds(SiteOf(*a_), SiteOf(*b_)) < 0;
  for (const Case& c : cases) {
    for (const bool mirrored : {false, true}) {
      std::vector<int32> keys = c.before;
      for (const auto* edits : {&c.first, &c.second})
        for (const TagEdit& e : *edits) keys.push_back(e.key);
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
      // Start each run from `before` at both sites.
      for (int32 k : keys) SetTag(*a_, ha_, k, false);
      for (int32 k : c.before) SetTag(*a_, ha_, k, true);
      FullDuplexSync(a_->machine, b_->machine);
      ASSERT_EQ(Read(*b_, [&] { return TagsOf(hb_); }), Read(*a_, [&] { return TagsOf(ha_); }));

      Replica& first = mirrored ? *b_ : *a_;
      RHolder* hFirst = mirrored ? hb_ : ha_;
      Replica& second = mirrored ? *a_ : *b_;
      RHolder* hSecond = mirrored ? ha_ : hb_;
      for (const TagEdit& e : c.first) SetTag(first, hFirst, e.key, e.present);
      for (const TagEdit& e : c.second) SetTag(second, hSecond, e.key, e.present);
      const std::vector<int32> aBefore = atA(keys);
      logA.log.clear();
      FullDuplexSync(a_->machine, b_->machine);

      const std::string where = std::string(c.what) + (mirrored ? ", mirrored" : "");
      const bool firstWins = aFirst != mirrored;
      std::vector<int32> expected = firstWins ? c.ifFirstWins : c.ifSecondWins;
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(atA(keys), expected) << where;
      EXPECT_EQ(Read(*a_, [&] { return TagsOf(ha_); }), Read(*b_, [&] { return TagsOf(hb_); })) << where;
      EXPECT_EQ(TimeOf(*a_), TimeOf(*b_)) << where;
      // A's listeners hear of each element the sync changed there.
      std::vector<std::string> heard;
      for (int32 k : keys) {
        const bool was = std::count(aBefore.begin(), aBefore.end(), k) > 0;
        const bool is = std::count(expected.begin(), expected.end(), k) > 0;
        if (was != is) heard.push_back((is ? "+" : "-") + std::to_string(k));
      }
      EXPECT_EQ(logA.log, heard) << where;
    }
  }
  GetSetFieldListeners().Remove(logA.Pair());
}

TEST_F(DeltaExchangeTest, SyncsThatHaveNothingToSendChangeNothing) {
  Edit(*a_, [&] { ha_->SetCount(3); });
  HalfDuplexSync(a_->machine, a_->machine);
  HalfDuplexSync(a_->machine, b_->machine);
  const std::string atA = Snapshot(*a_, ha_), atB = Snapshot(*b_, hb_);
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetCount(); }), 3);
  HalfDuplexSync(a_->machine, b_->machine);
  HalfDuplexSync(b_->machine, a_->machine);
  EXPECT_EQ(Snapshot(*a_, ha_), atA);
  EXPECT_EQ(Snapshot(*b_, hb_), atB);
  Link l = Connect(*a_, *b_);
  EXPECT_TRUE(Write(l).empty()) << "up to date: no message";
  EXPECT_TRUE(Read(*a_, [&] { return a_->machine->GetDeltaRWs().size(); }) == 1u) << "syncs close their DeltaRWs";
}

TEST_F(DeltaExchangeTest, WhatOnePeerSentIsRelayedToTheOthersAndALineConverges) {
  Replica& c = AddReplica();
  RHolder* hc = ShareHolder(*a_, ha_, c);
  // B hears A and has an initialised link to C and a fresh one; toA is
  // told of what B's DeltaRW towards A has to send.
  CountingNotifier toA, toC, fresh;
  Link ab = Connect(*a_, *b_, toA.Pair());
  Link bc = Connect(*b_, c);
  Read(*b_, [&] { bc.writer->Close(); });
  bc.writer = Read(*b_, [&] { return b_->machine->CreateDeltaRW(toC.Pair()); });
  Read(*b_, [&] { bc.writer->Init(TimeOf(c)); });
  DeltaRW* unready = Read(*b_, [&] { return b_->machine->CreateDeltaRW(fresh.Pair()); });
  Edit(*a_, [&] { ha_->SetCount(4); });
  EXPECT_TRUE(Deliver(ab, Write(ab)));
  const FieldId count(GetOid(hb_->AsIPersistable()), Path::MakeIndex(0));
  Read(*b_, [&] {
    EXPECT_TRUE(ab.reader->Pending().assignments.empty()) << "not back to A";
    EXPECT_EQ(bc.writer->Pending().assignments, (std::set<FieldId>{count}));
    EXPECT_TRUE(unready->Pending().Empty()) << "nothing before Init";
  });
  EXPECT_EQ(toA.count, 0);
  EXPECT_EQ(toC.count, 1);
  EXPECT_EQ(fresh.count, 1);
  EXPECT_TRUE(Deliver(bc, Write(bc)));
  EXPECT_EQ(Read(c, [&] { return hc->GetCount(); }), 4);

  // Edits at both ends of the line A - B - C meet through B.
  Edit(*a_, [&] { ha_->SetTitle(xstring("from A")); });
  Offset(c, hc, 11, 2);
  FullDuplexSync(a_->machine, b_->machine);
  FullDuplexSync(b_->machine, c.machine);
  FullDuplexSync(a_->machine, b_->machine);
  for (auto [r, h] : {std::pair{a_, ha_}, std::pair{b_, hb_}, std::pair{&c, hc}}) {
    EXPECT_EQ(Read(*r, [&] { return h->GetTitle(); }), xstring("from A"));
    EXPECT_EQ(Read(*r, [&] { return h->GetTotal(); }), 2);
    EXPECT_EQ(TimeOf(*r), TimeOf(*a_));
  }
}

// A record of an operation B lacks on an object B does not hold cannot be
// applied there: B holds it back, traced, and takes the rest of its message
// (an edit of the holder B has, in the same transaction and in a later
// one); B's time for A stays at the held operation, so that, once B holds
// the object, the next connection brings the record again. Each kind of
// record.
TEST_F(DeltaExchangeTest, ARecordForAnObjectTheReceiverLacksIsHeldBackAndTheRestApplied) {
  struct Case {
    const char* kind;
    void (*edit)(RHolder* only);
    std::string (*state)(RHolder* h);
  };
  const Case cases[] = {
      {"assignment", [](RHolder* only) { only->SetCount(2); },
       [](RHolder* h) { return std::to_string(h->GetCount()); }},
      {"offset", [](RHolder* only) { OffsetField(only->AsIObject(), 11, 3); },
       [](RHolder* h) { return std::to_string(h->GetTotal()); }},
      {"vector", [](RHolder* only) { only->InsertIntoText(0, "ab", 2); },
       [](RHolder* h) { return std::string(h->GetText().begin(), h->GetText().end()); }},
      {"assignment", [](RHolder* only) { only->InsertIntoTags(4); },
       [](RHolder* h) { return std::to_string(h->GetTags().Contains(4)); }},
  };
  for (const Case& c : cases) {
    Replica& a = AddReplica();
    Replica& b = AddReplica();
    RHolder* ha = NewHolder(a);
    RHolder* hb = ShareHolder(a, ha, b);
    RHolder* only = NewHolder(a);  // in A's space, which B shares, but not at B
    const GSN heldAt = TimeOf(a).Get(SiteOf(a));
    Edit(a, [&] {
      c.edit(only);
      ha->SetCount(1);
    });
    Edit(a, [&] { ha->SetTitle(xstring("later")); });
    const std::string atA = Read(a, [&] { return c.state(only); });
    Link l = Connect(a, b);
    {
      TraceCapture trace;
      EXPECT_TRUE(Deliver(l, Write(l))) << c.kind;
      EXPECT_FALSE(Read(b, [&] { return l.reader->IsBroken(); })) << c.kind;
      const std::string traced = trace.Text();
      EXPECT_NE(traced.find(std::string("Delta ") + c.kind + " record of"), std::string::npos) << traced;
      EXPECT_NE(traced.find(" held back: it names an object this site does not hold"), std::string::npos) << traced;
    }
    EXPECT_EQ(Read(b, [&] { return hb->GetCount(); }), 1) << c.kind;
    EXPECT_EQ(Read(b, [&] { return hb->GetTitle(); }), xstring("later")) << c.kind;
    EXPECT_EQ(TimeOf(b).Get(SiteOf(a)), heldAt) << c.kind << ": the time stays at the held operation";
    // A's next edit on the same connection: applied, the time held.
    Edit(a, [&] { ha->SetCount(3); });
    EXPECT_TRUE(Deliver(l, Write(l))) << c.kind;
    EXPECT_EQ(Read(b, [&] { return hb->GetCount(); }), 3) << c.kind;
    EXPECT_EQ(TimeOf(b).Get(SiteOf(a)), heldAt) << c.kind;

    RHolder* onlyAtB = ShareHolder(a, only, b);
    FullDuplexSync(a.machine, b.machine);
    EXPECT_EQ(Read(b, [&] { return c.state(onlyAtB); }), atA) << c.kind;
    EXPECT_EQ(Read(b, [&] { return hb->GetCount(); }), 3) << c.kind;
    EXPECT_EQ(TimeOf(b), TimeOf(a)) << c.kind;
  }
}

// The star A - B - C, where A and C hold an object that B, the hub, does
// not: A's edits of every other object, made before and after its edit of
// that object, reach C through B at once, and that one once B holds the
// object. No time covers the held edit before it is applied, at B or at C.
TEST_F(DeltaExchangeTest, AHubThatLacksAnObjectRelaysEverythingElseAndThatObjectOnceItHoldsIt) {
  auto [c, hc, only, onlyAtC] = MakeStarWhoseHubLacksAnObject();
  Edit(*a_, [&] { ha_->SetTitle(xstring("before")); });
  const GSN heldAt = TimeOf(*a_).Get(SiteOf(*a_));
  Edit(*a_, [&] { only->SetCount(5); });
  Edit(*a_, [&] {
    ha_->SetCount(6);
    ha_->InsertIntoTags(9);
  });
  Offset(*a_, ha_, 11, 4);
  Edit(*b_, [&] { hb_->InsertIntoTags(3); });
  Edit(c, [&] { hc->SetTitle(xstring("at C")); });
  FullDuplexSync(a_->machine, b_->machine);
  FullDuplexSync(b_->machine, c.machine);
  for (auto [r, h] : {std::pair{b_, hb_}, std::pair{&c, hc}}) {
    Read(*r, [&] {
      EXPECT_EQ(h->GetCount(), 6);
      EXPECT_EQ(TagsOf(h), (std::vector<int32>{3, 9}));
      EXPECT_EQ(h->GetTotal(), 4);
    });
    EXPECT_EQ(TimeOf(*r).Get(SiteOf(*a_)), heldAt) << "the time stays at the held edit";
  }
  EXPECT_EQ(Read(c, [&] { return onlyAtC->GetCount(); }), 0);
  // Concurrent titles: A's and C's meet through B, both sides alike.
  const xstring title = Read(c, [&] { return hc->GetTitle(); });
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetTitle(); }), title);

  // B gets the object: the next connections bring its edit to B and on to C.
  RHolder* onlyAtB = ShareHolder(*a_, only, *b_);
  FullDuplexSync(a_->machine, b_->machine);
  FullDuplexSync(b_->machine, c.machine);
  FullDuplexSync(a_->machine, b_->machine);
  EXPECT_EQ(Read(*b_, [&] { return onlyAtB->GetCount(); }), 5);
  EXPECT_EQ(Read(c, [&] { return onlyAtC->GetCount(); }), 5);
  for (auto [r, h] : {std::pair{a_, ha_}, std::pair{b_, hb_}, std::pair{&c, hc}}) {
    EXPECT_EQ(Read(*r, [&] { return h->GetTitle(); }), title);
    EXPECT_EQ(Read(*r, [&] { return h->GetCount(); }), 6);
    EXPECT_EQ(Read(*r, [&] { return h->GetTotal(); }), 4);
    EXPECT_EQ(TimeOf(*r), TimeOf(*a_));
  }
}

// The star A - B - C again, B lacking an object that A and C hold: B holds
// back A's edit of that object, and takes A's later assignments and
// counters of another holder, which its time does not cover. It passes them
// on to C on the same connection, though C holds B's time, and again after
// the connections are made anew, when C's time looks equal to B's. A's
// later text runs wait at B behind the held edit. Once B holds the object,
// every site ends alike; no time covers the held edit before B applied it.
TEST_F(DeltaExchangeTest, AHubPassesOnTheAssignmentsItTookBeyondAHeldEditAlsoAfterAReconnection) {
  auto [c, hc, only, onlyAtC] = MakeStarWhoseHubLacksAnObject();
  const auto title = [&](Replica& r, RHolder* h) { return Read(r, [&] { return h->GetTitle(); }); };
  Link ab = Connect(*a_, *b_);
  Link bc = Connect(*b_, c);
  const GSN heldAt = TimeOf(*a_).Get(SiteOf(*a_));
  Edit(*a_, [&] { only->SetCount(5); });
  Edit(*a_, [&] { ha_->SetTitle(xstring("t1")); });
  Offset(*a_, ha_, 11, 4);
  Edit(*a_, [&] { ha_->InsertIntoText(0, "ab", 2); });
  {
    TraceCapture trace;
    EXPECT_TRUE(Deliver(ab, Write(ab)));
    EXPECT_NE(trace.Text().find(" held back: it names an object this site does not hold"), std::string::npos);
  }
  EXPECT_EQ(title(*b_, hb_), xstring("t1"));
  const Bytes relayed = Write(bc);
  ASSERT_FALSE(relayed.empty()) << "B passes on what it took, though C holds B's time";
  EXPECT_TRUE(Deliver(bc, relayed));
  EXPECT_EQ(title(c, hc), xstring("t1"));
  EXPECT_EQ(Read(c, [&] { return hc->GetTotal(); }), 4);
  EXPECT_TRUE(Write(bc).empty()) << "and then nothing more";
  for (Replica* r : {b_, &c}) EXPECT_EQ(TimeOf(*r).Get(SiteOf(*a_)), heldAt) << "no time covers the held edit";

  // A's next title reaches B, not C: the connections go down.
  Edit(*a_, [&] { ha_->SetTitle(xstring("t2")); });
  EXPECT_TRUE(Deliver(ab, Write(ab)));
  for (Link* l : {&ab, &bc}) {
    Read(*l->from, [&] { l->writer->Close(); });
    Read(*l->to, [&] { l->reader->Close(); });
  }
  // New connections, each end initialised with the other's time: C's time
  // for A is B's, and C gets what B took beyond it.
  FullDuplexSync(b_->machine, c.machine);
  EXPECT_EQ(title(c, hc), xstring("t2"));
  EXPECT_EQ(TimeOf(c).Get(SiteOf(*a_)), heldAt);
  FullDuplexSync(a_->machine, b_->machine);
  FullDuplexSync(b_->machine, c.machine);
  EXPECT_EQ(title(c, hc), xstring("t2"));
  EXPECT_EQ(Read(c, [&] { return onlyAtC->GetCount(); }), 0);

  // B gets the object: the held edit is applied, and every site ends alike.
  RHolder* onlyAtB = ShareHolder(*a_, only, *b_);
  FullDuplexSync(a_->machine, b_->machine);
  FullDuplexSync(b_->machine, c.machine);
  for (auto [r, h, o] : {std::tuple{a_, ha_, only}, std::tuple{b_, hb_, onlyAtB}, std::tuple{&c, hc, onlyAtC}}) {
    Read(*r, [&] {
      EXPECT_EQ(h->GetTitle(), xstring("t2"));
      EXPECT_EQ(h->GetTotal(), 4);
      EXPECT_EQ(std::string(h->GetText().begin(), h->GetText().end()), "ab");
      EXPECT_EQ(o->GetCount(), 5);
    });
    EXPECT_EQ(TimeOf(*r), TimeOf(*a_));
  }
}

// B overwrites the value that owns an item, which deletes the item at B,
// while A edits the item: the edit can never show at B, so B takes A's
// message and the two end alike; B keeps the deletion across a restart.
TEST_F(DeltaExchangeTest, AnEditOfAnObjectTheReceiverDeletedMeanwhileLeavesTheLinkRunning) {
  RItem* x = nullptr;
  Edit(*a_, [&] {
    x = new RItem();
    RegisterGcObject(x->AsIObject());
    RChoice c;
    c.SetItem(cref<RItem>(x));
    ha_->SetChoice(c);
  });
  FullDuplexSync(a_->machine, b_->machine);
  Edit(*b_, [&] {
    RChoice c;
    c.SetNumber(5);
    hb_->SetChoice(c);
  });
  const OID oid = Read(*a_, [&] { return GetOid(x->AsIPersistable()); });
  ASSERT_FALSE(Read(*b_, [&] { return static_cast<bool>(TryBindObjectGivenOid(oid)); })) << "deleted at B";
  Edit(*a_, [&] { x->SetWeight(7); });
  EXPECT_NO_THROW(FullDuplexSync(a_->machine, b_->machine));
  for (auto [r, h] : {std::pair{a_, ha_}, std::pair{b_, hb_}})
    EXPECT_EQ(Read(*r, [&] { return h->GetChoice().IsNumber() ? h->GetChoice().GetNumber() : -1; }), 5);
  EXPECT_EQ(TimeOf(*a_), TimeOf(*b_));
  RestartReplica(*b_, false);
  Edit(*a_, [&] { x->SetWeight(8); });
  EXPECT_NO_THROW(FullDuplexSync(a_->machine, b_->machine));
  EXPECT_EQ(TimeOf(*a_), TimeOf(*b_));
}

// A record the writer cannot send, because its object was deleted since,
// what held the field was assigned since or the object was moved since, is
// left out and traced with its section and reason, and the later change
// that replaced it reaches the peer: both sites end alike and the writer's
// own objects are left as they were. Each case edits A with no exchange
// between the change and what replaced it, so that both are pending in one
// message.
TEST_F(DeltaExchangeTest, ARecordTheWriterCannotSendIsLeftOutTracedAndWhatReplacedItArrives) {
  struct Case {
    const char* name;
    std::function<void(Replica&, RHolder*)> before;   // shared with B first
    std::function<void(Replica&, RHolder*)> change;   // then, unsent,
    std::function<void(Replica&, RHolder*)> replace;  // and what replaces it
    std::function<std::string(Replica&, RHolder*)> state;
    const char* section;
    const char* traced;
  };
  RItem* item = nullptr;
  // An item placed in the holder's choice, shared.
  const auto placeItem = [&](Replica& r, RHolder* h) {
    Edit(r, [&] {
      item = new RItem();
      RegisterGcObject(item->AsIObject());
      RChoice c;
      c.SetItem(cref<RItem>(item));
      h->SetChoice(c);
    });
  };
  // The choice replaced by a number, which deletes the item.
  const auto deleteItem = [&](Replica& r, RHolder* h) {
    const OID oid = Read(r, [&] { return GetOid(item->AsIPersistable()); });
    Edit(r, [&] {
      RChoice c;
      c.SetNumber(5);
      h->SetChoice(c);
    });
    item = nullptr;
    // The store's deletion, which runs on its writer in a program, here
    // when asked: what the change queued is gone.
    r.space->WriteDirtyObjectsToLss(false);
    while (r.store->GetWriter().RunDeletionStep()) {
    }
    EXPECT_FALSE(Read(r, [&] { return static_cast<bool>(TryBindObjectGivenOid(oid)); })) << "deleted";
  };
  const auto choice = [](Replica& r, RHolder* h) {
    return Read(r, [&] { return std::to_string(h->GetChoice().IsNumber() ? h->GetChoice().GetNumber() : -1); });
  };
  const auto newItem = [](const char* name) {
    auto* x = new RItem();
    RegisterGcObject(x->AsIObject());
    x->SetName(xstring(name));
    return x;
  };
  const Case cases[] = {
      {"an assignment of an object deleted since", placeItem,
       [&](Replica& r, RHolder*) { Edit(r, [&] { item->SetWeight(7); }); }, deleteItem, choice, "assignment",
       "left out: its object was deleted here since"},
      {"an assignment of an array element whose array was assigned shorter since", [](Replica&, RHolder*) {},
       [](Replica& r, RHolder* h) { Edit(r, [&] { h->SetSlotsAt_Text(3, xstring("gone")); }); },
       [](Replica& r, RHolder* h) {
         Edit(r, [&] {
           DynArray<RLabel> one;
           one.PushBack(RLabel{xstring("one"), 2});
           h->SetSlots(one);
         });
       },
       [](Replica& r, RHolder* h) {
         return Read(r, [&] {
           std::string s = std::to_string(h->GetSlots().Count());
           for (int32 i = 0; i < h->GetSlots().Count(); ++i) s += " " + std::string(h->GetSlotsAt(i).Text.Data(), size_t(h->GetSlotsAt(i).Text.Length()));
           return s;
         });
       },
       "assignment", "left out: what held the field was assigned since"},
      {"an edit of a string of an object deleted since", placeItem,
       [&](Replica& r, RHolder*) { Edit(r, [&] { item->InsertIntoName(0, "ab", 2); }); }, deleteItem, choice,
       "vector", "left out: its object was deleted here since"},
      {"an insertion into a vector of references of an object deleted since", placeItem,
       [&](Replica& r, RHolder*) {
         Edit(r, [&] {
           const cref<RItem> child(newItem("child"));
           item->InsertIntoChildren(0, &child, 1);
         });
       },
       deleteItem, choice, "reference-vector", "left out: its object was deleted here since"},
      {"the set placement of an object made in a set and moved since", [](Replica&, RHolder*) {},
       [&](Replica& r, RHolder* h) {
         Edit(r, [&] {
           item = newItem("moved");
           h->InsertIntoMembers(pref<IPersistable>(item->AsIPersistable()));
         });
       },
       [&](Replica& r, RHolder* h) {
         Edit(r, [&] {
           h->EraseFromMembers(pref<IPersistable>(item->AsIPersistable()));
           const cref<RItem> moved(item);
           h->InsertIntoItems(0, &moved, 1);
         });
       },
       [](Replica& r, RHolder* h) {
         return Read(r, [&] {
           std::string s = "members";
           for (auto it = h->GetMembers().Tree().begin(); it != h->GetMembers().Tree().end(); ++it) s += " m";
           s += " items";
           for (const cref<RItem>& x : h->GetItems()) {
             const xstring& name = x->GetName();
             s += " " + std::string(name.begin(), name.end());
           }
           return s;
         });
       },
       "set placement", "left out: its object was moved or taken out since"},
  };
  for (const Case& c : cases) {
    Replica& a = AddReplica();
    Replica& b = AddReplica();
    RHolder* ha = NewHolder(a);
    RHolder* hb = ShareHolder(a, ha, b);
    c.before(a, ha);
    FullDuplexSync(a.machine, b.machine);
    c.change(a, ha);
    c.replace(a, ha);
    const std::string before = c.state(a, ha);
    TraceCapture trace;
    EXPECT_NO_THROW(FullDuplexSync(a.machine, b.machine)) << c.name;
    EXPECT_EQ(c.state(a, ha), before) << c.name << ": the writer changed nothing of its own";
    EXPECT_EQ(c.state(b, hb), before) << c.name;
    EXPECT_EQ(TimeOf(a), TimeOf(b)) << c.name;
    const std::string text = trace.Text();
    const std::string head = std::string("Delta ") + c.section + " record of ";
    bool found = false;
    for (std::size_t at = text.find(head); at != std::string::npos && !found; at = text.find(head, at + 1))
      found = text.substr(at, text.find('\n', at) - at).find(c.traced) != std::string::npos;
    EXPECT_TRUE(found) << c.name << "\n" << text;
    // Each statement ends its line: a line holds one prefix, at its start.
    const std::regex prefix(R"(\d+ \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3} )");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << c.name;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const auto n = std::distance(std::sregex_iterator(line.begin(), line.end(), prefix), std::sregex_iterator());
      EXPECT_TRUE(n == 1 && std::regex_search(line, prefix, std::regex_constants::match_continuous))
          << c.name << ": " << line;
    }
  }
}

TEST_F(DeltaExchangeTest, The256thSiteIdTakesTheLeastRecentSlotAtBothEnds) {
  // A holds operations of 256 other sites besides its own.
  const auto setSites = [&](uint32 first, uint32 last, GSN g) {
    Read(*a_, [&] {
      for (uint32 i = first; i <= last; ++i) {
        SiteId id;
        id.Data1 = 0x10000 + i;
        a_->machine->GetCompOps().time.Set(a_->machine->GetSiteIdMap().GetSiteNumber(id), g);
      }
    });
  };
  Link l = Connect(*a_, *b_);
  setSites(1, 256, 1);
  Edit(*a_, [&] { ha_->SetCount(1); });
  EXPECT_TRUE(Deliver(l, Write(l)));
  EXPECT_EQ(TimeOf(*b_), TimeOf(*a_));
  // The first site's slot went to a later one; both ends agree.
  setSites(1, 1, 2);
  setSites(256, 256, 2);
  Edit(*a_, [&] { ha_->SetCount(2); });
  EXPECT_TRUE(Deliver(l, Write(l)));
  EXPECT_EQ(TimeOf(*b_), TimeOf(*a_));
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetCount(); }), 2);
}

// Each case makes a message from the good one at the given link.
struct Malformed {
  const char* what;
  std::function<Bytes(const Bytes& good)> make;
};

TEST_F(DeltaExchangeTest, MalformedDeltasRaiseAndChangeNothing) {
  Offset(*a_, ha_, 11, 1);  // A's site in the OID space map of B
  FullDuplexSync(a_->machine, b_->machine);
  Edit(*a_, [&] { ha_->SetCount(5); });
  Offset(*a_, ha_, 11, 6);
  SetTag(*a_, ha_, 9, true);
  // The good message of a fresh link, with every form inline.
  const auto goodMessage = [&] {
    Link l = Connect(*a_, *b_);
    return std::pair{l, Write(l)};
  };
  const SiteId siteB = SiteOf(*b_);
  const Bytes good = goodMessage().second;
  ASSERT_GT(good.size(), 40u);

  std::vector<Malformed> cases;
  for (std::size_t n = 0; n < good.size(); ++n)
    cases.push_back({"cut", [n](const Bytes& g) { return Bytes(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(n)); }});
  cases.push_back({"a time-delta count past the data", [](const Bytes&) { return Bytes{0x00, 0x7F}; }});
  cases.push_back({"an increment past int32",
                   [&](const Bytes&) { return Concat({{0x00, 0x01, 0x00}, RawBytesOf(SiteOf(*a_)), {0xF0, 0xFF, 0xFF, 0xFF, 0xFF}}); }});
  cases.push_back({"the receiver's own site beyond its GSN",
                   [&](const Bytes&) { return Concat({{0x00, 0x01, 0x00}, RawBytesOf(siteB), {0x05}}); }});
  cases.push_back({"an unknown class", [](const Bytes& g) {
                     Bytes b = g;
                     const std::string from = "RHolder", to = "RHolded";
                     auto it = std::search(b.begin(), b.end(), from.begin(), from.end());
                     std::copy(to.begin(), to.end(), it);
                     return b;
                   }});
  cases.push_back({"a counter's path beyond its class", [](const Bytes& g) {
                     // The offset record's path {11} becomes {64}.
                     Bytes b = g;
                     const Bytes path{0x01, 0x0B};
                     auto it = std::search(b.begin() + 1, b.end(), path.begin(), path.end());
                     EXPECT_NE(it, b.end());
                     if (it != b.end()) it[1] = 0x40;
                     return b;
                   }});
  // The path of the set element, its serialised form: the byte count,
  // the field, the key.
  const auto elementPath = [](const Bytes& g, const Bytes& replacement) {
    Bytes b = g;
    const Bytes path = Concat({{0x05, kTags}, {0x09, 0x00, 0x00, 0x00}});
    auto it = std::search(b.begin(), b.end(), path.begin(), path.end());
    EXPECT_NE(it, b.end());
    if (it == b.end()) return b;
    it = b.erase(it, it + static_cast<std::ptrdiff_t>(path.size()));
    b.insert(it, replacement.begin(), replacement.end());
    return b;
  };
  cases.push_back({"a set element's key cut short",
                   [&](const Bytes& g) { return elementPath(g, {0x03, kTags, 0x09, 0x00}); }});
  cases.push_back({"a set element without its key", [&](const Bytes& g) { return elementPath(g, {0x01, kTags}); }});
  cases.push_back({"a set element's path going on after its key",
                   [&](const Bytes& g) { return elementPath(g, {0x06, kTags, 0x09, 0x00, 0x00, 0x00, 0x00}); }});
  OidSpaceGuid guidA;
  Read(*a_, [&] { return a_->machine->GetOidSpaceMap().FindOidSpaceGuid(GetOid(ha_->AsIPersistable()).high, guidA); });
  cases.push_back({"an object section whose creation is cut short", [&](const Bytes&) {
                     const std::string cls = "orvo::replicatest::RHolder";
                     return Concat({{0x01, 0x00},
                                    {0xFF, 0x05}, RawBytesOf(guidA), {0x40},  // the OID
                                    {0x00}, RawBytesOf(SiteOf(*a_)), {0x00},   // site, GSN
                                    {0x00}, Compact(static_cast<uint32>(cls.size())), Text(cls),
                                    {0x01, 0x00, 0x00}});                      // Count, cut
                   }});
  // A space that B knows and that is not its working set's.
  OidSpaceGuid other;
  other.Data1 = 0xABCDEF;
  Read(*b_, [&] {
    OidSpaceMap& spaces = b_->machine->GetOidSpaceMap();
    spaces.ForgetRecordedHigh(spaces.GetOrAllocateOidHigh(other));
  });
  cases.push_back({"an object outside the working set", [&](const Bytes&) {
                     const std::string cls = "orvo::replicatest::RHolder";
                     return Concat({{0x02, 0x00},
                                    {0x00, 0xFF, 0x05}, RawBytesOf(other), {0x01, 0x01, 0x00},
                                    {0x00}, Compact(static_cast<uint32>(cls.size())), Text(cls),
                                    {0x00}, {0x01, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}});
                   }});

  const std::string before = Snapshot(*b_, hb_);
  for (const Malformed& m : cases) {
    auto [l, message] = goodMessage();
    const Bytes bad = m.make(message);
    Read(*b_, [&] {
      bool applied = true;
      try {
        l.reader->DeserialiseNextDelta(ArchiveOf(bad), applied);
        ADD_FAILURE() << m.what << ": no exception";
      } catch (const IException&) {
      }
      EXPECT_FALSE(b_->machine->ApplyingRemoteOperation()) << m.what;
      EXPECT_TRUE(l.reader->IsBroken()) << m.what;
      EXPECT_THROW(l.reader->DeserialiseNextDelta(ArchiveOf(message), applied), ProgrammingErrorException)
          << "a broken DeltaRW refuses further use";
    });
    EXPECT_EQ(Snapshot(*b_, hb_), before) << m.what;
    Read(*a_, [&] { l.writer->Close(); });
    Read(*b_, [&] { l.reader->Close(); });
  }
  // A new connection then converges.
  FullDuplexSync(a_->machine, b_->machine);
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetCount(); }), 5);
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetTotal(); }), 7);
  EXPECT_EQ(Read(*b_, [&] { return TagsOf(hb_); }), std::vector<int32>{9});
  EXPECT_EQ(TimeOf(*b_), TimeOf(*a_));
}

// A set assigned as a whole reaches the peer as the members that left and
// entered, each under its own Vdom: filling it and emptying it alike.
TEST_F(DeltaExchangeTest, ASetAssignedAsAWholeReachesThePeer) {
  Link l = Connect(*a_, *b_);
  Edit(*a_, [&] {
    xset<int32> tags;
    tags.Insert(3);
    tags.Insert(5);
    ha_->SetTags(tags);
    ha_->SetCount(4);
  });
  SetTag(*a_, ha_, 8, true);
  EXPECT_TRUE(Deliver(l, Write(l)));
  EXPECT_EQ(Read(*b_, [&] { return hb_->GetCount(); }), 4);
  EXPECT_EQ(Read(*b_, [&] { return TagsOf(hb_); }), (std::vector<int32>{3, 5, 8}));

  SetTag(*b_, hb_, 7, true);
  FullDuplexSync(a_->machine, b_->machine);
  Edit(*a_, [&] { ha_->SetTags(xset<int32>()); });
  EXPECT_TRUE(Deliver(l, Write(l)));
  EXPECT_EQ(Read(*a_, [&] { return TagsOf(ha_); }), std::vector<int32>{});
  EXPECT_EQ(Read(*b_, [&] { return TagsOf(hb_); }), std::vector<int32>{});
  EXPECT_EQ(TimeOf(*b_), TimeOf(*a_));
}

}  // namespace
}  // namespace orvo::test
