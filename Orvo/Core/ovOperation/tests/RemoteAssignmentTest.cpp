/*
 * Tests how operations received from another site are decoded and applied: last-writer-wins stamps
 * (Vdoms) for assignments and per-site running totals for counters. Site numbers are local to a
 * replica, so the wire tests write through one SiteIdMap and read through another that numbers the
 * same sites differently. Writer and reader each keep a SiteIdCache that fills as the stream
 * advances, so values must be read in the order they were written. The remaining tests drive the
 * decision, merge and addition functions directly with small tables of cases.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "ArchiveBytes.h"
#include "HistoryStoreFixture.h"
#include "ovOperation/RemoteAssignment.h"
#include "ovOperation/SiteIdMap.h"
#include "ovUtils/Exceptions.h"

namespace orvo::test {
namespace {

Vdom MakeVdom(std::initializer_list<VectorTime::Entry> entries, int32 site) {
  Vdom v;
  for (auto [s, g] : entries) v.Set(s, g);
  v.site = site;
  return v;
}

TEST(WireVdom, GoldenBytesAndTheReceiversOwnSiteNumbers) {
  const SiteId a = SiteIdOfByte(0xA0), b = SiteIdOfByte(0xB0);
  SiteIdMap sender;
  sender.GetSiteNumber(a);  // 1
  sender.GetSiteNumber(b);  // 2
  SiteIdCache writerCache;
  // Site 1 (a) is at GSN 3 and site 2 (b) at GSN 7, and the value itself was written by site 2.
  const Vdom v = MakeVdom({{1, 3}, {2, 7}}, 2);
  const Bytes bytes = WriteToBytes([&](Archive& ar) {
    WriteWireVdom(ar, writerCache, sender, v);
    WriteWireVdom(ar, writerCache, sender, Vdom{});
  });
  // Count 2, then per entry a cache slot and a GSN. Slot 0 announces a new SiteId whose raw bytes
  // follow; later uses name its slot, so the closing 2 is b, the second id cached. The empty Vdom
  // is the single byte 0, with no site after it.
  EXPECT_EQ(bytes, Concat({{2, 0}, RawBytesOf(a), {3, 0}, RawBytesOf(b), {7, 2}, {0}}));

  SiteIdMap receiver;
  receiver.GetSiteNumber(b);  // b is site 1 here
  SiteIdCache readerCache;
  WireVdom first, second;
  InputArchive in = ArchiveOf(bytes);
  in = ReadWireVdom(in, readerCache, first);
  in = ReadWireVdom(in, readerCache, second);
  EXPECT_TRUE(in.AtEnd());
  // The receiver already numbers b as 1, so a becomes 2: b's GSN 7 lands at site 1, a's GSN 3 at
  // site 2, and the value's site 2 turns into 1.
  EXPECT_EQ(MakeLocalVdom(receiver, first), MakeVdom({{1, 7}, {2, 3}}, 1));
  EXPECT_EQ(MakeLocalVdom(receiver, second), Vdom{}) << "an empty Vdom arrives with site 0";
}

TEST(WireVdom, MalformedFormsRaiseAndLeaveTheVdomAsItWas) {
  const Bytes id = RawBytesOf(SiteIdOfByte(1)), other = RawBytesOf(SiteIdOfByte(2));
  // One above the largest int32, so it still encodes as a uint32 but cannot be a GSN.
  const Bytes bigGsn = WriteToBytes([](Archive& ar) { ar.WriteCompactUInt32(0x80000000u); });
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"GSN beyond int32", Concat({{1, 0}, id, bigGsn, {1}})},
      {"one SiteId twice", Concat({{2, 0}, id, {1, 1, 2, 1}})},
      {"count past the data", Concat({{9, 0}, id, {1, 1}})},
      {"site of the value cut off", Concat({{1, 0}, id, {1}})},
      {"slot not in use", {1, 3, 1, 1}},
      {"second entry cut off", Concat({{2, 0}, id, {1, 0}, Bytes(other.begin(), other.begin() + 5)})},
  };
  for (const Case& c : cases) {
    // A fresh cache per case: slots learned from an earlier case's bytes would otherwise make the
    // unused slot 3 depend on the order of the table.
    SiteIdCache cache;
    WireVdom v;
    // The target starts non-empty, so a reader that cleared it or appended entries before failing
    // would be noticed.
    v.times.emplace_back(SiteIdOfByte(9), 4);
    const WireVdom before = v;
    EXPECT_THROW(ReadWireVdom(ArchiveOf(c.bytes), cache, v), IException) << c.what;
    EXPECT_EQ(v, before) << c.what;
  }
}

class RemoteAssignmentTest : public HistoryStoreFixture {};

// Sites 1 and 2 are x < y in SiteId order: at the first difference the side
// holding the smaller SiteId is greater.
TEST_F(RemoteAssignmentTest, LastWriterWinsByVdomOrder) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  SiteIdMap sites;
  sites.GetSiteNumber(SiteIdOfByte(1));
  sites.GetSiteNumber(SiteIdOfByte(2));
  const FieldId f(OID{7, 1}, Path::MakeIndex0());
  struct Case {
    const char* what;
    bool hasLocal;
    Vdom local;
    Vdom remote;
    bool wins;
  };
  // In the first concurrent case the local side holds only site 2 and the remote only site 1. The
  // first difference is at site 1, which the remote holds, so it wins. In the last case site 1
  // ties at GSN 1 and site 2 decides, 2 against 1.
  const Case cases[] = {
      {"no local Vdom yet", false, {}, MakeVdom({{2, 1}}, 2), true},
      {"equal Vdoms", true, MakeVdom({{1, 2}}, 1), MakeVdom({{1, 2}}, 1), false},
      {"remote saw the local one", true, MakeVdom({{1, 2}}, 1), MakeVdom({{1, 2}, {2, 1}}, 2), true},
      {"local saw the remote one", true, MakeVdom({{1, 2}, {2, 1}}, 2), MakeVdom({{1, 2}}, 1), false},
      {"concurrent: smaller SiteId's entry wins", true, MakeVdom({{2, 1}}, 2), MakeVdom({{1, 1}}, 1), true},
      {"concurrent, the other way", true, MakeVdom({{1, 1}}, 1), MakeVdom({{2, 1}}, 2), false},
      {"same sites, larger GSN wins", true, MakeVdom({{1, 1}, {2, 1}}, 2), MakeVdom({{1, 1}, {2, 2}}, 2), true},
  };
  for (const Case& c : cases) {
    auto* vdoms = New<FieldIdToVdomMap>();
    if (c.hasLocal) (*vdoms)[f] = c.local;
    EXPECT_EQ(DecideRemoteAssignment(*vdoms, sites, f, c.remote), c.wins) << c.what;
    // A lookup that inserted a default entry for f would show up here in the case without a local
    // Vdom.
    EXPECT_EQ(vdoms->Find(f) != vdoms->end(), c.hasLocal) << c.what << ": deciding changes nothing";
    if (c.hasLocal) {
      // The peer decides the other way round: both keep one winner.
      (*vdoms)[f] = c.remote;
      // With the sides swapped the answer must flip, except for equal Vdoms, where neither side
      // replaces the other.
      EXPECT_EQ(DecideRemoteAssignment(*vdoms, sites, f, c.local), !c.wins && !(c.local == c.remote)) << c.what;
    }
  }
}

// Each entry is a site with its latest GSN and its running total, not a single increment.
OffsetOpsOnInt64Field Offsets(std::initializer_list<OffsetOpsOnInt64Field::Entry> entries) {
  OffsetOpsOnInt64Field f;
  for (const auto& [s, op] : entries) f[s] = op;
  return f;
}

TEST(RemoteOffsets, ConcurrentOffsetsAddUpAtBothSitesAndRepeatsChangeNothing) {
  // Site 1 added 5, site 2 added 7, each in its GSN 0.
  OffsetOpsOnInt64Field at1 = Offsets({{1, {0, 5}}});
  OffsetOpsOnInt64Field at2 = Offsets({{2, {0, 7}}});
  const auto from1 = at1.Entries();
  const auto from2 = at2.Entries();
  // Starts at a value no merge here yields, so the checks prove that delta was written.
  int64 delta = -1;
  ASSERT_TRUE(MergeRemoteOffsets(at1, from2, delta));
  EXPECT_EQ(delta, 7);
  ASSERT_TRUE(MergeRemoteOffsets(at2, from1, delta));
  EXPECT_EQ(delta, 5);
  EXPECT_EQ(at1, at2);

  EXPECT_FALSE(MergeRemoteOffsets(at1, from2, delta)) << "the same total again";
  EXPECT_EQ(delta, 0);

  // Site 2 adds 10 more (total 17, GSN 3): only the difference arrives; an
  // older total of site 1 is ignored.
  const std::vector<OffsetOpsOnInt64Field::Entry> later = {{1, {-1, 100}}, {2, {3, 17}}};
  // Site 2's total goes from 7 to 17, so delta is 10. Site 1's entry has GSN -1, below the 0
  // already held, and is skipped although its total of 100 is larger: the GSN decides, not the
  // amount.
  ASSERT_TRUE(MergeRemoteOffsets(at1, later, delta));
  EXPECT_EQ(delta, 10);
  EXPECT_EQ(*at1.Find(2), (OffsetOp{3, 17}));
  EXPECT_EQ(*at1.Find(1), (OffsetOp{0, 5}));

  // Totals at the ends of the int64 range: the difference wraps.
  OffsetOpsOnInt64Field edge = Offsets({{1, {0, std::numeric_limits<int64>::max()}}});
  const std::vector<OffsetOpsOnInt64Field::Entry> wrapped = {{1, {1, std::numeric_limits<int64>::min()}}};
  ASSERT_TRUE(MergeRemoteOffsets(edge, wrapped, delta));
  // Minimum minus maximum is -2^64 + 1, which is 1 modulo 2^64.
  EXPECT_EQ(delta, 1);
}

TEST(RemoteOffsets, CountersWrapInTheirWidth) {
  struct Case {
    ETypeByteCode type;
    int64 before;
    int64 delta;
    int64 after;
    std::size_t size;
  };
  // Results are taken modulo the field's width: for the 16-bit field, 10 + 65541 = 65551, which
  // leaves 15. The unsigned 64-bit result is written as -1, the same bits as its largest value.
  const Case cases[] = {
      {FT_INT8, 127, 1, -128, 1},
      {FT_UINT8, 255, 2, 1, 1},
      {FT_INT16, 32767, 1, -32768, 2},
      {FT_INT16, 10, 65536 + 5, 15, 2},
      {FT_UINT16, 0, -1, 65535, 2},
      {FT_INT32, std::numeric_limits<int32>::max(), 1, std::numeric_limits<int32>::min(), 4},
      {FT_UINT32, 0, -2, 0xFFFFFFFE, 4},
      {FT_INT64, std::numeric_limits<int64>::max(), 1, std::numeric_limits<int64>::min(), 8},
      {FT_UINT64, 3, -4, -1, 8},
  };
  for (const Case& c : cases) {
    octet field[8] = {};
    std::memcpy(field, &c.before, c.size);  // little-endian low bytes
    ASSERT_TRUE(AddOffsetToField(field, c.type, c.delta)) << int(c.type);
    int64 expected = 0;
    // Only the field's own bytes are copied into a zeroed int64 on both sides, so signed and
    // unsigned types compare by bits: -128 in 8 bits reads as 128 in both.
    std::memcpy(&expected, &c.after, c.size);
    int64 got = 0;
    std::memcpy(&got, field, c.size);
    EXPECT_EQ(got, expected) << int(c.type) << " " << c.before << " + " << c.delta;
  }
  // A type that is no integer counter is refused and its value left alone.
  double d = 1.5;
  EXPECT_FALSE(AddOffsetToField(&d, FT_FLOAT64, 1));
  EXPECT_EQ(d, 1.5);
}

}  // namespace
}  // namespace orvo::test

namespace orvo::test {
namespace {

// Site a (sender's 1) added 5 in GSN 2, b (sender's 2) 7 in GSN 0; the peer
// holds every operation of b and a's below GSN 2.
TEST(RemoteOffsets, OnlyWhatThePeerLacksTravelsAndArrivesInTheReceiversNumbers) {
  const SiteId a = SiteIdOfByte(0xA), b = SiteIdOfByte(0xB);
  SiteIdMap sender;
  sender.GetSiteNumber(a);
  sender.GetSiteNumber(b);
  OffsetOpsOnInt64Field field;
  field[1] = {2, 5};
  field[2] = {0, -7};
  VectorTime known;
  // A time entry is an exclusive bound: 2 means GSNs 0 and 1 are held, so a's total at GSN 2 is
  // still missing, while b's bound of 1 covers its GSN 0. Raising a's bound to 3 leaves nothing to
  // send.
  known.Set(1, 2);
  known.Set(2, 1);
  std::vector<OffsetOpsOnInt64Field::Entry> selected;
  ASSERT_TRUE(SelectOffsetsForPeer(field, known, selected));
  EXPECT_EQ(selected, (std::vector<OffsetOpsOnInt64Field::Entry>{{1, {2, 5}}}));
  known.Set(1, 3);
  EXPECT_FALSE(SelectOffsetsForPeer(field, known, selected));

  SiteIdCache writerCache;
  const Bytes bytes = WriteToBytes([&](Archive& ar) { WriteOffsetEntries(ar, writerCache, sender, field.Entries()); });
  // Unlike the GSN, a total takes a fixed eight bytes, low byte first: 5 is 05 followed by zeros,
  // and -7 is F9 followed by FFs.
  EXPECT_EQ(bytes, Concat({{2, 0}, RawBytesOf(a), {2, 5, 0, 0, 0, 0, 0, 0, 0},
                           {0}, RawBytesOf(b), {0, 0xF9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}));

  SiteIdMap receiver;
  receiver.GetSiteNumber(b);
  SiteIdCache readerCache;
  std::vector<WireOffset> wire;
  EXPECT_TRUE(ReadOffsetEntries(ArchiveOf(bytes), readerCache, wire).AtEnd());
  // Entries keep their wire order, so a comes first although it is site 2 here.
  EXPECT_EQ(MakeLocalOffsets(receiver, wire),
            (std::vector<OffsetOpsOnInt64Field::Entry>{{2, {2, 5}}, {1, {0, -7}}}));

  // The second entry names slot 1, which is a again; a repeated site is rejected even with a
  // higher GSN. The other input lacks the last byte of b's total.
  const Bytes twice = Concat({{2, 0}, RawBytesOf(a), {2}, Bytes(8, 0), {1, 3}, Bytes(8, 0)});
  const Bytes cut(bytes.begin(), bytes.end() - 1);
  for (const Bytes& bad : {twice, cut}) {
    SiteIdCache cache;
    std::vector<WireOffset> out = {WireOffset{}};
    EXPECT_THROW(ReadOffsetEntries(ArchiveOf(bad), cache, out), IException);
    EXPECT_EQ(out.size(), 1u);
  }
}

}  // namespace
}  // namespace orvo::test
