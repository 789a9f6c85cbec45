// Moves of objects between owning positions as deltas from peers apply
// them: the fields change, the placement history follows, nothing is
// recorded.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ovObject/GeneratedInterfaces.h"
#include "ovOperation/ObjectPlacement.h"
#include "ovOperation/OperationRecords.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/FieldChangeLog.h"
#include "ovOperation/tests/ReplicaWorkingSetFixture.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/MapField.h"
#include "ovUtils/Exceptions.h"

namespace orvo::test {
namespace {

using namespace replicatest;

// Gives each test a holder with several kinds of owning field and three items to put into them,
// all in the working set. The readers below turn the contents of the fields back into indices of
// items_, so that a case can state what it expects as small numbers.
class PlacementTest : public ReplicaWorkingSetFixture {
 protected:
  void SetUp() override {
    ReplicaWorkingSetFixture::SetUp();
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    NewObjects();
  }
  // A new holder and new items.
  void NewObjects() {
    holder_ = NewIn<RHolder>();
    for (RItem*& x : items_) x = NewIn<RItem>();
  }

 public:
  // Public, because the case functions reach these through a PlacementTest&, and a class derived
  // by TEST_F has no access to protected members through a reference to its base.
  OID Oid(int i) const { return GetOid(items_[i]->AsIPersistable()); }
  // The holder's OID is taken at each call, so the result follows holder_ when NewObjects replaces
  // it.
  FieldId Field(uint32 index) const { return FieldId(GetOid(holder_->AsIPersistable()), Path::MakeIndex(index)); }
  OidOps& Ops() const { return m_->GetCompOps().GetOidOps(); }

  // The holder's vector of owned items (field 8) as indices of items_.
  std::vector<int> Items() const {
    // Keeps the order of the vector, one index for each element found; an element that is none of
    // the three items adds nothing.
    std::vector<int> out;
    for (const cref<RItem>& r : holder_->GetItems())
      for (int i = 0; i < 3; ++i)
        if (r.GetOid() == Oid(i)) out.push_back(i);
    return out;
  }
  // Asks for each item by key, so the indices ascend whatever the order of the keys in the tree.
  std::vector<int> Members() const {
    std::vector<int> out;
    for (int i = 0; i < 3; ++i)
      if (holder_->GetMembers().Contains(pref<IPersistable>(Oid(i)))) out.push_back(i);
    return out;
  }
  // Index of the item the reference field 9 holds, -1 for none.
  int Ref() const {
    for (int i = 0; i < 3; ++i)
      if (holder_->GetRef().GetOid() == Oid(i)) return i;
    // -2 stands for a reference that is set but holds none of the three items, so that it cannot
    // pass for an empty one.
    return holder_->GetRef().IsSet() ? -2 : -1;
  }

