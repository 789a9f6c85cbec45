// Creating and opening a store, and check points.
//
// A check point writes the changed nodes of the packet map into the log and
// then a division naming the end of the log, the map's root and the segment
// usage table. Its order keeps every crash recoverable:
//
//   1. under the segment writer mutex: write the map, close the flush unit,
//      take the new cpid, prepare the usage table and choose the cleaner's
//      segments; write the log to the file and end the interval's delta
//      file;
//   2. with the mutex let go: barrier, write the division, barrier
//      (RootBlockFile::CommitDivision), give the delta file its finished
//      name;
//   3. under the mutex again: cut the file back (never below what the
//      division counts as used) and make the segments emptied since the
//      last check point free: until the new division is durable the old
//      one may still need them, and a crash may still take the interval's
//      last transactions away.
//
// While the division syncs, transactions go on appending flush units of
// the new cpid (and, unless delta files are kept, the lazy writer writes
// them): a crash before the division is durable leaves them behind the old
// interval's end, where recovery stops at the first unit of another cpid.
// None is acknowledged early: a durable transaction that appended one waits
// for the division (WaitForDivision) and raises if its check point failed.
#include <algorithm>
#include <climits>
#include <optional>
#include <string>

#include "ovLss/CleanerChoice.h"
#include "ovLss/LSS.h"
#include "ovLss/LogReader.h"
#include "ovLss/RAS.h"
#include "ovLss/RecoveryLog.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

[[noreturn]] void ThrowCheckPointPositionBad() {
  throw CorruptLSSException("LSS is corrupt : Check point position bad");
}

// The header of the flush unit at offset for printing, as far as the
// segment holds one.
FlushUnitHeader HeaderAt(const octet* segment, int32 segmentSize, int32 offset) {
  if (offset < 0 || offset > segmentSize - kFlushUnitHeaderSize) return {};
  return DecodeFlushUnitHeader(segment + offset);
}

}  // namespace

void LSS::Create() {
  deltas_.SetInterval(0, Guid{});
  StartThreads(std::nullopt);
  // The first division reaches the file before the header's magic: a crash
  // in between leaves a file that is taken for an unfinished creation.
  CheckPoint();
  rootBlock_.WriteNewHeader(GetSegmentSize());
}

void LSS::Open() {
  RootBlock rb = rootBlock_.Read();
  const int32 segSize = rb.header.segmentSize;
  segmentSize = segSize;
  sut_.SetSegmentSize(segSize);
  cache_.SetSegmentSize(segSize);
  segmentWriter_.SetSegmentSize(segSize);
  sut_.Deserialise(rb.body.sut);
  map_.LoadRoot(rb.body.root);
  positionOfLastCheckPoint_ = rb.body.lastCheckPoint;
  mssn_ = rb.body.mssn;
  cpid_ = rb.body.cpid;
  numTransactions_ = rb.body.numTransactions;
  numCheckPoints_ = rb.body.numCheckPoints;

  TextWriter& log = recoveryLog_;
  WriteRootBlockDiagnostics(log, rb);
  // No store counts this far (a check point a second for 68 years, a
  // transaction a nanosecond for 146 years): the next check point or commit
  // would overflow them.
  if (numCheckPoints_ < 0 || numCheckPoints_ == INT32_MAX || numTransactions_ < 0 ||
      numTransactions_ > (int64{1} << 62))
    throw CorruptLSSException("LSS is corrupt : Bad count of check points or transactions");
  CheckFileLength(rb);
  // Only an orderly close leaves the mark 1; any other value than 0 is
  // damage, and the log is replayed as after a crash.
  const octet mark = rb.header.gracefulShutdown;
  const bool graceful = mark == 1;
  if (mark > 1) {
    log << "The graceful-shutdown mark is damaged: the log is replayed as after a crash\n";
    AddOpenRepair("the graceful-shutdown mark is damaged; the log was replayed as after a crash");
  }
  const SegmentLocation cp = positionOfLastCheckPoint_;
  log << "Last check point pos= ";
  WriteLogPosition(log, cp);
  log << " cpid= " << GuidToString(cpid_) << '\n';
  log << "Scanning segment " << cp.segId << " containing the last check point\n";
  if (cp.segId == 0) ThrowCheckPointPositionBad();
  if (cp.segId < 0 || cp.segId >= sut_.GetNumSegments() || cp.offset < 0 || cp.offset > segSize ||
      cp.offset % ras_->GetSectorSize() != 0)
    ThrowCheckPointPositionBad();

  LogReader reader(*ras_, segSize);
  int32 next = CheckCheckPointSegment(cp, reader);
  if (next == 0) next = NextSegIdAtCheckPoint(cp, reader);
  LogPosition position{cpid_, 1, cp.segId, cp.offset, next};

  Opening o;
  o.inForce = rb.current == EDivision::A ? 'A' : 'B';
  o.other = rb.current == EDivision::A ? 'B' : 'A';
  const DivisionState& otherState = rb.current == EDivision::A ? rb.divisionB : rb.divisionA;
  o.otherFailed = !otherState.valid;
  // An orderly close writes nothing after its last check point: a unit of
  // its interval there is a crash's, whatever the mark says. With a
  // division that fails its check, it is also what an orderly close leaves
  // when the damaged one is the newer (its interval is empty): the one in
  // force is then the older, whose interval holds all.
  bool logGoesOn = false;
  if (graceful) {
    FlushUnitHeader h;
    const SegmentLocation after = cp.offset < segSize ? cp : SegmentLocation{next, 0};
    logGoesOn = after.segId != 0 && ValidUnitAt(after, reader, h) && h.cpid == cpid_ && h.fsn == 1;
  }
  o.crashed = !graceful || (logGoesOn && !o.otherFailed);
  o.numbersTell = commitNumbersTell_ = rb.body.schema >= kDivisionSchema;
  if (o.otherFailed && rb.otherBody && rb.otherBody->schema >= kDivisionSchema && otherState.msn1 == otherState.msn2 &&
      otherState.msn1 > rb.sequence)
    o.otherCounts = rb.otherBody->numTransactions;

  // After a crash, or with a division that fails its check, what the store
  // holds is decided from every sound unit of the file: the log that the
  // opening replays must reach the highest committed transaction any of
  // them carries.
  std::optional<FileUnits> found;
  if (o.crashed || o.otherFailed) {
    const int32 fileSegments =
        static_cast<int32>(std::min<int64>(INT32_MAX - 4, (ras_->GetSize() - kRootBlockSize) / segSize + 1));
    found = ScanFileUnits(reader, ras_->GetSize(), segSize, ras_->GetSectorSize(),
                          std::max(fileSegments, sut_.GetNumSegments()) + 2, cpid_, numTransactions_);
    o.found = &*found;
    opening_ = o.found;
    log << "Read the file whole: " << static_cast<int64>(found->units.size())
        << " sound flush units may be newer than the check point; the highest committed transaction any sound "
           "unit carries is "
        << found->highest << '\n';
  }
  struct EndOpening {
    const FileUnits*& opening;
    ~EndOpening() { opening = nullptr; }
  } endOpening{opening_};

  // A store writes its first division to B (sequence 1), A only at the
  // check point after it: beside B of sequence 1 a blank A may be one never
  // written (a crash inside that check point), which no line calls damaged.
  const bool otherMayBeUnwritten = rb.sequence == 1 && otherState.blank;
  const std::string newerDamaged = std::string("root block division ") + o.other +
                                   " (the newer) is damaged; the log was replayed from division " + o.inForce +
                                   "'s check point";
  // The division out of force that fails its check may be the older one or
  // a newer one: which, only the log tells, never the fields of a body that
  // failed its check. A later check point shows itself in the log as the
  // first flush unit of another interval where the interval of the division
  // in force ends.
  if (o.otherFailed) {
    o.later = FindLaterInterval(rb, position, reader);
    if (o.later.found) {
      log << "Division " << o.other
          << " fails its check and is the newer: the log goes on after the interval of division " << o.inForce
          << " with another check point's at ";
      WriteLogPosition(log, o.later.place);
      log << " cpid= " << GuidToString(o.later.cpid) << '\n';
      if (!otherMayBeUnwritten) AddOpenRepair(newerDamaged.c_str());
    } else {
      log << "Division " << o.other << " fails its check; the log shows no check point after that of division "
          << o.inForce << ", the newest\n";
    }
  }
  o.replay = !graceful || o.later.found || logGoesOn;
  const auto countUncleanOpening = [&] {
    mssn_ = SaturatingMssn(int64{mssn_} + 1);
    // Saved by the opening check point, whether or not anything else changed.
    forceDivision_ = true;
    log << "LSS was not shutdown gracefully.  Incremented mssn_ to " << mssn_ << '\n';
  };
  if (o.replay || forceIncrementMSSN) countUncleanOpening();
  if (logGoesOn && !o.later.found) {
    log << "The log goes on after the last check point: it is replayed as after a crash\n";
    if (!o.otherFailed)
      AddOpenRepair("the graceful-shutdown mark says closed, but the log goes on; it was replayed as after a crash");
    else if (!otherMayBeUnwritten)
      AddOpenRepair(newerDamaged.c_str());
  }
  // A later interval that begins at the check point itself (the interval in
  // force holds no unit) names the segment after it.
  if (next == 0 && o.later.found && o.later.place == cp) next = position.nextSegId = o.later.nextSegId;
  sut_.ReserveInUse(cp.segId);
  if (next != 0) {
    CheckNextSegId(next, cp.segId, 0);
    sut_.ReserveInUse(next);
  } else {
    next = sut_.AllocateSegment();
    position.nextSegId = next;
  }

  // Every check of the opening before anything is written: the replay (in
  // memory), what it reached against the whole file, the packets the
  // replayed map holds.
  deltaSteps_.push_back({DeltaStep::EKind::Interval, {}, 0, numCheckPoints_, cpid_});
  int64 keep = 0;
  LogEnd end;
  end.end = {position.segId, position.offset};
  end.nextSegId = position.nextSegId;
  end.nextFsn = position.fsn;
  if (o.later.found)
    keep = ReplayThroughLaterInterval(rb, o.later, position, reader, end);
  else if (o.replay)
    keep = RecoveryScan(position, reader, false, &end);
  std::vector<FoundUnit> dropped;
  if (found) {
    Decision decision = DecideFromFile(o, end, reader);
    dropped = std::move(decision.dropped);
    if (decision.closedByLater && closeReplayedInterval_) {
      // The later interval's check point held what followed the interval's
      // last commit; its division may have counted one more opening.
      keep += closeReplayedInterval_();
      mssn_ = SaturatingMssn(std::max<int64>(mssn_, int64{rb.body.mssn} + 2));
    }
    CheckLivePackets(*found);
  }
  closeReplayedInterval_ = nullptr;
  opening_ = nullptr;  // the file changes from here on

  const bool zeroed = MakeUnreadable(std::move(dropped));
  if (!readOnly_) ApplyDeltaSteps(reader, keep);
  deltaSteps_.clear();
  if (position.offset == segSize) {
    sut_.Unreserve(position.segId);
    position.segId = position.nextSegId;
    position.offset = 0;
    position.nextSegId = sut_.AllocateSegment();
  } else if (const octet* tail = zeroed ? nullptr : reader.Held(position.segId)) {
    // The log goes on in the segment it ends in: the writer needs its bytes
    // (it reads them itself when units were made unreadable).
    cache_.AdoptSegment(position.segId, tail);
  }

  // The file is marked open only now that nothing above refused it: a store
  // refused at opening is left as it was. (A crash left the mark unset:
  // setting it again would cost two syncs.)
  if (!readOnly_ && mark != 0) rootBlock_.WriteGracefulShutdown(false);
  StartThreads(position);
  if (!readOnly_) CheckPoint();
}

