// Set fields of a generated class: membership and order, the generic set
// interface by serialised keys, copies, and the trees stored and read back
// with their holder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PSpaceTestUtil.h"
#include "ovObject/OperationCallBacks.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/SetField.h"
#include "ovUtils/Exceptions.h"

namespace orvo::test {
namespace {

using genpersist::KNode;
using genpersist::MSets;

class SetFieldTest : public StoreFixture {
 protected:
  static ptr<IXSet> XSetOf(const void* field, int i) {
    const ReflectedModelField& f = MSets::InitReflectedClass().ModelFields[i];
    return ptr<IXSet>(const_cast<void*>(field), static_cast<const IXSet::Table*>(f.MapTables[0]));
  }
  static std::vector<int32> Keys(const xset<int32>& s) {
    std::vector<int32> out;
    for (BPlusTreeIterator i = s.Tree().begin(), e = s.Tree().end(); !(i == e); ++i)
      out.push_back(*static_cast<int32*>(i.Key()));
    return out;
  }
};

TEST_F(SetFieldTest, MembershipOrderAndTheGenericInterface) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MSets* s = New<MSets>();
  const xset<int32>& numbers = s->GetNumbers();
  EXPECT_TRUE(numbers.Insert(30));
  EXPECT_TRUE(numbers.Insert(10));
  EXPECT_FALSE(numbers.Insert(30)) << "a key is there once";
  EXPECT_TRUE(numbers.Contains(10));
  EXPECT_FALSE(numbers.Contains(20));
  EXPECT_EQ(Keys(numbers), (std::vector<int32>{10, 30}));

  const ptr<IXSet> x = XSetOf(&numbers, 0);
  const Bytes key20 = {20, 0, 0, 0};
  EXPECT_TRUE(x.Insert(InputArchive(key20.data(), key20.size())).AtEnd());
  bool found = false;
  EXPECT_TRUE(x.Find(InputArchive(key20.data(), key20.size()), found).AtEnd());
  EXPECT_TRUE(found);
  EXPECT_EQ(x.size(), 3);
  EXPECT_TRUE(x.Delete(InputArchive(key20.data(), key20.size())).AtEnd());
  x.Find(InputArchive(key20.data(), key20.size()), found);
  EXPECT_FALSE(found);
  EXPECT_THROW(x.Insert(InputArchive(key20.data(), 2)), EndOfStreamException);
  EXPECT_TRUE(numbers.Erase(10));
  EXPECT_EQ(Keys(numbers), (std::vector<int32>{30}));
  EXPECT_TRUE(x.GetRootNode());

