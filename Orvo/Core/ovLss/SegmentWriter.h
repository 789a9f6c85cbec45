// The tail of the log. Records are appended to the current segment buffer,
// framed into flush units; a full segment goes to the write queue, which the
// lazy writer thread writes to the file, and the lazy flusher writes the
// unfinished tail at a fixed period.
//
// Lock order: segment writer mutex, then the queue mutex or the cache; the
// write mutex, then the queue mutex, then the cache. A flush never holds the
// segment writer mutex while writing.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "ovLss/LssFormat.h"
#include "ovLss/StoreThreads.h"

namespace orvo {

class BackgroundFailure;
class DeltaFileWriter;
class IRAS;
class SegmentBuffer;
class SegmentCache;
class SegmentUsageTable;
struct LssSettings;

// Where the log continues: the flush-unit header values and the place.
struct LogPosition {
  Guid cpid;
  int32 fsn = 1;
  int32 segId = 0;
  int32 offset = 0;
  int32 nextSegId = 0;
};

// Room that callers make sure of before they append a record.
inline constexpr int32 kRoomForElementPacket = 37;
inline constexpr int32 kRoomForMapPacket = 29;
inline constexpr int32 kRoomForCommit = 17;
inline constexpr int32 kRoomForDelete = 9;

class SegmentWriter {
 public:
  struct Parts {
    IRAS& ras;
    SegmentCache& cache;
    SegmentUsageTable& sut;
    DeltaFileWriter& deltas;
    BackgroundFailure& failure;
    WaitClock& clock;  // of the lazy writer and the lazy flusher
  };
  // wakeCheckPointer is called when enough segments have been filled since
  // the last check point.
  SegmentWriter(Parts parts, const LssSettings& settings, std::function<void()> wakeCheckPointer);
  ~SegmentWriter();
  SegmentWriter(const SegmentWriter&) = delete;
  SegmentWriter& operator=(const SegmentWriter&) = delete;

  // The segment size of the file, before Start.
  void SetSegmentSize(int32 segmentSize) { segmentSize_ = segmentSize; }

  // Starts the log at a position (an existing store) or, without one, at
  // offset 0 of a newly allocated segment with the all-zero cpid; starts the
  // lazy writer and, unless readOnly, the lazy flusher.
  void Start(const std::optional<LogPosition>& position, bool readOnly = false);
  // Stops the threads, drops the queue and the current segment and the
  // reservations of the current and next segments.
  void Close();
  bool IsOpen() const { return open_; }

  // The segment writer mutex, which a transaction holds from its opening to
  // its close. Unlocking the outermost level wakes the check-pointer after
  // numSegmentsPerCheckPoint filled segments (unless a check point held it).
  void Lock();
  void Unlock();
  // Marks the current holder as a check point: its filled segments do not count.
  void SetCheckPointFlag() { checkPointFlag_ = true; }

  // Appending (with the mutex held). Callers check the room they need first.
  int32 GetCurrentSegId() const { return segId_; }
  int32 GetWriteOffset() const { return write_; }
  int32 GetRoomLeft() const { return segmentSize_ - write_; }
  octet* GetWritePointer();
  SegmentBuffer* GetCurrentBuffer() { return current_; }
  void Advance(int32 n) { write_ += n; }
  // Takes the write offset back (a packet that must move to the next segment).
  void CutBackTo(int32 offset) { write_ = offset; }
  // Moves to the next segment when fewer than n bytes are left.
  void EnsureRoom(int32 n);
  void MoveToNextSegment();

  struct CloseResult {
    LogPosition position;  // the end of the log
    bool segmentFull = false;
    bool closed = false;   // false when the open flush unit was empty
  };
  CloseResult CloseFlushUnit();
  // The check point's new cpid (fsn 1 again), also written into the header
  // of the flush unit now open.
  void ResetFlushUnitWriter(const Guid& cpid);
  // Closes the open flush unit and marks the tail to be written (the first
  // step of a flush; needs the mutex).
  CloseResult CloseAndMarkTail();

  // Writes the tail of the log to the file, synchronously.
  void Flush();
  // Writes every queued segment and the marked tail; raises the store's
  // background failure. The check point's form also ends the delta file of
  // the interval that it ends (the check point publishes it once its
  // division is durable) and, when the store keeps delta files, returns the
  // write mutex held: no flush unit of the new interval may reach a delta
  // file before the division that makes it readable is durable. Without
  // delta files the returned lock is empty, and the lazy writer goes on
  // writing the new interval while the check point syncs.
  void WriteAll();
  [[nodiscard]] std::unique_lock<std::mutex> WriteAllAtCheckPoint(int32 numCheckPoints, const Guid& newCpid);

  int32 GetFilledSegments() const { return filled_; }

  // The highest segment the log has entered since the last
  // ResetHighestEntered (with the mutex held): a check point that lets
  // transactions run while it syncs must not cut the file below the new
  // interval's segments, which the usage table may count as empty.
  void ResetHighestEntered() { highestEntered_ = std::max(segId_, nextSegId_); }
  int32 GetHighestEntered() const { return highestEntered_; }

 private:
  void OpenFlushUnit(int32 offset);
  bool CloseFlushUnitInner();
  // Queued segments are written in runs of up to this many, one request.
  static constexpr int32 kMaxWriteRun = 16;
  // Writes [from, to) of each buffer, the buffers lying one after another in
  // the file; a failure is recorded as the store's background failure.
  void WriteRanges(SegmentBuffer* const* buffers, const int32* from, const int32* to, int32 count);
  void WriteRange(SegmentBuffer* b, int32 from, int32 to);
  // Takes from the front of the queue the segments that one request can write.
  int32 TakeRun(std::deque<SegmentBuffer*>& queue, SegmentBuffer** run);
  // Writes a run taken from the queue and releases its buffers.
  void WriteQueued(SegmentBuffer* const* run, int32 n);
  void DrainQueue();  // the lazy writer's body
  void WriteAllLocked();

  Parts parts_;
  const LssSettings& settings_;
  std::function<void()> wakeCheckPointer_;
  int32 segmentSize_;
  int32 sectorSize_;
  bool open_ = false;

  // The segment writer mutex and what it guards.
  std::recursive_mutex mutex_;
  int32 depth_ = 0;
  bool checkPointFlag_ = false;
  int32 filled_ = 0;

  // The flush-unit writer.
  Guid cpid_;
  int32 nextFsn_ = 1;
  int32 nextSegId_ = 0;
  SegmentBuffer* current_ = nullptr;
  int32 segId_ = 0;
  int32 start_ = 0;
  int32 write_ = 0;
  int32 highestEntered_ = 0;

  // The write queue.
  std::mutex queueMutex_;
  std::deque<SegmentBuffer*> queue_;
  SegmentBuffer* partial_ = nullptr;
  int32 partialOffset_ = 0;
  std::mutex writeMutex_;
  int32 writtenSegId_ = 0;  // the part of that segment known to be in the file
  int32 writtenOffset_ = 0;

  EventThread lazyWriter_;
  PeriodicThread lazyFlusher_;
};

// Holds the segment writer mutex for a scope.
class SegmentWriterLock {
 public:
  explicit SegmentWriterLock(SegmentWriter& w) : w_(w) { w_.Lock(); }
  ~SegmentWriterLock() { w_.Unlock(); }
  SegmentWriterLock(const SegmentWriterLock&) = delete;
  SegmentWriterLock& operator=(const SegmentWriterLock&) = delete;

 private:
  SegmentWriter& w_;
};

}  // namespace orvo
