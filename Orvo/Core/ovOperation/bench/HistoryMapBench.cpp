// The field-keyed history map against std::map<FieldId, Vdom> in the same
// binary, the two in turns within each iteration (the order alternates):
//
//   HistoryMapInsert  10^6 random FieldIds inserted into a new map, each
//                     entry's value set as a recorder sets it (the site's
//                     GSN and the current site, through operator[]). The
//                     history map is made persistent in a store over an
//                     in-memory file first, so every change marks its node
//                     dirty; writing the dirty nodes afterwards is not timed.
//   HistoryMapFind    every one of those keys found again, in another random
//                     order, in a map built once, every node resident.
//
// Each prints both rates and the history map's time over std::map's
// (time_vs_std), and the insert case the stored bytes per entry (the nodes'
// stored forms over the entries). Build without sanitizers for figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <vector>

#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/HistoryMaps.h"
#include "ovOperation/gen/FieldIdToVdomMap.h"
#include "ovOperation/gen/FieldIdToVdomMapInternalNode.h"
#include "ovOperation/gen/FieldIdToVdomMapLeafNode.h"
#include "ovOperation/gen/ovOperation_module.h"
#include "ovPersistStore/OvPersistStoreModule.h"
#include "ovPersistStore/PSpace.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovUtils/PagedBuffer.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;
using StdMap = std::map<FieldId, Vdom>;

constexpr int kKeys = 1000000;
constexpr const char* kFindRoot = "find";

// Keys of up to 4 OID spaces, paths of 1 to 6 small steps.
const std::vector<FieldId>& Keys() {
  static const std::vector<FieldId> keys = [] {
    std::mt19937 rng(104);
    std::vector<FieldId> k;
    k.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) {
      octet path[6];
      const int n = 1 + static_cast<int>(rng() % 6);
      for (int j = 0; j < n; ++j) path[j] = static_cast<octet>(rng() % 8);
      const OidLow low = static_cast<OidLow>(rng());
      const OidHigh high = static_cast<OidHigh>(1 + rng() % 4);
      k.emplace_back(OID{low, high}, Path(path, n));
    }
    return k;
  }();
  return keys;
}

const std::vector<FieldId>& Shuffled() {
  static const std::vector<FieldId> keys = [] {
    std::vector<FieldId> k = Keys();
    std::shuffle(k.begin(), k.end(), std::mt19937(7));
    return k;
  }();
  return keys;
}

// What a recorder does with an entry: the site's latest GSN, the current
// value's site.
void Record(Vdom& v, int i) {
  v.Set(1, i + 1);
  v.site = 1;
}

// The store and its space, opened once for the process and current on the
// calling thread.
PSpace& Space() {
  static PSpace* const space = [] {
    RegisterOvPersistStoreModule();
    RegisterTypes_ovOperation();
    PersistStoreSettings settings;
    settings.lssSettings.segmentSize = 1 << 20;
    settings.startObjectDeletion = false;
    PersistStore* store = OpenPersistStore("memfile", OM_CREATE_ALWAYS, settings);
    return OpenPSpace(store, "bench", OM_CREATE_ALWAYS, nullptr);
  }();
  SetThreadPSpace(space);
  SetThreadCSpace(space->GetCSpace());
  return *space;
}

FieldIdToVdomMap* NewPersistentMap(PSpace& space) {
  auto* m = new FieldIdToVdomMap();
  RegisterGcObject(m->AsIObject());
  space.MakeObjectPersist(0, m->AsIPersistable());
  return m;
}

void FillHistoryMap(FieldIdToVdomMap& m) {
  const std::vector<FieldId>& keys = Keys();
  for (int i = 0; i < kKeys; ++i) Record(m[keys[i]], i);
}

void FillStdMap(StdMap& m) {
  const std::vector<FieldId>& keys = Keys();
  for (int i = 0; i < kKeys; ++i) Record(m[keys[i]], i);
}

// The bytes of the map's and its nodes' stored forms.
int64 StoredBytes(FieldIdToVdomMap& m) {
  PagedBuffer buffer;
  PagedBufferToOutputStreamAdapter sink(&buffer);
  Archive ar(&sink);
  m.Serialise(ar);
  const auto walk = [&](auto& self, const PrefBase& p, int32 level) -> void {
    if (level == 0) {
      FieldIdToVdomMap::NodeOf<FieldIdToVdomMapLeafNode>(p)->Serialise(ar);
      return;
    }
    auto* n = FieldIdToVdomMap::NodeOf<FieldIdToVdomMapInternalNode>(p);
    n->Serialise(ar);
    for (int32 i = -1; i < n->count; ++i) self(self, n->Child(i), level - 1);
  };
  walk(walk, m.root, m.height);
  ar.Flush();
  return buffer.GetSize();
}

template <class F>
double Timed(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the two sides, the order alternating with the iteration; the history
// map's time is the iteration's.
template <class History, class Reference>
void InTurns(benchmark::State& state, History&& history, Reference&& reference) {
  double totals[2] = {0, 0};
  int64 iteration = 0;
  for (auto _ : state) {
    double t[2];
    if (iteration % 2 == 0) {
      t[0] = history();
      t[1] = reference();
    } else {
      t[1] = reference();
      t[0] = history();
    }
    totals[0] += t[0];
    totals[1] += t[1];
    state.SetIterationTime(t[0]);
    ++iteration;
  }
  const double n = static_cast<double>(kKeys) * static_cast<double>(iteration);
  state.counters["history_per_s"] = n / totals[0];
  state.counters["std_per_s"] = n / totals[1];
  state.counters["time_vs_std"] = totals[0] / totals[1];
}

void HistoryMapInsert(benchmark::State& state) {
  PSpace& space = Space();
  Keys();
  double storedBytesPerEntry = 0;
  const auto history = [&] {
    double t = 0;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      FieldIdToVdomMap* m = NewPersistentMap(space);
      t = Timed([&] { FillHistoryMap(*m); });
      if (storedBytesPerEntry == 0) storedBytesPerEntry = static_cast<double>(StoredBytes(*m)) / m->size;
    }
    // Nothing refers to the map: once written, the collector takes it.
    space.WriteDirtyObjectsToLss(false);
    return t;
  };
  const auto reference = [] {
    StdMap m;
    return Timed([&] { FillStdMap(m); });
  };
  InTurns(state, history, reference);
  state.counters["stored_bytes_per_entry"] = storedBytesPerEntry;
}
BENCHMARK(HistoryMapInsert)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

void HistoryMapFind(benchmark::State& state) {
  PSpace& space = Space();
  // Built once, under a root: a raw pointer to it would not outlive a
  // collection once it is written and clean.
  static const bool built = [&] {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      FieldIdToVdomMap* m = NewPersistentMap(space);
      space.AddRoot(kFindRoot, m->AsIPersistable());
      FillHistoryMap(*m);
    }
    space.WriteDirtyObjectsToLss(false);
    return true;
  }();
  (void)built;
  static const StdMap reference = [] {
    StdMap m;
    FillStdMap(m);
    return m;
  }();
  const auto find = [](auto& map, const auto& lookup) {
    return Timed([&] {
      int64 found = 0;
      for (const FieldId& k : Shuffled()) found += lookup(map, k).site;
      benchmark::DoNotOptimize(found);
    });
  };
  const auto history = [&] {
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    auto* m = static_cast<FieldIdToVdomMap*>(space.GetRoot(kFindRoot).Object);
    // The collector may have evicted nodes since the last round: one pass
    // makes them all resident again.
    for (const FieldId& k : Keys()) benchmark::DoNotOptimize(m->Find(k).value().site);
    return find(*m, [](FieldIdToVdomMap& map, const FieldId& k) -> const Vdom& { return map.Find(k).value(); });
  };
  const auto std = [&] {
    return find(reference, [](const StdMap& map, const FieldId& k) -> const Vdom& { return map.find(k)->second; });
  };
  InTurns(state, history, std);
}
BENCHMARK(HistoryMapFind)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo
