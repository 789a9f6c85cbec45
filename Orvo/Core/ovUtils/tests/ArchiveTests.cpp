/*
 * Checks the byte format, the bounds checks and the buffering of the archive classes. Most tests
 * write through an Archive into a RecordingSink, which keeps the bytes, the size of each write and
 * the number of flushes. The Archive often sits in an inner block because its destructor hands the
 * pending bytes to the sink, so the sink is compared only after the block. Reads go the other way:
 * each call takes an InputArchive and returns one moved past the value, which the caller must
 * assign back. Short or malformed input has to raise an exception.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "UtilsTestUtil.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Streams.h"
#include "ovUtils/testing/Strings.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovUtils/xstring.h"

namespace orvo {
namespace {

using test::Bytes;
using test::RecordingSink;
using test::TextOf;

// Fails when bytes are handed over, not on Flush, so an error seen by a test comes from the
// archive emptying its buffer.
class FailingSink : public IOutputStream {
 public:
  void WriteStream(const void*, ssize32) override { throw EndOfStreamException(); }
  void Flush() override {}
};

// EncodeCompactUInt32 returns the end of what it wrote, so the result holds only the bytes used,
// not the whole scratch buffer.
Bytes Encode(uint32 v) {
  octet buf[kMaxCompactUInt32Size];
  return Bytes(buf, EncodeCompactUInt32(buf, v));
}

}  // namespace

// The cases sit on both sides of each change of length: 0x3FFF is the last value to fit two bytes,
// as BF FF, and 0x4000 the first to need three, as C0 40 00. Encoder, size function and archive
// must agree on each.
TEST(CompactUInt32, EncodesShortestBigEndianForm) {
  const struct {
    uint32 value;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x80, 0x80}},
      {0x3FFF, {0xBF, 0xFF}},
      {0x4000, {0xC0, 0x40, 0x00}},
      {0x1FFFFF, {0xDF, 0xFF, 0xFF}},
      {0x200000, {0xE0, 0x20, 0x00, 0x00}},
      {0xFFFFFFF, {0xEF, 0xFF, 0xFF, 0xFF}},
      {0x10000000, {0xF0, 0x10, 0x00, 0x00, 0x00}},
      {0xFFFFFFFF, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.value), c.bytes) << std::hex << c.value;
    EXPECT_EQ(CompactUInt32Size(c.value), static_cast<int>(c.bytes.size()));

    RecordingSink sink;
    {
      Archive ar(&sink);
      ar.WriteCompactUInt32(c.value);
    }
    EXPECT_EQ(sink.data, c.bytes);
  }
}

// Bytes in the shortest form must be read alike by the lenient and the strict decoder, and both
// must consume all of them.
TEST(CompactUInt32, RoundTripsAroundEveryBoundary) {
  for (uint32 boundary : {0x80u, 0x4000u, 0x200000u, 0x10000000u}) {
    for (uint32 v : {boundary - 1, boundary, boundary + 1}) {
      const Bytes b = Encode(v);
      uint32 out = 0;
      InputArchive after = DecodeCompactUInt32(InputArchive(b.data(), b.size()), out);
      EXPECT_EQ(out, v);
      EXPECT_TRUE(after.AtEnd());
      after = DecodeShortestCompactUInt32(InputArchive(b.data(), b.size()), out);
      EXPECT_EQ(out, v);
      EXPECT_TRUE(after.AtEnd());
    }
  }
}

// The plain decoder reads F7 00 00 00 01 as 1, just as if it began with F0. The escape-aware one
// stops after the first byte, sets the flag and gives that byte, 0xF7, as the value. F0 itself is
// no escape and still begins a five-byte number.
TEST(CompactUInt32, FiveByteFormIgnoresLowBitsUnlessEscaped) {
  const Bytes f7 = {0xF7, 0x00, 0x00, 0x00, 0x01};
  uint32 v = 0;
  bool escape = true;
  EXPECT_TRUE(DecodeCompactUInt32(InputArchive(f7.data(), f7.size()), v).AtEnd());
  EXPECT_EQ(v, 1u);

  InputArchive after = DecodeCompactUInt32WithEscape(InputArchive(f7.data(), f7.size()), v, escape);
  EXPECT_TRUE(escape);
  EXPECT_EQ(v, 0xF7u);
  EXPECT_EQ(after.GetCursor(), f7.data() + 1);

  const Bytes f0 = {0xF0, 0x00, 0x00, 0x00, 0x01};
  EXPECT_TRUE(DecodeCompactUInt32WithEscape(InputArchive(f0.data(), f0.size()), v, escape).AtEnd());
  EXPECT_FALSE(escape);
  EXPECT_EQ(v, 1u);

  // A lone escape byte needs nothing after it.
  const Bytes lone = {0xFF};
  EXPECT_TRUE(DecodeCompactUInt32WithEscape(InputArchive(lone.data(), lone.size()), v, escape).AtEnd());
  EXPECT_TRUE(escape);
}

TEST(CompactUInt32, TruncatedInputRaisesInsteadOfReadingOn) {
  for (const Bytes& full : {Encode(0x80), Encode(0x4000), Encode(0x200000), Encode(0x10000000)}) {
    // Tries each proper prefix, the empty one included; for 0x4000 that is 0, 1 and 2 of its 3
    // bytes.
    for (std::size_t n = 0; n < full.size(); ++n) {
      // A heap copy of exactly n bytes, so that AddressSanitizer sees any over-read.
      std::vector<octet> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      uint32 v;
      bool escape;
      EXPECT_THROW(DecodeCompactUInt32(InputArchive(cut.data(), cut.size()), v), EndOfStreamException);
      EXPECT_THROW(DecodeCompactUInt32WithEscape(InputArchive(cut.data(), cut.size()), v, escape),
                   EndOfStreamException);
    }
  }
}

// The first four would fit a shorter form: 80 05 is just 5. The last, 0x10000000, does need five
// bytes, but the strict decoder wants F0 as the first of them, not F7.
TEST(CompactUInt32, ShortestDecoderRejectsLongerSpellings) {
  for (const Bytes& b : {Bytes{0x80, 0x05}, Bytes{0xC0, 0x00, 0x7F}, Bytes{0xE0, 0x00, 0x40, 0x00},
                         Bytes{0xF0, 0x00, 0x20, 0x00, 0x00}, Bytes{0xF7, 0x10, 0x00, 0x00, 0x00}}) {
    uint32 v;
    EXPECT_THROW(DecodeShortestCompactUInt32(InputArchive(b.data(), b.size()), v), DeserialisationException);
  }
}

// The optional last argument is the least size of one item. Three items fit the three bytes left
// at the default, but at two bytes each they would need six, so the count is refused before a
// caller can size anything by it.
TEST(InputArchive, CountsAreCheckedAgainstTheBytesLeft) {
  const Bytes b = {0x03, 'a', 'b', 'c'};
  uint32 n = 0;
  EXPECT_TRUE(DecodeCount(InputArchive(b.data(), b.size()), n).GetRemaining() == 3);
  EXPECT_EQ(n, 3u);
  EXPECT_THROW(DecodeCount(InputArchive(b.data(), b.size()), n, 2), EndOfStreamException);

  const Bytes huge = {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EXPECT_THROW(DecodeCount(InputArchive(huge.data(), huge.size()), n), EndOfStreamException);
}

TEST(InputArchive, ScalarsAreLittleEndianAndBounded) {
  RecordingSink sink;
  {
    Archive ar(&sink);
    ar.WriteByte(0xAB);
    ar.WriteInt16(0x1234);
    ar.WriteInt32(-2);
    ar.WriteInt64(0x0102030405060708);
    ar.WriteFloat32(1.5f);
    ar.WriteFloat64(-0.25);
    ar.WriteInt32Pair(7, -7);
    const octet id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ar.WriteBytes16(id);
    ar.WriteCompactUInt32(0x4000);
  }
  ASSERT_EQ(sink.data.size(), 1u + 2 + 4 + 8 + 4 + 8 + 8 + 16 + 3);
  // The byte takes offset 0, the int16 offsets 1 and 2, and the int32 offsets 3 to 6, so the int64
  // starts at 7 with its lowest byte, 0x08.
  EXPECT_EQ(sink.data[1], 0x34);
  EXPECT_EQ(sink.data[2], 0x12);
  EXPECT_EQ(sink.data[7], 0x08);

  InputArchive in(sink.data.data(), sink.data.size());
  octet b;
  int16 i16;
  int32 i32, p1, p2;
  int64 i64;
  float32 f32;
  float64 f64;
  octet id[16];
  uint32 c;
  in = ReadByte(in, b);
  in = ReadInt16(in, i16);
  in = ReadInt32(in, i32);
  in = ReadInt64(in, i64);
  in = ReadFloat32(in, f32);
  in = ReadFloat64(in, f64);
  in = ReadInt32Pair(in, p1, p2);
  in = ReadBytes16(in, id);
  in = DecodeCompactUInt32(in, c);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(i16, 0x1234);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(i64, 0x0102030405060708);
  EXPECT_EQ(f32, 1.5f);
  EXPECT_EQ(f64, -0.25);
  EXPECT_EQ(p1, 7);
  EXPECT_EQ(p2, -7);
  EXPECT_EQ(id[15], 16);
  EXPECT_EQ(c, 0x4000u);

  // The reader is at its end here, so even one byte is too many. The three-byte view below shows
  // that the limit is the view's own end, although the sink holds more bytes after it.
  EXPECT_THROW(ReadByte(in, b), EndOfStreamException);
  const InputArchive three(sink.data.data(), 3);
  EXPECT_THROW(ReadInt32(three, i32), EndOfStreamException);
  EXPECT_THROW(three.Skip(4), EndOfStreamException);
  EXPECT_EQ(three.Take(2).GetEnd(), sink.data.data() + 2);
}

TEST(Archive, BuffersSmallWritesAndPassesLargeOnesStraightThrough) {
  // k-byte writes flush first only when fewer than k bytes are free.
  for (const auto& [pending, flushes] : {std::pair{4092u, false}, std::pair{4093u, true}}) {
    RecordingSink sink;
    Archive ar(&sink);
    const Bytes fill(pending, 0x11);
    // Fills in pieces of at most 1000 bytes, because a single write above 1024 would bypass the
    // buffer and leave nothing pending.
    for (std::size_t done = 0; done < pending; done += 1000)
      ar.WriteBuffer(fill.data(), std::min<std::size_t>(1000, pending - done));
    EXPECT_TRUE(sink.writes.empty());
    // With 4092 bytes pending the four new ones fill the buffer exactly and nothing is sent; with
    // 4093 the pending bytes go out first. The position counts sent and pending bytes together, so
    // it is the same sum either way.
    ar.WriteInt32(5);
    EXPECT_EQ(sink.writes, flushes ? std::vector<ssize32>{ssize32(pending)} : std::vector<ssize32>{});
    EXPECT_EQ(ar.GetPosition(), pending + 4u);
  }

  RecordingSink sink;
  Archive ar(&sink);
  const Bytes big(1025, 0x22);
  ar.WriteBuffer(big.data(), 1024);
  EXPECT_TRUE(sink.writes.empty());
  ar.WriteByte(1);
  // 1024 bytes were still buffered, and the extra byte makes 1025 pending. They must reach the
  // sink before this larger write passes through, or the order would break; hence two writes of
  // 1025.
  ar.WriteBuffer(big.data(), 1025);
  EXPECT_EQ(sink.writes, (std::vector<ssize32>{1025, 1025}));
  EXPECT_EQ(ar.GetPendingCount(), 0u);
  EXPECT_EQ(ar.GetPosition(), 2050u);

  // A small write that doesn't fit flushes what is pending first.
  ar.WriteBuffer(big.data(), 1000);
  ar.WriteBuffer(big.data(), 1000);
  ar.WriteBuffer(big.data(), 1000);
  ar.WriteBuffer(big.data(), 1000);
  // 4000 bytes are pending and 100 more would make 4100, so the 4000 go out as one write and the
  // 100 stay behind until Flush.
  ar.WriteBuffer(big.data(), 100);
  EXPECT_EQ(sink.writes.back(), 4000);
  EXPECT_EQ(ar.GetPosition(), 2050u + 4100u);
  ar.Flush();
  EXPECT_EQ(sink.data.size(), 2050u + 4100u);
  EXPECT_EQ(sink.flushes, 0);  // the sink itself is never flushed
}

// Items put straight into the buffer come out as if each were written on
// its own; the buffer goes to the sink only when the next item might not
// fit (fewer than the largest item's bytes free), never past its end.
TEST(Archive, WriteEachPutsItemsIntoTheBufferAcrossItsEnd) {
  constexpr std::size_t kMax = 25;
  std::vector<int> sizes;
  // 7 and 25 share no factor, so the sizes run through all of 1 to 25 in mixed order (1, 8, 15,
  // 22, 4, ...). The 1000 items come to 13000 bytes, enough to cross the buffer's end several
  // times.
  for (int i = 0; i < 1000; ++i) sizes.push_back(1 + (i * 7) % int(kMax));
  // Each item starts with its own length and counts up, so a lost, repeated or displaced item
  // shows in the comparison. The function returns the end of what it wrote, which is how WriteEach
  // learns the size.
  const auto put = [](octet* p, int n) {
    for (int k = 0; k < n; ++k) *p++ = static_cast<octet>(n + k);
    return p;
  };
  for (const std::size_t pending : {std::size_t{0}, std::size_t{3}, Archive::kBufferSize - 10}) {
    RecordingSink sink;
    Bytes expected(pending, 0x55);
    {
      Archive ar(&sink);
      ar.WriteBuffer(expected.data(), pending);
      ar.WriteEach(sizes.begin(), sizes.end(), kMax, put);
      uint64 total = pending;
      for (int n : sizes) {
        octet item[kMax];
        expected.insert(expected.end(), item, put(item, n));
        total += static_cast<uint64>(n);
      }
      EXPECT_EQ(ar.GetPosition(), total);
    }
    EXPECT_EQ(sink.data, expected) << pending;
    ASSERT_GE(sink.writes.size(), 2u);
    // Leaves out the last write, which is the remainder sent on destruction and may be short.
    for (std::size_t i = 0; i + 1 < sink.writes.size(); ++i) {
      EXPECT_LE(std::size_t(sink.writes[i]), Archive::kBufferSize);
      EXPECT_GT(std::size_t(sink.writes[i]), Archive::kBufferSize - kMax) << "flushed early at write " << i;
    }
  }

  // An item as large as the buffer takes the whole of it.
  RecordingSink sink;
  {
    Archive ar(&sink);
    ar.WriteByte(9);
    const int whole[] = {int(Archive::kBufferSize)};
    // With the largest item set to the whole buffer, the single pending byte is enough to force a
    // flush first. The item then fills the buffer exactly and stays pending until the destructor
    // sends it.
    ar.WriteEach(std::begin(whole), std::end(whole), Archive::kBufferSize, [](octet* p, int n) {
      std::memset(p, 0x77, std::size_t(n));
      return p + n;
    });
    EXPECT_EQ(ar.GetPendingCount(), Archive::kBufferSize);
  }
  EXPECT_EQ(sink.writes, (std::vector<ssize32>{1, ssize32(Archive::kBufferSize)}));
}

TEST(Archive, WriteStreamCopiesTheWholeStreamAfterPendingBytes) {
  class Source : public IInputStream {
   public:
    ssize32 ReadStream(void* buffer, ssize32 n) override {
      // Gives 0 once nothing is left, which tells the copying loop that the stream has ended.
      const ssize32 k = std::min<ssize32>(n, left);
      std::memset(buffer, 0x33, static_cast<std::size_t>(k));
      left -= k;
      return k;
    }
    ssize32 left = 20000;
  } source;
  RecordingSink sink;
  Archive ar(&sink);
  ar.WriteByte(9);
  ar.WriteStream(source);
  EXPECT_EQ(ar.GetPosition(), 20001u);
  // No Flush comes before this check: WriteStream itself must have passed everything on, the
  // earlier pending byte first.
  ASSERT_EQ(sink.data.size(), 20001u);
  EXPECT_EQ(sink.data[0], 9);
  EXPECT_EQ(sink.data[20000], 0x33);
}

TEST(Archive, FlushReportsSinkErrorsAndTheDestructorTracesThem) {
  // Declared before the archive so that it outlives it and is still capturing when the destructor
  // writes its message.
  test::TraceCapture trace;
  FailingSink sink;
  {
    Archive ar(&sink);
    ar.WriteByte(1);
    EXPECT_THROW(ar.Flush(), EndOfStreamException);
    // A failed Flush already reached the caller as an exception, so it must not be traced as a
    // loss too.
    EXPECT_EQ(trace.Text().find("Archive: bytes lost"), std::string::npos);
    // Gives the destructor something to send, so that it meets the failing sink as well.
    ar.WriteByte(2);
  }  // must not raise: the failure is traced
  const std::string text = trace.Text();
  EXPECT_NE(text.find("Archive: bytes lost on destruction: "), std::string::npos) << text;
}

TEST(Archive, XStringsAreCountedAndReadBack) {
  RecordingSink sink;
  {
    Archive ar(&sink);
    SerialiseXString(ar, xstring());
    SerialiseXString(ar, xstring("abc"));
    const xchar16 units[] = {u'h', 0x20AC};
    SerialiseXString16(ar, xstring16(units, 2));
  }
  // The count is in units, not bytes: the 16-bit string has count 2 followed by four bytes, low
  // byte first, so 0x20AC comes out as AC 20.
  EXPECT_EQ(sink.data, (Bytes{0x00, 0x03, 'a', 'b', 'c', 0x02, 'h', 0x00, 0xAC, 0x20}));

  InputArchive in(sink.data.data(), sink.data.size());
  // Starts with text in it, so that reading an empty string must clear the old contents.
  xstring a("junk"), b;
  xstring16 c;
  in = ReadXStringFromMemory(in, a);
  in = ReadXStringFromMemory(in, b);
  in = ReadXString16FromMemory(in, c);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(a.Length(), 0);
  EXPECT_TRUE(b.Equals("abc"));
  ASSERT_EQ(c.Length(), 2);
  EXPECT_EQ(c[1], 0x20AC);

  // A count larger than the bytes left raises before anything is allocated.
  const Bytes lying = {0xF0, 0x7F, 0xFF, 0xFF, 0xFF, 'x'};
  EXPECT_THROW(ReadXStringFromMemory(InputArchive(lying.data(), lying.size()), b), EndOfStreamException);
  // The failed read left the target as it was.
  EXPECT_TRUE(b.Equals("abc"));
  // Two units need four bytes and only three follow; a check that took the count as bytes would
  // let this through.
  const Bytes odd = {0x02, 'h', 0x00, 0xAC};
  EXPECT_THROW(ReadXString16FromMemory(InputArchive(odd.data(), odd.size()), c), EndOfStreamException);
}

// The message names a single version when the maximum is 1 and a range otherwise. The stored
// number is shown as signed, so 0xFFFFFFFF appears as -1.
TEST(Archive, ReadSchemaVersionAcceptsOneToMaximum) {
  const struct {
    uint32 stored;
    int32 maximum;
    const char* error;  // null when accepted
  } cases[] = {
      {1, 1, nullptr},
      {2, 1, "Bad schema (2) - should be 1"},
      {0, 1, "Bad schema (0) - should be 1"},
      {3, 3, nullptr},
      {0, 3, "Bad schema (0) - should be between 1 and 3"},
      {4, 3, "Bad schema (4) - should be between 1 and 3"},
      {0xFFFFFFFF, 3, "Bad schema (-1) - should be between 1 and 3"},
  };
  for (const auto& c : cases) {
    const Bytes b = Encode(c.stored);
    // A value no case stores, so the check after a refusal can tell that the output was not
    // touched.
    int32 version = -5;
    if (!c.error) {
      EXPECT_TRUE(ReadSchemaVersion(InputArchive(b.data(), b.size()), c.maximum, version).AtEnd());
      EXPECT_EQ(version, static_cast<int32>(c.stored));
      continue;
    }
    try {
      ReadSchemaVersion(InputArchive(b.data(), b.size()), c.maximum, version);
      ADD_FAILURE() << "accepted " << c.stored;
    } catch (const DeserialisationException& e) {
      EXPECT_EQ(TextOf(e), c.error);
    }
    EXPECT_EQ(version, -5);
  }
}

TEST(Archive, CompactIntegersFromTheInputSide) {
  RecordingSink sink;
  Archive ar(&sink);
  // Numbers of one, three and five bytes, read in turn from the input side, then 0x80, which opens
  // a two-byte form whose second byte is absent.
  const Bytes b = {0x05, 0xC0, 0x40, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
  ar.GetInputSide().AppendPending(b.data(), b.size());
  EXPECT_EQ(ReadCompactUInt32FromStream(ar), 5u);
  EXPECT_EQ(ReadCompactUInt32FromStream(ar), 0x4000u);
  EXPECT_EQ(ReadCompactUInt32FromStream(ar), 0xFFFFFFFFu);
  EXPECT_THROW(ReadCompactUInt32FromStream(ar), EndOfStreamException);
}

TEST(Archive, ArchiveOnStreamFlushesIntoItsStreamOnDestruction) {
  // Kept outside the sink because the archive owns the sink it builds from this pointer, and the
  // results are read after both are gone.
  struct Log {
    Bytes data;
    int flushes = 0;
  } log;
  class Sink : public IOutputStream {
   public:
    explicit Sink(Log* log) : log_(log) {}
    void WriteStream(const void* bytes, ssize32 n) override {
      log_->data.insert(log_->data.end(), static_cast<const octet*>(bytes),
                        static_cast<const octet*>(bytes) + n);
    }
    void Flush() override { ++log_->flushes; }

   private:
    Log* log_;
  };
  {
    ArchiveOnStream<Sink> ar(&log);
    ar.WriteInt16(0x0201);
    EXPECT_TRUE(log.data.empty());
  }
  EXPECT_EQ(log.data, (Bytes{0x01, 0x02}));
  // Here the stream is flushed once as well, whereas a plain Archive leaves the flushing of its
  // sink to others.
  EXPECT_EQ(log.flushes, 1);
}

}  // namespace orvo
