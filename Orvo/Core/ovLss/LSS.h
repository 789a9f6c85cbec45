// The log-structured store: one file of a root block and segments, through
// which every serial element is written to the tail of the log and read
// back through the packet map.
//
// Lock order: the segment writer mutex (held by a transaction from its
// opening to its close), then the packet map, then the segment usage table,
// then the segment cache and its loading, then the file. Readers never take
// the segment writer mutex, so they run beside a transaction and see every
// packet it has finished, committed or not.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ovLss/BackgroundFailure.h"
#include "ovLss/DeltaFileWriter.h"
#include "ovLss/FileScan.h"
#include "ovLss/LogStructuredStore.h"
#include "ovLss/LssSettings.h"
#include "ovLss/LssTxn.h"
#include "ovLss/PacketMap.h"
#include "ovLss/RootBlockFile.h"
#include "ovLss/SegmentCache.h"
#include "ovLss/SegmentUsageTable.h"
#include "ovLss/SegmentWriter.h"
#include "ovLss/SerialElements.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

class IRAS;
class LogReader;
struct FlushUnitHeader;
struct LssDumpView;

class LSS final : public ILogStructuredStore, public LssSettings, private IPacketMapStore {
 public:
  // Over an empty random-access store a new store is made (createdNew
  // true). The store owns ras from the start, also when construction raises;
  // of the environment it takes the clock and the delta files' calls.
  LSS(std::unique_ptr<IRAS> ras, const char* deltasDirPath, bool& createdNew, bool rawDevice,
      const LssSettings& settings, bool readOnly, const LssEnvironment& environment = {});

  // --- ILogStructuredStore ---
  void Close() override;
  void SetMaxNumSegmentsInCache(int32 n) override;
  int32 GetMSSN() override { return mssn_; }
  uint32 AllocateSeidHigh() override;
  Seid AllocateSeid(uint32 seidHigh) override;
  bool ReserveSeid(uint32 seidLow, uint32 seidHigh) override;
  uint32 GetNextSeidLow(uint32 seidHigh) override;
  bool AllocateSeidNear(uint32& seidLow, uint32 seidHigh) override;
  void GetSeidLows(std::vector<uint32>& out, uint32 seidHigh) override;
  bool SerialElementExists(uint32 seidLow, uint32 seidHigh) override;
  ICloseableInputStream* ReadSerialElement(uint32 seidLow, uint32 seidHigh) override;
  IContiguousSerialElement* ReadContiguousSerialElement(uint32 seidLow, uint32 seidHigh) override;
  ILssTransaction* OpenTransaction() override;
  void Reserved13() override {}
  bool Reserved14() override { return false; }
  void GetStats(LssStats& stats) override;
  void Dump(LssStats& stats, TextWriter& w, const LssDumpOptions& options) override;
  bool GetChildSeids(std::vector<Seid>& out, uint32 seidLow, uint32 seidHigh, bool all) override;
  bool DumpRPMNode(uint32 seidLow, uint32 seidHigh, TextWriter& w) override;

  // --- The parts, for the store's own classes ---
  SegmentWriter& GetSegmentWriter() { return segmentWriter_; }
  RPM7& GetPacketMap() { return map_; }
  SegmentUsageTable& GetSegmentUsage() { return sut_; }
  SegmentCache& GetSegmentCache() { return cache_; }
  SeidUse& GetSeidUse() { return seidUse_; }
  IRAS& GetRAS() { return *ras_; }
  int32 GetSegmentSize() const { return sut_.GetSegmentSize(); }
  bool IsReadOnly() const { return readOnly_; }
  int64 GetNumTransactions() const { return numTransactions_; }
  // Raises the first failure of a background thread, if any.
  void RethrowBackgroundFailure() { failure_.Rethrow(); }
  BackgroundFailure& GetBackgroundFailure() { return failure_; }
  // Makes everything written so far durable; a failure becomes the store's
  // background failure.
  void Sync();
  // The divisions begun so far (read with the segment writer mutex held): a
  // flush unit appended now belongs to the interval of the last one, which
  // is readable after a crash only once that division is durable.
  int64 GetDivisionsBegun() const { return divisionsBegun_; }
  // Waits until the division numbered `begun` is durable or its check point
  // has failed; raises the store's failure then. Called without the segment
  // writer mutex, which the check point takes again at its end.
  void WaitForDivision(int64 begun);