  const xset<int32> copy = numbers;
  numbers.Insert(40);
  EXPECT_EQ(Keys(copy), (std::vector<int32>{30})) << "a copy is deep";
  EXPECT_TRUE(copy < numbers);
  EXPECT_FALSE(copy == numbers);
}

TEST_F(SetFieldTest, StoredWithTheirHolderAndReadBack) {
  OpenStore();
  PSpace* space = &OpenSpace("P");
  OID nodeOid;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    MSets* s = New<MSets>();
    for (int32 k = 0; k < 300; ++k) s->GetNumbers().Insert(k * 7);
    KNode* node = New<KNode>();
    s->GetMembers().Insert(pref<>(node->AsIPersistable()));
    space->AddRoot("s", s->AsIPersistable());
    nodeOid = OidOf(node);
    EXPECT_FALSE(nodeOid.IsNull()) << "objects in a set get OIDs with the tree";
  }
  space = &Reopen("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  auto* s = static_cast<MSets*>(GetPSpaceRoot("s").Object);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetNumbers().size(), 300);
  EXPECT_TRUE(s->GetNumbers().Contains(21 * 7));
  EXPECT_FALSE(s->GetNumbers().Contains(22));
  EXPECT_TRUE(s->GetMembers().Contains(pref<>(nodeOid)));
}

// Notes the set slots the hook is told of (with the element's path size and
// key for sets of values), and passes every call on to the store's hook.
struct SetEditHook : IOperationCallBacks {
  IOperationCallBacks* next = SetOperationCallBacks(this);
  std::vector<std::string> calls;
  ~SetEditHook() override { SetOperationCallBacks(next); }
  void Value(const char* slot, const ModelFieldEvent& e) {
    calls.push_back(std::string(slot) + " " + std::to_string(*static_cast<const int32*>(e.Elements)) + " path " +
                    std::to_string(e.FieldPath.GetSize()));
  }
  void BeginWriteTxn(CSpace* c) override { next->BeginWriteTxn(c); }
  void EndWriteTxn(CSpace* c) override { next->EndWriteTxn(c); }
  void BeforeAssign(ModelFieldEvent& e) override {
    calls.push_back("BeforeAssign");
    next->BeforeAssign(e);
  }
  void AfterAssign(ModelFieldEvent& e) override { next->AfterAssign(e); }
  void AssignPref(ModelFieldEvent& e) override { next->AssignPref(e); }
  void OffsetInt64(ModelFieldEvent& e) override { next->OffsetInt64(e); }
  void AfterVectorInsert(ModelFieldEvent& e) override { next->AfterVectorInsert(e); }
  void BeforeVectorErase(ModelFieldEvent& e) override { next->BeforeVectorErase(e); }
  void InsertIntoVector16(ModelFieldEvent& e) override { next->InsertIntoVector16(e); }
  void EraseFromVector16(ModelFieldEvent& e) override { next->EraseFromVector16(e); }
  void InsertIntoSet(ModelFieldEvent& e) override {
    Value("InsertIntoSet", e);
    next->InsertIntoSet(e);
  }
  void EraseFromSet(ModelFieldEvent& e) override {
    Value("EraseFromSet", e);
    next->EraseFromSet(e);
  }
  void InsertIntoSet16(ModelFieldEvent& e) override {
    calls.push_back("InsertIntoSet16");
    next->InsertIntoSet16(e);
  }
  void EraseFromSet16(ModelFieldEvent& e) override {
    calls.push_back("EraseFromSet16");
    next->EraseFromSet16(e);
  }
};

// A stored set changes through its holder's recorded writes alone, which
// tell the hook of every element that enters or leaves: a set of values
// after the change, by the element's path (the field's one byte, then the
// key's four), every time; a set of references before the change, only
// when it changes. A whole set assigned is told as the elements that leave
// and those that enter.
TEST_F(SetFieldTest, AStoredSetChangesThroughRecordedWritesThatTellTheHookOfEachElement) {
  OpenStore();
  PSpace* space = &OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MSets* s = New<MSets>();
  space->AddRoot("s", s->AsIPersistable());
  ASSERT_FALSE(OidOf(s).IsNull());
  EXPECT_THROW(s->GetNumbers().Insert(1), ProgrammingErrorException) << "the hook would never hear of it";
  EXPECT_THROW(s->GetNumbers().Erase(1), ProgrammingErrorException);

  SetEditHook hook;
  EXPECT_TRUE(s->InsertIntoNumbers(3));
  EXPECT_FALSE(s->InsertIntoNumbers(3));
  EXPECT_TRUE(s->InsertIntoNumbers(4));
  EXPECT_FALSE(s->EraseFromNumbers(9));
  xset<int32> whole;
  whole.Insert(1);
  whole.Insert(4);
  s->SetNumbers(whole);
  EXPECT_EQ(Keys(s->GetNumbers()), (std::vector<int32>{1, 4}));
  EXPECT_EQ(hook.calls, (std::vector<std::string>{"InsertIntoSet 3 path 5", "InsertIntoSet 3 path 5",
                                                  "InsertIntoSet 4 path 5", "EraseFromSet 9 path 5",
                                                  "EraseFromSet 3 path 5", "InsertIntoSet 1 path 5"}));

  hook.calls.clear();
  KNode* node = New<KNode>();
  const pref<> member(node->AsIPersistable());
  EXPECT_TRUE(s->InsertIntoMembers(member));
  EXPECT_FALSE(OidOf(node).IsNull()) << "made persistent before the set orders it";
  EXPECT_FALSE(s->InsertIntoMembers(member));
  EXPECT_TRUE(s->GetMembers().Contains(pref<>(OidOf(node))));
  s->SetMembers(xset<pref<IPersistable>>());
  EXPECT_FALSE(s->GetMembers().Contains(pref<>(OidOf(node))));
  EXPECT_EQ(hook.calls, (std::vector<std::string>{"InsertIntoSet16", "EraseFromSet16"}));
}

}  // namespace
}  // namespace orvo::test
