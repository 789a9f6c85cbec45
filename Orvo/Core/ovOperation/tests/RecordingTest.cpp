// Local edits of objects of an open working set recorded as stamped
// operations: the histories, the pending sends of the peers and the end of
// each write transaction.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <vector>

#include "ovObject/FieldNotification.h"
#include "ovObject/GeneratedInterfaces.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/gen/FullVectorTime.h"
#include "ovOperation/gen/GSN.h"
#include "ovOperation/gen/OidOps.h"
#include "ovOperation/gen/OpenWorkingSetMachine.h"
#include "ovOperation/gen/UTRoot.h"
#include "ovOperation/gen/WorkingSetMachine.h"
#include "ovOperation/tests/CountingNotifier.h"
#include "ovOperation/tests/ReplicaWorkingSetFixture.h"
#include "ovPersistStore/PersistableRecord.h"

namespace orvo::test {
namespace {

using namespace replicatest;

// A persistable class whose objects refuse to be created.
class Fragile : public PersistableMixin<Fragile, IObjectBaseMixin<Fragile>> {
 public:
  AnyInterface QueryInterface(const ReflectedInterface& i) { return gen::QueryInterface<Fragile, IPersistable>(this, i); }
  const ReflectedClass* GetReflectedClass() { return &Record(); }
  void VisitObjects(IObjectVisitor&) {}
  void VisitPrefs(IPrefVisitor&) {}
  bool RepresentsSubTree() { return true; }
  void Serialise(Archive&) {}
  InputArchive Deserialise(InputArchive in) { return in; }
  // Called when the object becomes persistent, not when it is made: New<Fragile>() succeeds, and
  // the exception comes while a reference to the object is being stored.
  void OnCreate(bool) { throw ProgrammingErrorException("Fragile : refuses to be created"); }

  static AnyInterface Create() { return (new Fragile())->AsIPersistable(); }
  static const ReflectedClass& Record() {
    // Function statics, so there is one record with one address, and it is registered globally
    // once, on the first call, however often Record() is asked for.
    static const ReflectedClass record = PersistableClassRecord<Fragile>("orvo::test::Fragile", &Fragile::Create);
    static const bool registered = (RegisterReflectedClassGlobally(&record, nullptr), true);
    (void)registered;
    return record;
  }
};

// Puts a holder into an open working set watched by two DeltaRWs, one initialised and one not. A
// test edits the holder and then compares the histories of the machine m_ with what is queued for
// the peers.
class RecordingTest : public ReplicaWorkingSetFixture {
 protected:
  void SetUp() override {
    ReplicaWorkingSetFixture::SetUp();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    holder_ = NewIn<RHolder>();
    peer_ = m_->CreateDeltaRW(peerNotifier_.Pair());
    // From Init on, local operations are queued for this peer. The other DeltaRW is left without
    // it, to show that it is told of changes but has nothing queued.
    peer_->Init(FullVectorTime());
    fresh_ = m_->CreateDeltaRW(freshNotifier_.Pair());
  }
  void TearDown() override {
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      // other_ is set only by the test with two working sets and is null in the others. It is
      // closed first, while the store it lives in is still up.
      CloseMachine(other_);
    }
    ReplicaWorkingSetFixture::TearDown();
  }

  static OID OidOf(RHolder* h) { return GetOid(h->AsIPersistable()); }
  int32 Site() const { return m_->GetWorkingSet().siteNumber; }
  // How many recorded transactions the machine's own site has finished. GSNs count from 0, so this
  // is also the GSN the next one gets: 0 before the first, 1 after it.
  GSN Time(WorkingSetMachine* m) const { return m->GetCompOps().time.Get(m->GetWorkingSet().siteNumber); }

