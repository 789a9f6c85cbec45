// The segment usage table: the live bytes of every segment, which segments
// are reserved (in use by the log writer, a reader or a table page), which
// are free, and which became empty since the last check point and may be
// reused only after the next one.
//
// The table starts small, as one vector saved inside the division, and
// changes over for good to a large form, whose pages are whole segments of
// their own, once the vector would make the division too big.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ovLss/LssFormat.h"

namespace orvo {

class IRAS;

// The table's two forms.
class ISUT {
 public:
  virtual ~ISUT() = default;
  virtual void Save(SutRecord& out) = 0;
  virtual void Load(const SutRecord& in) = 0;
  virtual int32 GetUtilisation(int32 segId) = 0;
  virtual void SetUtilisation(int32 segId, int32 utilisation) = 0;
  virtual int32 GetNumSegments() = 0;
  virtual void AddSegment() = 0;
};

class SegmentUsageTable {
 public:
  SegmentUsageTable(IRAS& ras, int32 segmentSize);
  // Traces "*** ERROR: Reservations = " when reservations remain.
  ~SegmentUsageTable();
  SegmentUsageTable(const SegmentUsageTable&) = delete;
  SegmentUsageTable& operator=(const SegmentUsageTable&) = delete;

  // The segment size of the file (an existing file's own size wins over the
  // settings). Only before anything else is done with the table.
  void SetSegmentSize(int32 segmentSize);
  int32 GetSegmentSize() const { return segmentSize_; }

  // Adds delta live bytes to a segment; a segment whose count drops to 0 and
  // that has no reservation becomes pending free.
  void AddUtilisation(int32 segId, int32 delta);
  int32 GetUtilisation(int32 segId);
  int32 GetNumSegments();
  int64 GetTotalLiveBytes();

  // A free segment, or a new one; the result is reserved.
  int32 AllocateSegment();
  void Reserve(int32 segId);
  // Drops one reservation; an empty segment whose last one goes becomes
  // pending free.
  void Unreserve(int32 segId);
  int32 GetReservations(int32 segId);
  // Opening an existing store: takes a segment that the log uses, growing
  // the table up to it (new ids on the way become free).
  void ReserveInUse(int32 segId);

  SutRecord Serialise();
  // Loads a saved table and rebuilds the free list from it.
  void Deserialise(const SutRecord& record);
  bool IsLarge();

  // Check points: changes over to the large table when the small one has
  // grown too big, then writes every changed page to a new segment.
  void PrepareCheckPoint();
  std::vector<int32> TakePendingFree();
  // The segments become free; the free list is kept in increasing order.
  void ReleasePendingFree(const std::vector<int32>& segIds);
  // The last segment the file must keep: never below a page of the large
  // table, otherwise the highest segment with live bytes or a reservation.
  int32 HighestSegmentInUse();

  std::vector<int32> GetFreeList();
  std::vector<int32> GetPendingFreeList();

  // Small tables change over once their division record would exceed this.
  static constexpr int32 kMaxSmallRecordSize = 0x4FFF;

 private:
  void CheckSegId(int32 segId);
  int32 AllocateLocked();
  void AppendIfEmpty(int32 segId);  // to the pending-free list
  int32 Reservations(int32 segId) const;
  void Release(int32 segId);
  void RebuildFreeList();

  IRAS& ras_;
  std::mutex mutex_;
  int32 segmentSize_;
  int64 totalLiveBytes_ = 0;
  ISUT* current_;
  std::unique_ptr<ISUT> small_;
  std::unique_ptr<class LargeSUT> large_;
  std::map<int32, int32> reservations_;
  std::deque<int32> free_;
  std::vector<int32> pendingFree_;
};

// One reservation of a segment, dropped when the guard goes or lets it go.
class SegmentReservation {
 public:
  SegmentReservation() = default;
  // Takes over a reservation already made (segId 0: none).
  SegmentReservation(SegmentUsageTable& sut, int32 segId) : sut_(&sut), segId_(segId) {}
  SegmentReservation(SegmentReservation&& other) noexcept
      : sut_(other.sut_), segId_(std::exchange(other.segId_, 0)) {}
  SegmentReservation& operator=(SegmentReservation&& other) noexcept {
    if (this != &other) {
      Release();
      sut_ = other.sut_;
      segId_ = std::exchange(other.segId_, 0);
    }
    return *this;
  }
  ~SegmentReservation() { Release(); }

  int32 GetSegId() const { return segId_; }
  explicit operator bool() const { return segId_ != 0; }
  void Release() {
    if (segId_ != 0) sut_->Unreserve(std::exchange(segId_, 0));
  }

 private:
  SegmentUsageTable* sut_ = nullptr;
  int32 segId_ = 0;
};

}  // namespace orvo
