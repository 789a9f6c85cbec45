// The persistent B+tree: random operations against std::map with its shape
// checked as they go, through writes, evictions and reloads; the edges of
// splitting, borrowing and merging; printed and stored forms; what bytes
// from a file may not do.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "PSpaceTestUtil.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/ReflectionExceptions.h"
#include "ovObject/TypeByteCode.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovPersistStore/StoreFormat.h"

namespace orvo::test {
namespace {

const octet kInt32Code[] = {FT_INT32};
const octet kInt64Code[] = {FT_INT64};
const octet kUInt64Code[] = {FT_UINT64};
const octet kStringCode[] = {FT_STRING8};

class BPlusTreeTest : public StoreFixture {
 protected:
  // The types of a tree of keys (and values) of the given codes, with ids
  // from the store; value code 0 for a set.
  BPlusTreeTypes Types(const octet* key, const octet* value) {
    BPlusTreeTypes t;
    t.keyOps = GetTypeOpsFromByteCode(ReflectionByteCode(key, nullptr));
    t.keyId = store_->GetTypeOpsId(ReflectionByteCodeValue(ReflectionByteCode(key, nullptr)), t.keyOps);
    if (value != nullptr) {
      t.valueOps = GetTypeOpsFromByteCode(ReflectionByteCode(value, nullptr));
      t.valueId = store_->GetTypeOpsId(ReflectionByteCodeValue(ReflectionByteCode(value, nullptr)), t.valueOps);
    }
    t.Resolve();
    return t;
  }
  BPlusTree* NewTree(const BPlusTreeTypes& t) {
    auto* tree = new BPlusTree(t);
    RegisterGcObject(tree->AsIObject());
    return tree;
  }
  // The tree held by the space's root "t", bound again.
  BPlusTree* RootTree() { return static_cast<BPlusTree*>(GetPSpaceRoot("t").Object); }

