// The recovery scan: after a crash, opening replays the log that follows the
// last check point, flush unit by flush unit, applying each transaction only
// when its commit record is found. A flush unit belongs to the log only when
// it carries the check point's id and the next flush sequence number and
// passes its CRC; the first one that does not ends the segment, and a
// segment without one at its start ends the scan.
#include <algorithm>
#include <optional>
#include <string>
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

// Counts the commits of the units it is shown, and keeps the transaction
// number of the first.
class CommitCounter final : public ILogRecordVisitor {
 public:
  void VisitPacket(const PacketView&) override {}
  void VisitCommit(SegmentLocation, const CommitRecord& c) override {
    if (commits_++ == 0) first_ = c.transactionNumber;
  }
  int64 GetCommits() const { return commits_; }
  int64 GetFirstNumber() const { return first_; }

 private:
  int64 commits_ = 0;
  int64 first_ = -1;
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
  end.firstTransaction = counter.GetFirstNumber();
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
  } else if (const std::optional<SegmentLocation> bad = UnsoundUnitAtEnd(end, cpid, reader)) {
    // A power loss can leave this (a write of the log's tail that reached
    // the device in part), and so can damage after the write: the log ends
    // there either way. What lay beyond it tells the two apart: nothing
    // after a torn tail, sound units of the interval after damage.
    const LeftOut left = CountBeyondUnsoundUnit(*bad, end, cpid, reader);
    const std::string beyond =
        left.units == 0 ? std::string("no sound flush unit of the interval lay beyond it")
                        : std::to_string(left.units) + " sound flush units of the interval with " +
                              std::to_string(left.commits) + " committed transactions lay beyond it";
    log << "The log ends at a flush unit that fails its check: what it held is not replayed, and " << beyond.c_str()
        << ", not replayed either\n";
    AddOpenRepair(("the log after the last check point ends at a flush unit that fails its check; what it held was "
                   "not kept, and " + beyond + (left.units == 0 ? "" : ", not kept either"))
                      .c_str());
  }
  // Records after the last commit belong to no finished transaction.
  log << "Recovery scan completed with:" << "  segs= " << end.segments << "  data pkts= " << visitor.GetNumPackets()
      << "  oids deleted= " << visitor.GetNumDeletes() << '\n';
  return kept;
}

std::optional<SegmentLocation> LSS::UnsoundUnitAtEnd(const LogEnd& end, const Guid& cpid, LogReader& reader) {
  const int32 segSize = GetSegmentSize();
  for (const SegmentLocation at : {end.end, SegmentLocation{end.nextSegId, 0}}) {
    if (at.segId < 1 || at.segId > sut_.GetNumSegments() + 2 || at.offset < 0 ||
        at.offset > segSize - kFlushUnitHeaderSize)
      continue;
    const octet* seg = reader.Segment(at.segId);
    const FlushUnitHeader h = DecodeFlushUnitHeader(seg + at.offset);
    FlushUnitHeader valid;
    // A unit that carries both the cpid and the fsn due is the one the walk
    // should have read, whatever its damaged size says; one that carries
    // only one of them counts where its size fits.
    const bool due = h.cpid == cpid && h.fsn == end.nextFsn;
    const bool fits = h.size > 0 && h.size <= segSize - at.offset - kFlushUnitHeaderSize;
    if ((due || ((h.cpid == cpid || h.fsn == end.nextFsn) && fits)) && !ReadValidFlushUnit(seg, segSize, at.offset, valid))
      return at;
  }
  return std::nullopt;
}

LSS::LeftOut LSS::CountBeyondUnsoundUnit(SegmentLocation at, const LogEnd& end, const Guid& cpid, LogReader& reader) {
  const int32 segSize = GetSegmentSize();
  const int32 sector = ras_->GetSectorSize();
  // The first sound unit of the interval after it: in its segment, at a
  // sector that its own size (which may be what was damaged) does not show,
  // or in the next. Damage may take more than one unit (a block of the
  // device), so any later fsn counts, not only the one after.
  const bool inEndSegment = at.segId == end.end.segId;
  const int32 after = inEndSegment ? end.nextSegId : DecodeFlushUnitHeader(reader.Segment(at.segId)).nextSegId;
  std::optional<LogPosition> from;
  const auto scan = [&](int32 segId, int32 begin, int32 nextSegId) {
    const octet* seg = reader.Segment(segId);
    for (int32 offset = begin; offset < segSize && !from; offset += sector) {
      FlushUnitHeader h;
      if (ReadValidFlushUnit(seg, segSize, offset, h) && h.cpid == cpid && h.fsn > end.nextFsn)
        from = LogPosition{cpid, h.fsn, segId, offset, nextSegId};
    }
  };
  scan(at.segId, at.offset + sector, inEndSegment ? end.nextSegId : 0);
  if (!from && after >= 1 && after <= sut_.GetNumSegments() + 2 && after != at.segId) scan(after, 0, 0);
  if (!from) return {};
  try {
    const LogEnd beyond = FindLogEnd(*from, reader);
    return {beyond.nextFsn - from->fsn, beyond.commits};
  } catch (const IException&) {
    return {};  // only counted: what lies beyond is not replayed
  }
}

