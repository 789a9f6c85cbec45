// The recovery scan: after a crash, opening replays the log that follows the
// last check point, flush unit by flush unit, applying each transaction only
// when its commit record is found. A flush unit belongs to the log only when
// it carries the check point's id and the next flush sequence number and
// passes its CRC; the first one that does not ends the segment, and a
// segment without one at its start ends the scan.
#include <algorithm>
#include <optional>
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

  // A later check point closed the interval: its division held whatever
  // was written before it, committed or not (the cleaner's copies are
  // never committed by a record of their own).
  void EndClosedInterval() {
    for (const RecoveryEntry& e : queue_) Apply(e);
    queue_.clear();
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

namespace {

// Counts the commits of the units it is shown.
class CommitCounter final : public ILogRecordVisitor {
 public:
  void VisitPacket(const PacketView&) override {}
  void VisitCommit(SegmentLocation, const CommitRecord&) override { ++commits_; }
  int64 GetCommits() const { return commits_; }

 private:
  int64 commits_ = 0;
};

}  // namespace

// Walks the flush units of the log from position on: each must carry
// position's cpid and the next fsn; the first that does not ends its
// segment, and a segment without one at its start ends the walk.
// unit(segment bytes, segId, offset, header, entered) is called for each,
// with entered the next segment id when the unit is the first of a segment
// that the walk entered (else 0).
template <class Unit>
LSS::LogEnd LSS::WalkLog(const LogPosition& position, LogReader& reader, bool logUnits, Unit&& unit) {
  TextWriter& log = recoveryLog_;
  const int32 segSize = GetSegmentSize();
  const int32 sector = ras_->GetSectorSize();
  LogEnd end{{position.segId, position.offset}, position.nextSegId, 0, 0};
  int32 fsn = position.fsn;
  int32 next = position.nextSegId;
  int32 segId = position.segId;
  int32 offset = position.offset;
  for (;;) {
    if (logUnits) log << "Segment " << segId << '\n';
    const octet* seg = reader.Segment(segId);
    while (offset < segSize) {
      FlushUnitHeader h;
      if (!ReadValidFlushUnit(seg, segSize, offset, h) || !(h.cpid == position.cpid) || h.fsn != fsn) {
        if (logUnits) {
          log << "Invalid FU: ";
          WriteFlushUnit(log, segId, offset,
                         offset <= segSize - kFlushUnitHeaderSize ? DecodeFlushUnitHeader(seg + offset)
                                                                  : FlushUnitHeader{},
                         segSize, sector);
          log << '\n';
        }
        break;
      }
      int32 entered = 0;
      if (next == 0) {
        CheckNextSegId(h.nextSegId, segId, end.segments);
        next = entered = h.nextSegId;
      }
      if (logUnits) {
        WriteFlushUnit(log, segId, offset, h, segSize, sector);
        log << '\n';
      }
      unit(seg, segId, offset, h, entered);
      offset += PaddedFlushUnitLength(h.size, sector);
      ++fsn;
      end.end = {segId, offset};
      end.nextSegId = next;
    }
    end.nextFsn = fsn;
    if (offset == 0) break;  // nothing of the log at the start of this segment
    ++end.segments;
    segId = next;
    next = 0;
    offset = 0;
  }
  return end;
}

LSS::LogEnd LSS::FindLogEnd(const LogPosition& position, LogReader& reader) {
  CommitCounter counter;
  LogEnd end = WalkLog(position, reader, false,
                       [&](const octet* seg, int32 segId, int32 offset, const FlushUnitHeader& h, int32) {
                         ParseLogRecords(seg, segId, offset, h, counter);
                       });
  end.commits = counter.GetCommits();
  return end;
}

int64 LSS::RecoveryScan(LogPosition& position, LogReader& reader, bool closed) {
  TextWriter& log = recoveryLog_;
  const int32 sector = ras_->GetSectorSize();
  log << "\nStarting recovery scan from position ";
  WriteLogPosition(log, {position.segId, position.offset});
  log << '\n';

  RecoveryLogRecordVisitor visitor(*this, position);
  const Guid cpid = position.cpid;
  int64 uncommitted = 0;
  int64 kept = 0;
  int32 fsn = position.fsn;
  const LogEnd end = WalkLog(position, reader, true,
                             [&](const octet* seg, int32 segId, int32 offset, const FlushUnitHeader& h, int32 entered) {
                               if (entered != 0) visitor.QueueSegmentChange(entered);
                               visitor.BeginUnit();
                               ParseLogRecords(seg, segId, offset, h, visitor);
                               const int32 length = PaddedFlushUnitLength(h.size, sector);
                               deltas_.AppendDelta(seg + offset, length);
                               uncommitted += length;
                               if (visitor.CommittedInUnit()) {
                                 kept += uncommitted;
                                 uncommitted = 0;
                                 position.offset = offset + length;
                                 position.fsn = fsn + 1;
                                 log << "REC: endOfLogPos = ";
                                 WriteLogPosition(log, {position.segId, position.offset});
                                 log << " endOfLogNextSegid= " << position.nextSegId << '\n';
                               }
                               ++fsn;
                             });
  if (closed) {
    visitor.EndClosedInterval();
    kept += uncommitted;
    position.offset = end.end.offset;
    position.fsn = fsn;
  } else if (LogEndsAtUnsoundUnit(end, cpid, reader)) {
    // A power loss can leave this (a write of the log's tail that reached
    // the device in part), and so can damage after the write: the log ends
    // there either way, and the opening says so.
    log << "The log ends at a flush unit that fails its check: what it and any after it held is not replayed\n";
    openRepair_ = "the log after the last check point ends at a flush unit that fails its check; "
                  "the transactions from there on were not kept";
  }
  // Records after the last commit belong to no finished transaction.
  log << "Recovery scan completed with:" << "  segs= " << end.segments << "  data pkts= " << visitor.GetNumPackets()
      << "  oids deleted= " << visitor.GetNumDeletes() << '\n';
  return kept;
}

bool LSS::OtherIntervalAt(const LogEnd& end, LogReader& reader) {
  FlushUnitHeader h;
  for (const SegmentLocation at : {end.end, SegmentLocation{end.nextSegId, 0}})
    if (ValidUnitAt(at, reader, h) && h.fsn == 1 && !(h.cpid == cpid_)) return true;
  return false;
}

bool LSS::LogEndsAtUnsoundUnit(const LogEnd& end, const Guid& cpid, LogReader& reader) {
  const int32 segSize = GetSegmentSize();
  for (const SegmentLocation at : {end.end, SegmentLocation{end.nextSegId, 0}}) {
    if (at.segId < 1 || at.segId > sut_.GetNumSegments() + 2 || at.offset < 0 ||
        at.offset > segSize - kFlushUnitHeaderSize)
      continue;
    const octet* seg = reader.Segment(at.segId);
    const FlushUnitHeader h = DecodeFlushUnitHeader(seg + at.offset);
    FlushUnitHeader valid;
    if ((h.cpid == cpid || h.fsn == end.nextFsn) && h.size > 0 && h.size <= segSize - at.offset - kFlushUnitHeaderSize &&
        !ReadValidFlushUnit(seg, segSize, at.offset, valid))
      return true;
  }
  return false;
}

int64 LSS::ReplayPastDamagedDivision(const RootBlock& rb, bool crashed, LogPosition& position, LogReader& reader) {
  TextWriter& log = recoveryLog_;
  const LogEnd end = FindLogEnd(position, reader);
  // The damaged division still names its interval when what it says of the
  // interval before matches the log: the check point's place, its count of
  // check points and of transactions. Its id then shows where its own
  // interval's units begin.
  const std::optional<DivisionBody>& newer = rb.otherBody;
  const bool named = newer && newer->numCheckPoints == numCheckPoints_ + 1 && !(newer->cpid == cpid_) &&
                     newer->numTransactions == numTransactions_ + end.commits &&
                     (newer->lastCheckPoint == end.end ||
                      newer->lastCheckPoint == SegmentLocation{end.nextSegId, 0});
  if (!named) {
    // After a crash, a division that reads as an older one (or not at all)
    // may be a write the crash cut short: nothing of its interval was
    // acknowledged before it was durable, and recovery ends where its
    // interval would begin -- unless that interval's first unit is there,
    // which the damaged division no longer vouches for.
    const bool cutShort = crashed && (newer ? newer->numCheckPoints <= numCheckPoints_ : !OtherIntervalAt(end, reader));
    if (!cutShort) {
      log << "\n\nLSS is corrupt : The newer root block division is damaged, and the log does not show what it held";
      throw CorruptLSSException(GetRecoveryLog());
    }
    log << "The newer division reads as a write that the crash cut short\n";
  }
  if (!readOnly_) deltas_.PublishLeftOver(numCheckPoints_, cpid_);
  int64 keep = RecoveryScan(position, reader, named);
  if (!named) return keep;

  // On into the interval of the damaged division.
  log << "The damaged division's check point is at ";
  WriteLogPosition(log, newer->lastCheckPoint);
  log << " cpid= " << GuidToString(newer->cpid) << '\n';
  if (!readOnly_) deltas_.FinishDelta(newer->cpid);
  cpid_ = newer->cpid;
  numCheckPoints_ = newer->numCheckPoints;
  positionOfLastCheckPoint_ = newer->lastCheckPoint;
  mssn_ = std::max(mssn_, newer->mssn + 1);
  deltas_.SetInterval(numCheckPoints_, cpid_);
  position.cpid = cpid_;
  position.fsn = 1;
  return RecoveryScan(position, reader);
}

}  // namespace orvo
