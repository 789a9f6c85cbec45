/*
 * Pins down the byte layout, storage and ordering of a path, a string of compactly encoded steps.
 * BytesOf and PathOfSize convert between paths and plain bytes, so the tests compare exact
 * encodings and capacities instead of trusting the path's own operators alone. For the serialised
 * form, an Archive writes into a VectorSink and an InputArchive then reads the same bytes back.
 * Damaged input must raise an exception and leave the target path as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "UtilsTestUtil.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Path.h"
#include "ovUtils/PathStreams.h"

namespace orvo {
namespace {

using test::Bytes;

Bytes BytesOf(const Path& p) { return Bytes(p.begin(), p.end()); }

// Byte i holds i + 1, so a lost or shifted byte changes the content. The sizes used here stay far
// below 256, where the values would wrap.
Path PathOfSize(ssize32 n) {
  Bytes b(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<octet>(i + 1);
  return Path(b.data(), n);
}

class VectorSink : public IOutputStream {
 public:
  void WriteStream(const void* bytes, ssize32 n) override {
    data.insert(data.end(), static_cast<const octet*>(bytes), static_cast<const octet*>(bytes) + n);
  }
  void Flush() override {}
  Bytes data;
};

}  // namespace

TEST(Path, StepsAreCompactIndices) {
  EXPECT_EQ(BytesOf(Path::MakeIndex(7)), Bytes{0x07});
  EXPECT_EQ(BytesOf(Path::MakeIndex0_0_1()), (Bytes{0x00, 0x00, 0x01}));
  EXPECT_EQ(Path::MakeIndex0_0_1().GetCapacity(), 16);

  Path p = Path::MakeIndex(7);
  // 200 does not fit the one-byte form, so it takes two bytes, 0x80 and 0xC8. PushIndex returns
  // that length because Pop counts bytes, not steps: popping 1 would leave half a step behind.
  const ssize32 taken = p.PushIndex(200);
  EXPECT_EQ(taken, 2);
  EXPECT_EQ(BytesOf(p), (Bytes{0x07, 0x80, 0xC8}));
  p.Pop(taken);
  EXPECT_EQ(p, Path::MakeIndex(7));
}

TEST(Path, StaysInlineUpTo16BytesAndGrowsExactlyBeyond) {
  const Path sixteen = PathOfSize(16);
  EXPECT_EQ(sixteen.GetCapacity(), 16);
  const Path seventeen = PathOfSize(17);
  EXPECT_EQ(seventeen.GetCapacity(), 17);
  EXPECT_EQ(BytesOf(seventeen)[16], 17);

  const Path twenty = PathOfSize(20);
  Path copy(twenty);
  EXPECT_EQ(copy.GetCapacity(), 20);
  EXPECT_EQ(copy, twenty);
  // Assigning short content to a path on the heap brings it back to the inline buffer, so the
  // capacity drops from 20 to 16.
  copy = Path::MakeIndices({1, 2, 3});
  EXPECT_EQ(copy.GetCapacity(), 16);
  EXPECT_EQ(BytesOf(copy), (Bytes{1, 2, 3}));
  copy = copy;  // self-assignment keeps the content
  EXPECT_EQ(BytesOf(copy), (Bytes{1, 2, 3}));

  Path moved(std::move(copy));
  EXPECT_EQ(BytesOf(moved), (Bytes{1, 2, 3}));
  Path heapMoved(PathOfSize(30));
  EXPECT_EQ(heapMoved.GetCapacity(), 30);
  EXPECT_EQ(heapMoved, PathOfSize(30));
}

TEST(Path, ReserveMovesToTheHeapOnlyWhenNeeded) {
  Path p = Path::MakeIndices({4, 5});
  p.Reserve(10);
  EXPECT_EQ(p.GetCapacity(), 16);
  p.Reserve(40);
  EXPECT_EQ(p.GetCapacity(), 40);
  EXPECT_EQ(BytesOf(p), (Bytes{4, 5}));

  // Appending to a full inline path reserves size + n + 64.
  PathAsOutputStream out(PathOfSize(16));
  const octet five[5] = {0xA, 0xB, 0xC, 0xD, 0xE};
  out.WriteStream(five, 5);
  // 16 + 5 + 64 = 85.
  EXPECT_EQ(out.path.GetCapacity(), 85);
  EXPECT_EQ(out.path.GetSize(), 21);
  EXPECT_EQ(BytesOf(out.path)[20], 0xE);
  out.WriteStream(five, 0);
  EXPECT_EQ(out.path.GetSize(), 21);
}

TEST(Path, OrdersAsByteStringsShorterFirst) {
  const Path field0 = Path::MakeIndex0();
  const Path field0Element5 = Path::MakeIndices({0, 5});
  const Path field1 = Path::MakeIndex1();
  EXPECT_TRUE(field0 < field0Element5);
  // A prefix orders first and the first differing byte decides, so an element of field 0 falls
  // between field 0 and field 1.
  EXPECT_TRUE(field0Element5 < field1);
  EXPECT_FALSE(field1 < field0);
  EXPECT_FALSE(field0 < field0);
  // 0x7F is one byte and 0x80 is encoded as 0x80 0x80. Compared as signed chars, 0x80 would be
  // negative and order first.
  EXPECT_TRUE(Path::MakeIndex(0x7F) < Path::MakeIndex(0x80));  // bytes compare unsigned
  EXPECT_NE(field0, field1);
}

TEST(Path, SerialisedFormIsCountThenBytes) {
  VectorSink sink;
  {
    // The archive is destroyed before the sink is examined, so the checks do not depend on when it
    // hands its bytes over.
    Archive ar(&sink);
    Path::MakeIndices({7, 200}).Serialise(ar);
    PathOfSize(20).Serialise(ar);
  }
  // One count byte plus 3 path bytes, then one count byte plus 20.
  ASSERT_EQ(sink.data.size(), 4u + 21u);
  EXPECT_EQ(Bytes(sink.data.begin(), sink.data.begin() + 4), (Bytes{0x03, 0x07, 0x80, 0xC8}));

  InputArchive in(sink.data.data(), sink.data.size());
  Path a = PathOfSize(40), b;
  in = a.ReadFromMemory(in);
  in = b.ReadFromMemory(in);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(a, Path::MakeIndices({7, 200}));
  // The path held 40 bytes before the read; the 3 bytes read fit inline again.
  EXPECT_EQ(a.GetCapacity(), 16);
  EXPECT_EQ(b, PathOfSize(20));
  EXPECT_EQ(b.GetCapacity(), 20);

  const Bytes three = {0x02, 0x07, 0x05};
  Path c;
  // The returned archive stands just past what was consumed: the count byte and two path bytes.
  EXPECT_EQ(c.ReadFromMemory(InputArchive(three.data(), three.size())).GetCursor(), three.data() + 3);
  EXPECT_EQ(BytesOf(c), (Bytes{0x07, 0x05}));
}

TEST(Path, ReadingRejectsDamagedInputAndKeepsThePath) {
  const struct {
    Bytes bytes;
    bool endOfStream;  // else a deserialisation error
  } cases[] = {
      {{}, true},
      {{0x03, 0x01}, true},                          // count beyond the bytes left
      {{0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, true},  // huge count, nothing allocated
      {{0x80, 0x01, 0x07}, false},                   // count not in its shortest form
  };
  for (const auto& c : cases) {
    // Known content, so that a failed read which had already changed the path would show.
    Path p = Path::MakeIndex(9);
    InputArchive in(c.bytes.data(), c.bytes.size());
    if (c.endOfStream)
      EXPECT_THROW(p.ReadFromMemory(in), EndOfStreamException);
    else
      EXPECT_THROW(p.ReadFromMemory(in), DeserialisationException);
    EXPECT_EQ(p, Path::MakeIndex(9));
  }
}

TEST(PathArchive, CollectsStepsIntoAPath) {
  PathArchive pa;
  pa.GetArchive().WriteCompactUInt32(12);
  const octet key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  pa.GetArchive().WriteBytes16(key);
  Path p;
  pa.GetPath(p);
  // One byte for the index 12 and 16 raw key bytes make 17, one more than fits inline.
  EXPECT_EQ(p.GetSize(), 17);
  EXPECT_EQ(p.GetCapacity(), 17);
  EXPECT_EQ(BytesOf(p)[0], 12);
  EXPECT_EQ(BytesOf(p)[16], 16);

  PathArchive small;
  small.GetArchive().WriteCompactUInt32(3);
  // GetPath replaces the 17 bytes p still holds from the first archive.
  small.GetPath(p);
  EXPECT_EQ(p, Path::MakeIndex3());
  EXPECT_EQ(p.GetCapacity(), 16);
}

}  // namespace orvo
