// Owning references between replicas: objects moved between sets, removed,
// inserted into vectors of references and assigned to reference fields at
// one site reach the others, concurrent moves end alike everywhere, records
// the receiver cannot apply are consumed, and malformed records are refused
// before anything changes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/OperationCallBacks.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/DeltaSections.h"
#include "ovOperation/OidHighCoder.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/RemoteAssignment.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/DeltaSites.h"
#include "ovOperation/tests/FieldChangeLog.h"
#include "ovOperation/tests/ReplicaModel.gen.h"
#include "ovOperation/tests/RootEntries.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovPersistStore/OidSpaceMap.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/ThreadPSpace.h"

namespace orvo::test {
namespace {

using namespace replicatest;

constexpr uint32 kItems = 8, kMembers = 15, kOwned = 20, kTags = 21;
// RLog's set of words.
constexpr uint32 kWords = 1;

// The objects every site shares, as each site holds them: three holders
// and three items.
struct Scene {
  RHolder* h[3] = {};
  RItem* x[3] = {};
};

class ReferencePlacementTest : public DeltaSitesFixture {
 protected:
  // One direction of a connection: the writing end and the reading end.
  struct Link {
    DeltaEnd from, to;
  };
  // The writer is initialised with peerTime (the far end's current time
  // when not given).
  static Link Connect(Replica& from, Replica& to, const FullVectorTime* peerTime = nullptr) {
    const FullVectorTime fromTime = TimeOf(from), toTime = peerTime ? *peerTime : TimeOf(to);
    return Link{DeltaEnd{&from, OpenDeltaRW(from, toTime)}, DeltaEnd{&to, OpenDeltaRW(to, fromTime)}};
  }
  // The link's next message, written and read.
  static void Send(const Link& l) {
    Bytes message;
    if (WriteDelta(l.from, message)) ReadDelta(l.to, message);
  }

  // A's objects shared with every other replica.
  void MakeScene(const std::vector<Replica*>& sites) {
    Replica& a = *sites[0];
    Scene& s = scenes_[&a];
    for (RHolder*& h : s.h) h = NewHolder(a);
    for (RItem*& x : s.x) x = NewObject<RItem>(a);
    for (std::size_t k = 1; k < sites.size(); ++k) {
      Scene& t = scenes_[sites[k]];
      for (int i = 0; i < 3; ++i) {
        t.h[i] = ShareHolder(a, s.h[i], *sites[k]);
        t.x[i] = ShareObject(a, s.x[i], *sites[k]);
      }
    }
  }
  OID Item(Replica& r, int i) { return GetOid(scenes_[&r].x[i]->AsIPersistable()); }
  RHolder* Holder(Replica& r, int i) { return scenes_[&r].h[i]; }
  FieldId Field(Replica& r, int holder, uint32 index) {
    return FieldId(GetOid(Holder(r, holder)->AsIPersistable()), Path::MakeIndex(index));
  }
  // "x", "y", "z" for the scene's items, "-" for none, "?" for another.
  std::string Label(Replica& r, OID oid) {
    if (oid.IsNull()) return "-";
    for (int i = 0; i < 3; ++i)
      if (Item(r, i) == oid) return std::string(1, static_cast<char>('x' + i));
    return "?";
  }

  // At r, in one transaction, as the application would.
  static void EditMembers(RHolder* h, OID item, bool insert) {
    const pref<IPersistable> ref(item);
    insert ? h->InsertIntoMembers(ref) : h->EraseFromMembers(ref);
  }
  void AddMember(Replica& r, int holder, int item) {
    Edit(r, [&] { EditMembers(Holder(r, holder), Item(r, item), true); });
  }
  void MoveMember(Replica& r, int from, int to, int item) {
    Edit(r, [&] {
      EditMembers(Holder(r, from), Item(r, item), false);
      EditMembers(Holder(r, to), Item(r, item), true);
    });
  }
  void RemoveMember(Replica& r, int holder, int item) {
    Edit(r, [&] { EditMembers(Holder(r, holder), Item(r, item), false); });
  }
  void InsertItem(Replica& r, int holder, int32 at, int item) {
    Edit(r, [&] {
      const cref<RItem> ref(Item(r, item));
      Holder(r, holder)->InsertIntoItems(at, &ref, 1);
    });
  }
  // The owning reference field assigned through the hook's reference
  // slot, which stores the new reference itself.
  static void AssignOwned(RHolder* h, OID item) {
    const cref<RItem> value(item);
    ModelFieldEvent e(h->AsIObject(), Path::MakeIndex(kOwned), const_cast<void*>(static_cast<const void*>(&h->GetOwned())));
    e.NewValue = &value;
    GetOperationCallBacks()->AssignPref(e);
  }
  void SetOwned(Replica& r, int holder, int item) {
    Edit(r, [&] { AssignOwned(Holder(r, holder), item < 0 ? OID() : Item(r, item)); });
  }

  // The scene as r holds it: each holder's members, items and owned item,
  // then each item's owning position in the placement history.
  std::string Show(Replica& r, std::vector<int> holders = {0, 1, 2}) {
    return Read(r, [&] {
      std::string s;
      for (int i : holders) {
        RHolder* h = Holder(r, i);
        s += "h" + std::to_string(i) + "{";
        for (int k = 0; k < 3; ++k)
          if (h->GetMembers().Contains(pref<IPersistable>(Item(r, k)))) s += Label(r, Item(r, k));
        s += " [";
        for (const cref<RItem>& e : h->GetItems()) s += Label(r, e.GetOid());
        s += "] " + Label(r, h->GetOwned().GetOid()) + "} ";
      }
      OidToFieldIdMap& places = r.machine->GetCompOps().GetOidOps().Places();
      for (int k = 0; k < 3; ++k) {
        s += Label(r, Item(r, k)) + "@";
        const auto it = places.Find(Item(r, k));
        if (it == places.end()) {
          s += "none ";
          continue;
        }
        for (int i = 0; i < 3; ++i)
          for (uint32 f : {kItems, kMembers, kOwned})
            if (it.value() == Field(r, i, f)) s += "h" + std::to_string(i) + "." + std::to_string(f) + " ";
      }
      return s;
    });
  }
  OidOps& Ops(Replica& r) { return r.machine->GetCompOps().GetOidOps(); }
  Vdom RemovalVdom(Replica& r, int item) {
    return Read(r, [&] {
      const auto it = Ops(r).Removals().Find(Item(r, item));
      return it == Ops(r).Removals().end() ? Vdom{} : it.value();
    });
  }

  std::map<Replica*, Scene> scenes_;
};

TEST_F(ReferencePlacementTest, ConcurrentMovesIntoTwoSetsEndInTheSetOfTheGreaterVdom) {
  Replica& a = AddReplica();  // the smaller SiteId
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  Link ab = Connect(a, b), ba = Connect(b, a);
  AddMember(a, 0, 0);
  Send(ab);
  ASSERT_EQ(Show(b), Show(a));
  ASSERT_EQ(Show(b), "h0{x [] -} h1{ [] -} h2{ [] -} x@h0.15 y@none z@none ");

  MoveMember(a, 0, 1, 0);  // A's transaction 1: Vdom {A: 2}
  MoveMember(b, 0, 2, 0);  // B's transaction 0: Vdom {B: 1}
  Send(ab);
  Send(ba);
  const SiteId siteA = SiteOf(a), siteB = SiteOf(b);
  const bool aWins = Read(a, [&] {
    SiteIdMap& sites = a.machine->GetSiteIdMap();
    return CompareVdomTimes(sites, MakeLocalVdom(sites, WireVdom{{{siteA, 2}}, siteA}).times,
                            MakeLocalVdom(sites, WireVdom{{{siteB, 1}}, siteB}).times) > 0;
  });
  EXPECT_EQ(Show(a), aWins ? "h0{ [] -} h1{x [] -} h2{ [] -} x@h1.15 y@none z@none "
                           : "h0{ [] -} h1{ [] -} h2{x [] -} x@h2.15 y@none z@none ");
  EXPECT_EQ(Show(b), Show(a));
  EXPECT_EQ(RemovalVdom(b, 0).times.Entries().size(), 1u) << "the winner's Vdom at both";
  EXPECT_EQ(TimeOf(a), TimeOf(b));
}

TEST_F(ReferencePlacementTest, RemovalsAndMovesTravel) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  Link ab = Connect(a, b);
  AddMember(a, 0, 0);
  AddMember(a, 0, 1);
  SetOwned(a, 1, 2);
  Send(ab);
  EXPECT_EQ(Show(b), "h0{xy [] -} h1{ [] z} h2{ [] -} x@h0.15 y@h0.15 z@h1.20 ");

  FieldChangeLog told;
  RemoveMember(a, 0, 0);   // out of every owning position
  MoveMember(a, 0, 2, 1);  // into another set
  SetOwned(a, 1, -1);      // out of the reference
  told.log.clear();
  Send(ab);
  EXPECT_EQ(Show(b), "h0{ [] -} h1{ [] -} h2{y [] -} x@none y@h2.15 z@none ");
  EXPECT_EQ(Show(b), Show(a));
  EXPECT_EQ(told.log, (std::vector<std::string>{"assign", "set delete", "set delete", "set insert", "assign"}))
      << "the reference, then in OID order x's removal, y's move and z's removal from the reference";
}

// A member placed by one site and removed, or moved, by another: the site
// that placed it follows, over a connection kept open as over syncs that
// open a fresh one each time.
TEST_F(ReferencePlacementTest, AMemberTakenOutByTheSiteThatDidNotPlaceItLeavesEverywhere) {
  struct Case {
    const char* name;
    bool fresh;  // a fresh connection for each exchange
    bool move;   // moved into another set rather than taken out
    const char* expected;
  };
  const Case cases[] = {
      {"removed, one connection", false, false, "h0{ [] -} h1{ [] -} h2{ [] -} x@none y@none z@none "},
      {"removed, fresh syncs", true, false, "h0{ [] -} h1{ [] -} h2{ [] -} x@none y@none z@none "},
      {"moved, fresh syncs", true, true, "h0{ [] -} h1{x [] -} h2{ [] -} x@h1.15 y@none z@none "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replica& a = AddReplica();
    Replica& b = AddReplica();
    MakeScene({&a, &b});
    Link ab = Connect(a, b), ba = Connect(b, a);
    const auto exchange = [&] {
      if (c.fresh) {
        FullDuplexSync(a.machine, b.machine);
      } else {
        Send(ab);
        Send(ba);
      }
    };
    AddMember(a, 0, 0);
    exchange();
    ASSERT_EQ(Show(b), Show(a));
    c.move ? MoveMember(b, 0, 1, 0) : RemoveMember(b, 0, 0);
    exchange();
    EXPECT_EQ(Show(b), c.expected);
    EXPECT_EQ(Show(a), c.expected);
    EXPECT_EQ(TimeOf(a), TimeOf(b));
    CloseReplicas();
    scenes_.clear();
  }
}

// An object taken out of every position and put back into a set: the peer
// that holds the Vdom of its removal takes it back too.
TEST_F(ReferencePlacementTest, AMemberPutBackAfterItsRemovalReturns) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  Link ab = Connect(a, b);
  AddMember(a, 0, 0);
  Send(ab);
  RemoveMember(a, 0, 0);
  Send(ab);
  ASSERT_EQ(Show(b), "h0{ [] -} h1{ [] -} h2{ [] -} x@none y@none z@none ");
  AddMember(a, 2, 0);
  Send(ab);
  EXPECT_EQ(Show(a), "h0{ [] -} h1{ [] -} h2{x [] -} x@h2.15 y@none z@none ");
  EXPECT_EQ(Show(b), Show(a));
}

// Items leave entries of UTRoot's map at A (into a set, into a reference,
// out of every position): B takes them out of its entries, and after B's
// restart the entries are still empty, since the change was stored with the
// map's tree, not with UTRoot alone.
TEST_F(ReferencePlacementTest, ItemsTakenOutOfRootEntriesStayOutAfterARestart) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  Link ab = Connect(a, b);
  const char* const keys[] = {"a", "b", "c"};
  Edit(a, [&] {
    UTRoot& root = a.machine->GetUTRoot();
    for (int i = 0; i < 3; ++i) {
      const pref<IObject> ref(Item(a, i));
      InsertIntoVectorField16(RootPath(keys[i]), &RootEntry(root, keys[i]), 0, &ref, 1, root.AsIObject());
    }
  });
  Send(ab);
  const auto entries = [&](Replica& r) {
    return Read(r, [&] {
      UTRoot& root = r.machine->GetUTRoot();
      std::string s;
      for (const char* key : keys) {
        s += std::string(key) + ":";
        // (Found, not indexed: indexing marks the tree's leaf dirty.)
        if (const auto* entry = root.GetMap().Find(xstring(key)))
          for (const pref<IObject>& p : *entry) s += Label(r, p.GetOid());
        s += " ";
      }
      return s;
    });
  };
  ASSERT_EQ(entries(b), "a:x b:y c:z ");
  // B restarts, so that the entries are stored and nothing of B is left
  // dirty; the scene's objects are found again by their OIDs.
  const auto restartB = [&] {
    OID holders[3], items[3];
    for (int i = 0; i < 3; ++i) {
      holders[i] = Read(b, [&] { return GetOid(Holder(b, i)->AsIPersistable()); });
      items[i] = Item(b, i);
    }
    RestartReplica(b, true);
    Read(b, [&] {
      for (int i = 0; i < 3; ++i) {
        scenes_[&b].h[i] = static_cast<RHolder*>(BindObjectGivenOid(holders[i]).Object);
        scenes_[&b].x[i] = static_cast<RItem*>(BindObjectGivenOid(items[i]).Object);
      }
    });
  };
  restartB();
  ASSERT_EQ(entries(b), "a:x b:y c:z ");
  ab = Connect(a, b);

