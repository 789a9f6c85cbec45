// The tuning of a log-structured store, passed by its opener.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

struct LssSettings {
  int32 flushTimeMilliSec = 1000;          // period of the lazy flusher
  float64 cleanerUtilisationPercent = 85.0;  // segments used less than this are cleaned
  bool enableFileBuffering = false;        // false: transfers bypass the page cache where possible
  bool enableWriteThrough = false;         // writes reach the device before they complete
  int32 maxNumSegmentsInCache = 32;
  int32 numSegmentsPerCheckPoint = 128;
  int32 segmentSize = 0x80000;             // for new files; an existing file's own size wins
  bool forceIncrementMSSN = false;
  bool validateSUTDuringCheckPoint = false;
};

}  // namespace orvo
