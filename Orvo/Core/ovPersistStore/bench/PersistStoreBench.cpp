// The object store against the store file beneath it and against SQLite,
// each iteration running the three in turns (the order rotates) on the same
// file system:
//
//   Commit   100,000 small generated objects (a text, a number and a vector
//            of references, 20 to 30 bytes a record), made and attached
//            under one write transaction of one space, then written with
//            PSpace::WriteDirtyObjectsToLss(true): the time of that write.
//            References: the store file writing the same record bytes under
//            the same seids in one transaction with FlushWhenClose (the raw
//            rate), and SQLite in WAL mode with synchronous=FULL inserting
//            them as rows (oid INTEGER PRIMARY KEY, body BLOB) in one
//            transaction. SQLite works under the store's own policy: a page
//            cache of the store's segment cache (16 MB), and no check point
//            inside the commit (its automatic one is off; the close, untimed
//            as the store's, writes it).
//   Load     every one of those objects bound by OID (read, made and
//            registered) after the store was reopened, in the order they
//            were written. References: ReadContiguousSerialElement of the
//            same seids after reopening the store file, and SQLite selecting
//            the rows by key, in the same order, in one read transaction.
//
// Each benchmark prints the three rates and the store's rate over each
// reference's (vs_raw, vs_sqlite).
//
// AsyncBind sets asynchronous binding against synchronous binding of the
// same 100,000 objects of one store file, in turns (the order alternating).
// The store stays open, with its job-queue threads and its segment cache;
// each round opens its space anew, so that nothing of it is resident, with
// its collector stopped; one untimed round of each comes first:
//
//   async    one AsyncBind2 of every OID under one lock of the space (each
//            answered Pending and queued), the lock let go, then the wait
//            until the store's two job-queue threads have read and
//            installed them all (the space has no load in flight); every
//            object is then checked resident, untimed.
//   sync     BindObject of every OID under one lock, as Load does.
//
// It prints both rates, the asynchronous rate over the synchronous one
// (vs_sync) and the binding thread's own cost per AsyncBind2 call, elapsed
// and processor time (bind_call_ns, bind_call_cpu_ns).
//
// The files go to $ORVO_BENCH_DIR, else the current directory (not /tmp,
// which may live in memory). Run a build without sanitizers for real
// figures.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovLss/LogStructuredStore.h"
#include "ovLss/LssSettings.h"
#include "ovLss/bench/StoreBench.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovPersistStore/AsyncBind.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/Pref.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovPersistStore/bench/PersistBench.gen.h"
#include "ovUtils/Streams.h"

namespace orvo {
namespace {

using store_bench::BenchPath;
using store_bench::Exec;
using store_bench::OpenSqliteAsTheStore;
using store_bench::RemoveSqliteFiles;

using persistbench::BObject;
using Clock = std::chrono::steady_clock;

constexpr int32 kObjects = 100000;
constexpr size_t kFanOut = 16;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class F>
double Timed(F&& f) {
  const auto start = Clock::now();
  f();
  return Seconds(Clock::now() - start);
}

void Register() {
  static const bool done = [] {
    RegisterOvPersistStoreModule();
    persistbench::RegisterTypes_ovPersistBench();
    return true;
  }();
  (void)done;
}

PersistStoreSettings StoreSettings() {
  PersistStoreSettings s;
  s.startObjectDeletion = false;  // the benchmark writes itself
  return s;
}

// ---------------------------------------------------------------------------
// The object store

BObject* NewObject(int64 i) {
  const AnyInterface made = BObject::InitReflectedClass().CreateFn();
  RegisterGcObject(AsIObject(made));
  auto* o = static_cast<BObject*>(made.Object);
  o->SetText(xstring(("object " + std::to_string(i)).c_str()));
  o->SetNumber(i * 7919);
  return o;
}

// A space over a store file, current on the thread while it lives.
class OpenSpace {
 public:
  OpenSpace(const std::string& path, EOpenMode mode) {
    store_ = OpenPersistStore(path.c_str(), mode, StoreSettings());
    space_ = OpenPSpace(store_, "B", mode == OM_CREATE_ALWAYS ? OM_CREATE_NEW : OM_OPEN_EXISTING, nullptr);
    SetThreadPSpace(space_);
    SetThreadCSpace(space_->GetCSpace());
  }
  ~OpenSpace() {
    space_->Close();
    SetThreadPSpace(nullptr);
    SetThreadCSpace(nullptr);
    store_->Close();
  }
  PSpace& Space() { return *space_; }
  PersistStore& Store() { return *store_; }

