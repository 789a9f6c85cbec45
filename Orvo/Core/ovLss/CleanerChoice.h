// Which segments the segment cleaner empties: those whose live bytes are
// above zero and below a share of the segment size, emptiest first.
#pragma once

#include <functional>
#include <vector>

#include "ovUtils/BasicTypes.h"

namespace orvo {

// Live bytes below this are worth cleaning: segmentSize * percent / 100.
float64 CleanerThreshold(int32 segmentSize, float64 utilisationPercent);

// The segments 1 to numSegments - 1 with 0 < utilisation < threshold, except
// the segment the log is written to, in 20 bins by utilisation * 20 /
// segmentSize: bin 0 first, increasing ids within a bin.
std::vector<int32> ChooseSegmentsToClean(int32 segmentSize, float64 utilisationPercent, int32 numSegments,
                                         int32 currentLogSegId,
                                         const std::function<int32(int32 segId)>& utilisationOf);

}  // namespace orvo
