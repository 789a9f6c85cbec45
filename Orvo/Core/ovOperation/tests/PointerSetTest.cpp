#include "ovOperation/PointerSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>
#include <vector>

namespace orvo {
namespace {

// Random insertions and erasures (clusters of neighbouring addresses, which
// land near one another in the index, and draws from the whole range) against
// a standard set: every element is found, nothing else is, and a walk gives
// each element once, through growths and erasures that move entries back
// across the index's end. Checked now and then in the middle of a round too,
// so that many checks fall while a growth is moving entries from the old
// index to the new one, and erasures take entries from either.
TEST(PointerSetTest, AgreesWithAStandardSetThroughGrowthAndErasure) {
  std::vector<int> pool(4096);
  std::mt19937 rng(95);
  PointerSet<int> set;
  std::unordered_set<const int*> model;
  auto check = [&] {
    ASSERT_EQ(set.size(), model.size());
    ASSERT_EQ(set.empty(), model.empty());
    std::vector<const int*> walked(set.begin(), set.end());
    std::sort(walked.begin(), walked.end());
    ASSERT_EQ(std::adjacent_find(walked.begin(), walked.end()), walked.end());
    for (const int* p : walked) ASSERT_EQ(model.count(p), 1u);
    for (const int& x : pool) ASSERT_EQ(set.count(&x), model.count(&x)) << &x - pool.data();
  };
  for (int round = 0; round < 40; ++round) {
    const bool growing = round % 4 != 3;
    for (int i = 0; i < 400; ++i) {
      const std::size_t at = rng() % 8 == 0 ? rng() % pool.size() : (rng() % 64) + (round % 8) * 512;
      const int* p = &pool[at];
      if (growing == (rng() % 3 != 0)) {
        ASSERT_EQ(set.insert(p), model.insert(p).second);
      } else {
        if (!set.empty() && rng() % 4 == 0) p = *set.begin();
        ASSERT_EQ(set.erase(p), model.erase(p));
      }
      if (i % 97 == 96) check();
    }
    check();
  }
  while (!set.empty()) {
    ASSERT_EQ(model.erase(*set.begin()), 1u);
    set.erase(*set.begin());
  }
  check();
}

// A set large enough that its index is mapped apart from the heap (and
// grows into such indexes while it moves entries): every element is found
// through the growths, erasing every third leaves the rest, and a moved-to
// set holds them.
TEST(PointerSetTest, ASetWhoseIndexIsMappedApartKeepsEveryElement) {
  std::vector<int> pool(400000);
  PointerSet<int> set;
  for (const int& x : pool) ASSERT_TRUE(set.insert(&x));
  for (std::size_t i = 0; i < pool.size(); i += 3) ASSERT_EQ(set.erase(&pool[i]), 1u);
  PointerSet<int> moved = std::move(set);
  EXPECT_TRUE(set.empty());
  std::size_t found = 0;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    ASSERT_EQ(moved.count(&pool[i]), i % 3 == 0 ? 0u : 1u) << i;
    found += moved.count(&pool[i]);
  }
  EXPECT_EQ(found, moved.size());
  moved.clear();
  EXPECT_EQ(moved.count(&pool[1]), 0u);
}

TEST(PointerSetTest, MergeSwapAndMoveKeepEveryElementOnce) {
  std::vector<int> pool(100);
  PointerSet<int> a, b;
  for (int i = 0; i < 60; ++i) a.insert(&pool[i]);
  for (int i = 40; i < 100; ++i) b.insert(&pool[i]);
  a.merge(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(a.size(), 100u);
  PointerSet<int> c = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.count(&pool[0]), 0u);
  EXPECT_TRUE(a.insert(&pool[0]));  // a moved-from set is usable
  c.swap(a);
  EXPECT_EQ(a.size(), 100u);
  EXPECT_EQ(c.size(), 1u);
  for (const int& x : pool) EXPECT_EQ(a.count(&x), 1u);
  PointerSet<int> empty;
  empty.merge(a);  // into an empty set: taken whole
  EXPECT_EQ(empty.size(), 100u);
  EXPECT_TRUE(a.empty());
  empty.clear();
  EXPECT_EQ(empty.count(&pool[5]), 0u);
  EXPECT_TRUE(empty.insert(&pool[5]));
}

}  // namespace
}  // namespace orvo
