// The persistent B+tree beside its references, in the same run:
//
// - resident: 1,000,000 random int64 keys inserted into a tree whose nodes
//   all stay in memory, and every key found again in random order, against
//   std::map<int64, int64> doing the same;
// - stored: a map of 1,000,000 entries made and written to a store file
//   with one flushed write, then, after reopening, every key looked up in
//   random order (nodes loaded on demand), against SQLite (WAL,
//   synchronous=FULL, `k INTEGER PRIMARY KEY, v INTEGER`, the rows inserted
//   in one transaction, then one select by key each, all in one read
//   transaction as the tree's look-ups run under one lock). SQLite has the
//   store's cache (16 MB of pages) and its check-point policy: none inside
//   the commit, one when the last connection closes, as the store takes
//   one when it closes; both opening and closing are timed for both.
//
// Files go to $ORVO_BENCH_DIR, else the current directory.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovLss/bench/StoreBench.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ReflectionByteCode.h"
#include "ovObject/ReflectionByteCodeValue.h"
#include "ovObject/ThreadState.h"
#include "ovObject/TypeByteCode.h"
#include "ovObject/TypeOps.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"

namespace orvo {
namespace {

using store_bench::BenchPath;
using store_bench::Exec;
using store_bench::OpenSqliteAsTheStore;
using store_bench::RemoveSqliteFiles;

constexpr int64 kKeys = 1000000;
const octet kInt64Code[] = {FT_INT64};

// Distinct random keys in random order, and the same keys shuffled again
// for the lookups.
struct Keys {
  std::vector<int64> inserts;
  std::vector<int64> lookups;
};

const Keys& TheKeys() {
  static const Keys keys = [] {
    Keys k;
    std::mt19937_64 random(42);
    k.inserts.reserve(kKeys + kKeys / 8);
    while (static_cast<int64>(k.inserts.size()) < kKeys) {
      while (static_cast<int64>(k.inserts.size()) < kKeys + kKeys / 8) k.inserts.push_back(static_cast<int64>(random() >> 2));
      std::sort(k.inserts.begin(), k.inserts.end());
      k.inserts.erase(std::unique(k.inserts.begin(), k.inserts.end()), k.inserts.end());
    }
    k.inserts.resize(kKeys);
    std::shuffle(k.inserts.begin(), k.inserts.end(), random);
    k.lookups = k.inserts;
    std::shuffle(k.lookups.begin(), k.lookups.end(), random);
    return k;
  }();
  return keys;
}

const TypeOps* Int64Ops() { return GetTypeOpsFromByteCode(ReflectionByteCode(kInt64Code, nullptr)); }

BPlusTreeTypes ResidentTypes() {
  BPlusTreeTypes t;
  t.keyOps = t.valueOps = Int64Ops();
  t.Resolve();
  return t;
}

// A tree in an object space of its own, without a store.
struct ResidentTree {
  CSpace space;
  CSpaceSwitch current{&space};
  BPlusTree* tree;
  ResidentTree() : tree(new BPlusTree(ResidentTypes())) {
    space.RegisterGcObject(tree->AsIObject());
    space.AddGcRoot(tree->AsIObject());
  }
  void Fill() {
    for (int64 k : TheKeys().inserts) {
      const std::array<int64, 2> entry{k, k};
      tree->Insert(entry.data());
    }
  }
};

void BM_TreeInsert(benchmark::State& state) {
  RegisterOvPersistStoreModule();
  TheKeys();
  for (auto _ : state) {
    state.PauseTiming();
    auto* t = new ResidentTree();
    state.ResumeTiming();
    t->Fill();
    state.PauseTiming();
    delete t;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StdMapInsert(benchmark::State& state) {
  TheKeys();
  for (auto _ : state) {
    state.PauseTiming();
    auto* m = new std::map<int64, int64>();
    state.ResumeTiming();
    for (int64 k : TheKeys().inserts) m->emplace(k, k);
    state.PauseTiming();
    delete m;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_TreeFind(benchmark::State& state) {
  RegisterOvPersistStoreModule();
  static ResidentTree* t = [] {
    auto* r = new ResidentTree();
    r->Fill();
    return r;
  }();
  CSpaceSwitch current(&t->space);
  for (auto _ : state) {
    int64 sum = 0;
    for (int64 k : TheKeys().lookups) sum += *static_cast<const int64*>(t->tree->FindValue(&k));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StdMapFind(benchmark::State& state) {
  static std::map<int64, int64>* m = [] {
    auto* r = new std::map<int64, int64>();
    for (int64 k : TheKeys().inserts) r->emplace(k, k);
    return r;
  }();
  for (auto _ : state) {
    int64 sum = 0;
    for (int64 k : TheKeys().lookups) sum += m->find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

// ---- stored

struct OpenedStore {
  PersistStore* store;
  PSpace* space;
  OpenedStore(const std::string& path, EOpenMode mode) {
    PersistStoreSettings settings;
    settings.startObjectDeletion = false;
    store = OpenPersistStore(path.c_str(), mode, settings);
    space = OpenPSpace(store, "Bench", OM_OPEN_ALWAYS, nullptr);
    SetThreadPSpace(space);
    SetThreadCSpace(space->GetCSpace());
  }
  ~OpenedStore() {
    space->Close();
    store->Close();
  }
};

void WriteStoredMap(const std::string& path) {
  std::filesystem::remove(path);
  OpenedStore s(path, OM_CREATE_ALWAYS);
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    BPlusTreeTypes t = ResidentTypes();
    t.keyId = t.valueId =
        s.store->GetTypeOpsId(ReflectionByteCodeValue(ReflectionByteCode(kInt64Code, nullptr)), t.keyOps);
    auto* tree = new BPlusTree(t);
    RegisterGcObject(tree->AsIObject());
    s.space->AddRoot("map", tree->AsIPersistable());
    for (int64 k : TheKeys().inserts) {
      const std::array<int64, 2> entry{k, k};
      tree->Insert(entry.data());
    }
  }
  s.space->WriteDirtyObjectsToLss(true);
}

void BM_StoreWriteMap(benchmark::State& state) {
  RegisterOvPersistStoreModule();
  TheKeys();
  const std::string path = BenchPath("bplustree-bench.lss");
  for (auto _ : state) WriteStoredMap(path);
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_StoreLookUpMap(benchmark::State& state) {
  RegisterOvPersistStoreModule();
  const std::string path = BenchPath("bplustree-bench-read.lss");
  WriteStoredMap(path);
  for (auto _ : state) {
    OpenedStore s(path, OM_OPEN_EXISTING);
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    auto* tree = static_cast<BPlusTree*>(s.space->GetRoot("map").Object);
    int64 sum = 0;
    for (int64 k : TheKeys().lookups) sum += *static_cast<const int64*>(tree->FindValue(&k));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void WriteSqlite(const std::string& path) {
  RemoveSqliteFiles(path);
  sqlite3* db = OpenSqliteAsTheStore(path);
  Exec(db, "CREATE TABLE t(k INTEGER PRIMARY KEY, v INTEGER)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(k, v) VALUES(?, ?)", -1, &insert, nullptr);
  for (int64 k : TheKeys().inserts) {
    sqlite3_bind_int64(insert, 1, k);
    sqlite3_bind_int64(insert, 2, k);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

void BM_SqliteWriteRows(benchmark::State& state) {
  TheKeys();
  const std::string path = BenchPath("bplustree-bench.sqlite");
  for (auto _ : state) WriteSqlite(path);
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_SqliteLookUpRows(benchmark::State& state) {
  const std::string path = BenchPath("bplustree-bench-read.sqlite");
  WriteSqlite(path);
  for (auto _ : state) {
    sqlite3* db = OpenSqliteAsTheStore(path);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM t WHERE k = ?", -1, &select, nullptr);
    int64 sum = 0;
    // One read transaction, as the tree's look-ups run under one lock.
    Exec(db, "BEGIN");
    for (int64 k : TheKeys().lookups) {
      sqlite3_bind_int64(select, 1, k);
      if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error("select");
      sum += sqlite3_column_int64(select, 0);
      sqlite3_reset(select);
    }
    Exec(db, "COMMIT");
    sqlite3_finalize(select);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

BENCHMARK(BM_TreeInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StdMapInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TreeFind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StdMapFind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StoreWriteMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SqliteWriteRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_StoreLookUpMap)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SqliteLookUpRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace orvo
