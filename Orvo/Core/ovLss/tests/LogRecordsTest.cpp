/*
 * Checks the byte layout of flush units and log records, and the refusal of damaged ones, on
 * segment images made in memory. SegmentBuilder appends records to an open unit, and Close gives
 * that unit its header, CRC and padding. Parse first checks the unit at an offset, then feeds its
 * records to RecordingVisitor, whose text lines are compared with the expected ones. Damage
 * reaches the image in two ways: bad records appended before Close lie under a valid CRC and test
 * the record parser, while bytes changed after Close test the checks on units and on single packet
 * headers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LssTestUtil.h"
#include "ovLss/LogRecords.h"
#include "ovLss/LssBytes.h"

namespace orvo {
namespace {

using namespace lss;
using test::MessageOf;

using test::kSegSize;

// Builds a segment image by appending records into flush units.
class SegmentBuilder {
 public:
  // The image starts as zeros, so a place where no unit was written reads as a header of size 0,
  // which is refused as a unit.
  SegmentBuilder() : seg_(kSegSize, 0) {}

  // PacketLiveSize counts the 8-byte trailer when the chain flag is set, so the space reserved
  // covers it. `next` is written, low word first, only with that flag; otherwise it is ignored.
  SegmentBuilder& Packet(octet flags, Seid seid, const std::string& payload, Seid next = {}) {
    octet* p = Reserve(PacketLiveSize(flags, static_cast<int32>(payload.size())));
    EncodePacketHeader(p, flags, seid, static_cast<int32>(payload.size()));
    std::memcpy(p + kPacketHeaderSize, payload.data(), payload.size());
    if (flags & kPacketChainContinues) {
      StoreUInt32(p + kPacketHeaderSize + payload.size(), next.low);
      StoreUInt32(p + kPacketHeaderSize + payload.size() + 4, next.high);
    }
    return *this;
  }
  SegmentBuilder& Delete(Seid seid) {
    EncodeDeleteRecord(Reserve(kDeleteRecordSize), seid);
    return *this;
  }
  SegmentBuilder& Commit(int64 txn, int64 time) {
    EncodeCommitRecord(Reserve(kCommitRecordSize), {txn, time});
    return *this;
  }
  // The bytes go in uninterpreted, so a test can write a record that the encoders would not
  // produce, such as one cut short.
  SegmentBuilder& Raw(std::initializer_list<octet> bytes) {
    std::memcpy(Reserve(static_cast<int32>(bytes.size())), bytes.begin(), bytes.size());
    return *this;
  }
  // Closes the open flush unit: size, CRC, padding. Returns its offset.
  int32 Close(int32 fsn = 1, int32 nextSegId = 2) {
    // At least one record must have been appended since the last Close: without one, write_ still
    // equals start_ and the size would come out as -32.
    int32 start = start_;
    FlushUnitHeader h;
    h.cpid.Data1 = 0xC1D;
    h.fsn = fsn;
    h.size = write_ - start - kFlushUnitHeaderSize;
    h.nextSegId = nextSegId;
    // The header is encoded twice because the CRC also covers header fields such as the cpid: they
    // must be in place before it is computed, and the second pass stores the result.
    EncodeFlushUnitHeader(&seg_[start], h);
    h.crc = FlushUnitCrc(&seg_[start], h.size);
    EncodeFlushUnitHeader(&seg_[start], h);
    // The next unit starts at a sector boundary, and the gap before it stays zero.
    start_ = write_ = start + PaddedFlushUnitLength(h.size, kSectorSize);
    open_ = false;
    return start;
  }
  std::vector<octet>& Bytes() { return seg_; }

 private:
  octet* Reserve(int32 n) {
    // The first record of a unit opens it and leaves room for the header, which only Close can
    // fill in, once the size is known. Records must fit in kSegSize, as the image does not grow.
    if (!open_) write_ = start_ + kFlushUnitHeaderSize, open_ = true;
    octet* p = &seg_[write_];
    write_ += n;
    return p;
  }
  std::vector<octet> seg_;
  // Where the open unit starts, or the next one when none is open.
  int32 start_ = 0;
  int32 write_ = 0;
  bool open_ = false;
};

// Writes what it is shown as one line per record.
struct RecordingVisitor : ILogRecordVisitor {
  std::vector<std::string> seen;
  void VisitPacket(const PacketView& p) override {
    // Seids print as high.low, while the tests build them as {low, high}: {4, 1} shows as 1.4.
    seen.push_back("packet " + std::to_string(p.flags) + " " + std::to_string(p.seid.high) + "." +
                   std::to_string(p.seid.low) + " @" + std::to_string(p.location.offset) + " '" +
                   std::string(reinterpret_cast<const char*>(p.payload), p.size) + "' next " +
                   std::to_string(p.next.high) + "." + std::to_string(p.next.low) + " live " +
                   std::to_string(p.LiveSize()));
  }
  void VisitCommit(SegmentLocation at, const CommitRecord& c) override {
    seen.push_back("commit @" + std::to_string(at.offset) + " " + std::to_string(c.transactionNumber) + " " +
                   std::to_string(c.commitTime));
  }
  // A deletion comes without a location, so its line has no offset.
  void VisitDelete(Seid s) override { seen.push_back("delete " + std::to_string(s.high) + "." + std::to_string(s.low)); }
};

std::vector<std::string> Parse(SegmentBuilder& b, int32 offset, bool packetsOnly = false) {
  FlushUnitHeader h;
  // Confirms that size and CRC are good, so that an exception seen by the caller comes from the
  // records themselves.
  EXPECT_TRUE(ReadValidFlushUnit(b.Bytes().data(), kSegSize, offset, h));
  RecordingVisitor v;
  ParseLogRecords(b.Bytes().data(), 7, offset, h, v, packetsOnly);
  return v.seen;
}

TEST(FlushUnit, HeaderLayoutAndCrc) {
  SegmentBuilder b;
  b.Packet(kPacketHead, {1, 1}, "abc");
  b.Close(5, 9);
  const octet* u = b.Bytes().data();
  EXPECT_EQ(LoadUInt32(u + 4), 0xC1Du);  // cpid
  EXPECT_EQ(LoadInt32(u + 20), 5);       // fsn
  // A 13-byte packet header plus the 3 bytes of "abc"; the unit's own 32-byte header is not
  // counted.
  EXPECT_EQ(LoadInt32(u + 24), 16);      // size
  EXPECT_EQ(LoadInt32(u + 28), 9);       // next segment id
  FlushUnitHeader h;
  ASSERT_TRUE(ReadValidFlushUnit(u, kSegSize, 0, h));
  // Computing the CRC again over a unit that already holds it gives the same value, so the stored
  // CRC is not part of its own input.
  EXPECT_EQ(h.crc, FlushUnitCrc(u, 16));
  EXPECT_EQ(h.fsn, 5);
  EXPECT_EQ(h.cpid.Data1, 0xC1Du);
}

TEST(FlushUnit, PaddedLength) {
  // The length includes the 32-byte header: 480 + 32 fills one sector exactly, while 481 + 32 =
  // 513 needs a second.
  EXPECT_EQ(PaddedFlushUnitLength(1, 512), 512);
  EXPECT_EQ(PaddedFlushUnitLength(480, 512), 512);
  EXPECT_EQ(PaddedFlushUnitLength(481, 512), 1024);
}

TEST(FlushUnit, ValidityTable) {
  struct Case {
    const char* name;
    std::function<void(std::vector<octet>&)> damage;
    int32 offset;
    bool valid;
  };
  // Payload starts at byte 32, and the cpid takes bytes 4 to 19. A size of kSegSize - 31 ends one
  // byte past the segment once the header is added, and offset kSegSize - 16 leaves only half a
  // header. The intact unit takes 32 + 26 bytes, padded to 512, so offset 512 holds zeros.
  const Case cases[] = {
      {"intact", [](std::vector<octet>&) {}, 0, true},
      {"payload byte flipped", [](std::vector<octet>& s) { s[40] ^= 1; }, 0, false},
      {"cpid byte flipped", [](std::vector<octet>& s) { s[7] ^= 1; }, 0, false},
      {"zero size", [](std::vector<octet>& s) { StoreInt32(&s[24], 0); }, 0, false},
      {"negative size", [](std::vector<octet>& s) { StoreInt32(&s[24], -5); }, 0, false},
      {"payload past the segment", [](std::vector<octet>& s) { StoreInt32(&s[24], kSegSize - 31); }, 0, false},
      {"header past the segment", [](std::vector<octet>&) {}, kSegSize - 16, false},
      {"nothing written", [](std::vector<octet>&) {}, 512, false},
  };
  for (const Case& c : cases) {
    SegmentBuilder b;
    b.Packet(kPacketHead, {1, 1}, "payload bytes");
    b.Close();
    // The CRC is not computed again after the damage.
    c.damage(b.Bytes());
    FlushUnitHeader h;
    EXPECT_EQ(ReadValidFlushUnit(b.Bytes().data(), kSegSize, c.offset, h), c.valid) << c.name;
  }
}

TEST(FlushUnit, UnitEndingExactlyAtTheSegmentEndIsValid) {
  std::vector<octet> seg(kSegSize, 0);
  int32 at = kSegSize - 512;
  FlushUnitHeader h;
  h.fsn = 3;
  h.size = 512 - kFlushUnitHeaderSize;
  EncodeFlushUnitHeader(&seg[at], h);
  // One octet followed by zeros is enough here, since the unit is checked but its records are not
  // parsed. It has to be set before the CRC is taken.
  seg[at + kFlushUnitHeaderSize] = kCommitRecord;
  h.crc = FlushUnitCrc(&seg[at], h.size);
  EncodeFlushUnitHeader(&seg[at], h);
  FlushUnitHeader read;
  EXPECT_TRUE(ReadValidFlushUnit(seg.data(), kSegSize, at, read));
  EXPECT_EQ(at + PaddedFlushUnitLength(read.size, kSectorSize), kSegSize);
}

TEST(FlushUnit, WalkStopsAtTheFirstInvalidUnit) {
  SegmentBuilder b;
  b.Commit(1, 0);
  b.Close(1);
  // 13 + 600 bytes of packet and the 32-byte header make 645, so this unit takes two sectors and
  // the third starts at 1536.
  b.Packet(kPacketHead, {1, 1}, std::string(600, 'x'));
  int32 second = b.Close(2);
  b.Commit(2, 0);
  int32 third = b.Close(3);
  std::vector<int32> offsets;
  auto walk = [&] {
    offsets.clear();
    return ForEachValidFlushUnit(b.Bytes().data(), kSegSize, kSectorSize, [&](int32 at, const FlushUnitHeader&) {
      offsets.push_back(at);
      return true;
    });
  };
  // The walk returns the offset just after the last valid unit, here 2048, where the zeros begin.
  EXPECT_EQ(walk(), third + 512);
  EXPECT_EQ(offsets, (std::vector<int32>{0, 512, third}));
  EXPECT_EQ(second, 512);
  EXPECT_EQ(third, 512 + 1024);
  b.Bytes()[second + 100] ^= 1;
  // The third unit is still intact, but it is not visited: the walk does not search beyond a bad
  // unit, and returns that unit's offset.
  EXPECT_EQ(walk(), second);
  EXPECT_EQ(offsets, (std::vector<int32>{0}));
}

TEST(LogRecords, ParsesEveryKindOfRecordInOrder) {
  SegmentBuilder b;
  b.Packet(kPacketHead, {4, 1}, "one")
      .Packet(kPacketHead | kPacketChainContinues, {5, 1}, "head", {0, 0x80000001})
      .Packet(kPacketChainContinues, {0, 0x80000001}, "mid", {1, 0x80000001})
      .Packet(0, {1, 0x80000001}, "last")
      .Packet(kPacketMapNode | kPacketHead, {0xFFFF0001, 0xFFFFFFFF}, "node")
      .Packet(kPacketHead | kPacketCleanerCopy, {6, 2}, "")
      .Delete({9, 3})
      .Raw({kOldCommitRecord})
      .Commit(42, 0x0102030405060708);
  int32 at = b.Close();
  // Each offset is the one before plus that record's live size: 32 + 16 = 48, then 48 + 25 = 73,
  // where 25 is 13 + 4 + 8 for the trailer. The deletion takes 9 bytes from 144, so the old commit
  // record lies at 153. That one is a single octet and is shown with number and time 0.
  std::vector<std::string> expected = {
      "packet 64 1.4 @32 'one' next 0.0 live 16",
      "packet 192 1.5 @48 'head' next 2147483649.0 live 25",
      "packet 128 2147483649.0 @73 'mid' next 2147483649.1 live 24",
      "packet 0 2147483649.1 @97 'last' next 0.0 live 17",
      "packet 96 4294967295.4294901761 @114 'node' next 0.0 live 17",
      "packet 80 2.6 @131 '' next 0.0 live 13",
      "delete 3.9",
      "commit @153 0 0",
      "commit @154 42 72623859790382856",
  };
  EXPECT_EQ(Parse(b, at), expected);
  // With packetsOnly the deletion and both commits go unreported; the six packets come out the
  // same.
  EXPECT_EQ(Parse(b, at, true), std::vector<std::string>(expected.begin(), expected.begin() + 6));
}

TEST(LogRecords, CorruptPacketHeadersAreRefused) {
  struct Case {
    const char* name;
    std::function<void(SegmentBuilder&)> build;
  };
  // Raw packets are laid out as flags, SeidLow, SeidHigh and size, little-endian. The size at the
  // int32 limit is 0x7FFFFFF8, only 7 below the maximum, so adding the 13-byte header in 32 bits
  // would overflow; the bounds check has to refuse it all the same. The last four cases are well
  // formed in length and fail only because flags and SeidHigh do not agree.
  const Case cases[] = {
      {"both seid words zero", [](SegmentBuilder& b) { b.Packet(kPacketHead | kPacketMapNode, {0, 0}, "x"); }},
      {"negative size", [](SegmentBuilder& b) { b.Raw({kPacketHead, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}); }},
      {"payload past the unit", [](SegmentBuilder& b) { b.Raw({kPacketHead, 1, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 'a'}); }},
      {"trailer past the unit",
       [](SegmentBuilder& b) { b.Raw({kPacketHead | kPacketChainContinues, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 1}); }},
      {"header cut short", [](SegmentBuilder& b) { b.Raw({kPacketHead, 1, 0, 0, 0, 1}); }},
      {"size at the int32 limit",
       [](SegmentBuilder& b) { b.Raw({kPacketHead | kPacketChainContinues, 1, 0, 0, 0, 1, 0, 0, 0, 0xF8, 0xFF, 0xFF, 0x7F}); }},
      {"SeidHigh 0", [](SegmentBuilder& b) { b.Packet(0, {5, 0}, "x"); }},
      {"node seid without the map flag", [](SegmentBuilder& b) { b.Packet(0, {5, 0xFF000000}, "x"); }},
      {"head flag on an overflow seid", [](SegmentBuilder& b) { b.Packet(kPacketHead, {5, 0x80000000}, "x"); }},
      {"user seid without the head flag", [](SegmentBuilder& b) { b.Packet(0, {5, 7}, "x"); }},
  };
  for (const Case& c : cases) {
    SegmentBuilder b;
    c.build(b);
    int32 at = b.Close();
    EXPECT_EQ(MessageOf<CorruptLSSException>([&] { Parse(b, at); }), "LSS is corrupt : Bad packet header") << c.name;
  }
}

TEST(LogRecords, RecordsCutShortAreRefused) {
  for (auto raw : {std::vector<octet>{kDeleteRecord, 1, 0, 0, 0, 1}, std::vector<octet>{kCommitRecord, 1, 2, 3}}) {
    SegmentBuilder b;
    b.Commit(1, 1);
    // Single octets land next to each other in the same open unit, after a whole commit record
    // that the parser must get past first. Padding follows the cut, so it is the unit's size, not
    // the end of the buffer, that stops the read.
    for (octet x : raw) b.Raw({x});
    int32 at = b.Close();
    EXPECT_EQ(MessageOf<CorruptLSSException>([&] { Parse(b, at); }),
              "LSS is corrupt : Log record runs past the end of its flush unit");
  }
}

TEST(PacketHeader, ReadAtALocation) {
  SegmentBuilder b;
  b.Packet(kPacketHead | kPacketChainContinues, {5, 1}, "head", {3, 0x80000001});
  b.Close();
  PacketView p = ReadPacketHeader(b.Bytes().data(), kSegSize, {7, 32});
  EXPECT_EQ(p.seid, (Seid{5, 1}));
  EXPECT_EQ(p.size, 4);
  EXPECT_EQ(p.next, (Seid{3, 0x80000001}));
  EXPECT_EQ(p.LiveSize(), 25);
  EXPECT_EQ(p.location, (SegmentLocation{7, 32}));

  struct Case {
    const char* name;
    SegmentLocation at;
    std::function<void(std::vector<octet>&)> damage;
    const char* text;
  };
  // Here the limit is the end of the segment, not of the flush unit, and no CRC is checked. The
  // size field is 9 bytes into the packet, after the flags and the seid. In the trailer case the
  // payload ends 4 bytes before the segment does, too few for the 8-byte trailer; in the header
  // case 12 bytes remain for 13.
  const Case cases[] = {
      {"a deletion record", {7, 32}, [](std::vector<octet>& s) { s[32] = kDeleteRecord; },
       "LSS is corrupt : Bad type in packet header"},
      {"size past the segment", {7, 32}, [](std::vector<octet>& s) { StoreInt32(&s[32 + 9], kSegSize - 40); },
       "LSS is corrupt : Packet extends past end of segment"},
      {"trailer past the segment", {7, 32}, [](std::vector<octet>& s) { StoreInt32(&s[32 + 9], kSegSize - 32 - 13 - 4); },
       "LSS is corrupt : Packet extends past end of segment"},
      {"header past the segment", {7, kSegSize - 12}, [](std::vector<octet>&) {},
       "LSS is corrupt : Packet extends past end of segment"},
      {"negative size", {7, 32}, [](std::vector<octet>& s) { StoreInt32(&s[32 + 9], -1); },
       "LSS is corrupt : Bad packet header"},
      {"size at the int32 limit", {7, 32}, [](std::vector<octet>& s) { StoreInt32(&s[32 + 9], 0x7FFFFFF8); },
       "LSS is corrupt : Packet extends past end of segment"},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so the packet in the builder stays intact for the next one.
    std::vector<octet> seg = b.Bytes();
    c.damage(seg);
    EXPECT_EQ(MessageOf<CorruptLSSException>([&] { ReadPacketHeader(seg.data(), kSegSize, c.at); }), c.text)
        << c.name;
  }
}

TEST(PacketChainGuard, RefusesCyclesAndChainsLongerThanTheFile) {
  // A limit this large keeps the length check out of the way, so the repeated seid is what gets
  // refused.
  PacketChainGuard cyclic(1 << 20);
  cyclic.Visit({1, 1});
  cyclic.Visit({0, 0x80000001});
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { cyclic.Visit({1, 1}); }), "LSS is corrupt : Packet chain is cyclic");

  // 26 bytes hold two bare packet headers, and the guard allows one visit more than that. The
  // fourth seid is new, so only the count can refuse it.
  PacketChainGuard tiny(kPacketHeaderSize * 2);  // room for at most 3 packets
  for (uint32 i = 0; i < 3; ++i) tiny.Visit({i, 0x80000001});
  EXPECT_EQ(MessageOf<CorruptLSSException>([&] { tiny.Visit({9, 0x80000001}); }),
            "LSS is corrupt : Packet chain is too long");
}

TEST(DeltaEndRecord, Layout) {
  // Filled with a nonzero pattern so that a field the encoder left unwritten would show.
  std::vector<octet> r(kFlushUnitHeaderSize, 0xAA);
  Guid next;
  next.Data1 = 0x11223344;
  EncodeDeltaEndRecord(r.data(), next);
  // The size of -1 sets the record apart from a flush unit, whose size must be positive; the cpid
  // field carries the `next` passed in.
  EXPECT_EQ(LoadUInt32(&r[0]), 0xFFFFFFFFu);
  EXPECT_EQ(LoadUInt32(&r[4]), 0x11223344u);
  EXPECT_EQ(LoadInt32(&r[20]), -1);
  EXPECT_EQ(LoadInt32(&r[24]), -1);
  EXPECT_EQ(LoadInt32(&r[28]), -1);
}

}  // namespace
}  // namespace orvo