 private:
  PersistStore* store_ = nullptr;
  PSpace* space_ = nullptr;
};

// Builds the tree under the root of a new space (untimed) and answers the
// time of the flushed write; the OIDs in the order they were made.
double StoreCommit(const std::string& path, std::vector<OID>* oids) {
  OpenSpace s(path, OM_CREATE_ALWAYS);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    std::vector<BObject*> tree{NewObject(0)};
    tree.reserve(kObjects);
    s.Space().AddRoot("root", tree[0]->AsIPersistable());
    for (size_t i = 1; i < static_cast<size_t>(kObjects); ++i) {
      BObject* parent = tree[(i - 1) / kFanOut];
      BObject* o = NewObject(static_cast<int64>(i));
      const cref<BObject> c(o);
      parent->InsertIntoChildren(parent->GetChildren().Count(), &c, 1);
      tree.push_back(o);
    }
    if (oids != nullptr) {
      oids->clear();
      for (BObject* o : tree) oids->push_back(o->GetPersistObjState().oid);
    }
  }
  return Timed([&] { s.Space().WriteDirtyObjectsToLss(true); });
}

double StoreLoad(const std::string& path, const std::vector<OID>& oids) {
  OpenSpace s(path, OM_OPEN_EXISTING);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  return Timed([&] {
    for (const OID oid : oids) benchmark::DoNotOptimize(s.Space().BindObject(oid).Object);
  });
}

// ---------------------------------------------------------------------------
// The store file alone

struct Record {
  OID oid;
  std::vector<octet> bytes;
};

// The records the object store wrote, as it stored them.
const std::vector<Record>& Records() {
  static const std::vector<Record> records = [] {
    const std::string path = BenchPath("persist-records.lss");
    std::vector<OID> oids;
    StoreCommit(path, &oids);
    std::vector<Record> out;
    bool created = false;
    ILogStructuredStore* lss = OpenLSS(path.c_str(), nullptr, created, OM_OPEN_EXISTING_READ_ONLY, LssSettings());
    for (const OID oid : oids) {
      IContiguousSerialElement* e = lss->ReadContiguousSerialElement(oid.low, oid.high);
      int32 size = 0;
      const octet* p = e->GetBuffer(size);
      out.push_back(Record{oid, std::vector<octet>(p, p + size)});
      e->Release();
    }
    lss->Close();
    std::filesystem::remove(path);
    return out;
  }();
  return records;
}

double RawCommit(const std::string& path) {
  bool created = false;
  ILogStructuredStore* lss = OpenLSS(path.c_str(), nullptr, created, OM_CREATE_ALWAYS, LssSettings());
  const double t = Timed([&] {
    ILssTransaction* txn = lss->OpenTransaction();
    txn->FlushWhenClose();
    for (const Record& r : Records()) {
      ICloseableOutputStream* out = txn->WriteSerialElement(r.oid.low, r.oid.high);
      out->WriteStream(r.bytes.data(), static_cast<ssize32>(r.bytes.size()));
      out->Close();
    }
    txn->Close();
  });
  lss->Close();
  return t;
}

double RawLoad(const std::string& path) {
  bool created = false;
  ILogStructuredStore* lss = OpenLSS(path.c_str(), nullptr, created, OM_OPEN_EXISTING, LssSettings());
  const double t = Timed([&] {
    for (const Record& r : Records()) {
      IContiguousSerialElement* e = lss->ReadContiguousSerialElement(r.oid.low, r.oid.high);
      int32 size = 0;
      benchmark::DoNotOptimize(e->GetBuffer(size));
      e->Release();
    }
  });
  lss->Close();
  return t;
}

// ---------------------------------------------------------------------------
// SQLite

int64 Key(OID oid) { return static_cast<int64>((static_cast<uint64>(oid.high) << 32) | oid.low); }

double SqliteCommit(const std::string& path) {
  RemoveSqliteFiles(path);
  sqlite3* db = OpenSqliteAsTheStore(path);
  Exec(db, "CREATE TABLE o(oid INTEGER PRIMARY KEY, body BLOB)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO o(oid, body) VALUES(?, ?)", -1, &insert, nullptr);
  const double t = Timed([&] {
    Exec(db, "BEGIN");
    for (const Record& r : Records()) {
      sqlite3_bind_int64(insert, 1, Key(r.oid));
      sqlite3_bind_blob(insert, 2, r.bytes.data(), static_cast<int>(r.bytes.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("insert");
      sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
  });
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return t;
}

double SqliteLoad(const std::string& path) {
  sqlite3* db = OpenSqliteAsTheStore(path);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT body FROM o WHERE oid = ?", -1, &select, nullptr);
  const double t = Timed([&] {
    // One read transaction, as the store's load runs under one lock of its
    // space: not a shared lock taken and let go around every row.
    Exec(db, "BEGIN");
    for (const Record& r : Records()) {
      sqlite3_bind_int64(select, 1, Key(r.oid));
      if (sqlite3_step(select) != SQLITE_ROW) throw std::runtime_error("select");
      benchmark::DoNotOptimize(sqlite3_column_blob(select, 0));
      benchmark::DoNotOptimize(sqlite3_column_bytes(select, 0));
      sqlite3_reset(select);
    }
    Exec(db, "COMMIT");
  });
  sqlite3_finalize(select);
  sqlite3_close(db);
  return t;
}

// ---------------------------------------------------------------------------
// The benchmarks

// Runs the three contenders in an order that rotates with the iteration;
// reports the store's time as the iteration's and the rates and ratios of
// the totals.
void RunInTurns(benchmark::State& state, const std::function<double()>& store, const std::function<double()>& raw,
                const std::function<double()>& sqlite) {
  double totals[3] = {0, 0, 0};
  const std::function<double()>* contenders[3] = {&store, &raw, &sqlite};
  int64 iteration = 0;
  for (auto _ : state) {
    double times[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      const int which = static_cast<int>((iteration + k) % 3);
      times[which] = (*contenders[which])();
    }
    for (int k = 0; k < 3; ++k) totals[k] += times[k];
    state.SetIterationTime(times[0]);
    ++iteration;
  }
  const double n = static_cast<double>(kObjects) * static_cast<double>(iteration);
  state.counters["store_per_s"] = n / totals[0];
  state.counters["raw_per_s"] = n / totals[1];
  state.counters["sqlite_per_s"] = n / totals[2];
  state.counters["vs_raw"] = totals[1] / totals[0];
  state.counters["vs_sqlite"] = totals[2] / totals[0];
}

void Commit(benchmark::State& state) {
  Register();
  Records();
  const std::string store = BenchPath("persist-commit.lss");
  const std::string raw = BenchPath("persist-commit-raw.lss");
  const std::string db = BenchPath("persist-commit.db");
  RunInTurns(
      state, [&] { return StoreCommit(store, nullptr); }, [&] { return RawCommit(raw); },
      [&] { return SqliteCommit(db); });
  for (const std::string& p : {store, raw}) std::filesystem::remove(p);
  RemoveSqliteFiles(db);
}
BENCHMARK(Commit)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void Load(benchmark::State& state) {
  Register();
  const std::string store = BenchPath("persist-load.lss");
  const std::string raw = BenchPath("persist-load-raw.lss");
  const std::string db = BenchPath("persist-load.db");
  std::vector<OID> oids;
  StoreCommit(store, &oids);
  RawCommit(raw);
  SqliteCommit(db);
  RunInTurns(
      state, [&] { return StoreLoad(store, oids); }, [&] { return RawLoad(raw); }, [&] { return SqliteLoad(db); });
  for (const std::string& p : {store, raw}) std::filesystem::remove(p);
  RemoveSqliteFiles(db);
}
BENCHMARK(Load)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Asynchronous binding

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The space of a store that stays open, current on the thread while it
// lives. Nothing of it is resident when it opens, and its collector does not
// run while it is open: nothing refers to the bound objects, so a collection
// during an asynchronous round would take those installed so far (and evict
// load nodes beyond the 10,000 dependency-graph nodes it keeps, dropping
// their loads). The check after an asynchronous round finds every object
// resident.
class SpaceOfStore {
 public:
  explicit SpaceOfStore(PersistStore& store) : space_(OpenPSpace(&store, "B", OM_OPEN_EXISTING, nullptr)) {
    SetThreadPSpace(space_);
    SetThreadCSpace(space_->GetCSpace());
    space_->GetCSpace()->StopGc();
  }
  ~SpaceOfStore() {
    space_->Close();
    SetThreadPSpace(nullptr);
    SetThreadCSpace(nullptr);
  }
  PSpace& Space() { return *space_; }

 private:
  PSpace* space_;
};

struct AsyncRound {
  double seconds = 0;      // the binds, up to the last install
  double bindSeconds = 0;  // the binding thread's loop of AsyncBind2
  double bindCpuSeconds = 0;
};

AsyncRound AsyncBindAll(PersistStore& store, const std::vector<OID>& oids) {
  SpaceOfStore s(store);
  AsyncRound r;
  const auto start = Clock::now();
  {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    const double cpu = ThreadCpuSeconds();
    for (const OID oid : oids) {
      if (s.Space().AsyncBind2(oid).result != EAsyncBindResult::Pending)
        throw std::runtime_error("an object of the new space was resident or absent");
    }
    r.bindCpuSeconds = ThreadCpuSeconds() - cpu;
    r.bindSeconds = Seconds(Clock::now() - start);
  }
  // The last node of a load goes once its object is installed.
  s.Space().GetObjectTable().WaitUntilNoPendingWork();
  r.seconds = Seconds(Clock::now() - start);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  for (const OID oid : oids) {
    if (!s.Space().BindObjectIfMemoryResident(oid)) throw std::runtime_error("an object was not installed");
  }
  return r;
}

double SyncBindAll(PersistStore& store, const std::vector<OID>& oids) {
  SpaceOfStore s(store);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  return Timed([&] {
    for (const OID oid : oids) benchmark::DoNotOptimize(s.Space().BindObject(oid).Object);
  });
}

void AsyncBind(benchmark::State& state) {
  Register();
  const std::string path = BenchPath("persist-async.lss");
  std::vector<OID> oids;
  StoreCommit(path, &oids);
  PersistStore* store = OpenPersistStore(path.c_str(), OM_OPEN_EXISTING, StoreSettings());
  // A round of each first, untimed: the store's threads grow their memory
  // arenas once, as the binding thread's grew in the commit.
  AsyncBindAll(*store, oids);
  SyncBindAll(*store, oids);
  double async = 0, sync = 0, bind = 0, bindCpu = 0;
  int64 iteration = 0;
  for (auto _ : state) {
    AsyncRound a;
    double s = 0;
    if (iteration % 2 == 0) {
      a = AsyncBindAll(*store, oids);
      s = SyncBindAll(*store, oids);
    } else {
      s = SyncBindAll(*store, oids);
      a = AsyncBindAll(*store, oids);
    }
    async += a.seconds;
    sync += s;
    bind += a.bindSeconds;
    bindCpu += a.bindCpuSeconds;
    state.SetIterationTime(a.seconds);
    ++iteration;
  }
  store->Close();
  const double n = static_cast<double>(oids.size()) * static_cast<double>(iteration);
  state.counters["async_per_s"] = n / async;
  state.counters["sync_per_s"] = n / sync;
  state.counters["vs_sync"] = sync / async;
  state.counters["bind_call_ns"] = bind / n * 1e9;
  state.counters["bind_call_cpu_ns"] = bindCpu / n * 1e9;
  std::filesystem::remove(path);
}
BENCHMARK(AsyncBind)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo
