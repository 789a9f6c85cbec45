// Uploading objects replicated on demand: 1,000 objects of 100 KB made at a
// non-custodian reach a custodian over a session (hello, allocator spaces,
// subscription, one message per object, each read, entered and finally
// written to the custodian's store), against writing the same bytes as
// 1,000 elements of a store in one transaction. Both stores live in memory,
// so the reference is the store's own copying and logging, the floor under
// what the custodian must do with the bytes anyway. The two alternate
// round by round in the one run, the order turning each round; the
// counters are the rates over all rounds and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "ovLss/LogStructuredStore.h"
#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/tests/RodTestSites.h"
#include "ovPersistStore/OvPersistStoreModule.h"

namespace orvo {
namespace {

using test::AtSite;
using test::CountingRod;
using test::RodSites;
using test::Site;
using Clock = std::chrono::steady_clock;

constexpr int kObjects = 1000;
constexpr std::size_t kObjectBytes = 100 * 1024;

std::string Payload(int i) {
  std::string s(kObjectBytes, '\0');
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>((k * 31 + static_cast<std::size_t>(i)) & 0xFF);
  return s;
}

void Setup() {
  static const bool done = [] {
    RegisterOvPersistStoreModule();
    RegisterOvOperationModule();
    ReflectedClassRegistry::Get().Insert("orvo::test::CountingRod", &CountingRod::Record());
    return true;
  }();
  (void)done;
}

// Seconds from connecting to the custodian's store holding every object.
double UploadRound(const std::string& payload) {
  RodSites sites;
  Site& c = sites.AddSite(true, &SystemWaitClock());
  Site& n = sites.AddSite(false, &SystemWaitClock());
  for (int i = 0; i < kObjects; ++i) RodSites::NewRod(n, payload);
  const int before = CountingRod::createdByPeers;
  const Clock::time_point start = Clock::now();
  sites.Connect(n, c);
  sites.Pump();
  c.space->WriteDirtyObjectsToLss(true);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  test::Require(CountingRod::createdByPeers - before == kObjects, "not every object reached the custodian");
  return seconds;
}

// Seconds to write the same bytes as elements of a store in memory.
double StoreRound(const std::string& payload) {
  RodSites sites;
  Site& s = sites.AddSite(true, &SystemWaitClock());
  ILogStructuredStore& lss = *s.store->GetLss();
  const uint32 high = lss.AllocateSeidHigh();
  const Clock::time_point start = Clock::now();
  ILssTransaction* txn = lss.OpenTransaction();
  for (int i = 0; i < kObjects; ++i) {
    ICloseableOutputStream* out = txn->WriteSerialElement(lss.AllocateSeid(high).low, high);
    out->WriteStream(payload.data(), static_cast<ssize32>(payload.size()));
    out->Close();
  }
  txn->FlushWhenClose();
  txn->Close();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void RodUploadVsStoreWrite(benchmark::State& state) {
  Setup();
  const std::string payload = Payload(7);
  const int rounds = static_cast<int>(state.range(0));
  double upload = 0, store = 0;
  try {
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      if (r % 2 == 0) {
        upload += UploadRound(payload);
        store += StoreRound(payload);
      } else {
        store += StoreRound(payload);
        upload += UploadRound(payload);
      }
    }
  }
  } catch (const IException& e) {
    const xstring t = ExceptionText(e);
    state.SkipWithError(std::string(t.begin(), t.end()).c_str());
    return;
  }
  const double mb = static_cast<double>(kObjects) * kObjectBytes * rounds * static_cast<double>(state.iterations()) / 1e6;
  state.counters["upload_MBps"] = mb / upload;
  state.counters["store_MBps"] = mb / store;
  state.counters["ratio"] = store / upload;
}

BENCHMARK(RodUploadVsStoreWrite)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace orvo
