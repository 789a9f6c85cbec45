/*
 * Keeps the live bytes and the reservations of each segment and derives from them which segments
 * may be written again. A segment that has neither goes to the pending list; the caller takes that
 * list with TakePendingFree and returns it through ReleasePendingFree, and only then can
 * AllocateSegment hand the segment out. The counts live in a small table stored whole in the
 * check-point record or in a large one paged in segments of the file, and current_ points at the
 * one in force. PrepareCheckPoint has to run before Serialise, so that the record names pages
 * already written. One mutex guards all of it.
 */
#include "ovLss/SegmentUsageTable.h"

#include <algorithm>
#include <cstring>

#include "ovLss/LssBytes.h"
#include "ovLss/RAS.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Trace.h"

namespace orvo {

using namespace lss;

namespace {

[[noreturn]] void ThrowBadTable() { throw CorruptLSSException("LSS is corrupt : Bad segment usage table"); }

// The small table: its entries travel inside the check-point record, so it does no file I/O. The
// index is not checked here; SegmentUsageTable checks ids or loops within the table's size.
class SmallSUT final : public ISUT {
 public:
  void Save(SutRecord& out) override {
    out.isSmall = true;
    out.utilisation = entries_;
  }
  void Load(const SutRecord& in) override { entries_ = in.utilisation; }
  int32 GetUtilisation(int32 segId) override { return entries_[static_cast<std::size_t>(segId)]; }
  void SetUtilisation(int32 segId, int32 u) override { entries_[static_cast<std::size_t>(segId)] = u; }
  int32 GetNumSegments() override { return static_cast<int32>(entries_.size()); }
  void AddSegment() override { entries_.push_back(0); }
  void Clear() { entries_.clear(); }

 private:
  std::vector<int32> entries_;
};

}  // namespace

// The large table: pages of segmentSize / 4 entries, each page a whole
// segment of the file, read on first use and written at check points.
class LargeSUT final : public ISUT {
 public:
  LargeSUT(IRAS& ras, std::map<int32, int32>& reservations, int32 segmentSize)
      : ras_(ras), reservations_(reservations), perPage_(SutEntriesPerPage(segmentSize)), segmentSize_(segmentSize) {}
  ~LargeSUT() override {
    for (Page& p : pages_) ras_.FreeBuffer(p.data);
  }

  // Only the segment ids of the pages are recorded. A page not yet written would be saved as id 0,
  // which Load rejects.
  void Save(SutRecord& out) override {
    out.isSmall = false;
    out.numSegments = numSegments_;
    out.pageSegIds.clear();
    for (const Page& p : pages_) out.pageSegIds.push_back(p.segId);
  }
  void Load(const SutRecord& in) override {
    // All ids are checked before the first reservation is taken, so a rejected record leaves the
    // shared reservations as they were.
    for (int32 id : in.pageSegIds)
      if (id < 1 || id >= in.numSegments) ThrowBadTable();
    numSegments_ = in.numSegments;
    for (int32 id : in.pageSegIds) {
      pages_.push_back({id, nullptr, false});
      // The reservation keeps a page's segment off the free list even while its own utilisation is
      // zero.
      ++reservations_[id];
    }
  }
  int32 GetUtilisation(int32 segId) override { return LoadInt32(Entry(segId)); }
  // Entry loads the page first if needed, so that the other entries of the page are kept when it
  // is written back whole.
  void SetUtilisation(int32 segId, int32 u) override {
    StoreInt32(Entry(segId), u);
    pages_[static_cast<std::size_t>(segId / perPage_)].dirty = true;
  }
  int32 GetNumSegments() override { return numSegments_; }
  void AddSegment() override {
    // The count has just filled the existing pages. The new page starts zeroed, which gives its
    // segments no live bytes, and dirty because it has no place in the file yet. Having its data
    // from the start, it is not read from segment 0.
    if (numSegments_ % perPage_ == 0) pages_.push_back({0, NewPageBuffer(), true});
    ++numSegments_;
  }

  // Writes each changed page to a newly allocated segment.
  template <class Allocate, class Release>
  void WriteDirtyPages(Allocate&& allocate, Release&& release) {
    for (Page& p : pages_) {
      if (!p.dirty) continue;
      if (p.segId != 0) release(p.segId);
      p.segId = allocate();
      ras_.Write(p.data, SegmentFileOffset(p.segId, segmentSize_), segmentSize_);
      p.dirty = false;
    }
  }
  int32 HighestPageSegment() const {
    int32 highest = 0;
    for (const Page& p : pages_) highest = std::max(highest, p.segId);
    return highest;
  }
  // The pages' reservations, dropped when the table is destroyed.
  void DropPageReservations() {
    for (Page& p : pages_) {
      auto it = reservations_.find(p.segId);
      if (it != reservations_.end() && --it->second == 0) reservations_.erase(it);
    }
  }

 private:
  struct Page {
    int32 segId;  // 0 until first written
    octet* data;  // null until loaded
    bool dirty;
  };

  octet* NewPageBuffer() { return static_cast<octet*>(ras_.AllocBuffer(segmentSize_)); }

  // With 4096-byte segments a page holds 1024 entries, so segment 1030 is entry 6 of page 1, at
  // byte 24. The pointer refers into the page's buffer.
  octet* Entry(int32 segId) {
    Page& p = pages_[static_cast<std::size_t>(segId / perPage_)];
    if (!p.data) {
      octet* data = NewPageBuffer();
      try {
        ras_.Read(data, SegmentFileOffset(p.segId, segmentSize_), segmentSize_);
        for (int32 i = 0; i < perPage_; ++i) {
          int32 u = LoadInt32(data + 4 * i);
          // No segment can hold more live bytes than its size, so an entry outside that range
          // means a damaged page.
          if (u < 0 || u > segmentSize_) ThrowBadTable();
        }
      } catch (...) {
        ras_.FreeBuffer(data);
        throw;
      }
      // Set only after every entry has passed, so a failed read or check leaves the page unloaded
      // and the next access tries again.
      p.data = data;
    }
    return p.data + 4 * (segId % perPage_);
  }

  IRAS& ras_;
  std::map<int32, int32>& reservations_;
  int32 perPage_;
  int32 segmentSize_;
  std::vector<Page> pages_;
  int32 numSegments_ = 0;
};

SegmentUsageTable::SegmentUsageTable(IRAS& ras, int32 segmentSize)
    : ras_(ras), segmentSize_(segmentSize), small_(std::make_unique<SmallSUT>()) {
  current_ = small_.get();
}

SegmentUsageTable::~SegmentUsageTable() {
  // Takes off the table's own page reservations first, or the check below would report them as
  // left over.
  if (large_) large_->DropPageReservations();
  // Segments keep their entry once reserved (readers reserve and release
  // the same few all the time): only counts above zero are left over.
  if (std::all_of(reservations_.begin(), reservations_.end(), [](const auto& r) { return r.second == 0; })) return;
  Tracer t;
  t.WriteCStr("*** ERROR: Reservations = {");
  const char* sep = "";
  for (auto [id, count] : reservations_) {
    if (count == 0) continue;
    t.WriteCStr(sep);
    t.WriteInt32(id);
    t.Put(':');
    t.WriteInt32(count);
    sep = ", ";
  }
  t.WriteCStr("}\n");
}

void SegmentUsageTable::SetSegmentSize(int32 segmentSize) {
  std::lock_guard lock(mutex_);
  segmentSize_ = segmentSize;
}

// The caller holds mutex_. Id 0 has an entry but names no segment, so it is refused too.
void SegmentUsageTable::CheckSegId(int32 segId) {
  if (segId < 1 || segId >= current_->GetNumSegments())
    throw CorruptLSSException("LSS is corrupt : Segment id out of range");
}

int32 SegmentUsageTable::Reservations(int32 segId) const {
  auto it = reservations_.find(segId);
  return it == reservations_.end() ? 0 : it->second;
}

// Emptied segments wait in pendingFree_ rather than free_, because the last check point may still
// refer to them. The same id can be added more than once; ReleasePendingFree removes the repeats.
void SegmentUsageTable::AppendIfEmpty(int32 segId) {
  if (current_->GetUtilisation(segId) == 0 && Reservations(segId) == 0) pendingFree_.push_back(segId);
}

void SegmentUsageTable::AddUtilisation(int32 segId, int32 delta) {
  std::lock_guard lock(mutex_);
  CheckSegId(segId);
  totalLiveBytes_ += delta;
  current_->SetUtilisation(segId, current_->GetUtilisation(segId) + delta);
  // A zero delta cannot have emptied the segment, so it adds nothing to the pending list.
  if (delta != 0) AppendIfEmpty(segId);
}

int32 SegmentUsageTable::GetUtilisation(int32 segId) {
  std::lock_guard lock(mutex_);
  CheckSegId(segId);
  return current_->GetUtilisation(segId);
}

int32 SegmentUsageTable::GetNumSegments() {
  std::lock_guard lock(mutex_);
  return current_->GetNumSegments();
}

int64 SegmentUsageTable::GetTotalLiveBytes() {
  std::lock_guard lock(mutex_);
  return totalLiveBytes_;
}

int32 SegmentUsageTable::AllocateSegment() {
  std::lock_guard lock(mutex_);
  return AllocateLocked();
}

// The caller holds mutex_. free_ is kept in ascending order, so the lowest free id goes first and
// the table grows only when none is free. On an empty table the first call adds entries 0 and 1
// and returns 1.
int32 SegmentUsageTable::AllocateLocked() {
  int32 id;
  if (!free_.empty()) {
    id = free_.front();
    free_.pop_front();
  } else {
    if (current_->GetNumSegments() == 0) current_->AddSegment();  // id 0 names no segment
    id = current_->GetNumSegments();
    current_->AddSegment();
  }
  // The new segment has no live bytes yet, so this reservation is what keeps it from counting as
  // free. The caller gives it back with Unreserve.
  ++reservations_[id];
  return id;
}

void SegmentUsageTable::Reserve(int32 segId) {
  std::lock_guard lock(mutex_);
  ++reservations_[segId];
}

// The caller holds mutex_. A release without a matching reservation is ignored.
void SegmentUsageTable::Release(int32 segId) {
  auto it = reservations_.find(segId);
  if (it == reservations_.end() || it->second == 0) return;
  // The entry stays at zero, so that the next reservation of the segment
  // allocates nothing.
  if (--it->second > 0) return;
  // Reserve accepts any id, so one outside the table is left out here instead of being looked up.
  if (segId >= 1 && segId < current_->GetNumSegments()) AppendIfEmpty(segId);
}

void SegmentUsageTable::Unreserve(int32 segId) {
  std::lock_guard lock(mutex_);
  Release(segId);
}

int32 SegmentUsageTable::GetReservations(int32 segId) {
  std::lock_guard lock(mutex_);
  return Reservations(segId);
}

void SegmentUsageTable::ReserveInUse(int32 segId) {
  std::lock_guard lock(mutex_);
  // The log only names segments that the table had handed out, so an id far
  // beyond both the table and the file is damage, not a reason to grow.
  int64 segmentsInFile = (ras_.GetSize() - kRootBlockSize) / segmentSize_ + 1;
  // For a file holding the root block and 5 whole segments, segmentsInFile is 6; with 4 entries in
  // the table, ids up to 7 pass and 8 is refused.
  if (segId < 1 || segId > std::max<int64>(current_->GetNumSegments(), segmentsInFile) + 1)
    throw CorruptLSSException("LSS is corrupt : Segment id out of range");
  if (current_->GetNumSegments() == 0) current_->AddSegment();
  // With 4 entries (ids 0 to 3) and segId 6, this adds 4, 5 and 6 and puts 4 and 5 on the free
  // list.
  while (current_->GetNumSegments() <= segId) {
    int32 added = current_->GetNumSegments();
    current_->AddSegment();
    if (added != segId) free_.push_back(added);
  }
  // The loaded table may have counted this segment as free; left on the list, it could be handed
  // out while the log uses it.
  auto it = std::find(free_.begin(), free_.end(), segId);
  if (it != free_.end()) free_.erase(it);
  ++reservations_[segId];
}

SutRecord SegmentUsageTable::Serialise() {
  std::lock_guard lock(mutex_);
  SutRecord r;
  r.totalLiveBytes = totalLiveBytes_;
  current_->Save(r);
  return r;
}

void SegmentUsageTable::Deserialise(const SutRecord& record) {
  std::lock_guard lock(mutex_);
  totalLiveBytes_ = record.totalLiveBytes;
  if (record.isSmall) {
    small_->Load(record);
    current_ = small_.get();
  } else {
    large_ = std::make_unique<LargeSUT>(ras_, reservations_, segmentSize_);
    large_->Load(record);
    current_ = large_.get();
  }
  // Has to follow Load, whose page reservations keep the large table's own segments off the list.
  RebuildFreeList();
}

void SegmentUsageTable::RebuildFreeList() {
  free_.clear();
  pendingFree_.clear();
  // On a large table this reads the pages that hold these ids, so a damaged page already raises
  // while the record is loaded.
  for (int32 id = 1, n = current_->GetNumSegments(); id < n; ++id)
    if (current_->GetUtilisation(id) == 0 && Reservations(id) == 0) free_.push_back(id);
}

bool SegmentUsageTable::IsLarge() {
  std::lock_guard lock(mutex_);
  return current_ == large_.get();
}

void SegmentUsageTable::PrepareCheckPoint() {
  std::unique_lock lock(mutex_);
  // Each entry counts four bytes, so 1000 segments are measured as 4021 against the limit. This
  // method does not change back to the small table.
  if (current_ == small_.get() && int64(small_->GetNumSegments()) * 4 + 21 > kMaxSmallRecordSize) {
    {
      Tracer t;
      t.WriteCStr("Changing over to large SUT\n");
    }
    auto large = std::make_unique<LargeSUT>(ras_, reservations_, segmentSize_);
    int32 n = small_->GetNumSegments();
    // The entries are added first because SetUtilisation needs their pages. The small table stays
    // in force until the copy is complete, so a failed allocation loses no counts.
    for (int32 id = 0; id < n; ++id) large->AddSegment();
    for (int32 id = 1; id < n; ++id) large->SetUtilisation(id, small_->GetUtilisation(id));
    static_cast<SmallSUT*>(small_.get())->Clear();
    large_ = std::move(large);
    current_ = large_.get();
  }
  // The small table has nothing to write, as its entries go into the record.
  if (current_ != large_.get()) return;
  // A page's old segment stays reserved by the old division until the new
  // one is written; it becomes pending free like any emptied segment.
  large_->WriteDirtyPages([&] { return AllocateLocked(); }, [&](int32 old) { Release(old); });
}

std::vector<int32> SegmentUsageTable::TakePendingFree() {
  std::lock_guard lock(mutex_);
  std::vector<int32> out;
  // The swap leaves an empty list, so segments that empty from now on wait for the next round.
  out.swap(pendingFree_);
  return out;
}

void SegmentUsageTable::ReleasePendingFree(const std::vector<int32>& segIds) {
  std::lock_guard lock(mutex_);
  // A segment may have emptied twice since the last check point, or be in
  // use again: it must not be handed out twice, nor while in use.
  for (int32 id : segIds)
    if (current_->GetUtilisation(id) == 0 && Reservations(id) == 0) free_.push_back(id);
  // With 3 already free and 5, 3, 5 coming in, sorting gives 3, 3, 5, 5 and the next step leaves 3
  // and 5. Sorting also keeps allocation starting from the lowest id.
  std::sort(free_.begin(), free_.end());
  free_.erase(std::unique(free_.begin(), free_.end()), free_.end());
}

int32 SegmentUsageTable::HighestSegmentInUse() {
  std::lock_guard lock(mutex_);
  // The scan goes down from the last id and need not pass the highest page segment, which is in
  // use. If segments 9 and 8 are empty and unreserved and 7 has live bytes, the result is 7; an
  // empty table gives 0.
  int32 a = current_ == large_.get() ? large_->HighestPageSegment() : 0;
  int32 i = current_->GetNumSegments() - 1;
  while (i > a && current_->GetUtilisation(i) <= 0 && Reservations(i) == 0) --i;
  return std::max(i, 0);
}

std::vector<int32> SegmentUsageTable::GetFreeList() {
  std::lock_guard lock(mutex_);
  return std::vector<int32>(free_.begin(), free_.end());
}

std::vector<int32> SegmentUsageTable::GetPendingFreeList() {
  std::lock_guard lock(mutex_);
  return pendingFree_;
}

}  // namespace orvo
