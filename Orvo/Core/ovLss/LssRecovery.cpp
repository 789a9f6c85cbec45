// The recovery scan: after a crash, opening replays the log that follows the
// last check point, flush unit by flush unit, applying each transaction only
// when its commit record is found. A flush unit belongs to the log only when
// it carries the check point's id and the next flush sequence number and
// passes its CRC; the first one that does not ends the segment, and a
// segment without one at its start ends the scan.
#include <algorithm>
#include <memory>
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
 public:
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

  RecoveryLogRecordVisitor(LSS& store, LogPosition& position) : store_(store), position_(position) {}

  void QueueSegmentChange(int32 nextSegId) {
    queue_.push_back({RecoveryEntry::EKind::SegmentChange, {}, {}, 0, false, false, nextSegId, {}});
  }
  void BeginUnit() { committedInUnit_ = false; }
  bool CommittedInUnit() const { return committedInUnit_; }
  int64 GetNumPackets() const { return packets_; }
  int64 GetNumDeletes() const { return deletes_; }

  // Whether the last record visited was a packet of the map.
  bool LastWasMapNode() const { return lastWasMapNode_; }

  void VisitPacket(const PacketView& p) override {
    lastWasMapNode_ = (p.flags & kPacketMapNode) != 0;
    if (p.flags & kPacketMapNode) return;  // the map comes from the division and the replay
    queue_.push_back({RecoveryEntry::EKind::Packet, p.seid, p.location, p.LiveSize(), (p.flags & kPacketHead) != 0,
                      (p.flags & kPacketCleanerCopy) != 0, 0, p.next});
    ++txnPackets_;
  }

  void VisitDelete(Seid seid) override {
    lastWasMapNode_ = false;
    queue_.push_back({RecoveryEntry::EKind::Delete, seid, {}, 0, false, false, 0, {}});
    ++txnDeletes_;
  }

  // A later check point closed the interval: its division held the
  // cleaner's copies written after the last commit (they are never committed
  // by a record of their own). No transaction runs across a check point, so
  // any other packet or deletion there is a transaction that a crash cut
  // short, left before the check point of the opening after that crash: its
  // division never held it.
  void EndClosedInterval() {
    for (const RecoveryEntry& e : queue_)
      if (e.kind == RecoveryEntry::EKind::SegmentChange || (e.kind == RecoveryEntry::EKind::Packet && e.moved))
        Apply(e);
    queue_.clear();
  }
  // The records after the last commit, for EndClosedInterval later (see
  // LSS::closeReplayedInterval_), on another visitor of the same store.
  std::vector<RecoveryEntry> TakeQueue() { return std::move(queue_); }
  void SetQueue(std::vector<RecoveryEntry> queue) { queue_ = std::move(queue); }

  void VisitCommit(SegmentLocation, const CommitRecord& c) override {
    lastWasMapNode_ = false;
    // The log commits the store's transactions in order: a commit of
    // another number is no part of this interval (left from an earlier use,
    // or believed for a later interval that it is not).
    if (store_.commitNumbersTell_ && IsNumbered(c) && c.transactionNumber != store_.GetNumTransactions())
      throw CorruptLSSException(("LSS is corrupt : The log replayed commits transaction " +
                                 std::to_string(c.transactionNumber) + " where " +
                                 std::to_string(store_.GetNumTransactions()) + " is due")
                                    .c_str());
    ++commits_;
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
  bool lastWasMapNode_ = false;
  int64 commits_ = 0;

 public:
  int64 GetNumCommits() const { return commits_; }
};

