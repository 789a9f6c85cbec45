// The send budget by itself: room taken and given back, a newcomer taking
// the room of stalled messages oldest first, and requests that wait their
// turn.

#include <gtest/gtest.h>

#include <vector>

#include "tcp/SendBudget.h"

namespace orvo::test {
namespace {

// A holder the test tells whether it is stalled, recording what the budget
// tells it.
struct RoomRecorder final : SendBudget::Holder {
  bool stalled = false;
  int64 timeToLeave = 0;
  int64 droppedBytes = -1;
  int64 droppedTimeToLeave = -1;
  int rooms = 0;
  mutable int asked = 0;  // whether stalled
  bool IsStalled() const override {
    ++asked;
    return stalled;
  }
  int64 GetTimeToLeaveMs() const override { return timeToLeave; }
  void OnDropped(int64 bytes, int64 timeToLeaveMs) override {
    droppedBytes = bytes;
    droppedTimeToLeave = timeToLeaveMs;
  }
  void OnRoom() override { ++rooms; }
};

TEST(SendBudget, RoomIsHeldFromTheRequestUntilTheMessageLeftAndKeptAtTheMessagesSize) {
  SendBudget budget(100);
  RoomRecorder a, b;
  ASSERT_TRUE(budget.TryTake(&a, 80));
  EXPECT_EQ(budget.GetUsed(), 80);
  // The message made was smaller than asked for: the rest goes back.
  budget.Keep(&a, 30);
  EXPECT_EQ(budget.GetUsed(), 30);
  ASSERT_TRUE(budget.TryTake(&b, 70));
  // A holder's next request is in place of its last room.
  ASSERT_TRUE(budget.TryTake(&a, 30));
  EXPECT_EQ(budget.GetUsed(), 100);
  budget.Give(&a);
  budget.Forget(&b);
  EXPECT_EQ(budget.GetUsed(), 0);
  // A message larger than the whole budget goes when nothing else is held.
  EXPECT_TRUE(budget.TryTake(&a, 500));
  EXPECT_FALSE(budget.TryTake(&b, 1));
  budget.Forget(&a);
  budget.Forget(&b);
}

// A newcomer takes the room of stalled messages, the oldest first and no
// more than it needs; a message still leaving is never dropped for it, and
// a dropped holder gets no room again. Requests that still find no room
// wait, are told in turn as room comes back, and never drop another's.
TEST(SendBudget, ANewcomerTakesTheRoomOfTheOldestStalledMessagesAndTheOthersWaitTheirTurn) {
  SendBudget budget(100);
  RoomRecorder leaving, oldest, younger, newcomer, first, second;
  ASSERT_TRUE(budget.TryTake(&leaving, 40));
  ASSERT_TRUE(budget.TryTake(&oldest, 30));
  ASSERT_TRUE(budget.TryTake(&younger, 30));
  oldest.stalled = younger.stalled = true;
  ASSERT_TRUE(budget.TryTake(&newcomer, 20));
  EXPECT_EQ(oldest.droppedBytes, 30);
  EXPECT_EQ(younger.droppedBytes, -1);
  EXPECT_EQ(leaving.droppedBytes, -1);
  EXPECT_EQ(budget.GetUsed(), 90);
  EXPECT_EQ(budget.GetDropped(), 1);
  EXPECT_FALSE(budget.TryTake(&oldest, 10)) << "a dropped holder's connection ends";

  // Nothing stalled is left but the younger: it goes for the first,
  // whose request does not fit even then; the second finds nothing to
  // take. Both wait, in order.
  leaving.stalled = false;
  EXPECT_FALSE(budget.TryTake(&first, 60));
  EXPECT_EQ(younger.droppedBytes, 30);
  EXPECT_FALSE(budget.TryTake(&second, 50));
  EXPECT_EQ(budget.GetWaiting(), 2);
  // A waiter asking again drops nobody, however stalled the others.
  leaving.stalled = newcomer.stalled = true;
  EXPECT_FALSE(budget.TryTake(&second, 50));
  EXPECT_EQ(leaving.droppedBytes, -1);
  EXPECT_EQ(newcomer.droppedBytes, -1);
  // The message leaving has left: room for the first only.
  budget.Give(&leaving);
  EXPECT_EQ(first.rooms, 1);
  EXPECT_EQ(second.rooms, 0);
  EXPECT_TRUE(budget.TryTake(&first, 60));
  EXPECT_EQ(budget.GetWaiting(), 1);
  // Room for less than its request does not tell the second.
  budget.Forget(&newcomer);
  EXPECT_EQ(second.rooms, 0);
  budget.Keep(&first, 10);
  EXPECT_EQ(second.rooms, 1);
  EXPECT_TRUE(budget.TryTake(&second, 50));
  EXPECT_EQ(budget.GetWaiting(), 0);
  for (RoomRecorder* r : {&leaving, &oldest, &younger, &newcomer, &first, &second}) budget.Forget(r);
  EXPECT_EQ(budget.GetUsed(), 0);
}

// With no stalled message left, a newcomer takes the room of the messages
// made that would need longest to leave at their peers' pace (their
// holders say how long when it is too long), the longest first; a message
// still being made and one that leaves soon enough keep theirs, and a
// waiter asking again takes nobody's.
TEST(SendBudget, ANewcomerThenTakesTheRoomOfTheMessagesThatWouldNeedLongestToLeave) {
  SendBudget budget(100);
  RoomRecorder quick, slow, slower, stalled, making, newcomer, waiter;
  for (RoomRecorder* r : {&quick, &slow, &slower, &stalled}) {
    ASSERT_TRUE(budget.TryTake(r, 20));
    budget.Keep(r, 20);
  }
  ASSERT_TRUE(budget.TryTake(&making, 20));
  slow.timeToLeave = 70'000;
  slower.timeToLeave = 900'000;
  making.timeToLeave = 5'000'000;
  stalled.stalled = true;
  ASSERT_TRUE(budget.TryTake(&newcomer, 30));
  EXPECT_EQ(stalled.droppedBytes, 20);
  EXPECT_EQ(stalled.droppedTimeToLeave, 0);
  EXPECT_EQ(slower.droppedBytes, 20);
  EXPECT_EQ(slower.droppedTimeToLeave, 900'000);
  for (RoomRecorder* r : {&quick, &slow, &making}) EXPECT_EQ(r->droppedBytes, -1);
  EXPECT_EQ(budget.GetUsed(), 90);

  // The slow one goes for the next newcomer, which still does not fit and
  // waits; asking again, it takes nothing of the message made meanwhile.
  EXPECT_FALSE(budget.TryTake(&waiter, 40));
  EXPECT_EQ(slow.droppedTimeToLeave, 70'000);
  budget.Keep(&making, 20);
  EXPECT_FALSE(budget.TryTake(&waiter, 40));
  EXPECT_EQ(making.droppedBytes, -1);
  EXPECT_EQ(quick.droppedBytes, -1);
  EXPECT_EQ(budget.GetDropped(), 3);
  for (RoomRecorder* r : {&quick, &slow, &slower, &stalled, &making, &newcomer, &waiter}) budget.Forget(r);
  EXPECT_EQ(budget.GetUsed(), 0);
}

// A connection forgets its room before its socket goes, while its
// session's own writer may still be making a message and ask for room
// after that: a forgotten holder takes nothing, waits for nothing and is
// never asked anything again (its memory is freed soon after).
TEST(SendBudget, AHolderThatWasForgottenTakesNothing) {
  SendBudget budget(100);
  RoomRecorder gone, stalled, newcomer;
  ASSERT_TRUE(budget.TryTake(&gone, 40));
  budget.Forget(&gone);
  EXPECT_FALSE(budget.TryTake(&gone, 40));
  budget.Keep(&gone, 40);
  EXPECT_FALSE(budget.Holds(&gone));
  EXPECT_EQ(budget.GetUsed(), 0);
  EXPECT_EQ(budget.GetWaiting(), 0);
  // Eviction and room coming back pass it by.
  ASSERT_TRUE(budget.TryTake(&stalled, 90));
  stalled.stalled = true;
  ASSERT_TRUE(budget.TryTake(&newcomer, 60));
  EXPECT_EQ(stalled.droppedBytes, 90);
  budget.Give(&newcomer);
  EXPECT_EQ(gone.asked, 0);
  EXPECT_EQ(gone.rooms, 0);
  EXPECT_EQ(gone.droppedBytes, -1);
  for (RoomRecorder* r : {&stalled, &newcomer}) budget.Forget(r);
  EXPECT_EQ(budget.GetUsed(), 0);
}

// The room taken for a message and not used by it was never memory: only
// the bytes of messages made count towards handing memory back, and only
// TrimIfDue hands it back, never a call a session makes while it holds its
// own locks.
TEST(SendBudget, OnlyTheMemoryOfMessagesMadeCountsAndOnlyTrimIfDueTrims) {
  constexpr int64 kRoom = int64{8} << 20;
  SendBudget budget;
  RoomRecorder small, none, large;
  // 200 small messages, each with a delta's room, and as many requests
  // that made nothing.
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(budget.TryTake(&small, kRoom));
    budget.Keep(&small, 200);
    budget.Give(&small);
    ASSERT_TRUE(budget.TryTake(&none, kRoom));
    budget.Give(&none);
    budget.TrimIfDue();
  }
  EXPECT_EQ(budget.GetTrims(), 0);
  // Large messages made, and one whose room was taken from it: enough
  // memory to hand back, but none of these calls does it.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(budget.TryTake(&large, kRoom));
    budget.Keep(&large, kRoom + 1);
    budget.Give(&large);
  }
  ASSERT_TRUE(budget.TryTake(&large, kRoom));
  budget.Keep(&large, kRoom);
  large.stalled = true;
  budget.SetLimit(kRoom);
  ASSERT_TRUE(budget.TryTake(&small, kRoom));
  EXPECT_EQ(large.droppedBytes, kRoom);
  budget.Forget(&large);
  EXPECT_EQ(budget.GetTrims(), 0);
  budget.TrimIfDue();
  EXPECT_EQ(budget.GetTrims(), 1);
  for (RoomRecorder* r : {&small, &none}) budget.Forget(r);
}

}  // namespace
}  // namespace orvo::test