  // --- Check points, recovery and cleaning ---
  // Writes the changed part of the packet map and a new division; false
  // when nothing changed since the last check point. A failure becomes the
  // store's background failure.
  bool CheckPoint();
  // One round of the segment cleaner: at most 0.2 s of copying the live
  // packets of the segments the last check point chose, then the packet map
  // drops nodes not used recently. Raises nothing: a failure becomes the
  // store's background failure.
  void CleanerRound();
  // Ends a cleaner round in progress early (the cleaner thread is stopping).
  void StopCleaner() { stopCleaner_ = true; }
  // What creating, opening and recovery reported.
  xstring GetRecoveryLog() { return recoveryLog_.ToXString(); }
  // What the opening had to mend before the store could be used (a damaged
  // root block division or graceful-shutdown mark), in a few words; empty
  // when nothing.
  const std::string& GetOpenRepair() const { return openRepair_; }
  int32 GetNumCheckPoints() const { return numCheckPoints_; }
  SegmentLocation GetPositionOfLastCheckPoint() const { return positionOfLastCheckPoint_; }

  // Removes the chain of packets of an element from the packet map and
  // gives back their live bytes; false when the seid has no packet. A
  // packet's size and chain come from the packet map when it knows them,
  // else from its header. The caller holds the segment writer mutex.
  bool DeleteChain(Seid seid);
  // Append a deletion record, and a commit record with the next
  // transaction number; the caller holds the segment writer mutex.
  void AppendDelete(Seid seid);
  void AppendCommit();

  // Pins the packet of a seid (located through the packet map) and checks
  // its header; false (out untouched) when the seid has no packet.
  bool PinPacket(Seid seid, PinnedPacket& out);

 private:
  ~LSS();

  friend class RecoveryLogRecordVisitor;

  // The parts and counters that the statistics and the dump read.
  LssDumpView DumpView(const xstring& recoveryLog);

