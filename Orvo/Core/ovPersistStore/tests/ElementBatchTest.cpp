#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "ovPersistStore/StoreFormat.h"
#include "ovUtils/Archive.h"

namespace orvo {
namespace {

void AddBytes(ElementBatch& batch, OidLow low, std::size_t n) {
  const std::vector<octet> bytes(n, 0x5a);
  batch.Add(OID{low, 1}, [&](Archive& ar) { ar.WriteBuffer(bytes.data(), bytes.size()); });
}

// The writer makes room for what a group's last write serialised under its
// locks before it takes them. What is serialised into that room does not
// move the batch's bytes, the room stays for the next write (more than a
// batch keeps unasked), and a batch that grew far past it (the records
// written from copies once the locks are let go) gives the rest back.
TEST(ElementBatchTest, PreparedRoomTakesTheNextWriteInPlaceAndIsKept) {
  constexpr std::size_t kRoom = std::size_t{24} << 20;
  ElementBatch batch;
  batch.Prepare(kRoom);
  EXPECT_EQ(batch.ByteCount(), 0u);
  ASSERT_GE(batch.ByteCapacity(), kRoom);
  const std::size_t room = batch.ByteCapacity();
  AddBytes(batch, 1, kRoom / 2);
  AddBytes(batch, 2, kRoom / 2 - 64);
  EXPECT_EQ(batch.ByteCapacity(), room);
  EXPECT_EQ(batch.GetCount(), 2u);
  batch.Clear();
  EXPECT_EQ(batch.ByteCapacity(), room);

  AddBytes(batch, 3, 3 * kRoom);
  batch.Prepare(kRoom);
  EXPECT_EQ(batch.ByteCount(), 0u);
  EXPECT_GE(batch.ByteCapacity(), kRoom);
  EXPECT_LT(batch.ByteCapacity(), 3 * kRoom);
  batch.Prepare(0);
  EXPECT_LE(batch.ByteCapacity(), std::size_t{16} << 20);
}

}  // namespace
}  // namespace orvo
