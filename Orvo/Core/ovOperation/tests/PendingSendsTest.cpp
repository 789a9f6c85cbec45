/*
 * Fills the pending sends of a peer from two prepared lists and checks how each container keeps
 * them. Moved objects and assignments go into sets, where a repeat has no effect; creations and
 * OID highs go into queues, each entry with the stamp it was added under.
 */
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "ovOperation/PendingSends.h"

namespace orvo::test {
namespace {

TEST(PendingSendsTest, SetsKeepEachObjectOnceAndQueuesKeepOrder) {
  PendingSends p;
  EXPECT_TRUE(p.Empty());
  const OID a{1, 2}, b{2, 2}, c{3, 2};
  PreparedObjects first;
  first.created = {b, a};
  first.moved = {c, c};
  first.newRodOidHighs = {9};
  p.AddPrepared(first, RunStamp{1, 4});
  PreparedObjects second;
  second.created = {a};
  second.moved = {c, a};
  p.AddPrepared(second, RunStamp{1, 5});

  // c is moved three times and a once, which leaves two objects; b was only created and is not
  // among them.
  EXPECT_EQ(p.objects, (std::set<OID>{a, c}));
  EXPECT_EQ(p.creations, (std::deque<StampedOid>{{{1, 4}, b}, {{1, 4}, a}, {{1, 5}, a}}));
  EXPECT_EQ(p.rodOidHighs, (std::deque<StampedOidHigh>{{{1, 4}, 9}}));

  EXPECT_TRUE(p.RemoveCreation(a));
  EXPECT_EQ(p.creations, (std::deque<StampedOid>{{{1, 4}, b}, {{1, 5}, a}})) << "only the first entry goes";
  EXPECT_FALSE(p.RemoveCreation(c));

  p.assignments.insert(FieldId(a, Path::MakeIndex(1)));
  p.assignments.insert(FieldId(a, Path::MakeIndex(1)));
  EXPECT_EQ(p.assignments.size(), 1u);
  EXPECT_FALSE(p.Empty());
  p.Clear();
  EXPECT_TRUE(p.Empty());
}

}  // namespace
}  // namespace orvo::test
