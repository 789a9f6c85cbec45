// The store against the file system it runs on. Each figure of the store has
// a reference measured in the same run on the same file system:
//
//   Append/...            element bytes per second: 256 MB of new elements
//                         in transactions of 100 without flush, up to the
//                         close (the final check point and every write), all
//                         four lazy threads running, the cleaner included.
//   Rewrite/...           the same bytes rewritten over a 64 MB live set, so
//                         that every element replaces an older one: each
//                         replacement reads the old packet's header, whose
//                         segment has usually left the cache (the file is
//                         unbuffered), and the cleaner has dead space to find.
//   RewriteRandom/...     the same, each element after the first 64 MB
//                         replacing one drawn at random from the live set.
//   RefSequentialWrite    a plain loop of 512 KB writes and one fdatasync.
//   DurableCommit         one 100-byte element per transaction with
//                         FlushWhenClose.
//   RefWriteSync4K        a 4 KB write and an fdatasync per operation: the
//                         floor of one sync per commit.
//   RefSqliteWalFull      one row per transaction, WAL, synchronous=FULL.
//   Recovery              opening after a crash with about 64 MB of log
//                         since the last check point.
//   RefSequentialRead     reading those 64 MB sequentially.
//
// The files go to $ORVO_BENCH_DIR, else the current directory (not /tmp,
// which may live in memory). Run a build without sanitizers for real figures.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovLss/LogStructuredStore.h"
#include "ovUtils/Streams.h"

namespace orvo {
namespace {

using Seconds = std::chrono::duration<double>;

std::string BenchPath(const char* name) {
  const char* dir = std::getenv("ORVO_BENCH_DIR");
  std::filesystem::path p = dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path();
  return (p / name).string();
}

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// A file opened for the reference loops, removed at the end.
class ScratchFile {
 public:
  explicit ScratchFile(const char* name) : path_(BenchPath(name)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd_ >= 0, "open");
  }
  ~ScratchFile() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  int fd() const { return fd_; }
  void Write(const void* bytes, size_t n, off_t at) {
    for (size_t done = 0; done < n;) {
      const ssize_t k = ::pwrite(fd_, static_cast<const char*>(bytes) + done, n - done, at + done);
      if (k < 0 && errno == EINTR) continue;
      Check(k > 0, "pwrite");
      done += static_cast<size_t>(k);
    }
  }

 private:
  std::string path_;
  int fd_;
};

// Writes a file's dirty pages and drops its cached ones, so that the next
// read comes from the device.
void DropCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0, "open");
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

std::vector<octet> Pattern(size_t n, uint32 seed) {
  std::vector<octet> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<octet>(seed >> 24);
  }
  return v;
}

ILogStructuredStore* CreateStore(const std::string& path, const LssSettings& settings) {
  std::filesystem::remove(path);
  bool createdNew = false;
  return OpenLSS(path.c_str(), nullptr, createdNew, OM_CREATE_ALWAYS, settings);
}

void WriteElement(ILssTransaction* txn, Seid seid, const std::vector<octet>& bytes) {
  ICloseableOutputStream* out = txn->WriteSerialElement(seid.low, seid.high);
  out->WriteStream(bytes.data(), static_cast<ssize32>(bytes.size()));
  out->Close();
}

// --- 1. Append bandwidth ----------------------------------------------------

constexpr int64 kAppendTotalBytes = 256ll << 20;
constexpr int64 kRewriteLiveBytes = 64ll << 20;

// Writes 256 MB of elements of the given size into a new store and closes it.
// seidOf(store, high, i) names the i-th element.
template <class SeidOf>
void WriteAndClose(benchmark::State& state, SeidOf seidOf) {
  const size_t elementSize = static_cast<size_t>(state.range(0));
  const std::string path = BenchPath("ovLss-bench-append.lss");
  const std::vector<octet> bytes = Pattern(elementSize, 1);
  const int64 numElements = kAppendTotalBytes / static_cast<int64>(elementSize);
  for (auto _ : state) {
    ILogStructuredStore* store = CreateStore(path, LssSettings{});
    const uint32 high = store->AllocateSeidHigh();
    for (int64 i = 0; i < numElements;) {
      ILssTransaction* txn = store->OpenTransaction();
      for (int k = 0; k < 100 && i < numElements; ++k, ++i) WriteElement(txn, seidOf(store, high, i), bytes);
      txn->Close();
    }
    store->Close();
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * numElements * static_cast<int64>(elementSize));
}

