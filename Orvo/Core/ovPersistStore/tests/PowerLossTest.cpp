// The object store under crashes. A workload of model transactions changes
// a graph of generated objects in one space (values set, sub-trees attached,
// children and links dropped, so that deletions go on) and writes it now
// with a flush, which acknowledges everything before it, now without one,
// now not at all. The file it leaves is then rebuilt as crashes at every
// moment would have left it: a killed process, a torn write, a power loss.
// Over the store's crash simulator every prefix of the record is a crash
// point; over the real file layer (its system calls recorded below FileRAS),
// with the writer's and the store file's threads running, moments are drawn
// from the record.
//
// Each crash must leave a store that opens clean and holds, under the
// space's root, the graph as some model transaction left it, at or after
// the last one acknowledged, every object equal; queued deletions name only
// objects that are no longer reachable, and once they are done the store
// holds exactly the reachable objects. A store that acknowledges before
// its transaction is durable fails these checks (the last two tests show
// that they find it).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PSpaceTestUtil.h"
#include "ovLss/CrashSimRAS.h"
#include "ovLss/FileRAS.h"
#include "ovLss/RootBlockFile.h"
#include "ovLss/tests/CrashSuite.h"
#include "ovLss/tests/FileCrashModel.h"
#include "ovPersistStore/DirtyObjectSetWriter.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;
using genpersist::KNode;

constexpr char kPowerLossStore[] = "store.lss";
constexpr char kPowerLossSpace[] = "P";
constexpr char kPowerLossRoot[] = "r";

// One object of the graph as the checks compare it.
struct GraphNode {
  std::string text;
  int64 number = 0;
  std::vector<OID> children;
  OID link;
  bool operator==(const GraphNode&) const = default;
};

// The graph reachable from the space's root, by OID.
struct Graph {
  OID root;
  std::map<OID, GraphNode> nodes;
  bool operator==(const Graph&) const = default;
};

// Closes what a failed run left open; a close that fails too changes
// nothing the checks look at.
void CloseAfterFailure(PSpace* space, PersistStore* store) {
  try {
    if (space != nullptr) space->Close();
    if (store != nullptr) store->Close();
  } catch (const IException&) {
  }
}

// Walks the graph under the root; under the space's lock. A reference that
// does not bind raises.
Graph ReadGraph(PSpace& space) {
  Graph g;
  auto* root = static_cast<KNode*>(space.GetRoot(kPowerLossRoot).Object);
  if (root == nullptr) return g;
  g.root = OidOf(root);
  std::vector<KNode*> stack{root};
  while (!stack.empty()) {
    KNode* k = stack.back();
    stack.pop_back();
    GraphNode n{Str(k->GetText()), k->GetNumber(), {}, k->GetLink().GetOid()};
    const xvector<cref<KNode>>& children = k->GetChildren();
    for (ssize32 i = 0; i < children.Count(); ++i) n.children.push_back(children[i].GetOid());
    if (!g.nodes.emplace(OidOf(k), std::move(n)).second) continue;
    for (ssize32 i = 0; i < children.Count(); ++i) stack.push_back(children[i].Get());
    if (k->GetLink().IsSet()) stack.push_back(k->GetLink().Get());
  }
  return g;
}

KNode* NewNode(const std::string& text, int64 number) {
  const AnyInterface made = KNode::InitReflectedClass().CreateFn();
  RegisterGcObject(AsIObject(made));
  auto* node = static_cast<KNode*>(made.Object);
  node->SetText(xstring(text.c_str()));
  node->SetNumber(number);
  return node;
}

// A new sub-tree of 1 to 6 nodes.
KNode* NewSubTree(std::mt19937_64& draw, const std::string& tag) {
  std::vector<KNode*> made{NewNode(tag, 0)};
  const int n = 1 + static_cast<int>(draw() % 6);
  for (int i = 1; i < n; ++i) {
    KNode* under = made[draw() % made.size()];
    const cref<KNode> c(NewNode(tag + "." + std::to_string(i), i));
    under->InsertIntoChildren(under->GetChildren().Count(), &c, 1);
    made.push_back(c.Get());
  }
  return made.front();
}

