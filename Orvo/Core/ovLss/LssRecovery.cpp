// The recovery scan: after a crash, opening replays the log that follows the
// last check point, flush unit by flush unit, applying each transaction only
// when its commit record is found. A flush unit belongs to the log only when
// it carries the check point's id and the next flush sequence number and
// passes its CRC; the first one that does not ends the segment, and a
// segment without one at its start ends the scan.
#include <vector>

#include "ovLss/LSS.h"
#include "ovLss/LogReader.h"
#include "ovLss/RAS.h"
#include "ovLss/RecoveryLog.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

class RecoveryLogRecordVisitor final : public ILogRecordVisitor {
  // The records met since the last commit, applied at the next one.
  struct RecoveryEntry {
    enum class EKind { SegmentChange, Delete, Packet };
    EKind kind;
    Seid seid;
    SegmentLocation location;
    int32 liveSize = 0;
    bool head = false;
    bool moved = false;
    int32 nextSegId = 0;  // SegmentChange: the new next segment
    Seid next;            // Packet: the chain's next packet
  };

 public:
  RecoveryLogRecordVisitor(LSS& store, LogPosition& position) : store_(store), position_(position) {}

  void QueueSegmentChange(int32 nextSegId) {
    queue_.push_back({RecoveryEntry::EKind::SegmentChange, {}, {}, 0, false, false, nextSegId, {}});
  }
  void BeginUnit() { committedInUnit_ = false; }
  bool CommittedInUnit() const { return committedInUnit_; }
  int64 GetNumPackets() const { return packets_; }
  int64 GetNumDeletes() const { return deletes_; }

  void VisitPacket(const PacketView& p) override {
    if (p.flags & kPacketMapNode) return;  // the map comes from the division and the replay
    queue_.push_back({RecoveryEntry::EKind::Packet, p.seid, p.location, p.LiveSize(), (p.flags & kPacketHead) != 0,
                      (p.flags & kPacketCleanerCopy) != 0, 0, p.next});
    ++txnPackets_;
  }

  void VisitDelete(Seid seid) override {
    queue_.push_back({RecoveryEntry::EKind::Delete, seid, {}, 0, false, false, 0, {}});
    ++txnDeletes_;
  }

  void VisitCommit(SegmentLocation, const CommitRecord&) override {
    for (const RecoveryEntry& e : queue_) Apply(e);
    queue_.clear();
    packets_ += txnPackets_;
    deletes_ += txnDeletes_;
    txnPackets_ = txnDeletes_ = 0;
    store_.CountRecoveredTransaction();
    committedInUnit_ = true;
  }

 private:
  void Apply(const RecoveryEntry& e) {
    SegmentUsageTable& sut = store_.GetSegmentUsage();
    RPM7& map = store_.GetPacketMap();
    switch (e.kind) {
      case RecoveryEntry::EKind::SegmentChange:
        sut.Unreserve(position_.segId);
        position_.segId = position_.nextSegId;
        sut.ReserveInUse(e.nextSegId);
        position_.nextSegId = e.nextSegId;
        break;
      case RecoveryEntry::EKind::Delete:
        store_.DeleteChain(e.seid);
        break;
      case RecoveryEntry::EKind::Packet:
        if (e.moved) {
          // A copy made by the cleaner; an element deleted meanwhile stays deleted.
          const SegmentLocation old = map.Locate(e.seid);
          if (old.IsEmpty()) break;
          map.SetLocation(e.seid, e.location, {e.liveSize, e.next});
          sut.AddUtilisation(e.location.segId, e.liveSize);
          sut.AddUtilisation(old.segId, -e.liveSize);
          break;
        }
        if (e.head) store_.DeleteChain(e.seid);
        map.SetLocation(e.seid, e.location, {e.liveSize, e.next});
        sut.AddUtilisation(e.location.segId, e.liveSize);
        break;
    }
  }

  LSS& store_;
  LogPosition& position_;
  std::vector<RecoveryEntry> queue_;
  int64 txnPackets_ = 0;
  int64 txnDeletes_ = 0;
  int64 packets_ = 0;
  int64 deletes_ = 0;
  bool committedInUnit_ = false;
};

int64 LSS::RecoveryScan(LogPosition& position, LogReader& reader) {
  TextWriter& log = recoveryLog_;
  const int32 segSize = GetSegmentSize();
  const int32 sector = ras_->GetSectorSize();
  log << "\nStarting recovery scan from position ";
  WriteLogPosition(log, {position.segId, position.offset});
  log << '\n';

  RecoveryLogRecordVisitor visitor(*this, position);
  int32 fsn = 1;
  int64 uncommitted = 0;
  int64 kept = 0;
  int32 next = position.nextSegId;
  int32 segments = 0;
  int32 segId = position.segId;
  int32 offset = position.offset;
  for (;;) {
    log << "Segment " << segId << '\n';
    const octet* seg = reader.Segment(segId);
    while (offset < segSize) {
      FlushUnitHeader h;
      if (!ReadValidFlushUnit(seg, segSize, offset, h) || !(h.cpid == position.cpid) || h.fsn != fsn) {
        log << "Invalid FU: ";
        WriteFlushUnit(log, segId, offset,
                       offset <= segSize - kFlushUnitHeaderSize ? DecodeFlushUnitHeader(seg + offset) : FlushUnitHeader{},
                       segSize, sector);
        log << '\n';
        break;
      }
      if (next == 0) {
        CheckNextSegId(h.nextSegId, segId, segments);
        next = h.nextSegId;
        visitor.QueueSegmentChange(next);
      }
      WriteFlushUnit(log, segId, offset, h, segSize, sector);
      log << '\n';
      visitor.BeginUnit();
      ParseLogRecords(seg, segId, offset, h, visitor);
      const int32 length = PaddedFlushUnitLength(h.size, sector);
      deltas_.AppendDelta(seg + offset, length);
      uncommitted += length;
      offset += length;
      if (visitor.CommittedInUnit()) {
        kept += uncommitted;
        uncommitted = 0;
        position.offset = offset;
        position.fsn = fsn + 1;
        log << "REC: endOfLogPos = ";
        WriteLogPosition(log, {position.segId, position.offset});
        log << " endOfLogNextSegid= " << position.nextSegId << '\n';
      }
      ++fsn;
    }
    if (offset == 0) break;  // nothing of the log at the start of this segment
    ++segments;
    segId = next;
    next = 0;
    offset = 0;
  }
  // Records after the last commit belong to no finished transaction.
  log << "Recovery scan completed with:" << "  segs= " << segments << "  data pkts= " << visitor.GetNumPackets()
      << "  oids deleted= " << visitor.GetNumDeletes() << '\n';
  return kept;
}

}  // namespace orvo
