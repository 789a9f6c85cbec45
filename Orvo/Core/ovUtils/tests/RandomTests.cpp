#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "ovUtils/Random.h"

namespace orvo {
namespace {

TEST(IsaacRandom, InitialisationConstantsAreTheStandardOnes) {
  uint32 w[8];
  IsaacRandom::InitialMix(w);
  const uint32 expected[8] = {0x1367DF5A, 0x95D90059, 0xC3163E4B, 0x0F421AD8,
                              0xD92A4A78, 0xA51A3C49, 0xC4EFEA1B, 0x30609119};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w[i], expected[i]) << i;
}

// The published test vector of the generator prints its second block
// starting with f650e4c8 e448e96d; words are drawn from the end of a block
// downwards, so these are draws 512 and 511 after seeding with zeros.
TEST(IsaacRandom, ZeroSeedMatchesPublishedVector) {
  IsaacRandom r;
  r.Seed(0, 0, 0, 0);
  std::vector<uint32> draws;
  for (int i = 0; i < 512; ++i) draws.push_back(r.Next());
  EXPECT_EQ(draws[510], 0xe448e96du);
  EXPECT_EQ(draws[511], 0xf650e4c8u);
}

TEST(IsaacRandom, SameSeedSameSequenceAndFirstDrawIsLastWord) {
  IsaacRandom a, b, c;
  a.Seed(1, 2, 3, 4);
  b.Seed(1, 2, 3, 4);
  c.Seed(1, 2, 3, 5);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    const uint32 x = a.Next();
    ASSERT_EQ(x, b.Next()) << i;
    differs |= x != c.Next();
  }
  EXPECT_TRUE(differs);

  // Reseeding restarts the sequence; the 257th draw starts the next block
  // from its last word.
  a.Seed(7, 0, 0, 0);
  b.Seed(7, 0, 0, 0);
  const uint32 first = a.Next();
  for (int i = 0; i < 255; ++i) a.Next();
  EXPECT_EQ(first, b.Next());
}

TEST(ShuffledLcgRandom, GoldenSequence) {
  // Integer-exact reference values of the generator with its fixed seeds.
  const int32 expected[] = {274, 569, 325, 56,  748, 413, 574, 55,  886, 302,
                            447, 757, 201, 37,  105, 859, 135, 17,  930, 779};
  ShuffledLcgRandom r;
  for (int32 e : expected) EXPECT_EQ(r.Draw(0, 1000), e);

  // Init restarts the sequence.
  r.Init();
  EXPECT_EQ(r.Draw(0, 1000), expected[0]);
}

TEST(ShuffledLcgRandom, BoundsAreRespected) {
  ShuffledLcgRandom r;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(r.Draw(0, 1), 0);
    const int32 v = r.Draw(-5, 3);
    EXPECT_GE(v, -5);
    EXPECT_LT(v, 3);
    const int32 w = r.Draw(-2147483647 - 1, 2147483647);
    EXPECT_LT(w, 2147483647);
  }
  // Near 2^30 the spacing of doubles is 2^-22: a t close to 1 rounds up to hi.
  EXPECT_EQ(ShuffledLcgRandom::Scale(0.99999999, 1 << 30, (1 << 30) + 1), 1 << 30);
  EXPECT_EQ(ShuffledLcgRandom::Scale(0.5, 0, 10), 5);
  EXPECT_EQ(ShuffledLcgRandom::Scale(0.99, -10, 0), -1);  // truncation toward zero
}

TEST(ShuffledLcgRandom, SharedGeneratorStartsFromTheFixedSeeds) {
  // In a process of its own (a death test run afresh), whatever other tests
  // drew: the shared generator's first draws equal a fresh instance's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ShuffledLcgRandom fresh;
        bool same = true;
        for (int i = 0; i < 4; ++i) same = same && ShuffledLcgRandom::NextInt(0, 1000) == fresh.Draw(0, 1000);
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvo
