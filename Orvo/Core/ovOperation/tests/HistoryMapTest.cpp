#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "ArchiveBytes.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovUtils/SubString.h"
#include "HistoryStoreFixture.h"

namespace orvo::test {
namespace {

FieldId Field(uint32 low, uint32 high, std::vector<octet> path = {1}) {
  return FieldId(OID{low, high}, Path(path.data(), static_cast<ssize32>(path.size())));
}

// Checks the tree's shape and returns its keys through the leaf chain:
// every leaf at the same depth, counts within bounds (non-root nodes at
// least 50), keys ascending, separators bounding their subtrees, and the
// chain the same leaves as the descent, with sound back links.
template <class M>
std::vector<typename M::Key> CheckTree(M& m) {
  using Leaf = typename M::Leaf;
  using Internal = typename M::Internal;
  std::vector<Leaf*> leaves;
  std::vector<typename M::Key> keys;
  if (m.height < 0) {
    EXPECT_FALSE(m.root.IsSet());
    return keys;
  }
  const auto walk = [&](auto& self, const PrefBase& p, int32 level, bool isRoot) -> void {
    if (level == 0) {
      Leaf* leaf = M::template NodeOf<Leaf>(p);
      if (!isRoot) {
        EXPECT_GE(leaf->count, 50);
      }
      EXPECT_LE(leaf->count, 100);
      leaves.push_back(leaf);
      return;
    }
    Internal* n = M::template NodeOf<Internal>(p);
    EXPECT_GE(n->count, isRoot ? 1 : 50);
    EXPECT_LE(n->count, 100);
    for (int32 i = -1; i < n->count; ++i) self(self, n->Child(i), level - 1, false);
  };
  walk(walk, m.root, m.height, true);
  Leaf* chain = M::template NodeOf<Leaf>(m.firstLeaf);
  Leaf* prev = nullptr;
  for (Leaf* expected : leaves) {
    EXPECT_EQ(chain, expected) << "the leaf chain follows the tree";
    if (prev != nullptr) {
      EXPECT_EQ(M::template NodeOf<Leaf>(chain->prev), prev);
    }
    for (int32 i = 0; i < chain->count; ++i) keys.push_back(chain->entries[i].key);
    prev = chain;
    chain = chain->next.IsSet() ? M::template NodeOf<Leaf>(chain->next) : nullptr;
  }
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(M::template NodeOf<Leaf>(m.lastLeaf), leaves.back());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(static_cast<int32>(keys.size()), m.size);
  return keys;
}

template <class M>
Bytes StoredForm(M& m) {
  return WriteToBytes([&](Archive& ar) { m.Serialise(ar); });
}

class HistoryMapTest : public HistoryStoreFixture {};

TEST_F(HistoryMapTest, EmptyMapThenOneLeafThenASplitUnderANewRoot) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* m = NewRoot<FieldIdToVdomMap>("m");
  EXPECT_EQ(m->Find(Field(1, 1)), m->end());
  EXPECT_EQ(m->begin(), m->end());
  EXPECT_EQ(StoredForm(*m), (Bytes{1, 0, 0, 0, 0, 0})) << "schema, size, three null prefs, height + 1";

  (*m)[Field(1, 1)].Set(3, 7);
  ASSERT_EQ(m->height, 0);
  EXPECT_TRUE(PrefEquals(m->root, m->firstLeaf));
  EXPECT_TRUE(PrefEquals(m->root, m->lastLeaf));
  EXPECT_FALSE(m->root.GetOid().IsNull()) << "a node of a persistent map gets its OID at once";

  for (uint32 i = 2; i <= 101; ++i) m->Insert(Field(i, 1));
  ASSERT_EQ(m->height, 1);
  EXPECT_EQ(StoredForm(*m).back(), 2);
  auto* top = FieldIdToVdomMap::NodeOf<FieldIdToVdomMapInternalNode>(m->root);
  ASSERT_EQ(top->count, 1);
  auto* left = FieldIdToVdomMap::NodeOf<FieldIdToVdomMapLeafNode>(top->firstChild);
  auto* right = FieldIdToVdomMap::NodeOf<FieldIdToVdomMapLeafNode>(top->entries[0].child);
  EXPECT_EQ(left->count, 50);
  EXPECT_EQ(right->count, 51);
  EXPECT_EQ(top->entries[0].key, right->entries[0].key);
  EXPECT_EQ(CheckTree(*m).size(), 101u);

  // A present key keeps its value and the size.
  Vdom other;
  other.Set(9, 9);
  EXPECT_FALSE(m->Insert(Field(1, 1), other).second);
  EXPECT_EQ(m->Find(Field(1, 1)).value().times.Get(3), 7);
  EXPECT_EQ(m->size, 101);
}

TEST_F(HistoryMapTest, InsertingAtEachPlaceOfAFullLeafSplitsFiftyFiftyOne) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  for (uint32 position : {0u, 49u, 50u, 100u}) {
    auto* m = New<FieldIdToVdomMap>();
    for (uint32 i = 0; i < 100; ++i) m->Insert(Field(2 * i + 2, 1));
    ASSERT_EQ(m->height, 0);
    // Below key 2p + 2, above key 2p.
    const FieldId k = Field(2 * position + 1, 1);
    const auto [it, inserted] = m->Insert(k);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(it.key(), k) << "the iterator names the new entry, position " << position;
    ASSERT_EQ(m->height, 1);
    auto* top = FieldIdToVdomMap::NodeOf<FieldIdToVdomMapInternalNode>(m->root);
    EXPECT_EQ(FieldIdToVdomMap::NodeOf<FieldIdToVdomMapLeafNode>(top->firstChild)->count, 50);
    EXPECT_EQ(FieldIdToVdomMap::NodeOf<FieldIdToVdomMapLeafNode>(top->entries[0].child)->count, 51);
    const auto keys = CheckTree(*m);
    EXPECT_EQ(keys.size(), 101u);
    EXPECT_NE(m->Find(k), m->end());
  }
}

TEST_F(HistoryMapTest, KeysOrderByUnsignedOidThenPath) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* m = New<FieldIdToVdomMap>();
  const std::vector<FieldId> expected = {
      Field(5, 1, {1}), Field(5, 1, {1, 2}), Field(5, 1, {2}), Field(0xFFFFFFFF, 1, {}), Field(0, 2, {0}),
      Field(1, 0x80000000, {}),
  };
  for (auto it = expected.rbegin(); it != expected.rend(); ++it) m->Insert(*it);
  std::vector<FieldId> got;
  for (auto it = m->begin(); it != m->end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, expected);

  auto* sites = New<SiteNumTot_oidsMap>();
  for (int32 s : {10, -1, 2}) (*sites)[s].push_back(t_oids{s, OID{1, 1}});
  std::vector<int32> order;
  for (auto it = sites->begin(); it != sites->end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<int32>{-1, 2, 10})) << "site numbers are signed";
}

TEST_F(HistoryMapTest, ReadingANodeWithFewerEntriesDestroysTheSurplus) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const std::vector<octet> longPath(30, 7);  // on the heap: a leak shows under the sanitiser
  auto* small = New<FieldIdToVdomMapLeafNode>();
  small->Resize(2);
  small->entries[0].key = Field(1, 1, longPath);
  small->entries[1].key = Field(2, 1, longPath);
  const Bytes stored = WriteToBytes([&](Archive& ar) { small->Serialise(ar); });

  auto* big = New<FieldIdToVdomMapLeafNode>();
  big->Resize(5);
  for (int32 i = 0; i < 5; ++i) big->entries[i].key = Field(10 + i, 1, longPath);
  big->Deserialise(ArchiveOf(stored));
  ASSERT_EQ(big->count, 2);
  EXPECT_EQ(big->entries[1].key, Field(2, 1, longPath));
}

TEST_F(HistoryMapTest, TenThousandRandomFieldsIterateInOrderAndSurviveAReopen) {
  std::mt19937 rng(26);
  std::map<FieldId, int32> model;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* m = NewRoot<FieldIdToVdomMap>("fields");
    for (int32 i = 0; i < 10000; ++i) {
      std::vector<octet> path(rng() % 41);
      for (octet& b : path) b = static_cast<octet>(rng() % 4);  // few values: many shared prefixes
      const FieldId k = Field(rng() % 50, rng() % 3 + 1, path);
      const int32 site = static_cast<int32>(rng() % 1000) + 1;
      if (model.emplace(k, site).second) (*m)[k].Set(site, i + 1);
      else EXPECT_FALSE(m->Insert(k).second);
    }
    EXPECT_GE(m->height, 2);
  }
  Reopen();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  auto* m = Root<FieldIdToVdomMap>("fields");
  const auto keys = CheckTree(*m);
  ASSERT_EQ(keys.size(), model.size());
  auto k = keys.begin();
  for (const auto& [key, site] : model) {
    EXPECT_EQ(*k++, key);
    const auto it = m->Find(key);
    ASSERT_NE(it, m->end());
    EXPECT_GT(it.value().times.Get(site), 0);
  }
}

TEST_F(HistoryMapTest, ErasingHalfKeepsNodesHalfFullAndTheChainWholeAcrossAReopen) {
  std::mt19937 rng(1026);
  std::set<OID> model;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* m = NewRoot<OidToFieldIdMap>("places");
    for (uint32 i = 0; i < 12000; ++i) {
      const OID oid{static_cast<OidLow>(rng() % 100000), static_cast<OidHigh>(rng() % 2 + 1)};
      if (model.insert(oid).second) m->Insert(oid, Field(i + 1, 1, {static_cast<octet>(i), 3}));
    }
    EXPECT_GE(m->height, 2);
    std::vector<OID> all(model.begin(), model.end());
    std::shuffle(all.begin(), all.end(), rng);
    for (std::size_t i = 0; i < all.size() / 2; ++i) {
      EXPECT_TRUE(m->Erase(all[i]));
      model.erase(all[i]);
      if (i % 1000 == 0) CheckTree(*m);
    }
    EXPECT_FALSE(m->Erase(all[0])) << "an absent key";
    CheckTree(*m);
  }
  Reopen();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* m = Root<OidToFieldIdMap>("places");
  const auto keys = CheckTree(*m);
  EXPECT_EQ(std::vector<OID>(model.begin(), model.end()), keys);
  // Down to nothing: the last key leaves an empty root leaf.
  for (const OID& oid : keys) ASSERT_TRUE(m->Erase(m->Find(oid)));
  EXPECT_EQ(m->height, 0);
  EXPECT_EQ(m->size, 0);
  EXPECT_EQ(m->begin(), m->end());
  CheckTree(*m);
}

TEST_F(HistoryMapTest, ErasingTheOnlyKeyLeavesAnEmptyRootLeaf) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* m = New<SiteNumTot_oidsMap>();
  (*m)[-1].push_back(t_oids{4, OID{7, 1}});
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { m->begin().GetLeaf()->Serialise(ar); }),
            (Bytes{1, 0, 0, 1, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 4, 1, 7}))
      << "a negative site takes five bytes; t, then OidHigh and OidLow";
  EXPECT_TRUE(m->Erase(-1));
  EXPECT_FALSE(m->Erase(-1));
  EXPECT_EQ(m->height, 0);
  EXPECT_EQ(m->size, 0);
  EXPECT_TRUE(m->root.IsSet());
}

TEST_F(HistoryMapTest, StoredMapsAndNodesAreChecked) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* m = New<FieldIdToVdomMap>();
  const auto failure = [](auto&& read) -> std::string {
    try {
      read();
    } catch (const IException& e) {
      return TextOf(e);
    }
    return "no exception";
  };
  EXPECT_EQ(failure([&] { m->Deserialise(ArchiveOf(Bytes{2, 0, 0, 0, 0, 0})); }), "Bad schema (2) - should be 1");
  EXPECT_EQ(failure([&] { m->Deserialise(ArchiveOf(Bytes{1, 0, 1, 1, 1, 1, 1, 1, 10})); }),
            "LSS is corrupt : a history map is too deep");
  EXPECT_EQ(failure([&] { m->Deserialise(ArchiveOf(Bytes{1, 0, 0, 0, 0, 1})); }),
            "LSS is corrupt : a history map's nodes do not match its height");
  auto* leaf = New<FieldIdToVdomMapLeafNode>();
  EXPECT_EQ(failure([&] { leaf->Deserialise(ArchiveOf(Bytes{1, 0, 0, 101})); }),
            "LSS is corrupt : a history map node holds more than 100 entries");
  EXPECT_NE(failure([&] { leaf->Deserialise(ArchiveOf(Bytes{1, 0, 0, 1, 1})); }), "no exception") << "a cut entry";

  // A root of another class.
  auto* wrong = New<OidToVdomMapLeafNode>();
  m->root = PrefBase(wrong->AsIPersistable());
  m->firstLeaf = m->root;
  m->lastLeaf = m->root;
  m->height = 0;
  EXPECT_EQ(failure([&] { m->Find(Field(1, 1)); }), "LSS is corrupt : a history map node of the wrong class");
}

}  // namespace
}  // namespace orvo::test

