// The store against fair references on the file system it runs on.
//
// A shared machine's device changes speed from one second to the next (its
// flush latency swings twentyfold), so each benchmark runs the store and its
// references in alternating rounds within the one run, their order turning
// from round to round, and compares the sums: its counters give each side's
// rate and the ratios. The references do the same work as the store at the
// device's best:
//
//   AppendVsSequentialWrite/n   256 MB of new n-byte elements in transactions
//                               of 100 without flush, up to the close, all
//                               four lazy threads running; against writing
//                               256 MB to a file in 8 MB direct requests (the
//                               store's own largest) and one fdatasync. An
//                               untimed round of each comes first.
//   RewriteVsSequentialWrite/n  the same bytes over a 64 MB live set: after
//                               the first 64 MB each element replaces the
//                               one written 64 MB earlier, so the cleaner has
//                               dead space to find. The same reference.
//   RewriteRandomVsSequentialWrite/n  each element replaces one drawn at
//                               random from the live set.
//   DurableCommitVsFloors       one 100-byte element per transaction with
//                               FlushWhenClose; against the floors of one
//                               sync per commit (a 4 KB overwrite of a
//                               written file and fdatasync; the store's own
//                               pattern, 512 bytes direct into a grown file
//                               and fdatasync) and SQLite in WAL mode with
//                               synchronous=FULL, one row per transaction.
//   RecoveryVsSequentialRead    opening after a crash with 64 MB of log since
//                               the last check point, the file out of the
//                               page cache; against reading 64 MB of a file
//                               out of the page cache. The crashed stores
//                               are made (by child processes) before the
//                               first opening.
//   CrashedGigabyteVsSequentialRead  opening a crashed store of 1 GB (4 KB
//                               elements, check points every 64 MB, 16 MB of
//                               log after the last), which reads the whole
//                               file, read-only so that one file serves
//                               every round, out of the page cache; against
//                               one sequential read of the same file in
//                               2 MB reads, out of the page cache.
//
// The files go to $ORVO_BENCH_DIR, else the current directory (not /tmp,
// which may live in memory). Run a build without sanitizers for real figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ovLss/LSS.h"
#include "ovLss/LogStructuredStore.h"
#include "ovLss/bench/StoreBench.h"
#include "ovUtils/Streams.h"

namespace orvo {
namespace {

using store_bench::BenchPath;
using store_bench::Exec;
using store_bench::OpenSqliteWal;
using store_bench::RemoveSqliteFiles;

using Clock = std::chrono::steady_clock;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

std::vector<octet> Pattern(size_t n, uint32 seed) {
  std::vector<octet> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v[i] = static_cast<octet>(seed >> 24);
  }
  return v;
}

// A page-aligned buffer of n bytes for direct transfers. aligned_alloc
// takes a size of whole pages, so the allocation is rounded up to them.
struct AlignedBuffer {
  explicit AlignedBuffer(size_t n, uint32 seed)
      : size(n), bytes(static_cast<octet*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096))) {
    Check(bytes != nullptr, "aligned_alloc");
    const std::vector<octet> p = Pattern(n, seed);
    std::memcpy(bytes, p.data(), n);
  }
  ~AlignedBuffer() { std::free(bytes); }
  size_t size;
  octet* bytes;
};

