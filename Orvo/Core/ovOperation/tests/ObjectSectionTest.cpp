// The object section of delta messages: objects created at one replica
// arrive at the others under the same OID with their contents; creations
// the receiver holds create nothing; malformed creations raise and change
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveBytes.h"
#include "DeltaSites.h"
#include "RootEntries.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/PositionIntervals.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/testing/ReplicaState.h"
#include "ovPersistStore/GeneratedPersistable.h"
#include "ovPersistStore/PersistableRecord.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/testing/Strings.h"

namespace orvo::test {
namespace {

using namespace replicatest;

// A string inline through a cache: byte 0, its compact length, its bytes.
Bytes Inline(const std::string& s) { return Concat({{0x00}, Compact(static_cast<uint32>(s.size())), Text(s)}); }

// A model class without model fields, stored as its text, that counts how
// its objects were created.
class CountingNote final : public PersistableMixin<CountingNote, IObjectBaseMixin<CountingNote>> {
 public:
  static const ReflectedClass& Record() {
    static const ReflectedClass record = PersistableClassRecord<CountingNote>("orvo::test::CountingNote", &CountingNote::Create);
    return record;
  }
  static AnyInterface Create() { return (new CountingNote())->AsIPersistable(); }

  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<CountingNote, IPersistable>(this, i); }
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  void OnGarbageCollect() { OnGarbageCollectPersistable(AsIPersistable()); }
  void VisitPrefs(IPrefVisitor&) {}
  bool RepresentsSubTree() { return false; }
  void Serialise(Archive& ar) { SerialiseXString(ar, text); }
  InputArchive Deserialise(InputArchive in) { return ReadXStringFromMemory(in, text); }
  void OnCreate(bool local) { ++(local ? createdLocally : createdByPeers); }

  xstring text;
  static inline std::atomic<int> createdLocally{0};
  static inline std::atomic<int> createdByPeers{0};
};

class ObjectSectionTest : public DeltaSitesFixture {
 protected:
  static void SetUpTestSuite() {
    DeltaSitesFixture::SetUpTestSuite();
    ReflectedClassRegistry::Get().Insert("orvo::test::CountingNote", &CountingNote::Record());
  }
  void SetUp() override {
    CountingNote::createdLocally = 0;
    CountingNote::createdByPeers = 0;
    a_ = &AddReplica();
    b_ = &AddReplica();
    ha_ = NewHolder(*a_);
    hb_ = ShareHolder(*a_, ha_, *b_);
  }

  using Connection = std::pair<DeltaEnd, DeltaEnd>;
  // The next message from the first end of c, written and not read.
  static Bytes Write(const Connection& c) {
    Bytes message;
    WriteDelta(c.first, message);
    return message;
  }

  // A new object of class T registered with the current object space.
  template <class T>
  static T* Make() {
    auto* x = new T();
    RegisterGcObject(x->AsIObject());
    return x;
  }

  // The OID at `to` of an object that `from` holds under oid: the same
  // OidLow in the space of the same guid; null when `to` lacks the space.
  static OID OidAt(Replica& from, OID oid, Replica& to) {
    OidSpaceGuid guid;
    if (!Read(from, [&] { return from.machine->GetOidSpaceMap().FindOidSpaceGuid(oid.high, guid); })) return OID();
    OidHigh high = 0;
    if (!Read(to, [&] { return to.machine->GetOidSpaceMap().FindOidHigh(guid, high); })) return OID();
    return OID{oid.low, high};
  }
  // The object `to` holds for from's object; null when none.
  template <class T>
  static T* Counterpart(Replica& from, T* object, Replica& to) {
    const OID oid = OidAt(from, GetOid(object->AsIPersistable()), to);
    if (oid.IsNull()) return nullptr;
    const ptr<IPersistable> p = Read(to, [&] { return to.space->TryBindObject(oid); });
    if (!p || p.GetReflectedClass() != object->GetReflectedClass()) return nullptr;
    return static_cast<T*>(p.Object);
  }

  // What a malformed message must leave as it was at a replica: its time,
  // sites, OID spaces, the holder's reference and the object history.
  static std::string Snapshot(Replica& r, RHolder* h) {
    return Read(r, [&] {
      StringTextWriter w;
      CompOps& c = r.machine->GetCompOps();
      w << "time";
      for (const auto& [s, g] : c.time.Entries()) w << " " << s << ":" << g;
      w << " sites " << r.machine->GetSiteIdMap().Count() << "\n";
      r.machine->GetOidSpaceMap().Print(w);
      w << "\nref ";
      Print(w, h->GetRef().GetOid());
      OidOps& ops = c.GetOidOps();
      w << "\nplaces";
      for (auto it = ops.Places().begin(), end = ops.Places().end(); it != end; ++it) {
        w << " ";
        Print(w, it.key());
        w << "@";
        Print(w, it.value());
      }
      w << "\ncreated";
      for (auto it = ops.CreatedBySite().begin(), end = ops.CreatedBySite().end(); it != end; ++it)
        w << " " << it.key() << "x" << static_cast<int32>(it.value().size());
      w << "\noffsets";
      FieldIdToOffsetOpsOnInt64FieldMap& offsets = c.GetOffsetOps().GetMap();
      for (auto it = offsets.begin(), end = offsets.end(); it != end; ++it) {
        w << " ";
        Print(w, it.key());
      }
      const xstring s = w.ToXString();
      return std::string(s.begin(), s.end());
    });
  }

