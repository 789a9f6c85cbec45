// The segment cleaner: copies the live packets of sparsely used segments to
// the head of the log, so that those segments empty and become free after the
// next check point. Each check point chooses the segments, emptiest first; a
// round works through them for at most 0.2 seconds.
#include <chrono>

#include "ovLss/LSS.h"
#include "ovLss/RAS.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {
constexpr auto kRoundBudget = std::chrono::milliseconds(200);
}

class CleanerLogRecordVisitor final : public ILogRecordVisitor {
 public:
  CleanerLogRecordVisitor(LSS& store, int32 segId) : store_(store), segId_(segId) {}

  void VisitPacket(const PacketView& p) override {
    RPM7& map = store_.GetPacketMap();
    SegmentWriter& log = store_.GetSegmentWriter();
    const int32 size = p.LiveSize();
    if (!(map.Locate(p.seid) == p.location)) return;  // a dead packet
    const int32 segSize = store_.GetSegmentSize();
    if (log.GetRoomLeft() < size) {
      // A mostly empty log segment is not given up for one packet.
      const float64 used = static_cast<float64>(log.GetWriteOffset()) * 100.0 / segSize;
      if (store_.cleanerUtilisationPercent > used) {
        left_ += size;
        return;
      }
      log.MoveToNextSegment();
    }
    const SegmentLocation at{log.GetCurrentSegId(), log.GetWriteOffset()};
    octet* copy = log.GetWritePointer();
    std::memcpy(copy, p.payload - kPacketHeaderSize, static_cast<std::size_t>(size));
    copy[0] |= kPacketCleanerCopy;
    log.Advance(size);
    map.SetLocation(p.seid, at, {size, p.next});
    SegmentUsageTable& sut = store_.GetSegmentUsage();
    sut.AddUtilisation(at.segId, size);
    sut.AddUtilisation(segId_, -size);
  }

  int32 GetLeftBytes() const { return left_; }

 private:
  LSS& store_;
  int32 segId_;
  int32 left_ = 0;
};

void LSS::CleanerRound() {
  if (failure_.HasFailed()) return;
  bool queued;
  {
    std::lock_guard lock(cleanerMutex_);
    queued = !cleanerQueue_.empty();
  }
  if (queued) {
    TraceTimer timer;
    try {
      SegmentWriterLock lock(segmentWriter_);
      const auto start = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - start < kRoundBudget && !stopCleaner_) {
        int32 segId;
        {
          std::lock_guard queue(cleanerMutex_);
          if (cleanerQueue_.empty()) break;
          segId = cleanerQueue_.front();
          cleanerQueue_.pop_front();
        }
        CleanSegment(segId);
      }
    } catch (const IException& e) {
      Tracer t;
      t << "CLN: Exception: " << ExceptionText(e) << "\n";
      failure_.RecordCurrent();
      return;
    } catch (...) {
      failure_.RecordCurrent();
      return;
    }
    timer.Label() << "CLN: cleaner round";
    timer.Stop();
  }
  map_.Evict();
}

void LSS::CleanSegment(int32 segId) {
  const int32 segSize = GetSegmentSize();
  const PinnedSegment segment = cache_.PinSegment(segId);
  CleanerLogRecordVisitor visitor(*this, segId);
  ForEachValidFlushUnit(segment.Data(), segSize, ras_->GetSectorSize(), [&](int32 offset, const FlushUnitHeader& h) {
    ParseLogRecords(segment.Data(), segId, offset, h, visitor, true);
    return true;
  });
  const int32 utilisation = sut_.GetUtilisation(segId);
  if (utilisation != visitor.GetLeftBytes()) {
    Tracer t;
    t << "CLN: *********** ERROR:  Utilisation after cleaning =  " << utilisation << " != " << visitor.GetLeftBytes()
      << '\n';
  }
}

}  // namespace orvo