  void Create();
  void Open();
  // Starts "Lazy CheckPointer", the segment writer with "Lazy Writer" and
  // "Lazy Flusher", then "Lazy Cleaner"; a read-only store gets the segment
  // writer alone, without threads.
  void StartThreads(const std::optional<LogPosition>& position);
  void StopCleanerAndCheckPointer();
  // Stops and joins every thread of the store (also after a failed start).
  void StopThreads();
  // Walks the flush units before the check point in its segment; returns
  // the next segment id they name (0 when there are none).
  int32 CheckCheckPointSegment(SegmentLocation cp, LogReader& reader);
  int32 NextSegIdAtCheckPoint(SegmentLocation cp, LogReader& reader);
  void CheckNextSegId(int32 next, int32 segId, int32 segmentsEntered);
  // Where the log after position ends and how many transactions it
  // commits, read as the recovery scan reads it, changing nothing.
  struct LogEnd {
    SegmentLocation end;   // past the last unit (position when there is none)
    int32 nextSegId = 0;   // the segment the log goes on in after end's
    int64 commits = 0;
    int32 segments = 0;    // segments left behind
    int32 nextFsn = 0;     // the fsn a unit at end would carry
    int64 firstTransaction = -1;  // the number its first commit carries (-1: none, or the older form)
    // Whether the last unit's last record is a packet of the packet map, as
    // the last unit before a check point's place ends (a replay's walk).
    bool endsWithMapNodes = false;
  };
  // entered: the segments a log before it entered that the segment usage
  // table does not count yet (the interval in force, not yet replayed, for
  // a later interval that follows it).
  LogEnd FindLogEnd(const LogPosition& position, LogReader& reader, int32 entered = 0);
  // A sound flush unit at offset of the segment: one the opening's
  // whole-file read found there (its CRC computed once), else one whose
  // check passes now.
  bool SoundUnitIn(const octet* segment, int32 segId, int32 offset, FlushUnitHeader& out);
  // Replays the log after the check point; moves position to the end of the
  // last committed transaction and returns the delta-file bytes to keep.
  // With closed, a later check point ended the interval: every unit of it
  // is kept and position moves past the last one. The units go to the delta
  // file only at ApplyDeltaSteps. end, when given, receives where the walk
  // of the log ended.
  int64 RecoveryScan(LogPosition& position, LogReader& reader, bool closed = false, LogEnd* end = nullptr);
  template <class Unit>
  LogEnd WalkLog(const LogPosition& position, LogReader& reader, bool logUnits, Unit&& unit, int32 entered = 0);
  // What the log after the interval of the division in force shows of a
  // later check point: the first flush unit of another interval (fsn 1,
  // another cpid) where that interval ends, vouched for by the transaction
  // numbers of its commits (or, where those cannot tell, by the damaged
  // division's own cpid).
  struct LaterInterval {
    bool found = false;
    Guid cpid;
    SegmentLocation place;   // where its first unit lies: the later check point's place
    int32 nextSegId = 0;     // what that unit names as the segment after its own
    int32 numCheckPoints = 0;
    // The damaged division's mssn where the log confirms its body (its cpid,
    // check point place and counts), else none.
    std::optional<int32> confirmedMssn;
  };
  LaterInterval FindLaterInterval(const RootBlock& rb, const LogPosition& position, LogReader& reader);
  // The opening of a store whose newer division fails its check, with the
  // later interval the log shows: replays the older division's interval
  // whole, then the later one as after a crash. Returns the delta-file
  // bytes to keep; end receives where the walk of the later one ended.
  int64 ReplayThroughLaterInterval(const RootBlock& rb, const LaterInterval& later, LogPosition& position,
                                   LogReader& reader, LogEnd& end);
  // What the opening found of the store when it read the file whole.
  struct Opening {
    const FileUnits* found = nullptr;
    char inForce = 'B';  // the division in force and the other one
    char other = 'A';
    bool otherFailed = false;
    bool crashed = false;     // the store was not closed in order
    bool replay = false;      // the log after the check point is replayed
    bool numbersTell = true;  // its division counts transactions, so commits carry their numbers
    // What the body of the division that fails its check counts, where it
    // reads and its sequence copies agree on a number above the one in
    // force: a newer division may have counted that many (only ever a
    // reason to refuse, never one to open).
    std::optional<int64> otherCounts;
    LaterInterval later;
  };
  // Decides from every sound unit of the file, once the log has been
  // replayed (in memory) to `end`, whether the store holds every committed
  // transaction the file carries: raises CorruptLSSException (nothing
  // written) when it does not and the store may not open without them;
  // else says what was not kept and gives the units that carry transaction
  // numbers the store does not hold, which the opening makes unreadable
  // before it writes anything else.
  struct Decision {
    std::vector<FoundUnit> dropped;
    // The interval after the one in force is the newest, its first units
    // damaged: a later check point closed the replayed interval.
    bool closedByLater = false;
  };
  Decision DecideFromFile(const Opening& o, const LogEnd& end, LogReader& reader);
  // Whether a later interval's first unit (fsn 1, another cpid) lies where
  // the last sound unit of the interval cpid ends: a check point followed
  // it.
  bool FollowedByCheckPoint(const FileUnits& found, const Guid& cpid, LogReader& reader);
  // Every packet the map holds must lie in the sound flush units at the
  // start of its segment, where a read finds it.
  void CheckLivePackets(const FileUnits& found);
  // A file that grows in steps has a length that only growth or a check
  // point's cut gives it, and holds what its division in force counts as
  // live: any other length is a cut.
  void CheckFileLength(const RootBlock& rb);
  // Makes the flush units unreadable (their first sector zeroed), in the
  // order of their transaction numbers; false when there were none.
  bool MakeUnreadable(std::vector<FoundUnit> units);
  // Where the walk of the log with cpid ended at a unit that it should have
  // read on (its cpid or the fsn due, a size that fits) but that fails its
  // CRC: a torn write or damage. None when it ended otherwise.
  std::optional<SegmentLocation> UnsoundUnitAtEnd(const LogEnd& end, const Guid& cpid, LogReader& reader);
  // Delta-file work of the opening, done only once every check of the
  // opening has passed: the interval the writer is in, the replayed units,
  // the end of an interval that a later check point closed.
  struct DeltaStep {
    enum class EKind { Interval, Append, Finish } kind;
    SegmentLocation at;  // Append: the unit
    int32 length = 0;
    int32 numCheckPoints = 0;  // Interval
    Guid cpid;                 // Interval: its cpid; Finish: the next interval's
  };
  // Publishes what a crash left of the interval before the last check
  // point, does the steps and cuts the replayed interval's file to keep.
  void ApplyDeltaSteps(LogReader& reader, int64 keep);
  // What the opening mended, for GetOpenRepair.
  void AddOpenRepair(const char* what);
  // An mssn computed in a wider type, kept within its 32 bits.
  static int32 SaturatingMssn(int64 v) { return static_cast<int32>(std::min<int64>(v, INT32_MAX)); }
  // Reads the flush unit at a place of the log; false when there is none
  // that is valid (or the place is a segment's end).
  bool ValidUnitAt(SegmentLocation at, LogReader& reader, FlushUnitHeader& out);
  void CountRecoveredTransaction() { ++numTransactions_; }
  void ChooseSegmentsForCleaner();
  void CleanSegment(int32 segId);
  // Traces the segments whose utilisation differs from their live packets.
  void ValidateSUT();
  // Registers a reader of the seid; false when its element is being
  // deleted, and ProgrammingErrorException whenWriting when it is being
  // written.
  bool BeginRead(Seid seid, const char* whenWriting);
  // Begins a read of seid and pins the head packet of its chain; false
  // (nothing held) when the element is absent or being deleted. On true the
  // read and the pins are the caller's.
  bool BeginReadAtHead(Seid seid, const char* whenWriting, ElementRead& read, PinnedPacket& head);
  // A packet location read from the file must name a segment of the store.
  void CheckLocation(SegmentLocation at);
  // The header and next-packet seid of a packet that a deletion removes
  // (no payload); from the cache, or from the file alone.
  PacketView ReadHeaderForDelete(SegmentLocation at);
  PacketView ReadHeaderFromFile(SegmentLocation at);

  // --- IPacketMapStore ---
  int32 LoadNodePacket(SegmentLocation at, Seid seid, int32 level, RpmNodeRecord& out) override;
  void AddUtilisation(int32 segId, int32 delta) override;
  void ReserveSegment(int32 segId) override;
  SegmentLocation AppendNodePacket(Seid seid, const octet* payload, int32 size) override;

  SeidUse seidUse_;
  std::unique_ptr<IRAS> ras_;
  bool rawDevice_;
  // While an opening that read the file whole runs: what it found (the
  // packet map's nodes are read without their whole segment).
  const FileUnits* opening_ = nullptr;
  std::vector<DeltaStep> deltaSteps_;
  // Set by a recovery scan that did not close its interval, for the
  // opening's scope: applies what follows the last commit (as a later check
  // point's division held it), moves the position past the interval's last
  // unit and gives the delta-file bytes to keep more.
  std::function<int64()> closeReplayedInterval_;
  int64 numTransactions_ = 0;
  int32 mssn_ = 0;
  BackgroundFailure failure_;
  SegmentUsageTable sut_;
  SegmentCache cache_;
  DeltaFileWriter deltas_;
  SegmentWriter segmentWriter_;
  LssTxn txn_;
  // The last packet whose header a deletion read from the file (guarded by
  // the segment writer mutex, which deletions hold).
  struct UncachedDelete {
    int32 segId = 0;
    int32 liveSize = 0;
  } lastUncachedDelete_;
  RPM7 map_;
  bool readOnly_;

  StringTextWriter recoveryLog_;
  std::string openRepair_;
  RootBlockFile rootBlock_;
  std::mutex checkPointMutex_;
  // A check point's division is written without the segment writer mutex,
  // so that transactions go on appending while it syncs; a durable
  // transaction appended meanwhile waits for it before it returns.
  int64 divisionsBegun_ = 0;  // guarded by the segment writer mutex
  std::mutex divisionMutex_;
  std::condition_variable divisionEnded_;
  int64 divisionsEnded_ = 0;  // durable or failed; guarded by divisionMutex_
  int64 divisionsFailedFrom_ = INT64_MAX;  // the first that failed; guarded by divisionMutex_
  Guid cpid_;  // all zero until the second check point
  int32 numCheckPoints_ = 0;
  SegmentLocation positionOfLastCheckPoint_;
  bool forceDivision_ = false;  // mssn_ changed: the next check point writes a division
  // Whether the division in force counts transactions, so that replayed
  // commits carry the numbers due.
  bool commitNumbersTell_ = true;
  std::mutex cleanerMutex_;
  std::deque<int32> cleanerQueue_;
  std::atomic<bool> stopCleaner_{false};

  // The store's own lazy threads; the segment writer owns the lazy writer
  // and the lazy flusher. Declared last, so that they are destroyed (and
  // stopped) before anything they use.
  EventThread checkPointer_;
  PeriodicThread cleaner_;
};

}  // namespace orvo