  WorkingSetMachine* other_ = nullptr;
  RHolder* holder_ = nullptr;
  DeltaRW* peer_ = nullptr;   // initialised
  DeltaRW* fresh_ = nullptr;  // not initialised
  CountingNotifier peerNotifier_, freshNotifier_;
};

// Two transactions each set the same field twice. The second assignment of a transaction must
// reuse the stamp of the first, and the time, the GSN and the notifications move by one for each
// transaction, not for each assignment.
TEST_F(RecordingTest, AssignmentsOfOneTransactionShareOneStamp) {
  const FieldId count(OidOf(holder_), Path::MakeIndex(0));
  for (GSN g = 0; g < 2; ++g) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      holder_->SetCount(5 + g);
      holder_->SetCount(6 + g);
      // Looked up inside the transaction, because the history is written as the assignment is made
      // while the vector time waits for the end. In the first round the entry already says 1 and
      // the time still 0.
      const Vdom* v = Lookup(m_->GetCompOps().GetAssignOps().GetMap(), count);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->times.Get(Site()), g + 1) << "the site's count of transactions, this one included";
      EXPECT_EQ(v->site, Site());
      EXPECT_EQ(Time(m_), g) << "the vector time moves at the end of the transaction";
    }
    EXPECT_EQ(Time(m_), g + 1);
    EXPECT_EQ(m_->GetWorkingSet().gsn, g + 1);
    EXPECT_EQ(m_->HistoryBufferSize(), g + 1);
    EXPECT_EQ(peerNotifier_.count, g + 1) << "every peer is told once per transaction";
    EXPECT_EQ(freshNotifier_.count, g + 1);
  }
  // Four assignments in two transactions leave one entry, as the field is kept in a set.
  EXPECT_EQ(peer_->Pending().assignments, (std::set<FieldId>{count}));
  EXPECT_TRUE(peer_->HaveChangesToSend());
  EXPECT_TRUE(fresh_->Pending().Empty()) << "a DeltaRW gets nothing before Init";
  EXPECT_FALSE(fresh_->HaveChangesToSend());
}

TEST_F(RecordingTest, ChangesOutsideTheWorkingSetTakeNoGsn) {
  RHolder* loose = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    // Made with New and never reached from a persistent object, so changing it is no operation of
    // the working set.
    loose = New<RHolder>();
  }
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    loose->SetCount(3);  // not persistent
    (void)holder_->GetCount();  // read only
  }
  {
    // A transaction without any change must not use up a GSN either.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
  }
  EXPECT_EQ(Time(m_), 0);
  EXPECT_EQ(m_->GetWorkingSet().gsn, 0);
  EXPECT_EQ(peerNotifier_.count, 0);
  EXPECT_TRUE(peer_->Pending().Empty());
}

TEST_F(RecordingTest, ATransactionOverTwoWorkingSetsAdvancesBoth) {
  RHolder* second = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    other_ = OpenWorkingSetMachine("WS2", true);
    second = NewIn<RHolder>(other_);
  }
  // The two objects have to lie in different spaces, or this would not be a transaction over two
  // working sets.
  ASSERT_NE(m_->GetWorkingSet().ownOidHigh, other_->GetWorkingSet().ownOidHigh);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    holder_->SetCount(1);
    second->SetCount(1);
    // A second change in the same working set, which must still count as one transaction: the time
    // of other_ is 1 afterwards, not 2.
    second->SetTitle(xstring("t"));
  }
  EXPECT_EQ(Time(m_), 1);
  EXPECT_EQ(Time(other_), 1);
  EXPECT_EQ(other_->GetWorkingSet().gsn, 1);
}

TEST_F(RecordingTest, StringEditsBecomeRuns) {
  const FieldId text(OidOf(holder_), Path::MakeIndex(3));
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    holder_->InsertIntoText(0, "abc", 3);
  }
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The second argument is the end, not a length: [1,2) takes out the b alone.
    holder_->EraseFromText(1, 2);
  }
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Live index 1 comes after the a, where the erased b still holds extended position 1. The x
    // goes behind that tombstone, to position 2, and moves the c to 3.
    holder_->InsertIntoText(1, "x", 1);
  }
  EXPECT_EQ(holder_->GetText(), xstring("axc"));
  const VectorInsertionsAndDeletions* h = Lookup(m_->GetCompOps().GetVectorOps().GetMap(), text);
  ASSERT_NE(h, nullptr);
  const int32 s = Site();
  // Extended positions: a 0, b 1 (erased), x 2, c 3.
  EXPECT_EQ(h->insertions.Values(), (std::vector<InsertionRunValue>{
                                        {s, 0, 0, 2, 0}, {s, 2, 2, 1, 1}, {s, 0, 3, 1, 0}}));
  EXPECT_EQ(h->deletions.Values(), (std::vector<DeletionRunValue>{{s, 1, 1, 1}}));
  EXPECT_EQ(peer_->Pending().vectors, (std::set<FieldId>{text}));
}

