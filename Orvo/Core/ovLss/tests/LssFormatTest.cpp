/*
 * Pins down the on-disk format of the store's root block and of the two records nested in it, the
 * packet-map node and the segment usage table. The helpers at the top build one known body, wrap
 * it in a full root block, or write a record by hand through an Archive. The tests then encode in
 * memory, check fixed byte positions, decode again, and damage chosen bytes to see which check
 * refuses them. No file is opened and the tests share no state, so each starts from fresh blocks.
 * The expected offsets and message texts are literals, so a layout change fails here even if
 * encoder and decoder still agree with each other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/LssBytes.h"
#include "ovLss/LssFormat.h"
#include "ovUtils/Archive.h"
#include "ovUtils/PagedBuffer.h"

namespace orvo {
namespace {

using namespace lss;
using test::MessageOf;

using Block = std::vector<octet>;

// Gives nearly every field a distinct non-zero value, so a field that is dropped or swapped shows
// up in a comparison. The live bytes match the table: 600 + 400 = 1000. The root node is a level-7
// node, which is why levelWord is set.
DivisionBody SampleBody() {
  DivisionBody b;
  b.sut.totalLiveBytes = 1000;
  b.sut.utilisation = {0, 600, 400, 0};
  b.root.numChildren = 2;
  b.root.slots[0] = {3, 0x200};
  b.root.slots[1] = {1, 0x1400};
  b.root.allocationHint = 7;
  b.root.allocationCount = 9;
  b.root.levelWord = 5;  // nextSeidHigh_
  b.lastCheckPoint = {2, 0x600};
  b.mssn = 3;
  b.cpid.Data1 = 0x01020304;
  b.cpid.Data4[7] = 0xEE;
  b.numTransactions = 0x123456789;
  b.numCheckPoints = 17;
  return b;
}

// Compares field by field rather than as a whole, so a failure names the field that differs.
void ExpectSameBody(const DivisionBody& a, const DivisionBody& b) {
  EXPECT_EQ(a.schema, b.schema);
  EXPECT_EQ(a.sut, b.sut);
  EXPECT_EQ(a.root, b.root);
  EXPECT_EQ(a.lastCheckPoint, b.lastCheckPoint);
  EXPECT_EQ(a.mssn, b.mssn);
  EXPECT_EQ(a.cpid, b.cpid);
  EXPECT_EQ(a.numTransactions, b.numTransactions);
  EXPECT_EQ(a.numCheckPoints, b.numCheckPoints);
}

// A root block as a new store writes it: the header with the graceful flag
// set, division A empty and division B with sequence 1.
Block NewRootBlock(int32 segmentSize = 0x4000) {
  // The vector starts zeroed and nothing is encoded at division A's offset, so A stays all zero.
  // Such a division counts as invalid, which leaves B as the only choice.
  Block rb(kRootBlockSize);
  EncodeRootHeaderFirstHalf(rb.data(), segmentSize, kSectorSize);
  EncodeRootHeaderSecondHalf(rb.data() + kRootHeaderHalfSize, true);
  EncodeDivision(rb.data() + kDivisionBOffset, 1, SampleBody());
  return rb;
}

// Bytes written by f through an Archive.
Block Written(const std::function<void(Archive&)>& f) {
  PagedBuffer pb;
  {
    // The sink and the archive live in an inner scope and the archive is flushed before it ends,
    // so the buffer holds all the bytes when its size is taken below.
    PagedBufferToOutputStreamAdapter sink(&pb);
    Archive ar(&sink);
    f(ar);
    ar.Flush();
  }
  Block out(static_cast<std::size_t>(pb.GetSize()));
  pb.CopyTo(out.data());
  return out;
}

TEST(RootHeader, GoldenBytes) {
  // Filling with 0xAA first means the zero checks below pass only if the encoders really write the
  // reserved bytes. A zeroed buffer would hide bytes they skip.
  Block h(kRootHeaderSize, 0xAA);
  EncodeRootHeaderFirstHalf(h.data(), 0x80000, 512);
  EncodeRootHeaderSecondHalf(h.data() + kRootHeaderHalfSize, true);

  // Twelve bytes are compared: the 11 characters of the text and one terminating zero, which is
  // part of the format.
  EXPECT_EQ(0, std::memcmp(h.data(), "QUOLVEX-LSS\0", 12));
  EXPECT_EQ(LoadInt32(&h[12]), 2);
  EXPECT_EQ(LoadInt32(&h[16]), 2048);
  EXPECT_EQ(LoadInt32(&h[20]), 0x10000);
  EXPECT_EQ(LoadInt32(&h[24]), 0x80000);
  EXPECT_EQ(LoadInt32(&h[28]), 512);
  EXPECT_EQ(h[1024], 1);
  // The fixed fields end at 32: 12 bytes of text and five int32 values. From there on only the
  // graceful flag, at the start of the second half, may be non-zero.
  for (int i = 32; i < kRootHeaderSize; ++i) {
    if (i == 1024) continue;
    ASSERT_EQ(h[i], 0) << "reserved byte " << i;
  }

  // The second half is encoded alone here, so the flag can be changed without encoding the first
  // half again.
  EncodeRootHeaderSecondHalf(h.data() + kRootHeaderHalfSize, false);
  EXPECT_EQ(h[1024], 0);
}

// Odd numbers belong to B and even ones to A, so consecutive writes never land on the same
// division and the previous one survives a torn write. The case -3 matters because the remainder
// of a negative odd number is -1 in C++, so a test for 1 would choose wrongly. The step after
// 0x7FFFFFFF must wrap to the lowest int32, since plain signed overflow is undefined.
TEST(Division, SequenceNumbersAlternateBetweenTheTwoDivisions) {
  EXPECT_EQ(NextDivisionSequence(0), 1);
  EXPECT_EQ(DivisionForSequence(1), EDivision::B);
  EXPECT_EQ(DivisionForSequence(2), EDivision::A);
  EXPECT_EQ(DivisionForSequence(-3), EDivision::B);
  EXPECT_EQ(NextDivisionSequence(0x7FFFFFFF), static_cast<int32>(0x80000000u));
  EXPECT_EQ(DivisionFileOffset(EDivision::A), 2048);
  EXPECT_EQ(DivisionFileOffset(EDivision::B), 33792);
}

// A division is laid out as the CRC at 0, the first sequence copy at 4, the body from 8, and the
// second copy in the last four bytes, at 31740.
TEST(Division, CrcCoversBothSequenceCopiesAndTheBody) {
  Block d(kDivisionSize);
  EncodeDivision(d.data(), 6, SampleBody());
  EXPECT_EQ(LoadInt32(&d[4]), 6);
  EXPECT_EQ(LoadInt32(&d[31740]), 6);
  DivisionState s = InspectDivision(d.data());
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.recordedCrc, s.calculatedCrc);
  EXPECT_EQ(s.msn1, 6);
  EXPECT_EQ(s.msn2, 6);
  // The begin marker is a raw int32 length followed by the text.
  EXPECT_EQ(LoadInt32(&d[8]), 13);
  EXPECT_EQ(0, std::memcmp(&d[12], "LSS-BEGIN-DIV", 13));

  // The bytes hit are in the first sequence copy, inside the body, the last byte before the second
  // copy, and the last byte of that copy. The third lies in the unused tail of the body area, so
  // the CRC must cover the whole area and not just the bytes in use.
  for (int at : {4, 100, kDivisionSize - 5, kDivisionSize - 1}) {
    Block bad = d;
    bad[at] ^= 0x01;
    EXPECT_FALSE(InspectDivision(bad.data()).valid) << "byte " << at;
  }
}

// Both divisions are encoded soundly and then damaged, so each row isolates one rule: validity
// comes before sequence, the higher signed number wins, and a tie goes to B. With -2 against 1, an
// unsigned comparison would pick A.
TEST(Division, ChoiceTable) {
  struct Case {
    const char* name;
    int32 seqA, seqB;
    std::function<void(Block& a, Block& b)> damage;
    std::optional<EDivision> expected;
  };
  const auto none = [](Block&, Block&) {};
  const Case cases[] = {
      {"newer A", 4, 3, none, EDivision::A},
      {"newer B", 4, 5, none, EDivision::B},
      {"equal numbers", 4, 4, none, EDivision::B},
      {"signed comparison", -2, 1, none, EDivision::B},
      {"wrong CRC in the newer", 4, 3, [](Block& a, Block&) { a[0] ^= 1; }, EDivision::B},
      {"right CRC over unequal copies", 4, 3,
       [](Block& a, Block&) {
         // Changes only the second copy, to 5 against 4, and then stores the CRC that matches the
         // changed bytes. The CRC check now passes, so only the comparison of the two copies can
         // reject the division.
         StoreInt32(&a[kDivisionMsn2Offset], 5);
         StoreUInt32(&a[0], InspectDivision(a.data()).calculatedCrc);
       },
       EDivision::B},
      {"both invalid", 4, 3, [](Block& a, Block& b) { a[50] ^= 1, b[50] ^= 1; }, std::nullopt},
      {"both all zero", 0, 0, [](Block& a, Block& b) { std::fill(a.begin(), a.end(), 0), std::fill(b.begin(), b.end(), 0); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    Block a(kDivisionSize), b(kDivisionSize);
    EncodeDivision(a.data(), c.seqA, SampleBody());
    EncodeDivision(b.data(), c.seqB, SampleBody());
    c.damage(a, b);
    EXPECT_EQ(ChooseDivision(InspectDivision(a.data()), InspectDivision(b.data())), c.expected) << c.name;
  }
}

TEST(Division, BodyRoundTripsWithSmallAndLargeTables) {
  DivisionBody small = SampleBody();
  DivisionBody large = SampleBody();
  large.sut.isSmall = false;
  // A large table's record lists the segments of its pages instead of the entries, so the entries
  // must be empty here for the decoded body to compare equal.
  large.sut.utilisation.clear();
  large.sut.numSegments = 0x1000 + 1;  // two pages of 0x1000 entries at segment size 0x4000
  large.sut.pageSegIds = {12, 40};
  for (const DivisionBody& body : {small, large}) {
    Block d(kDivisionSize);
    EncodeDivision(d.data(), 9, body);
    ExpectSameBody(DecodeDivisionBody(d.data() + kDivisionBodyOffset, 0x4000), body);
  }
}

// Written by hand in the old layout, where the end marker directly follows the cpid and the two
// counters are absent. The reader must take them as zero instead of reading the marker's bytes as
// numbers.
TEST(Division, SchemaOneBodyLacksTheCounters) {
  DivisionBody b = SampleBody();
  Block body = Written([&](Archive& ar) {
    ar.WriteInt32(13);
    ar.WriteBuffer("LSS-BEGIN-DIV", 13);
    ar.WriteInt32(1);
    WriteSutRecord(ar, b.sut);
    WriteRpmNodeRecord(ar, b.root, 7);
    ar.WriteInt32Pair(b.lastCheckPoint.segId, b.lastCheckPoint.offset);
    ar.WriteInt32(b.mssn);
    ar.WriteBytes16(&b.cpid);
    ar.WriteInt32(11);
    ar.WriteBuffer("LSS-END-DIV", 11);
  });
  // The decoder is given no length, so the buffer is padded to the full body area it may expect.
  body.resize(kDivisionBodyCapacity);
  DivisionBody read = DecodeDivisionBody(body.data(), 0x4000);
  EXPECT_EQ(read.schema, 1);
  EXPECT_EQ(read.numTransactions, 0);
  EXPECT_EQ(read.numCheckPoints, 0);
  EXPECT_EQ(read.mssn, b.mssn);
  EXPECT_EQ(read.cpid, b.cpid);
}

// 8000 entries of four bytes exceed the whole division of 31,744 bytes. The encoder must throw
// rather than run over the second sequence copy and whatever follows.
TEST(Division, BodyTooLargeForItsAreaIsRefused) {
  DivisionBody b = SampleBody();
  b.sut.utilisation.assign(8000, 0);  // 32,000 bytes of entries
  Block d(kDivisionSize);
  EXPECT_THROW(EncodeDivision(d.data(), 1, b), BufferOverflowException);
}

TEST(RootBlock, NewStoreReadsBackDivisionB) {
  Block rb = NewRootBlock();
  RootBlock r = DecodeRootBlock(rb.data(), 0x80000, kSectorSize);
  EXPECT_EQ(r.header.segmentSize, 0x4000);
  EXPECT_TRUE(r.header.gracefulShutdown);
  EXPECT_FALSE(r.divisionA.valid);
  EXPECT_TRUE(r.divisionB.valid);
  EXPECT_EQ(r.current, EDivision::B);
  EXPECT_EQ(r.sequence, 1);
  ExpectSameBody(r.body, SampleBody());
}

// Many rows carry two faults, and the expected text belongs to the one checked first, so
// reordering the checks in DecodeRootBlock fails here. For example, the second row breaks both the
// leading text and the schema, and only the text may be reported.
TEST(RootBlock, FailureTableInCheckOrder) {
  struct Case {
    const char* text;
    std::function<void(Block&, int64& fileSize)> damage;
  };
  // Applies a change to division B's body and seals it again with its own sequence number, 1.
  // Without the new seal, each such case would stop at the CRC check and never reach the body's
  // own checks.
  auto body = [](const std::function<void(octet* area)>& change) {
    return [change](Block& rb, int64&) {
      octet* div = rb.data() + kDivisionBOffset;
      change(div + kDivisionBodyOffset);
      SealDivision(div, 1);
    };
  };
  // The first size, 65535, is one byte short of a root block. In the body rows, offset 17 is the
  // schema: it follows the marker's 4-byte length and its 13 characters.
  const Case cases[] = {
      {"File too small - cannot read LSS root block", [](Block& rb, int64& size) { size = 65535, rb[0] = 'X'; }},
      {"A valid LSS must contain 'QUOLVEX-LSS' at the start of the root block",
       [](Block& rb, int64&) { rb[11] = '!', StoreInt32(&rb[12], 3); }},
      {"LSS root block schema [3] invalid. Required schema [2]",
       [](Block& rb, int64&) { StoreInt32(&rb[12], 3), StoreInt32(&rb[16], 1); }},
      {"LSS root block specifies incompatible root block header size",
       [](Block& rb, int64&) { StoreInt32(&rb[16], 1024), StoreInt32(&rb[28], 4096); }},
      {"LSS root block specifies incompatible root block header size",
       [](Block& rb, int64&) { StoreInt32(&rb[20], 0x20000); }},
      {"LSS root block specifies incompatible disk sector size",
       [](Block& rb, int64&) { StoreInt32(&rb[28], 4096), StoreInt32(&rb[24], 100); }},
      {"LSS root block specifies invalid segment size",
       [](Block& rb, int64&) { StoreInt32(&rb[24], 0x4000 + 100), rb[kDivisionBOffset] ^= 1; }},
      {"LSS is corrupt : Both divisions in root block are invalid",
       [](Block& rb, int64&) { rb[kDivisionBOffset + 40] ^= 1; }},
      {"LSS is corrupt : Root block division must begin with string 'LSS-BEGIN-DIV'",
       body([](octet* area) { area[4] = 'X', StoreInt32(area + 17, 2); })},
      {"LSS is corrupt : Root block division must begin with string 'LSS-BEGIN-DIV'",
       body([](octet* area) { StoreInt32(area, 12); })},
      {"LSS schema 2,3 no longer supported", body([](octet* area) { StoreInt32(area + 17, 2); })},
      {"LSS schema 2,3 no longer supported", body([](octet* area) { StoreInt32(area + 17, 3); })},
      {"LSS is corrupt : Root block division must end with string 'LSS-END-DIV'",
       body([](octet* area) {
         Block full(kDivisionBodyCapacity);
         std::memcpy(full.data(), area, full.size());
         // The end marker is the last thing written: find it and break it.
         for (std::size_t i = full.size() - 11; i > 0; --i)
           if (std::memcmp(&full[i], "LSS-END-DIV", 11) == 0) {
             // Changes the dash in the marker and leaves its length word alone, so the text
             // comparison itself must refuse it. The search runs backwards because only zero
             // padding follows the marker.
             area[i + 3] = 'x';
             return;
           }
       })},
  };
  for (const Case& c : cases) {
    Block rb = NewRootBlock();
    int64 size = 0x80000;
    c.damage(rb, size);
    EXPECT_EQ(MessageOf<CorruptLSSException>([&] { DecodeRootBlock(rb.data(), size, kSectorSize); }), c.text);
  }
}

// Sequence 2 is even and so belongs to A, as a second check point would write it. Flipping one bit
// in A breaks its CRC, and opening goes back from count 18 to the older 17 instead of failing.
TEST(RootBlock, NewerDivisionDamagedFallsBackToTheOlder) {
  Block rb = NewRootBlock();
  DivisionBody newer = SampleBody();
  newer.numCheckPoints = 18;
  EncodeDivision(rb.data() + kDivisionAOffset, 2, newer);
  EXPECT_EQ(DecodeRootBlock(rb.data(), 0x80000, kSectorSize).body.numCheckPoints, 18);
  rb[kDivisionAOffset + 300] ^= 0x80;
  RootBlock r = DecodeRootBlock(rb.data(), 0x80000, kSectorSize);
  EXPECT_EQ(r.current, EDivision::B);
  EXPECT_EQ(r.body.numCheckPoints, 17);
}

// The first argument is the schema found and the second the newest one accepted, with 1 as the
// oldest. When both limits are 1 the message names a single value instead of a range.
TEST(Schema, CheckTexts) {
  EXPECT_NO_THROW(CheckLssSchema(1, 1));
  EXPECT_NO_THROW(CheckLssSchema(3, 3));
  EXPECT_EQ(MessageOf<DeserialisationException>([] { CheckLssSchema(2, 1); }), "Bad schema (2) - should be 1");
  EXPECT_EQ(MessageOf<DeserialisationException>([] { CheckLssSchema(0, 3); }),
            "Bad schema (0) - should be between 1 and 3");
  EXPECT_EQ(MessageOf<DeserialisationException>([] { CheckLssSchema(5, 4); }),
            "Bad schema (5) - should be between 1 and 4");
  EXPECT_EQ(MessageOf<DeserialisationException>([] { CheckLssSchema(-1, 1); }), "Bad schema (-1) - should be 1");
}

// Uses the full 256 children, with only every fifth slot set, so zero slots must be kept in place
// too. The size is 4 for the schema, 4 for the count, 2048 for the slots and 8 for the two
// counters: 2064 bytes, or 2068 at a level that has a word.
TEST(RpmNodeRecord, RoundTripsAtEveryKindOfLevel) {
  RpmNodeRecord n;
  n.numChildren = 256;
  for (int i = 0; i < 256; i += 5) n.slots[i] = {i + 1, i * 512};
  n.allocationHint = 0x10203;
  n.allocationCount = 4;
  for (int32 level : {0, 1, 3, 6, 7}) {
    // A level without a word stores nothing for it, so the expected value must be zero there or
    // the comparison would fail.
    n.levelWord = RpmLevelHasWord(level) ? 99 : 0;
    Block bytes = Written([&](Archive& ar) { WriteRpmNodeRecord(ar, n, level); });
    EXPECT_EQ(bytes.size(), 4u + 4 + 256 * 8 + 8 + (RpmLevelHasWord(level) ? 4 : 0));
    RpmNodeRecord read;
    // The reader returns the position just after the record. Comparing it with the end proves that
    // it consumed exactly what was written, which matters because other fields follow the node in
    // a division body.
    EXPECT_EQ(ReadRpmNodeRecord(bytes.data(), bytes.data() + bytes.size(), level, read), bytes.data() + bytes.size());
    EXPECT_EQ(read, n) << "level " << level;
  }
}

// Schema 1 has neither counter, schema 2 adds the allocation hint, and schema 3 adds the
// allocation count. The level word comes last in each, so misjudging the schema would read 12 into
// the wrong field.
TEST(RpmNodeRecord, OlderSchemasReadMissingFieldsAsZero) {
  for (int32 schema : {1, 2}) {
    Block bytes = Written([&](Archive& ar) {
      ar.WriteInt32(schema);
      ar.WriteInt32(1);
      ar.WriteInt32Pair(4, 0x400);
      if (schema == 2) ar.WriteInt32(77);  // allocation hint
      ar.WriteInt32(12);                   // nextSeidLow_ of a level-3 node
    });
    RpmNodeRecord read;
    // A non-zero value set beforehand shows that the reader stores zero for a missing field and
    // does not just leave it alone.
    read.allocationCount = 5;
    EXPECT_EQ(ReadRpmNodeRecord(bytes.data(), bytes.data() + bytes.size(), 3, read), bytes.data() + bytes.size());
    EXPECT_EQ(read.numChildren, 1);
    EXPECT_EQ(read.slots[0], (SegmentLocation{4, 0x400}));
    EXPECT_EQ(read.allocationHint, schema == 2 ? 77 : 0);
    EXPECT_EQ(read.allocationCount, 0);
    EXPECT_EQ(read.levelWord, 12);
  }
}

TEST(RpmNodeRecord, DamagedRecordsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Archive&)> write;
    const char* text;
  };
  // 257 is one above the 256 slots a node holds, so accepting it would write past the array. In
  // the third row 200 children need 1600 bytes and 8 are present; in the last, one of the two
  // counters is missing.
  const Case cases[] = {
      {"too many children", [](Archive& ar) { ar.WriteInt32(3), ar.WriteInt32(257); },
       "LSS is corrupt : Bad packet-map node"},
      {"negative count", [](Archive& ar) { ar.WriteInt32(3), ar.WriteInt32(-1); },
       "LSS is corrupt : Bad packet-map node"},
      {"slots cut short", [](Archive& ar) { ar.WriteInt32(3), ar.WriteInt32(200), ar.WriteInt32Pair(1, 2); },
       "LSS is corrupt : Packet-map node record runs past the end of its data"},
      {"counters cut short", [](Archive& ar) { ar.WriteInt32(3), ar.WriteInt32(0), ar.WriteInt32(0); },
       "LSS is corrupt : Packet-map node record runs past the end of its data"},
  };
  for (const Case& c : cases) {
    Block bytes = Written(c.write);
    RpmNodeRecord read;
    EXPECT_EQ(MessageOf<CorruptLSSException>(
                  [&] { ReadRpmNodeRecord(bytes.data(), bytes.data() + bytes.size(), 0, read); }),
              c.text)
        << c.name;
  }
  // An unknown schema raises a different exception type from the damage above, so callers that
  // catch only CorruptLSSException will not see it.
  Block bad = Written([](Archive& ar) { ar.WriteInt32(4), ar.WriteInt32(0); });
  RpmNodeRecord read;
  EXPECT_EQ(MessageOf<DeserialisationException>([&] { ReadRpmNodeRecord(bad.data(), bad.data() + 8, 0, read); }),
            "Bad schema (4) - should be between 1 and 3");
}

TEST(SutRecord, CountsAreCheckedBeforeAnythingIsAllocated) {
  struct Case {
    const char* name;
    std::function<void(Archive&)> write;
    const char* text;
  };
  // Writes the fields that come before the counts, the same in each case, so that the reader gets
  // as far as the count under test. The flag selects between a list of entries and a list of
  // pages.
  auto prefix = [](Archive& ar, bool small) {
    ar.WriteInt32(1);
    ar.WriteInt64(0);
    ar.WriteByte(small ? 1 : 0);
    ar.WriteInt32(1);
  };
  // The huge counts must be refused by comparing them with the bytes left, before memory is
  // reserved for them. The huge page list has 0x7FFFFFFF / 0x1000 + 1 = 0x80000 pages, just what
  // its segment count needs, so it passes the matching check and can fail only on length. In the
  // mismatch row 0x1001 segments need two pages but one is given. The entry 0x4001 is one above
  // the segment size passed below.
  const Case cases[] = {
      {"huge small table", [&](Archive& ar) { prefix(ar, true), ar.WriteInt32(0x7FFFFFFF), ar.WriteInt32(0); },
       "LSS is corrupt : Segment usage table record runs past the end of its data"},
      {"negative count", [&](Archive& ar) { prefix(ar, true), ar.WriteInt32(-4); },
       "LSS is corrupt : Bad segment usage table"},
      {"entry above the segment size", [&](Archive& ar) { prefix(ar, true), ar.WriteInt32(1), ar.WriteInt32(0x4001); },
       "LSS is corrupt : Bad segment usage table"},
      {"huge page list",
       [&](Archive& ar) { prefix(ar, false), ar.WriteInt32(0x7FFFFFFF), ar.WriteInt32(0x7FFFFFFF / 0x1000 + 1); },
       "LSS is corrupt : Segment usage table record runs past the end of its data"},
      {"pages that do not match the segments",
       [&](Archive& ar) { prefix(ar, false), ar.WriteInt32(0x1001), ar.WriteInt32(1), ar.WriteInt32(5); },
       "LSS is corrupt : Bad segment usage table"},
      {"page in segment 0",
       [&](Archive& ar) { prefix(ar, false), ar.WriteInt32(10), ar.WriteInt32(1), ar.WriteInt32(0); },
       "LSS is corrupt : Bad segment usage table"},
  };
  for (const Case& c : cases) {
    Block bytes = Written(c.write);
    SutRecord read;
    EXPECT_EQ(MessageOf<CorruptLSSException>(
                  [&] { ReadSutRecord(bytes.data(), bytes.data() + bytes.size(), 0x4000, read); }),
              c.text)
        << c.name;
  }
}

}  // namespace
}  // namespace orvo