void LSS::AddOpenRepair(const char* what) {
  if (!openRepair_.empty()) openRepair_ += "; ";
  openRepair_ += what;
}

bool LSS::ValidUnitAt(SegmentLocation at, LogReader& reader, FlushUnitHeader& out) {
  const int32 segSize = GetSegmentSize();
  if (at.segId < 1 || at.offset < 0 || at.offset >= segSize) return false;
  return ReadValidFlushUnit(reader.Segment(at.segId), segSize, at.offset, out);
}

int32 LSS::CheckCheckPointSegment(SegmentLocation cp, LogReader& reader) {
  TextWriter& log = recoveryLog_;
  const int32 segSize = GetSegmentSize();
  const int32 sector = ras_->GetSectorSize();
  const octet* seg = reader.Segment(cp.segId);

  int32 offset = 0;
  int32 next = 0;
  while (offset < cp.offset) {
    FlushUnitHeader h;
    if (!ReadValidFlushUnit(seg, segSize, offset, h)) {
      log << "ERROR: Invalid FU: ";
      WriteFlushUnit(log, cp.segId, offset, HeaderAt(seg, segSize, offset), segSize, sector);
      log << '\n';
      break;
    }
    if (h.cpid == cpid_) {
      log << "ERROR: FU has same cpid: ";
      WriteFlushUnit(log, cp.segId, offset, h, segSize, sector);
      log << '\n';
      break;
    }
    WriteFlushUnit(log, cp.segId, offset, h, segSize, sector);
    log << '\n';
    if (offset == 0)
      next = h.nextSegId;
    else if (h.nextSegId != next)
      throw CorruptLSSException("LSS is corrupt : NextSegId inconsistent within segment");
    offset += PaddedFlushUnitLength(h.size, sector);
  }
  if (offset != cp.offset) {
    log << "p.GetPos() = " << offset << "  positionOfLastCheckPoint_.offset_ = " << cp.offset
        << "\n\nLSS is corrupt : Bad flush unit(s) in the segment containing the last valid check point";
    throw CorruptLSSException(GetRecoveryLog());
  }
  return next;
}