// One model transaction's changes: 1 to 4 of setting values, attaching a
// sub-tree, dropping a child (its sub-tree is queued for deletion), setting
// or dropping a link. Transaction 1 builds the first tree.
void ChangeGraph(PSpace& space, std::mt19937_64& draw, int32 t) {
  const std::string tag = "t" + std::to_string(t);
  if (t == 1) {
    KNode* root = NewNode("root", 0);
    space.AddRoot(kPowerLossRoot, root->AsIPersistable());
    for (int i = 0; i < 12; ++i) {
      const cref<KNode> c(NewSubTree(draw, tag + "." + std::to_string(i)));
      root->InsertIntoChildren(i, &c, 1);
    }
    return;
  }
  const Graph g = ReadGraph(space);
  std::vector<KNode*> nodes;
  for (const auto& [oid, n] : g.nodes) nodes.push_back(static_cast<KNode*>(space.BindObject(oid).Object));
  const auto pick = [&] { return nodes[draw() % nodes.size()]; };
  const int changes = 1 + static_cast<int>(draw() % 4);
  for (int i = 0; i < changes; ++i) {
    KNode* node = pick();
    switch (draw() % 5) {
      case 0:
      case 1:
        node->SetText(xstring((tag + "v" + std::to_string(i)).c_str()));
        node->SetNumber(static_cast<int64>(draw() % 100000));
        break;
      case 2: {
        const cref<KNode> c(NewSubTree(draw, tag + "s" + std::to_string(i)));
        node->InsertIntoChildren(static_cast<ssize32>(draw() % (node->GetChildren().Count() + 1)), &c, 1);
        break;
      }
      case 3:
        if (node->GetChildren().Count() > 0)
          node->EraseFromChildren(static_cast<ssize32>(draw() % node->GetChildren().Count()), 1);
        break;
      default:
        node->SetLink(draw() % 3 == 0 ? cref<KNode>() : cref<KNode>(NewNode(tag + "l", t)));
        break;
    }
    // A node dropped now may be picked again: only reachable ones are.
    nodes.clear();
    for (const auto& [oid, n] : ReadGraph(space).nodes) nodes.push_back(static_cast<KNode*>(space.BindObject(oid).Object));
  }
  static_cast<KNode*>(space.GetRoot(kPowerLossRoot).Object)->SetNumber(t);
}

// What a workload left: the graph after each model transaction (0: none
// yet) and what was acknowledged when.
struct WorkloadRecord {
  std::vector<Graph> states{Graph{}};
  struct Ack {
    std::size_t ops;    // operations recorded when the call returned
    std::size_t state;  // every state up to this one is durable
  };
  std::vector<Ack> acks;
  std::string failure;

  // The last state acknowledged once `issued` operations were recorded,
  // or -1.
  int64 AckedAt(std::size_t issued) const {
    int64 acked = -1;
    for (const Ack& a : acks)
      if (a.ops <= issued) acked = std::max<int64>(acked, static_cast<int64>(a.state));
    return acked;
  }
};

PersistStoreSettings PowerLossSettings(bool threads) {
  PersistStoreSettings s;
  s.startObjectDeletion = threads;
  s.lssSettings.segmentSize = 0x4000;
  s.lssSettings.numSegmentsPerCheckPoint = 6;
  s.lssSettings.maxNumSegmentsInCache = 8;
  s.lssSettings.flushTimeMilliSec = threads ? 100 : 1000000;
  return s;
}

struct Workload {
  uint64 seed = 1;
  int32 transactions = 60;
  // The writer's and the store file's threads run, their periods passing
  // at drawn moments; else deletion steps are run by hand.
  bool threads = false;
};

// Runs the workload on a new store; ops() tells how many operations the
// layer below has recorded.
WorkloadRecord RunGraphWorkload(const char* path, const LssEnvironment& environment, ManualClock& clock,
                                const Workload& w, const std::function<std::size_t()>& ops) {
  const PersistStoreSettings settings = PowerLossSettings(w.threads);
  WorkloadRecord run;
  std::mt19937_64 draw(w.seed);
  PersistStore* store = nullptr;
  PSpace* space = nullptr;
  try {
    store = OpenPersistStore(path, OM_CREATE_ALWAYS, settings, environment);
    space = OpenPSpace(store, kPowerLossSpace, OM_CREATE_NEW, nullptr);
    SetThreadPSpace(space);
    SetThreadCSpace(space->GetCSpace());
    for (int32 t = 1; t <= w.transactions; ++t) {
      {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        ChangeGraph(*space, draw, t);
      }
      {
        CSpaceLock lock(ECSpaceLockMode::Exclusive);
        run.states.push_back(ReadGraph(*space));
      }
      const uint64 dice = draw() % 6;
      if (dice < 2) {
        space->WriteDirtyObjectsToLss(true);
        run.acks.push_back({ops(), run.states.size() - 1});
      } else if (dice < 4) {
        space->WriteDirtyObjectsToLss(false);
      }
      if (!w.threads) {
        if (draw() % 3 == 0) store->GetWriter().RunDeletionStep();
      } else {
        if (draw() % 4 == 0) clock.Advance(settings.lssSettings.flushTimeMilliSec);
        if (draw() % 5 == 0) clock.Advance(1000);  // the writer's and the cleaner's periods
      }
    }
    std::exchange(space, nullptr)->Close();
    std::exchange(store, nullptr)->Close();
    run.acks.push_back({ops(), run.states.size() - 1});
  } catch (const IException& e) {
    run.failure = Str(ExceptionText(e));
    CloseAfterFailure(space, store);
  }
  SetThreadPSpace(nullptr);
  SetThreadCSpace(nullptr);
  return run;
}

// Opens the store a crash left and checks it (see the file comment); the
// failure, or empty.
std::string CheckCrashedStore(const WorkloadRecord& run, CrashSimRAS::Image image, std::size_t issued) {
  const int64 acked = run.AckedAt(issued);
  CrashSimRAS file(std::move(image));
  if (RootBlockFile::HoldsNoStore(file)) return acked < 0 ? "" : "the store is gone";
  ManualClock clock;  // the store file's threads stay idle
  LssEnvironment e;
  e.makeRAS = [&file](const char*, EOpenMode, const LssSettings&) { return std::make_unique<BorrowedRAS>(file); };
  e.clock = &clock;
  PersistStore* store = nullptr;
  PSpace* space = nullptr;
  std::string failure;
  try {
    store = OpenPersistStore(kPowerLossStore, OM_OPEN_EXISTING, PowerLossSettings(false), e);
    Graph found;
    if (store->GetNumPSpaces() > 0) {
      space = OpenPSpace(store, kPowerLossSpace, OM_OPEN_EXISTING, nullptr);
      SetThreadPSpace(space);
      SetThreadCSpace(space->GetCSpace());
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      found = ReadGraph(*space);
      DeletionState& queued = space->GetDeletionState();
      for (const std::vector<OID>* work : {&queued.SubTreeWork(), &queued.ObjectWork()}) {
        for (const OID oid : *work)
          if (found.nodes.count(oid) != 0) failure = "a queued deletion names a reachable object";
      }
    }
    std::size_t k = static_cast<std::size_t>(std::max<int64>(acked, 0));
    while (k < run.states.size() && !(run.states[k] == found)) ++k;
    if (k == run.states.size()) {
      failure = "the graph (" + std::to_string(found.nodes.size()) +
                " objects) is none that a transaction at or after " + std::to_string(acked) + " left";
    }
    if (space != nullptr && failure.empty()) {
      for (int steps = 0; steps < 100000 && store->GetWriter().RunDeletionStep(); ++steps) {
      }
      const ssize_t stored = store->GetNumPersistableObjects();
      if (stored != static_cast<ssize_t>(found.nodes.size()))
        failure = std::to_string(stored) + " objects stored, " + std::to_string(found.nodes.size()) + " reachable";
    }
    if (space != nullptr) std::exchange(space, nullptr)->Close();
    std::exchange(store, nullptr)->Close();
  } catch (const IException& ex) {
    failure = Str(ExceptionText(ex));
    CloseAfterFailure(space, store);
  }
  SetThreadPSpace(nullptr);
  SetThreadCSpace(nullptr);
  return failure;
}

class PowerLossTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterOvPersistStoreModule();
    genpersist::RegisterTypes_ovGenPersist();
  }
};

// ---- over the crash simulator

// A layer that acknowledges syncs it never passes on, as a store that
// acknowledges before its bytes are durable would look from below.
class SyncDroppingRAS final : public IRAS {
 public:
  explicit SyncDroppingRAS(IRAS& inner) : inner_(inner) {}
  int32 GetSectorSize() override { return inner_.GetSectorSize(); }
  void* AllocBuffer(int32 size) override { return inner_.AllocBuffer(size); }
  void FreeBuffer(void* buffer) override { inner_.FreeBuffer(buffer); }
  void Close() override {}
  void Read(void* buffer, int64 offset, int32 n) override { inner_.Read(buffer, offset, n); }
  void Write(const void* buffer, int64 offset, int32 n) override { inner_.Write(buffer, offset, n); }
  int64 GetSize() override { return inner_.GetSize(); }
  void SetSize(int64 size) override { inner_.SetSize(size); }
  void DisableWrites() override { inner_.DisableWrites(); }
  void Sync() override {}

