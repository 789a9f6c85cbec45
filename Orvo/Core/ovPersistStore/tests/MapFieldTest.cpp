// Map fields of a generated class: lookups and order, the generic map
// interface by serialised keys, copies, printing through the field record,
// and the trees stored and read back with their holder.
#include <gtest/gtest.h>

#include "PSpaceTestUtil.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/MapField.h"
#include "ovPersistStore/MapFieldWrites.h"

namespace orvo::test {
namespace {

using genpersist::KNode;
using genpersist::MMaps;

class MapFieldTest : public StoreFixture {
 protected:
  static const ReflectedModelField& Field(int i) { return MMaps::InitReflectedClass().ModelFields[i]; }
  static ptr<IXMap> XMapOf(const void* field, int i) {
    return ptr<IXMap>(const_cast<void*>(field), static_cast<const IXMap::Table*>(Field(i).MapTables[0]));
  }
  static MGuid Guid(uint64 n) { return MGuid{n, ~n}; }
};

TEST_F(MapFieldTest, LookupsOrderAndTheGenericInterface) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MMaps* m = New<MMaps>();
  const map<int32, xstring>& names = m->GetNames();
  for (int32 k : {30, 10, 20}) names[k] = xstring(std::to_string(k).c_str());
  EXPECT_EQ(names.size(), 3);
  ASSERT_NE(names.Find(20), nullptr);
  EXPECT_EQ(Str(*names.Find(20)), "20");
  EXPECT_EQ(names.Find(25), nullptr);
  std::vector<int32> order;
  for (BPlusTreeIterator i = names.Tree().begin(), e = names.Tree().end(); !(i == e); ++i)
    order.push_back(*static_cast<int32*>(i.Key()));
  EXPECT_EQ(order, (std::vector<int32>{10, 20, 30}));

  // By serialised key, as field paths and deltas reach entries.
  const ptr<IXMap> x = XMapOf(&names, 1);
  const Bytes key20 = {20, 0, 0, 0};
  void* payload = nullptr;
  EXPECT_TRUE(x.Search(InputArchive(key20.data(), key20.size()), payload).AtEnd());
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(Str(*static_cast<xstring*>(payload)), "20");
  const Bytes key40 = {40, 0, 0, 0};
  x.Search(InputArchive(key40.data(), key40.size()), payload);
  EXPECT_EQ(payload, nullptr);
  x.DeserialiseAndInsert(InputArchive(key40.data(), key40.size()), payload);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(x.size(), 4);
  EXPECT_EQ(static_cast<const octet*>(payload) - static_cast<const octet*>(names.Tree().Find(&key40[0]).Key()),
            x.GetPayloadOffset());
  const Bytes key20Again = Written([&](Archive& ar) { x.GetKeyType().SerialiseVariable(ar, order.data() + 1); });
  EXPECT_EQ(key20Again, key20);

  // Keys of 16 bytes: MGuid identifiers.
  KNode* node = New<KNode>();
  m->GetNodes()[Guid(2)] = cref<KNode>(node);
  m->GetNodes()[Guid(1)];
  const Bytes guid2 = Written([&](Archive& ar) { SerialiseValue(ar, Guid(2)); });
  ASSERT_EQ(guid2.size(), 16u);
  XMapOf(&m->GetNodes(), 2).Search(InputArchive(guid2.data(), guid2.size()), payload);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(static_cast<cref<KNode>*>(payload)->Get(), node);
}

// An entry written alone: its path is the field's followed by the key's
// serialised form, which finds the entry again through the generic map.
TEST_F(MapFieldTest, AnEntryIsWrittenByTheFieldsPathAndItsKey) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  MMaps* m = New<MMaps>();
  const Path names = MMaps::ModelPath_Names(), nodes = MMaps::ModelPath_Nodes();
  const Path p20 = gen::MapEntryPath(names, int32{20});
  EXPECT_EQ(Bytes(p20.begin(), p20.end()), (Bytes{1, 20, 0, 0, 0}));
  const Path pg = gen::MapEntryPath(nodes, Guid(2));
  const Bytes guid2 = Written([&](Archive& ar) { SerialiseValue(ar, Guid(2)); });
  EXPECT_EQ(Bytes(pg.begin(), pg.end()), Concat({{2}, guid2}));

  gen::AssignMapEntry(names, m->GetNames(), int32{20}, xstring("twenty"), m->AsIObject());
  EXPECT_EQ(m->GetNames().size(), 1) << "an absent entry is inserted";
  gen::AssignMapEntry(names, m->GetNames(), int32{20}, xstring("xx"), m->AsIObject());
  EXPECT_EQ(m->GetNames().size(), 1);
  void* payload = nullptr;
  XMapOf(&m->GetNames(), 1).Search(InputArchive(p20.begin() + 1, p20.end()), payload);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(Str(*static_cast<xstring*>(payload)), "xx");

  KNode* node = New<KNode>();
  gen::AssignMapEntry(nodes, m->GetNodes(), Guid(2), cref<KNode>(node), m->AsIObject());
  XMapOf(&m->GetNodes(), 2).Search(InputArchive(pg.begin() + 1, pg.end()), payload);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(static_cast<cref<KNode>*>(payload)->Get(), node);
}

TEST_F(MapFieldTest, CopiesComparisonAndPrinting) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  MMaps* a = New<MMaps>();
  a->GetNames()[2] = xstring("two");
  a->GetNames()[1] = xstring("one");
  const map<int32, xstring> copy = a->GetNames();
  EXPECT_TRUE(copy == a->GetNames());
  a->GetNames()[3] = xstring("three");
  EXPECT_EQ(copy.size(), 2) << "a copy is deep";
  EXPECT_TRUE(copy < a->GetNames());
  map<int32, xstring> assigned;
  assigned = a->GetNames();
  EXPECT_TRUE(assigned == a->GetNames());

  EXPECT_EQ(Text([&](TextWriter& w) { Print(w, copy); }), "\n{\n1 --> one2 --> two}");
  EXPECT_EQ(Text([&](TextWriter& w) { Print(w, a->GetNodes()); }), "{}");
  const ReflectedModelField& f = Field(1);
  const std::string printed = Text([&](TextWriter& w) {
    PrintReflectedValue(ReflectionByteCode(f.ByteCode, MMaps::InitReflectedClass().Strings, f.MapTables), w, &copy);
  });
  EXPECT_NE(printed.find("one"), std::string::npos) << printed;
  EXPECT_NE(printed.find("two"), std::string::npos) << printed;

  // A null source has no tree to copy.
  map<int32, xstring> broken;
  broken.Reference() = PrefBase();
  EXPECT_THROW((map<int32, xstring>(broken)), DerefNullPrefException);
}

TEST_F(MapFieldTest, StoredWithTheirHolderAndReadBack) {
  OpenStore();
  PSpace* space = &OpenSpace("P");
  OID nodeOid;
  {
    // Made without a persistent space: the trees have no ids until the
    // first write.
    SetThreadPSpace(nullptr);
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    MMaps* m = New<MMaps>();
    EXPECT_EQ(m->GetNames().Tree().GetTypes().keyId, 0);
    for (int32 k = 0; k < 500; ++k) m->GetNames()[k] = xstring(std::to_string(k * 3).c_str());
    KNode* node = New<KNode>();
    m->GetNodes()[Guid(7)] = cref<KNode>(node);
    SetThreadPSpace(space);
    space->AddRoot("m", m->AsIPersistable());
    nodeOid = OidOf(node);
    EXPECT_FALSE(nodeOid.IsNull()) << "objects in entries get OIDs with the tree";
  }
  space = &Reopen("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  auto* m = static_cast<MMaps*>(GetPSpaceRoot("m").Object);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetNames().size(), 500);
  EXPECT_EQ(Str(*m->GetNames().Find(321)), "963");
  EXPECT_NE(m->GetNames().Tree().GetTypes().keyId, 0);
  ASSERT_NE(m->GetNodes().Find(Guid(7)), nullptr);
  EXPECT_EQ(m->GetNodes().Find(Guid(7))->GetOid(), nodeOid);
  EXPECT_NE(m->GetNodes().Find(Guid(7))->Get(), nullptr);
}

}  // namespace
}  // namespace orvo::test
