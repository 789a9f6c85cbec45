/*
 * Tests the table that tracks live bytes and reservations per segment and decides which segment
 * can be allocated next. An emptied segment without reservations goes to a pending list and
 * becomes allocatable after TakePendingFree and ReleasePendingFree, the two steps of a check
 * point. The later tests cover the change from the small table to one kept in pages in the file,
 * loading both forms, and the checks on ids.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/CrashSimRAS.h"
#include "ovLss/SegmentUsageTable.h"

namespace orvo {
namespace {

using test::MessageOf;
using Ids = std::vector<int32>;

using test::kSegSize;  // 4,096 entries per large-table page

class SutTest : public ::testing::Test {
 protected:
  // The file is declared before the table, because the table is built on it and must be destroyed
  // first.
  CrashSimRAS ras_;
  SegmentUsageTable sut_{ras_, kSegSize};

  void TearDown() override {
    // Drop what the tests reserved, so that the table ends clean.
    for (int32 id = 0; id < sut_.GetNumSegments(); ++id)
      while (sut_.GetReservations(id) > 0) sut_.Unreserve(id);
  }
  // Allocates segments until the table has n entries.
  void GrowTo(int32 n) {
    while (sut_.GetNumSegments() < n) sut_.AllocateSegment();
  }
};

// Entry 0 exists from the start and is not handed out, so two allocations give ids 1 and 2 and a
// table of three entries. Each new segment comes with one reservation for whoever asked for it.
TEST_F(SutTest, FirstAllocationsOnANewStore) {
  EXPECT_EQ(sut_.AllocateSegment(), 1);
  EXPECT_EQ(sut_.AllocateSegment(), 2);
  EXPECT_EQ(sut_.GetNumSegments(), 3);
  EXPECT_EQ(sut_.GetReservations(1), 1);
  EXPECT_EQ(sut_.GetReservations(2), 1);
}

TEST_F(SutTest, EmptiedSegmentIsReusedOnlyAfterTheNextCheckPointAndLowestFirst) {
  for (int i = 0; i < 5; ++i) sut_.AllocateSegment();  // 1 to 5
  sut_.AddUtilisation(2, 100);
  sut_.AddUtilisation(4, 50);
  for (int32 id : {2, 4, 5}) sut_.Unreserve(id);      // 5 was empty: pending free at once
  EXPECT_EQ(sut_.GetPendingFreeList(), (Ids{5}));
  sut_.AddUtilisation(4, -50);
  sut_.AddUtilisation(2, -100);
  EXPECT_EQ(sut_.GetTotalLiveBytes(), 0);
  EXPECT_EQ(sut_.AllocateSegment(), 6);  // nothing is free before the check point

  // Pending ids stand in the order in which they became empty: 5, then 4, then 2. Taking them
  // empties the list but frees nothing yet; ReleasePendingFree does that and sorts them, so 2 is
  // allocated first.
  Ids pending = sut_.TakePendingFree();
  EXPECT_EQ(pending, (Ids{5, 4, 2}));
  EXPECT_TRUE(sut_.GetPendingFreeList().empty());
  sut_.ReleasePendingFree(pending);
  EXPECT_EQ(sut_.GetFreeList(), (Ids{2, 4, 5}));
  EXPECT_EQ(sut_.AllocateSegment(), 2);
  EXPECT_EQ(sut_.AllocateSegment(), 4);
}

TEST_F(SutTest, ASegmentEmptiedTwiceIsFreedOnce) {
  sut_.AllocateSegment();
  int32 s = sut_.AllocateSegment();
  sut_.Unreserve(s);  // empty: pending
  sut_.Reserve(s);    // a reader...
  sut_.Unreserve(s);  // ...leaves: pending again
  Ids pending = sut_.TakePendingFree();
  // The pending list may hold an id twice, but the free list must not, or two allocations would
  // get the same segment.
  EXPECT_EQ(pending, (Ids{s, s}));
  sut_.ReleasePendingFree(pending);
  EXPECT_EQ(sut_.GetFreeList(), (Ids{s}));
}

TEST_F(SutTest, AReadersReservationKeepsAnEmptySegmentOffTheFreeLists) {
  sut_.AllocateSegment();
  int32 s = sut_.AllocateSegment();
  sut_.AddUtilisation(s, 80);
  sut_.Unreserve(s);
  sut_.Reserve(s);  // a reader pins its packet
  // The segment has no live bytes now, but the reader's reservation still holds it. It becomes
  // pending when that goes, and the highest segment in use falls to 1, which keeps its reservation
  // from the allocation.
  sut_.AddUtilisation(s, -80);
  EXPECT_TRUE(sut_.GetPendingFreeList().empty());
  EXPECT_EQ(sut_.HighestSegmentInUse(), s);
  sut_.Unreserve(s);
  EXPECT_EQ(sut_.GetPendingFreeList(), (Ids{s}));
  EXPECT_EQ(sut_.HighestSegmentInUse(), 1);
}

TEST_F(SutTest, ChangesOverToTheLargeTableAt5115Entries) {
  GrowTo(5114);
  // With 4,096 entries per page, entry 7 is on the first page and entry 5113 on the second, so
  // loading them back later proves that both pages were written.
  sut_.AddUtilisation(7, 1234);
  sut_.AddUtilisation(5113, 99);
  sut_.PrepareCheckPoint();
  EXPECT_FALSE(sut_.IsLarge());

  GrowTo(5115);
  test::TraceCapture trace;
  sut_.PrepareCheckPoint();
  EXPECT_TRUE(sut_.IsLarge());
  EXPECT_NE(trace.Text().find("Changing over to large SUT"), std::string::npos);

  // Two pages, each written to a newly allocated segment.
  SutRecord record = sut_.Serialise();
  EXPECT_FALSE(record.isSmall);
  // The two pages take segments of their own, 5115 and 5116, which adds two entries to the 5,115
  // already there.
  EXPECT_EQ(record.numSegments, 5117);
  EXPECT_EQ(record.pageSegIds, (Ids{5115, 5116}));
  EXPECT_EQ(sut_.GetReservations(5115), 1);
  EXPECT_GE(sut_.HighestSegmentInUse(), 5116);

  // A second table loads the pages from the file.
  SegmentUsageTable loaded(ras_, kSegSize);
  loaded.Deserialise(record);
  EXPECT_TRUE(loaded.IsLarge());
  EXPECT_EQ(loaded.GetUtilisation(7), 1234);
  EXPECT_EQ(loaded.GetUtilisation(5113), 99);
  EXPECT_EQ(loaded.GetTotalLiveBytes(), 1234 + 99);
  EXPECT_EQ(loaded.GetNumSegments(), 5117);

  // A changed page moves to a new segment at the next check point; its old
  // segment is freed after that.
  sut_.AddUtilisation(7, 1);
  // Just the first page changed, so it alone moves, to 5117. The second stays in 5116.
  sut_.PrepareCheckPoint();
  EXPECT_EQ(sut_.Serialise().pageSegIds, (Ids{5117, 5116}));
  EXPECT_EQ(sut_.GetPendingFreeList(), (Ids{5115}));
  EXPECT_EQ(sut_.GetReservations(5115), 0);
}

TEST_F(SutTest, HighestSegmentInUseIsNeverBelowAPage) {
  GrowTo(5115);
  sut_.PrepareCheckPoint();
  // Drops the allocation reservations of the ordinary segments, so that only the table's own pages
  // can hold the highest id at 5116.
  for (int32 id = 1; id < 5115; ++id) sut_.Unreserve(id);
  EXPECT_EQ(sut_.HighestSegmentInUse(), 5116);
}

TEST_F(SutTest, SmallTableRoundTripsAndRebuildsTheFreeList) {
  SutRecord r;
  r.totalLiveBytes = 30;
  // The free list is not stored but follows from the zeros: 2 and 4 are free, while 0 is left out
  // although its entry is zero as well.
  r.utilisation = {0, 10, 0, 20, 0};
  sut_.Deserialise(r);
  EXPECT_EQ(sut_.Serialise(), r);
  EXPECT_EQ(sut_.GetFreeList(), (Ids{2, 4}));
  EXPECT_EQ(sut_.AllocateSegment(), 2);
}

TEST_F(SutTest, ReserveInUseGrowsTheTableUpToTheId) {
  octet b = 1;
  // One byte at the start of segment 4 makes the file long enough to contain that segment.
  ras_.Write(&b, SegmentFileOffset(4, kSegSize), 1);  // the log reached segment 4
  sut_.ReserveInUse(4);
  EXPECT_EQ(sut_.GetNumSegments(), 5);
  // The ids skipped on the way to 4 become free. Reserving 2 afterwards must take it off the free
  // list, or it could be allocated while in use.
  EXPECT_EQ(sut_.GetFreeList(), (Ids{1, 2, 3}));
  sut_.ReserveInUse(2);
  EXPECT_EQ(sut_.GetFreeList(), (Ids{1, 3}));
  EXPECT_EQ(sut_.GetReservations(2), 1);
}

TEST_F(SutTest, SegmentIdsFromTheFileAreChecked) {
  sut_.AllocateSegment();
  // The table has entries 0 and 1 here, so 2 is the first id past its end. Id 0 is refused
  // although it has an entry, and the largest int32 must fail rather than grow the table.
  for (auto f : std::initializer_list<std::function<void()>>{
           [&] { sut_.AddUtilisation(2, 5); }, [&] { sut_.AddUtilisation(0, 5); }, [&] { sut_.GetUtilisation(-1); },
           [&] { sut_.ReserveInUse(0x7FFFFFFF); }})
    EXPECT_EQ(MessageOf<CorruptLSSException>(f), "LSS is corrupt : Segment id out of range");
}

}  // namespace
}  // namespace orvo