 private:
  IRAS& inner_;
};

// The workload over the simulator; its record.
WorkloadRecord RunOverSimulator(CrashSimRAS& sim, uint64 seed, bool dropSyncs) {
  ManualClock clock;
  LssEnvironment e;
  e.makeRAS = [&](const char*, EOpenMode, const LssSettings&) -> std::unique_ptr<IRAS> {
    if (dropSyncs) return std::make_unique<SyncDroppingRAS>(sim);
    return std::make_unique<BorrowedRAS>(sim);
  };
  e.clock = &clock;
  return RunGraphWorkload(kPowerLossStore, e, clock, Workload{.seed = seed}, [&] { return sim.GetNumOps(); });
}

enum class ECrash { Prefixes, TornWrites, PowerLosses };

CrashSuiteOptions OptionsFor(ECrash kind, uint64 seed) {
  CrashSuiteOptions o;
  o.prefixes = kind == ECrash::Prefixes;
  o.torn = kind == ECrash::TornWrites;
  o.maxTornPerWrite = 3;
  o.powerLossRuns = kind == ECrash::PowerLosses ? 100 : 0;
  o.seed = seed;
  return o;
}

class PowerLossOverSimulator : public PowerLossTest, public ::testing::WithParamInterface<ECrash> {};

std::string SimulatorCaseName(const ::testing::TestParamInfo<ECrash>& info) {
  static const char* const kNames[] = {"EveryPrefix", "TornWrites", "PowerLosses"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Crashes, PowerLossOverSimulator,
                         ::testing::Values(ECrash::Prefixes, ECrash::TornWrites, ECrash::PowerLosses),
                         SimulatorCaseName);

TEST_P(PowerLossOverSimulator, EveryCrashKeepsWhatWasAcknowledged) {
  TraceCapture trace;
  CrashSimRAS sim;
  const WorkloadRecord run = RunOverSimulator(sim, 7, false);
  ASSERT_EQ(run.failure, "");
  ASSERT_GE(run.acks.size(), 10u);
  std::vector<std::string> failures;
  const CrashSuiteResult r = RunCrashSuite(sim, OptionsFor(GetParam(), 7), [&](CrashSimRAS::Image image,
                                                                               std::size_t issued,
                                                                               const std::string& label) {
    const std::string f = CheckCrashedStore(run, std::move(image), issued);
    if (!f.empty()) failures.push_back(label + ": " + f);
  });
  EXPECT_GE(r.Total(), run.acks.size()) << "a crash after each flushed write at least";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << r.Total() << " failed, first: " << failures.front();
}

TEST_F(PowerLossTest, AStoreWhoseSyncsAreLostFailsTheChecks) {
  CrashSimRAS sim;
  const WorkloadRecord run = RunOverSimulator(sim, 7, true);
  ASSERT_EQ(run.failure, "");
  int failures = 0;
  const CrashSuiteResult r = RunCrashSuite(sim, OptionsFor(ECrash::PowerLosses, 7),
                                           [&](CrashSimRAS::Image image, std::size_t issued, const std::string&) {
                                             if (!CheckCrashedStore(run, std::move(image), issued).empty()) ++failures;
                                           });
  EXPECT_GT(failures, 0) << "of " << r.Total();
}

// ---- over the real file layer

fs::path MakePowerLossFolder() {
  std::string pattern = (fs::temp_directory_path() / "ovPersistStore-crash-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

struct FileRun {
  WorkloadRecord record;
  std::vector<FileOp> ops;
};

// The workload over real files in a fresh folder, with the threads running.
FileRun RunOverFiles(uint64 seed, bool skipSyncs) {
  const fs::path folder = MakePowerLossFolder();
  RecordingFileCalls calls(folder.string());
  if (skipSyncs) calls.SkipSyncs(kPowerLossStore);
  ManualClock clock;
  LssEnvironment e;
  e.makeRAS = [&calls](const char* path, EOpenMode mode, const LssSettings& s) {
    return std::make_unique<FileRAS>(path, mode, s.enableFileBuffering, s.enableWriteThrough, calls);
  };
  e.files = &calls;
  e.clock = &clock;
  FileRun run;
  const std::string path = (folder / kPowerLossStore).string();
  run.record = RunGraphWorkload(path.c_str(), e, clock, Workload{.seed = seed, .transactions = 80, .threads = true},
                                [&] { return calls.GetNumOps(); });
  run.ops = calls.GetOps();
  fs::remove_all(folder);
  return run;
}

// Crashes drawn from the record: kills evenly through it, torn writes and
// power losses at drawn moments. The failures by text; `cases` counts the
// crashes checked.
std::vector<std::string> CrashFileRun(const FileRun& run, uint64 seed, ECrash kind, int32& cases) {
  const FileCrashModel model(run.ops);
  const std::size_t n = model.GetNumOps();
  std::vector<std::string> failures;
  std::mt19937_64 draw(seed);
  cases = 0;
  const auto check = [&](Files files, std::size_t issued, const std::string& label) {
    ++cases;
    auto it = files.find(kPowerLossStore);
    if (it == files.end()) {
      if (run.record.AckedAt(issued) >= 0) failures.push_back(label + ": the store file is gone");
      return;
    }
    const std::string f = CheckCrashedStore(run.record, std::move(it->second), issued);
    if (!f.empty()) failures.push_back(label + ": " + f);
  };
  constexpr int32 kKills = 60, kTorn = 30, kPowerLosses = 60;
  switch (kind) {
    case ECrash::Prefixes:
      for (int32 i = 0; i < kKills; ++i) {
        const std::size_t count = i + 1 == kKills ? n : 1 + static_cast<std::size_t>(int64{i} * (n - 1) / kKills);
        check(model.AfterKill(count), count, "killed after " + std::to_string(count));
      }
      break;
    case ECrash::TornWrites:
      for (int32 tries = 0; cases < kTorn && tries < 100000; ++tries) {
        const std::size_t at = 1 + static_cast<std::size_t>(draw() % n);
        const int32 pieces = model.GetNumPieces(at - 1);
        if (pieces < 2) continue;
        const int32 kept = 1 + static_cast<int32>(draw() % static_cast<uint64>(pieces - 1));
        check(model.Torn(at, kept), at - 1,
              "operation " + std::to_string(at - 1) + " torn after " + std::to_string(kept) + " pieces");
      }
      break;
    case ECrash::PowerLosses:
      for (int32 i = 0; i < kPowerLosses; ++i) {
        const std::size_t at = 1 + static_cast<std::size_t>(draw() % n);
        const uint64 s = draw();
        check(model.PowerLoss(at, s), at, "power loss after " + std::to_string(at) + ", seed " + std::to_string(s));
      }
      break;
  }
  return failures;
}

using FileCrashParam = std::tuple<uint64, ECrash>;

class PowerLossOverFiles : public PowerLossTest, public ::testing::WithParamInterface<FileCrashParam> {};

std::string FileCaseName(const ::testing::TestParamInfo<FileCrashParam>& info) {
  static const char* const kNames[] = {"Kills", "TornWrites", "PowerLosses"};
  return "Seed" + std::to_string(std::get<0>(info.param)) + kNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Seeds, PowerLossOverFiles,
                         ::testing::Combine(::testing::Values(uint64{1}, uint64{2}),
                                            ::testing::Values(ECrash::Prefixes, ECrash::TornWrites,
                                                              ECrash::PowerLosses)),
                         FileCaseName);

TEST_P(PowerLossOverFiles, EveryCrashKeepsWhatWasAcknowledged) {
  const auto [seed, kind] = GetParam();
  TraceCapture trace;
  const FileRun run = RunOverFiles(seed, false);
  ASSERT_EQ(run.record.failure, "");
  ASSERT_GE(run.record.acks.size(), 10u);
  int32 cases = 0;
  const std::vector<std::string> failures = CrashFileRun(run, seed, kind, cases);
  EXPECT_GE(cases, 30);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << cases << " failed, first: " << failures.front();
}

TEST_F(PowerLossTest, OverFilesAStoreWhoseSyncsNeverReachTheSystemFailsTheChecks) {
  const FileRun run = RunOverFiles(1, true);
  ASSERT_EQ(run.record.failure, "");
  int32 cases = 0;
  EXPECT_FALSE(CrashFileRun(run, 1, ECrash::PowerLosses, cases).empty()) << "of " << cases;
}

}  // namespace
}  // namespace orvo::test
