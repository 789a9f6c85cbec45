/*
 * Saves a paged buffer behind a 16-byte header and loads it back into one flat vector. The writer
 * walks the pages twice, since the checksum stands in front of the data it covers. The reader
 * checks magic, size and checksum in that order before it answers true.
 */
#include "ovUtils/BufferFile.h"

#include <cstring>

#include "ovUtils/Crc32.h"
#include "ovUtils/File.h"
#include "ovUtils/PagedBuffer.h"

namespace orvo {
namespace {

constexpr ssize32 kHeaderSize = 16;

void StoreLe(octet* p, uint64 v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = octet(v >> (8 * i));
}

uint64 LoadLe(const octet* p, int bytes) {
  uint64 v = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one: C7 49 gives
  // 0x49C7.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

uint32 ComputeCrc32(const PagedBuffer& buffer) {
  if (buffer.GetSize() == 0) return 0;
  uint32 crc = kCrc32Init;
  ssize32 left = buffer.GetSize();
  for (ssize32 i = 0; left > 0; ++i) {
    // Only the last page may be partly filled: with 4096-byte pages, 5000 bytes are hashed as
    // 4096, then 904.
    const ssize32 n = left < buffer.GetPageSize() ? left : buffer.GetPageSize();
    crc = Crc32Update(crc, buffer.GetPage(i), n);
    left -= n;
  }
  return ~crc;
}

void WriteBufferFileWithCrc(const PagedBuffer& buffer, const char* path) {
  File f(path);
  octet header[kHeaderSize];
  StoreLe(header, kBufferFileMagic, 4);
  StoreLe(header + 4, ComputeCrc32(buffer), 4);
  StoreLe(header + 8, uint64(int64(buffer.GetSize())), 8);
  f.WriteStream(header, kHeaderSize);
  buffer.WriteTo(f);
  f.Flush();
  f.Close();
}

bool ReadBufferFileWithCrc(xvector<octet>& out, const char* path) {
  File f;
  if (!f.Open(path, kFileReadBinary)) return false;
  octet header[kHeaderSize];
  if (f.ReadStream(header, kHeaderSize) != kHeaderSize) return false;
  if (uint32(LoadLe(header, 4)) != kBufferFileMagic) return false;
  const uint32 crc = uint32(LoadLe(header + 4, 4));
  const int64 size = int64(LoadLe(header + 8, 8));
  // A size the format cannot hold or the file does not contain is damage;
  // it is never used to size an allocation.
  if (size < 0 || size > 0x7FFFFFFF || size > f.GetFileSize() - f.GetPosition()) return false;
  // From here on a failure leaves out changed, so its content means nothing when the result is
  // false.
  out.Clear();
  out.ResizeZeroed(ssize32(size));
  if (f.ReadStream(out.Data(), ssize32(size)) != ssize32(size)) return false;
  return Crc32(out.Data(), size) == crc;
}

}  // namespace orvo