namespace orvo::test {
namespace {

// n keystrokes recorded into a vector's history as a text's are, one
// transaction each: typing at a cursor that moves on (runs that make unit
// nodes), now and then jumping elsewhere or erasing what it passed.
void Type(VectorInsertionsAndDeletions& h, int32 site, int32 n, std::mt19937& rng) {
  int32 live = static_cast<int32>(h.insertions.ElementCount() - h.deletions.CoveredBelow(h.deletions.End()));
  int32 cursor = live;
  for (GSN gsn = h.insertions.MaxGsn(site) + 1; n-- > 0; ++gsn) {
    const uint32 draw = rng() % 32;
    if (draw == 0) cursor = static_cast<int32>(rng() % static_cast<uint32>(live + 1));
    if (draw < 3 && cursor > 0) {
      h.deletions.Record({site, gsn}, --cursor, 1);
      --live;
      continue;
    }
    h.insertions.Insert({site, gsn}, h.deletions.ToExtendedPosition(cursor++, 1), 1);
    ++live;
  }
}

// The dirty-object writer stores a leaf of long vector histories from a
// copy (the bytes its Serialise writes), and lets go of the space's lock
// while it writes and commits it: a thread that asks for the lock then
// gets it at once, and a history it changes meanwhile is stored by the next
// write.
TEST_F(HistoryMapTest, LongVectorHistoriesAreStoredFromCopiesWithoutTheSpaceLock) {
  using Map = FieldIdToVectorInsertionsAndDeletionsMap;
  using Leaf = Map::Leaf;
  std::mt19937 rng(11);
  Leaf* leaf = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* m = NewRoot<Map>("vectors");
    for (uint32 f = 1; f <= 3; ++f) Type((*m)[Field(f, 2)], static_cast<int32>(f), 5000, rng);
    leaf = Map::NodeOf<Leaf>(m->firstLeaf);
    const std::unique_ptr<RecordCopy> whole = leaf->CopyForWriting();
    int64 budget = std::numeric_limits<int64>::max();
    EXPECT_TRUE(whole->CopySome(budget));
    EXPECT_EQ(WriteToBytes([&](Archive& ar) { whole->Write(ar); }), StoredForm(*leaf));
  }
  // The leaf's copy, written by the store's writer, lets a thread in that
  // types into the first field.
  static CSpace* space;
  static PSpace* pspace;
  static bool heldWhileWriting, typed;
  space = space_->GetCSpace();
  pspace = space_;
  heldWhileWriting = typed = false;
  struct LetsATypistIn final : RecordCopy {
    std::unique_ptr<RecordCopy> copy;
    bool CopySome(int64& budget) override { return copy->CopySome(budget); }
    void Finish() override { copy->Finish(); }
    void Write(Archive& ar) const override {
      heldWhileWriting = space->IsLockedByCallingThread();
      if (!heldWhileWriting && !typed) {
        std::thread([] {
          SetThreadPSpace(pspace);
          SetThreadCSpace(space);
          CSpaceLock lock(ECSpaceLockMode::Exclusive);
          std::mt19937 r(3);
          Type((*static_cast<Map*>(pspace->GetRoot("vectors").Object))[Field(1, 2)], 1, 100, r);
          typed = true;
        }).join();
      }
      copy->Write(ar);
    }
  };
  const RecordCopier letsATypistIn = [](ptr<IPersistable> p) -> std::unique_ptr<RecordCopy> {
    auto c = std::make_unique<LetsATypistIn>();
    c->copy = static_cast<Leaf*>(p.Object)->CopyForWriting();
    return c;
  };
  RegisterRecordCopier(Leaf::Record(), letsATypistIn);
  struct Restore {
    ~Restore() { RegisterRecordCopier(Leaf::Record(), &CopyForWritingOf<Leaf>); }
  } restore;
  space_->WriteDirtyObjectsToLss(true);
  EXPECT_FALSE(heldWhileWriting);
  EXPECT_TRUE(typed);
  Bytes expected;
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_NE(AsIObject(leaf->AsIPersistable()).GetSysState()->Flags & OSF_DIRTY, 0) << "changed while written";
    expected = StoredForm(*leaf);
  }
  Reopen();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  auto* m = Root<Map>("vectors");
  EXPECT_EQ(StoredForm(*Map::NodeOf<Leaf>(m->firstLeaf)), expected);
}

// The store's writer thread copies a long history in slices, lets the
// threads that wait for the space's lock in between, and writes every
// period however the history changes meanwhile. A thread that only reads it
// (its searches reshape the run trees) leaves the copy going: the period
// stores what the leaf held when the copy began. A thread that types between
// every two slices (into the field being copied, and a new field that moves
// the leaf's values) has what it typed stored by the same period: in the
// hold of its last slice the writer brings the copy up to date. Each
// period's write is acknowledged by a flush that finds nothing left to
// write; a crash then (the store file as it was, opened again) holds what
// the period wrote. Over the memory file and over a real file.
class HistoryWriterTest : public HistoryStoreFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "ovOperation-writer-XXXXXX").string();
      ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
      folder_ = pattern;
      path_ = (folder_ / "store.lss").string();
    }
    HistoryStoreFixture::SetUp();
  }
  void TearDown() override {
    HistoryStoreFixture::TearDown();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  // The store file's bytes as they are (a crash now), and back again.
  Bytes Image() {
    if (!GetParam()) {
      Bytes b(static_cast<std::size_t>(MemRAS().GetSize()));
      if (!b.empty()) MemRAS().Read(b.data(), 0, static_cast<int32>(b.size()));
      return b;
    }
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void PutBack(const Bytes& b) {
    if (!GetParam()) {
      MemRAS().SetSize(0);
      MemRAS().Write(b.data(), 0, static_cast<int32>(b.size()));
      return;
    }
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::filesystem::path folder_;
};

INSTANTIATE_TEST_SUITE_P(Files, HistoryWriterTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "RealFile" : "MemoryFile"; });

TEST_P(HistoryWriterTest, TheWriterThreadCopiesLongHistoriesInSlicesAndWritesEveryPeriodWhileTheyChange) {
  using Map = FieldIdToVectorInsertionsAndDeletionsMap;
  using Leaf = Map::Leaf;
  // Copies 50 nodes a step; after a step that leaves the copy incomplete,
  // a thread waits for the lock to read or to type, and counts its visit
  // when it finds the copy still incomplete. No step is taken while it
  // waits (but for a bound, so that a writer that never lets it in ends).
  static CSpace* space;
  static PSpace* pspace;
  static bool typing, copying;
  static std::atomic<bool> visited;
  static int32 visitsBetween, typed;
  static std::thread visitor;
  static Bytes written;
  static std::mt19937 typist;
  struct Slices final : RecordCopy {
    std::unique_ptr<RecordCopy> copy;
    int32 waited = 0;
    bool CopySome(int64& budget) override {
      if (visitor.joinable() && !visited && ++waited < 100000) {
        std::this_thread::yield();
        return false;
      }
      if (visitor.joinable() && visited) visitor.join();
      copying = !Step(budget);
      if (!copying || visitor.joinable()) return !copying;
      visited = false;
      waited = 0;
      visitor = std::thread([] {
        SetThreadPSpace(pspace);
        SetThreadCSpace(space);
        CSpaceLock lock(ECSpaceLockMode::Exclusive);
        visited = true;
        if (copying) ++visitsBetween;
        auto* m = static_cast<Map*>(pspace->GetRoot("vectors").Object);
        if (typing) {
          // Keystrokes into the first field; now and then into a new field
          // ordered before the others, which moves the leaf's values.
          Type((*m)[Field(1, 2)], 1, 3, typist);
          if (typist() % 8 == 0) Type((*m)[Field(50 + static_cast<uint32>(typed), 1)], 9, 2, typist);
          ++typed;
          return;
        }
        VectorInsertionsAndDeletions& h = m->Find(Field(1, 2)).value();
        for (int64 x = 0; x < h.deletions.End(); x += 97) (void)h.deletions.CoveredBelow(x);
      });
      return false;
    }
    bool Step(int64& budget) {
      int64 step = std::min<int64>(budget, 50);
      const int64 before = step;
      const bool done = copy->CopySome(step);
      budget -= before - step;
      return done;
    }
    void Finish() override { copy->Finish(); }
    void Write(Archive& ar) const override {
      Bytes mine = WriteToBytes([&](Archive& a) { copy->Write(a); });
      written.insert(written.end(), mine.begin(), mine.end());
      ar.WriteBuffer(mine.data(), mine.size());
    }
  };
  RegisterRecordCopier(Leaf::Record(), [](ptr<IPersistable> p) -> std::unique_ptr<RecordCopy> {
    auto c = std::make_unique<Slices>();
    c->copy = static_cast<Leaf*>(p.Object)->CopyForWriting();
    return c;
  });
  struct Restore {
    ~Restore() { RegisterRecordCopier(Leaf::Record(), &CopyForWritingOf<Leaf>); }
  } restore;
  space = space_->GetCSpace();
  pspace = space_;
  typist.seed(5);
  typed = 0;
  const auto leaf = [&] { return Map::NodeOf<Leaf>(Root<Map>("vectors")->firstLeaf); };
  const auto stored = [&] {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    return StoredForm(*leaf());
  };
  const auto dirty = [&] {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    return (AsIObject(leaf()->AsIPersistable()).GetSysState()->Flags & OSF_DIRTY) != 0;
  };
  std::mt19937 rng(7);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* m = NewRoot<Map>("vectors");
    for (uint32 f = 1; f <= 2; ++f) Type((*m)[Field(f, 2)], static_cast<int32>(f), 3000, rng);
  }
  // The store file's four lazy threads, the writer and the space's collector.
  constexpr int32 kClockThreads = 6;
  store_->StartObjectDeletion();
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  const auto period = [&] {
    written.clear();
    visitsBetween = 0;
    clock_.Advance(DirtyObjectSetWriter::kDefaultPeriodMs);
    ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
    if (visitor.joinable()) visitor.join();
  };

  typing = false;
  const Bytes before = stored();
  period();
  EXPECT_GT(visitsBetween, 2) << "readers let in between slices";
  EXPECT_EQ(written, before);
  EXPECT_FALSE(dirty());

  // Periods in a row, typed into between every two slices of each: each
  // period writes what the leaf holds at its end; a crash after its write
  // was acknowledged holds that.
  typing = true;
  struct Crash {
    Bytes file, leaf, map;  // the store file, and what it must hold
  };
  std::vector<Crash> crashes;
  for (int32 p = 0; p < 4; ++p) {
    SCOPED_TRACE(p);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      Type((*Root<Map>("vectors"))[Field(2, 2)], 2, 10, rng);
    }
    ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));  // the writer woken, waiting for its period
    const int32 typedBefore = typed;
    period();
    EXPECT_GT(visitsBetween, 2) << "typed into between slices";
    EXPECT_GT(typed, typedBefore + 2);
    const Bytes now = stored();
    EXPECT_EQ(written, now) << "the period wrote what the leaf holds at its end";
    EXPECT_FALSE(dirty());
    const Bytes map = [&] {
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      return StoredForm(*Root<Map>("vectors"));
    }();
    space_->WriteDirtyObjectsToLss(true);  // nothing left to write: acknowledges the period's write
    crashes.push_back({Image(), now, map});
  }
  typing = false;
  store_->GetWriter().Stop();
  for (const Crash& crash : crashes) {
    Close();
    PutBack(crash.file);
    Open(OM_OPEN_EXISTING);
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    EXPECT_EQ(StoredForm(*Root<Map>("vectors")), crash.map);
    EXPECT_EQ(StoredForm(*leaf()), crash.leaf);
  }
  EXPECT_NE(crashes.front().map, crashes.back().map) << "new fields typed into";
}

