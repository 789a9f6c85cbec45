// The reader of the log when a store opens: the segment of the last check
// point and, after a crash, every segment the recovery scan replays.
//
// The log mostly takes its segments in the file's order, and reading one
// segment at a time would leave the device idle between requests. The
// reader fetches, with the segment asked for, those that follow it in the
// file, in one request: as many as the segments met in the file's order so
// far (doubling from one), up to 2 MB, and never more than the file holds
// (a small store's opening touches no more memory than it needs). A log
// that jumps elsewhere starts again from one segment. The segments do not
// go through the segment cache: the scan reads each once, and filling the
// cache's buffers would make the opening touch its whole memory (on some
// virtual machines every new page costs tens of microseconds). The segment
// the log ends in can be handed to the cache, for the log writer that goes
// on in it.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

class IRAS;

class LogReader {
 public:
  static constexpr int64 kMaxBytes = int64{2} << 20;

  LogReader(IRAS& ras, int32 segSize);
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // The bytes of a segment, valid until the next call that reads. Raises
  // what the read raises.
  const octet* Segment(int32 segId);
  // The bytes of the segment when the last request holds them, else null.
  const octet* Held(int32 segId) const;

 private:
  IRAS& ras_;
  int32 segSize_;
  int32 numSegments_;  // the file's, and one past the last
  int32 max_;          // segments in one request
  octet* buffer_;
  int32 first_ = 0;  // the segments in the buffer
  int32 count_ = 0;
  int32 run_ = 0;  // segments of the last request
};

}  // namespace orvo
