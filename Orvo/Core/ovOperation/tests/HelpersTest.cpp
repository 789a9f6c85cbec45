/*
 * Tests two small helpers: the chunked exchange of two byte ranges, and a list that keeps slots,
 * named by index, in order from least to most recently touched, through previous and next links
 * that end in -1.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <utility>
#include <vector>

#include "ovOperation/RecencyList.h"
#include "ovOperation/SwapBytesChunked.h"
#include "ovUtils/Exceptions.h"

namespace orvo::test {
namespace {

TEST(SwapBytesChunked, ExchangesRangesInChunksOf4096) {
  std::vector<std::size_t> chunks;
  ForEachSwapChunk(10000, [&](std::size_t, std::size_t k) { chunks.push_back(k); });
  // 10000 = 2 * 4096 + 1808: the last chunk is the remainder.
  EXPECT_EQ(chunks, (std::vector<std::size_t>{4096, 4096, 1808}));

  for (std::size_t n : {0u, 1u, 4096u, 4097u, 10000u}) {
    std::vector<unsigned char> a(n), b(n);
    std::iota(a.begin(), a.end(), 0);
    // Offset by 100 (modulo 256), so a and b differ at each index and an unswapped byte shows.
    std::iota(b.begin(), b.end(), 100);
    const auto a0 = a, b0 = b;
    SwapBytesChunked(n, a.data(), b.data());
    EXPECT_EQ(a, b0) << n;
    EXPECT_EQ(b, a0) << n;
  }
}

std::vector<int32> Order(const RecencyList& l) {
  std::vector<int32> out;
  for (int32 i = l.Head(); i >= 0; i = l.At(i).next) out.push_back(i);
  return out;
}

TEST(RecencyListTest, TouchMovesASlotToTheTail) {
  RecencyList l;
  EXPECT_EQ(l.Head(), -1);
  EXPECT_EQ(l.Append(), 0);
  EXPECT_EQ(l.Append(), 1);
  EXPECT_EQ(l.Append(), 2);
  l.Touch(0);
  EXPECT_EQ(l.Head(), 1);
  EXPECT_EQ(l.Tail(), 0);
  EXPECT_EQ(Order(l), (std::vector<int32>{1, 2, 0}));
  l.Touch(0);  // the tail already
  l.Touch(2);  // from the middle
  EXPECT_EQ(Order(l), (std::vector<int32>{1, 0, 2}));
  EXPECT_EQ(l.At(1).previous, -1);
  EXPECT_EQ(l.At(2).previous, 0);
  EXPECT_EQ(l.Append(), 3);
  EXPECT_EQ(Order(l), (std::vector<int32>{1, 0, 2, 3}));
  // Slots 0 to 3 exist, so 4 is the first index out of range.
  EXPECT_THROW(l.Touch(4), ProgrammingErrorException);

  RecencyList one;
  one.Append();
  one.Touch(0);
  EXPECT_EQ(Order(one), (std::vector<int32>{0}));
}

}  // namespace
}  // namespace orvo::test
