/*
 * Exercises the paged byte buffer through its stream adapters, the copying of one stream into
 * another, and the cutting of thread names. Offsets and lengths are chosen around the 4096-byte
 * page and the 8192-byte copy chunk, so reads and writes cross those borders. A RecordingSink
 * keeps both the bytes and the size of each write, which lets the tests check how data was split
 * as well as what arrived.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <thread>
#include <vector>

#include "UtilsTestUtil.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/Streams.h"
#include "ovUtils/ThreadName.h"

namespace orvo {
namespace {

using test::RecordingSink;

// i * 7 alone repeats every 256 bytes, so all pages would look alike. The i / 251 term shifts them
// apart: byte 0 is 0 and byte 4096 is 16, so a mixed-up page is noticed.
std::vector<octet> Pattern(ssize32 n) {
  std::vector<octet> v(static_cast<size_t>(n));
  for (ssize32 i = 0; i < n; ++i) v[i] = static_cast<octet>(i * 7 + i / 251);
  return v;
}

TEST(PagedBuffer, AppendCrossesPagesAndWriteToIssuesOneWritePerPage) {
  PagedBuffer b;
  std::vector<octet> src = Pattern(4097);
  PagedBufferToOutputStreamAdapter out(&b);
  out.WriteStream(src.data(), 4000);
  // Starts at 4000: 96 bytes fill the first page and the last one opens the second.
  out.WriteStream(src.data() + 4000, 97);
  out.WriteStream(src.data(), 0);
  EXPECT_EQ(b.GetPageCount(), 2);
  EXPECT_EQ(b.GetSize(), 4097);

  RecordingSink sink;
  b.WriteTo(sink);
  EXPECT_EQ(sink.writes, (std::vector<ssize32>{4096, 1}));
  EXPECT_EQ(sink.data, src);

  std::vector<octet> flat(4097);
  b.CopyTo(flat.data());
  EXPECT_EQ(flat, src);

  b.Resize(0);
  EXPECT_EQ(b.GetPageCount(), 0);
  RecordingSink none;
  b.WriteTo(none);
  EXPECT_TRUE(none.writes.empty());
  // Puts the next append at the start, whatever position the resize left behind.
  b.SetPosition(0);
  b.Append("x", 1);
  EXPECT_EQ(b.GetPageCount(), 1);
  EXPECT_EQ(b.GetPage(0)[0], 'x');
}

TEST(PagedBuffer, InputAdapterReadsInChunksAndSeeks) {
  PagedBuffer b;
  std::vector<octet> src = Pattern(5000);
  b.Append(src.data(), 5000);
  PagedBufferToInputStreamAdapter in(&b);
  EXPECT_EQ(in.GetLength(), 5000);

  std::vector<octet> got(9000);
  std::vector<ssize32> reads;
  // The target offset is taken before the read moves the position: 0, 3000, then 5000. The 9000
  // bytes have room even if the last read were to deliver its full 3000.
  for (int i = 0; i < 3; ++i) reads.push_back(in.ReadStream(got.data() + in.GetPosition(), 3000));
  EXPECT_EQ(reads, (std::vector<ssize32>{3000, 2000, 0}));
  got.resize(5000);
  EXPECT_EQ(got, src);

  struct SeekCase {
    int64 at;
    ssize32 want;
    ssize32 expected;
  };
  // Reads across a page border, from its first byte, cut short by the end, and from positions at,
  // beyond and before the data, which yield 0.
  const SeekCase cases[] = {
      {4095, 3, 3}, {4096, 10, 10}, {4990, 100, 10}, {0, 1, 1}, {5000, 10, 0}, {9000, 10, 0}, {-1, 10, 0},
  };
  for (const SeekCase& c : cases) {
    in.Seek(c.at);
    octet buf[100];
    ASSERT_EQ(in.ReadStream(buf, c.want), c.expected) << "at " << c.at;
    // For -1 and 9000 the pointer src.data() + c.at would lie outside the vector, so it is formed
    // only when something was read.
    if (c.expected) {
      EXPECT_EQ(std::memcmp(buf, src.data() + c.at, static_cast<size_t>(c.expected)), 0);
    }
    // Seek does not clamp: after an empty read the position is still 9000 or -1.
    EXPECT_EQ(in.GetPosition(), c.at + c.expected);
  }

  PagedBuffer empty;
  PagedBufferToInputStreamAdapter none(&empty);
  octet buf[4];
  EXPECT_EQ(none.ReadStream(buf, 4), 0);
}

TEST(PagedBuffer, WritesAtAnEarlierPositionOverwrite) {
  PagedBuffer b;
  std::vector<octet> src = Pattern(6000);
  b.Append(src.data(), 6000);
  // Two bytes before the page border, so "ab" ends the first page and "cd" begins the second.
  b.SetPosition(4094);
  b.Append("abcd", 4);
  EXPECT_EQ(b.GetSize(), 6000);
  char got[4];
  EXPECT_EQ(b.ReadAt(4094, got, 4), 4);
  EXPECT_EQ(std::memcmp(got, "abcd", 4), 0);
  EXPECT_EQ(b.ReadAt(5998, got, 4), 2);
  EXPECT_EQ(b.ReadAt(6000, got, 4), 0);
}

TEST(Streams, CopyStreamMovesEverything) {
  PagedBuffer b;
  std::vector<octet> src = Pattern(20000);
  b.Append(src.data(), 20000);
  PagedBufferToInputStreamAdapter in(&b);
  RecordingSink sink;
  EXPECT_EQ(CopyStream(sink, in), 20000);
  // Full chunks of 8192 and the remainder: 2 * 8192 + 3616 = 20000.
  EXPECT_EQ(sink.writes, (std::vector<ssize32>{8192, 8192, 3616}));
  EXPECT_EQ(sink.data, src);
}

TEST(ThreadName, IsCutTo15BytesWithoutSplittingACharacter) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // "Garbage Collec" has 14 bytes and the two-byte character would end at 16, so it is dropped
  // whole and 14 bytes remain.
  const Case cases[] = {
      {"Lazy Writer", "Lazy Writer"},
      {"Dirty Object Set Writer", "Dirty Object Se"},
      {"Garbage Collect\xC3\xA9r", "Garbage Collect"},
      {"Garbage Collec\xC3\xA9r", "Garbage Collec"},
  };
  for (const Case& c : cases) {
    char got[32] = {};
    // A thread of its own keeps the test thread's name unchanged, and the join makes got ready to
    // read.
    std::thread t([&] {
      SetThreadName(c.name);
      pthread_getname_np(pthread_self(), got, sizeof got);
    });
    t.join();
    EXPECT_STREQ(got, c.expected);
  }
}

}  // namespace
}  // namespace orvo