void Append(benchmark::State& state) {
  WriteAndClose(state, [](ILogStructuredStore* store, uint32 high, int64) { return store->AllocateSeid(high); });
}
BENCHMARK(Append)->Arg(1024)->Arg(64 * 1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void Rewrite(benchmark::State& state) {
  const uint32 liveSet = static_cast<uint32>(kRewriteLiveBytes / state.range(0));
  WriteAndClose(state, [liveSet](ILogStructuredStore*, uint32 high, int64 i) {
    return Seid(static_cast<uint32>(i % liveSet), high);
  });
}
BENCHMARK(Rewrite)->Arg(1024)->Arg(64 * 1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// As Rewrite, but after the live set is written, each element replaces one
// drawn at random from it.
void RewriteRandom(benchmark::State& state) {
  const uint32 liveSet = static_cast<uint32>(kRewriteLiveBytes / state.range(0));
  WriteAndClose(state, [liveSet](ILogStructuredStore*, uint32 high, int64 i) {
    const uint64 mixed = static_cast<uint64>(i) * 0x9E3779B97F4A7C15ull;
    const uint32 low = i < liveSet ? static_cast<uint32>(i) : static_cast<uint32>((mixed >> 33) % liveSet);
    return Seid(low, high);
  });
}
BENCHMARK(RewriteRandom)->Arg(1024)->Arg(64 * 1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void RefSequentialWrite(benchmark::State& state) {
  const std::vector<octet> block = Pattern(512 * 1024, 2);
  for (auto _ : state) {
    ScratchFile f("ovLss-bench-seqwrite.bin");
    for (int64 at = 0; at < kAppendTotalBytes; at += static_cast<int64>(block.size()))
      f.Write(block.data(), block.size(), at);
    Check(::fdatasync(f.fd()) == 0, "fdatasync");
  }
  state.SetBytesProcessed(state.iterations() * kAppendTotalBytes);
}
BENCHMARK(RefSequentialWrite)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- 2. Durable commits -----------------------------------------------------

void DurableCommit(benchmark::State& state) {
  const std::string path = BenchPath("ovLss-bench-commit.lss");
  ILogStructuredStore* store = CreateStore(path, LssSettings{});
  const uint32 high = store->AllocateSeidHigh();
  const std::vector<octet> bytes = Pattern(100, 3);
  for (auto _ : state) {
    ILssTransaction* txn = store->OpenTransaction();
    txn->FlushWhenClose();
    WriteElement(txn, store->AllocateSeid(high), bytes);
    txn->Close();
  }
  store->Close();
  std::filesystem::remove(path);
  state.counters["commits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DurableCommit)->MinTime(3)->UseRealTime();

void RefWriteSync4K(benchmark::State& state) {
  ScratchFile f("ovLss-bench-sync.bin");
  const std::vector<octet> block = Pattern(4096, 4);
  off_t at = 0;
  for (auto _ : state) {
    f.Write(block.data(), block.size(), at);
    Check(::fdatasync(f.fd()) == 0, "fdatasync");
    at += 4096;
  }
  state.counters["commits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RefWriteSync4K)->MinTime(3)->UseRealTime();

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : "sqlite3_exec";
    sqlite3_free(error);
    throw std::runtime_error(text);
  }
}

void RefSqliteWalFull(benchmark::State& state) {
  const std::string path = BenchPath("ovLss-bench.sqlite");
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=FULL");
  Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(v) VALUES(?)", -1, &insert, nullptr);
  const std::vector<octet> bytes = Pattern(100, 5);
  for (auto _ : state) {
    Exec(db, "BEGIN");
    sqlite3_bind_blob(insert, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("insert");
    sqlite3_reset(insert);
    Exec(db, "COMMIT");
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  state.counters["commits/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RefSqliteWalFull)->MinTime(3)->UseRealTime();

// --- 3. Recovery ------------------------------------------------------------

constexpr int64 kRecoveryLogBytes = 64ll << 20;

// Makes a store whose last check point is followed by about 64 MB of
// committed log, then crashes: a child process writes it and ends without
// closing the store.
void MakeCrashedStore(const std::string& path) {
  const pid_t child = ::fork();
  Check(child >= 0, "fork");
  if (child == 0) {
    LssSettings settings;
    settings.numSegmentsPerCheckPoint = 1 << 20;  // no check point while writing
    ILogStructuredStore* store = CreateStore(path, settings);
    const uint32 high = store->AllocateSeidHigh();
    const std::vector<octet> bytes = Pattern(64 * 1024, 6);
    for (int64 written = 0; written < kRecoveryLogBytes;) {
      ILssTransaction* txn = store->OpenTransaction();
      for (int k = 0; k < 16; ++k, written += static_cast<int64>(bytes.size()))
        WriteElement(txn, store->AllocateSeid(high), bytes);
      if (written >= kRecoveryLogBytes) txn->FlushWhenClose();
      txn->Close();
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the writing child failed");
}

void Recovery(benchmark::State& state) {
  const std::string path = BenchPath("ovLss-bench-recovery.lss");
  for (auto _ : state) {
    state.PauseTiming();
    MakeCrashedStore(path);
    DropCache(path);
    state.ResumeTiming();
    bool createdNew = false;
    ILogStructuredStore* store = OpenLSS(path.c_str(), nullptr, createdNew, OM_OPEN_EXISTING, LssSettings{});
    state.PauseTiming();
    store->Close();
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(state.iterations() * kRecoveryLogBytes);
}
BENCHMARK(Recovery)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void RefSequentialRead(benchmark::State& state) {
  ScratchFile f("ovLss-bench-seqread.bin");
  const std::string path = BenchPath("ovLss-bench-seqread.bin");
  std::vector<octet> block = Pattern(512 * 1024, 7);
  for (int64 at = 0; at < kRecoveryLogBytes; at += static_cast<int64>(block.size()))
    f.Write(block.data(), block.size(), at);
  for (auto _ : state) {
    state.PauseTiming();
    DropCache(path);
    state.ResumeTiming();
    for (int64 at = 0; at < kRecoveryLogBytes; at += static_cast<int64>(block.size()))
      Check(::pread(f.fd(), block.data(), block.size(), at) == static_cast<ssize_t>(block.size()), "pread");
  }
  state.SetBytesProcessed(state.iterations() * kRecoveryLogBytes);
}
BENCHMARK(RefSequentialRead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo
