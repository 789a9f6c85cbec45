// In-memory segment buffers and the bounded cache that shares them between
// readers, the log writer, recovery and the cleaner.
//
// A buffer is pinned while someone uses it; unpinned buffers wait in a
// least-recently-released list and are recycled for other segments when the
// cache is full. Segments are read outside the cache mutex, one at a time;
// other threads wanting a segment that is loading wait for it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ovUtils/BasicTypes.h"

namespace orvo {

class BackgroundFailure;
class IRAS;
class PinnedSegment;

class SegmentBuffer {
 public:
  int32 GetId() const { return id_; }
  octet* Data() { return data_; }
  const octet* Data() const { return data_; }
  // Bytes of the segment that hold closed flush units.
  int32 GetFill() const { return fill_; }
  void SetFill(int32 fill) { fill_ = fill; }
  // The bytes from the segment's start that may be read: all of them in a
  // buffer the log writer fills, else those of the flush units that a walk
  // of the contents read from the file found sound (each valid, with its
  // CRC, the next one right after it). A packet that reaches past them lies
  // in damaged bytes or in none of the log.
  int32 GetReadable() const { return readable_; }

 private:
  friend class SegmentCache;
  SegmentBuffer(int32 id, octet* data) : id_(id), data_(data) {}

  int32 id_;
  octet* data_;  // segmentSize bytes from the store's AllocBuffer, zeroed when made
  int32 fill_ = 0;
  int32 readable_ = 0;
  int32 pins_ = 1;
  SegmentBuffer* prev_ = nullptr;  // links of the unpinned list
  SegmentBuffer* next_ = nullptr;
  bool loading_ = false;
  bool loaded_ = false;    // holds the segment's file contents or new log bytes
  bool orphaned_ = false;  // left the map while pinned: freed at its last release
};

class SegmentCache {
 public:
  static constexpr int32 kDefaultCapacity = 32;

  SegmentCache(IRAS& ras, int32 segmentSize, BackgroundFailure& failure);
  // Traces every buffer still pinned.
  ~SegmentCache();
  SegmentCache(const SegmentCache&) = delete;
  SegmentCache& operator=(const SegmentCache&) = delete;

  // Before the first buffer is made.
  void SetSegmentSize(int32 segmentSize) { segmentSize_ = segmentSize; }
  // Takes effect at the next buffer request; nothing is evicted at once.
  void SetMaxNumSegmentsInCache(int32 n);

  // A pinned buffer holding the segment's file contents. Waits while every
  // buffer is pinned, or without waitForBuffer returns null then (a segment
  // that is not in the cache lies whole in the file). A read error is
  // recorded as the store's background failure and raised.
  SegmentBuffer* GetSegment(int32 segId, bool waitForBuffer = true);
  // The segment's buffer, pinned, when the cache holds its contents now;
  // otherwise null, and nothing is read.
  SegmentBuffer* FindSegment(int32 segId);
  // A pinned buffer for a segment about to be written from offset 0 (nothing
  // is read; all of it is readable), or null when every buffer is pinned.
  SegmentBuffer* GetNewSegment(int32 segId);
  // As GetNewSegment, waiting until a buffer is released.
  SegmentBuffer* WaitNewSegment(int32 segId);
  void ReleaseSegment(SegmentBuffer* buffer);
  // Takes a segment's file contents read elsewhere (the opening's log
  // reader, which checked them), so that its first user, the log writer,
  // does not read it again. Waits for a buffer.
  void AdoptSegment(int32 segId, const octet* bytes);
  // The log writer goes on in a loaded buffer: all of it becomes readable.
  void MarkWriting(SegmentBuffer* buffer);

  // The same, scoped: the pin goes with the PinnedSegment.
  PinnedSegment PinSegment(int32 segId, bool waitForBuffer = true);
  PinnedSegment PinIfCached(int32 segId);

  int32 GetNumBuffers();
  int32 GetNumUnpinned();

 private:
  SegmentBuffer* ObtainLocked(int32 segId);  // a pinned buffer for segId, or null
  SegmentBuffer* NewSegmentLocked(int32 segId);
  void Unlink(SegmentBuffer* b);
  void Destroy(SegmentBuffer* b);
  void Load(SegmentBuffer* b);

  IRAS& ras_;
  int32 segmentSize_;
  BackgroundFailure& failure_;
  std::mutex mutex_;
  int32 capacity_ = kDefaultCapacity;
  SegmentBuffer* lruHead_ = nullptr;  // least recently released
  SegmentBuffer* lruTail_ = nullptr;
  int32 numUnpinned_ = 0;
  std::condition_variable released_;  // a buffer went to the unpinned list
  std::condition_variable loadEnded_;
  std::unordered_map<int32, SegmentBuffer*> map_;
  std::vector<SegmentBuffer*> orphans_;
  std::mutex loadMutex_;
};

// A buffer pinned in a cache until the guard goes or lets it go. Empty when
// the cache had no buffer to give.
class PinnedSegment {
 public:
  PinnedSegment() = default;
  // Takes over the pin of buffer (null: empty).
  PinnedSegment(SegmentCache& cache, SegmentBuffer* buffer) : cache_(&cache), buffer_(buffer) {}
  PinnedSegment(PinnedSegment&& other) noexcept
      : cache_(other.cache_), buffer_(std::exchange(other.buffer_, nullptr)) {}
  PinnedSegment& operator=(PinnedSegment&& other) noexcept {
    if (this != &other) {
      Release();
      cache_ = other.cache_;
      buffer_ = std::exchange(other.buffer_, nullptr);
    }
    return *this;
  }
  ~PinnedSegment() { Release(); }

  explicit operator bool() const { return buffer_ != nullptr; }
  SegmentBuffer* Get() const { return buffer_; }
  const octet* Data() const { return buffer_->Data(); }
  void Release() {
    if (buffer_ != nullptr) cache_->ReleaseSegment(std::exchange(buffer_, nullptr));
  }

 private:
  SegmentCache* cache_ = nullptr;
  SegmentBuffer* buffer_ = nullptr;
};

inline PinnedSegment SegmentCache::PinSegment(int32 segId, bool waitForBuffer) {
  return {*this, GetSegment(segId, waitForBuffer)};
}

inline PinnedSegment SegmentCache::PinIfCached(int32 segId) { return {*this, FindSegment(segId)}; }

}  // namespace orvo
