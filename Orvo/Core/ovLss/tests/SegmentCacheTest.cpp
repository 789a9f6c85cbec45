/*
 * Tests the cache that hands out pinned segment buffers to readers and to the log writer. The
 * fixture fills a simulated file so that a segment's bytes tell its id, wraps it to count reads
 * and inject errors, and puts the cache on top. A buffer from GetSegment or GetNewSegment stays
 * pinned until ReleaseSegment, so the tests pair each successful get with a release. Counting
 * reads shows whether a request was served from memory or from the file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/BackgroundFailure.h"
#include "ovLss/CrashSimRAS.h"
#include "ovLss/FaultRAS.h"
#include "ovLss/LogRecords.h"
#include "ovLss/LssBytes.h"
#include "ovLss/LssFormat.h"
#include "ovLss/SegmentCache.h"
#include "ovUtils/testing/Waits.h"

namespace orvo {
namespace {

using test::FileErrorOf;
using namespace std::chrono_literals;

using test::kSegSize;

class CacheTest : public ::testing::Test {
 protected:
  CacheTest() {
    // Segment s holds the byte s everywhere.
    auto* sim = new CrashSimRAS;
    // The 40 segments are more than the default capacity, which lets a test ask for one that
    // cannot fit. They are written to the simulator directly, before the wrapper exists, so they
    // do not show up in its counts.
    std::vector<octet> seg(kSegSize);
    for (int32 s = 1; s <= 40; ++s) {
      std::fill(seg.begin(), seg.end(), static_cast<octet>(s));
      sim->Write(seg.data(), SegmentFileOffset(s, kSegSize), kSegSize);
    }
    ras_ = std::make_unique<FaultRAS>(std::unique_ptr<IRAS>(sim), "cache.lss");
    cache_ = std::make_unique<SegmentCache>(*ras_, kSegSize, failure_);
  }
  int64 Reads() { return ras_->GetCount(FaultRAS::EOp::Read); }

  // Members are destroyed in reverse order, so the cache goes first, while the file and the
  // failure record it was given still exist.
  std::unique_ptr<FaultRAS> ras_;
  BackgroundFailure failure_;
  std::unique_ptr<SegmentCache> cache_;
};

// Both requests return the same buffer and hold a pin each, hence the two releases. The read count
// stays 1 even after the last pin is gone, because an unpinned buffer keeps its contents until it
// is recycled.
TEST_F(CacheTest, SharesOneBufferPerSegment) {
  SegmentBuffer* a = cache_->GetSegment(3);
  SegmentBuffer* b = cache_->GetSegment(3);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Data()[0], 3);
  EXPECT_EQ(a->Data()[kSegSize - 1], 3);
  EXPECT_EQ(Reads(), 1);
  cache_->ReleaseSegment(a);
  cache_->ReleaseSegment(b);
  SegmentBuffer* c = cache_->GetSegment(3);  // unpinned, still cached
  EXPECT_EQ(c, a);
  EXPECT_EQ(Reads(), 1);
  cache_->ReleaseSegment(c);
  EXPECT_EQ(cache_->GetNumBuffers(), 1);
}

TEST_F(CacheTest, NewSegmentsAreZeroedAndNeverRead) {
  SegmentBuffer* b = cache_->GetNewSegment(5);
  ASSERT_NE(b, nullptr);
  for (int32 i = 0; i < kSegSize; ++i) ASSERT_EQ(b->Data()[i], 0);
  EXPECT_EQ(Reads(), 0);
  b->Data()[0] = 0xAB;  // what the writer puts there is what readers see
  SegmentBuffer* r = cache_->GetSegment(5);
  EXPECT_EQ(r, b);
  EXPECT_EQ(r->Data()[0], 0xAB);
  EXPECT_EQ(Reads(), 0);
  cache_->ReleaseSegment(r);
  cache_->ReleaseSegment(b);
}

// What a load may hand to readers: the sound flush units from the segment's
// start, up to the first that is not (here a damaged one, with a sound one
// after it). A buffer the log writer fills is readable whole.
TEST_F(CacheTest, ALoadedSegmentIsReadableUpToItsFirstUnsoundFlushUnit) {
  // With 512-byte sectors, 600 data bytes and a header take 1024 bytes, so the four units start at
  // 0, 1024, 2048 and 3072.
  std::vector<octet> seg(kSegSize, 0);
  int32 offset = 0;
  std::vector<int32> starts;
  for (int32 fsn = 1; fsn <= 4; ++fsn) {
    starts.push_back(offset);
    FlushUnitHeader h;
    h.fsn = fsn;
    h.size = 600;
    h.nextSegId = 6;
    EncodeFlushUnitHeader(seg.data() + offset, h);
    std::fill_n(seg.data() + offset + kFlushUnitHeaderSize, h.size, static_cast<octet>(fsn));
    // The CRC comes last, since it is computed from the finished header and data. It goes into the
    // first four bytes of the unit.
    lss::StoreUInt32(seg.data() + offset, FlushUnitCrc(seg.data() + offset, h.size));
    offset += PaddedFlushUnitLength(h.size, kSectorSize);
  }
  // Byte 100 of the third unit lies within its header and data, not in the padding, so the CRC no
  // longer matches. Readable bytes therefore end at 2048, even though the fourth unit is sound.
  seg[static_cast<std::size_t>(starts[2] + 100)] ^= 0x73;
  ras_->Write(seg.data(), SegmentFileOffset(5, kSegSize), kSegSize);

  SegmentBuffer* loaded = cache_->GetSegment(5);
  EXPECT_EQ(loaded->GetReadable(), starts[2]);
  cache_->ReleaseSegment(loaded);
  SegmentBuffer* other = cache_->GetSegment(6);  // no flush unit at all
  EXPECT_EQ(other->GetReadable(), 0);
  cache_->ReleaseSegment(other);
  SegmentBuffer* written = cache_->GetNewSegment(5);
  EXPECT_EQ(written->GetReadable(), kSegSize);
  cache_->ReleaseSegment(written);
}

// While a reader still pins the old contents, GetNewSegment must give the writer a different
// buffer. From then on the id stands for the new one, and releasing the old buffer must not change
// that.
TEST_F(CacheTest, AWriterNeverSharesABufferWithAReaderOfTheOldContents) {
  SegmentBuffer* old = cache_->GetSegment(6);
  SegmentBuffer* fresh = cache_->GetNewSegment(6);
  EXPECT_NE(old, fresh);
  EXPECT_EQ(old->Data()[0], 6);
  EXPECT_EQ(fresh->GetFill(), 0);
  cache_->ReleaseSegment(old);  // the orphaned copy goes
  SegmentBuffer* again = cache_->GetSegment(6);
  EXPECT_EQ(again, fresh);
  cache_->ReleaseSegment(again);
  cache_->ReleaseSegment(fresh);
}

TEST_F(CacheTest, ARequestBeyondTheCapacityWaitsForARelease) {
  std::vector<SegmentBuffer*> pinned;
  for (int32 s = 1; s <= SegmentCache::kDefaultCapacity; ++s) pinned.push_back(cache_->GetSegment(s));
  // GetNewSegment does not wait when every buffer is pinned: it returns null. GetSegment, called
  // from the thread below, blocks instead.
  EXPECT_EQ(cache_->GetNewSegment(33), nullptr);

  std::atomic<SegmentBuffer*> got{nullptr};
  std::atomic<pid_t> tid{0};
  std::thread t([&] {
    tid = test::ThreadId();
    got = cache_->GetSegment(33);
  });
  EXPECT_TRUE(test::WaitUntil([&] { return tid != 0; }));
  // Without this wait, the check for null could pass merely because the thread had not yet reached
  // the cache.
  EXPECT_TRUE(test::WaitUntilBlockedOn(tid, *cache_));
  EXPECT_EQ(got.load(), nullptr);
  cache_->ReleaseSegment(pinned[4]);  // segment 5
  t.join();
  ASSERT_NE(got.load(), nullptr);
  EXPECT_EQ(got.load(), pinned[4]);  // recycled
  EXPECT_EQ(got.load()->Data()[0], 33);
  EXPECT_EQ(cache_->GetNumBuffers(), SegmentCache::kDefaultCapacity);
  // The pin on segment 5 was given up above; this slot now stands for the thread's pin on segment
  // 33, which the loop releases with the others.
  pinned[4] = got;
  for (SegmentBuffer* b : pinned) cache_->ReleaseSegment(b);
}

TEST_F(CacheTest, LoweringTheCapacityShrinksTheCacheAsBuffersAreRecycled) {
  for (int32 s = 1; s <= 8; ++s) cache_->ReleaseSegment(cache_->GetSegment(s));
  // Lowering the limit frees nothing by itself, so eight buffers remain. Segment 20 is not cached,
  // and its load drops the surplus until three are left.
  cache_->SetMaxNumSegmentsInCache(3);
  EXPECT_EQ(cache_->GetNumBuffers(), 8);
  cache_->ReleaseSegment(cache_->GetSegment(20));
  EXPECT_EQ(cache_->GetNumBuffers(), 3);
}

TEST_F(CacheTest, AFailedLoadIsRecordedAndNotKept) {
  ras_->FailAt(FaultRAS::EOp::Read, 1, EIO);
  EXPECT_EQ(FileErrorOf([&] { cache_->GetSegment(9); }), EIO);
  EXPECT_TRUE(failure_.HasFailed());
  EXPECT_EQ(FileErrorOf([&] { failure_.Rethrow(); }), EIO);
  // The failed load leaves its buffer unpinned, so the caller has nothing to release. The buffer
  // must not pass for segment 9, or the next request would return bytes that were never read.
  EXPECT_EQ(cache_->GetNumUnpinned(), 1);
  SegmentBuffer* b = cache_->GetSegment(9);  // read again, not the stale buffer
  EXPECT_EQ(Reads(), 2);
  EXPECT_EQ(b->Data()[100], 9);
  cache_->ReleaseSegment(b);
}

// Whether the threads overlap or run one after another, there is one read: late ones find the
// buffer cached, and overlapping ones wait for the load in progress.
TEST_F(CacheTest, ConcurrentReadersOfOneSegmentShareOneLoad) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      SegmentBuffer* b = cache_->GetSegment(12);
      good += b->Data()[kSegSize / 2] == 12;
      cache_->ReleaseSegment(b);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 8);
  EXPECT_EQ(Reads(), 1);
}

}  // namespace
}  // namespace orvo