  Edit(a, [&] {
    UTRoot& root = a.machine->GetUTRoot();
    for (const char* key : keys) EraseFromVectorField16(RootPath(key), &RootEntry(root, key), 0, 1, root.AsIObject());
    EditMembers(Holder(a, 0), Item(a, 0), true);
    AssignOwned(Holder(a, 1), Item(a, 2));
  });
  Send(ab);
  const std::string expected = "h0{x [] -} h1{ [] z} h2{ [] -} x@h0.15 y@none z@h1.20 ";
  EXPECT_EQ(entries(b), "a: b: c: ");
  EXPECT_EQ(Show(b), expected);

  restartB();
  EXPECT_EQ(entries(b), "a: b: c: ");
  EXPECT_EQ(Show(b), expected);
}

// A inserts x and y into a vector of references and erases x again before
// B hears of it: the position of x travels as a null OID and stays covered
// at B, which gets y alone.
TEST_F(ReferencePlacementTest, APositionTheSenderRemovedArrivesCovered) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  Link ab = Connect(a, b);
  InsertItem(a, 0, 0, 0);
  InsertItem(a, 0, 1, 1);
  Edit(a, [&] { Holder(a, 0)->EraseFromItems(0, 1); });
  FieldChangeLog told;
  Send(ab);
  EXPECT_EQ(Show(b), "h0{ [y] -} h1{ [] -} h2{ [] -} x@none y@h0.8 z@none ");
  EXPECT_EQ(told.log, (std::vector<std::string>{"insert[0,1)"}));
  Read(b, [&] {
    const auto t = Ops(b).Tombstones().Find(Field(b, 0, kItems));
    ASSERT_NE(t, Ops(b).Tombstones().end());
    EXPECT_EQ(t.value().Intervals(), (PositionIntervals::Ranges{{0, 1}}));
  });
  // Both histories describe the same vector: a later insert lands alike.
  InsertItem(a, 0, 1, 2);
  Send(ab);
  EXPECT_EQ(Show(b), "h0{ [yz] -} h1{ [] -} h2{ [] -} x@none y@h0.8 z@h0.8 ");
  EXPECT_EQ(Show(b), Show(a));
}

// A run of elements B lacks enters its vector as one insertion (one move of
// the vector's tail, not one an element: a returning player's run of chat
// messages, inserted ahead of the host's own concurrent ones, held the
// host's space for minutes).
TEST_F(ReferencePlacementTest, ARunArrivesAsOneInsertionAheadOfTheReceiversOwnElements) {
  Replica& a = AddReplica();  // the smaller SiteId: its run goes first
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  Link ab = Connect(a, b), ba = Connect(b, a);
  InsertItem(b, 0, 0, 2);
  InsertItem(a, 0, 0, 0);
  InsertItem(a, 0, 1, 1);
  FieldChangeLog told;
  Send(ab);
  EXPECT_EQ(told.log, (std::vector<std::string>{"insert[0,2)"}));
  EXPECT_EQ(Show(b), "h0{ [xyz] -} h1{ [] -} h2{ [] -} x@h0.8 y@h0.8 z@h0.8 ");
  Send(ba);
  EXPECT_EQ(Show(a), Show(b));
  EXPECT_EQ(TimeOf(a), TimeOf(b));
}

