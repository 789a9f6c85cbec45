/*
 * Times the growth of strings and paged buffers, integer formatting and UTF-8 conversion. Each
 * rate is scaled by the work of one iteration, so a loop count and the figure reported after it
 * must change together.
 */
#include <benchmark/benchmark.h>

#include "ovUtils/PagedBuffer.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Utf.h"
#include "ovUtils/xstring.h"

namespace orvo {
namespace {

void BM_XStringPushBack(benchmark::State& state) {
  for (auto _ : state) {
    xstring s;
    for (int i = 0; i < 4096; ++i) s.PushBack(static_cast<xchar>('a' + (i & 15)));
    benchmark::DoNotOptimize(s.Data());
  }
  state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_XStringPushBack);

void BM_PagedBufferAppend(benchmark::State& state) {
  char chunk[100] = {};
  for (auto _ : state) {
    PagedBuffer b;
    for (int i = 0; i < 1000; ++i) b.Append(chunk, sizeof chunk);
    benchmark::DoNotOptimize(b.GetSize());
  }
  // 1000 chunks of 100 bytes make the 100000 bytes of one iteration.
  state.SetBytesProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_PagedBufferAppend);

void BM_TextWriterIntegers(benchmark::State& state) {
  StringTextWriter w;
  for (auto _ : state) {
    for (int32 i = 0; i < 1000; ++i) w << i * 7919 << ' ';
    benchmark::DoNotOptimize(w.ToXString());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TextWriterIntegers);

void BM_Utf8ToUtf16(benchmark::State& state) {
  xstring text;
  // Mixes one-, two- and three-byte sequences: each round adds 11 bytes of UTF-8, which become 8
  // UTF-16 units.
  for (int i = 0; i < 1000; ++i) text.Append("na\xC3\xAFve \xE2\x82\xAC ");
  xstring16 out;
  for (auto _ : state) benchmark::DoNotOptimize(Utf8ToUtf16(text.Data(), text.Length(), out));
  state.SetBytesProcessed(state.iterations() * text.Length());
}
BENCHMARK(BM_Utf8ToUtf16);

}  // namespace
}  // namespace orvo
