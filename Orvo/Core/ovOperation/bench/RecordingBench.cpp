// The cost of recording a local edit: write transactions setting fields of
// objects of an open working set with three initialised peers, against the
// same transactions on objects outside any working set, which only the
// store's part of the hook sees. Both in the same process, in turns.
#include <benchmark/benchmark.h>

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

// Transactions that each set the Count of `fields` objects.
void Transactions(benchmark::State& state, bool replicated) {
  World& w = TheWorld();
  const std::vector<BCounter*>& objects = replicated ? w.replicated : w.plain;
  const int fields = static_cast<int>(state.range(0));
  int32 value = 0;
  for (auto _ : state) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ++value;
    for (int i = 0; i < fields; ++i) objects[static_cast<std::size_t>(i)]->SetCount(value);
  }
  state.SetItemsProcessed(state.iterations() * fields);
}

void WorkingSetObjects(benchmark::State& state) { Transactions(state, true); }
void ObjectsOutsideWorkingSets(benchmark::State& state) { Transactions(state, false); }

BENCHMARK(WorkingSetObjects)->Arg(1)->Arg(kObjects);
BENCHMARK(ObjectsOutsideWorkingSets)->Arg(1)->Arg(kObjects);

}  // namespace
}  // namespace orvo