// n insertions of one element each at random places of a vector's history:
// each a node of its own, most of them splitting another in two.
void Scatter(VectorInsertionsAndDeletions& h, int32 site, int32 n, std::mt19937& rng) {
  auto live = static_cast<uint32>(h.insertions.ElementCount() - h.deletions.CoveredBelow(h.deletions.End()));
  for (GSN gsn = h.insertions.MaxGsn(site) + 1; n-- > 0; ++gsn, ++live)
    h.insertions.Insert({site, gsn}, h.deletions.ToExtendedPosition(static_cast<int32>(rng() % (live + 1)), 1), 1);
}

// Whatever changes between two holds of the writer thread's copy, each
// hold copies at most a slice of a long history's nodes, and the period
// still writes what the leaf holds at its end; a crash after the write was
// acknowledged holds that. Between every two holds a thread gets the lock
// (while the writer puts in place what it copied again) and, in turn:
// scatters insertions over the history that change more nodes than a slice
// three times, then a keystroke each time; rebuilds the insertion list
// three times (its copy begins again), then a keystroke; or scatters that
// many every time, faster than the copy catches up at the first slice:
// then, while the clock stands still (the slice stays), after
// kCatchUpRounds rounds the last hold copies what is left; with the clock
// moved on in each hold by the nodes it copied (a millisecond for up to
// 8,192), the slices grow to keep pace and the catch-up ends within a
// slice. A thread that scatters as often but, as a merge in batches does,
// waits out the pause that the catch-up asks of the space once its rounds
// ran out changes nothing from then on: the catch-up then ends within a
// slice at the first slice. The copy goes once the write is done, without
// the lock.
TEST_P(HistoryWriterTest, EachHoldOfTheWriterThreadCopiesAtMostASliceHoweverMuchChangesBetweenThem) {
  using Map = FieldIdToVectorInsertionsAndDeletionsMap;
  using Leaf = Map::Leaf;
  enum class Visit { Scatter, Rebuild, Flood, PacedFlood, YieldingFlood };
  static PSpace* pspace;
  static ManualClock* clock;
  static Visit visit;
  static int32 visits;
  static std::vector<int64> holds;    // the nodes each hold copied
  static std::vector<int64> budgets;  // the slice each hold but the last was given
  static int64 inHold, maxStale;
  static bool droppedUnderLock;
  static Bytes written;
  static std::mt19937 rng;
  constexpr int64 kSlice = DirtyObjectSetWriter::kCopySlice;
  struct Counted final : RecordCopy {
    std::unique_ptr<RecordCopy> copy;
    ~Counted() override {
      if (pspace->GetCSpace()->IsLockedByCallingThread()) droppedUnderLock = true;
    }
    bool Count(const std::function<bool()>& f) {
      const int64 before = copy->CopiedSteps();
      const bool r = f();
      const int64 steps = copy->CopiedSteps() - before;
      inHold += steps;
      if (visit == Visit::PacedFlood && steps > 0) clock->Advance(static_cast<int32>((steps + 8191) / 8192));
      return r;
    }
    bool CopySome(int64& budget) override {
      // (The last hold's copy of what is left has no slice.)
      if (budgets.size() == holds.size() && budget != std::numeric_limits<int64>::max()) budgets.push_back(budget);
      return Count([&] { return copy->CopySome(budget); });
    }
    int64 StaleSteps() const override {
      const int64 n = copy->StaleSteps();
      maxStale = std::max(maxStale, n);
      return n;
    }
    void CatchUp(int64& budget) override {
      if (budgets.size() == holds.size()) budgets.push_back(budget);
      Count([&] { return (copy->CatchUp(budget), true); });
    }
    void Settle(int64 room) override {
      holds.push_back(std::exchange(inHold, 0));
      copy->Settle(room);
      std::thread([] {
        if (visit == Visit::YieldingFlood && pspace->GetCSpace()->IsPauseAsked()) return;
        SetThreadPSpace(pspace);
        SetThreadCSpace(pspace->GetCSpace());
        CSpaceLock lock(ECSpaceLockMode::Exclusive);
        VectorInsertionsAndDeletions& h = (*static_cast<Map*>(pspace->GetRoot("vectors").Object))[Field(1, 2)];
        const bool early = visits++ < 3;
        if (visit == Visit::Flood || visit == Visit::PacedFlood || visit == Visit::YieldingFlood ||
            (visit == Visit::Scatter && early)) {
          Scatter(h, 1, 2500, rng);
          return;
        }
        if (early) h.insertions.Assign(h.insertions.Values());
        Type(h, 1, 1, rng);
      }).join();
    }
    void Finish() override {
      Count([&] { return (copy->Finish(), true); });
      holds.push_back(std::exchange(inHold, 0));
    }
    int64 CopiedSteps() const override { return copy->CopiedSteps(); }
    void Write(Archive& ar) const override {
      Bytes mine = WriteToBytes([&](Archive& a) { copy->Write(a); });
      written.insert(written.end(), mine.begin(), mine.end());
      ar.WriteBuffer(mine.data(), mine.size());
    }
  };
  RegisterRecordCopier(Leaf::Record(), [](ptr<IPersistable> p) -> std::unique_ptr<RecordCopy> {
    auto c = std::make_unique<Counted>();
    c->copy = static_cast<Leaf*>(p.Object)->CopyForWriting();
    return c;
  });
  struct Restore {
    ~Restore() { RegisterRecordCopier(Leaf::Record(), &CopyForWritingOf<Leaf>); }
  } restore;
  pspace = space_;
  clock = &clock_;
  rng.seed(9);
  const auto leaf = [&] { return Map::NodeOf<Leaf>(Root<Map>("vectors")->firstLeaf); };
  const auto stored = [&] {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    return StoredForm(*leaf());
  };
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* m = NewRoot<Map>("vectors");
    Scatter((*m)[Field(1, 2)], 1, 12000, rng);
    Type((*m)[Field(2, 2)], 2, 2000, rng);
  }
  constexpr int32 kClockThreads = 6;  // as in the test above
  store_->StartObjectDeletion();
  ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
  std::vector<std::pair<Bytes, Bytes>> crashes;  // the store file, and the leaf it holds
  for (const Visit v : {Visit::Scatter, Visit::Rebuild, Visit::Flood, Visit::PacedFlood, Visit::YieldingFlood}) {
    SCOPED_TRACE(static_cast<int>(v));
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      Type((*Root<Map>("vectors"))[Field(2, 2)], 2, 10, rng);
    }
    ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
    visit = v;
    visits = 0;
    holds.clear();
    budgets.clear();
    inHold = maxStale = 0;
    droppedUnderLock = false;
    written.clear();
    clock_.Advance(DirtyObjectSetWriter::kDefaultPeriodMs);
    ASSERT_TRUE(clock_.AwaitWaiters(kClockThreads));
    EXPECT_GT(maxStale, kSlice) << "more changed between two holds than a slice";
    ASSERT_GT(holds.size(), 3u);
    EXPECT_EQ(written, stored()) << "the period wrote what the leaf holds at its end";
    EXPECT_FALSE(droppedUnderLock) << "the copy, millions of nodes for a long history, goes without the lock";
    EXPECT_FALSE(space_->GetCSpace()->IsPauseAsked()) << "the pause ends with the catch-up";
    // (The last hold, which copies what is left, is given the slice that
    // the one before it made room for; it is seen only when the copy was
    // completed in that hold.)
    ASSERT_GE(budgets.size() + 1, holds.size());
    ASSERT_LE(budgets.size(), holds.size());
    EXPECT_EQ(budgets.front(), kSlice);
    for (std::size_t i = 0; i < budgets.size(); ++i) {
      SCOPED_TRACE(i);
      if (i + 1 < holds.size()) {
        EXPECT_LE(holds[i], budgets[i]);
      }
      EXPECT_LE(budgets[i], DirtyObjectSetWriter::kMostCopySlice);
      if (i > 0) {
        EXPECT_LE(budgets[i], 2 * budgets[i - 1]);
      }
      if (v != Visit::PacedFlood) {
        EXPECT_EQ(budgets[i], kSlice) << "the clock stood still: the slice stays";
      }
    }
    if (v == Visit::Flood) {
      EXPECT_GT(holds.back(), kSlice) << "the last hold takes what is left";
      EXPECT_GT(holds.size(), static_cast<std::size_t>(DirtyObjectSetWriter::kCatchUpRounds));
    } else if (v == Visit::PacedFlood) {
      EXPECT_LE(holds.back(), std::min(2 * budgets[holds.size() - 2], DirtyObjectSetWriter::kMostCopySlice))
          << "the catch-up ended within a slice";
    } else {
      EXPECT_LE(holds.back(), kSlice);
    }
    if (v == Visit::PacedFlood) {
      EXPECT_GT(budgets.back(), kSlice) << "the slices grew with the pace of the copy";
      EXPECT_LT(holds.size(), static_cast<std::size_t>(DirtyObjectSetWriter::kCatchUpRounds));
    }
    space_->WriteDirtyObjectsToLss(true);  // nothing left to write: acknowledges the period's write
    crashes.emplace_back(Image(), stored());
  }
  store_->GetWriter().Stop();
  for (const auto& [file, expected] : crashes) {
    Close();
    PutBack(file);
    Open(OM_OPEN_EXISTING);
    EXPECT_EQ(stored(), expected);
  }
}

