/*
 * Runs the file classes and helpers against real files in a temporary directory that each FileTest
 * case gets for itself, and against /dev/full for write errors. Files are prepared and inspected
 * with standard streams, so a fault in File can't hide itself. The later tests cover an output
 * adapter over a fixed buffer, the CRC of a paged buffer, and a file format that stores a buffer
 * behind a checksummed header and must read back as false when damaged.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "ovUtils/BufferFile.h"
#include "ovUtils/Crc32.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/File.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/testing/Strings.h"

namespace orvo {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/ovfile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string PathOf(const char* name) const { return dir_ + "/" + name; }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string dir_;
};

using test::Str;

TEST_F(FileTest, ModeTable) {
  const std::string path = PathOf("m.txt");
  WriteAll(path, "old");
  struct Case {
    int32 mode;
    bool writes;
    const char* after;  // the file after writing "new" (or reading)
  } cases[] = {
      {kFileReadText, false, "old"},    {kFileWriteText, true, "new"},
      {kFileAppendText, true, "oldnew"}, {kFileReadBinary, false, "old"},
      {kFileWriteBinary, true, "new"},   {kFileAppendBinary, true, "oldnew"},
      {42, false, "old"},  // any other mode reads text
  };
  for (const Case& c : cases) {
    WriteAll(path, "old");
    File f;
    ASSERT_TRUE(f.Open(path.c_str(), c.mode)) << c.mode;
    // False is expected only for modes 0 and 3, so the unlisted mode 42 counts as a write mode
    // here although it opens the file for reading.
    EXPECT_EQ(f.IsWriteMode(), c.mode != 0 && c.mode != 3) << c.mode;
    if (c.writes) {
      f.WriteStream("new", 3);
      // Appending to "old" also gives 3, not 6: the length covers only what was written through
      // this open.
      EXPECT_EQ(f.GetLength(), 3);
    } else {
      char buf[8] = {};
      EXPECT_EQ(f.ReadStream(buf, 8), 3) << c.mode;
      EXPECT_STREQ(buf, "old");
      EXPECT_EQ(f.GetLength(), 0);
    }
    f.Close();
    EXPECT_EQ(ReadAll(path), c.after) << c.mode;
  }
}

TEST_F(FileTest, LengthCountsBytesWrittenSinceOpenAndSeekWorks) {
  const std::string path = PathOf("len.bin");
  File f(path.c_str());
  f.WriteStream("abcdef", 6);
  f.WriteStream("gh", 2);
  f.WriteStream("ignored", 0);
  EXPECT_EQ(f.GetLength(), 8);
  EXPECT_EQ(f.GetPosition(), 8);
  // Opened again without a Close: the 8 bytes written before must still reach the file, since the
  // size checked below is 8 + 2 = 10.
  ASSERT_TRUE(f.Open(path.c_str(), kFileAppendBinary));
  EXPECT_EQ(f.GetLength(), 0);
  f.WriteStream("ij", 2);
  EXPECT_EQ(f.GetLength(), 2);
  f.Close();

  ASSERT_TRUE(f.Open(path.c_str(), kFileReadBinary));
  EXPECT_EQ(f.GetFileSize(), 10);
  // Offset 6 makes the read span both sessions: "gh" from the first, "ij" from the append.
  f.Seek(6);
  char buf[4] = {};
  EXPECT_EQ(f.ReadStream(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "ghij");
  EXPECT_EQ(f.ReadStream(buf, 4), 0);
}

TEST_F(FileTest, FailuresRaiseFileExceptionWithTheRealErrno) {
  const std::string missing = PathOf("no/such/dir.bin");
  try {
    File f(missing.c_str());
    FAIL();
  } catch (const FileException& e) {
    EXPECT_EQ(e.GetCode(), ENOENT);
    EXPECT_EQ(Str(ExceptionText(e)), "File error (" + missing + ") : No such file or directory");
  }
  File g;
  EXPECT_FALSE(g.Open(missing.c_str(), kFileReadBinary));

  // /dev/full accepts the open and fails every write with ENOSPC, once the
  // C library's buffer reaches it.
  File full("/dev/full");
  // Large enough that the error may come from WriteStream itself; if the bytes still fit a buffer,
  // Flush brings it out. Either way the exception must carry the path and ENOSPC.
  const std::string block(100000, 'x');
  try {
    full.WriteStream(block.data(), ssize32(block.size()));
    full.Flush();
    FAIL() << "the write reported success";
  } catch (const FileException& e) {
    EXPECT_EQ(e.GetCode(), ENOSPC);
    EXPECT_EQ(Str(e.GetPath()), "/dev/full");
  }
  File small("/dev/full");
  small.WriteStream("x", 1);  // buffered
  // The single byte is still buffered, so Close is the first call to meet the full device. It must
  // report the loss and still leave the file closed.
  EXPECT_THROW(small.Close(), FileException);
  EXPECT_FALSE(small.IsOpen());
}

TEST_F(FileTest, ReadTextFileDropsCarriageReturns) {
  const std::string path = PathOf("t.txt");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line\r\n";  // crosses read chunks
  // Carriage returns go wherever they stand, not just before a newline, so this tail becomes
  // "end".
  text += "\r\rend\r";
  WriteAll(path, text);
  xstring out("stale");
  ASSERT_TRUE(ReadTextFile(out, path.c_str()));
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "line\n";
  expected += "end";
  EXPECT_EQ(Str(out), expected);

  EXPECT_FALSE(ReadTextFile(out, PathOf("missing").c_str()));
  // A failed read empties the output, unlike GetEnvVar, which leaves its output as it was.
  EXPECT_EQ(out.Length(), 0);
}

TEST(EnvVar, ReturnsItsOwnString) {
  setenv("OVUTILS_TEST_A", "alpha", 1);
  setenv("OVUTILS_TEST_B", "", 1);
  unsetenv("OVUTILS_TEST_MISSING");
  xstring a, b, c("kept");
  ASSERT_TRUE(GetEnvVar("OVUTILS_TEST_A", a));
  // A variable that is set but empty counts as found; only an unset one gives false.
  ASSERT_TRUE(GetEnvVar("OVUTILS_TEST_B", b));
  EXPECT_FALSE(GetEnvVar("OVUTILS_TEST_MISSING", c));
  EXPECT_EQ(Str(a), "alpha");
  EXPECT_EQ(Str(b), "");
  EXPECT_EQ(Str(c), "kept");
}

TEST(BufferToOutputStreamAdapter, OverflowWritesNothing) {
  char buffer[12] = {};
  BufferToOutputStreamAdapter out(buffer, 12);
  out.WriteStream("abc", 3);
  EXPECT_EQ(out.GetSpaceLeft(), 9);
  // Ten bytes don't fit in the 9 left, and no part of them may be copied: buffer[3] stays 0 and
  // the counts don't move. The next write of exactly 9 fills the buffer.
  EXPECT_THROW(out.WriteStream("0123456789", 10), BufferOverflowException);
  EXPECT_EQ(out.GetSpaceLeft(), 9);
  EXPECT_EQ(out.GetBytesWritten(), 3);
  EXPECT_EQ(buffer[3], 0);
  out.WriteStream("012345678", 9);
  EXPECT_EQ(out.GetSpaceLeft(), 0);
  EXPECT_EQ(std::string(buffer, 12), "abc012345678");
}

void FillBuffer(PagedBuffer& b, ssize32 n) {
  for (ssize32 i = 0; i < n; ++i) {
    // i * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks alike and hide a
    // swapped or repeated one. Adding i >> 8 tells them apart: byte 0 is 0, byte 4096 is 16.
    const octet v = octet(i * 7 + (i >> 8));
    b.Append(&v, 1);
  }
}

TEST(PagedBufferCrc, MatchesTheFlatContent) {
  for (ssize32 n : {0, 1, 4095, 4096, 4097, 10000}) {
    PagedBuffer b;
    FillBuffer(b, n);
    std::string flat(size_t(n), '\0');
    b.CopyTo(flat.data());
    EXPECT_EQ(ComputeCrc32(b), n == 0 ? 0u : Crc32(flat.data(), n)) << n;
  }
}

TEST_F(FileTest, ChecksummedFileRoundTrips) {
  for (ssize32 n : {0, 1, 4096, 4097, 10000}) {
    PagedBuffer b;
    FillBuffer(b, n);
    const std::string path = PathOf("buf.bin");
    WriteBufferFileWithCrc(b, path.c_str());
    const std::string bytes = ReadAll(path);
    // The header takes 16 bytes: magic at 0, CRC at 4, and the data size as 64 bits at 8. The data
    // follows unchanged.
    ASSERT_EQ(bytes.size(), size_t(16 + n));
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xC7\x49\x1F\x22", 4));

    xvector<octet> out;
    ASSERT_TRUE(ReadBufferFileWithCrc(out, path.c_str())) << n;
    ASSERT_EQ(out.Count(), n);
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes.substr(16));
  }
}

TEST_F(FileTest, ChecksummedFileDamageReadsAsFalse) {
  PagedBuffer b;
  FillBuffer(b, 5000);
  const std::string path = PathOf("good.bin");
  WriteBufferFileWithCrc(b, path.c_str());
  const std::string good = ReadAll(path);

  auto withSize = [&](uint64 size) {
    std::string s = good;
    // Stores the size lowest byte first: 5001 is 0x1389, so byte 8 gets 0x89 and byte 9 gets 0x13.
    for (int i = 0; i < 8; ++i) s[size_t(8 + i)] = char(size >> (8 * i));
    return s;
  };
  auto flipped = [&](size_t byte) {
    std::string s = good;
    s[byte] = char(s[byte] ^ 0x04);
    return s;
  };
  // The size cases need the check made on all 64 bits before anything is narrowed: cut to 32 bits,
  // 2^31 would turn negative and 2^32 + 1 would become 1. With 5001 the header claims just one
  // byte more than the 5000 present.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"flipped data bit", flipped(16 + 2500)},
      {"flipped crc bit", flipped(5)},
      {"wrong magic", flipped(0)},
      {"half the data", good.substr(0, 16 + 2500)},
      {"short header", good.substr(0, 15)},
      {"empty file", ""},
      {"negative size", withSize(uint64(-1))},
      {"size of 2^31", withSize(uint64(1) << 31)},
      {"size of 2^32 + 1", withSize((uint64(1) << 32) + 1)},
      {"size beyond the file", withSize(0x7FFFFFFF)},
      {"one byte beyond the file", withSize(5001)},
  };
  for (const Case& c : cases) {
    const std::string damaged = PathOf("damaged.bin");
    WriteAll(damaged, c.bytes);
    xvector<octet> out;
    EXPECT_FALSE(ReadBufferFileWithCrc(out, damaged.c_str())) << c.what;
  }
  xvector<octet> out;
  EXPECT_FALSE(ReadBufferFileWithCrc(out, PathOf("missing.bin").c_str()));
}

TEST_F(FileTest, ChecksummedFileWriteFailuresRaise) {
  PagedBuffer b;
  FillBuffer(b, 100);
  // Here the open succeeds and the error shows only when the 116 bytes reach the device; in the
  // next line the open itself fails.
  EXPECT_THROW(WriteBufferFileWithCrc(b, "/dev/full"), FileException);
  EXPECT_THROW(WriteBufferFileWithCrc(b, PathOf("no/dir.bin").c_str()), FileException);
}

}  // namespace
}  // namespace orvo