// The log after a check point at offset 0 names its next segment only in
// its own flush units: the successor chosen when the check point was taken
// is not recorded anywhere else.
int32 LSS::NextSegIdAtCheckPoint(SegmentLocation cp, LogReader& reader) {
  const int32 segSize = GetSegmentSize();
  if (cp.offset >= segSize) return 0;
  FlushUnitHeader h;
  const bool valid = ReadValidFlushUnit(reader.Segment(cp.segId), segSize, cp.offset, h);
  return valid && h.cpid == cpid_ && h.fsn == 1 ? h.nextSegId : 0;
}

void LSS::CheckNextSegId(int32 next, int32 segId, int32 segmentsEntered) {
  // New segments are handed out one at a time as the log enters them, so a
  // next segment lies at most that far past the table.
  if (next < 1 || next == segId || next > sut_.GetNumSegments() + segmentsEntered + 2)
    throw CorruptLSSException("LSS is corrupt : Bad next segment id");
}

bool LSS::CheckPoint() {
  failure_.Rethrow();
  const Guid newCpid = NewGuid();
  std::lock_guard checkPoint(checkPointMutex_);
  bool begun = false;
  bool failed = false;
  // Whatever happens, a transaction waiting for this division learns it.
  struct EndDivision {
    LSS& store;
    const bool& begun;
    const bool& failed;
    ~EndDivision() {
      if (!begun) return;
      {
        std::lock_guard lock(store.divisionMutex_);
        store.divisionsEnded_ = store.divisionsBegun_;
        if (failed) store.divisionsFailedFrom_ = std::min(store.divisionsFailedFrom_, store.divisionsBegun_);
      }
      store.divisionEnded_.notify_all();
    }
  } endDivision{*this, begun, failed};
  try {
    DivisionBody body;
    std::vector<int32> pendingFree;
    // The last segment that the division's own usage table counts as used.
    int32 divisionHighest = 0;
    std::unique_lock<std::mutex> deltaLock;
    {
      SegmentWriterLock lock(segmentWriter_);
      segmentWriter_.SetCheckPointFlag();
      const bool first = positionOfLastCheckPoint_.segId == 0;
      if (!first && !forceDivision_ && !map_.IsDirty()) {
        segmentWriter_.ResetFlushUnitWriter(cpid_);
        return false;
      }
      body.root = map_.WriteDirty();
      const SegmentWriter::CloseResult end = segmentWriter_.CloseAndMarkTail();
      body.numCheckPoints = first ? numCheckPoints_ : numCheckPoints_ + 1;
      body.cpid = first ? cpid_ : newCpid;  // the first interval keeps the all-zero id
      body.lastCheckPoint = SegmentLocation{end.position.segId, end.position.offset};
      segmentWriter_.ResetFlushUnitWriter(body.cpid);
      segmentWriter_.ResetHighestEntered();
      ++divisionsBegun_;
      begun = true;
      sut_.PrepareCheckPoint();
      body.sut = sut_.Serialise();
      divisionHighest = sut_.HighestSegmentInUse();
      body.mssn = mssn_;
      body.numTransactions = numTransactions_;
      pendingFree = sut_.TakePendingFree();
      ChooseSegmentsForCleaner();
      if (validateSUTDuringCheckPoint) ValidateSUT();
      deltaLock = segmentWriter_.WriteAllAtCheckPoint(body.numCheckPoints, body.cpid);
    }
    // Transactions append the new interval from here on; the lazy writer
    // writes it too unless delta files are kept.
    rootBlock_.CommitDivision(body);
    deltas_.PublishDelta();
    if (deltaLock.owns_lock()) deltaLock.unlock();

    SegmentWriterLock lock(segmentWriter_);
    segmentWriter_.SetCheckPointFlag();
    positionOfLastCheckPoint_ = body.lastCheckPoint;
    cpid_ = body.cpid;
    numCheckPoints_ = body.numCheckPoints;
    forceDivision_ = false;
    // The file keeps what the division counts as live, even where the new
    // interval has emptied it since: until those transactions are durable
    // a crash recovers the division's table and map. Segments the new
    // interval entered may count as empty: they stay too.
    const int32 highest =
        std::max({divisionHighest, sut_.HighestSegmentInUse(), segmentWriter_.GetHighestEntered()});
    ras_->SetSize(kRootBlockSize + static_cast<int64>(highest) * GetSegmentSize());
    sut_.ReleasePendingFree(pendingFree);
    return true;
  } catch (...) {
    // The division in force is the previous one; nothing written since may
    // be reported as durable.
    failure_.RecordCurrent();
    failed = true;
    throw;
  }
}