// A file for the references, removed at the end. With direct, transfers
// bypass the page cache where the file system allows it.
class ScratchFile {
 public:
  ScratchFile(const char* name, bool direct) : path_(BenchPath(name)) {
    const int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
    fd_ = ::open(path_.c_str(), flags | (direct ? O_DIRECT : 0), 0644);
    if (fd_ < 0 && direct && errno == EINVAL) fd_ = ::open(path_.c_str(), flags, 0644);
    Check(fd_ >= 0, "open");
  }
  ~ScratchFile() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  void Write(const void* bytes, size_t n, off_t at) {
    for (size_t done = 0; done < n;) {
      const ssize_t k = ::pwrite(fd_, static_cast<const char*>(bytes) + done, n - done, at + done);
      if (k < 0 && errno == EINTR) continue;
      Check(k > 0, "pwrite");
      done += static_cast<size_t>(k);
    }
  }
  void Sync() { Check(::fdatasync(fd_) == 0, "fdatasync"); }
  void Grow(off_t size) { Check(::ftruncate(fd_, size) == 0, "ftruncate"); }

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

// Runs the sides in `rounds` alternating rounds, the order turning each
// round, and gives each side's total seconds.
std::vector<double> Alternate(int rounds, const std::vector<std::function<void()>>& sides) {
  std::vector<double> seconds(sides.size(), 0.0);
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < sides.size(); ++k) {
      const size_t side = (k + static_cast<size_t>(r)) % sides.size();
      const auto start = Clock::now();
      sides[side]();
      seconds[side] += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  return seconds;
}

void SetRate(benchmark::State& state, const char* name, double amount, double seconds) {
  state.counters[name] = benchmark::Counter(amount / seconds);
}

// --- Bandwidth: appending and rewriting ------------------------------------

constexpr int64 kAppendTotalBytes = 256ll << 20;
constexpr int64 kRewriteLiveBytes = 64ll << 20;
constexpr int kBandwidthRounds = 3;

// The reference: 256 MB to a new file in 8 MB direct requests, then fdatasync.
void SequentialWriteRound(const AlignedBuffer& block) {
  ScratchFile f("ovLss-bench-seqwrite.bin", true);
  f.Grow(kAppendTotalBytes);
  for (int64 at = 0; at < kAppendTotalBytes; at += static_cast<int64>(block.size))
    f.Write(block.bytes, block.size, at);
  f.Sync();
}

// 256 MB of elements into a new store, then the close. seidOf(store, high, i)
// names the i-th element.
template <class SeidOf>
void StoreWriteRound(size_t elementSize, SeidOf seidOf) {
  const std::string path = BenchPath("ovLss-bench-append.lss");
  const std::vector<octet> bytes = Pattern(elementSize, 1);
  const int64 numElements = kAppendTotalBytes / static_cast<int64>(elementSize);
  ILogStructuredStore* store = CreateStore(path, LssSettings{});
  const uint32 high = store->AllocateSeidHigh();
  for (int64 i = 0; i < numElements;) {
    ILssTransaction* txn = store->OpenTransaction();
    for (int k = 0; k < 100 && i < numElements; ++k, ++i) WriteElement(txn, seidOf(store, high, i), bytes);
    txn->Close();
  }
  store->Close();
  std::filesystem::remove(path);
}

template <class SeidOf>
void BandwidthAgainstSequentialWrite(benchmark::State& state, SeidOf seidOf) {
  const size_t elementSize = static_cast<size_t>(state.range(0));
  const AlignedBuffer block(8 << 20, 2);
  const std::vector<std::function<void()>> sides{[&] { StoreWriteRound(elementSize, seidOf); },
                                                 [&] { SequentialWriteRound(block); }};
  // One untimed round of each first: the reference's buffer is written
  // before it is timed, and the store's segment buffers are touched once
  // per process as well (a first touch of a page costs tens of microseconds
  // on some virtual machines).
  Alternate(1, sides);
  for (auto _ : state) {
    const std::vector<double> s = Alternate(kBandwidthRounds, sides);
    const double bytes = static_cast<double>(kAppendTotalBytes) * kBandwidthRounds;
    SetRate(state, "store_MBps", bytes / 1e6, s[0]);
    SetRate(state, "seqwrite_MBps", bytes / 1e6, s[1]);
    state.counters["ratio"] = s[1] / s[0];
  }
}

void AppendVsSequentialWrite(benchmark::State& state) {
  BandwidthAgainstSequentialWrite(state,
                                  [](ILogStructuredStore* store, uint32 high, int64) { return store->AllocateSeid(high); });
}
BENCHMARK(AppendVsSequentialWrite)->Arg(1024)->Arg(64 * 1024)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void RewriteVsSequentialWrite(benchmark::State& state) {
  const uint32 liveSet = static_cast<uint32>(kRewriteLiveBytes / state.range(0));
  BandwidthAgainstSequentialWrite(state, [liveSet](ILogStructuredStore*, uint32 high, int64 i) {
    return Seid(static_cast<uint32>(i % liveSet), high);
  });
}
BENCHMARK(RewriteVsSequentialWrite)->Arg(1024)->Arg(64 * 1024)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void RewriteRandomVsSequentialWrite(benchmark::State& state) {
  const uint32 liveSet = static_cast<uint32>(kRewriteLiveBytes / state.range(0));
  BandwidthAgainstSequentialWrite(state, [liveSet](ILogStructuredStore*, uint32 high, int64 i) {
    const uint64 mixed = static_cast<uint64>(i) * 0x9E3779B97F4A7C15ull;
    const uint32 low = i < liveSet ? static_cast<uint32>(i) : static_cast<uint32>((mixed >> 33) % liveSet);
    return Seid(low, high);
  });
}
BENCHMARK(RewriteRandomVsSequentialWrite)
    ->Arg(1024)
    ->Arg(64 * 1024)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// --- Durable commits ----------------------------------------------------------

constexpr int kCommitRounds = 30;
constexpr int kCommitsPerRound = 100;

// SQLite in WAL mode with synchronous=FULL, one row per transaction.
class SqliteWal {
 public:
  SqliteWal() : path_(BenchPath("ovLss-bench.sqlite")) {
    RemoveSqliteFiles(path_);
    db_ = OpenSqliteWal(path_);
    Exec(db_, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)");
    sqlite3_prepare_v2(db_, "INSERT INTO t(v) VALUES(?)", -1, &insert_, nullptr);
  }
  ~SqliteWal() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
    RemoveSqliteFiles(path_);
  }
  void Commit(const std::vector<octet>& bytes) {
    Exec(db_, "BEGIN");
    sqlite3_bind_blob(insert_, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error("insert");
    sqlite3_reset(insert_);
    Exec(db_, "COMMIT");
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

void DurableCommitVsFloors(benchmark::State& state) {
  const std::string path = BenchPath("ovLss-bench-commit.lss");
  const std::vector<octet> element = Pattern(100, 3);
  for (auto _ : state) {
    ILogStructuredStore* store = CreateStore(path, LssSettings{});
    const uint32 high = store->AllocateSeidHigh();
    // A 4 KB overwrite of a file written once before.
    ScratchFile overwritten("ovLss-bench-overwrite.bin", false);
    const std::vector<octet> page = Pattern(4096, 4);
    overwritten.Write(page.data(), page.size(), 0);
    overwritten.Sync();
    // The store's own pattern: 512 bytes direct at the next place of a file
    // grown ahead in the store's steps.
    ScratchFile log("ovLss-bench-log.bin", true);
    const AlignedBuffer sector(512, 5);
    off_t logAt = 0;
    log.Grow(0x80000);
    SqliteWal sqlite;
    const std::vector<double> s = Alternate(
        kCommitRounds,
        {[&] {
           for (int i = 0; i < kCommitsPerRound; ++i) {
             ILssTransaction* txn = store->OpenTransaction();
             txn->FlushWhenClose();
             WriteElement(txn, store->AllocateSeid(high), element);
             txn->Close();
           }
         },
         [&] {
           for (int i = 0; i < kCommitsPerRound; ++i) {
             overwritten.Write(page.data(), page.size(), 0);
             overwritten.Sync();
           }
         },
         [&] {
           for (int i = 0; i < kCommitsPerRound; ++i, logAt += 512) {
             if (logAt % 0x80000 == 0) log.Grow(logAt + 0x80000);
             log.Write(sector.bytes, 512, logAt);
             log.Sync();
           }
         },
         [&] {
           for (int i = 0; i < kCommitsPerRound; ++i) sqlite.Commit(element);
         }});
    store->Close();
    std::filesystem::remove(path);
    const double commits = static_cast<double>(kCommitRounds) * kCommitsPerRound;
    SetRate(state, "store_per_s", commits, s[0]);
    SetRate(state, "overwrite4K_per_s", commits, s[1]);
    SetRate(state, "direct512_per_s", commits, s[2]);
    SetRate(state, "sqlite_per_s", commits, s[3]);
    state.counters["ratio_floor"] = std::min(s[1], s[2]) / s[0];  // against the faster floor
    state.counters["ratio_sqlite"] = s[3] / s[0];
  }
}
BENCHMARK(DurableCommitVsFloors)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- Recovery -------------------------------------------------------------

constexpr int64 kRecoveryLogBytes = 64ll << 20;
constexpr int kRecoveryRounds = 4;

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

void RecoveryVsSequentialRead(benchmark::State& state) {
  ScratchFile data("ovLss-bench-seqread.bin", false);
  const AlignedBuffer block(512 * 1024, 7);
  for (int64 at = 0; at < kRecoveryLogBytes; at += static_cast<int64>(block.size)) data.Write(block.bytes, block.size, at);
  for (auto _ : state) {
    // The crashed stores are all made first: a fork between two openings
    // would leave this process's buffers shared with the child, and the
    // next opening would pay for copying every page it writes, which no
    // program recovering after a crash does.
    std::vector<std::string> paths;
    for (int r = 0; r < kRecoveryRounds; ++r) {
      paths.push_back(BenchPath(("ovLss-bench-recovery-" + std::to_string(r) + ".lss").c_str()));
      MakeCrashedStore(paths.back());
    }
    // Setting up is not timed: only the open, and only the read.
    double recovery = 0, read = 0;
    for (const std::string& path : paths) {
      DropCache(path);
      auto start = Clock::now();
      bool createdNew = false;
      ILogStructuredStore* store = OpenLSS(path.c_str(), nullptr, createdNew, OM_OPEN_EXISTING, LssSettings{});
      recovery += std::chrono::duration<double>(Clock::now() - start).count();
      store->Close();
      std::filesystem::remove(path);
      DropCache(data.path());
      start = Clock::now();
      for (int64 at = 0; at < kRecoveryLogBytes; at += static_cast<int64>(block.size))
        Check(::pread(data.fd(), block.bytes, block.size, at) == static_cast<ssize_t>(block.size), "pread");
      read += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["store_ms"] = benchmark::Counter(recovery * 1e3 / kRecoveryRounds);
    state.counters["seqread_ms"] = benchmark::Counter(read * 1e3 / kRecoveryRounds);
    state.counters["ratio"] = recovery / read;  // the store's time over the read's
  }
}
BENCHMARK(RecoveryVsSequentialRead)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr int64 kGigabyteStoreBytes = 1ll << 30;
constexpr int64 kGigabyteTailBytes = 16ll << 20;
constexpr int kGigabyteRounds = 3;

// A store of 1 GB of 4 KB elements, written with the default check points
// (every 64 MB of log), then 16 MB more after the last of them, and a
// crash: a child process writes it and ends without closing the store.
void MakeCrashedGigabyteStore(const std::string& path) {
  const pid_t child = ::fork();
  Check(child >= 0, "fork");
  if (child == 0) {
    auto* store = static_cast<LSS*>(CreateStore(path, LssSettings{}));
    const uint32 high = store->AllocateSeidHigh();
    const std::vector<octet> bytes = Pattern(4 * 1024, 8);
    const auto write = [&](int64 total) {
      for (int64 written = 0; written < total;) {
        ILssTransaction* txn = store->OpenTransaction();
        for (int k = 0; k < 64; ++k, written += static_cast<int64>(bytes.size()))
          WriteElement(txn, store->AllocateSeid(high), bytes);
        if (written >= total) txn->FlushWhenClose();
        txn->Close();
      }
    };
    write(kGigabyteStoreBytes - kGigabyteTailBytes);
    store->CheckPoint();
    write(kGigabyteTailBytes);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the writing child failed");
}

void CrashedGigabyteVsSequentialRead(benchmark::State& state) {
  const std::string path = BenchPath("ovLss-bench-crashed-1g.lss");
  MakeCrashedGigabyteStore(path);
  const int64 size = static_cast<int64>(std::filesystem::file_size(path));
  const AlignedBuffer block(2 << 20, 9);
  // Each side's time, the cache dropped (untimed) before it; the order turns
  // from round to round.
  const std::function<void()> sides[2] = {[&] {
                                            bool createdNew = false;
                                            ILogStructuredStore* store =
                                                OpenLSS(path.c_str(), nullptr, createdNew, OM_OPEN_EXISTING_READ_ONLY,
                                                        LssSettings{});
                                            store->Close();
                                          },
                                          [&] {
                                            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                                            Check(fd >= 0, "open");
                                            for (int64 at = 0; at < size; at += static_cast<int64>(block.size))
                                              Check(::pread(fd, block.bytes, block.size, at) >= 0, "pread");
                                            ::close(fd);
                                          }};
  for (auto _ : state) {
    double seconds[2] = {0, 0};
    for (int r = 0; r < kGigabyteRounds; ++r) {
      for (int k = 0; k < 2; ++k) {
        const int side = (k + r) % 2;
        DropCache(path);
        const auto start = Clock::now();
        sides[side]();
        seconds[side] += std::chrono::duration<double>(Clock::now() - start).count();
      }
    }
    state.counters["file_mb"] = benchmark::Counter(static_cast<double>(size) / (1 << 20));
    state.counters["store_ms"] = benchmark::Counter(seconds[0] * 1e3 / kGigabyteRounds);
    state.counters["seqread_ms"] = benchmark::Counter(seconds[1] * 1e3 / kGigabyteRounds);
    state.counters["ratio"] = seconds[0] / seconds[1];  // the opening's time over the read's
  }
  std::filesystem::remove(path);
}
BENCHMARK(CrashedGigabyteVsSequentialRead)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace orvo
