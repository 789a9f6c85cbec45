// The replication engine's vector histories over a real editing trace: the
// keystrokes of a paper written in one text (259,778 one-character edits;
// bench/data/ATTRIBUTION.md), each edit its own write transaction and so
// its own stamp, as a text view records keystrokes.
//
// Every benchmark is compared with the bare splices of the same edits into
// a byte string, measured in the same binary:
//   Splices          the edits applied to an xstring, nothing recorded
//   ReplayRecorded   the splices, each edit also recorded into the field's
//                    insertion and deletion runs
//   RecordOnly       the recording alone
//   OneShotMerge     a site holding the whole history and text writes one
//                    record for an empty site, which merges it
//   StreamingMerge   each edit made at one site, written at once as a record
//                    and merged by a second site
//   StreamingEdits   the same run without the records: each edit made at one
//                    site and spliced into the second site's string; what
//                    StreamingMerge takes beyond it is the cost of the merge
// Run with interleaving and repetitions on a shared machine:
//   ovOperation_bench --benchmark_enable_random_interleaving=true --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "../tests/KernelSim.h"
#include "ovOperation/bench/EditTrace.h"
#include "ovUtils/xstring.h"

namespace orvo {
namespace {

using bench::Edit;

const bench::EditTrace& GetTrace() { return bench::GetEditTrace(); }

void CheckText(benchmark::State& state, const void* data, std::size_t n) {
  const std::string& end = GetTrace().end;
  if (n != end.size() || std::memcmp(data, end.data(), n) != 0) state.SkipWithError("the text differs from the trace's");
}

void Splices(benchmark::State& state) {
  const bench::EditTrace& t = GetTrace();
  for (auto _ : state) {
    xstring s;
    for (const Edit& e : t.edits) {
      if (e.del) s.Erase(e.pos, e.del);
      if (!e.ins.empty()) s.Insert(e.pos, e.ins.data(), static_cast<ssize32>(e.ins.size()));
    }
    benchmark::DoNotOptimize(s.Data());
    state.PauseTiming();
    CheckText(state, s.Data(), static_cast<std::size_t>(s.Length()));
    state.ResumeTiming();
  }
  state.counters["edits"] = static_cast<double>(t.edits.size());
}

template <bool kSplice>
void Replay(benchmark::State& state) {
  const bench::EditTrace& t = GetTrace();
  for (auto _ : state) {
    xstring s;
    VectorInsertionsAndDeletions h;
    GSN gsn = 0;
    for (const Edit& e : t.edits) {
      const RunStamp stamp{1, gsn++};
      if (e.del) {
        h.deletions.Record(stamp, e.pos, e.del);
        if (kSplice) s.Erase(e.pos, e.del);
      }
      if (!e.ins.empty()) {
        const int32 n = static_cast<int32>(e.ins.size());
        h.insertions.Insert(stamp, h.deletions.ToExtendedPosition(e.pos, n), n);
        if (kSplice) s.Insert(e.pos, e.ins.data(), n);
      }
    }
    benchmark::DoNotOptimize(s.Data());
    state.PauseTiming();
    if (kSplice) CheckText(state, s.Data(), static_cast<std::size_t>(s.Length()));
    state.counters["insertion_runs"] = h.insertions.RunCount();
    state.counters["deletion_runs"] = h.deletions.RunCount();
    h = VectorInsertionsAndDeletions();  // freeing is not timed
    state.ResumeTiming();
  }
}

void ReplayRecorded(benchmark::State& state) { Replay<true>(state); }
void RecordOnly(benchmark::State& state) { Replay<false>(state); }

SiteId IdOf(octet b) {
  SiteId id{};
  reinterpret_cast<octet*>(&id)[7] = b;
  return id;
}

// A site that made every edit of the trace.
void Author(sim::Site& a) {
  for (const Edit& e : GetTrace().edits) {
    if (e.del) a.Erase(e.pos, e.del);
    if (!e.ins.empty()) a.Insert(e.pos, e.ins.data(), static_cast<int32>(e.ins.size()));
  }
}

void OneShotMerge(benchmark::State& state) {
  sim::Site a(IdOf(1), 1);
  Author(a);
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<sim::Site>(IdOf(2), 1);
    sim::Link& link = a.ConnectTo(*b);
    link.pending = true;  // a new connection lists every field
    state.ResumeTiming();
    sim::Message m;
    a.Write(link, m);
    b->Read(a, link, m);
    state.PauseTiming();
    CheckText(state, b->Vector().Data(), static_cast<std::size_t>(b->Vector().SizeBytes()));
    state.counters["record_runs"] = static_cast<double>(m.insertions.size() + m.deletions.size());
    a.Links().clear();
    b.reset();
    state.ResumeTiming();
  }
}

void StreamingMerge(benchmark::State& state) {
  const bench::EditTrace& t = GetTrace();
  for (auto _ : state) {
    state.PauseTiming();
    auto a = std::make_unique<sim::Site>(IdOf(1), 1);
    auto b = std::make_unique<sim::Site>(IdOf(2), 1);
    sim::Link& link = a->ConnectTo(*b);
    state.ResumeTiming();
    sim::Message m;
    for (const Edit& e : t.edits) {
      if (e.del) a->Erase(e.pos, e.del);
      if (!e.ins.empty()) a->Insert(e.pos, e.ins.data(), static_cast<int32>(e.ins.size()));
      a->Write(link, m);
      b->Read(*a, link, m);
    }
    state.PauseTiming();
    CheckText(state, b->Vector().Data(), static_cast<std::size_t>(b->Vector().SizeBytes()));
    a.reset();
    b.reset();
    state.ResumeTiming();
  }
}

void StreamingEdits(benchmark::State& state) {
  const bench::EditTrace& t = GetTrace();
  for (auto _ : state) {
    state.PauseTiming();
    auto a = std::make_unique<sim::Site>(IdOf(1), 1);
    auto b = std::make_unique<RawBuffer>();
    state.ResumeTiming();
    for (const Edit& e : t.edits) {
      if (e.del) {
        a->Erase(e.pos, e.del);
        b->Erase(e.pos, e.del);
      }
      if (!e.ins.empty()) {
        const int32 n = static_cast<int32>(e.ins.size());
        a->Insert(e.pos, e.ins.data(), n);
        std::memcpy(b->InsertGap(e.pos, n), e.ins.data(), static_cast<std::size_t>(n));
      }
    }
    benchmark::DoNotOptimize(b->Data());
    state.PauseTiming();
    CheckText(state, b->Data(), static_cast<std::size_t>(b->SizeBytes()));
    a.reset();
    b.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(Splices)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplayRecorded)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(OneShotMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamingMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamingEdits)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo
