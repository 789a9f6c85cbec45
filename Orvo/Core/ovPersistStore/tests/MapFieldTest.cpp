// Map fields of a generated class: lookups and order, the generic map
// interface by serialised keys, copies, printing through the field record,
// the trees stored and read back with their holder, and trees whose stored
// types are not the field's refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "PSpaceTestUtil.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/MapField.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovPersistStore/SetField.h"
#include "ovUtils/Exceptions.h"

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

// A tree read from the store takes its key and value types from the ids it
// holds. Where the store's root metadata was damaged in the description
// behind such an id, an access of a field by its declared types is refused
// with the damaged-data error before the tree reads the caller's key or
// value as the other type (a fuzz input made the key of a set of texts a
// bool): a key read as another type of the same stored form or as a wider
// one (8 bytes of a 4-byte key), a value read or written as another type of
// the same stored size; through the field, its generic interface and a
// set's recorded writes. The sound metadata put back reads as before.
TEST_F(MapFieldTest, ATreeOfOtherTypesThanItsFieldIsRefused) {
  // Texts of 7 letters: stored in 8 bytes, as a number of 8 bytes is.
  const auto Name = [](int32 k) {
    char text[16];  // room for any int32, though the keys used take 6 digits
    std::snprintf(text, sizeof text, "n%06d", k);
    return xstring(text);
  };
  OpenStore();
  PSpace* space = &OpenSpace("P");
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    MMaps* m = New<MMaps>();
    for (int32 k = 0; k < 300; ++k) m->GetNames()[k] = Name(k);
    space->AddRoot("m", m->AsIPersistable());
    genpersist::MSets* s = New<genpersist::MSets>();
    for (int32 k = 0; k < 300; ++k) s->GetNumbers().Insert(k * 7);
    space->AddRoot("s", s->AsIPersistable());
  }
  CloseStore();
  OpenStore(OM_OPEN_EXISTING);
  const Bytes metadata = Element(kRootMetadataOid);
  const Bytes types = Written([&](Archive& ar) { store_->GetTypeOpsIdMap().Serialise(ar); });
  ASSERT_TRUE(std::equal(types.rbegin(), types.rend(), metadata.rbegin())) << "the map of type ids ends the element";
  const auto type = [](ETypeByteCode code) {
    const octet bytes[] = {code};
    return ReflectionByteCodeValue(ReflectionByteCode(bytes, nullptr));
  };
  const Bytes key21 = {21, 0, 0, 0};
  struct Case {
    const char* what;
    ETypeByteCode from, to;
    std::function<void(MMaps&, genpersist::MSets&)> use;
  } cases[] = {
      {"a map's key read as a float", FT_INT32, FT_FLOAT32,
       [](MMaps& m, genpersist::MSets&) { m.GetNames().Find(20); }},
      {"a set's key read as 8 bytes", FT_INT32, FT_INT64,
       [](MMaps&, genpersist::MSets& s) { s.GetNumbers().Contains(21); }},
      {"a map's value read as a number", FT_STRING8, FT_INT64,
       [](MMaps& m, genpersist::MSets&) { Str(*m.GetNames().Find(20)); }},
      {"a map's value written as a number", FT_STRING8, FT_INT64,
       [](MMaps& m, genpersist::MSets&) { m.GetNames()[3] = xstring("three"); }},
      {"a map's tree walked", FT_INT32, FT_INT64, [](MMaps& m, genpersist::MSets&) { m.GetNames().Tree(); }},
      {"by a serialised key", FT_INT32, FT_INT64,
       [&](MMaps& m, genpersist::MSets&) {
         void* payload = nullptr;
         XMapOf(&m.GetNames(), 1).Search(InputArchive(key21.data(), key21.size()), payload);
       }},
      {"a set's recorded write", FT_INT32, FT_UINT32,
       [](MMaps&, genpersist::MSets& s) { s.InsertIntoNumbers(5); }},
  };
  // The root metadata of each case, made while the sound one is read.
  std::vector<Bytes> stored;
  for (const Case& c : cases) {
    Bytes& bytes = stored.emplace_back(metadata.begin(), metadata.end() - static_cast<std::ptrdiff_t>(types.size()));
    const Bytes damaged = TypeOpsIdMapWith(store_->GetTypeOpsIdMap(), type(c.from), type(c.to));
    bytes.insert(bytes.end(), damaged.begin(), damaged.end());
  }
  const auto put = [&](const Bytes& bytes) {
    OpenStore(OM_OPEN_EXISTING);
    ILssTransaction* txn = store_->GetLss()->OpenTransaction();
    ICloseableOutputStream* out = txn->WriteSerialElement(kRootMetadataOid.low, kRootMetadataOid.high);
    out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
    out->Close();
    txn->Close();
    Reopen("P");
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    put(stored[i]);
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    auto* m = static_cast<MMaps*>(GetPSpaceRoot("m").Object);
    auto* s = static_cast<genpersist::MSets*>(GetPSpaceRoot("s").Object);
    ASSERT_TRUE(m != nullptr && s != nullptr) << c.what;
    std::string raised = "nothing";
    try {
      c.use(*m, *s);
    } catch (const CorruptLSSException&) {
      raised = "CorruptLSSException";
    } catch (const IException& e) {
      raised = "other: " + Str(ExceptionText(e));
    }
    EXPECT_EQ(raised, "CorruptLSSException") << c.what;
  }

  put(metadata);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  auto* m = static_cast<MMaps*>(GetPSpaceRoot("m").Object);
  auto* s = static_cast<genpersist::MSets*>(GetPSpaceRoot("s").Object);
  ASSERT_NE(m->GetNames().Find(20), nullptr);
  EXPECT_EQ(Str(*m->GetNames().Find(20)), "n000020");
  EXPECT_TRUE(s->GetNumbers().Contains(21));
  void* payload = nullptr;
  XMapOf(&m->GetNames(), 1).Search(InputArchive(key21.data(), key21.size()), payload);
  EXPECT_NE(payload, nullptr);
}

}  // namespace
}  // namespace orvo::test
