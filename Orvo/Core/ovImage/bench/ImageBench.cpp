// Decoding images from memory on the guarded path against GraphicsMagick's
// own read of the same bytes, which chooses its decoder from them and checks
// nothing of ours. Each iteration runs both, one after the other and in
// turns, so that the noise of a shared machine falls on both alike; the counters give each one's
// mean time and `speed`, the reference's time over ours (1 is parity).
//
// The picture is 2000 x 1500: smooth gradients with fine noise, as a photo
// has, written as a JPEG (quality 90) and a PNG.

#include <benchmark/benchmark.h>

#include <Magick++.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ovImage/MagickImage.h"
#include "ovModel/GraphicsMagick.h"

namespace orvo {
namespace {

constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

Magick::Image MakePhoto() {
  std::vector<octet> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = static_cast<int>(noise >> 29);  // 0..7
      octet* p = &rgb[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3];
      p[0] = static_cast<octet>(x * 255 / kWidth / 2 + n);
      p[1] = static_cast<octet>(y * 255 / kHeight / 2 + n);
      p[2] = static_cast<octet>((x + y) * 255 / (kWidth + kHeight) / 2 + 64 + n);
    }
  Magick::Image image(kWidth, kHeight, "RGB", Magick::CharPixel, rgb.data());
  image.depth(8);
  return image;
}

const Magick::Blob& Encoded(const char* magick) {
  static const Magick::Image photo = [] {
    InitialiseGraphicsMagick();
    return MakePhoto();
  }();
  static std::vector<std::pair<std::string, Magick::Blob>> cache;
  for (auto& [name, blob] : cache)
    if (name == magick) return blob;
  Magick::Image copy = photo;
  copy.magick(magick);
  copy.quality(90);
  Magick::Blob blob;
  copy.write(&blob);
  cache.emplace_back(magick, blob);
  return cache.back().second;
}

void Decode(benchmark::State& state, const char* magick) {
  const Magick::Blob& blob = Encoded(magick);
  const auto* data = static_cast<const octet*>(blob.data());
  using Clock = std::chrono::steady_clock;
  auto reference = [&] {
    Magick::Image image;
    image.read(blob);
    benchmark::DoNotOptimize(image.columns());
  };
  auto ours = [&] {
    MagickImage image;
    if (!DecodeImageFromBytes(image, data, blob.length())) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(image.Width());
  };
  // The first read of a format loads its decoder: not measured.
  reference();
  ours();
  // Which runs first alternates, so neither always finds the caches warm.
  Clock::duration oursTime{}, referenceTime{};
  bool oursFirst = false;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    oursFirst ? ours() : reference();
    const auto t1 = Clock::now();
    oursFirst ? reference() : ours();
    const auto t2 = Clock::now();
    (oursFirst ? oursTime : referenceTime) += t1 - t0;
    (oursFirst ? referenceTime : oursTime) += t2 - t1;
    oursFirst = !oursFirst;
  }
  const double n = static_cast<double>(state.iterations());
  const double oursMs = std::chrono::duration<double, std::milli>(oursTime).count() / n;
  const double referenceMs = std::chrono::duration<double, std::milli>(referenceTime).count() / n;
  state.counters["ours_ms"] = oursMs;
  state.counters["reference_ms"] = referenceMs;
  state.counters["speed"] = referenceMs / oursMs;
  state.counters["bytes"] = static_cast<double>(blob.length());
}

BENCHMARK_CAPTURE(Decode, JPEG, "JPEG")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(Decode, PNG, "PNG")->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace orvo