namespace {

// Counts the commits of the units it is shown, and keeps the transaction
// number of the first.
class CommitCounter final : public ILogRecordVisitor {
 public:
  void VisitPacket(const PacketView&) override {}
  void VisitCommit(SegmentLocation, const CommitRecord& c) override {
    if (commits_++ == 0) first_ = IsNumbered(c) ? c.transactionNumber : -1;
  }
  int64 GetCommits() const { return commits_; }
  // The number the first commit carries; -1 when there is none, or it has
  // the older form.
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
// that the walk entered (else 0). enteredBefore counts the segments a log
// before this one entered that the segment usage table does not count yet.
template <class Unit>
LSS::LogEnd LSS::WalkLog(const LogPosition& position, LogReader& reader, bool logUnits, Unit&& unit,
                         int32 enteredBefore) {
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
      if (!SoundUnitIn(seg, segId, offset, h) || !(h.cpid == position.cpid) || h.fsn != fsn) {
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
        CheckNextSegId(h.nextSegId, segId, enteredBefore + end.segments);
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

bool LSS::SoundUnitIn(const octet* segment, int32 segId, int32 offset, FlushUnitHeader& out) {
  if (opening_ != nullptr) {
    if (const FoundUnit* u = FoundAt(*opening_, {segId, offset})) {
      out.cpid = u->cpid;
      out.fsn = u->fsn;
      out.size = u->size;
      out.nextSegId = u->nextSegId;
      return true;
    }
  }
  return ReadValidFlushUnit(segment, GetSegmentSize(), offset, out);
}

LSS::LogEnd LSS::FindLogEnd(const LogPosition& position, LogReader& reader, int32 entered) {
  CommitCounter counter;
  LogEnd end = WalkLog(
      position, reader, false,
      [&](const octet* seg, int32 segId, int32 offset, const FlushUnitHeader& h, int32) {
        ParseLogRecords(seg, segId, offset, h, counter);
      },
      entered);
  end.commits = counter.GetCommits();
  end.firstTransaction = counter.GetFirstNumber();
  return end;
}

int64 LSS::RecoveryScan(LogPosition& position, LogReader& reader, bool closed, LogEnd* endOut) {
  TextWriter& log = recoveryLog_;
  const int32 sector = ras_->GetSectorSize();
  log << "\nStarting recovery scan from position ";
  WriteLogPosition(log, {position.segId, position.offset});
  log << '\n';

  RecoveryLogRecordVisitor visitor(*this, position);
  int64 uncommitted = 0;
  int64 kept = 0;
  int32 fsn = position.fsn;
  const LogEnd end = WalkLog(position, reader, true,
                             [&](const octet* seg, int32 segId, int32 offset, const FlushUnitHeader& h, int32 entered) {
                               if (entered != 0) visitor.QueueSegmentChange(entered);
                               visitor.BeginUnit();
                               ParseLogRecords(seg, segId, offset, h, visitor);
                               const int32 length = PaddedFlushUnitLength(h.size, sector);
                               if (deltas_.IsEnabled() && !readOnly_)
                                 deltaSteps_.push_back({DeltaStep::EKind::Append, {segId, offset}, length, 0, {}});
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
  closeReplayedInterval_ = nullptr;
  if (closed) {
    visitor.EndClosedInterval();
    kept += uncommitted;
    position.offset = end.end.offset;
    position.fsn = fsn;
  } else {
    // Should the opening learn that a later check point closed the
    // interval after all, what follows its last commit is part of it.
    auto tail = std::make_shared<std::vector<RecoveryLogRecordVisitor::RecoveryEntry>>(visitor.TakeQueue());
    closeReplayedInterval_ = [this, tail, &position, endOffset = end.end.offset, fsn, uncommitted] {
      RecoveryLogRecordVisitor closing(*this, position);
      closing.SetQueue(std::move(*tail));
      closing.EndClosedInterval();
      position.offset = endOffset;
      position.fsn = fsn;
      return uncommitted;
    };
  }
  // Records after the last commit belong to no finished transaction.
  log << "Recovery scan completed with:" << "  segs= " << end.segments << "  data pkts= " << visitor.GetNumPackets()
      << "  oids deleted= " << visitor.GetNumDeletes() << '\n';
  if (endOut != nullptr) {
    *endOut = end;
    endOut->commits = visitor.GetNumCommits();
    endOut->endsWithMapNodes = visitor.LastWasMapNode();
  }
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
    // only one of them counts where its size fits and it names a next
    // segment the interval's unit there would (stale bytes rarely do all
    // that).
    const bool due = h.cpid == cpid && h.fsn == end.nextFsn;
    const bool fits = h.size > 0 && h.size <= segSize - at.offset - kFlushUnitHeaderSize;
    const bool nextFits =
        at == end.end ? h.nextSegId == end.nextSegId : h.nextSegId >= 1 && h.nextSegId <= sut_.GetNumSegments() + 2;
    if ((due || ((h.cpid == cpid || h.fsn == end.nextFsn) && fits && nextFits)) &&
        !ReadValidFlushUnit(seg, segSize, at.offset, valid))
      return at;
  }
  return std::nullopt;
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
    // Read before the interval in force is replayed: the segments that
    // interval entered are not in the table yet.
    const LogEnd theirs =
        FindLogEnd({h.cpid, 1, at.segId, at.offset, at == end.end ? end.nextSegId : 0}, reader, end.segments);
    const bool named = damaged && damaged->cpid == h.cpid;
    bool vouched = named;
    if (theirs.commits > 0 && numbersTell && theirs.firstTransaction == due) {
      vouched = true;
    } else if (theirs.commits > 0 && numbersTell && theirs.firstTransaction >= 0) {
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
      const char other = rb.current == EDivision::A ? 'B' : 'A';
      log << "\n\nLSS is corrupt : Root block division " << other
          << " fails its check and may be the newer, and the log does not show what it held";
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
                                      LogReader& reader, LogEnd& end) {
  TextWriter& log = recoveryLog_;
  // The later check point closed the interval in force: wherever that
  // interval holds a unit, it ends with the check point's nodes of the
  // packet map. A walk that ends elsewhere broke off at damage, before the
  // later interval that was found where the log goes on in the next
  // segment: damage outside the newest interval is never opened without
  // what it hid.
  LogEnd closedEnd;
  RecoveryScan(position, reader, true, &closedEnd);
  if (closedEnd.nextFsn > 1 && !closedEnd.endsWithMapNodes) {
    const std::string text = std::string("LSS is corrupt : Root block division ") +
                             (rb.current == EDivision::A ? 'B' : 'A') +
                             " fails its check and is the newer, yet the log of the interval its check point closed "
                             "does not end with that check point";
    log << "\n\n" << text.c_str() << '\n';
    throw CorruptLSSException(text.c_str());
  }
  log << "The later check point is at ";
  WriteLogPosition(log, later.place);
  log << " cpid= " << GuidToString(later.cpid) << '\n';
  deltaSteps_.push_back({DeltaStep::EKind::Finish, {}, 0, 0, later.cpid});
  cpid_ = later.cpid;
  numCheckPoints_ = later.numCheckPoints;
  positionOfLastCheckPoint_ = later.place;
  // Above every mssn the damaged division may have held.
  const int64 above = later.confirmedMssn ? int64{*later.confirmedMssn} + 1 : int64{rb.body.mssn} + 2;
  mssn_ = SaturatingMssn(std::max<int64>(mssn_, above));
  deltaSteps_.push_back({DeltaStep::EKind::Interval, {}, 0, numCheckPoints_, cpid_});
  position.cpid = cpid_;
  position.fsn = 1;
  return RecoveryScan(position, reader, false, &end);
}

// ---------------------------------------------------------------------------
// What the whole file shows

namespace {

[[noreturn]] void RefuseOpening(TextWriter& log, const std::string& why) {
  const std::string text = "LSS is corrupt : " + why;
  log << "\n\n" << text.c_str() << '\n';
  throw CorruptLSSException(text.c_str());
}

std::string Counted(int64 n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

LSS::Decision LSS::DecideFromFile(const Opening& o, const LogEnd& end, LogReader& reader) {
  TextWriter& log = recoveryLog_;
  // The store holds the transactions numbered below `held`; the interval
  // replayed last is cpid's.
  const int64 held = numTransactions_;
  const Guid cpid = cpid_;
  const std::string otherMayBeNewer =
      std::string("Root block division ") + o.other + " fails its check and may be the newer: ";
  const bool newestUnknown = o.otherFailed && !o.later.found;

  // A store closed in order: the older interval, replayed up to the newer
  // check point (whose division fails its check), ends with that check
  // point's nodes of the packet map wherever it holds anything. A damaged
  // unit at its end would otherwise pass for its end.
  if (!o.crashed && o.otherFailed && end.nextFsn > 1 && !end.endsWithMapNodes)
    RefuseOpening(log, "The store was closed in order, yet the log of division " + std::string(1, o.inForce) +
                           "'s interval does not end with the check point that followed it");

  // Where the log shows no transaction after the division in force, a
  // division that fails its check, yet reads as a newer one counting more,
  // may hold them: their units may be what was damaged.
  if (o.otherCounts && *o.otherCounts > held && !o.later.found && end.commits == 0)
    RefuseOpening(log, otherMayBeNewer + "it counts " + std::to_string(*o.otherCounts) +
                           " committed transactions, and the log reaches " + std::to_string(held));

  // Sound units of the replayed interval past where its log breaks off.
  int32 soundPast = 0;
  for (const FoundUnit& u : o.found->units)
    if (u.cpid == cpid && u.fsn >= end.nextFsn) ++soundPast;
  // The sound units that carry a transaction number the replay does not
  // reach.
  std::vector<FoundUnit> beyond;
  int64 highest = -1;
  for (const FoundUnit& u : o.found->units) {
    if (!o.numbersTell || u.commits == 0 || u.last < held) continue;
    beyond.push_back(u);
    highest = std::max(highest, u.last);
  }
  // The replay passed every unit of its interval below end.nextFsn, and
  // each commit it replayed carried the number due: a sound unit of one of
  // those places in the log that carries a number the replay does not reach
  // is a second unit of it, which no write of the store makes.
  for (const FoundUnit& u : beyond)
    if (u.cpid == cpid && u.fsn < end.nextFsn)
      RefuseOpening(log, "A sound flush unit of the replayed interval, of fsn " + std::to_string(u.fsn) +
                             ", carries committed transactions up to number " + std::to_string(u.last) +
                             " that the log replayed through that fsn does not reach");
  // Whose loss is told: the replayed interval's (damage in its units); or,
  // where no later interval is known, the one after the interval in force,
  // whose first units are damaged. Units of another interval after the
  // newest known check point belong to a check point whose division was
  // never written: none of their commits returned, and they go unsaid.
  std::optional<Guid> told;
  int32 fromFsn = end.nextFsn;
  bool closedByLater = false;
  // Units of the replayed interval among them lie past where its log
  // breaks off (those of a lower fsn were refused above): sameBeyond implies
  // soundPast > 0.
  const bool sameBeyond = std::any_of(beyond.begin(), beyond.end(), [&](const FoundUnit& u) { return u.cpid == cpid; });
  std::vector<Guid> others;
  for (const FoundUnit& u : beyond)
    if (!(u.cpid == cpid) && std::find(others.begin(), others.end(), u.cpid) == others.end()) others.push_back(u.cpid);
  const std::string carried =
      Counted(static_cast<int64>(beyond.size()), "sound flush unit carries", "sound flush units carry") +
      " committed transactions (up to number " + std::to_string(highest) + ") that ";
  if (!beyond.empty()) {
    log << "The log reaches transaction " << held - 1 << "; " << carried.c_str() << "it does not reach\n";
    // A store closed in order keeps all it committed.
    if (!o.crashed)
      RefuseOpening(
          log, "The store was closed in order, yet " + carried + "the log from its last check point does not reach");
  }
  if (newestUnknown && !others.empty()) {
    // The interval after the one in force is the newest only where the one
    // in force is whole and the later one's own first unit is the damaged
    // one: sound, it would have been found where the interval in force
    // ends, and found elsewhere it shows that the end is missing.
    const bool laterBeginsSound = std::any_of(o.found->units.begin(), o.found->units.end(), [&](const FoundUnit& u) {
      return u.cpid == others.front() && u.fsn == 1;
    });
    if (soundPast > 0 || others.size() > 1 || laterBeginsSound)
      RefuseOpening(log, otherMayBeNewer + carried + "the log of division " + o.inForce + "'s interval does not reach");
    told = others.front();
    fromFsn = 1;
    closedByLater = true;
  } else if (newestUnknown && soundPast > 0) {
    // The interval in force breaks off before units of its own. A power loss
    // leaves that only in the log's unsynced tail, which no check point
    // followed: a later interval that begins where the interval's last unit
    // ends shows the break to be damage, in an interval perhaps older than
    // the division that fails its check.
    if (FollowedByCheckPoint(*o.found, cpid, reader))
      RefuseOpening(log, otherMayBeNewer + "the log of division " + o.inForce + "'s interval breaks off before " +
                             Counted(soundPast, "sound flush unit", "sound flush units") +
                             " of it, and a later interval follows them");
    if (sameBeyond) told = cpid;
  } else if (sameBeyond) {
    told = cpid;
  }
  const std::optional<SegmentLocation> unsound = UnsoundUnitAtEnd(end, cpid, reader);
  // No unit of an interval follows the nodes of the packet map that a check
  // point writes at its end. Units of the interval past them are left of
  // what an opening's check point wrote over: it moved the log back to the
  // last commit, and its nodes took the place and fsn of the first unit of
  // the transaction a crash had cut short. Killed before its division, it
  // left that transaction's later units past them: nothing committed was
  // lost (a unit that carries a number the replay does not reach was told
  // of or refused above).
  const bool leftOver = end.endsWithMapNodes;
  if (told) {
    // The transaction numbers count exactly what was not kept from the
    // break on, the damaged units' own included, up to the last sound unit
    // of the interval. A unit after it that fails its check is a torn last
    // write, whose own commits no number shows. The told interval holds a
    // sound unit from fromFsn on: the later one from fsn 1, the replayed one
    // past end.nextFsn (a unit of a lower fsn that carries such a number was
    // refused above).
    const FoundUnit* last = nullptr;
    int64 lastNumber = -1;
    for (const FoundUnit& u : o.found->units)
      if (u.cpid == *told && u.fsn >= fromFsn && (last == nullptr || u.fsn > last->fsn)) last = &u;
    for (const FoundUnit& u : beyond)
      if (u.cpid == *told) lastNumber = std::max(lastNumber, u.last);
    LogEnd afterLast;
    afterLast.end = {last->at.segId, last->at.offset + last->length};
    afterLast.nextSegId = last->nextSegId;
    afterLast.nextFsn = last->fsn + 1;
    const bool torn = UnsoundUnitAtEnd(afterLast, *told, reader).has_value();
    const std::string what =
        "the log after the last check point breaks off at a damaged or missing flush unit: from there on " +
        Counted(afterLast.nextFsn - fromFsn + (torn ? 1 : 0), "flush unit", "flush units") + " of the interval with " +
        Counted(lastNumber - held + 1, "committed transaction", "committed transactions") + " were not kept" +
        (torn ? ", and the last of them was torn, its own not counted" : "");
    log << "The log breaks off at the unit of fsn " << fromFsn << " of the interval " << GuidToString(*told) << "; "
        << what.c_str() << '\n';
    AddOpenRepair(what.c_str());
  } else if ((soundPast > 0 || unsound) && leftOver) {
    log << "The log ends with a check point's nodes of the packet map; what lies past them is left of a "
           "transaction an opening dropped\n";
  } else if (soundPast > 0 || unsound) {
    // A power loss can leave this (a write of the log's tail that reached
    // the device in part), and so can damage after the write: the log ends
    // there either way, and what lies beyond holds no committed transaction.
    if (!o.crashed)
      RefuseOpening(
          log,
          "The store was closed in order, yet the log of its last interval ends at a flush unit that fails its check");
    const std::string beyondIt =
        soundPast == 0 ? std::string("no sound flush unit of the interval lay beyond it")
                       : Counted(soundPast, "sound flush unit", "sound flush units") +
                             " of the interval, with no committed transaction, lay beyond it, not kept either";
    log << "The log ends at a flush unit that fails its check: what it held is not replayed, and " << beyondIt.c_str()
        << '\n';
    AddOpenRepair(("the log after the last check point ends at a flush unit that fails its check; what it held was not "
                   "kept, and " +
                   beyondIt)
                      .c_str());
  }
  if (!beyond.empty() &&
      !(told && std::all_of(beyond.begin(), beyond.end(), [&](const FoundUnit& u) { return u.cpid == *told; })))
    log << "Units of a check point whose division was never written carry transactions the store does not hold\n";
  return {std::move(beyond), closedByLater};
}

bool LSS::FollowedByCheckPoint(const FileUnits& found, const Guid& cpid, LogReader& reader) {
  const FoundUnit* last = nullptr;
  for (const FoundUnit& u : found.units)
    if (u.cpid == cpid && (last == nullptr || u.fsn > last->fsn)) last = &u;
  if (last == nullptr) return false;
  const SegmentLocation ends{last->at.segId, last->at.offset + last->length};
  for (const SegmentLocation at : {ends, SegmentLocation{last->nextSegId, 0}}) {
    FlushUnitHeader h;
    if (ValidUnitAt(at, reader, h) && h.fsn == 1 && !(h.cpid == cpid)) return true;
  }
  return false;
}

void LSS::CheckLivePackets(const FileUnits& found) {
  TextWriter& log = recoveryLog_;
  map_.VisitDataLocations([&](Seid seid, SegmentLocation at) {
    if (at.offset >= 0 && at.offset < ReadableOf(found, at.segId)) return;
    log << "The packet of seid " << static_cast<int64>(seid.Value()) << " at ";
    WriteLogPosition(log, at);
    log << " lies past the sound flush units at the start of its segment\n";
    RefuseOpening(log, "A packet the store holds lies past the sound flush units of its segment");
  });
}

void LSS::CheckFileLength(const RootBlock& rb) {
  const int64 step = ras_->GetGrowthStep();
  if (step <= 0 || rawDevice_) return;
  const int64 size = ras_->GetSize();
  const int32 segSize = rb.header.segmentSize;
  // The highest segment the division counts as live (or as a page of its
  // usage table): every check point keeps it in the file, and it was
  // written before.
  int32 highestLive = 0;
  const SutRecord& sut = rb.body.sut;
  if (sut.isSmall) {
    for (std::size_t id = sut.utilisation.size(); id-- > 1;)
      if (sut.utilisation[id] > 0) {
        highestLive = static_cast<int32>(id);
        break;
      }
  } else {
    for (const int32 page : sut.pageSegIds) highestLive = std::max(highestLive, page);
  }
  // Growth gives a whole number of steps; a check point's cut whole
  // segments, never fewer than those the division counts as live, and at
  // least the first.
  const bool grown = size % step == 0;
  const bool cut =
      (size - kRootBlockSize) % segSize == 0 && (size - kRootBlockSize) / segSize >= std::max(1, highestLive);
  if ((grown || cut) && (highestLive == 0 || size > SegmentFileOffset(highestLive, segSize))) return;
  RefuseOpening(recoveryLog_, "The file is " + std::to_string(size) +
                                  " bytes long, a length the store never gives it: it was cut short");
}

bool LSS::MakeUnreadable(std::vector<FoundUnit> units) {
  if (readOnly_ || units.empty()) return false;
  // Lowest numbers first: an opening cut short here leaves the highest, by
  // which the next one counts the same transactions as not kept.
  std::sort(units.begin(), units.end(), [](const FoundUnit& a, const FoundUnit& b) { return a.first < b.first; });
  const int32 sector = ras_->GetSectorSize();
  struct Zeros {
    IRAS& ras;
    void* bytes;
    ~Zeros() { ras.FreeBuffer(bytes); }
  } zeros{*ras_, ras_->AllocBuffer(sector)};
  TextWriter& log = recoveryLog_;
  for (const FoundUnit& u : units) {
    log << "Made unreadable: the flush unit at ";
    WriteLogPosition(log, u.at);
    log << " fsn= " << u.fsn << " with transactions " << u.first << " to " << u.last << '\n';
    ras_->Write(zeros.bytes, SegmentFileOffset(u.at.segId, GetSegmentSize()) + u.at.offset, sector);
  }
  return true;
}

void LSS::ApplyDeltaSteps(LogReader& reader, int64 keep) {
  bool first = true;
  for (const DeltaStep& step : deltaSteps_) {
    switch (step.kind) {
      case DeltaStep::EKind::Interval:
        deltas_.SetInterval(step.numCheckPoints, step.cpid);
        // The interval of the division in force: a crash may have left the
        // one before it ended but not renamed.
        if (first) deltas_.PublishLeftOver(step.numCheckPoints, step.cpid);
        first = false;
        break;
      case DeltaStep::EKind::Append:
        deltas_.AppendDelta(reader.Segment(step.at.segId) + step.at.offset, step.length);
        break;
      case DeltaStep::EKind::Finish:
        deltas_.FinishDelta(step.cpid);
        break;
    }
  }
  deltas_.TruncateDelta(keep);
}

}  // namespace orvo
