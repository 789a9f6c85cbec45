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

// Long buffers take the carry-less-multiply path where the processor has
// one: it must give the table loop's value for every length around its
// 64-byte blocks and 16-byte tail, at any alignment and from any running
// value.
TEST(Crc32, FastPathMatchesTableLoop) {
  std::vector<octet> data((1 << 20) + 64);
  uint32 x = 777;
  for (octet& b : data) b = octet((x = x * 1103515245u + 12345u) >> 24);
  for (uint32 init : {kCrc32Init, 0u, 0x9E3779B9u}) {
    for (size_t start = 0; start < 17; start += 5) {
      for (size_t len = 0; len <= 300; ++len)
        ASSERT_EQ(Crc32Update(init, data.data() + start, int64(len)),
                  Crc32UpdateByTable(init, data.data() + start, int64(len)))
            << init << " " << start << " " << len;
    }
    const int64 n = int64(data.size()) - 3;
    EXPECT_EQ(Crc32Update(init, data.data() + 3, n), Crc32UpdateByTable(init, data.data() + 3, n));
  }
  std::vector<octet> zeros(4096);
  EXPECT_EQ(Crc32(zeros.data(), int64(zeros.size())), BitwiseCrc32(zeros));
}

}  // namespace
}  // namespace orvo
