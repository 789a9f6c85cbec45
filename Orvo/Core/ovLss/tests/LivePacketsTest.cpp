#include <gtest/gtest.h>

#include <map>
#include <random>

#include "ovLss/LivePackets.h"

namespace orvo {
namespace {

// Random sets and takes against a map: seids crowd into few home slots (one
// space, neighbouring SeidLows), the table grows several times, and the
// backward shifts of its deletions keep every entry findable.
TEST(LivePackets, MatchesAModelThroughGrowthAndDeletions) {
  LivePackets table;
  std::map<uint64, LivePackets::Info> model;
  std::mt19937 draw(3);
  for (int op = 0; op < 60000; ++op) {
    const Seid seid(draw() % 5000, 1 + draw() % 3);
    LivePackets::Info got;
    if (draw() % 3 == 0) {
      const bool known = table.Take(seid, got);
      auto it = model.find(seid.Value());
      ASSERT_EQ(known, it != model.end()) << op;
      if (known) {
        EXPECT_EQ(got.liveSize, it->second.liveSize);
        EXPECT_EQ(got.next, it->second.next);
        model.erase(it);
      }
    } else {
      const LivePackets::Info info{static_cast<int32>(draw() % 70000),
                                   draw() % 4 == 0 ? Seid(draw(), 0x80000001u) : Seid()};
      table.Set(seid, info);
      model[seid.Value()] = info;
    }
    ASSERT_EQ(table.GetSize(), model.size());
  }
  for (const auto& [key, info] : model) {
    LivePackets::Info got;
    ASSERT_TRUE(table.Take(Seid::FromValue(key), got));
    EXPECT_EQ(got.liveSize, info.liveSize);
    EXPECT_EQ(got.next, info.next);
  }
  EXPECT_EQ(table.GetSize(), 0u);
  LivePackets::Info none;
  EXPECT_FALSE(table.Take(Seid(1, 1), none));
}

}  // namespace
}  // namespace orvo
