/*
 * Picks segments with a bucket sort: one pass over the ids drops each candidate into a bin by its
 * live bytes, and joining the bins gives a rough order without comparing segments with each other.
 */
#include "ovLss/CleanerChoice.h"

#include <algorithm>
#include <array>

namespace orvo {

namespace {
constexpr int32 kNumBins = 20;
}

float64 CleanerThreshold(int32 segmentSize, float64 utilisationPercent) {
  return static_cast<float64>(segmentSize) * utilisationPercent / 100.0;
}

std::vector<int32> ChooseSegmentsToClean(int32 segmentSize, float64 utilisationPercent, int32 numSegments,
                                         int32 currentLogSegId,
                                         const std::function<int32(int32 segId)>& utilisationOf) {
  float64 threshold = CleanerThreshold(segmentSize, utilisationPercent);
  std::array<std::vector<int32>, kNumBins> bins;
  for (int32 id = 1; id < numSegments; ++id) {
    if (id == currentLogSegId) continue;
    int32 u = utilisationOf(id);
    // With 1000-byte segments and 50 percent the threshold is 500: 499 live bytes go to bin 499 *
    // 20 / 1000 = 9, while 500 are skipped.
    if (u <= 0 || u >= threshold) continue;
    // A full segment would fall past the last bin (with a threshold above 100%).
    int64 bin = std::min<int64>(static_cast<int64>(u) * kNumBins / segmentSize, kNumBins - 1);
    bins[bin].push_back(id);
  }
  std::vector<int32> chosen;
  for (const auto& bin : bins) chosen.insert(chosen.end(), bin.begin(), bin.end());
  return chosen;
}

}  // namespace orvo
