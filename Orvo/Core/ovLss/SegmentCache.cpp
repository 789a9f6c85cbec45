/*
 * Hands out pinned, segment-sized buffers looked up by segment id, and reads a segment through the
 * IRAS when its contents are not held yet. The map, the pin counts and the unpinned list change
 * only under mutex_, while file reads run outside it under loadMutex_. A buffer is in the unpinned
 * list exactly while its pin count is zero, and only such a buffer can be recycled. Each pin
 * handed out must therefore come back through ReleaseSegment.
 */
#include "ovLss/SegmentCache.h"

#include <algorithm>
#include <cstring>

#include "ovLss/BackgroundFailure.h"
#include "ovLss/LogRecords.h"
#include "ovLss/LssFormat.h"
#include "ovLss/RAS.h"
#include "ovUtils/Trace.h"

namespace orvo {

SegmentCache::SegmentCache(IRAS& ras, int32 segmentSize, BackgroundFailure& failure)
    : ras_(ras), segmentSize_(segmentSize), failure_(failure) {}

SegmentCache::~SegmentCache() {
  auto destroy = [&](SegmentBuffer* b) {
    if (b->pins_ != 0) {
      Tracer t;
      t.WriteCStr("*** Error : destructing segment ");
      t.WriteInt32(b->id_);
      t.WriteCStr(" with access count = ");
      t.WriteInt32(b->pins_);
      t.Put('\n');
    }
    Destroy(b);
  };
  // Unpinned buffers are still in the map, so the map and the orphans together reach each buffer
  // once.
  for (auto& [id, b] : map_) destroy(b);
  for (SegmentBuffer* b : orphans_) destroy(b);
}

void SegmentCache::SetMaxNumSegmentsInCache(int32 n) {
  std::lock_guard lock(mutex_);
  capacity_ = std::max(n, 1);
}

// The caller holds mutex_ and b is in the list. A missing neighbour means that b is at that end,
// so the head or tail moves instead.
void SegmentCache::Unlink(SegmentBuffer* b) {
  (b->prev_ ? b->prev_->next_ : lruHead_) = b->next_;
  (b->next_ ? b->next_->prev_ : lruTail_) = b->prev_;
  b->prev_ = b->next_ = nullptr;
  --numUnpinned_;
}

void SegmentCache::Destroy(SegmentBuffer* b) {
  ras_.FreeBuffer(b->data_);
  delete b;
}

// The caller holds mutex_ and has found no map entry for segId. The buffer comes back with one pin
// and marked as not loaded.
SegmentBuffer* SegmentCache::ObtainLocked(int32 segId) {
  SegmentBuffer* b;
  if (static_cast<int64>(map_.size()) < capacity_) {
    b = new SegmentBuffer(segId, static_cast<octet*>(ras_.AllocBuffer(segmentSize_)));
  } else {
    if (!lruHead_) return nullptr;
    b = lruHead_;
    Unlink(b);
    map_.erase(b->id_);
    b->id_ = segId;
    b->pins_ = 1;
    b->fill_ = 0;
    b->readable_ = 0;
    b->loading_ = false;
    b->loaded_ = false;
    // After the limit was lowered, one recycled buffer is not enough: going from 32 buffers to a
    // limit of 8, this frees unpinned ones until 7 are left, and the entry added below makes 8.
    while (static_cast<int64>(map_.size()) >= capacity_ && lruHead_) {
      SegmentBuffer* extra = lruHead_;
      Unlink(extra);
      map_.erase(extra->id_);
      Destroy(extra);
    }
  }
  map_[segId] = b;
  return b;
}

SegmentBuffer* SegmentCache::GetSegment(int32 segId, bool waitForBuffer) {
  std::unique_lock lock(mutex_);
  SegmentBuffer* b = nullptr;
  for (;;) {
    if (!b) {
      auto it = map_.find(segId);
      if (it != map_.end()) {
        b = it->second;
        if (b->pins_++ == 0) Unlink(b);
      } else if (!(b = ObtainLocked(segId))) {
        if (!waitForBuffer) return nullptr;
        // The lock is dropped while waiting, so the lookup starts again: another thread may have
        // brought this segment in.
        released_.wait(lock);
        continue;
      }
    }
    if (b->loading_) {
      // The pin taken above keeps b from being recycled during the wait. If that load fails, one
      // of the waiters finds loaded_ still false and reads the segment itself.
      loadEnded_.wait(lock);
      continue;
    }
    if (b->loaded_) return b;
    b->loading_ = true;  // new, or an earlier load failed: read it now
    break;
  }
  lock.unlock();
  Load(b);
  return b;
}

SegmentBuffer* SegmentCache::FindSegment(int32 segId) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(segId);
  if (it == map_.end()) return nullptr;
  SegmentBuffer* b = it->second;
  if (!b->loaded_ || b->loading_) return nullptr;
  if (b->pins_++ == 0) Unlink(b);
  return b;
}

void SegmentCache::Load(SegmentBuffer* b) {
  int32 readable = 0;
  try {
    std::lock_guard load(loadMutex_);
    ras_.Read(b->data_, SegmentFileOffset(b->id_, segmentSize_), segmentSize_);
    readable = SoundFlushUnitsEnd(b->data_, segmentSize_, ras_.GetSectorSize());
  } catch (...) {
    failure_.RecordCurrent();
    {
      std::lock_guard lock(mutex_);
      b->loading_ = false;  // not loaded: the next user reads it again
    }
    loadEnded_.notify_all();
    // Gives back the pin that GetSegment took for its caller, who gets the exception instead of a
    // buffer. It comes last because b may be recycled or freed from here on.
    ReleaseSegment(b);
    throw;
  }
  {
    std::lock_guard lock(mutex_);
    b->loading_ = false;
    b->loaded_ = true;
    b->readable_ = readable;
  }
  loadEnded_.notify_all();
}

SegmentBuffer* SegmentCache::NewSegmentLocked(int32 segId) {
  auto it = map_.find(segId);
  if (it != map_.end()) {
    SegmentBuffer* b = it->second;
    // No pin also means no load under way, because a loading thread holds one.
    if (b->pins_ == 0) {
      Unlink(b);
      b->pins_ = 1;
      b->fill_ = 0;
      b->loaded_ = true;
      b->readable_ = segmentSize_;
      return b;
    }
    // Someone still reads the segment's old contents: leave that copy to
    // them and give the writer a buffer of its own.
    b->orphaned_ = true;
    map_.erase(it);
    orphans_.push_back(b);
  }
  SegmentBuffer* b = ObtainLocked(segId);
  if (b) {
    b->loaded_ = true;  // its contents are what the writer puts there
    b->readable_ = segmentSize_;
  }
  return b;
}

SegmentBuffer* SegmentCache::GetNewSegment(int32 segId) {
  std::lock_guard lock(mutex_);
  return NewSegmentLocked(segId);
}

SegmentBuffer* SegmentCache::WaitNewSegment(int32 segId) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (SegmentBuffer* b = NewSegmentLocked(segId)) return b;
    released_.wait(lock);
  }
}

void SegmentCache::AdoptSegment(int32 segId, const octet* bytes) {
  SegmentBuffer* b = WaitNewSegment(segId);
  std::memcpy(b->data_, bytes, static_cast<size_t>(segmentSize_));
  ReleaseSegment(b);
}

void SegmentCache::MarkWriting(SegmentBuffer* b) {
  std::lock_guard lock(mutex_);
  b->readable_ = segmentSize_;
}

void SegmentCache::ReleaseSegment(SegmentBuffer* b) {
  {
    std::lock_guard lock(mutex_);
    if (--b->pins_ > 0) return;
    if (b->orphaned_) {
      // An orphan has already left the map, so it is freed rather than offered for another
      // segment, and waiters need no wake-up.
      orphans_.erase(std::find(orphans_.begin(), orphans_.end(), b));
      Destroy(b);
      return;
    }
    b->prev_ = lruTail_;
    (lruTail_ ? lruTail_->next_ : lruHead_) = b;
    lruTail_ = b;
    ++numUnpinned_;
  }
  released_.notify_all();
}

int32 SegmentCache::GetNumBuffers() {
  std::lock_guard lock(mutex_);
  return static_cast<int32>(map_.size());
}

int32 SegmentCache::GetNumUnpinned() {
  std::lock_guard lock(mutex_);
  return numUnpinned_;
}

}  // namespace orvo