  static int64 Int64At(const void* p) {
    int64 v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static int32 Int32At(const void* p) {
    int32 v;
    std::memcpy(&v, p, 4);
    return v;
  }
  // An int64 entry {key, value}.
  static std::array<int64, 2> Entry(int64 k, int64 v) { return {k, v}; }
};

// ---- the shape of a tree

struct Shape {
  std::string error;
  std::vector<int32> leafCounts;
};

// Walks the tree: node counts (50..100 off the root), separators bracket
// their children, the leaves' links follow key order, the size and the
// height agree. Keys compare through the key operations.
Shape Check(BPlusTree& tree) {
  Shape out;
  const BPlusTreeTypes& t = tree.GetTypes();
  const TypeOps& k = *t.keyOps;
  if (tree.GetHeight() < 0) {
    if (tree.GetSize() != 0) out.error = "empty tree with a size";
    return out;
  }
  std::vector<LeafNode*> leaves;
  int64 entries = 0;
  // Each node with its level and the keys that bound it (null: open).
  struct Item {
    PrefBase ref;
    int32 level;
    const void* low;
    const void* high;
  };
  std::vector<Item> stack{{tree.GetRoot(), tree.GetHeight(), nullptr, nullptr}};
  auto within = [&](const void* key, const void* low, const void* high) {
    return (low == nullptr || !k.Less(key, low)) && (high == nullptr || k.Less(key, high));
  };
  const auto fail = [&](std::string e) {
    if (out.error.empty()) out.error = std::move(e);
  };
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const bool isRoot = item.level == tree.GetHeight();
    const ptr<IPersistable> o = DerefPref(item.ref);
    if (item.level == 0) {
      if (o.GetReflectedClass() != &LeafNode::Record()) return fail("a leaf of another class"), out;
      auto* leaf = static_cast<LeafNode*>(o.Object);
      if (!isRoot && (leaf->count < 50 || leaf->count > 100)) fail("leaf count " + std::to_string(leaf->count));
      for (int32 i = 0; i < leaf->count; ++i) {
        if (!within(leaf->Entry(i), item.low, item.high)) fail("a leaf key outside its separators");
        if (i > 0 && !k.Less(leaf->Entry(i - 1), leaf->Entry(i))) fail("leaf keys out of order");
      }
      entries += leaf->count;
      leaves.push_back(leaf);
      continue;
    }
    if (o.GetReflectedClass() != &InternalNode::Record()) return fail("an internal node of another class"), out;
    auto* n = static_cast<InternalNode*>(o.Object);
    if (n->count < (isRoot ? 1 : 50) || n->count > 100) fail("internal count " + std::to_string(n->count));
    for (int32 i = 0; i < n->count; ++i) {
      if (!within(n->Entry(i), item.low, item.high)) fail("a separator outside its parent's");
      if (i > 0 && !k.Less(n->Entry(i - 1), n->Entry(i))) fail("separators out of order");
    }
    // Pushed right to left, so that leaves are met in key order.
    for (int32 i = n->count; i >= 0; --i) {
      const void* low = i == 0 ? item.low : n->Entry(i - 1);
      const void* high = i == n->count ? item.high : n->Entry(i);
      stack.push_back({n->Child(i), item.level - 1, low, high});
    }
  }
  if (entries != tree.GetSize()) fail("size " + std::to_string(tree.GetSize()) + " but " + std::to_string(entries));
  if (DerefPref(tree.GetFirstLeaf()).Object != leaves.front()) fail("first leaf");
  if (DerefPref(tree.GetLastLeaf()).Object != leaves.back()) fail("last leaf");
  for (size_t i = 0; i < leaves.size(); ++i) {
    const void* prev = leaves[i]->prev.IsSet() ? DerefPref(leaves[i]->prev).Object : nullptr;
    const void* next = leaves[i]->next.IsSet() ? DerefPref(leaves[i]->next).Object : nullptr;
    if (prev != (i == 0 ? nullptr : leaves[i - 1])) fail("previous link");
    if (next != (i + 1 == leaves.size() ? nullptr : leaves[i + 1])) fail("next link");
    out.leafCounts.push_back(leaves[i]->count);
  }
  return out;
}

// ---- random operations against std::map

// Keys are int64 or xstring; values int64.
template <class Key>
struct KeyKind;
template <>
struct KeyKind<int64> {
  static const octet* Code() { return kInt64Code; }
  static int64 Make(int64 n) { return n; }
};
template <>
struct KeyKind<xstring> {
  static const octet* Code() { return kStringCode; }
  static xstring Make(int64 n) {
    char text[32];
    std::snprintf(text, sizeof text, "k%06lld", static_cast<long long>(n));
    return xstring(text);
  }
};

template <class Key>
void RunAgainstStdMap(BPlusTreeTest& test, PSpace& space, int32 operations, uint32 seed,
                      const std::function<BPlusTreeTypes()>& types, const std::function<void()>& writeAndEvict,
                      const std::function<BPlusTree*()>& rebind) {
  std::mt19937 random(seed);
  std::map<Key, int64> expected;
  BPlusTree* tree = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    tree = new BPlusTree(types());
    RegisterGcObject(tree->AsIObject());
    space.AddRoot("t", tree->AsIPersistable());
  }
  // Growing, shrinking and growing again, so that every kind of split,
  // borrow and merge happens at every level.
  for (int32 op = 0; op < operations; ++op) {
    const int32 phase = op * 3 / operations;
    const int32 eraseShare = phase == 1 ? 65 : 35;
    const Key key = KeyKind<Key>::Make(static_cast<int64>(random() % 30000));
    const int64 value = static_cast<int64>(random());
    const int32 dice = static_cast<int32>(random() % 100);
    {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      if (dice < eraseShare) {
        ASSERT_EQ(tree->Erase(&key), expected.erase(key) == 1) << "op " << op;
      } else if (dice < eraseShare + 30) {
        struct {
          Key k;
          int64 v;
        } entry{key, value};
        const bool fresh = expected.emplace(key, value).second;
        const auto [where, inserted] = tree->Insert(&entry);
        ASSERT_EQ(inserted, fresh) << "op " << op;
        ASSERT_EQ(*static_cast<int64*>(where.Value()), expected[key]);
      } else {
        int64& slot = *static_cast<int64*>((*tree)[&key]);
        auto [it, fresh] = expected.emplace(key, 0);
        ASSERT_EQ(slot, it->second) << "op " << op;
        slot = value;
        it->second = value;
      }
    }
    if ((op + 1) % 1000 == 0) {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      const Shape shape = Check(*tree);
      ASSERT_EQ(shape.error, "") << "after op " << op;
      ASSERT_EQ(tree->GetSize(), static_cast<int32>(expected.size()));
      auto e = expected.begin();
      for (BPlusTreeIterator i = tree->begin(), end = tree->end(); !(i == end); ++i, ++e) {
        ASSERT_TRUE(*static_cast<Key*>(i.Key()) == e->first);
        ASSERT_EQ(*static_cast<int64*>(i.Value()), e->second);
      }
    }
    if (op == operations / 2) {
      writeAndEvict();
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      tree = rebind();
      ASSERT_NE(tree, nullptr);
    }
  }
  (void)test;
}

TEST_F(BPlusTreeTest, RandomOperationsAgainstStdMapInt64Keys) {
  OpenStore();
  PSpace& space = OpenSpace("P");
  RunAgainstStdMap<int64>(
      *this, space, 200000, 7, [&] { return Types(kInt64Code, kInt64Code); },
      [&] {
        space.WriteDirtyObjectsToLss(false);
        space.GetCSpace()->SetEvictionThreshold(0);
        for (int i = 0; i < 20 && space.GetObjectTable().GetCount() > 0; ++i) space.GetCSpace()->SynchronousGc();
        EXPECT_EQ(space.GetObjectTable().GetCount(), 0) << "every node evicted";
      },
      [&] { return RootTree(); });
}

TEST_F(BPlusTreeTest, RandomOperationsAgainstStdMapStringKeysThroughAReopenedStore) {
  OpenStore();
  PSpace* space = &OpenSpace("P");
  RunAgainstStdMap<xstring>(
      *this, *space, 60000, 11, [&] { return Types(kStringCode, kInt64Code); },
      [&] {
        space = &Reopen("P");
        EXPECT_EQ(space->GetObjectTable().GetCount(), 0);
      },
      [&] { return RootTree(); });
}

// The references of the internal nodes, the root's first: they change with
// every split, merge and change of root, and only then.
std::vector<OID> NodesOf(BPlusTree& tree) {
  std::vector<OID> nodes{tree.GetRoot().GetOid()};
  std::vector<std::pair<PrefBase, int32>> stack{{tree.GetRoot(), tree.GetHeight()}};
  while (!stack.empty()) {
    const auto [ref, level] = stack.back();
    stack.pop_back();
    if (level <= 0) continue;
    auto* n = static_cast<InternalNode*>(DerefPref(ref).Object);
    for (int32 i = 0; i <= n->count; ++i) {
      nodes.push_back(n->Child(i).GetOid());
      stack.emplace_back(n->Child(i), level - 1);
    }
  }
  return nodes;
}

// Random operations with a write after each, and the space closed and
// opened again (now and then the whole store) after every write that came
// with a split, a merge or a change of root, after every deletion step that
// deleted emptied nodes, and at random moments: what a split or a merge
// changed must reach the store in the same write, also in nodes that
// nothing else touched since the last one. Every reopening is compared with
// std::map.
TEST_F(BPlusTreeTest, RandomOperationsAcrossWritesAndReopenings) {
  constexpr int64 kKeys = 40000;
  // Growing to a tree of three levels, shrinking to one of two, growing.
  const struct {
    int32 operations;
    int32 eraseShare;  // of 100
  } phases[] = {{11000, 3}, {7000, 90}, {2500, 5}};
  OpenStore();
  PSpace* space = &OpenSpace("P");
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    space->AddRoot("t", NewTree(Types(kInt64Code, kInt64Code))->AsIPersistable());
  }
  std::mt19937 random(5);
  std::map<int64, int64> expected;
  std::vector<OID> nodes;
  int32 reopenings = 0, maxHeight = 0, lastHeight = 0, heightChanges = 0;
  const auto reopen = [&](const std::string& when) {
    if (++reopenings % 25 == 0) {
      space = &Reopen("P");
    } else {
      CloseSpace(*space);
      space = &OpenSpace("P", OM_OPEN_EXISTING);
    }
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    BPlusTree& tree = *RootTree();
    ASSERT_EQ(Check(tree).error, "") << when;
    ASSERT_EQ(tree.GetSize(), static_cast<int32>(expected.size())) << when;
    auto e = expected.begin();
    for (BPlusTreeIterator i = tree.begin(), end = tree.end(); !(i == end); ++i, ++e) {
      ASSERT_NE(e, expected.end()) << when;
      ASSERT_EQ(Int64At(i.Key()), e->first) << when;
      ASSERT_EQ(Int64At(i.Value()), e->second) << when;
    }
    ASSERT_EQ(e, expected.end()) << when;
  };
  int32 op = 0;
  for (const auto& phase : phases) {
    for (int32 i = 0; i < phase.operations; ++i, ++op) {
      int64 key = static_cast<int64>(random() % kKeys);
      const int64 value = static_cast<int64>(random());
      const bool erase = static_cast<int32>(random() % 100) < phase.eraseShare;
      if (erase && !expected.empty()) {
        // Mostly a key that is there.
        auto at = expected.lower_bound(key);
        if (at != expected.end() && random() % 8 != 0) key = at->first;
      }
      bool changedShape = false;
      {
        CSpaceLock lock(ECSpaceLockMode::Exclusive);
        BPlusTree& tree = *RootTree();
        if (erase) {
          ASSERT_EQ(tree.Erase(&key), expected.erase(key) == 1) << "op " << op;
        } else if (random() % 2 == 0) {
          const bool fresh = expected.emplace(key, value).second;
          ASSERT_EQ(tree.Insert(Entry(key, value).data()).second, fresh) << "op " << op;
        } else {
          std::memcpy(tree[&key], &value, 8);
          expected[key] = value;
        }
        std::vector<OID> now = NodesOf(tree);
        changedShape = now != nodes;
        nodes.swap(now);
        if (tree.GetHeight() != lastHeight) ++heightChanges;
        lastHeight = tree.GetHeight();
        maxHeight = std::max(maxHeight, lastHeight);
      }
      space->WriteDirtyObjectsToLss(false);
      const bool deleted = random() % 4 == 0 && store_->GetWriter().RunDeletionStep();
      if (changedShape || deleted || random() % 100 == 0) {
        reopen("reopened after op " + std::to_string(op));
        if (HasFatalFailure()) return;
      }
    }
  }
  while (store_->GetWriter().RunDeletionStep()) {
  }
  space = &Reopen("P");
  --reopenings;
  reopen("at the end");
  // What the run went through.
  EXPECT_GE(reopenings, 200);
  EXPECT_EQ(maxHeight, 2);
  EXPECT_GE(heightChanges, 3) << "the root came and went";
}