// A position the sender removed inside a run splits it: the elements on
// either side enter as two insertions and the position stays covered.
TEST_F(ReferencePlacementTest, APositionRemovedInsideARunSplitsItsInsertion) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  Link ab = Connect(a, b);
  for (int i = 0; i < 3; ++i) InsertItem(a, 0, i, i);
  Edit(a, [&] { Holder(a, 0)->EraseFromItems(1, 1); });
  FieldChangeLog told;
  Send(ab);
  EXPECT_EQ(told.log, (std::vector<std::string>{"insert[0,1)", "insert[1,2)"}));
  EXPECT_EQ(Show(b), "h0{ [xz] -} h1{ [] -} h2{ [] -} x@h0.8 y@none z@h0.8 ");
  Read(b, [&] {
    const auto t = Ops(b).Tombstones().Find(Field(b, 0, kItems));
    ASSERT_NE(t, Ops(b).Tombstones().end());
    EXPECT_EQ(t.value().Intervals(), (PositionIntervals::Ranges{{1, 2}}));
  });
}

TEST_F(ReferencePlacementTest, ConcurrentInsertsAtOnePositionConvergeSmallerSiteIdFirst) {
  Replica& a = AddReplica();  // the smaller SiteId
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  Link ab = Connect(a, b), ba = Connect(b, a);
  InsertItem(a, 0, 0, 2);
  Send(ab);
  InsertItem(a, 0, 0, 0);
  InsertItem(b, 0, 0, 1);
  Send(ab);
  Send(ba);
  EXPECT_EQ(Show(a), "h0{ [xyz] -} h1{ [] -} h2{ [] -} x@h0.8 y@h0.8 z@h0.8 ");
  EXPECT_EQ(Show(b), Show(a));
  EXPECT_EQ(TimeOf(a), TimeOf(b));
}

// A's edits reach C through B, which relays what it applied.
TEST_F(ReferencePlacementTest, EditsAreRelayedAToBToC) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  Replica& c = AddReplica();
  MakeScene({&a, &b, &c});
  Link ab = Connect(a, b), bc = Connect(b, c);
  AddMember(a, 0, 0);
  InsertItem(a, 1, 0, 1);
  SetOwned(a, 2, 2);
  Send(ab);
  Send(bc);
  EXPECT_EQ(Show(c), "h0{x [] -} h1{ [y] -} h2{ [] z} x@h0.15 y@h1.8 z@h2.20 ");
  MoveMember(a, 0, 1, 0);
  Edit(a, [&] { Holder(a, 1)->EraseFromItems(0, 1); });
  SetOwned(a, 2, 1);
  Send(ab);
  Send(bc);
  EXPECT_EQ(Show(c), "h0{ [] -} h1{x [] -} h2{ [] y} x@h1.15 y@h2.20 z@none ");
  EXPECT_EQ(Show(b), Show(a));
  EXPECT_EQ(Show(c), Show(a));
  EXPECT_EQ(TimeOf(c), TimeOf(a));
}

// A reference-field record that B's time already holds, sent again by a
// writer that takes B for older, does not undo B's later change.
TEST_F(ReferencePlacementTest, AReferenceFieldRecordTheReceiverHoldsChangesNothing) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  const FullVectorTime before = TimeOf(b);
  Link ab = Connect(a, b);
  SetOwned(a, 0, 0);
  Send(ab);
  ASSERT_EQ(Show(b), "h0{ [] x} h1{ [] -} h2{ [] -} x@h0.20 y@none z@none ");
  SetOwned(b, 0, 1);
  const std::string atB = Show(b);
  Link again = Connect(a, b, &before);
  FieldChangeLog told;
  Send(again);
  EXPECT_EQ(Show(b), atB);
  EXPECT_TRUE(told.log.empty());
}

// A placement whose old holder B has deleted still places the object; a
// record whose holder B lacks, or has deleted, cannot be applied: B holds it
// back, traced, storing no Vdom and keeping its vector time below it.
TEST_F(ReferencePlacementTest, RecordsForHoldersTheReceiverLacksAreHeldBack) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  RHolder* onlyAtA = NewHolder(a);
  Link ab = Connect(a, b);
  AddMember(a, 0, 0);
  Send(ab);
  Read(b, [&] { SyncPermanentlyDeleteObject(Holder(b, 0)->AsIPersistable()); });
  Read(b, [&] { SyncPermanentlyDeleteObject(Holder(b, 2)->AsIPersistable()); });

  // x's old holder is gone at B: the move still places it.
  MoveMember(a, 0, 1, 0);
  Send(ab);
  EXPECT_EQ(Show(b, {1}), "h1{x [] -} x@h1.15 y@none z@none ");
  EXPECT_EQ(RemovalVdom(b, 0).times.Entries().size(), 1u) << "stored with its effect";

  struct Case {
    const char* what;
    std::function<FieldId()> edit;  // at A; the field B cannot reach
  };
  const Case cases[] = {
      {"a holder B never had",
       [&] {
         Edit(a, [&] { AssignOwned(onlyAtA, Item(a, 1)); });
         return FieldId(GetOid(onlyAtA->AsIPersistable()), Path::MakeIndex(kOwned));
       }},
      {"a holder B deleted",
       [&] {
         SetOwned(a, 2, 2);
         return Field(a, 2, kOwned);
       }},
  };
  for (const Case& k : cases) {
    const FieldId field = k.edit();
    const FullVectorTime before = TimeOf(b);
    {
      TraceCapture trace;
      EXPECT_NO_THROW(Send(ab)) << k.what;
      EXPECT_NE(trace.Text().find(" held back: it names an object this site does not hold"), std::string::npos)
          << k.what << trace.Text();
    }
    EXPECT_EQ(Show(b, {1}), "h1{x [] -} x@h1.15 y@none z@none ") << k.what;
    EXPECT_EQ(TimeOf(b), before) << k.what;
    Read(b, [&] {
      for (auto it = Ops(b).PrefFields().begin(); it != Ops(b).PrefFields().end(); ++it)
        EXPECT_NE(it.key().oid.low, field.oid.low) << k.what << ": no Vdom stored";
    });
    CloseDeltaEnd(ab.from);
    CloseDeltaEnd(ab.to);
    ab = Connect(a, b);
  }
}

// Hand-made messages from A to B, each with one malformed record in a
// sub-section of the object section: B refuses them and nothing changes.
TEST_F(ReferencePlacementTest, MalformedRecordsRaiseAndChangeNothing) {
  Replica& a = AddReplica();
  Replica& b = AddReplica();
  MakeScene({&a, &b});
  const SiteId siteA = SiteOf(a);
  // A space both know that is not the working set's.
  OidSpaceGuid other;
  other.Data1 = 0xABCDEF;
  const OidHigh otherAtA = Read(a, [&] { return a.machine->GetOidSpaceMap().GetOrAllocateOidHigh(other); });
  Read(b, [&] {
    OidSpaceMap& spaces = b.machine->GetOidSpaceMap();
    spaces.ForgetRecordedHigh(spaces.GetOrAllocateOidHigh(other));
  });
  const OID foreign{1, otherAtA};
  const OID x = Item(a, 0), y = Item(a, 1);
  // A log whose set holds words, shared.
  RLog* logA = NewObject<RLog>(a);
  RLog* logB = ShareObject(a, logA, b);
  const FieldId words(Read(a, [&] { return GetOid(logA->AsIPersistable()); }), Path::MakeIndex(kWords));
  const FieldId items = Field(a, 0, kItems), owned = Field(a, 0, kOwned), members = Field(a, 0, kMembers);

  // A message holding A's transaction 0 and, in sub-sections 2 to 5, what
  // the bodies write (each ends with its end mark).
  struct Writer {
    Archive& ar;
    DeltaWriterCaches& caches;
    OidHighWriter& oids;
    SiteId site;
    void Oid(OID o) { WriteStreamOid(ar, oids, o); }
    void Field(const FieldId& f) { WriteCachedFieldId(ar, caches.fieldIds, oids, f); }
    void U(uint32 v) { ar.WriteCompactUInt32(v); }
    void Vdom1() {  // {A: 1} at A
      U(1);
      WriteCachedSiteId(ar, caches.siteIds, site);
      U(1);
      WriteCachedSiteId(ar, caches.siteIds, site);
    }
    // Runs of A's transaction 0: (position, count) each.
    void Runs(std::vector<std::pair<uint32, uint32>> runs) {
      U(static_cast<uint32>(runs.size()));
      U(static_cast<uint32>(runs.size()));
      for (uint32 i = 0; i < runs.size(); ++i) {
        WriteCachedSiteId(ar, caches.siteIds, site);
        for (uint32 v : {0u, runs[i].first, runs[i].second, i}) U(v);
      }
    }
  };
  using Body = std::function<void(Writer&)>;
  const Body none;
  auto message = [&](const Body& vectors, const Body& fields, const Body& placements, const Body& sets) {
    return Read(a, [&] {
      return WriteToBytes([&](Archive& ar) {
        DeltaWriterCaches caches;
        OidHighWriter oids(&a.machine->GetOidSpaceMap());
        Writer w{ar, caches, oids, siteA};
        ar.WriteByte(kObjectSection);
        w.U(1);
        WriteCachedSiteId(ar, caches.siteIds, siteA);
        w.U(1);
        w.Oid(OID());  // no creations
        if (vectors) vectors(w);
        w.Field(FieldId());
        if (fields) fields(w);
        w.Field(FieldId());
        if (placements) placements(w);
        w.Oid(OID());
        if (sets) sets(w);
        w.Oid(OID());
      });
    });
  };
  // A well-formed record of each sub-section.
  const Body goodVector = [&](Writer& w) {
    w.Field(items);
    w.Runs({{0, 2}});
    w.U(2);
    w.Oid(x);
    w.Oid(OID());
    w.U(1);
    w.Oid(x);
    w.Vdom1();
  };
  const Body goodField = [&](Writer& w) {
    w.Field(owned);
    w.Vdom1();
    w.Oid(y);
    w.U(0);
  };
  const Body goodPlacement = [&](Writer& w) {
    w.Oid(Item(a, 2));
    w.Vdom1();
    w.Field(members);
  };
  const Body goodSet = [&](Writer& w) {
    w.Oid(Item(a, 2));
    w.Field(Field(a, 1, kMembers));
  };
  const Bytes good = message(goodVector, goodField, goodPlacement, goodSet);

  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"more element OIDs than run positions", message([&](Writer& w) {
         w.Field(items);
         w.Runs({{0, 1}});
         w.U(2);
         w.Oid(x);
         w.Oid(y);
         w.U(0);
       }, none, none, none)},
      {"an element count past the data", message([&](Writer& w) {
         w.Field(items);
         w.Runs({{0, 1}});
         w.U(1000);
       }, none, none, none)},
      {"a run of count 0", message([&](Writer& w) {
         w.Field(items);
         w.Runs({{0, 0}});
         w.U(0);
         w.U(0);
       }, none, none, none)},
      {"descending runs", message([&](Writer& w) {
         w.Field(items);
         w.Runs({{3, 1}, {0, 1}});
         w.U(2);
         w.Oid(x);
         w.Oid(y);
         w.U(0);
       }, none, none, none)},
      {"an element outside the working set", message([&](Writer& w) {
         w.Field(items);
         w.Runs({{0, 1}});
         w.U(1);
         w.Oid(foreign);
         w.U(0);
       }, none, none, none)},
      {"two Vdoms of one object", message([&](Writer& w) {
         w.Field(items);
         w.Runs({{0, 2}});
         w.U(2);
         w.Oid(x);
         w.Oid(y);
         w.U(2);
         w.Oid(y);
         w.Vdom1();
         w.Oid(y);
         w.Vdom1();
       }, none, none, none)},
      {"the vector twice", message([&](Writer& w) {
         goodVector(w);
         goodVector(w);
       }, none, none, none)},
      {"a run its sender does not hold", message([&](Writer& w) {
         w.Field(items);
         w.U(1);
         w.U(1);
         WriteCachedSiteId(w.ar, w.caches.siteIds, siteA);
         for (uint32 v : {1u, 0u, 1u, 0u}) w.U(v);
         w.U(1);
         w.Oid(x);
         w.U(0);
       }, none, none, none)},
      {"a reference to an object outside the working set", message(none, [&](Writer& w) {
         w.Field(owned);
         w.Vdom1();
         w.Oid(foreign);
         w.U(0);
       }, none, none)},
      {"a reference field of an object outside the working set", message(none, [&](Writer& w) {
         w.Field(FieldId(foreign, Path::MakeIndex(kOwned)));
         w.Vdom1();
         w.Oid(y);
         w.U(0);
       }, none, none)},
      {"a reference field's path beyond its class", message(none, [&](Writer& w) {
         w.Field(FieldId(owned.oid, Path::MakeIndex(64)));
         w.Vdom1();
         w.Oid(y);
         w.U(0);
       }, none, none)},
      {"a Vdom count past the data", message(none, [&](Writer& w) {
         w.Field(owned);
         w.U(1000);
       }, none, none)},
      {"a placement of an object outside the working set", message(none, none, [&](Writer& w) {
         w.Oid(foreign);
         w.Vdom1();
         w.Field(members);
       }, none)},
      {"a placement into a set of an object outside the working set", message(none, none, [&](Writer& w) {
         w.Oid(x);
         w.Vdom1();
         w.Field(FieldId(foreign, Path::MakeIndex(kMembers)));
       }, none)},
      {"a placement into a set of numbers", message(none, none, [&](Writer& w) {
         w.Oid(Item(a, 2));
         w.Vdom1();
         w.Field(Field(a, 0, kTags));
       }, none)},
      {"a placement into a set of words", message(none, none, [&](Writer& w) {
         w.Oid(Item(a, 2));
         w.Vdom1();
         w.Field(words);
       }, none)},
      {"a set placement without its set", message(none, none, none, [&](Writer& w) {
         w.Oid(x);
         w.Field(FieldId());
       })},
      {"a set placement of an object outside the working set", message(none, none, none, [&](Writer& w) {
         w.Oid(foreign);
         w.Field(members);
       })},
  };
  for (std::size_t n = 1; n < good.size(); ++n)
    cases.push_back({"cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))});

  auto snapshot = [&] {
    std::string s = Show(b);
    return Read(b, [&] {
      OidOps& ops = Ops(b);
      s += "|" + std::to_string(b.machine->GetSiteIdMap().Count());
      for (auto it = ops.Removals().begin(); it != ops.Removals().end(); ++it) s += "|r" + std::to_string(it.key().low);
      for (auto it = ops.PrefFields().begin(); it != ops.PrefFields().end(); ++it) s += "|f";
      for (auto it = ops.Insertions().begin(); it != ops.Insertions().end(); ++it)
        s += "|i" + std::to_string(it.value().RunCount());
      for (auto it = ops.Tombstones().begin(); it != ops.Tombstones().end(); ++it)
        s += "|t" + std::to_string(it.value().Intervals().size());
      s += "|tags " + std::to_string(Holder(b, 0)->GetTags().Tree().GetSize()) + "|words " +
           std::to_string(logB->GetWords().Tree().GetSize());
      FullVectorTime t;
      b.machine->GetVectorTime(t);
      return s + "|" + std::to_string(t.Entries().size());
    });
  };
  const std::string before = snapshot();
  for (const Case& k : cases) {
    const Link l = Connect(a, b);
    Read(b, [&] {
      bool applied = false;
      EXPECT_THROW(l.to.rw->DeserialiseNextDelta(ArchiveOf(k.bytes), applied), IException) << k.what;
    });
    EXPECT_EQ(snapshot(), before) << k.what;
  }
  ReadDelta(Connect(a, b).to, good);
  EXPECT_EQ(Show(b), "h0{z [x] y} h1{ [] -} h2{ [] -} x@h0.8 y@h0.20 z@h0.15 ")
      << "the well-formed records apply; the set placement of z, placed by then, changes nothing";
}

}  // namespace
}  // namespace orvo::test
