/*
 * Checks the wire form of a vector field's history and of its element values, mostly by writing
 * records to bytes, comparing them with hand-built ones and reading them back. Runs go out with
 * site numbers replaced by SiteIds from the sender's map, are read into a WireVectorRuns, and only
 * then get the receiver's own numbers in a separate step. Values travel either as one raw block or
 * element by element, depending on the field's type code. Writer and reader caches both start
 * empty and must take in SiteIds in the same order, because later runs name a site by its cache
 * slot alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "ArchiveBytes.h"
#include "ovOperation/SiteIdMap.h"
#include "ovOperation/VectorRecord.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/xvector.h"

namespace orvo {
namespace {

// Sender: a is site 1, b site 2. Receiver knows only b, as its site 1. A
// site named again in the next run is its slot again.
TEST(VectorRecord, RunsTravelBySiteIdAndArriveInTheReceiversNumbers) {
  const SiteId a = SiteIdOfByte(0xA), b = SiteIdOfByte(0xB);
  SiteIdMap sender;
  // The order of these two calls gives a number 1 and b number 2, which the first member of each
  // run below relies on.
  sender.GetSiteNumber(a);
  sender.GetSiteNumber(b);
  const std::vector<InsertionRunValue> ins = {{1, 4, 0, 3, 0}, {2, 1, 3, 2, 1}, {1, 5, 300, 1, 2}, {1, 6, 301, 1, 3}};
  const std::vector<DeletionRunValue> del = {{2, 2, 1, 2}, {2, 3, 5, 1}};
  SiteIdCache writerCache;
  const Bytes bytes = WriteToBytes([&](Archive& ar) { WriteVectorRecordRuns(ar, writerCache, sender, 3, ins, del); });
  const auto compact = [](uint32 v) { return WriteToBytes([v](Archive& ar) { ar.WriteCompactUInt32(v); }); };
  // The bytes are the next sequence number 3, the insertion count 4, then the runs. A leading 0
  // announces a SiteId in full; afterwards 1 stands for a and 2 for b. The third insertion is thus
  // 1, GSN 5, position 300, count 1, sequence number 2. Deletions follow with their own count and
  // carry no sequence number.
  EXPECT_EQ(bytes, Concat({{3, 4, 0}, RawBytesOf(a), {4, 0, 3, 0, 0}, RawBytesOf(b), {1, 3, 2, 1}, {1, 5}, compact(300),
                         {1, 2}, {1, 6}, compact(301), {1, 3}, {2, 2, 2, 1, 2}, {2, 3, 5, 1}}));

  SiteIdMap receiver;
  receiver.GetSiteNumber(b);
  SiteIdCache readerCache;
  WireVectorRuns wire;
  EXPECT_TRUE(ReadVectorRecordRuns(ArchiveOf(bytes), readerCache, wire).AtEnd());
  EXPECT_EQ(receiver.Count(), 1) << "reading numbers no site";
  InsertionRunList localIns;
  DeletionRunList localDel;
  // Here a gets number 2, since the receiver already has b as 1; the runs keep their order and
  // everything but the site.
  MakeLocalVectorRuns(receiver, std::move(wire), localIns, localDel);
  EXPECT_EQ(localIns.Values(),
            (std::vector<InsertionRunValue>{{2, 4, 0, 3, 0}, {1, 1, 3, 2, 1}, {2, 5, 300, 1, 2}, {2, 6, 301, 1, 3}}));
  EXPECT_EQ(localIns.NextSequenceNumber(), 3);
  EXPECT_EQ(localDel.Values(), (std::vector<DeletionRunValue>{{1, 2, 1, 2}, {1, 3, 5, 1}}));
}

TEST(VectorRecord, MalformedRunsRaiseAndLeaveTheRecordAsItWas) {
  const Bytes id = RawBytesOf(SiteIdOfByte(1));
  const Bytes big = WriteToBytes([](Archive& ar) { ar.WriteCompactUInt32(0x80000000u); });
  // The largest int32 is valid as a position by itself; with a count of 1 the run would end at
  // 0x80000000, one past the range.
  const Bytes nearEnd = WriteToBytes([](Archive& ar) { ar.WriteCompactUInt32(0x7FFFFFFFu); });
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Except for the GSN and sequence number cases, numbers are single bytes. In the overlapping
  // case the first deletion covers positions 0 to 2 and the second starts at 2. In the last case
  // the run names slot 4 although no SiteId has been entered.
  const Case cases[] = {
      {"insertion run of count 0", Concat({{0, 1, 0}, id, {1, 0, 0, 0}, {0}})},
      {"deletion run of count 0", Concat({{0, 0, 1, 0}, id, {1, 0, 0}})},
      {"descending insertion positions", Concat({{0, 2, 0}, id, {1, 5, 1, 0}, {1, 1, 2, 1, 1}, {0}})},
      {"overlapping deletion runs", Concat({{0, 0, 2, 0}, id, {1, 0, 3, 1, 1, 2, 1}})},
      {"run ending beyond int32", Concat({{0, 1, 0}, id, {1}, nearEnd, {1, 0}, {0}})},
      {"GSN beyond int32", Concat({{0, 1, 0}, id, big, {0, 1, 0}, {0}})},
      {"next sequence number beyond int32", Concat({big, {0, 0}})},
      {"count past the data", Concat({{0, 9, 0}, id, {1, 0, 1, 0}})},
      {"cut before the deletions", Concat({{0, 1, 0}, id, {1, 0, 1, 0}})},
      {"slot not in use", {0, 1, 4, 1, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    // A fresh cache for each case keeps a slot filled by an earlier one from making a later
    // reference valid.
    SiteIdCache cache;
    WireVectorRuns runs;
    // A value that differs from the default, so that a reader which reset or partly filled the
    // record before raising would be noticed.
    runs.nextSeq = 42;
    const WireVectorRuns before = runs;
    EXPECT_THROW(ReadVectorRecordRuns(ArchiveOf(c.bytes), cache, runs), IException) << c.what;
    EXPECT_EQ(runs, before) << c.what;
  }
}

TEST(VectorRecord, RawValuesAreOneBlockBoundedByTheInput) {
  RawBuffer elements;
  const int16 values[] = {1, -2, 300};
  elements.Assign(values, sizeof values);
  const Bytes bytes = WriteToBytes([&](Archive& ar) { WriteRawVectorValues(ar, elements, 2); });
  // The count 3, then each int16 with its low byte first: -2 is FE FF and 300, or 0x012C, is 2C
  // 01.
  EXPECT_EQ(bytes, (Bytes{3, 1, 0, 0xFE, 0xFF, 0x2C, 0x01}));

  RawBuffer read;
  int32 count = -1;
  EXPECT_TRUE(ReadRawVectorValues(ArchiveOf(bytes), 2, read, count).AtEnd());
  ASSERT_EQ(count, 3);
  ASSERT_EQ(read.SizeBytes(), 6);
  EXPECT_EQ(std::memcmp(read.Data(), values, 6), 0);

  // Three elements of 2 bytes need 6 bytes, and 5 remain after the count.
  const Bytes cut(bytes.begin(), bytes.end() - 1);
  EXPECT_THROW(ReadRawVectorValues(ArchiveOf(cut), 2, read, count), EndOfStreamException);
  const Bytes huge = WriteToBytes([](Archive& ar) { ar.WriteCompactUInt32(0xFFFFFFFFu); });
  EXPECT_THROW(ReadRawVectorValues(ArchiveOf(huge), 8, read, count), EndOfStreamException);
  EXPECT_EQ(count, 3) << "a failed read keeps the count";
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

TEST(VectorRecord, ElementCodingFollowsTheFieldType) {
  struct Case {
    const char* what;
    std::vector<octet> code;
    VectorElementCoding coding;
    int32 size;
    ETypeByteCode element;
  };
  // The size is that of one element in memory, so a nested vector counts as its RawBuffer header,
  // whatever it holds. Strings are treated as vectors of their character type.
  const Case cases[] = {
      {"xvector<int32>", {FT_VECTOR, FT_INT32}, VectorElementCoding::Raw, 4, FT_INT32},
      {"xvector<bool>", {FT_VECTOR, FT_BOOL}, VectorElementCoding::Raw, 1, FT_BOOL},
      {"xvector<float64>", {FT_VECTOR, FT_FLOAT64}, VectorElementCoding::Raw, 8, FT_FLOAT64},
      {"xvector<char16>", {FT_VECTOR, FT_CHAR16}, VectorElementCoding::Raw, 2, FT_CHAR16},
      {"string8", {FT_STRING8}, VectorElementCoding::Raw, 1, FT_CHAR8},
      {"string16", {FT_STRING16}, VectorElementCoding::Raw, 2, FT_CHAR16},
      {"xvector<int32*>", {FT_VECTOR, FT_POINTER, FT_INT32}, VectorElementCoding::NotSendable, 8, FT_POINTER},
      {"xvector<xvector<int8>>", {FT_VECTOR, FT_VECTOR, FT_INT8}, VectorElementCoding::ByteCode,
       static_cast<int32>(sizeof(RawBuffer)), FT_VECTOR},
  };
  for (const Case& c : cases) {
    const VectorFieldElements e = VectorElementsOf(ReflectionByteCode(c.code.data(), nullptr));
    EXPECT_EQ(e.coding, c.coding) << c.what;
    EXPECT_EQ(e.size, c.size) << c.what;
    EXPECT_EQ(e.element.GetUnderlyingType(), c.element) << c.what;
  }
}

}  // namespace
}  // namespace orvo

namespace orvo {
namespace {

TEST(VectorRecord, LiveValueCountLeavesOutWhatTheDeletionsCover) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32, int32>> insertions, deletions;  // position, count
    int64 live;
  };
  // Positions count deleted elements too. In the fourth case the runs cover 0 to 2 and 3 to 5, and
  // the deletion of 2 and 3 takes one element from each, leaving 4. In the third the deletions
  // only touch the run's ends.
  const Case cases[] = {
      {"no deletions", {{0, 3}, {5, 2}}, {}, 5},
      {"a deletion inside a run", {{0, 5}}, {{1, 2}}, 3},
      {"deletions outside every run", {{2, 2}}, {{0, 2}, {4, 3}}, 2},
      {"one deletion over two runs", {{0, 3}, {3, 3}}, {{2, 2}}, 4},
      {"everything deleted", {{1, 2}, {4, 1}}, {{0, 6}}, 0},
  };
  for (const Case& c : cases) {
    WireVectorRuns runs;
    for (auto [p, n] : c.insertions) runs.insertions.push_back({0, 0, p, n, 0});
    for (auto [p, n] : c.deletions) runs.deletions.push_back({0, 0, p, n});
    EXPECT_EQ(LiveValueCount(runs), c.live) << c.what;
  }
}

// Elements of a byte-code kind (here vectors of int8) travel one by one and
// are owned by the holder; a failed read leaves nothing behind.
TEST(VectorRecord, ValuesOfAByteCodeKindAreReadIntoTheirHolder) {
  static constexpr octet kCode[] = {FT_VECTOR, FT_VECTOR, FT_INT8};
  const VectorFieldElements e = VectorElementsOf(ReflectionByteCode(kCode, nullptr));
  ASSERT_EQ(e.coding, VectorElementCoding::ByteCode);
  // Element n holds n times n.
  auto element = [](int8 n) {
    xvector<int8> v;
    for (int8 i = 0; i < n; ++i) v.PushBack(n);
    return v;
  };
  // A vector field of them, as a RawBuffer of constructed elements.
  struct Elements {
    RawBuffer buffer;
    Elements() {
      // This gives plain storage; the placement new below makes the elements, which must exist
      // before they are assigned to.
      buffer.ResizeZeroed(4 * static_cast<ssize32>(sizeof(xvector<int8>)));
      for (int32 n = 0; n < 4; ++n) new (At(n)) xvector<int8>();
    }
    ~Elements() {
      // The elements are destroyed by hand while their storage still exists, as the buffer member
      // goes only after this body.
      for (int32 n = 0; n < 4; ++n) At(n)->~xvector<int8>();
    }
    xvector<int8>* At(int32 n) { return static_cast<xvector<int8>*>(buffer.Data()) + n; }
  } elements;
  for (int8 n = 0; n < 4; ++n) *elements.At(n) = element(n);
  const RawBuffer& vector = elements.buffer;
  const std::vector<LiveRange> ranges = {{1, 1}, {3, 1}};
  const Bytes bytes = WriteToBytes([&](Archive& ar) { WriteVectorValues(ar, vector, e, ranges); });
  // Two values, each a length and its elements: 1 then 1, and 3 then 3 3 3. Elements 0 and 2 lie
  // outside the ranges.
  EXPECT_EQ(bytes, (Bytes{2, 1, 1, 3, 3, 3, 3}));

  VectorValues values(e);
  EXPECT_TRUE(ReadVectorValues(ArchiveOf(bytes), values).AtEnd());
  ASSERT_EQ(values.Count(), 2);
  const auto* read = static_cast<const xvector<int8>*>(values.Buffer().Data());
  EXPECT_EQ(read[0], element(1));
  EXPECT_EQ(read[1], element(3));
  EXPECT_NE(values.Kind().destroy, nullptr);

  // Every proper prefix must fail, from no bytes at all to one byte short. The holder still has
  // two elements at the first cut, so that failure must also drop what an earlier read left.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_THROW(ReadVectorValues(InputArchive(bytes.data(), cut), values), IException) << cut;
    EXPECT_EQ(values.Count(), 0) << cut;
  }
  // The range starts at 3 and spans 2 elements, one more than the vector of 4 has.
  EXPECT_THROW(WriteToBytes([&](Archive& ar) { WriteVectorValues(ar, vector, e, std::vector<LiveRange>{{3, 2}}); }),
               ProgrammingErrorException);
}

}  // namespace
}  // namespace orvo