// ---- edges

TEST_F(BPlusTreeTest, SplitsBorrowsMergesAndTheRootComeAndGo) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  BPlusTree& tree = *NewTree(Types(kInt64Code, kInt64Code));
  EXPECT_EQ(tree.GetHeight(), -1);
  EXPECT_TRUE(tree.begin() == tree.end());
  const int64 missing = 5;
  EXPECT_FALSE(tree.Erase(&missing)) << "the empty tree";
  EXPECT_EQ(tree.FindValue(&missing), nullptr);

  for (int64 k = 0; k < 100; ++k) tree.Insert(Entry(k, k * 10).data());
  EXPECT_EQ(tree.GetHeight(), 0);
  EXPECT_EQ(Check(tree).leafCounts, (std::vector<int32>{100}));
  tree.Insert(Entry(100, 1000).data());
  EXPECT_EQ(tree.GetHeight(), 1) << "the first internal root";
  EXPECT_EQ(Check(tree).leafCounts, (std::vector<int32>{50, 51}));

  const int64 zero = 0, one = 1;
  ASSERT_TRUE(tree.Erase(&zero));
  EXPECT_EQ(Check(tree).leafCounts, (std::vector<int32>{50, 50})) << "49 beside 51 borrows one";
  EXPECT_EQ(Check(tree).error, "");
  ASSERT_TRUE(tree.Erase(&one));
  EXPECT_EQ(Check(tree).leafCounts, (std::vector<int32>{99})) << "49 beside 50 merges";
  EXPECT_EQ(tree.GetHeight(), 0) << "the root lost its last separator";
  EXPECT_EQ(Int64At(tree.FindValue(&missing)), 50);

  for (int64 k = 2; k <= 100; ++k) ASSERT_TRUE(tree.Erase(&k));
  EXPECT_EQ(tree.GetSize(), 0);
  EXPECT_EQ(tree.GetHeight(), 0);
  EXPECT_EQ(Check(tree).leafCounts, (std::vector<int32>{0})) << "one empty leaf";
  EXPECT_TRUE(tree.begin() == tree.end());
}

