#include "ovUtils/Crc32.h"

#include <array>

namespace orvo {
namespace {

// Eight tables for slicing-by-8: table 0 is the classic byte table; table k
// advances a byte that sits k positions before the end of an 8-byte block.
using Crc32Tables = std::array<std::array<uint32, 256>, 8>;

constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables t{};
  for (uint32 i = 0; i < 256; ++i) {
    uint32 c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][i] = c;
  }
  for (uint32 i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Crc32Tables kTables = MakeCrc32Tables();

inline uint32 LoadLe32(const octet* p) {
  return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}

}  // namespace

uint32 Crc32Update(uint32 crc, const void* bytes, int64 n) {
  if (n <= 0) return crc;
  const octet* p = static_cast<const octet*>(bytes);
  for (; n >= 8; n -= 8, p += 8) {
    const uint32 lo = LoadLe32(p) ^ crc;
    const uint32 hi = LoadLe32(p + 4);
    crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^
          kTables[5][(lo >> 16) & 0xFF] ^ kTables[4][lo >> 24] ^
          kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
          kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
  }
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF];
  return crc;
}

}  // namespace orvo