TEST_F(HistoryMapTest, ClassesAreReflectedWithCreateFunctionsAndDeepArrayCopies) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  for (const char* name : {"orvo::FieldIdToVdomMap", "orvo::OidToFieldIdMapInternalNode", "orvo::SiteNumTot_oidsMapLeafNode"}) {
    const ReflectedClass& c = FindReflectedClass(SubString(name));
    EXPECT_NE(c.CreateFn, nullptr) << name;
    const AnyInterface made = c.CreateFn();
    ASSERT_FALSE(made.IsNull());
    EXPECT_EQ(AsIObject(made).GetReflectedClass(), &c);
    EXPECT_TRUE(QueryIPersistable(AsIObject(made)));
    AsIObject(made).Destroy();
  }
  // A map copied through its type operations holds its own copies.
  auto* m = New<OidToFieldIdMap>();
  for (uint32 i = 1; i <= 150; ++i) m->Insert(OID{i, 1}, Field(i, 2, std::vector<octet>(20, 1)));
  const ReflectedClass& c = FindReflectedClass(SubString("orvo::OidToFieldIdMap"));
  alignas(OidToFieldIdMap) unsigned char raw[sizeof(OidToFieldIdMap)];
  const auto size = static_cast<ssize32>(sizeof(OidToFieldIdMap));
  c.Ops.CopyConstructN(raw, size, m, size, 1);
  auto* copy = std::launder(reinterpret_cast<OidToFieldIdMap*>(raw));
  EXPECT_EQ(CheckTree(*copy), CheckTree(*m));
  EXPECT_FALSE(PrefEquals(copy->root, m->root));
  c.Ops.DestructN(raw, size, 1);
}

}  // namespace
}  // namespace orvo::test