  RHolder* holder_ = nullptr;
  RItem* items_[3] = {};
};

// Runs each case on fresh objects: the fields are filled, the case's function is applied while a
// listener is attached, and then the fields, the place of item 0, the vector's tombstones and the
// listener's log are compared with the table.
TEST_F(PlacementTest, PlacementCases) {
  // Indices of the holder's fields. No case places item 0 in field 0, so 0 can stand for no entry.
  // Being constexpr, they can be used in the lambdas without a capture.
  constexpr uint32 items = 8, ref = 9, members = 15, none = 0;
  struct Case {
    const char* what;
    std::vector<int> items;  // the vector's elements before, recorded as a local insertion
    int ref;                 // the reference field's item before, -1 for none
    std::vector<int> members;
    std::function<void(PlacementTest&)> apply;
    std::vector<int> itemsAfter;
    int refAfter;
    std::vector<int> membersAfter;
    uint32 placeOf0;                  // the field item 0 is placed in after, none for no entry
    PositionIntervals::Ranges tombstones;
    std::vector<std::string> told;  // what the field listeners are told
  };
  // In the first case item 0 is at index 1, so its removal erases [1,2) and leaves the tombstone
  // {1,2}. RemoveFromOwner changes the field but not the place: item 0 still has its entry at the
  // vector afterwards. Where the table says none, item 0 had no entry before the function ran,
  // either because the setup recorded none or because it erased the one made for the reference.
  const std::vector<Case> cases = {
      {"removing from a vector keeps the element before it", {1, 0}, -1, {},
       [](PlacementTest& t) { RemoveFromOwner(t.Ops(), t.Field(items), t.Oid(0)); }, {1}, -1, {}, items, {{1, 2}},
       {"erase[1,2)"}},
      {"removing an element that is not there changes nothing", {1}, -1, {},
       [](PlacementTest& t) { RemoveFromOwner(t.Ops(), t.Field(items), t.Oid(0)); }, {1}, -1, {}, none, {}, {}},
      {"removing from a reference clears it", {}, 0, {},
       [](PlacementTest& t) { RemoveFromOwner(t.Ops(), t.Field(ref), t.Oid(0)); }, {}, -1, {}, none, {}, {"assign"}},
      {"a reference holding another object keeps it", {}, 1, {},
       [](PlacementTest& t) { RemoveFromOwner(t.Ops(), t.Field(ref), t.Oid(0)); }, {}, 1, {}, none, {}, {"assign"}},
      {"removing from a set erases its key", {}, -1, {0, 2},
       [](PlacementTest& t) { RemoveFromOwner(t.Ops(), t.Field(members), t.Oid(0)); }, {}, -1, {2}, none, {}, {"set delete"}},
      {"placing an object without entry changes no field", {}, 0, {},
       [](PlacementTest& t) { Place(t.Ops(), t.Field(items), t.Oid(0)); }, {}, 0, {}, items, {}, {}},
      {"placing an object at its own position takes it out first", {0}, -1, {},
       [](PlacementTest& t) { Place(t.Ops(), t.Field(items), t.Oid(0)); }, {}, -1, {}, items, {{0, 1}}, {"erase[0,1)"}},
      {"moving from a vector into a set", {0, 1}, -1, {},
       [](PlacementTest& t) {
         // Place takes item 0 out of the vector and moves its entry to the set, but puts nothing
         // into the new field, as the two cases before show. The insertion is a second step, left
         // to the caller.
         Place(t.Ops(), t.Field(members), t.Oid(0));
         AddToSet(t.Oid(0), t.Field(members));
       },
       {1}, -1, {0}, members, {{0, 1}}, {"erase[0,1)", "set insert"}},
      {"adding to a set twice keeps one key", {}, -1, {0},
       [](PlacementTest& t) { AddToSet(t.Oid(0), t.Field(members)); }, {}, -1, {0}, none, {}, {"set insert"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      // New objects have new OIDs, so entries and tombstones left in the history by an earlier
      // case cannot show up in this one.
      NewObjects();
    }
    {
      // Local edits, which are recorded: they give the items their entries in the placement
      // history. Place finds the old position through such an entry and takes nothing out for an
      // object that has none.
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      for (size_t i = 0; i < c.items.size(); ++i) {
        const cref<RItem> r(items_[c.items[i]]);
        holder_->InsertIntoItems(static_cast<int32>(i), &r, 1);
      }
      if (c.ref >= 0) holder_->SetRef(pref<>(items_[c.ref]->AsIPersistable()));
    }
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      for (int i : c.members) {
        // As a peer's placement does: unrecorded.
        const PrefBase member(Oid(i));
        InsertIntoTreeByRef(holder_->GetMembers().Reference(), &member);
      }
      // Only the placements the case makes count.
      if (c.ref >= 0) Ops().Places().Erase(Oid(c.ref));
      // Taken after the setup, whose transaction may have used a GSN of its own. The listener too
      // is made only now, so its log holds what the case's function causes and nothing of the
      // setup.
      const GSN before = m_->GetWorkingSet().gsn;
      FieldChangeLog listener;
      c.apply(*this);
      EXPECT_EQ(listener.log, c.told);
      EXPECT_EQ(m_->GetWorkingSet().gsn, before) << "nothing is recorded";
    }
    EXPECT_EQ(Items(), c.itemsAfter);
    EXPECT_EQ(Ref(), c.refAfter);
    EXPECT_EQ(Members(), c.membersAfter);
    const FieldId* place = Lookup(Ops().Places(), Oid(0));
    if (c.placeOf0 != none) {
      ASSERT_NE(place, nullptr);
      EXPECT_EQ(*place, Field(c.placeOf0));
    } else {
      EXPECT_EQ(place, nullptr);
    }
    // A field without an entry counts as one with no tombstones.
    const PositionIntervals* tombstones = Lookup(Ops().Tombstones(), Field(items));
    EXPECT_EQ(tombstones ? tombstones->Intervals() : PositionIntervals::Ranges{}, c.tombstones);
  }
}

// FT_VOID is the answer for a field that is no owning position. Field 3, the text, gives it too,
// although edits of it are recorded as runs like those of a vector.
TEST_F(PlacementTest, KindOfPosition) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const struct {
    uint32 field;
    ETypeByteCode kind;
  } cases[] = {{9, FT_PREF}, {13, FT_PREF}, {8, FT_VECTOR}, {15, FT_SET}, {4, FT_VECTOR}, {3, FT_VOID}, {0, FT_VOID}, {16, FT_VOID}};
  for (const auto& c : cases) EXPECT_EQ(int{KindOfPosition(Field(c.field))}, int{c.kind}) << "field " << c.field;
  // Index 1 below field 0, which is a plain count with nothing inside. Such a path gives FT_VOID,
  // whereas an object that does not exist throws, as the last check shows.
  Path underScalar = Path::MakeIndex(0);
  underScalar.PushIndex(1);
  EXPECT_EQ(int{KindOfPosition(FieldId(Field(0).oid, underScalar))}, int{FT_VOID}) << "a path that does not resolve";
  // The high is the holder's own and only the low is one that no object here was given, so the
  // space is known and just the object is missing.
  EXPECT_THROW(KindOfPosition(FieldId(OID{Field(0).oid.high, 999999}, Path::MakeIndex(8))), DerefDanglingOidException);
}

TEST_F(PlacementTest, DetachingAndForgettingObjectsWithoutHistory) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const PrefBase unplaced(Oid(1));
  std::vector<OID> detached;
  // The stamp's GSN 7 is counted from 0 while a Vdom holds numbers of transactions, so the time of
  // site 3 becomes 8. The element size and the count 1 describe the run of references that starts
  // at the pointer.
  DetachRefs(Ops(), RunStamp{3, 7}, &unplaced, static_cast<ssize32>(sizeof(PrefBase)), 1, detached);
  EXPECT_EQ(detached, std::vector<OID>{Oid(1)});
  const Vdom* v = Lookup(Ops().Removals(), Oid(1));
  ASSERT_NE(v, nullptr) << "stamped though it had no placement";
  EXPECT_EQ(v->times.Get(3), 8);
  EXPECT_EQ(v->site, 3);

