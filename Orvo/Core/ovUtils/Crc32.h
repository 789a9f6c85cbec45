// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320) of saved buffers and
// store records.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

// Starting value of a complete CRC-32; the result is complemented at the end.
inline constexpr uint32 kCrc32Init = 0xFFFFFFFFu;

// Folds n bytes into a running CRC: for each byte,
// crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]. n <= 0 returns crc unchanged.
uint32 Crc32Update(uint32 crc, const void* bytes, int64 n);

// Crc32Update without the carry-less-multiply path: the reference that the
// fast path is tested against.
uint32 Crc32UpdateByTable(uint32 crc, const void* bytes, int64 n);

// The complete CRC-32 of a byte range: Crc32Update from kCrc32Init, complemented.
inline uint32 Crc32(const void* bytes, int64 n) {
  return ~Crc32Update(kCrc32Init, bytes, n);
}

}  // namespace orvo
