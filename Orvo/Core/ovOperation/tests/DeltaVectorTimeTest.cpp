/*
 * Tests how vector time deltas travel: written by site number through one SiteIdCache, read back
 * as SiteIds through another, then added into a FullVectorTime. Both caches start empty and must
 * see the same deltas in the same order, since a slot byte refers to a SiteId sent inline earlier.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ArchiveBytes.h"
#include "ovOperation/DeltaVectorTime.h"
#include "ovOperation/SiteIdMap.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

// The own SiteId inline the first time on a connection, then its slot byte.
TEST(DeltaVectorTime, FirstInlineThenBySlotAndAccumulatedAtTheReader) {
  const SiteId own = SiteIdOfByte(0x42);
  SiteIdMap sites;
  // Registered first, so that the deltas below can name it as site number 1.
  sites.GetSiteNumber(own);
  SiteIdCache writer;
  const Bytes bytes = WriteToBytes([&](Archive& ar) {
    WriteVectorTimeDelta(ar, writer, sites, {{1, 1}});
    WriteVectorTimeDelta(ar, writer, sites, {{1, 2}});
    WriteVectorTimeDelta(ar, writer, sites, {});
  });
  // Count 1, slot 0 with the SiteId inline, increment 1; then count 1, slot 1, increment 2; the
  // empty delta is the lone count 0.
  EXPECT_EQ(bytes, Concat({{1, 0}, RawBytesOf(own), {1}, {1, 1, 2}, {0}}));

  SiteIdCache reader;
  FullVectorTime received;
  InputArchive in = ArchiveOf(bytes);
  for (int i = 0; i < 3; ++i) {
    WireTimeDelta d;
    in = ReadVectorTimeDelta(in, reader, d);
    AddVectorTimeDelta(received, d);
  }
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(received.Get(own), 3);
  EXPECT_EQ(received.Entries().size(), 1u);
}

TEST(DeltaVectorTime, MalformedDeltasRaiseAndChangeNothing) {
  const Bytes a = RawBytesOf(SiteIdOfByte(1)), b = RawBytesOf(SiteIdOfByte(2));
  const Bytes big = WriteToBytes([](Archive& ar) { ar.WriteCompactUInt32(0x80000000u); });
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"increment beyond int32", Concat({{1, 0}, a, big})},
      {"one SiteId twice, inline then by slot", Concat({{2, 0}, a, {1, 1, 1}})},
      {"one SiteId twice among others", Concat({{3, 0}, a, {1, 0}, b, {1, 1, 1}})},
      {"count past the data", Concat({{5, 0}, a, {1}})},
      {"cut in a SiteId", Concat({{1, 0}, Bytes(a.begin(), a.begin() + 8)})},
  };
  for (const Case& c : cases) {
    SiteIdCache cache;
    // Starts non-empty, so that clearing d or filling it in part before the throw would show.
    WireTimeDelta d = {{SiteIdOfByte(9), 1}};
    const WireTimeDelta before = d;
    EXPECT_THROW(ReadVectorTimeDelta(ArchiveOf(c.bytes), cache, d), IException) << c.what;
    EXPECT_EQ(d, before) << c.what;
  }

  FullVectorTime received;
  received.SetEntry(SiteIdOfByte(1), 5);
  received.SetEntry(SiteIdOfByte(2), std::numeric_limits<GSN>::max() - 1);
  const FullVectorTime before = received;
  // Site 2 stands at max - 1, so adding 2 overflows; site 1, listed first, would already have gone
  // from 5 to 6 if entries were applied one by one.
  EXPECT_THROW(AddVectorTimeDelta(received, {{SiteIdOfByte(1), 1}, {SiteIdOfByte(2), 2}}), DeserialisationException);
  EXPECT_EQ(received, before) << "no entry moves when one would overflow";
  AddVectorTimeDelta(received, {{SiteIdOfByte(2), 1}});
  EXPECT_EQ(received.Get(SiteIdOfByte(2)), std::numeric_limits<GSN>::max());
}

}  // namespace
}  // namespace orvo
