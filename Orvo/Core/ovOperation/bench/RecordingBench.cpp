// The cost of recording a local edit: write transactions setting fields of
// objects of an open working set with three initialised peers, against the
// same transactions on objects outside any working set, which only the
// store's part of the hook sees. Both in the same process, in turns within
// each iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/DeltaRW.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSet.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/bench/RecordingBench.gen.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"

namespace orvo {
namespace {

using recordingbench::BCounter;

constexpr int kObjects = 100;

struct World {
  PSpace* space = nullptr;
  WorkingSetMachine* machine = nullptr;
  std::vector<BCounter*> replicated;
  std::vector<BCounter*> plain;
};

std::vector<BCounter*> MakeCounters(PSpace& space, OidHigh high) {
  std::vector<BCounter*> out;
  space.SetOidHighForOidAllocations(high, false);
  for (int i = 0; i < kObjects; ++i) {
    auto* c = new BCounter();
    RegisterGcObject(c->AsIObject());
    space.MakeObjectPersist(0, c->AsIPersistable());
    space.GetCSpace()->AddGcRoot(c->AsIObject());
    out.push_back(c);
  }
  return out;
}

// Opened once for the process and current on the calling thread.
World& TheWorld() {
  static World* const world = [] {
    RegisterOvOperationModule();
    recordingbench::RegisterTypes_ovRecordingBench();
    PersistStoreSettings settings;
    settings.lssSettings.segmentSize = 1 << 20;
    settings.startObjectDeletion = false;
    PersistStore* store = OpenPersistStore("memfile", OM_CREATE_ALWAYS, settings);
    auto* w = new World();
    w->space = OpenPSpace(store, "bench", OM_CREATE_ALWAYS, nullptr);
    SetThreadPSpace(w->space);
    SetThreadCSpace(w->space->GetCSpace());
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    const OidHigh storeHigh = w->space->GetOidHighForOidAllocations();
    w->machine = OpenWorkingSetMachine("WS", true);
    for (int i = 0; i < 3; ++i) w->machine->CreateDeltaRW(AnyInterface{})->Init(FullVectorTime());
    w->replicated = MakeCounters(*w->space, w->machine->GetWorkingSet().ownOidHigh);
    w->plain = MakeCounters(*w->space, storeHigh);
    w->space->SetOidHighForOidAllocations(storeHigh, false);
    return w;
  }();
  SetThreadPSpace(world->space);
  SetThreadCSpace(world->space->GetCSpace());
  return *world;
}

// A transaction that sets the Count of `fields` objects.
void Transaction(const std::vector<BCounter*>& objects, int fields, int32 value) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  for (int i = 0; i < fields; ++i) objects[static_cast<std::size_t>(i)]->SetCount(value);
}

// Each iteration runs kBatch transactions on the working set's objects and
// kBatch on the others, the first side turning from one iteration to the
// next, each batch timed on its own. `ns_per_field` is the working set's
// time a field, `outside_ns_per_field` the others', and
// `vs_outside` the ratio of the two (goal at most 2 for one field).
void Recording(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 64;
  World& w = TheWorld();
  const int fields = static_cast<int>(state.range(0));
  Clock::duration replicated{}, plain{};
  int32 value = 0;
  bool replicatedFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool onReplicated = (side == 0) == replicatedFirst;
      const std::vector<BCounter*>& objects = onReplicated ? w.replicated : w.plain;
      const auto t0 = Clock::now();
      for (int k = 0; k < kBatch; ++k) Transaction(objects, fields, ++value);
      (onReplicated ? replicated : plain) += Clock::now() - t0;
    }
    replicatedFirst = !replicatedFirst;
  }
  const double changes = static_cast<double>(state.iterations()) * kBatch * fields;
  const double ns = std::chrono::duration<double, std::nano>(replicated).count() / changes;
  const double outsideNs = std::chrono::duration<double, std::nano>(plain).count() / changes;
  state.counters["ns_per_field"] = ns;
  state.counters["outside_ns_per_field"] = outsideNs;
  state.counters["vs_outside"] = ns / outsideNs;
}

BENCHMARK(Recording)->Arg(1)->Arg(kObjects);

}  // namespace
}  // namespace orvo
