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
  int64 droppedBytes = -1;
  int rooms = 0;
  bool IsStalled() const override { return stalled; }
  void OnDropped(int64 bytes) override { droppedBytes = bytes; }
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

}  // namespace
}  // namespace orvo::test
