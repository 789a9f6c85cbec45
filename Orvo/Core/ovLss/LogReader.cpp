/*
 * Serves segments out of one buffer filled by read-ahead: a request the buffer cannot answer
 * replaces its whole content, so pointers handed out earlier then show other bytes.
 */
#include "ovLss/LogReader.h"

#include <algorithm>
#include <limits>

#include "ovLss/LssFormat.h"
#include "ovLss/RAS.h"

namespace orvo {

LogReader::LogReader(IRAS& ras, int32 segSize)
    : ras_(ras),
      segSize_(segSize),
      numSegments_(static_cast<int32>(std::min<int64>(std::numeric_limits<int32>::max(),
                                                      std::max<int64>(0, ras.GetSize() - kRootBlockSize) / segSize + 1))),
      max_(std::max(1, static_cast<int32>(std::min<int64>(numSegments_, kMaxBytes / segSize)))),
      buffer_(static_cast<octet*>(ras.AllocBuffer(max_ * segSize))) {}

LogReader::~LogReader() { ras_.FreeBuffer(buffer_); }

const octet* LogReader::Held(int32 segId) const {
  if (segId < first_ || segId >= first_ + count_) return nullptr;
  return buffer_ + static_cast<int64>(segId - first_) * segSize_;
}

const octet* LogReader::Segment(int32 segId) {
  if (const octet* held = Held(segId)) return held;
  // Only a request for the segment right after the buffered ones doubles the run: asking for 5, 6,
  // 7, 8 reads 5, then 6-7, then 8-11, if max_ and the file allow.
  run_ = count_ > 0 && segId == first_ + count_ ? std::min(run_ * 2, max_) : 1;
  count_ = 0;  // a failed read holds nothing
  const int32 count = std::max(1, std::min(run_, numSegments_ - segId));
  ras_.Read(buffer_, SegmentFileOffset(segId, segSize_), count * segSize_);
  first_ = segId;
  count_ = count;
  return buffer_;
}

}  // namespace orvo