  // Lists item 0 as created by site 3. Item 2 is in no list, so forgetting it must return false
  // and leave this entry where it is.
  Ops().CreatedBySite()[3].push_back(t_oids{0, Oid(0)});
  EXPECT_FALSE(ForgetCreated(Ops(), Oid(2)));
  ASSERT_NE(Lookup(Ops().CreatedBySite(), 3), nullptr);
  EXPECT_EQ(*Lookup(Ops().CreatedBySite(), 3), (TOidsVector{t_oids{0, Oid(0)}}));
}

// Both functions tell by their result whether the tree changed, so inserting a key that is there
// and erasing one that is not give false. The calls build on one another and depend on their
// order.
TEST_F(PlacementTest, TreesByReference) {
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const PrefBase& tree = holder_->GetMembers().Reference();
  const PrefBase key(Oid(0));
  EXPECT_FALSE(EraseFromTreeByRef(tree, &key)) << "an empty tree";
  EXPECT_TRUE(InsertIntoTreeByRef(tree, &key));
  EXPECT_FALSE(InsertIntoTreeByRef(tree, &key)) << "never overwrites";
  EXPECT_EQ(holder_->GetMembers().size(), 1);
  EXPECT_TRUE(EraseFromTreeByRef(tree, &key));
  EXPECT_FALSE(EraseFromTreeByRef(tree, &key));
  // A null reference is not the same as an empty tree: the empty one gave false above, this one
  // throws.
  EXPECT_THROW(EraseFromTreeByRef(PrefBase(), &key), DerefNullPrefException);
}

// A set whose tree came from a damaged store with keys of another type: a
// peer's placement into it, or out of it, refuses the store's data instead
// of comparing a reference as that type.
TEST_F(PlacementTest, ASetOfOtherKeysThanItsFieldsIsRefusedByPlacements) {
  constexpr uint32 members = 15;
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  PrefBase numbers;
  MapField::ConstructEmpty(numbers, MapFieldType{&gen::kFieldTypeOps<int64>, nullptr, nullptr, nullptr, nullptr});
  // The const is cast away to put the tree of int64 keys straight into the field, past the
  // holder's own functions. The field's type still says references, so the two now disagree.
  const_cast<PrefBase&>(holder_->GetMembers().Reference()) = numbers;
  EXPECT_THROW(AddToSet(Oid(0), Field(members)), CorruptLSSException);
  EXPECT_THROW(RemoveFromOwner(Ops(), Field(members), Oid(0)), CorruptLSSException);
  EXPECT_EQ(MapField::TreeOf(numbers).GetSize(), 0) << "nothing inserted as a number";
}

}  // namespace
}  // namespace orvo::test