TEST_F(BPlusTreeTest, SplitPositionsKeepTheNewEntryWhereItBelongs) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  // The 101st key lands at every position b of a full leaf.
  for (int64 b : {0, 1, 48, 49, 50, 51, 99, 100}) {
    BPlusTree& tree = *NewTree(Types(kInt64Code, kInt64Code));
    for (int64 k = 0; k < 100; ++k) tree.Insert(Entry(k < b ? k * 2 : k * 2 + 2, k).data());
    const auto [where, inserted] = tree.Insert(Entry(b * 2 + 1, -1).data());
    ASSERT_TRUE(inserted);
    EXPECT_EQ(Int64At(where.Key()), b * 2 + 1) << b;
    EXPECT_EQ(Int64At(where.Value()), -1) << b;
    const Shape s = Check(tree);
    EXPECT_EQ(s.error, "") << b;
    EXPECT_EQ(s.leafCounts, (std::vector<int32>{50, 51})) << b;
  }
}

TEST_F(BPlusTreeTest, AnExistingKeyChangesNothing) {
  OpenStore();
  PSpace& space = OpenSpace("P");
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    BPlusTree& tree = *NewTree(Types(kInt64Code, kInt64Code));
    for (int64 k = 0; k < 300; ++k) tree.Insert(Entry(k, k).data());
    space.AddRoot("t", tree.AsIPersistable());
  }
  space.WriteDirtyObjectsToLss(false);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  BPlusTree& tree = *RootTree();
  const auto [where, inserted] = tree.Insert(Entry(150, 9999).data());
  EXPECT_FALSE(inserted);
  EXPECT_EQ(Int64At(where.Value()), 150);
  EXPECT_EQ(tree.GetSize(), 300);
  EXPECT_FALSE(IsDirty(tree.AsIPersistable()));
  EXPECT_FALSE(IsDirty(where.leaf->AsIPersistable()));
}

