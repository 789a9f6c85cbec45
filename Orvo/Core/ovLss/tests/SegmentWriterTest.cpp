/*
 * Tests the writer that packs log records into flush units, fills segment buffers and has them
 * written to the file. Records are appended under SegmentWriterLock; Flush, or the writer's own
 * threads, then carry them out, and the tests decode the units back from the simulated file. A
 * fault-injecting wrapper counts and fails writes, a manual clock drives the lazy threads, and a
 * gated file makes a backlog build up. The last part follows the same bytes into delta files, one
 * for each check point interval, and checks when these are ended and renamed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/BackgroundFailure.h"
#include "ovLss/CrashSimRAS.h"
#include "ovLss/DeltaFileWriter.h"
#include "ovLss/FaultRAS.h"
#include "ovLss/LogRecords.h"
#include "ovLss/LssBytes.h"
#include "ovLss/LssSettings.h"
#include "ovLss/SegmentCache.h"
#include "ovLss/SegmentUsageTable.h"
#include "ovLss/SegmentWriter.h"
#include "ovUtils/ManualClock.h"

namespace orvo {
namespace {

using namespace lss;
using namespace std::chrono_literals;
using test::FileErrorOf;
namespace fs = std::filesystem;
using Bytes = std::vector<octet>;

using test::kSegSize;

LssSettings SmallSegments() {
  LssSettings s;
  s.segmentSize = kSegSize;
  s.flushTimeMilliSec = 3600 * 1000;  // no lazy flush unless a test asks for one
  return s;
}

// A file that cannot be opened yields no bytes, so a comparison with the expected contents or size
// also catches a missing file.
Bytes ReadFileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A segment writer over an in-memory file, with the pieces it needs.
class WriterTest : public ::testing::Test {
 protected:
  explicit WriterTest(LssSettings settings = SmallSegments(), const char* deltas = nullptr)
      : settings_(settings),
        sim_(new CrashSimRAS),
        ras_(std::unique_ptr<IRAS>(sim_), "writer.lss"),
        sut_(ras_, kSegSize),
        cache_(ras_, kSegSize, failure_),
        deltas_(deltas, kSectorSize),
        writer_({ras_, cache_, sut_, deltas_, failure_, clock_}, settings_, [this] { ++wakes_; }) {}

  // EnsureRoom must come before GetWritePointer, since it may move on to the next segment and so
  // change the pointer. The record counts as part of the open unit once Advance has been called,
  // and it stays in memory until something flushes it.
  void AppendCommit(int64 txn) {
    SegmentWriterLock lock(writer_);
    writer_.EnsureRoom(kRoomForCommit);
    EncodeCommitRecord(writer_.GetWritePointer(), {txn, 0});
    writer_.Advance(kCommitRecordSize);
  }
  // Fills the open flush unit up to `end` with one-byte records.
  void FillTo(int32 end) {
    // Works within the current segment and makes no room: `end` must lie between the write offset
    // and the segment size. A smaller value would make n negative and turn into a huge length for
    // memset.
    SegmentWriterLock lock(writer_);
    int32 n = end - writer_.GetWriteOffset();
    std::memset(writer_.GetWritePointer(), kOldCommitRecord, static_cast<std::size_t>(n));
    writer_.Advance(n);
  }
  Bytes Segment(int32 segId) {
    Bytes image = sim_->GetImage();
    // Starting from zeros lets a segment that the file does not reach, or reaches in part, read as
    // if padded with zeros, so it shows no valid units there.
    Bytes seg(kSegSize, 0);
    int64 at = SegmentFileOffset(segId, kSegSize);
    if (at < static_cast<int64>(image.size()))
      std::memcpy(seg.data(), image.data() + at, std::min<int64>(kSegSize, image.size() - at));
    return seg;
  }
  struct Unit {
    int32 offset;
    FlushUnitHeader header;
  };
  // Decodes the file image and not the cache, so records that are still in memory do not appear.
  std::vector<Unit> Units(int32 segId) {
    Bytes seg = Segment(segId);
    std::vector<Unit> units;
    ForEachValidFlushUnit(seg.data(), kSegSize, kSectorSize, [&](int32 at, const FlushUnitHeader& h) {
      units.push_back({at, h});
      return true;
    });
    return units;
  }
  int64 Writes() { return ras_.GetCount(FaultRAS::EOp::Write); }

  LssSettings settings_;
  // Declared before ras_, which takes ownership of the simulator through this pointer. The test
  // keeps the plain pointer to look at the operations and the image.
  CrashSimRAS* sim_;
  FaultRAS ras_;
  BackgroundFailure failure_;
  SegmentUsageTable sut_;
  SegmentCache cache_;
  DeltaFileWriter deltas_;
  std::atomic<int> wakes_{0};
  ManualClock clock_;  // of the lazy writer and flusher
  // Comes last because it is built from the members above. It is therefore destroyed first, while
  // the file, cache, clock and wake counter it works with are still alive.
  SegmentWriter writer_;
};

TEST_F(WriterTest, FlushUnitsAreSectorAlignedWithConsecutiveFsnsAndValidCrcs) {
  writer_.Start(std::nullopt);
  EXPECT_EQ(writer_.GetCurrentSegId(), 1);
  for (int64 txn = 0; txn < 3; ++txn) {
    AppendCommit(txn);
    writer_.Flush();
  }
  std::vector<Unit> units = Units(1);
  ASSERT_EQ(units.size(), 3u);
  // A commit record with its header fits in one sector, so the units start at 0, 512 and 1024.
  // Each names segment 2 as the next, because the successor is chosen before the current segment
  // is full.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(units[i].offset, 512 * i);
    EXPECT_EQ(units[i].header.fsn, i + 1);
    EXPECT_EQ(units[i].header.size, kCommitRecordSize);
    EXPECT_EQ(units[i].header.nextSegId, 2);
    EXPECT_EQ(units[i].header.cpid, Guid{});
  }
  // The open unit: CRC 0xFFFFFFFF and size 0 until it is closed.
  const octet* open = writer_.GetCurrentBuffer()->Data() + 1536;
  EXPECT_EQ(LoadUInt32(open), 0xFFFFFFFFu);
  // The sequence number sits at byte 20 of the header and the size at byte 24. The open unit at
  // 1536 already has its number, 4, and gets its size when it is closed.
  EXPECT_EQ(LoadInt32(open + 20), 4);
  EXPECT_EQ(LoadInt32(open + 24), 0);
  EXPECT_EQ(writer_.GetWriteOffset(), 1536 + kFlushUnitHeaderSize);
}

TEST_F(WriterTest, EachFlushWritesOnlyNewSectors) {
  writer_.Start(std::nullopt);
  AppendCommit(1);
  writer_.Flush();
  AppendCommit(2);
  writer_.Flush();
  // The second flush writes the 512 bytes of the second unit and not the first one again.
  CrashSimRAS::OpInfo last = sim_->GetOp(sim_->GetNumOps() - 1);
  EXPECT_EQ(last.offset, SegmentFileOffset(1, kSegSize) + 512);
  EXPECT_EQ(last.size, 512);
  int64 writes = Writes();
  writer_.Flush();  // nothing new
  EXPECT_EQ(Writes(), writes);
}

TEST_F(WriterTest, AUnitEndingAtTheSegmentEndContinuesAtOffsetZeroOfTheNext) {
  writer_.Start(std::nullopt);
  FillTo(kSegSize);
  writer_.Flush();
  EXPECT_EQ(writer_.GetCurrentSegId(), 2);
  AppendCommit(7);
  writer_.Flush();
  std::vector<Unit> first = Units(1), second = Units(2);
  ASSERT_EQ(first.size(), 1u);
  // One unit fills the whole segment, so its size is everything after its own header. Numbering
  // goes on across the boundary: the first unit of segment 2 has number 2.
  EXPECT_EQ(first[0].header.size, kSegSize - kFlushUnitHeaderSize);
  EXPECT_EQ(first[0].header.nextSegId, 2);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].offset, 0);
  EXPECT_EQ(second[0].header.fsn, 2);
  EXPECT_EQ(second[0].header.nextSegId, 3);
  EXPECT_EQ(sut_.GetReservations(1), 0);  // the old segment's reservation went
  EXPECT_EQ(sut_.GetReservations(3), 1);
}

TEST_F(WriterTest, EnsureRoomMovesOnOnlyWhenTooLittleIsLeft) {
  writer_.Start(std::nullopt);
  for (int32 need : {kRoomForElementPacket, kRoomForMapPacket, kRoomForCommit, kRoomForDelete}) {
    SegmentWriterLock lock(writer_);
    int32 seg = writer_.GetCurrentSegId();
    // Leaves exactly `need` bytes, which must still be enough. One byte less must move to the next
    // segment, where the write offset stands just behind the header of a new empty unit. Each
    // round thus uses up one segment, and the next starts in a fresh one.
    writer_.Advance(writer_.GetRoomLeft() - need);
    writer_.EnsureRoom(need);
    EXPECT_EQ(writer_.GetCurrentSegId(), seg);
    writer_.Advance(1);
    writer_.EnsureRoom(need);
    EXPECT_EQ(writer_.GetCurrentSegId(), seg + 1);
    EXPECT_EQ(writer_.GetWriteOffset(), kFlushUnitHeaderSize);
  }
}

TEST_F(WriterTest, FilledSegmentsWakeTheCheckPointerOnceAtTheOutermostUnlock) {
  // Set after the writer is built but before Start, so this test depends on the writer seeing the
  // changed value.
  settings_.numSegmentsPerCheckPoint = 2;
  writer_.Start(std::nullopt);
  {
    SegmentWriterLock outer(writer_);
    {
      SegmentWriterLock inner(writer_);
      writer_.MoveToNextSegment();
      writer_.MoveToNextSegment();
    }
    // Two filled segments reach the limit, but the callback must wait until the outer lock is gone
    // as well. Otherwise it would run while this thread still holds the writer.
    EXPECT_EQ(wakes_, 0);
  }
  EXPECT_EQ(wakes_, 1);
  {
    SegmentWriterLock lock(writer_);
    writer_.SetCheckPointFlag();  // a check point's segments do not count
    writer_.MoveToNextSegment();
    writer_.MoveToNextSegment();
  }
  EXPECT_EQ(wakes_, 1);
  // Four segments have been filled in all, yet the count is back at 0: the first two led to the
  // wake-up, and the two after the flag were not counted.
  EXPECT_EQ(writer_.GetFilledSegments(), 0);
}

TEST_F(WriterTest, AWriteErrorOfTheLazyWriterIsTracedRecordedAndRaisedLater) {
  test::TraceCapture trace;
  ras_.FailAt(FaultRAS::EOp::Write, 1, ENOSPC);
  writer_.Start(std::nullopt);
  FillTo(kSegSize);
  {
    SegmentWriterLock lock(writer_);
    writer_.CloseAndMarkTail();  // full: the segment goes to the lazy writer
  }
  // Both background threads wait on the clock once they have nothing to do, so two waiters mean
  // that the failed write is over and can be checked.
  ASSERT_TRUE(clock_.AwaitWaiters(2));  // the lazy writer has been at it
  ASSERT_TRUE(failure_.HasFailed());
  EXPECT_NE(trace.Text().find("LW: Exception: File error (writer.lss) : No space left on device"), std::string::npos);

  int64 writes = Writes();
  AppendCommit(1);
  // The failure happened on another thread, so it is kept and thrown at the next caller of Flush.
  // The write count below shows that the caller is stopped before touching the file.
  EXPECT_EQ(FileErrorOf([&] { writer_.Flush(); }), ENOSPC);
  EXPECT_EQ(Writes(), writes);  // nothing more reaches the file
  EXPECT_EQ(Units(1).size(), 0u);
}

// Records the gathered writes that reach it; the first one waits until the
// test opens the gate, so that the lazy writer falls behind.
class GatedRAS final : public IRAS {
 public:
  // One request as it arrived: where it starts and the length of each range in it, which shows
  // what segments were joined into it.
  struct Gather {
    int64 offset;
    std::vector<int32> sizes;
  };
  void Close() override {}
  void Read(void* buffer, int64 offset, int32 n) override { inner_.Read(buffer, offset, n); }
  // Goes through WriteGather, so that a plain write is recorded and held at the gate as well.
  void Write(const void* buffer, int64 offset, int32 n) override {
    ByteRange r{buffer, n};
    WriteGather(&r, 1, offset);
  }
  void WriteGather(const ByteRange* ranges, int32 count, int64 offset) override {
    std::unique_lock lock(mutex_);
    Gather g{offset, {}};
    for (int32 i = 0; i < count; ++i) g.sizes.push_back(ranges[i].size);
    // Recorded before the wait, so that WaitForGathers can see a request while it is still held
    // back. One condition variable serves both the count and the gate, hence notify_all:
    // notify_one might wake the wrong waiter.
    gathers_.push_back(g);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    // The lock is given up before the real write, so the test can look at the list while the write
    // runs. Once opened, the gate stays open.
    lock.unlock();
    inner_.WriteGather(ranges, count, offset);
  }
  int64 GetSize() override { return inner_.GetSize(); }
  void SetSize(int64 size) override { inner_.SetSize(size); }
  void DisableWrites() override { inner_.DisableWrites(); }
  void Sync() override {}

  void WaitForGathers(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return gathers_.size() >= n; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<Gather> Gathers() {
    std::lock_guard lock(mutex_);
    return gathers_;
  }
  CrashSimRAS& Inner() { return inner_; }

 private:
  CrashSimRAS inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  std::vector<Gather> gathers_;
};

// Segments that queue up while the lazy writer is busy go out as runs of
// whole segments that follow each other in the file, one request each; a
// segment left before it was full ends its run, since the bytes past its
// fill are not log bytes.
TEST(SegmentWriterRuns, ABacklogGoesOutAsRunsOfConsecutiveWholeSegments) {
  LssSettings settings = SmallSegments();
  GatedRAS ras;
  BackgroundFailure failure;
  SegmentUsageTable sut(ras, kSegSize);
  SegmentCache cache(ras, kSegSize, failure);
  DeltaFileWriter deltas(nullptr, kSectorSize);
  // There is no wake callback here, and real time is enough: with an hour between lazy flushes,
  // the writes come from filled segments and WriteAll.
  SegmentWriter writer({ras, cache, sut, deltas, failure, SystemWaitClock()}, settings, nullptr);
  writer.Start(std::nullopt);
  auto fill = [&](int32 end) {
    SegmentWriterLock lock(writer);
    std::memset(writer.GetWritePointer(), kOldCommitRecord, static_cast<std::size_t>(end - writer.GetWriteOffset()));
    writer.Advance(end - writer.GetWriteOffset());
  };
  auto leave = [&] {
    SegmentWriterLock lock(writer);
    writer.MoveToNextSegment();
  };
  fill(kSegSize);
  leave();                  // segment 1: the writer takes it and waits at the gate
  // Makes sure that segment 1 is already on its way when the others are queued. Without it the
  // writer might take several at once, and the first request would vary in length.
  ras.WaitForGathers(1);
  fill(kSegSize);
  leave();                  // 2
  fill(kSegSize);
  leave();                  // 3
  fill(kSegSize / 2 + 100);
  leave();                  // 4: left half full
  fill(kSegSize);
  leave();                  // 5
  // The gate must be open before WriteAll, which waits for the writes that are held at it; the
  // other way round the test would hang.
  ras.Open();
  writer.WriteAll();

  const std::vector<GatedRAS::Gather> gathers = ras.Gathers();
  ASSERT_EQ(gathers.size(), 3u);
  // The part of segment 4 that is written ends at the next sector boundary after its last record,
  // 100 bytes past the middle.
  const int32 half = static_cast<int32>(RoundUp(kSegSize / 2 + 100, kSectorSize));
  EXPECT_EQ(gathers[0].offset, SegmentFileOffset(1, kSegSize));
  EXPECT_EQ(gathers[0].sizes, std::vector<int32>({kSegSize}));
  EXPECT_EQ(gathers[1].offset, SegmentFileOffset(2, kSegSize));
  // Segments 2 and 3 are whole and 4 may still follow them, since it adjoins 3. But the file space
  // after its written part is skipped, so segment 5 cannot join and needs a request of its own.
  EXPECT_EQ(gathers[1].sizes, std::vector<int32>({kSegSize, kSegSize, half}));
  EXPECT_EQ(gathers[2].offset, SegmentFileOffset(5, kSegSize));
  EXPECT_EQ(gathers[2].sizes, std::vector<int32>({kSegSize}));

  // Every segment holds its one valid flush unit, chained to the next.
  const CrashSimRAS::Image image = ras.Inner().GetImage();
  for (int32 id = 1; id <= 5; ++id) {
    int32 units = 0;
    ForEachValidFlushUnit(image.data() + SegmentFileOffset(id, kSegSize), kSegSize, kSectorSize,
                          [&](int32 at, const FlushUnitHeader& h) {
                            EXPECT_EQ(at, 0);
                            // The chain must hold for segment 4 too, although it was left early:
                            // its unit still points to 5.
                            EXPECT_EQ(h.nextSegId, id + 1);
                            ++units;
                            return true;
                          });
    EXPECT_EQ(units, 1) << id;
  }
  writer.Close();
}

// Rethrow does nothing while no failure is recorded. Afterwards it throws the first one on each
// call: it does not clear it, and the later EIO does not replace ENOSPC.
TEST(BackgroundFailure, KeepsOnlyTheFirstFailure) {
  BackgroundFailure f;
  EXPECT_FALSE(f.HasFailed());
  EXPECT_NO_THROW(f.Rethrow());
  f.Record(std::make_exception_ptr(FileException(ENOSPC, "a")));
  f.Record(std::make_exception_ptr(FileException(EIO, "b")));
  EXPECT_EQ(FileErrorOf([&] { f.Rethrow(); }), ENOSPC);
  EXPECT_EQ(FileErrorOf([&] { f.Rethrow(); }), ENOSPC);
}

class LazyFlushTest : public WriterTest {
 protected:
  // Static because it supplies the argument of the base constructor, which runs before this object
  // exists. The 20 milliseconds are time on the manual clock, so the test does not sleep through
  // them.
  static LssSettings Fast() {
    LssSettings s = SmallSegments();
    s.flushTimeMilliSec = 20;
    return s;
  }
  LazyFlushTest() : WriterTest(Fast()) {}
};

TEST_F(LazyFlushTest, CommittedRecordsReachTheFileWithoutAnExplicitFlush) {
  writer_.Start(std::nullopt);
  AppendCommit(5);
  // Time may advance only when both background threads are waiting; a thread that came later would
  // measure its period from the new time. 19 ms must flush nothing, and the one after it completes
  // the 20 ms period.
  ASSERT_TRUE(clock_.AwaitWaiters(2));
  clock_.Advance(settings_.flushTimeMilliSec - 1);
  ASSERT_TRUE(clock_.AwaitWaiters(2));
  EXPECT_TRUE(Units(1).empty()) << "flushed before its period";
  clock_.Advance(1);
  ASSERT_TRUE(clock_.AwaitWaiters(2));
  ASSERT_EQ(Units(1).size(), 1u);
}

// ---------------------------------------------------------------------------
// Delta files

class DeltaTest : public WriterTest {
 protected:
  static std::string MakeFolder() {
    // mkdtemp replaces the X's in the buffer it is given, so the name has to be in a writable
    // string, which then holds the folder's real name.
    std::string tmpl = (fs::temp_directory_path() / "ovLss-deltas-XXXXXX").string();
    EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
    return tmpl;
  }
  DeltaTest() : DeltaTest(MakeFolder()) {}
  // The folder comes in as a parameter because the base needs its name before folder_ is
  // initialised.
  explicit DeltaTest(std::string folder) : WriterTest(SmallSegments(), folder.c_str()), folder_(folder) {}
  // Runs before the base members are destroyed, so delta files may still be open. On POSIX systems
  // they can be removed all the same.
  ~DeltaTest() override { fs::remove_all(folder_); }

  // What a check point does to the log: closes the open unit, starts the new
  // interval and writes everything.
  void CheckPoint(int32 numCheckPoints, const Guid& cpid) {
    {
      // The open unit is closed before the reset, so it keeps the old check point id, while units
      // started afterwards carry the new one and count from 1 again. The inner block releases the
      // writer's lock before everything is written.
      SegmentWriterLock lock(writer_);
      writer_.SetCheckPointFlag();
      writer_.CloseAndMarkTail();
      writer_.ResetFlushUnitWriter(cpid);
    }
    std::unique_lock written = writer_.WriteAllAtCheckPoint(numCheckPoints, cpid);
  }

  fs::path folder_;
};

TEST_F(DeltaTest, EachCheckPointIntervalGetsItsOwnFile) {
  deltas_.SetInterval(0, Guid{});
  writer_.Start(std::nullopt);
  AppendCommit(1);
  writer_.Flush();
  AppendCommit(2);
  writer_.Flush();
  EXPECT_TRUE(fs::exists(folder_ / "0.partial"));
  Bytes seg = Segment(1);
  // Two flushes give two units of 512 bytes, and the delta file holds them exactly as the segment
  // does, padding included.
  EXPECT_EQ(ReadFileBytes(folder_ / "0.partial"), Bytes(seg.begin(), seg.begin() + 1024));

  Guid next;
  next.Data1 = 0xC0FFEE;
  CheckPoint(1, next);
  // The file is ended, and keeps its name until the check point's division
  // is durable.
  EXPECT_FALSE(fs::exists(folder_ / "0.lssdelta"));
  // Ending the file appends a 32-byte record that names the check point starting the next
  // interval.
  EXPECT_EQ(ReadFileBytes(folder_ / "0.partial").size(), 1024u + 32);
  deltas_.PublishDelta();
  EXPECT_FALSE(fs::exists(folder_ / "0.partial"));
  Bytes finished = ReadFileBytes(folder_ / "0.lssdelta");
  ASSERT_EQ(finished.size(), 1024u + 32);
  EXPECT_EQ(Bytes(finished.begin(), finished.begin() + 1024), Bytes(seg.begin(), seg.begin() + 1024));
  Bytes end(32);
  EncodeDeltaEndRecord(end.data(), next);
  EXPECT_EQ(Bytes(finished.begin() + 1024, finished.end()), end);
  EXPECT_FALSE(fs::exists(folder_ / "1.partial"));  // nothing written in interval 1 yet

  AppendCommit(3);
  writer_.Flush();
  Bytes interval1 = ReadFileBytes(folder_ / "1.partial");
  ASSERT_EQ(interval1.size(), 512u);
  FlushUnitHeader h = DecodeFlushUnitHeader(interval1.data());
  // The first unit of the new interval carries the new id and number 1, which ties it to the end
  // record of the file before it.
  EXPECT_EQ(h.cpid, next);
  EXPECT_EQ(h.fsn, 1);
}

TEST_F(DeltaTest, ARangeWhoseCpidChangesMidwaySplitsAcrossFiles) {
  DeltaFileWriter d(folder_.c_str(), kSectorSize);
  d.SetInterval(3, Guid{});
  Bytes range(1536, 0);
  Guid b;
  b.Data1 = 2;
  for (int i = 0; i < 3; ++i) {
    FlushUnitHeader h;
    // Units 1 and 2 belong to the old interval; the third has another id and starts again at 1, as
    // after a check point.
    h.cpid = i < 2 ? Guid{} : b;
    h.fsn = i < 2 ? i + 1 : 1;
    h.size = 100;
    EncodeFlushUnitHeader(&range[512 * i], h);
  }
  d.AppendDelta(range.data(), static_cast<int64>(range.size()));
  Bytes three = ReadFileBytes(folder_ / "3.lssdelta");
  ASSERT_EQ(three.size(), 1024u + 32);
  // The end record has its id at the same place as a flush unit header, so the header decoder can
  // read it. Here the id is that of the unit which follows in the next file.
  EXPECT_EQ(DecodeFlushUnitHeader(&three[1024]).cpid, b);
  EXPECT_EQ(ReadFileBytes(folder_ / "4.partial"), Bytes(range.begin() + 1024, range.end()));
  EXPECT_EQ(d.GetNumber(), 4);
  // Cutting to 100 bytes keeps the file open, while cutting to 0 leaves none open.
  d.TruncateDelta(100);
  EXPECT_EQ(fs::file_size(folder_ / "4.partial"), 100u);
  d.TruncateDelta(0);
  EXPECT_FALSE(d.IsFileOpen());
}

// An opening store publishes the file that a crash left ended but not
// renamed, when the check point that ended it is the one in force.
TEST_F(DeltaTest, AFileLeftEndedIsPublishedWhenItsCheckPointIsInForce) {
  Guid durable, lost;
  durable.Data1 = 7;
  lost.Data1 = 8;
  // Both rounds write the file of interval 4. The second replaces what the first left, which the
  // final size of one unit and one end record confirms.
  for (const Guid& next : {lost, durable}) {
    DeltaFileWriter d(folder_.c_str(), kSectorSize);
    d.SetInterval(4, Guid{});
    Bytes unit(512, 0);
    FlushUnitHeader h;
    h.size = 10;
    EncodeFlushUnitHeader(unit.data(), h);
    d.AppendDelta(unit.data(), 512);
    d.EndDelta(next);
  }
  DeltaFileWriter reopened(folder_.c_str(), kSectorSize);
  // Called with the number of the current interval, 5, it looks for the file of the one before.
  // The name alone is not enough: the id in the end record must match too.
  reopened.PublishLeftOver(5, lost);  // another check point: the file stays
  EXPECT_TRUE(fs::exists(folder_ / "4.partial"));
  reopened.PublishLeftOver(5, durable);
  EXPECT_FALSE(fs::exists(folder_ / "4.partial"));
  EXPECT_EQ(ReadFileBytes(folder_ / "4.lssdelta").size(), 512u + 32);
  reopened.PublishLeftOver(6, durable);  // no file of interval 5: nothing
}

TEST_F(DeltaTest, AFailedRenameIsReported) {
  DeltaFileWriter d(folder_.c_str(), kSectorSize);
  Bytes unit(512, 0);
  FlushUnitHeader h;
  h.size = 10;
  EncodeFlushUnitHeader(unit.data(), h);
  d.AppendDelta(unit.data(), 512);
  fs::create_directory(folder_ / "0.lssdelta");  // the finished name is taken by a folder
  // The entry inside keeps the folder from being empty. Renaming a file onto a folder fails with
  // EISDIR, and FinishDelta must pass that on instead of leaving the file unpublished in silence.
  fs::create_directory(folder_ / "0.lssdelta" / "x");
  EXPECT_EQ(FileErrorOf([&] { d.FinishDelta(Guid{}); }), EISDIR);
}

}  // namespace
}  // namespace orvo