  // A log made at r and placed in UTRoot's entry "log".
  // fill: what is written into the log before it is placed (its contents
  // bring that, outside every insertion run).
  static RLog* MakeRootLog(Replica& r, const std::function<void(RLog&)>& fill = {}) {
    return Edit(r, [&] {
      RLog* log = Make<RLog>();
      if (fill) fill(*log);
      UTRoot& root = r.machine->GetUTRoot();
      const pref<IObject> entry(log->AsIPersistable());
      InsertIntoVectorField16(RootPath("log"), &RootEntry(root, "log"), 0, &entry, 1, root.AsIObject());
      return log;
    });
  }
  // An item "first" made and written into a log not yet placed.
  static void FirstEntry(RLog& log) {
    RItem* first = Make<RItem>();
    first->SetName("first");
    const cref<RItem> ref(first);
    log.InsertIntoEntries(0, &ref, 1);
  }
  // An item of that name made and written into the log at live index at.
  static void InsertEntry(RLog& log, int32 at, const char* name) {
    RItem* x = Make<RItem>();
    x->SetName(name);
    const cref<RItem> ref(x);
    log.InsertIntoEntries(at, &ref, 1);
  }
  // An item of that name made at r and added at the end of its log.
  static void AppendEntry(Replica& r, RLog* log, const char* name) {
    Edit(r, [&] {
      RItem* x = Make<RItem>();
      x->SetName(name);
      const cref<RItem> ref(x);
      log->InsertIntoEntries(log->GetEntries().Count(), &ref, 1);
    });
  }
  // The names of the log's entries in order, each followed by a blank.
  static std::string EntryNames(Replica& r, RLog* log) {
    return Read(r, [&] {
      std::string s;
      for (const cref<RItem>& e : log->GetEntries())
        s += (e.Get() != nullptr ? Str(e.Get()->GetName()) : std::string("?")) + " ";
      return s;
    });
  }
  static std::vector<std::string> State(Replica& r) { return Read(r, [&] { return ReplicaState(*r.machine); }); }