void LSS::WaitForDivision(int64 begun) {
  {
    std::unique_lock lock(divisionMutex_);
    divisionEnded_.wait(lock, [&] { return divisionsEnded_ >= begun; });
    if (begun < divisionsFailedFrom_) return;
  }
  failure_.Rethrow();
}

void LSS::ChooseSegmentsForCleaner() {
  std::vector<int32> chosen =
      ChooseSegmentsToClean(GetSegmentSize(), cleanerUtilisationPercent, sut_.GetNumSegments(),
                            segmentWriter_.GetCurrentSegId(), [this](int32 id) { return sut_.GetUtilisation(id); });
  std::lock_guard lock(cleanerMutex_);
  cleanerQueue_.assign(chosen.begin(), chosen.end());
}

namespace {

// Sums the live bytes of a segment: the packets that the map locates where
// they lie.
class ValidationVisitor final : public ILogRecordVisitor {
 public:
  explicit ValidationVisitor(RPM7& map) : map_(map) {}
  void VisitPacket(const PacketView& p) override {
    if (map_.Locate(p.seid) == p.location) sum_ += p.LiveSize();
  }
  int64 Sum() const { return sum_; }

 private:
  RPM7& map_;
  int64 sum_ = 0;
};

}  // namespace

void LSS::ValidateSUT() {
  const int32 segSize = GetSegmentSize();
  const int32 sector = ras_->GetSectorSize();
  for (int32 id = 1; id < sut_.GetNumSegments(); ++id) {
    const int32 utilisation = sut_.GetUtilisation(id);
    if (utilisation <= 0) continue;
    ValidationVisitor visitor(map_);
    {
      const PinnedSegment segment = cache_.PinSegment(id);
      ForEachValidFlushUnit(segment.Data(), segSize, sector, [&](int32 offset, const FlushUnitHeader& h) {
        ParseLogRecords(segment.Data(), id, offset, h, visitor, true);
        return true;
      });
    }
    if (visitor.Sum() != utilisation) {
      {
        Tracer t;
        t << "**** ERROR : Seg ";
        WriteHex8(t, static_cast<uint32>(id));
        t << " Sum of sizes of live segments = ";
        WriteHex8(t, static_cast<uint32>(visitor.Sum()));
        t << " != ";
        WriteHex8(t, static_cast<uint32>(utilisation));
        t << "\n";
      }
      ReportAssertionFailure("0", "CheckPoint", 91);
    }
  }
}

}  // namespace orvo
