// The store over real files, its system calls recorded beneath FileRAS and
// the delta-file writer, crashed at moments drawn from the record: every
// transaction acknowledged before the crash must be found, and the finished
// delta files must hold whole intervals.
//
// The workload runs as in production: the lazy writer, flusher, check-pointer
// and cleaner threads run beside the transactions, small segments fill and
// empty so that the cleaner copies and freed segments are used again. The
// flusher's and the cleaner's periods pass at seeded moments of the workload
// (their threads wait on a manual clock); each seed gives another
// interleaving of the threads.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FileCrashModel.h"
#include "LssTestUtil.h"
#include "ovLss/CrashSimRAS.h"
#include "ovLss/FileRAS.h"
#include "ovLss/LSS.h"
#include "ovLss/LogRecords.h"
#include "ovLss/RootBlockFile.h"
#include "ovUtils/ManualClock.h"
#include "ovUtils/Streams.h"

namespace orvo {
namespace {


namespace fs = std::filesystem;
using test::FileCrashModel;
using test::FileOp;
using test::Files;
using test::RecordingFileCalls;
using State = std::map<uint32, std::string>;  // SeidLow in space 1 -> bytes
using Bytes = std::vector<octet>;

using test::kSegSize;
constexpr char kStoreName[] = "store.lss";
constexpr char kDeltas[] = "deltas";

LssSettings WorkloadSettings() {
  LssSettings s;
  s.segmentSize = kSegSize;
  s.flushTimeMilliSec = 100;
  s.numSegmentsPerCheckPoint = 6;
  s.maxNumSegmentsInCache = 8;
  s.validateSUTDuringCheckPoint = true;
  return s;
}

fs::path MakeFolder(const char* what) {
  std::string pattern = (fs::temp_directory_path() / (std::string("ovLss-") + what + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

using test::ElementBytes;

State ReadState(LSS& store) {
  State s;
  std::vector<uint32> lows;
  store.GetSeidLows(lows, 1);
  for (uint32 low : lows) {
    IContiguousSerialElement* e = store.ReadContiguousSerialElement(low, 1);
    if (e == nullptr) continue;
    int32 size = 0;
    const octet* p = e->GetBuffer(size);
    s[low] = std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(size));
    e->Release();
  }
  return s;
}

// What a run of the workload left: the record of its system calls, the
// store's states after each commit, and what had been acknowledged when.
struct WorkloadRun {
  std::vector<FileOp> ops;
  std::vector<State> states{State{}};  // after each commit (0: the new store)
  struct Ack {
    std::size_t ops;    // the record's length when the call returned
    std::size_t state;  // every state up to this one is durable
  };
  std::vector<Ack> acks;
  // The delta files finished when a check point or the close returned, with
  // the record's length then: their names must outlast any later crash.
  std::vector<std::pair<std::size_t, std::set<int32>>> published;
  std::string failure;  // of the workload itself

  // The last state acknowledged once the record held `issued` operations,
  // or -1 when not even the store's creation was.
  int64 AckedAt(std::size_t issued) const {
    int64 acked = -1;
    for (const Ack& a : acks)
      if (a.ops <= issued) acked = std::max<int64>(acked, static_cast<int64>(a.state));
    return acked;
  }
};

struct WorkloadOptions {
  uint64 seed = 1;
  int32 transactions = 240;
  // Set up the recorder before the store opens (to inject faults).
  std::function<void(RecordingFileCalls&)> prepare;
};

// The intervals whose delta files are finished in a folder.
std::set<int32> FinishedIntervals(const fs::path& deltas) {
  std::set<int32> intervals;
  for (const auto& e : fs::directory_iterator(deltas))
    if (e.path().extension() == ".lssdelta") intervals.insert(std::stoi(e.path().filename().string()));
  return intervals;
}

// Runs the workload in a fresh folder over real files and returns its record.
WorkloadRun RunWorkload(const WorkloadOptions& options) {
  const fs::path folder = MakeFolder("crash");
  fs::create_directory(folder / kDeltas);
  RecordingFileCalls calls(folder.string());
  if (options.prepare) options.prepare(calls);
  ManualClock clock;
  LssEnvironment environment;
  environment.files = &calls;
  environment.clock = &clock;
  const LssSettings settings = WorkloadSettings();
  WorkloadRun run;
  std::mt19937_64 draw(options.seed);
  LSS* store = nullptr;
  try {
    const std::string path = (folder / kStoreName).string();
    const std::string deltas = (folder / kDeltas).string();
    bool created = false;
    store = new LSS(std::make_unique<FileRAS>(path.c_str(), OM_CREATE_ALWAYS, false, false, calls), deltas.c_str(),
                    created, false, settings, false, environment);
    run.acks.push_back({calls.GetNumOps(), 0});
    State model;
    for (int32 t = 1; t <= options.transactions; ++t) {
      const uint32 key = static_cast<uint32>(draw() % 40);
      const bool flush = draw() % 3 == 0;
      ILssTransaction* txn = store->OpenTransaction();
      if (draw() % 8 == 0) {
        txn->DeleteSerialElement(key, 1);
        model.erase(key);
      } else {
        // Mostly small elements, now and then one that spans segments.
        const std::size_t n = draw() % 12 == 0 ? kSegSize + draw() % (2 * kSegSize) : 50 + draw() % 1500;
        const std::string v = ElementBytes(key, t, n);
        ICloseableOutputStream* out = txn->WriteSerialElement(key, 1);
        out->WriteStream(v.data(), static_cast<ssize32>(v.size()));
        out->Close();
        model[key] = v;
      }
      if (flush) txn->FlushWhenClose();
      txn->Close();
      run.states.push_back(model);
      if (flush) run.acks.push_back({calls.GetNumOps(), run.states.size() - 1});
      // The periods pass beside the transactions, which do not wait for the
      // threads they wake.
      if (draw() % 6 == 0) clock.Advance(settings.flushTimeMilliSec);
      if (draw() % 15 == 0) clock.Advance(1000);  // the cleaner's period
      if (draw() % 50 == 0) {
        store->CheckPoint();
        run.acks.push_back({calls.GetNumOps(), run.states.size() - 1});
        run.published.emplace_back(calls.GetNumOps(), FinishedIntervals(folder / kDeltas));
      }
    }
    LSS* closing = std::exchange(store, nullptr);
    closing->Close();
    run.acks.push_back({calls.GetNumOps(), run.states.size() - 1});
    run.published.emplace_back(calls.GetNumOps(), FinishedIntervals(folder / kDeltas));
  } catch (const IException& e) {
    run.failure = test::Str(ExceptionText(e));
    if (store != nullptr) {
      try {
        store->Close();
      } catch (const IException&) {
      }
    }
  }
  run.ops = calls.GetOps();
  fs::remove_all(folder);
  return run;
}

// Checks a finished delta file: the flush units of one interval (valid, one
// cpid, fsns from 1 on), then the end record. Gives the units' cpid and the
// next interval's, or an error text.
std::string CheckFinishedDelta(const Bytes& file, Guid& cpid, Guid& next) {
  int32 fsn = 1;
  for (std::size_t at = 0; at + kFlushUnitHeaderSize <= file.size();) {
    const FlushUnitHeader h = DecodeFlushUnitHeader(file.data() + at);
    if (h.crc == 0xFFFFFFFFu && h.fsn == -1 && h.size == -1 && h.nextSegId == -1) {
      if (at + kFlushUnitHeaderSize != file.size()) return "bytes after the end record";
      next = h.cpid;
      return "";
    }
    if (h.size <= 0 || at + kFlushUnitHeaderSize + static_cast<std::size_t>(h.size) > file.size() ||
        FlushUnitCrc(file.data() + at, h.size) != h.crc)
      return "invalid flush unit at " + std::to_string(at);
    if (fsn == 1) cpid = h.cpid;
    if (!(h.cpid == cpid) || h.fsn != fsn) return "flush unit of another interval at " + std::to_string(at);
    ++fsn;
    at += static_cast<std::size_t>(PaddedFlushUnitLength(h.size, kSectorSize));
  }
  return "no end record";
}

// The intervals whose delta file the run began before `issued` operations.
std::set<int32> IntervalsWithData(const std::vector<FileOp>& ops, std::size_t issued) {
  std::set<int32> intervals;
  const std::string prefix = std::string(kDeltas) + "/";
  for (std::size_t i = 0; i < issued && i < ops.size(); ++i) {
    const FileOp& op = ops[i];
    if (op.kind != FileOp::EKind::Create || op.name.rfind(prefix, 0) != 0) continue;
    const std::string base = op.name.substr(prefix.size());
    if (base.size() > 8 && base.substr(base.size() - 8) == ".partial")
      intervals.insert(std::stoi(base.substr(0, base.size() - 8)));
  }
  return intervals;
}

// Opens the store a crash left (all its files in memory), reads it and
// closes it; appends what is wrong to `failures`.
void CheckCrash(const WorkloadRun& run, Files files, std::size_t issued, const std::string& label,
                std::vector<std::string>& failures) {
  const int64 acked = run.AckedAt(issued);
  auto fail = [&](const std::string& what) { failures.push_back(label + ": " + what); };
  auto storeFile = files.find(kStoreName);
  if (storeFile == files.end()) {
    if (acked >= 0) fail("the store file is gone");
    return;
  }
  // Finished delta files keep their names once a check point that saw them
  // finished has returned.
  for (const auto& [ops, intervals] : run.published) {
    if (ops > issued) break;
    for (int32 n : intervals) {
      if (files.count(std::string(kDeltas) + "/" + std::to_string(n) + ".lssdelta") == 0)
        fail("delta file " + std::to_string(n) + " lost its finished name");
    }
  }
  CrashSimRAS image(std::move(storeFile->second));
  files.erase(storeFile);
  if (RootBlockFile::HoldsNoStore(image)) {
    if (acked >= 0) fail("the created store is gone");
    return;
  }
  const std::string folder = "/crashed";
  MemoryFileCalls calls(folder, std::move(files));
  ManualClock clock;  // the threads stay idle
  LssEnvironment environment;
  environment.files = &calls;
  environment.clock = &clock;
  int32 numCheckPoints = 0;
  LSS* store = nullptr;
  try {
    bool created = false;
    store = new LSS(std::make_unique<BorrowedRAS>(image), (folder + "/" + kDeltas).c_str(), created, false,
                    WorkloadSettings(), false, environment);
    const State s = ReadState(*store);
    numCheckPoints = store->GetNumCheckPoints();
    std::exchange(store, nullptr)->Close();
    std::size_t k = static_cast<std::size_t>(std::max<int64>(acked, 0));
    while (k < run.states.size() && run.states[k] != s) ++k;
    if (k == run.states.size()) fail("not a committed state at or after commit " + std::to_string(acked));
  } catch (const IException& e) {
    fail(test::Str(ExceptionText(e)));
    if (store != nullptr) {
      try {
        store->Close();  // its threads wait on this function's clock
      } catch (const IException&) {
      }
    }
    return;
  }

  // The delta files after the reopen: every interval before the store's
  // last check point that had data is finished, every finished file holds
  // one whole interval, and each names the interval that follows it.
  const RootBlock rb = RootBlockFile(image).Read();
  const std::set<int32> withData = IntervalsWithData(run.ops, issued);
  std::map<int32, std::pair<Guid, Guid>> finished;  // interval -> its cpid, the next one's
  const std::string prefix = folder + "/" + kDeltas + "/";
  for (const auto& [name, bytes] : calls.GetFiles()) {
    const std::string suffix = ".lssdelta";
    if (name.rfind(prefix, 0) != 0 || name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    Guid cpid, next;
    const std::string error = CheckFinishedDelta(bytes, cpid, next);
    if (!error.empty()) fail(name + ": " + error);
    finished[std::stoi(name.substr(prefix.size()))] = {cpid, next};
  }
  for (int32 n : withData) {
    if (n < numCheckPoints - 1 && finished.count(n) == 0) fail("delta file " + std::to_string(n) + " is not finished");
  }
  for (const auto& [n, ids] : finished) {
    if (n >= numCheckPoints) fail("delta file " + std::to_string(n) + " is finished before its check point");
    auto after = finished.find(n + 1);
    if (after != finished.end() && !(after->second.first == ids.second))
      fail("delta file " + std::to_string(n) + " names another next interval than the file after it holds");
    if (n == numCheckPoints - 1 && !(ids.second == rb.body.cpid))
      fail("delta file " + std::to_string(n) + " names another next interval than the store's last check point");
  }
}

struct SuiteCounts {
  int32 kills = 150;
  int32 torn = 60;
  int32 powerLosses = 150;
};

// Crashes a run at moments drawn from its record; the failures by text.
std::vector<std::string> CrashRun(const WorkloadRun& run, uint64 seed, const SuiteCounts& counts = {}) {
  const FileCrashModel model(run.ops);
  const std::size_t n = model.GetNumOps();
  std::vector<std::string> failures;
  std::mt19937_64 draw(seed);
  auto moment = [&] { return 1 + static_cast<std::size_t>(draw() % n); };
  for (int32 i = 0; i < counts.kills; ++i) {
    // Evenly through the record, and the very end.
    const std::size_t count = i + 1 == counts.kills ? n : 1 + static_cast<std::size_t>(int64{i} * (n - 1) / counts.kills);
    CheckCrash(run, model.AfterKill(count), count, "killed after " + std::to_string(count), failures);
  }
  for (int32 i = 0; i < counts.torn;) {
    const std::size_t count = moment();
    const int32 pieces = model.GetNumPieces(count - 1);
    if (pieces < 2) continue;
    const int32 kept = 1 + static_cast<int32>(draw() % static_cast<uint64>(pieces - 1));
    CheckCrash(run, model.Torn(count, kept), count - 1,
               "operation " + std::to_string(count - 1) + " torn after " + std::to_string(kept) + " of " +
                   std::to_string(pieces) + " pieces",
               failures);
    ++i;
  }
  for (int32 i = 0; i < counts.powerLosses; ++i) {
    const std::size_t count = moment();
    const uint64 s = draw();
    CheckCrash(run, model.PowerLoss(count, s), count,
               "power loss after " + std::to_string(count) + " operations, seed " + std::to_string(s), failures);
  }
  return failures;
}

// Each seed's run is crashed in three tests, one per kind of crash, so that
// each test's share of the reopenings stays small on a loaded machine.
enum class ECrashKind { Kills, TornWrites, PowerLosses };

SuiteCounts OnlyOf(ECrashKind kind) {
  const SuiteCounts all;
  return {.kills = kind == ECrashKind::Kills ? all.kills : 0,
          .torn = kind == ECrashKind::TornWrites ? all.torn : 0,
          .powerLosses = kind == ECrashKind::PowerLosses ? all.powerLosses : 0};
}

using SeedAndKind = std::tuple<uint64, ECrashKind>;

std::string NameOf(const ::testing::TestParamInfo<SeedAndKind>& info) {
  static const char* const kKinds[] = {"Kills", "TornWrites", "PowerLosses"};
  return "Seed" + std::to_string(std::get<0>(info.param)) + kKinds[static_cast<int>(std::get<1>(info.param))];
}

class StoreOverRealFiles : public ::testing::TestWithParam<SeedAndKind> {};

INSTANTIATE_TEST_SUITE_P(Seeds, StoreOverRealFiles,
                         ::testing::Combine(::testing::Values(1, 2, 3),
                                            ::testing::Values(ECrashKind::Kills, ECrashKind::TornWrites,
                                                              ECrashKind::PowerLosses)),
                         NameOf);

TEST_P(StoreOverRealFiles, EveryCrashKeepsWhatWasAcknowledged) {
  const auto [seed, kind] = GetParam();
  test::TraceCapture trace;
  WorkloadOptions options;
  options.seed = seed;
  const WorkloadRun run = RunWorkload(options);
  ASSERT_EQ(run.failure, "");
  // The workload did what it is for: segments were cleaned and used again,
  // and several intervals finished their delta files.
  std::size_t reused = 0, renames = 0;
  std::set<int64> written;
  std::map<int32, std::string> fileNames;
  for (const FileOp& op : run.ops) {
    if (op.kind == FileOp::EKind::Rename) ++renames;
    if (op.kind == FileOp::EKind::Create) fileNames[op.file] = op.name;
    if (op.kind != FileOp::EKind::Write || fileNames[op.file] != kStoreName || op.offset < kRootBlockSize) continue;
    const int64 segment = (op.offset - kRootBlockSize) / kSegSize;
    if (op.offset % kSegSize == 0 && !written.insert(segment).second) ++reused;
  }
  EXPECT_GT(reused, 0u) << "no segment was written twice from its start";
  EXPECT_GE(renames, 3u);
  EXPECT_EQ(trace.Text().find("CLN: *********** ERROR"), std::string::npos);

  const std::vector<std::string> failures = CrashRun(run, seed, OnlyOf(kind));
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
  EXPECT_EQ(trace.Text().find("**** ERROR : Seg"), std::string::npos);
}

// The crash model itself: a store whose syncs never reach the system loses
// acknowledged transactions, and the checks find it.
TEST(StoreOverRealFiles, SyncsThatNeverReachTheSystemAreFound) {
  WorkloadOptions options;
  options.transactions = 120;
  options.prepare = [](RecordingFileCalls& calls) { calls.SkipSyncs(kStoreName); };
  const WorkloadRun run = RunWorkload(options);
  ASSERT_EQ(run.failure, "");
  const std::vector<std::string> failures = CrashRun(run, 5, {.kills = 0, .torn = 0, .powerLosses = 60});
  EXPECT_FALSE(failures.empty());
}

// A full disk while a delta file is written: the lazy writer meets it, and the
// next transaction hears of it; the store's own file is not at fault.
TEST(StoreOverRealFiles, AFullDiskWhileWritingADeltaFileIsTheStoresFailure) {
  const fs::path folder = MakeFolder("deltafull");
  fs::create_directory(folder / kDeltas);
  RecordingFileCalls calls(folder.string());
  ManualClock clock;
  LssEnvironment environment;
  environment.files = &calls;
  environment.clock = &clock;
  bool created = false;
  const std::string path = (folder / kStoreName).string();
  LSS* store = new LSS(std::make_unique<FileRAS>(path.c_str(), OM_CREATE_ALWAYS, false, false, calls),
                       (folder / kDeltas).string().c_str(), created, false, WorkloadSettings(), false, environment);
  calls.FailWrites(std::string(kDeltas) + "/", ENOSPC);
  ILssTransaction* txn = store->OpenTransaction();
  ICloseableOutputStream* out = txn->WriteSerialElement(1, 1);
  out->WriteStream("lost", 4);
  out->Close();
  txn->FlushWhenClose();
  std::string text;
  try {
    txn->Close();
  } catch (const FileException& e) {
    text = test::Str(e.GetPath());
    EXPECT_EQ(e.GetCode(), ENOSPC);
  }
  EXPECT_NE(text.find("0.partial"), std::string::npos) << text;
  EXPECT_EQ(test::FileErrorOf([&] { store->OpenTransaction(); }), ENOSPC);
  store->Close();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace orvo