  Replica* a_ = nullptr;
  Replica* b_ = nullptr;
  RHolder* ha_ = nullptr;
  RHolder* hb_ = nullptr;
};

FieldId Position(OID holder, std::initializer_list<uint32> path) { return FieldId(holder, Path::MakeIndices(path)); }

TEST_F(ObjectSectionTest, ATreeMadeAtOneReplicaArrivesWithItsValues) {
  RHolder* inner = nullptr;
  RItem *child = nullptr, *grandchild = nullptr, *owned = nullptr, *grouped = nullptr;
  CountingNote* note = nullptr;
  Edit(*a_, [&] {
    inner = Make<RHolder>();
    inner->SetCount(3);
    inner->SetTitle("inner");
    inner->SetCaption(RLabel{"caption", 9});
    inner->SetTotal(40);
    inner->SetWhere(RPoint{5, 6});
    inner->SetSlotsAt(1, RLabel{"second", 2});
    inner->GetTags().Insert(7);
    inner->GetTags().Insert(9);
    grandchild = Make<RItem>();
    grandchild->SetName("grandchild");
    child = Make<RItem>();
    child->SetName("child");
    child->SetWeight(2);
    child->SetShade(RShade::Dark);
    const cref<RItem> g(grandchild);
    child->InsertIntoChildren(0, &g, 1);
    const cref<RItem> c(child);
    inner->InsertIntoItems(0, &c, 1);
    owned = Make<RItem>();
    owned->SetName("owned");
    inner->SetOwned(cref<RItem>(owned));
    note = Make<CountingNote>();
    note->text = "note";
    inner->GetMembers().Insert(pref<IPersistable>(note->AsIPersistable()));
    grouped = Make<RItem>();
    grouped->SetName("grouped");
    auto& groups = const_cast<map<xstring, xvector<pref<IObject>>>&>(inner->GetGroups());
    groups[xstring("g")].Insert(0, pref<IObject>(grouped->AsIPersistable()));
    ha_->SetRef(pref<IPersistable>(inner->AsIPersistable()));
  });
  EXPECT_EQ(CountingNote::createdLocally, 1);

  const Connection ab = ConnectDelta(*a_, *b_);
  EXPECT_TRUE(ReadDelta(ab.second, Write(ab)));
  EXPECT_EQ(TimeOf(*b_), TimeOf(*a_));
  EXPECT_EQ(CountingNote::createdByPeers, 1) << "OnCreate(false) at B";

  RHolder* innerB = Counterpart(*a_, inner, *b_);
  RItem* childB = Counterpart(*a_, child, *b_);
  RItem* grandchildB = Counterpart(*a_, grandchild, *b_);
  RItem* ownedB = Counterpart(*a_, owned, *b_);
  RItem* groupedB = Counterpart(*a_, grouped, *b_);
  CountingNote* noteB = Counterpart(*a_, note, *b_);
  ASSERT_TRUE(innerB && childB && grandchildB && ownedB && groupedB && noteB);
  const auto oidB = [&](auto* objectB) { return GetOid(objectB->AsIPersistable()); };
  Read(*b_, [&] {
    EXPECT_EQ(hb_->GetRef().GetOid(), oidB(innerB));
    EXPECT_EQ(innerB->GetCount(), 3);
    EXPECT_EQ(innerB->GetTitle(), xstring("inner"));
    EXPECT_EQ(innerB->GetCaption().Text, xstring("caption"));
    EXPECT_EQ(innerB->GetCaption().Size, 9);
    EXPECT_EQ(innerB->GetTotal(), 40);
    EXPECT_EQ(innerB->GetWhere().Y, 6);
    EXPECT_EQ(innerB->GetSlots().Count(), 2);
    EXPECT_EQ(innerB->GetSlotsAt(1).Text, xstring("second"));
    EXPECT_EQ(innerB->GetTags().size(), 2);
    EXPECT_TRUE(innerB->GetTags().Contains(9));
    ASSERT_EQ(innerB->GetItems().Count(), 1);
    EXPECT_EQ(innerB->GetItems()[0].GetOid(), oidB(childB));
    EXPECT_EQ(childB->GetName(), xstring("child"));
    EXPECT_EQ(childB->GetWeight(), 2);
    EXPECT_EQ(childB->GetShade(), RShade::Dark);
    ASSERT_EQ(childB->GetChildren().Count(), 1);
    EXPECT_EQ(childB->GetChildren()[0].GetOid(), oidB(grandchildB));
    EXPECT_EQ(grandchildB->GetName(), xstring("grandchild"));
    EXPECT_EQ(innerB->GetOwned().GetOid(), oidB(ownedB));
    EXPECT_EQ(ownedB->GetName(), xstring("owned"));
    EXPECT_TRUE(innerB->GetMembers().Contains(pref<IPersistable>(oidB(noteB))));
    EXPECT_EQ(noteB->text, xstring("note"));
    auto& groups = const_cast<map<xstring, xvector<pref<IObject>>>&>(innerB->GetGroups());
    ASSERT_EQ(groups[xstring("g")].Count(), 1);
    EXPECT_EQ(groups[xstring("g")][0].GetOid(), oidB(groupedB));
    EXPECT_EQ(groupedB->GetName(), xstring("grouped"));

    // Each object sits in its owning position, and A's six creations are
    // recorded under A's site.
    OidOps& ops = b_->machine->GetCompOps().GetOidOps();
    const auto placeOf = [&](OID oid) {
      const auto it = ops.Places().Find(oid);
      return it == ops.Places().end() ? FieldId() : it.value();
    };
    EXPECT_EQ(placeOf(oidB(childB)), Position(oidB(innerB), {8}));
    EXPECT_EQ(placeOf(oidB(grandchildB)), Position(oidB(childB), {2}));
    EXPECT_EQ(placeOf(oidB(ownedB)), Position(oidB(innerB), {20}));
    EXPECT_EQ(placeOf(oidB(noteB)), Position(oidB(innerB), {15}));
    Path group = Path::MakeIndex(10);
    const octet key[] = {1, 'g'};
    group.Append(key, sizeof key);
    EXPECT_EQ(placeOf(oidB(groupedB)), FieldId(oidB(innerB), group));
    const int32 siteA = b_->machine->GetSiteIdMap().FindSiteNumber(SiteOf(*a_));
    const auto created = ops.CreatedBySite().Find(siteA);
    ASSERT_NE(created, ops.CreatedBySite().end());
    EXPECT_EQ(created.value().size(), 6u);
  });

  // B relays the creations: a third replica, which holds the holder, gets
  // them from B alone.
  Replica& c = AddReplica();
  ShareHolder(*a_, ha_, c);
  HalfDuplexSync(b_->machine, c.machine);
  RItem* grandchildC = Counterpart(*a_, grandchild, c);
  ASSERT_NE(grandchildC, nullptr);
  EXPECT_EQ(Read(c, [&] { return grandchildC->GetName(); }), xstring("grandchild"));
  EXPECT_EQ(CountingNote::createdByPeers, 2);
}

// New objects put into the owning fields of an object both replicas hold,
// and under a key of UTRoot's map: the creations bring the objects, the
// later sub-sections their places.
TEST_F(ObjectSectionTest, ObjectsPlacedInSharedObjectsArriveInTheirPlaces) {
  Path room = Path::MakeIndex(0);
  const octet key[] = {4, 'r', 'o', 'o', 'm'};  // the serialised xstring
  room.Append(key, sizeof key);
  RItem *item = nullptr, *child = nullptr, *owned = nullptr, *inRoom = nullptr;
  CountingNote* note = nullptr;
  Edit(*a_, [&] {
    child = Make<RItem>();
    child->SetName("child");
    item = Make<RItem>();
    item->SetName("item");
    const cref<RItem> c(child);
    item->InsertIntoChildren(0, &c, 1);
    const cref<RItem> i(item);
    ha_->InsertIntoItems(0, &i, 1);
    owned = Make<RItem>();
    owned->SetName("owned");
    ha_->SetOwned(cref<RItem>(owned));
    note = Make<CountingNote>();
    note->text = "member";
    ha_->InsertIntoMembers(pref<IPersistable>(note->AsIPersistable()));
    inRoom = Make<RItem>();
    inRoom->SetName("in the room");
    UTRoot& root = a_->machine->GetUTRoot();
    const pref<IObject> r(inRoom->AsIPersistable());
    InsertIntoVectorField16(room, &root.GetMap()[xstring("room")], 0, &r, 1, root.AsIObject());
  });
  const Connection ab = ConnectDelta(*a_, *b_);
  EXPECT_TRUE(ReadDelta(ab.second, Write(ab)));
  EXPECT_EQ(CountingNote::createdByPeers, 1);

  RItem* itemB = Counterpart(*a_, item, *b_);
  RItem* childB = Counterpart(*a_, child, *b_);
  RItem* ownedB = Counterpart(*a_, owned, *b_);
  RItem* inRoomB = Counterpart(*a_, inRoom, *b_);
  CountingNote* noteB = Counterpart(*a_, note, *b_);
  ASSERT_TRUE(itemB && childB && ownedB && inRoomB && noteB);
  Read(*b_, [&] {
    ASSERT_EQ(hb_->GetItems().Count(), 1);
    EXPECT_EQ(hb_->GetItems()[0].GetOid(), GetOid(itemB->AsIPersistable()));
    EXPECT_EQ(itemB->GetName(), xstring("item"));
    ASSERT_EQ(itemB->GetChildren().Count(), 1);
    EXPECT_EQ(itemB->GetChildren()[0].GetOid(), GetOid(childB->AsIPersistable()));
    EXPECT_EQ(hb_->GetOwned().GetOid(), GetOid(ownedB->AsIPersistable()));
    EXPECT_TRUE(hb_->GetMembers().Contains(pref<IPersistable>(GetOid(noteB->AsIPersistable()))));
    EXPECT_EQ(noteB->text, xstring("member"));
    UTRoot& root = b_->machine->GetUTRoot();
    auto& inRoomVector = root.GetMap()[xstring("room")];
    ASSERT_EQ(inRoomVector.Count(), 1);
    EXPECT_EQ(inRoomVector[0].GetOid(), GetOid(inRoomB->AsIPersistable()));
    EXPECT_EQ(inRoomB->GetName(), xstring("in the room"));
  });
  EXPECT_EQ(TimeOf(*b_), TimeOf(*a_));
}

// A created vector of references whose object was edited after it was
// made: the contents hold only what lies outside the field's insertion
// runs, by base position; the runs follow in the reference-vector
// sub-section. Both replicas end with the same elements and deleted
// positions.
TEST_F(ObjectSectionTest, ACreatedVectorOfReferencesCarriesWhatIsOutsideItsRuns) {
  RHolder* inner = nullptr;
  RItem *x = nullptr, *y = nullptr;
  Edit(*a_, [&] {
    inner = Make<RHolder>();
    x = Make<RItem>();
    x->SetName("x");
    const cref<RItem> r(x);
    inner->InsertIntoItems(0, &r, 1);
    ha_->SetRef(pref<IPersistable>(inner->AsIPersistable()));
  });
  Edit(*a_, [&] {
    y = Make<RItem>();
    y->SetName("y");
    const cref<RItem> r(y);
    inner->InsertIntoItems(0, &r, 1);  // a run of its own
  });
  Edit(*a_, [&] { inner->EraseFromItems(1, 1); });  // x's position deleted
  const Connection ab = ConnectDelta(*a_, *b_);
  EXPECT_TRUE(ReadDelta(ab.second, Write(ab)));

  RHolder* innerB = Counterpart(*a_, inner, *b_);
  RItem* yB = Counterpart(*a_, y, *b_);
  ASSERT_TRUE(innerB && yB);
  ASSERT_NE(Counterpart(*a_, x, *b_), nullptr) << "made, though in no place";
  const auto deletedPositions = [](Replica& r, RHolder* h) {
    return Read(r, [&] {
      FieldIdToVectorTombstonesMap& map = r.machine->GetCompOps().GetOidOps().Tombstones();
      const auto it = map.Find(FieldId(GetOid(h->AsIPersistable()), Path::MakeIndex(8)));
      return it == map.end() ? PositionIntervals::Ranges() : it.value().Intervals();
    });
  };
  EXPECT_EQ(deletedPositions(*a_, inner), (PositionIntervals::Ranges{{1, 2}}));
  EXPECT_EQ(deletedPositions(*b_, innerB), deletedPositions(*a_, inner));
  Read(*b_, [&] {
    ASSERT_EQ(innerB->GetItems().Count(), 1);
    EXPECT_EQ(innerB->GetItems()[0].GetOid(), GetOid(yB->AsIPersistable()));
  });
}

// A string edited after its object was made travels as its base, the
// characters outside its insertion runs (a placeholder where a deletion
// took one), and the vector section's runs: sent as it is, the edits would
// be applied to it a second time.
TEST_F(ObjectSectionTest, AStringEditedAfterItsObjectWasMadeArrivesAsItIs) {
  RItem* item = nullptr;
  Edit(*a_, [&] {
    item = Make<RItem>();
    item->SetName("abcd");
    ha_->SetRef(pref<IPersistable>(item->AsIPersistable()));
  });
  Edit(*a_, [&] {
    item->InsertIntoName(1, "XY", 2);  // aXYbcd
    item->EraseFromName(4, 6);         // aXYb
  });
  const Connection ab = ConnectDelta(*a_, *b_);
  EXPECT_TRUE(ReadDelta(ab.second, Write(ab)));
  RItem* itemB = Counterpart(*a_, item, *b_);
  ASSERT_NE(itemB, nullptr);
  EXPECT_EQ(Read(*b_, [&] { return itemB->GetName(); }), xstring("aXYb"));
  // Both go on from the same history: an edit at B arrives whole at A.
  Edit(*b_, [&] { itemB->InsertIntoName(4, "!", 1); });
  const Connection ba = ConnectDelta(*b_, *a_);
  EXPECT_TRUE(ReadDelta(ba.second, Write(ba)));
  EXPECT_EQ(Read(*a_, [&] { return item->GetName(); }), xstring("aXYb!"));
}

// A log made at A with one entry, then written to in transactions of their
// own: its vector of references that are not movable records each insertion
// as a run, as a vector that owns its objects does. Replicas that join
// later, one after the other, get the log made with the entries outside the
// runs and the runs beside them: each entry once, in A's order, and every
// replica holds what A holds, after the joins and after concurrent entries.
TEST_F(ObjectSectionTest, ReplicasThatJoinLaterGetEachEntryOfALogOnce) {
  RLog* log = MakeRootLog(*a_, FirstEntry);
  AppendEntry(*a_, log, "a1");
  AppendEntry(*a_, log, "a2");
  Edit(*a_, [&] { log->InsertIntoWords(xstring("w")); });
  const auto expectAlike = [&](Replica& r, const char* when) {
    EXPECT_EQ(FirstDifference(State(*a_), State(r), "A", "joined"), "") << when;
  };

  Replica& c = AddReplica();
  FullDuplexSync(a_->machine, c.machine);
  RLog* logC = Counterpart(*a_, log, c);
  ASSERT_NE(logC, nullptr);
  EXPECT_EQ(EntryNames(c, logC), "first a1 a2 ");
  expectAlike(c, "after C joined");

  AppendEntry(*a_, log, "a3");
  AppendEntry(c, logC, "c1");
  FullDuplexSync(a_->machine, c.machine);
  EXPECT_EQ(EntryNames(c, logC), EntryNames(*a_, log));
  expectAlike(c, "after C's and A's entries");

  Replica& d = AddReplica();
  FullDuplexSync(a_->machine, d.machine);
  RLog* logD = Counterpart(*a_, log, d);
  ASSERT_NE(logD, nullptr);
  EXPECT_EQ(EntryNames(d, logD), EntryNames(*a_, log));
  expectAlike(d, "after D joined");
  AppendEntry(d, logD, "d1");
  FullDuplexSync(a_->machine, d.machine);
  FullDuplexSync(a_->machine, c.machine);
  for (Replica* r : {&c, &d}) expectAlike(*r, "after D's entry");
}

// A store that holds a log's entries twice, as one that took the log's
// creation with its whole vector and its runs beside it did: the copies
// lie outside every run, and an entry written there takes a position
// beyond what the log's maker counts. A replica that joins the maker then
// still reads the log's creation to its end and holds the maker's log.
TEST_F(ObjectSectionTest, ALogThatAnotherStoreHoldsTwiceStillReachesAReplicaThatJoins) {
  RLog* log = MakeRootLog(*a_);
  AppendEntry(*a_, log, "a1");
  AppendEntry(*a_, log, "a2");
  Replica& c = AddReplica();
  FullDuplexSync(a_->machine, c.machine);
  RLog* logC = Counterpart(*a_, log, c);
  ASSERT_NE(logC, nullptr);
  // C's log as such a store holds it: the entries again after the runs'.
  Read(c, [&] {
    auto& entries = const_cast<RawBuffer&>(reinterpret_cast<const RawBuffer&>(logC->GetEntries()));
    const std::vector<octet> copy(static_cast<const octet*>(entries.Data()),
                                  static_cast<const octet*>(entries.Data()) + entries.SizeBytes());
    std::memcpy(entries.InsertGap(entries.SizeBytes(), static_cast<ssize32>(copy.size())), copy.data(), copy.size());
  });
  AppendEntry(c, logC, "c1");
  FullDuplexSync(a_->machine, c.machine);
  ASSERT_EQ(EntryNames(*a_, log), "a1 a2 c1 ");

  Replica& d = AddReplica();
  EXPECT_NO_THROW(FullDuplexSync(a_->machine, d.machine));
  RLog* logD = Counterpart(*a_, log, d);
  ASSERT_NE(logD, nullptr);
  EXPECT_EQ(EntryNames(d, logD), EntryNames(*a_, log));
  EXPECT_EQ(FirstDifference(State(*a_), State(d), "A", "D"), "");
}

// An entry of a log erased before a replica joins: one written before the
// log was placed lies outside every insertion run (the log's contents bring
// it), one appended later inside a run; a log whose entries were all written
// before it was placed has no run at all. Either way the replica that joins
// holds A's entries, and both go on from the same positions.
TEST_F(ObjectSectionTest, AnEntryErasedBeforeAReplicaJoinsStaysErasedThere) {
  enum class First { InNoRun, OutsideTheRuns, InARun };
  for (const First first : {First::InNoRun, First::OutsideTheRuns, First::InARun}) {
    SCOPED_TRACE(first == First::InNoRun ? "no run at all" : first == First::InARun ? "inside a run" : "outside every run");
    Replica& a = AddReplica();
    RLog* log = nullptr;
    if (first == First::InNoRun) {
      log = MakeRootLog(a, [](RLog& l) {
        for (const char* name : {"first", "a1", "a2"}) InsertEntry(l, l.GetEntries().Count(), name);
      });
    } else {
      log = first == First::InARun ? MakeRootLog(a) : MakeRootLog(a, FirstEntry);
      if (first == First::InARun) AppendEntry(a, log, "first");
      AppendEntry(a, log, "a1");
      AppendEntry(a, log, "a2");
    }
    Edit(a, [&] { log->EraseFromEntries(0, 1); });
    ASSERT_EQ(EntryNames(a, log), "a1 a2 ");

    Replica& c = AddReplica();
    FullDuplexSync(a.machine, c.machine);
    RLog* logC = Counterpart(a, log, c);
    ASSERT_NE(logC, nullptr);
    EXPECT_EQ(EntryNames(c, logC), "a1 a2 ");
    EXPECT_EQ(FirstDifference(State(a), State(c), "A", "C"), "");

    // Entries at both ends and between, from both sides: A's first one
    // goes after the erased position, as a1 does.
    AppendEntry(a, log, "a3");
    Edit(a, [&] { InsertEntry(*log, 0, "a0"); });
    Edit(c, [&] { InsertEntry(*logC, 1, "c1"); });
    FullDuplexSync(a.machine, c.machine);
    EXPECT_EQ(EntryNames(a, log), "a0 a1 c1 a2 a3 ");
    EXPECT_EQ(FirstDifference(State(a), State(c), "A", "C"), "");
  }
}

// A log whose entries were written before it was placed (as a chat's copy
// or duplicate is made: its messages made and written into it, and the
// chat placed, by one transaction; or objects made earlier and taken out of
// their places), held by two replicas: an entry erased at either is erased
// at the other, and at one that joins later, and the replicas hold the same
// state after a restart too. The same for a log an earlier build made so,
// which left its entries without a place at both replicas (the erasure
// travels as the removal of the entry's object, found in the log that the
// transaction which made the object made too).
TEST_F(ObjectSectionTest, AnEntryWrittenBeforeItsLogWasPlacedIsErasedAtEveryReplica) {
  enum class Entries { MadeWithTheLog, MadeBefore, EarlierBuild };
  for (const Entries entries : {Entries::MadeWithTheLog, Entries::MadeBefore, Entries::EarlierBuild})
    for (const bool erasedByMaker : {true, false}) {
      SCOPED_TRACE(std::string(entries == Entries::MadeWithTheLog ? "entries made with the log"
                               : entries == Entries::MadeBefore  ? "entries made before"
                                                                 : "an earlier build's log") +
                   (erasedByMaker ? ", erased by its maker" : ", erased by the other replica"));
      CloseReplicas();
      Replica& a = AddReplica();
      Replica& b = AddReplica();
      std::vector<RItem*> made;
      if (entries == Entries::MadeBefore) {
        // Placed, then taken out: objects in no place.
        Edit(a, [&] {
          UTRoot& root = a.machine->GetUTRoot();
          for (const char* name : {"a1", "a2", "a3"}) {
            RItem* x = Make<RItem>();
            x->SetName(name);
            made.push_back(x);
            const pref<IObject> entry(x->AsIPersistable());
            InsertIntoVectorField16(RootPath("items"), &RootEntry(root, "items"), 0, &entry, 1, root.AsIObject());
          }
        });
        Edit(a, [&] {
          UTRoot& root = a.machine->GetUTRoot();
          EraseFromVectorField16(RootPath("items"), &RootEntry(root, "items"), 0, 3, root.AsIObject());
        });
      }
      RLog* log = MakeRootLog(a, [&](RLog& l) {
        if (made.empty()) {
          for (const char* name : {"a1", "a2", "a3"}) InsertEntry(l, l.GetEntries().Count(), name);
        } else {
          for (RItem* x : made) {
            const cref<RItem> ref(x);
            l.InsertIntoEntries(l.GetEntries().Count(), &ref, 1);
          }
        }
      });
      FullDuplexSync(a.machine, b.machine);
      RLog* logB = Counterpart(a, log, b);
      ASSERT_NE(logB, nullptr);
      if (entries == Entries::EarlierBuild) {
        for (const auto& [r, l] : {std::pair{&a, log}, std::pair{&b, logB}})
          Read(*r, [&] {
            OidOps& ops = r->machine->GetCompOps().GetOidOps();
            for (const cref<RItem>& e : l->GetEntries()) ops.Places().Erase(e.GetOid());
          });
      }
      Replica& eraser = erasedByMaker ? a : b;
      RLog* erasing = erasedByMaker ? log : logB;
      Edit(eraser, [&] { erasing->EraseFromEntries(1, 1); });
      FullDuplexSync(a.machine, b.machine);
      EXPECT_EQ(EntryNames(a, log), "a1 a3 ");
      EXPECT_EQ(EntryNames(b, logB), "a1 a3 ");
      EXPECT_EQ(FirstDifference(State(a), State(b), "A", "B"), "");
      // The rest ("Delete chat history"), then a replica that joins.
      Edit(eraser, [&] { erasing->EraseFromEntries(0, 2); });
      FullDuplexSync(a.machine, b.machine);
      Replica& c = AddReplica();
      FullDuplexSync(b.machine, c.machine);
      for (Replica* r : {&a, &b, &c}) EXPECT_EQ(EntryNames(*r, Counterpart(a, log, *r)), "");
      EXPECT_EQ(FirstDifference(State(a), State(b), "A", "B"), "");
      EXPECT_EQ(FirstDifference(State(a), State(c), "A", "C"), "");
      for (Replica* r : {&a, &b}) RestartReplica(*r, false);
      EXPECT_EQ(FirstDifference(State(a), State(b), "A after a restart", "B after a restart"), "");
    }
}

// The whole-state comparison itself: two replicas that hold the same log
// compare equal; a set that differs in one member, or a map whose entry
// holds another value, gives a difference that names the field. (The time
// line is left out: B's edit, not sent, moves B's time too.)
TEST_F(ObjectSectionTest, TheStateComparisonNamesASetMemberOrAMapValueThatDiffers) {
  struct Case {
    const char* name;
    std::function<void(RLog&)> change;
    std::string field;
  };
  const Case cases[] = {
      {"a set member", [](RLog& l) { l.InsertIntoWords(xstring("v")); }, ".Words"},
      {"a map value",
       [](RLog& l) {
         map<xstring, int32> counts;
         counts[xstring("k")] = 8;
         l.SetCounts(counts);
       },
       ".Counts{\"k\"} = "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Replica& a = AddReplica();
    RLog* log = MakeRootLog(a, [](RLog& l) {
      l.InsertIntoWords(xstring("w"));
      const_cast<map<xstring, int32>&>(l.GetCounts())[xstring("k")] = 7;
    });
    Replica& b = AddReplica();
    FullDuplexSync(a.machine, b.machine);
    RLog* logB = Counterpart(a, log, b);
    ASSERT_NE(logB, nullptr);
    const auto untimed = [](std::vector<std::string> lines) {
      lines.erase(lines.begin());
      return lines;
    };
    ASSERT_EQ(FirstDifference(State(a), State(b)), "");
    Edit(b, [&] { k.change(*logB); });
    const std::string difference = FirstDifference(untimed(State(a)), untimed(State(b)));
    EXPECT_NE(difference.find(k.field), std::string::npos) << difference;
  }
}

TEST_F(ObjectSectionTest, ACreationTheReceiverHoldsCreatesNothing) {
  CountingNote* note = nullptr;
  const Connection first = ConnectDelta(*a_, *b_), second = ConnectDelta(*a_, *b_);
  Edit(*a_, [&] {
    note = Make<CountingNote>();
    note->text = "made at A";
    ha_->SetRef(pref<IPersistable>(note->AsIPersistable()));
  });
  const Bytes one = Write(first), two = Write(second);
  EXPECT_TRUE(ReadDelta(first.second, one));
  CountingNote* held = Counterpart(*a_, note, *b_);
  ASSERT_NE(held, nullptr);
  const std::string before = Snapshot(*b_, hb_);
  // The same creation on another connection: its GSN is below B's time.
  EXPECT_FALSE(ReadDelta(second.second, two));
  EXPECT_EQ(Counterpart(*a_, note, *b_), held);
  EXPECT_EQ(Snapshot(*b_, hb_), before);
  EXPECT_EQ(CountingNote::createdByPeers, 1);
}

// A creation whose OID B already holds, although B has not seen its
// operation, is read as known: the object B holds stays, nothing is
// recorded or relayed.
TEST_F(ObjectSectionTest, ACreationOfAnOidAlreadyHeldIsReadAsKnown) {
  CountingNote* note = nullptr;
  const Connection ab = ConnectDelta(*a_, *b_);
  Edit(*a_, [&] {
    note = Make<CountingNote>();
    note->text = "made at A";
    ha_->SetRef(pref<IPersistable>(note->AsIPersistable()));
  });
  const OID oid = OidAt(*a_, GetOid(note->AsIPersistable()), *b_);
  ASSERT_FALSE(oid.IsNull());
  CountingNote* resident = nullptr;
  Read(*b_, [&] {
    resident = Make<CountingNote>();
    resident->text = "held at B";
    EXPECT_TRUE(b_->space->MakeObjectPersistWithGivenOID(resident->AsIPersistable(), oid, false));
  });
  DeltaRW* relay = OpenDeltaRW(*b_, FullVectorTime());
  Read(*b_, [&] { relay->Pending().Clear(); });

  EXPECT_TRUE(ReadDelta(ab.second, Write(ab)));
  EXPECT_EQ(Counterpart(*a_, note, *b_), resident);
  Read(*b_, [&] {
    EXPECT_EQ(resident->text, xstring("held at B"));
    EXPECT_EQ(hb_->GetRef().GetOid(), oid) << "the rest of the message applies";
    EXPECT_TRUE(b_->machine->GetCompOps().GetOidOps().CreatedBySite().begin() ==
                b_->machine->GetCompOps().GetOidOps().CreatedBySite().end());
    EXPECT_TRUE(relay->Pending().creations.empty());
  });
  EXPECT_EQ(CountingNote::createdByPeers, 0);
}

// The contents are not the value coder's form: an enumeration is compact,
// and a counter's offset entries come before its value.
TEST_F(ObjectSectionTest, ContentsCarryCompactEnumsAndOffsetsBeforeTheValue) {
  RItem* item = nullptr;
  Edit(*a_, [&] {
    item = Make<RItem>();
    item->SetName("it");
    item->SetWeight(7);
    item->SetShade(RShade::Dark);
    item->SetScore(40);
    ha_->SetRef(pref<IPersistable>(item->AsIPersistable()));
  });
  AddOffset(*a_, item->AsIObject(), 4, 5);  // Score
  const Connection ab = ConnectDelta(*a_, *b_);
  const Bytes message = Write(ab);

  const OID oid = GetOid(item->AsIPersistable());
  OidSpaceGuid guid;
  Read(*a_, [&] { return a_->machine->GetOidSpaceMap().FindOidSpaceGuid(oid.high, guid); });
  const Bytes creation = Concat({
      {0xFF}, Compact(oid.high), RawBytesOf(guid), Compact(oid.low),  // OID, its space announced
      {0x01}, {0x00},                                                  // site A (slot 0), GSN 0
      Inline("orvo::replicatest::RItem"),
      {0x02}, Text("it"),                                              // Name
      {0x07, 0x00, 0x00, 0x00},                                        // Weight
      {0x00, 0x00},                                                    // Children: base 0, end
      {0x81, 0x2C},                                                    // Shade: 300, compact
      {0x01, 0x01, 0x01}, {0x05, 0, 0, 0, 0, 0, 0, 0},                 // Score: A's total 5 at GSN 1
      {0x2D, 0, 0, 0, 0, 0, 0, 0},                                     // then its value, 45
      {0x00},                                                          // end of the creations
  });
  const Bytes head = Concat({{0x07}, {0x01, 0x00}, RawBytesOf(SiteOf(*a_)), {0x02}});
  ASSERT_GT(message.size(), head.size() + creation.size());
  EXPECT_EQ(Bytes(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(head.size())), head)
      << "flags: objects, assignments, offsets; A +2";
  EXPECT_EQ(Bytes(message.begin() + static_cast<std::ptrdiff_t>(head.size()),
                  message.begin() + static_cast<std::ptrdiff_t>(head.size() + creation.size())),
            creation);

  EXPECT_TRUE(ReadDelta(ab.second, message));
  RItem* itemB = Counterpart(*a_, item, *b_);
  ASSERT_NE(itemB, nullptr);
  Read(*b_, [&] {
    EXPECT_EQ(itemB->GetShade(), RShade::Dark);
    EXPECT_EQ(itemB->GetScore(), 45) << "the offset section adds nothing to a total the contents brought";
    FieldIdToOffsetOpsOnInt64FieldMap& offsets = b_->machine->GetCompOps().GetOffsetOps().GetMap();
    const auto it = offsets.Find(FieldId(GetOid(itemB->AsIPersistable()), Path::MakeIndex(4)));
    ASSERT_NE(it, offsets.end());
    ASSERT_EQ(it.value().Entries().size(), 1u);
    EXPECT_EQ(it.value().Entries()[0].second.offset, 5);
  });
}

struct MalformedRecord {
  const char* what;
  std::function<Bytes()> make;
};

// Each refused before anything changes; a new connection then converges.
TEST_F(ObjectSectionTest, MalformedCreationsRaiseAndChangeNothing) {
  // A message built by hand: flags, A's time, one creation of an RItem in
  // the given space, the end marks of the five sub-sections.
  const SiteId siteA = SiteOf(*a_);
  const auto spaceGuid = [&](Replica& r, OidHigh high) {
    OidSpaceGuid guid;
    Read(r, [&] { return r.machine->GetOidSpaceMap().FindOidSpaceGuid(high, guid); });
    return guid;
  };
  const OidSpaceGuid guidA = spaceGuid(*a_, Read(*a_, [&] { return a_->machine->GetWorkingSet().ownOidHigh; }));
  const OidSpaceGuid guidB = spaceGuid(*b_, Read(*b_, [&] { return b_->machine->GetWorkingSet().ownOidHigh; }));
  // A space that B knows and that is not its working set's.
  OidSpaceGuid other;
  other.Data1 = 0xABCDEF;
  Read(*b_, [&] {
    OidSpaceMap& spaces = b_->machine->GetOidSpaceMap();
    spaces.ForgetRecordedHigh(spaces.GetOrAllocateOidHigh(other));
  });
  const auto message = [&](const OidSpaceGuid& space, const Bytes& gsn, const std::string& cls, const Bytes& contents) {
    return Concat({{0x01}, {0x01, 0x00}, RawBytesOf(siteA), {0x01},
                   {0xFF, 0x09}, RawBytesOf(space), {0x40},  // OID 64 in the space, numbered 9 by A
                   {0x01}, gsn, Inline(cls), contents,
                   {0x00},                                   // end of the creations
                   {0x00, 0x00, 0x00}, {0x01}, {0x00}, {0x00}});
  };
  const Bytes item = {0x02, 'i', 't', 0x07, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::string itemClass = "orvo::replicatest::RItem";
  const Bytes good = message(guidA, {0x00}, itemClass, item);

  std::vector<MalformedRecord> cases;
  for (std::size_t n = 0; n < good.size(); ++n)
    cases.push_back({"cut", [&, n] { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); }});
  cases.push_back({"an unknown class", [&] { return message(guidA, {0x00}, "orvo::replicatest::RItex", item); }});
  cases.push_back({"a class that cannot be made",
                   [&] { return message(guidA, {0x00}, "orvo::replicatest::RPoint", {0, 0, 0, 0, 0, 0, 0, 0}); }});
  cases.push_back({"a class that is no model class", [&] { return message(guidA, {0x00}, "orvo::CompOps", item); }});
  cases.push_back({"an OID outside the working set", [&] { return message(other, {0x00}, itemClass, item); }});
  cases.push_back({"an OID the receiver gives out", [&] { return message(guidB, {0x00}, itemClass, item); }});
  cases.push_back({"a GSN beyond int32", [&] { return message(guidA, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF}, itemClass, item); }});
  cases.push_back({"a name longer than the bytes left", [&] {
                     Bytes contents = item;
                     contents[0] = 0x7F;
                     return message(guidA, {0x00}, itemClass, contents);
                   }});
  cases.push_back({"a child beyond its vector's base length", [&] {
                     Bytes contents = item;
                     // Children: base length 1, the OID 9:65 at base position 1.
                     const Bytes children = {0x01, 0x09, 0x41, 0x01, 0x00, 0x00};
                     contents.erase(contents.begin() + 7, contents.begin() + 9);
                     contents.insert(contents.begin() + 7, children.begin(), children.end());
                     return message(guidA, {0x00}, itemClass, contents);
                   }});

  const std::string before = Snapshot(*b_, hb_);
  for (const MalformedRecord& m : cases) {
    const Bytes bad = m.make();
    DeltaRW* rw = OpenDeltaRW(*b_, FullVectorTime());
    Read(*b_, [&] {
      bool applied = true;
      try {
        rw->DeserialiseNextDelta(ArchiveOf(bad), applied);
        ADD_FAILURE() << m.what << ": no exception";
      } catch (const IException&) {
      }
      EXPECT_FALSE(b_->machine->ApplyingRemoteOperation()) << m.what;
      rw->Close();
    });
    EXPECT_EQ(Snapshot(*b_, hb_), before) << m.what;
  }

  // The message as built is good: B makes the item.
  DeltaRW* rw = OpenDeltaRW(*b_, FullVectorTime());
  Read(*b_, [&] {
    bool applied = false;
    EXPECT_TRUE(rw->DeserialiseNextDelta(ArchiveOf(good), applied).AtEnd());
    EXPECT_TRUE(applied);
    OidHigh high = 0;
    ASSERT_TRUE(b_->machine->GetOidSpaceMap().FindOidHigh(guidA, high));
    const ptr<IPersistable> made = b_->space->TryBindObject(OID{64, high});
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<RItem*>(made.Object)->GetName(), xstring("it"));
    rw->Close();
  });
}

}  // namespace
}  // namespace orvo::test
