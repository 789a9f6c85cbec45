#include <gtest/gtest.h>

#include <vector>

#include "ovUtils/Crc32.h"

namespace orvo {
namespace {

// The complete CRC-32 by its definition, one bit at a time; `from` is the
// complete CRC of what came before (0 for nothing).
uint32 BitwiseCrc32(const std::vector<octet>& data, uint32 from = 0) {
  uint32 crc = ~from;
  for (octet b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, StandardCheckValue) {
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32("", 0), 0u);
}

TEST(Crc32, EmptyOrNegativeLengthLeavesValueUnchanged) {
  EXPECT_EQ(Crc32Update(0x12345678u, "abc", 0), 0x12345678u);
  EXPECT_EQ(Crc32Update(0x12345678u, "abc", -5), 0x12345678u);
}

// Each path, taken on its own, must agree with the bit-by-bit definition for
// every length and alignment around its 8-byte steps and its 64-byte blocks
// with their 16-byte tail, from any running value, and when a buffer is fed
// in pieces. A path the processor lacks is reported as skipped.
class Crc32PathTest : public ::testing::TestWithParam<ECrc32Path> {};

INSTANTIATE_TEST_SUITE_P(Paths, Crc32PathTest, ::testing::Values(ECrc32Path::Table, ECrc32Path::CarrylessMultiply),
                         [](const auto& info) {
                           return info.param == ECrc32Path::Table ? "Table" : "CarrylessMultiply";
                         });

TEST_P(Crc32PathTest, MatchesTheBitwiseDefinition) {
  const ECrc32Path path = GetParam();
  if (!IsCrc32PathAvailable(path)) GTEST_SKIP() << "this processor lacks the path";
  auto crc = [&](uint32 init, const octet* p, size_t n) { return Crc32UpdateBy(path, init, p, int64(n)); };
  std::vector<octet> data(4096 + 64);
  uint32 x = 12345;
  for (octet& b : data) b = octet((x = x * 1103515245u + 12345u) >> 24);
  for (uint32 init : {kCrc32Init, 0u, 0x9E3779B9u}) {
    for (size_t start = 0; start < 17; start += 4) {
      for (size_t len = 0; len <= 300; ++len) {
        const std::vector<octet> piece(data.begin() + start, data.begin() + start + len);
        ASSERT_EQ(~crc(~init, data.data() + start, len), BitwiseCrc32(piece, init))
            << init << " " << start << " " << len;
      }
    }
    EXPECT_EQ(~crc(~init, data.data() + 3, 4096), BitwiseCrc32({data.begin() + 3, data.begin() + 4099}, init));
  }
  const uint32 whole = Crc32(data.data(), int64(data.size()));
  for (size_t split = 0; split <= data.size(); split += 37) {
    const uint32 first = crc(kCrc32Init, data.data(), split);
    EXPECT_EQ(~crc(first, data.data() + split, data.size() - split), whole) << split;
  }
}

// The CRC that callers use takes the fastest path there is.
TEST(Crc32, UpdateGivesEachPathsValue) {
  std::vector<octet> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = octet(i * 7);
  for (ECrc32Path path : {ECrc32Path::Table, ECrc32Path::CarrylessMultiply}) {
    if (!IsCrc32PathAvailable(path)) continue;
    EXPECT_EQ(Crc32Update(1, data.data(), 1000), Crc32UpdateBy(path, 1, data.data(), 1000));
  }
}

}  // namespace
}  // namespace orvo
