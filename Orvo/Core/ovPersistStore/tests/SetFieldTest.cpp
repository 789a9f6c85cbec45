// Set fields of a generated class: membership and order, the generic set
// interface by serialised keys, copies, and the trees stored and read back
// with their holder.
#include <gtest/gtest.h>

#include "PSpaceTestUtil.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/SetField.h"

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

}  // namespace
}  // namespace orvo::test