TEST_F(BPlusTreeTest, EqualityOrderAndPrintedForms) {
  OpenStore();
  OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const BPlusTreeTypes types = Types(kInt64Code, kInt64Code);
  BPlusTree& up = *NewTree(types);
  BPlusTree& down = *NewTree(types);
  for (int64 k = 0; k < 500; ++k) up.Insert(Entry(k, k + 1).data());
  for (int64 k = 499; k >= 0; --k) down.Insert(Entry(k, k + 1).data());
  EXPECT_TRUE(up.Equals(down)) << "insertion order does not matter";
  EXPECT_FALSE(up.Less(down));
  const int64 last = 499;
  *static_cast<int64*>(down[&last]) = 0;
  EXPECT_FALSE(up.Equals(down));
  EXPECT_TRUE(down.Less(up)) << "the first differing value decides";
  down.Erase(&last);
  EXPECT_TRUE(down.Less(up)) << "a proper prefix is smaller";

  BPlusTree& empty = *NewTree(types);
  EXPECT_EQ(Text([&](TextWriter& w) { empty.Print(w); }), "{}");
  BPlusTree& small = *NewTree(types);
  small.Insert(Entry(2, 20).data());
  small.Insert(Entry(1, 10).data());
  EXPECT_EQ(Text([&](TextWriter& w) { small.Print(w); }), "\n{\n1 --> 102 --> 20}");

  BPlusTree& set = *NewTree(Types(kInt32Code, nullptr));
  EXPECT_TRUE(set.GetTypes().IsSet());
  for (int32 k : {3, 1, 2, 1}) set[&k];
  EXPECT_EQ(set.GetSize(), 3);
  EXPECT_EQ(Text([&](TextWriter& w) { set.Print(w); }), "\n{\n123}");
  BPlusTree copy(set);
  EXPECT_TRUE(copy.Equals(set));
}

// ---- stored forms

Bytes BodyOf(ptr<IPersistable> o) {
  return Written([&](Archive& ar) { o.Serialise(ar); });
}

Bytes PrefBytes(OID oid) {
  return Written([&](Archive& ar) { WriteOidAsPref(ar, oid); });
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(BPlusTreeTest, StoredBytesOfATreeAndItsNodes) {
  OpenStore();
  PSpace& space = OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const BPlusTreeTypes types = Types(kInt32Code, kInt32Code);
  ASSERT_EQ(types.keyId, 1);
  ASSERT_EQ(types.valueId, 1);
  BPlusTree& tree = *NewTree(types);
  for (int32 k = 0; k < 101; ++k) tree[&k];
  const int32 seven = 7;
  *static_cast<int32*>(tree[&seven]) = 70;
  space.AddRoot("t", tree.AsIPersistable());
  const OID root = tree.GetRoot().GetOid();
  const OID first = tree.GetFirstLeaf().GetOid();
  const OID last = tree.GetLastLeaf().GetOid();
  EXPECT_EQ(BodyOf(tree.AsIPersistable()),
            Cat({{2, 1, 1, 101}, PrefBytes(first), PrefBytes(last), PrefBytes(root), {2}}));

  auto* internal = static_cast<InternalNode*>(DerefPref(tree.GetRoot()).Object);
  EXPECT_EQ(BodyOf(internal->AsIPersistable()),
            Cat({{2, 1, 1}, PrefBytes(first), {1}, {50, 0, 0, 0}, PrefBytes(last)}));

  auto* leaf = static_cast<LeafNode*>(DerefPref(tree.GetLastLeaf()).Object);
  Bytes keys, values;
  for (int32 k = 50; k < 101; ++k) {
    const octet le[] = {static_cast<octet>(k), 0, 0, 0};
    keys.insert(keys.end(), le, le + 4);
    values.insert(values.end(), {0, 0, 0, 0});
  }
  EXPECT_EQ(BodyOf(leaf->AsIPersistable()), Cat({{2, 1, 1}, PrefBytes(first), {0}, {51}, keys, values}));

  // Read back, also from schema 1: size, count and height raw, the height
  // as it is.
  BPlusTree back;
  const Bytes schema1 = Cat({{1, 1, 1}, {101, 0, 0, 0}, PrefBytes(first), PrefBytes(last), PrefBytes(root),
                             {1, 0, 0, 0}});
  EXPECT_TRUE(back.Deserialise(InputArchive(schema1.data(), schema1.size())).AtEnd());
  EXPECT_EQ(back.GetSize(), 101);
  EXPECT_EQ(back.GetHeight(), 1);
  EXPECT_EQ(Int32At(back.FindValue(&seven)), 70) << "the nodes bound through the space";

  LeafNode leaf1;
  const Bytes leafBytes1 = Cat({{1, 1, 1}, {0}, {0}, {2, 0, 0, 0}, {5, 0, 0, 0, 6, 0, 0, 0}, {50, 0, 0, 0, 60, 0, 0, 0}});
  EXPECT_TRUE(leaf1.Deserialise(InputArchive(leafBytes1.data(), leafBytes1.size())).AtEnd());
  EXPECT_EQ(leaf1.count, 2);
  EXPECT_EQ(Int32At(leaf1.ValueAt(1)), 60);
}

TEST_F(BPlusTreeTest, BytesFromAFileAreChecked) {
  OpenStore();
  PSpace& space = OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  Types(kInt32Code, kInt32Code);
  struct Case {
    const char* what;
    Bytes bytes;
    bool leaf;
    const char* raises;
  } cases[] = {
      {"a count above 100", {2, 1, 1, 0, 0, 101}, true, "DeserialisationException"},
      {"a count above 100 in an internal node", {2, 1, 1, 0, 101}, false, "DeserialisationException"},
      {"a negative count in schema 1", {1, 1, 1, 0, 0, 0xff, 0xff, 0xff, 0xff}, true, "DeserialisationException"},
      {"a schema from the future", {3, 1, 1, 0, 0, 0}, true, "DeserialisationException"},
      {"an unknown type id", {2, 9, 1, 0, 0, 0}, true, "BadTypeOpsIdException"},
      {"truncated keys", {2, 1, 1, 0, 0, 2, 1, 0, 0, 0}, true, "EndOfStreamException"},
  };
  for (const Case& c : cases) {
    std::string raised = "nothing";
    try {
      LeafNode leaf;
      InternalNode node;
      const InputArchive in(c.bytes.data(), c.bytes.size());
      c.leaf ? (void)leaf.Deserialise(in) : (void)node.Deserialise(in);
    } catch (const DeserialisationException&) {
      raised = "DeserialisationException";
    } catch (const BadTypeOpsIdException&) {
      raised = "BadTypeOpsIdException";
    } catch (const EndOfStreamException&) {
      raised = "EndOfStreamException";
    } catch (const IException& e) {
      raised = "other: " + Str(ExceptionText(e));
    }
    EXPECT_EQ(raised, c.raises) << c.what;
  }

  // Heights of 32 or more are corrupt.
  BPlusTree tree;
  const Bytes tall = {2, 1, 1, 0, 0, 0, 1, 2, 33};
  EXPECT_THROW(tree.Deserialise(InputArchive(tall.data(), tall.size())), CorruptLSSException);

  // A node of another class, or of other key types, where a leaf belongs.
  BPlusTree& good = *NewTree(Types(kInt32Code, kInt32Code));
  const int32 one = 1;
  good[&one];
  space.AddRoot("good", good.AsIPersistable());
  BPlusTree& other = *NewTree(Types(kInt64Code, kInt64Code));
  const int64 two = 2;
  other[&two];
  space.AddRoot("other", other.AsIPersistable());
  const auto treeWithLeaf = [&](OID leaf) {
    const Bytes bytes = Cat({{2, 1, 1, 1}, PrefBytes(leaf), PrefBytes(leaf), PrefBytes(leaf), {1}});
    auto* t = NewTree(BPlusTreeTypes{});
    t->Deserialise(InputArchive(bytes.data(), bytes.size()));
    return t;
  };
  EXPECT_THROW(treeWithLeaf(OidOf(&other))->FindValue(&one), TypeMismatchException) << "a tree is no leaf";
  EXPECT_THROW(treeWithLeaf(other.GetRoot().GetOid())->FindValue(&one), CorruptLSSException)
      << "a leaf of int64 keys in a tree of int32 keys";
  EXPECT_NE(treeWithLeaf(good.GetRoot().GetOid())->FindValue(&one), nullptr);
}

// Nodes damaged as a file may hold them (edited, then written and read back
// as a store reads them) are refused with the damaged-data error where the
// tree reaches them, before anything indexes them. The first two are the
// shapes of two fuzz findings: a borrow wrote before the entries of the
// root through a separator that no longer bounded the leaf after it, and a
// root of no entries left an erase without a neighbour to merge with.
TEST_F(BPlusTreeTest, DamagedNodesAreRefusedWhereTheTreeReachesThem) {
  OpenStore();
  PSpace& space = OpenSpace("P");
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const BPlusTreeTypes types = Types(kInt64Code, kInt64Code);
  // Leaves of 50 keys (0, 3, 6, ...; leaf i from 150 * i) under one root,
  // or, from 5,200 keys, under two internal nodes under the root.
  struct Nodes {
    BPlusTree& tree;
    InternalNode& root;
    static InternalNode* Internal(InternalNode& n, int32 i) {
      return static_cast<InternalNode*>(DerefPref(n.Child(i)).Object);
    }
    LeafNode* Leaf(int32 i) { return static_cast<LeafNode*>(DerefPref(root.Child(i)).Object); }
    static void SetKey(octet* entry, int64 k) { std::memcpy(entry, &k, 8); }
  };
  const int64 zero = 0, k151 = 151, k450 = 450;
  const ReflectionByteCodeValue int64Type(ReflectionByteCode(kInt64Code, nullptr));
  struct Case {
    const char* what;
    int64 entries;
    std::function<void(Nodes&)> damage;
    std::function<void(BPlusTree&)> use;
  } cases[] = {
      {"a separator after the first keys of the leaf on its right", 700,
       [&](Nodes& n) {
         // Leaf 1 holds 51 keys: an erase in leaf 0 borrows from it.
         n.tree.Insert(Entry(k151, 1).data());
         Nodes::SetKey(n.root.Entry(0), 160);
       },
       [&](BPlusTree& t) { t.Erase(&zero); }},
      {"an internal root of no entries", 700, [](Nodes& n) { n.root.count = 0; },
       [&](BPlusTree& t) { t.Erase(&zero); }},
      {"separators out of order", 700,
       [](Nodes& n) {
         Nodes::SetKey(n.root.Entry(2), 600);
         Nodes::SetKey(n.root.Entry(3), 450);
       },
       [&](BPlusTree& t) { t.FindValue(&zero); }},
      {"a child missing", 700, [](Nodes& n) { n.root.ChildOfEntry(4) = PrefBase(); },
       [&](BPlusTree& t) { t.FindValue(&zero); }},
      {"a leaf of no entries under the root", 700, [](Nodes& n) { n.Leaf(3)->count = 0; },
       [&](BPlusTree& t) { t.FindValue(&k450); }},
      {"a leaf key beyond its separator", 700, [](Nodes& n) { Nodes::SetKey(n.Leaf(0)->Entry(49), 200); },
       [&](BPlusTree& t) { t.FindValue(&zero); }},
      {"one leaf under two separators", 700, [](Nodes& n) { n.root.ChildOfEntry(3) = n.root.ChildOfEntry(2); },
       [&](BPlusTree& t) {
         // Leaf 3 drops to 49 and meets itself as its right neighbour.
         t.Erase(&k450);
       }},
      {"a key of a cousin leaf beyond the separator between them", 5200,
       [](Nodes& n) {
         InternalNode* left = n.Internal(n.root, 0);
         auto* leaf = static_cast<LeafNode*>(DerefPref(left->Child(left->count)).Object);
         Nodes::SetKey(leaf->Entry(leaf->count - 1), Int64At(n.root.Entry(0)) + 1);
       },
       [&](BPlusTree& t) {
         // The first leaf under the root's second child drops to 49 and
         // meets the last leaf under the first as its left neighbour.
         const int64 key = Int64At(static_cast<InternalNode*>(DerefPref(t.GetRoot()).Object)->Entry(0));
         t.Erase(&key);
       }},
      {"leaves linked in a circle", 700, [](Nodes& n) { n.Leaf(5)->next = n.root.Child(2); },
       [&](BPlusTree& t) { BPlusTree copy(t); }},
      {"leaves that end before the last leaf", 700, [](Nodes& n) { n.Leaf(5)->next = PrefBase(); },
       [&](BPlusTree& t) { BPlusTree copy(t); }},
      // The shape of a fuzz finding: a byte of the store's root metadata made
      // the description behind the key id of a set of texts a bool's, and a
      // lookup compared the caller's text as a bool. A caller that declares
      // its types has them checked first. Last: the rows before read the
      // store's map of type ids no more.
      {"the store's description of the key and value type made another's", 700,
       [&](Nodes& n) {
         TypeOpsIdMap& map = store_->GetTypeOpsIdMap();
         const ReflectionByteCodeValue uint64Type(ReflectionByteCode(kUInt64Code, nullptr));
         const Bytes damaged = TypeOpsIdMapWith(map, int64Type, uint64Type);
         map.Deserialise(InputArchive(damaged.data(), damaged.size()));
         const Bytes tree = BodyOf(n.tree.AsIPersistable());
         n.tree.Deserialise(InputArchive(tree.data(), tree.size()));
       },
       [&](BPlusTree& t) {
         t.CheckDeclaredTypes(types.keyOps, types.valueOps, &int64Type, &int64Type);
         t.FindValue(&zero);
       }},
  };
  int32 i = 0;
  for (const Case& c : cases) {
    BPlusTree& tree = *NewTree(types);
    for (int64 k = 0; k < c.entries; ++k) tree.Insert(Entry(k * 3, k).data());
    space.AddRoot(("t" + std::to_string(i++)).c_str(), tree.AsIPersistable());
    auto& root = *static_cast<InternalNode*>(DerefPref(tree.GetRoot()).Object);
    Nodes nodes{tree, root};
    // Every node of the tree read back after the damage.
    std::vector<ptr<IPersistable>> all{root.AsIPersistable()};
    for (int32 j = 0; j <= root.count; ++j) {
      const ptr<IPersistable> child = DerefPref(root.Child(j));
      all.push_back(child);
      if (child.GetReflectedClass() != &InternalNode::Record()) continue;
      auto* internal = static_cast<InternalNode*>(child.Object);
      for (int32 m = 0; m <= internal->count; ++m) all.push_back(DerefPref(internal->Child(m)));
    }
    c.damage(nodes);
    for (const ptr<IPersistable>& o : all) {
      const Bytes bytes = BodyOf(o);
      EXPECT_TRUE(o.Deserialise(InputArchive(bytes.data(), bytes.size())).AtEnd()) << c.what;
    }
    std::string raised = "nothing";
    try {
      c.use(tree);
    } catch (const CorruptLSSException&) {
      raised = "CorruptLSSException";
    } catch (const IException& e) {
      raised = "other: " + Str(ExceptionText(e));
    }
    EXPECT_EQ(raised, "CorruptLSSException") << c.what;
  }
}

TEST_F(BPlusTreeTest, AKeyTypeWithoutOrderIsRefused) {
  OpenStore();
  OpenSpace("P");
  TypeOps unordered = *GetTypeOpsFromByteCode(ReflectionByteCode(kInt32Code, nullptr));
  unordered.Less = nullptr;
  unordered.LowerBound = nullptr;
  unordered.UpperBound = nullptr;
  BPlusTreeTypes t;
  t.keyOps = &unordered;
  EXPECT_THROW(t.Resolve(), ProgrammingErrorException);
}

}  // namespace
}  // namespace orvo::test
