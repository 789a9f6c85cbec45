/*
 * Appends log records to the current segment buffer and gets them to the file in log order.
 * Records fill the open flush unit at write_; closing a unit stamps its size and checksum and pads
 * it to a sector. A full segment moves to queue_, while a part-filled one is only marked through
 * partial_. The lazy writer writes the queue; a flush or check point writes the queue and then the
 * marked tail, both under writeMutex_. writtenSegId_ and writtenOffset_ remember how much of the
 * tail is already written.
 */
#include "ovLss/SegmentWriter.h"

#include <algorithm>
#include <cstring>

#include "ovLss/BackgroundFailure.h"
#include "ovLss/DeltaFileWriter.h"
#include "ovLss/LogRecords.h"
#include "ovLss/LssBytes.h"
#include "ovLss/LssSettings.h"
#include "ovLss/RAS.h"
#include "ovLss/SegmentCache.h"
#include "ovLss/SegmentUsageTable.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

using namespace lss;

SegmentWriter::SegmentWriter(Parts parts, const LssSettings& settings, std::function<void()> wakeCheckPointer)
    : parts_(parts),
      settings_(settings),
      wakeCheckPointer_(std::move(wakeCheckPointer)),
      segmentSize_(settings.segmentSize),
      sectorSize_(parts.ras.GetSectorSize()),
      lazyWriter_(parts.clock),
      lazyFlusher_(parts.clock) {}

SegmentWriter::~SegmentWriter() { Close(); }

// Each flush unit header names the next segment, so the writer keeps a reservation on two
// segments. With a position the caller must have made both, since Close() drops one from each.
void SegmentWriter::Start(const std::optional<LogPosition>& position, bool readOnly) {
  int32 start = 0;
  if (position) {
    cpid_ = position->cpid;
    nextFsn_ = position->fsn;
    nextSegId_ = position->nextSegId;
    segId_ = position->segId;
    start = position->offset;
    // The bytes before the offset are part of the log.
    current_ = start == 0 ? parts_.cache.WaitNewSegment(segId_) : parts_.cache.GetSegment(segId_);
    parts_.cache.MarkWriting(current_);
  } else {
    cpid_ = Guid{};
    nextFsn_ = 1;
    segId_ = parts_.sut.AllocateSegment();
    nextSegId_ = parts_.sut.AllocateSegment();
    current_ = parts_.cache.WaitNewSegment(segId_);
  }
  current_->SetFill(start);
  OpenFlushUnit(start);
  ResetHighestEntered();
  filled_ = 0;
  // The file already holds the log up to start, so the first write of this segment begins there.
  writtenSegId_ = segId_;
  writtenOffset_ = start;
  open_ = true;
  if (readOnly) return;
  lazyWriter_.Start("Lazy Writer", [this] { DrainQueue(); });
  lazyFlusher_.Start("Lazy Flusher", settings_.flushTimeMilliSec, [this](bool woken) {
    if (woken) return;  // a segment was written: the period starts again
    try {
      Flush();
    } catch (...) {
      // Recorded as the store's background failure; its users meet it.
    }
  });
}

// The threads stop first, so that neither uses the buffers being released. Segments still queued
// are dropped unwritten. open_ lets the destructor call this again after an explicit Close().
void SegmentWriter::Close() {
  lazyWriter_.Stop();
  lazyFlusher_.Stop();
  if (!open_) return;
  {
    std::lock_guard lock(queueMutex_);
    for (SegmentBuffer* b : queue_) parts_.cache.ReleaseSegment(b);
    queue_.clear();
    partial_ = nullptr;
  }
  writtenSegId_ = writtenOffset_ = 0;
  parts_.cache.ReleaseSegment(current_);
  current_ = nullptr;
  parts_.sut.Unreserve(segId_);
  parts_.sut.Unreserve(nextSegId_);
  filled_ = 0;
  open_ = false;
}

void SegmentWriter::Lock() {
  mutex_.lock();
  ++depth_;
}

// Only the outermost level looks at filled_: with numSegmentsPerCheckPoint 8, the eighth filled
// segment resets it to 0 and sets wake. The callback runs after this level has given up the mutex.
void SegmentWriter::Unlock() {
  if (--depth_ > 0) {
    mutex_.unlock();
    return;
  }
  bool wake = false;
  if (checkPointFlag_) {
    filled_ = 0;
  } else if (filled_ >= settings_.numSegmentsPerCheckPoint) {
    filled_ = 0;
    wake = true;
  }
  checkPointFlag_ = false;
  mutex_.unlock();
  if (wake && wakeCheckPointer_) wakeCheckPointer_();
}

octet* SegmentWriter::GetWritePointer() { return current_->Data() + write_; }

void SegmentWriter::EnsureRoom(int32 n) {
  if (GetRoomLeft() < n) MoveToNextSegment();
}

void SegmentWriter::OpenFlushUnit(int32 offset) {
  FlushUnitHeader h;
  h.crc = 0xFFFFFFFFu;
  h.cpid = cpid_;
  h.fsn = nextFsn_;
  h.size = 0;
  h.nextSegId = nextSegId_;
  EncodeFlushUnitHeader(current_->Data() + offset, h);
  start_ = offset;
  write_ = offset + kFlushUnitHeaderSize;
}

bool SegmentWriter::CloseFlushUnitInner() {
  // An empty unit stays open under its fsn, so the numbers have no gaps and a second close does
  // nothing.
  if (write_ <= start_ + kFlushUnitHeaderSize) return false;
  octet* unit = current_->Data() + start_;
  int32 size = write_ - start_ - kFlushUnitHeaderSize;
  StoreInt32(unit + 24, size);
  StoreUInt32(unit, FlushUnitCrc(unit, size));
  // With 512-byte sectors, a write_ of 1000 gives an end of 1024 and 24 zeroed bytes.
  int32 end = static_cast<int32>(RoundUp(write_, sectorSize_));
  std::memset(current_->Data() + write_, 0, static_cast<std::size_t>(end - write_));  // no stale bytes in the padding
  current_->SetFill(end);
  ++nextFsn_;
  start_ = write_ = end;
  return true;
}

SegmentWriter::CloseResult SegmentWriter::CloseFlushUnit() {
  CloseResult r;
  r.closed = CloseFlushUnitInner();
  r.segmentFull = current_->GetFill() == segmentSize_;
  r.position = {cpid_, nextFsn_, segId_, start_, nextSegId_};
  if (r.closed && !r.segmentFull) OpenFlushUnit(start_);
  return r;
}

void SegmentWriter::ResetFlushUnitWriter(const Guid& cpid) {
  cpid_ = cpid;
  nextFsn_ = 1;
  if (start_ + kFlushUnitHeaderSize > segmentSize_) return;  // a full segment: no unit is open
  // OpenFlushUnit() sets write_ back to just after the header; restoring it keeps the records
  // already in the unit.
  int32 write = write_;
  OpenFlushUnit(start_);
  write_ = write;
}

// Both the new buffer and the successor are obtained before any writer state changes, so a failure
// there leaves the current segment and its open unit as they were.
void SegmentWriter::MoveToNextSegment() {
  SegmentBuffer* next = parts_.cache.WaitNewSegment(nextSegId_);
  int32 successor;
  try {
    successor = parts_.sut.AllocateSegment();
  } catch (...) {
    parts_.cache.ReleaseSegment(next);
    throw;
  }
  parts_.sut.Unreserve(segId_);
  CloseFlushUnitInner();
  SegmentBuffer* old = current_;
  current_ = next;
  segId_ = nextSegId_;
  nextSegId_ = successor;
  highestEntered_ = std::max({highestEntered_, segId_, nextSegId_});
  OpenFlushUnit(0);
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(old);
    partial_ = nullptr;
  }
  lazyWriter_.Wake();
  if (!checkPointFlag_) ++filled_;
}

// For a full segment the returned position was taken before the move and still names the end of
// the old segment. When nothing was closed, an earlier mark stays in force.
SegmentWriter::CloseResult SegmentWriter::CloseAndMarkTail() {
  CloseResult r = CloseFlushUnit();
  if (r.segmentFull) {
    MoveToNextSegment();
  } else if (r.closed) {
    std::lock_guard lock(queueMutex_);
    partial_ = current_;
    partialOffset_ = r.position.offset;
  }
  return r;
}

void SegmentWriter::WriteRanges(SegmentBuffer* const* buffers, const int32* from, const int32* to, int32 count) {
  if (parts_.failure.HasFailed()) return;  // after a failure no more log bytes are written
  try {
    ByteRange ranges[kMaxWriteRun];
    for (int32 i = 0; i < count; ++i) {
      parts_.deltas.AppendDelta(buffers[i]->Data() + from[i], to[i] - from[i]);
      ranges[i] = {buffers[i]->Data() + from[i], to[i] - from[i]};
    }
    parts_.ras.WriteGather(ranges, count, SegmentFileOffset(buffers[0]->GetId(), segmentSize_) + from[0]);
  } catch (const IException& e) {
    {
      Tracer t;
      t.WriteCStr("LW: Exception: ");
      e.Write(t);
      t.Put('\n');
    }
    parts_.failure.RecordCurrent();
  } catch (...) {
    {
      Tracer t;
      t.WriteCStr("LW: Exception: unknown\n");
    }
    parts_.failure.RecordCurrent();
  }
}

void SegmentWriter::WriteRange(SegmentBuffer* b, int32 from, int32 to) { WriteRanges(&b, &from, &to, 1); }

int32 SegmentWriter::TakeRun(std::deque<SegmentBuffer*>& queue, SegmentBuffer** run) {
  int32 n = 0;
  while (n < kMaxWriteRun && !queue.empty()) {
    SegmentBuffer* b = queue.front();
    if (n > 0) {
      // Only whole segments that follow each other in the file join a run:
      // the bytes past a segment's fill are not log bytes.
      const SegmentBuffer* last = run[n - 1];
      // Full segments 5, 6 and 7 go out as one request; 5 followed by 7 does not. A segment
      // written in part must come first, because its range starts at writtenOffset_ and would
      // leave a gap.
      if (last->GetFill() != segmentSize_ || b->GetId() != last->GetId() + 1 || b->GetId() == writtenSegId_) break;
    }
    run[n++] = b;
    queue.pop_front();
  }
  return n;
}

void SegmentWriter::WriteQueued(SegmentBuffer* const* run, int32 n) {
  // Only the first segment of a run can have been written in part already.
  int32 from[kMaxWriteRun];
  int32 to[kMaxWriteRun];
  bool any = false;
  for (int32 i = 0; i < n; ++i) {
    from[i] = run[i]->GetId() == writtenSegId_ ? writtenOffset_ : 0;
    to[i] = std::max(from[i], run[i]->GetFill());
    any = any || from[i] < to[i];
  }
  if (any) WriteRanges(run, from, to, n);
  // That segment is finished; if its id is used again later, writing must start at 0.
  writtenSegId_ = writtenOffset_ = 0;
  for (int32 i = 0; i < n; ++i) parts_.cache.ReleaseSegment(run[i]);
  lazyFlusher_.Wake();
}

void SegmentWriter::DrainQueue() {
  for (;;) {
    // Held from taking a run until it is written, so that no other thread can write later log
    // bytes first; released between runs to let a flush in.
    std::lock_guard write(writeMutex_);
    SegmentBuffer* run[kMaxWriteRun];
    int32 n;
    {
      std::lock_guard lock(queueMutex_);
      n = TakeRun(queue_, run);
    }
    if (n == 0) return;
    WriteQueued(run, n);
  }
}

void SegmentWriter::Flush() {
  {
    SegmentWriterLock lock(*this);
    CloseAndMarkTail();
  }
  WriteAll();
}

void SegmentWriter::WriteAllLocked() {
  std::deque<SegmentBuffer*> queued;
  SegmentBuffer* partial;
  int32 partialOffset;
  {
    std::lock_guard lock(queueMutex_);
    queued.swap(queue_);
    // If the log leaves this segment meanwhile, its buffer is queued but not released, as the lazy
    // writer needs writeMutex_ for that.
    partial = partial_;
    partialOffset = partialOffset_;
    partial_ = nullptr;
  }
  SegmentBuffer* run[kMaxWriteRun];
  while (int32 n = TakeRun(queued, run)) WriteQueued(run, n);
  if (partial) {
    // After a flush up to 4096, a new mark at 12288 writes only the bytes from 4096 to 12288.
    int32 from = writtenSegId_ == partial->GetId() ? writtenOffset_ : 0;
    if (from < partialOffset) WriteRange(partial, from, partialOffset);
    writtenSegId_ = partial->GetId();
    writtenOffset_ = partialOffset;
  }
}

void SegmentWriter::WriteAll() {
  std::lock_guard write(writeMutex_);
  WriteAllLocked();
  parts_.failure.Rethrow();
}

std::unique_lock<std::mutex> SegmentWriter::WriteAllAtCheckPoint(int32 numCheckPoints, const Guid& newCpid) {
  std::unique_lock write(writeMutex_);
  WriteAllLocked();
  parts_.failure.Rethrow();
  DeltaFileWriter& d = parts_.deltas;
  // Delta file 7 ends only when numCheckPoints is 8. The queue and the marked tail have been dealt
  // with by now, and a recorded failure has already been thrown.
  if (d.IsEnabled() && d.IsFileOpen() && numCheckPoints == d.GetNumber() + 1) d.EndDelta(newCpid);
  if (!d.IsEnabled()) write.unlock();
  return write;
}

}  // namespace orvo
