/*
 * Checks how site identifiers are ordered, how vector times are combined and stored, and how the
 * two are tied together. A VectorTime is keyed by small site numbers and a FullVectorTime by whole
 * SiteIds; SiteIdMap hands out the numbers and converts between them. Small builders make the
 * inputs, and the stored forms are compared with literal bytes and then read back, so a change of
 * encoding fails here. The tests share no data, but the last one needs the module's types
 * registered before it looks them up.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ovObject/ReflectionRegistry.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/Vdom.h"
#include "ovOperation/gen/FullVectorTime.h"
#include "ovOperation/gen/GSN.h"
#include "ovOperation/gen/SiteId.h"
#include "ovOperation/gen/SiteIdMap.h"
#include "ovOperation/gen/VectorTime.h"
#include "ovOperation/gen/ovOperation_module.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/SubString.h"
#include "ArchiveBytes.h"

namespace orvo {
namespace {

// Overwrites single bytes in memory order. The tests count on every byte not listed being zero. An
// index must stay below sizeof(SiteId), as nothing checks it.
SiteId IdWithBytes(std::initializer_list<std::pair<int, octet>> bytes) {
  SiteId id;
  for (auto [i, b] : bytes) reinterpret_cast<octet*>(&id)[i] = b;
  return id;
}

// Goes through Set, so an entry with GSN 0 or less is not kept. Use SetEntry where a test needs a
// stored 0. The order of the list does not matter, as entries are kept sorted by site.
VectorTime Time(std::initializer_list<VectorTime::Entry> entries) {
  VectorTime t;
  for (auto [s, g] : entries) t.Set(s, g);
  return t;
}

TEST(SiteIdOrder, FirstHalfDecidesByItsMostSignificantByte) {
  // Byte 7 is the most significant byte of the first little-endian half.
  const SiteId a = IdWithBytes({{0, 0xFF}, {7, 0x01}});
  const SiteId b = IdWithBytes({{0, 0x00}, {7, 0x02}});
  // A plain comparison in memory order would give the opposite answer here, since byte 0 is 0xFF
  // in a and 0x00 in b.
  EXPECT_LT(CompareSiteIds(a, b), 0);
  EXPECT_GT(CompareSiteIds(b, a), 0);
  // Only bytes 8 to 15 differ: byte 15 first.
  const SiteId c = IdWithBytes({{8, 0xFF}, {15, 0x01}});
  const SiteId d = IdWithBytes({{8, 0x00}, {15, 0x02}});
  EXPECT_LT(CompareSiteIds(c, d), 0);
  // The first half outweighs the second.
  EXPECT_LT(CompareSiteIds(IdWithBytes({{15, 0xFF}}), IdWithBytes({{0, 0x01}})), 0);
  EXPECT_EQ(CompareSiteIds(c, c), 0);
}

TEST(VectorTimeOps, SetGetSumAndDominance) {
  VectorTime t = Time({{1, 3}, {4, 2}});
  EXPECT_EQ(t.Get(1), 3);
  EXPECT_EQ(t.Get(2), 0);
  for (GSN removing : {0, -5}) {
    // A fresh copy each time, because t is needed whole by the next pass and by the dominance
    // checks below.
    VectorTime u = t;
    u.Set(4, removing);
    EXPECT_EQ(u.Entries(), (std::vector<VectorTime::Entry>{{1, 3}})) << removing;
    u.Set(9, removing);  // absent: nothing
    EXPECT_EQ(u.Entries().size(), 1u);
  }
  EXPECT_TRUE(VectorTime().IsDominatedBy(t));
  EXPECT_TRUE(VectorTime().IsDominatedBy(VectorTime()));
  EXPECT_FALSE(t.IsDominatedBy(VectorTime()));
  VectorTime zeros;
  zeros.SetEntry(3, 0);  // an entry of 0 counts as absent
  EXPECT_TRUE(zeros.IsDominatedBy(VectorTime()));
  // Every site must be covered: 3 <= 3 and 2 <= 5 hold here, while in the next line site 1 fails
  // with 3 > 2 although site 4 still passes.
  EXPECT_TRUE(t.IsDominatedBy(Time({{1, 3}, {4, 5}})));
  EXPECT_FALSE(t.IsDominatedBy(Time({{1, 2}, {4, 5}})));

  // The sum is wide enough for any number of sites near the GSN limit.
  VectorTime big = Time({{1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}});
  // The expected value is 4294967294, which does not fit in 32 bits; int64{2} keeps the product
  // itself from overflowing.
  EXPECT_EQ(big.Sum(), int64{2} * 0x7FFFFFFF);
}

TEST(VectorTimeOps, MergeMaxMeetAndDelta) {
  const VectorTime a = Time({{1, 5}, {2, 1}, {4, 7}});
  const VectorTime b = Time({{1, 3}, {2, 4}, {3, 2}});
  VectorTime m = a;
  // Keeps the larger GSN of each site in either time: max(5, 3) = 5 and max(1, 4) = 4, with site 3
  // coming from b and site 4 from a.
  m.MergeMax(b);
  EXPECT_EQ(m, Time({{1, 5}, {2, 4}, {3, 2}, {4, 7}}));
  // The old entry for site 9 must vanish, as Meet replaces its target. Only sites in both times
  // remain, each with the smaller GSN.
  VectorTime meet = Time({{9, 9}});
  meet.Meet(a, b);
  EXPECT_EQ(meet, Time({{1, 3}, {2, 1}}));

  // Starts filled to show that Delta clears the list first.
  VectorTime::DeltaList d{{7, 7}};
  a.Delta(a, d);
  EXPECT_TRUE(d.empty());
  a.Delta(VectorTime(), d);
  EXPECT_EQ(d, a.Entries());
  // Delta gives differences, not values: site 1 yields 5 - 3 = 2 and site 4 yields 7 - 0 = 7. Site
  // 2 is behind b and site 3 is missing from a, so neither appears.
  a.Delta(b, d);
  EXPECT_EQ(d, (VectorTime::DeltaList{{1, 2}, {4, 7}}));
}

TEST(VectorTimeForms, RoundTripsAndSizes) {
  VectorTime t = Time({{1, 3}, {200, 0x4000}});
  // The count 2 comes first, then site and GSN in turn. Small numbers take one byte, 200 takes two
  // (80 C8) and 0x4000 takes three (C0 40 00).
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { SerialiseVectorTime(ar, t); }),
            (Bytes{0x02, 0x01, 0x03, 0x80, 0xC8, 0xC0, 0x40, 0x00}));
  VectorTime back = Time({{5, 5}});
  const Bytes bytes = WriteToBytes([&](Archive& ar) { SerialiseVectorTime(ar, t); });
  InputArchive end = DeserialiseVectorTime(InputArchive(bytes.data(), bytes.size()), back);
  EXPECT_TRUE(end.AtEnd());
  EXPECT_EQ(back, t);

  // A site stored twice keeps its first value.
  const Bytes twice{0x03, 0x02, 0x07, 0x01, 0x01, 0x02, 0x09};
  // The input holds (2, 7), (1, 1), (2, 9): sites may arrive unsorted, and the 9 is dropped.
  DeserialiseVectorTime(InputArchive(twice.data(), twice.size()), back);
  EXPECT_EQ(back.Entries(), (std::vector<VectorTime::Entry>{{1, 1}, {2, 7}}));

  // n FullVectorTime entries take compact n + n * (16 + compact GSN).
  FullVectorTime full;
  // 130 entries push the count past one byte, hence the 2 in expected. The GSNs run from 0 to
  // 12900, so both one-byte and two-byte sizes occur.
  for (int i = 0; i < 130; ++i) full.SetEntry(IdWithBytes({{0, octet(i)}, {9, 0x55}}), i * 100);
  const Bytes fb = WriteToBytes([&](Archive& ar) { SerialiseFullVectorTime(ar, full); });
  std::size_t expected = 2;
  for (const auto& e : full.Entries()) expected += 16 + CompactUInt32Size(uint32(e.second));
  EXPECT_EQ(fb.size(), expected);
  FullVectorTime fullBack;
  EXPECT_TRUE(DeserialiseFullVectorTime(InputArchive(fb.data(), fb.size()), fullBack).AtEnd());
  EXPECT_EQ(fullBack, full);
}

TEST(VectorTimeForms, BadInputRaisesAndLeavesTheTimeAlone) {
  const VectorTime before = Time({{1, 1}});
  const Bytes cases[] = {
      {},                  // no count
      {0x02, 0x01, 0x01},  // count past the data
      {0x01, 0x01},        // GSN missing
      {0x7F},              // a count that 127 entries of 2 bytes can't fill
  };
  for (const Bytes& b : cases) {
    // Starts non-empty, so that a reader clearing its target before it fails would be noticed.
    VectorTime t = before;
    EXPECT_THROW(DeserialiseVectorTime(InputArchive(b.data(), b.size()), t), EndOfStreamException);
    EXPECT_EQ(t, before);
  }
  // A FullVectorTime entry takes at least 17 bytes.
  Bytes full(1 + 16, 0);
  // A count of 1 followed by just the 16 identifier bytes, which leaves nothing for the GSN.
  full[0] = 0x01;
  FullVectorTime f;
  EXPECT_THROW(DeserialiseFullVectorTime(InputArchive(full.data(), full.size()), f), EndOfStreamException);
  EXPECT_TRUE(f.Empty());
}

TEST(SiteIdMapTest, NumbersConversionsAndCompare) {
  SiteIdMap map;
  const SiteId x = IdWithBytes({{0, 1}}), y = IdWithBytes({{0, 2}}), z = IdWithBytes({{0, 3}});
  // Numbers start at 1 and follow the order of first asking, not SiteId order: y gets 1 although x
  // sorts before it. Asking again returns the same number.
  EXPECT_EQ(map.GetSiteNumber(y), 1);
  EXPECT_EQ(map.GetSiteNumber(x), 2);
  EXPECT_EQ(map.GetSiteNumber(y), 1);
  SiteId got;
  EXPECT_FALSE(map.GetSiteId(0, got));
  EXPECT_FALSE(map.GetSiteId(3, got));
  ASSERT_TRUE(map.GetSiteId(2, got));
  EXPECT_EQ(got, x);

  // Local -> full keeps other entries of the output and walks in SiteId order.
  FullVectorTime full;
  full.SetEntry(z, 9);
  // Site 1 is y and site 2 is x, so the GSNs 4 and 6 swap places in the output.
  map.MakeFullVectorTime(full, Time({{1, 4}, {2, 6}}));
  EXPECT_EQ(full.Entries(), (std::vector<FullVectorTime::Entry>{{x, 6}, {y, 4}, {z, 9}}));
  VectorTime unknown;
  // Site 7 was never given out, so the conversion throws and the output keeps its three entries.
  unknown.Set(7, 1);
  EXPECT_THROW(map.MakeFullVectorTime(full, unknown), ProgrammingErrorException);
  EXPECT_EQ(full.Entries().size(), 3u);

  // Full -> local: z is new (site 3); a 0 entry stays, and counts as absent.
  FullVectorTime in;
  in.SetEntry(z, 0);
  in.SetEntry(x, 5);
  VectorTime local;
  local.Set(1, 8);
  map.MakeLocalVectorTime(in, local);
  EXPECT_EQ(local.Entries(), (std::vector<VectorTime::Entry>{{1, 8}, {2, 5}, {3, 0}}));
  EXPECT_EQ(local.Get(3), 0);
  EXPECT_EQ(map.Count(), 3);
}

TEST(SiteIdMapTest, CompareVdomTimesTable) {
  SiteIdMap map;
  const int32 X = map.GetSiteNumber(IdWithBytes({{0, 0x10}}));
  const int32 Y = map.GetSiteNumber(IdWithBytes({{0, 0x20}}));  // X before Y
  // Entries are compared in SiteId order and the site decides before the GSN: {X, 2} is greater
  // than {Y, 5} although 2 < 5.
  struct Case {
    VectorTime a, b;
    int expected;
  } cases[] = {
      {Time({{X, 3}}), Time({{X, 3}, {Y, 1}}), -1},  // a proper prefix is smaller
      {Time({{X, 2}}), Time({{Y, 5}}), +1},          // a smaller SiteId is greater
      {Time({{X, 4}}), Time({{X, 3}}), +1},
      {Time({{X, 4}, {Y, 1}}), Time({{X, 4}, {Y, 1}}), 0},
      {VectorTime(), VectorTime(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVdomTimes(map, c.a, c.b), c.expected);
    EXPECT_EQ(CompareVdomTimes(map, c.b, c.a), -c.expected);
  }
}

TEST(VdomTest, StoredForm) {
  Vdom v;
  v.Set(3, 5);
  v.Set(1, 2);
  v.site = 3;
  const Bytes bytes = WriteToBytes([&](Archive& ar) { SerialiseVdom(ar, v); });
  EXPECT_EQ(bytes, (Bytes{0x02, 0x01, 0x02, 0x03, 0x05, 0x03}));
  Vdom back;
  EXPECT_TRUE(DeserialiseVdom(InputArchive(bytes.data(), bytes.size()), back).AtEnd());
  EXPECT_EQ(back, v);

  // An empty Vdom is the single count 0 and reads back with site 0.
  Vdom empty;
  // The site is not stored when there are no times, so the 4 is lost. Reading into the filled back
  // must reset its times and its site.
  empty.site = 4;
  const Bytes zero = WriteToBytes([&](Archive& ar) { SerialiseVdom(ar, empty); });
  EXPECT_EQ(zero, Bytes{0x00});
  EXPECT_TRUE(DeserialiseVdom(InputArchive(zero.data(), zero.size()), back).AtEnd());
  EXPECT_EQ(back, Vdom());

  // Set with GSN 0: absent stays absent, present is removed.
  v.Set(7, 0);
  v.Set(1, 0);
  EXPECT_EQ(v.times.Entries(), (std::vector<VectorTime::Entry>{{3, 5}}));
}

TEST(OvOperationTypes, VectorTimesAreRegisteredValues) {
  RegisterTypes_ovOperation();
  const ReflectedClass* rc = &FindReflectedClass(SubString("orvo::VectorTime"));
  // Stops the test here, since the pointer is called below.
  ASSERT_NE(rc->Ops.CopyConstructN, nullptr);
  // Copies made through the type operations are deep.
  alignas(VectorTime) octet src[sizeof(VectorTime)], dst[sizeof(VectorTime)];
  rc->Ops.ConstructN(src, sizeof(VectorTime), 1);
  reinterpret_cast<VectorTime*>(src)->Set(2, 9);
  rc->Ops.CopyConstructN(dst, sizeof(VectorTime), src, sizeof(VectorTime), 1);
  // Changed after the copy: if both shared their entries, dst would now read 1 instead of 9.
  reinterpret_cast<VectorTime*>(src)->Set(2, 1);
  EXPECT_EQ(reinterpret_cast<VectorTime*>(dst)->Get(2), 9);
  // The buffers are raw bytes, so nothing else would run the destructors.
  rc->Ops.DestructN(src, sizeof(VectorTime), 1);
  rc->Ops.DestructN(dst, sizeof(VectorTime), 1);
  EXPECT_EQ(FindReflectedClass(SubString("orvo::FullVectorTime")).GetSize(), int32(sizeof(FullVectorTime)));
}

}  // namespace
}  // namespace orvo
