/*
 * Times the compact integer codec, fixed-width reads and the tokeniser. Inputs are built before
 * the timed loops, so only the encoding, decoding or scanning is measured, along with the
 * short-lived objects made in each iteration. Results go to DoNotOptimize, which keeps the
 * compiler from dropping the work.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ovUtils/Archive.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/Tokeniser.h"

namespace orvo {
namespace {

// Values spread over every compact length.
std::vector<uint32> MixedValues() {
  std::vector<uint32> v;
  // The multiplication wraps modulo 2^32 and scatters the bits; the shift then varies the
  // magnitude. At i = 31 the shift is 31, which leaves 0 or 1. Taking i % 32 keeps it below the
  // width of the type.
  for (uint32 i = 0; i < 4096; ++i) v.push_back((i * 2654435761u) >> (i % 32));
  return v;
}

void BM_ArchiveWriteCompact(benchmark::State& state) {
  const std::vector<uint32> values = MixedValues();
  for (auto _ : state) {
    PagedBuffer buffer;
    PagedBufferToOutputStreamAdapter sink(&buffer);
    Archive ar(&sink);
    for (uint32 v : values) ar.WriteCompactUInt32(v);
    // Hands over the bytes still pending in the archive; without it GetSize would miss the tail.
    ar.Flush();
    benchmark::DoNotOptimize(buffer.GetSize());
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_ArchiveWriteCompact);

void BM_DecodeCompact(benchmark::State& state) {
  std::vector<octet> bytes;
  for (uint32 v : MixedValues()) {
    octet buf[kMaxCompactUInt32Size];
    bytes.insert(bytes.end(), buf, EncodeCompactUInt32(buf, v));
  }
  for (auto _ : state) {
    InputArchive in(bytes.data(), bytes.size());
    uint32 sum = 0, v;
    while (!in.AtEnd()) {
      in = DecodeCompactUInt32(in, v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_DecodeCompact);

void BM_ReadScalars(benchmark::State& state) {
  // A whole number of eight-byte values, so the loop lands exactly on AtEnd; a remainder would
  // leave ReadInt64 short.
  std::vector<octet> bytes(4096 * 8);
  for (auto _ : state) {
    InputArchive in(bytes.data(), bytes.size());
    int64 sum = 0, v;
    while (!in.AtEnd()) {
      in = ReadInt64(in, v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * 4096 * 8);
}
BENCHMARK(BM_ReadScalars);

void BM_TokeniseSettings(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "key" + std::to_string(i) + " = \"value\\t" + std::to_string(i) + "\" // note\n";
  for (auto _ : state) {
    Tokeniser t(text.data(), text.data() + text.size());
    int n = 0;
    for (t.Advance(); t.GetKind() != TK_EOS; t.Advance()) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TokeniseSettings);

}  // namespace
}  // namespace orvo