LSS::LaterInterval LSS::FindLaterInterval(const RootBlock& rb, const LogPosition& position, LogReader& reader) {
  TextWriter& log = recoveryLog_;
  const LogEnd end = FindLogEnd(position, reader);
  const std::optional<DivisionBody>& damaged = rb.otherBody;
  // Commits carry the store's transaction numbers in order from the
  // division's count on (where the division keeps one): a unit left over
  // from an earlier use of the segment carries lower ones.
  const int64 due = numTransactions_ + end.commits;
  const bool numbersTell = rb.body.schema >= kDivisionSchema;
  for (const SegmentLocation at : {end.end, SegmentLocation{end.nextSegId, 0}}) {
    FlushUnitHeader h;
    if (!ValidUnitAt(at, reader, h) || h.fsn != 1 || h.cpid == cpid_) continue;
    // A unit in the segment where the interval ends names the segment after
    // it as the interval's units there do.
    if (at == end.end && end.nextSegId != 0 && h.nextSegId != end.nextSegId) continue;
    const LogEnd theirs = FindLogEnd({h.cpid, 1, at.segId, at.offset, at == end.end ? end.nextSegId : 0}, reader);
    const bool named = damaged && damaged->cpid == h.cpid;
    bool vouched = named;
    if (theirs.commits > 0 && numbersTell && theirs.firstTransaction == due) {
      vouched = true;
    } else if (theirs.commits > 0 && numbersTell && theirs.firstTransaction != 0) {
      log << "The flush unit of another interval at ";
      WriteLogPosition(log, at);
      log << " commits transaction " << theirs.firstTransaction << ", not " << due << ": it is left from an earlier use\n";
      continue;
    }
    if (!vouched) {
      if (theirs.commits == 0) {
        // Nothing of it was committed: replaying it would change nothing.
        log << "The flush unit of another interval at ";
        WriteLogPosition(log, at);
        log << " holds no committed transaction, and nothing shows that a division named it\n";
        continue;
      }
      log << "\n\nLSS is corrupt : The newer root block division is damaged, and the log does not show what it held";
      throw CorruptLSSException(GetRecoveryLog());
    }
    LaterInterval later;
    later.found = true;
    later.cpid = h.cpid;
    later.place = at;
    later.nextSegId = h.nextSegId;
    later.numCheckPoints = numCheckPoints_ + 1;
    // The damaged body's mssn counts only where the log confirms the body;
    // an mssn changes only at an opening, which writes a division, so it is
    // at most one above the older division's.
    if (named && damaged->numCheckPoints == later.numCheckPoints && damaged->numTransactions == due &&
        (damaged->lastCheckPoint == at || damaged->lastCheckPoint == end.end) && damaged->mssn >= rb.body.mssn &&
        int64{damaged->mssn} <= int64{rb.body.mssn} + 1)
      later.confirmedMssn = damaged->mssn;
    return later;
  }
  return {};
}

int64 LSS::ReplayThroughLaterInterval(const RootBlock& rb, const LaterInterval& later, LogPosition& position,
                                      LogReader& reader) {
  TextWriter& log = recoveryLog_;
  // The later check point closed the interval in force.
  RecoveryScan(position, reader, true);
  log << "The later check point is at ";
  WriteLogPosition(log, later.place);
  log << " cpid= " << GuidToString(later.cpid) << '\n';
  if (!readOnly_) deltas_.FinishDelta(later.cpid);
  cpid_ = later.cpid;
  numCheckPoints_ = later.numCheckPoints;
  positionOfLastCheckPoint_ = later.place;
  // Above every mssn the damaged division may have held.
  const int64 above = later.confirmedMssn ? int64{*later.confirmedMssn} + 1 : int64{rb.body.mssn} + 2;
  mssn_ = SaturatingMssn(std::max<int64>(mssn_, above));
  deltas_.SetInterval(numCheckPoints_, cpid_);
  position.cpid = cpid_;
  position.fsn = 1;
  return RecoveryScan(position, reader);
}

}  // namespace orvo