TEST_F(RecordingTest, OffsetsAddUpPerSite) {
  const FieldId total(OidOf(holder_), Path::MakeIndex(11));
  ModelFieldEvent e(AsIObject(holder_->AsIPersistable()), total.path, nullptr);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    e.Offset = 5;
    // The events are filled by hand and given to the callbacks directly, so this tests the
    // recording alone and not a setter of the holder.
    GetOperationCallBacks()->OffsetInt64(e);
    e.Offset = -2;
    GetOperationCallBacks()->OffsetInt64(e);
  }
  const OffsetOpsOnInt64Field* o = Lookup(m_->GetCompOps().GetOffsetOps().GetMap(), total);
  ASSERT_NE(o, nullptr);
  OffsetOpsOnInt64Field expected;
  // Both offsets fall into the first transaction, so they make one entry with GSN 0 and the sum 5
  // - 2 = 3.
  expected.AddOffset(Site(), 0, 3);
  EXPECT_EQ(*o, expected);
  EXPECT_EQ(peer_->Pending().offsets, (std::set<FieldId>{total}));
}


TEST_F(RecordingTest, ANewObjectInAnOwningVectorIsPlacedAndListedAsCreated) {
  RItem* item = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    item = New<RItem>();
    const cref<RItem> ref(item);
    // This one insertion makes the item persistent in the working set's own space, places it at
    // the vector and lists it as created. All of it carries the stamp of the first transaction,
    // GSN 0.
    holder_->InsertIntoItems(0, &ref, 1);
  }
  const OID oid = GetOid(item->AsIPersistable());
  EXPECT_EQ(oid.high, m_->GetWorkingSet().ownOidHigh) << "in the working set's own space";
  OidOps& ops = m_->GetCompOps().GetOidOps();
  const FieldId items(OidOf(holder_), Path::MakeIndex(8));
  const FieldId* place = Lookup(ops.Places(), oid);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(*place, items);
  const TOidsVector* created = Lookup(ops.CreatedBySite(), Site());
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(*created, (TOidsVector{t_oids{0, oid}}));
  ASSERT_NE(Lookup(ops.Insertions(), items), nullptr);
  EXPECT_EQ(Lookup(ops.Insertions(), items)->Values(), (std::vector<InsertionRunValue>{{Site(), 0, 0, 1, 0}}));
  EXPECT_EQ(peer_->Pending().creations, (std::deque<StampedOid>{{{Site(), 0}, oid}}));
  EXPECT_TRUE(peer_->Pending().objects.empty()) << "a new object is created, not moved";
  // A vector of references is queued here, apart from fields such as the text, whose edits go to
  // vectors.
  EXPECT_EQ(peer_->Pending().refVectors, (std::set<FieldId>{items}));

  // Erased again: detached, its removal stamped, listed among the objects.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // This is the site's second transaction, so the removal is stamped with time 2. The creation
    // entry and the insertion run belong to the first one.
    holder_->EraseFromItems(0, 1);
  }
  EXPECT_EQ(Lookup(ops.Places(), oid), nullptr);
  const Vdom* removal = Lookup(ops.Removals(), oid);
  ASSERT_NE(removal, nullptr);
  EXPECT_EQ(removal->times.Get(Site()), 2);
  EXPECT_EQ(peer_->Pending().objects, (std::set<OID>{oid}));
  ASSERT_NE(Lookup(ops.Tombstones(), items), nullptr);
  // The live vector is empty again, but extended position 0 stays taken by the tombstone.
  EXPECT_EQ(Lookup(ops.Tombstones(), items)->Intervals(), (PositionIntervals::Ranges{{0, 1}}));
}

TEST_F(RecordingTest, AnObjectCreatedAndDroppedInOneTransactionLeavesNoCreation) {
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    RItem* item = New<RItem>();
    holder_->SetRef(pref<>(item->AsIPersistable()));
    // The creation is queued as soon as the reference is set, not at the end of the transaction.
    // Dropping the object therefore has to take the entry back, both from this queue and from the
    // site's list of created objects.
    EXPECT_EQ(peer_->Pending().creations.size(), 1u);
    holder_->SetRef(pref<>());
  }
  EXPECT_TRUE(peer_->Pending().creations.empty());
  // With its one object gone the site has no list at all: the lookup gives null, not an empty
  // vector.
  EXPECT_EQ(Lookup(m_->GetCompOps().GetOidOps().CreatedBySite(), Site()), nullptr);
}

TEST_F(RecordingTest, AssigningAReferenceItsOwnObjectDeletesNothing) {
  RItem* item = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    item = New<RItem>();
    holder_->SetRef(pref<>(item->AsIPersistable()));
  }
  const OID oid = GetOid(item->AsIPersistable());
  ASSERT_FALSE(oid.IsNull());
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The old and the new value are the same object. If the old one were treated as dropped, it
    // would be deleted, and its creation withdrawn, while the field still refers to it.
    holder_->SetRef(pref<>(item->AsIPersistable()));
  }
  EXPECT_EQ(peer_->Pending().creations.size(), 1u) << "still created";
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_TRUE(space_->TryBindObject(oid)) << "the object stays";
}

// A new object reached through a reference that owns nothing is not placed;
// the new objects inside it are placed where they sit in it, but never
// inside a value assigned as a whole.
TEST_F(RecordingTest, NothingInsideAnAssignedValueIsPlaced) {
  RHolder* inner = nullptr;
  RItem *linked = nullptr, *owned = nullptr, *assigned = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    inner = New<RHolder>();
    linked = New<RItem>();
    owned = New<RItem>();
    RLink link;
    link.Item = cref<RItem>(linked);
    inner->SetLink(link);
    const cref<RItem> r(owned);
    inner->InsertIntoItems(0, &r, 1);
    // inner was filled while it was not yet persistent. It and the objects it holds are reached
    // together here, so the placing has to look inside inner and tell the owning vector from the
    // link.
    holder_->SetRef(pref<>(inner->AsIPersistable()));
  }
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    assigned = New<RItem>();
    // The other way into an assigned value: this link is set on a holder that is persistent
    // already.
    RLink link;
    link.Item = cref<RItem>(assigned);
    holder_->SetLink(link);
  }
  OidOps& ops = m_->GetCompOps().GetOidOps();
  const OID innerOid = GetOid(inner->AsIPersistable());
  const struct {
    const char* what;
    OID oid;
    std::optional<FieldId> place;
  } cases[] = {
      {"the object a plain reference reaches", innerOid, std::nullopt},
      {"an object in an owning vector of a new object", GetOid(owned->AsIPersistable()),
       FieldId(innerOid, Path::MakeIndex(8))},
      {"an object in an assignable value of a new object", GetOid(linked->AsIPersistable()), std::nullopt},
      {"an object in an assigned value", GetOid(assigned->AsIPersistable()), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.oid.high, m_->GetWorkingSet().ownOidHigh) << "made persistent all the same";
    const FieldId* place = Lookup(ops.Places(), c.oid);
    EXPECT_EQ(place ? std::optional<FieldId>(*place) : std::nullopt, c.place);
  }
  // inner, linked, owned and assigned: each is queued as created, whether it was placed or not.
  EXPECT_EQ(peer_->Pending().creations.size(), 4u);
}

TEST_F(RecordingTest, AnObjectUnderAKeyOfUTRootsMapIsPlacedAtTheKey) {
  // The path is field 0, the map, followed by the bytes of the key: the length 4 and the letters
  // of room. It names the entry by its key and not by its position in the map.
  Path path = Path::MakeIndex(0);
  const octet key[] = {4, 'r', 'o', 'o', 'm'};  // the serialised xstring
  path.Append(key, sizeof key);
  RItem* item = nullptr;
  OID root;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    item = New<RItem>();
    UTRoot& utRoot = m_->GetUTRoot();
    root = GetOid(utRoot.AsIPersistable());
    const pref<IObject> r(item->AsIPersistable());
    // The call gets both the vector and the path to it. The place recorded is the path, so the two
    // must name the same entry.
    InsertIntoVectorField16(path, &utRoot.GetMap()[xstring("room")], 0, &r, 1, utRoot.AsIObject());
  }
  const FieldId* place = Lookup(m_->GetCompOps().GetOidOps().Places(), GetOid(item->AsIPersistable()));
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(*place, FieldId(root, path));
  EXPECT_EQ(peer_->Pending().refVectors, (std::set<FieldId>{FieldId(root, path)}));
}

TEST_F(RecordingTest, TheFirstObjectReplicatedOnDemandOpensTheirSpaceOnce) {
  // Allocation is set to the own space first, so that the last check can show it is back there
  // after the objects were given OIDs from another space.
  space_->SetOidHighForOidAllocations(m_->GetWorkingSet().ownOidHigh, false);
  std::vector<OID> made;
  for (int i = 0; i < 2; ++i) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Each pass stores a new object in the same field. The first finds no space for such objects
    // and has one opened; the second must use the same one, so both OIDs share their high and
    // differ otherwise.
    RRodItem* rod = New<RRodItem>();
    holder_->SetRod(cref<RRodItem>(rod));
    made.push_back(GetOid(rod->AsIPersistable()));
  }
  const OidHigh rodHigh = m_->GetWorkingSet().rodOidHigh;
  ASSERT_NE(rodHigh, 0u);
  ASSERT_NE(rodHigh, m_->GetWorkingSet().ownOidHigh);
  EXPECT_EQ(made[0].high, rodHigh);
  EXPECT_EQ(made[1].high, rodHigh);
  EXPECT_NE(made[0], made[1]);
  EXPECT_EQ(peer_->Pending().rodOidHighs, (std::deque<StampedOidHigh>{{{Site(), 0}, rodHigh}})) << "reported once";
  EXPECT_TRUE(peer_->Pending().creations.empty()) << "fetched on demand, not sent as creations";
  EXPECT_TRUE(m_->GetCompOps().GetRodOidHighs().Contains(rodHigh));
  EXPECT_EQ(space_->GetOidHighForOidAllocations(), m_->GetWorkingSet().ownOidHigh);
}

TEST_F(RecordingTest, AThrowingOnCreateStillRestoresTheAllocationSpace) {
  CSpaceLock outer(ECSpaceLockMode::Exclusive);
  UTRoot& utRoot = m_->GetUTRoot();
  const OidHigh elsewhere = GetOid(utRoot.AsIPersistable()).high;
  // Allocation must begin somewhere other than the own space. If it began there, the check after
  // the exception would hold even when nothing had been restored.
  ASSERT_NE(elsewhere, m_->GetWorkingSet().ownOidHigh);
  space_->SetOidHighForOidAllocations(elsewhere, false);
  Fragile* fragile = New<Fragile>();
  // By the time OnCreate throws, the object has its OID and the reference is stored. Both stay,
  // and only the space for allocations, which was switched to the own one for the new object, has
  // to be set back.
  EXPECT_THROW(holder_->SetRef(pref<>(fragile->AsIPersistable())), ProgrammingErrorException);
  EXPECT_EQ(space_->GetOidHighForOidAllocations(), elsewhere);
  EXPECT_EQ(GetOid(fragile->AsIPersistable()).high, m_->GetWorkingSet().ownOidHigh);
  EXPECT_EQ(holder_->GetRef().GetOid(), GetOid(fragile->AsIPersistable())) << "the reference is stored";
}

// A variant and an open variant are assigned as a whole: an object a
// variant's alternative reaches is made persistent but never placed.
TEST_F(RecordingTest, VariantsAreAssignedAsAWhole) {
  RItem* item = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    item = New<RItem>();
    RChoice choice;
    choice.SetItem(cref<RItem>(item));
    holder_->SetChoice(choice);
    RItem* held = New<RItem>();  // travels with its holder
    holder_->SetAny(AnyInterface(held->AsIPersistable()));
  }
  const OID oid = GetOid(item->AsIPersistable());
  EXPECT_EQ(oid.high, m_->GetWorkingSet().ownOidHigh);
  EXPECT_EQ(Lookup(m_->GetCompOps().GetOidOps().Places(), oid), nullptr);
  // One entry for two new objects: the one held by the open variant is not queued as a creation of
  // its own.
  EXPECT_EQ(peer_->Pending().creations, (std::deque<StampedOid>{{{Site(), 0}, oid}}));
  const FieldId choice(OidOf(holder_), Path::MakeIndex(18)), any(OidOf(holder_), Path::MakeIndex(19));
  // Both variants are queued as assigned fields, although each holds an object.
  EXPECT_EQ(peer_->Pending().assignments, (std::set<FieldId>{choice, any}));
  const Vdom* v = Lookup(m_->GetCompOps().GetAssignOps().GetMap(), choice);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->times.Get(Site()), 1);
}

}  // namespace
}  // namespace orvo::test
