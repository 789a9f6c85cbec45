#include <gtest/gtest.h>

#include <vector>

#include "ovUtils/Crc32.h"

namespace orvo {
namespace {

uint32 BitwiseCrc32(const std::vector<octet>& data) {
  uint32 crc = 0xFFFFFFFFu;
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

// The sliced loop must agree with the bit-by-bit definition for every length
// and alignment, and when a buffer is fed in pieces.
TEST(Crc32, MatchesBitwiseDefinitionAtEveryLengthAndSplit) {
  std::vector<octet> data(300);
  uint32 x = 12345;
  for (octet& b : data) b = octet((x = x * 1103515245u + 12345u) >> 24);
  for (size_t start = 0; start < 9; ++start) {
    for (size_t len = 0; start + len <= 100; ++len) {
      std::vector<octet> piece(data.begin() + start, data.begin() + start + len);
      ASSERT_EQ(Crc32(data.data() + start, int64(len)), BitwiseCrc32(piece)) << start << " " << len;
    }
  }
  const uint32 whole = Crc32(data.data(), int64(data.size()));
  for (size_t split = 0; split <= data.size(); split += 37) {
    uint32 crc = Crc32Update(kCrc32Init, data.data(), int64(split));
    crc = Crc32Update(crc, data.data() + split, int64(data.size() - split));
    EXPECT_EQ(~crc, whole);
  }
}

}  // namespace
}  // namespace orvo
