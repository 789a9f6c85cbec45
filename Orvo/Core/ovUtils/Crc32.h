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

// The ways of folding bytes into a CRC. Crc32Update takes the fastest that
// the processor has; tests take each one on its own.
enum class ECrc32Path {
  Table,              // slicing-by-8 tables, on every processor
  CarrylessMultiply,  // folding with carry-less multiplication (x86-64 with PCLMULQDQ and SSE4.1)
};
bool IsCrc32PathAvailable(ECrc32Path path);
// Crc32Update along one path, which must be available here.
uint32 Crc32UpdateBy(ECrc32Path path, uint32 crc, const void* bytes, int64 n);

// The complete CRC-32 of a byte range: Crc32Update from kCrc32Init, complemented.
inline uint32 Crc32(const void* bytes, int64 n) {
  return ~Crc32Update(kCrc32Init, bytes, n);
}

}  // namespace orvo
