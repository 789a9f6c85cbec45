#include <benchmark/benchmark.h>

#include <vector>

#include "ovUtils/Crc32.h"
#include "ovUtils/Trace.h"
#include "ovUtils/TraceLog.h"

namespace orvo {
namespace {

// Store records and flush units are checksummed whole: throughput matters.
void BM_Crc32(benchmark::State& state) {
  std::vector<octet> data(size_t(state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = octet(i * 31);
  for (auto _ : state) benchmark::DoNotOptimize(Crc32(data.data(), int64(data.size())));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

// Formatting one two-line statement with its prefixes.
void BM_TraceFormatLines(benchmark::State& state) {
  const char text[] = "Checkpoint written\nsegments 12, bytes 65536\n";
  for (auto _ : state) benchmark::DoNotOptimize(TraceLog::FormatLines(text, sizeof text - 1));
}
BENCHMARK(BM_TraceFormatLines);

}  // namespace
}  // namespace orvo
