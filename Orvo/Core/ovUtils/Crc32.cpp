#include "ovUtils/Crc32.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)

// Folding with carry-less multiplication: four 128-bit lanes are folded
// forward 512 bits at a time, merged into one lane, reduced to 64 bits and
// then to the 32-bit remainder by Barrett reduction. The constants are
// powers of x modulo the polynomial, bit-reflected: x^(512+32) and
// x^(512-32) for the four-lane fold, x^(128+32) and x^(128-32) for the
// one-lane fold, x^64 for the 64-bit step, and the polynomial with its
// Barrett quotient. The result equals the table loop's bit for bit.
#define ORVO_CLMUL __attribute__((target("pclmul,sse4.1")))

ORVO_CLMUL inline __m128i Load128(const octet* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// x moved forward by the distance that k encodes, plus next.
ORVO_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

ORVO_CLMUL uint32 FoldCrc32(uint32 crc, const octet* p, int64 n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x1 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load128(p + 16);
  __m128i x3 = Load128(p + 32);
  __m128i x4 = Load128(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x1 = Fold(x1, k1k2, Load128(p));
    x2 = Fold(x2, k1k2, Load128(p + 16));
    x3 = Fold(x3, k1k2, Load128(p + 32));
    x4 = Fold(x4, k1k2, Load128(p + 48));
  }
  x1 = Fold(x1, k3k4, x2);
  x1 = Fold(x1, k3k4, x3);
  x1 = Fold(x1, k3k4, x4);
  for (; n >= 16; p += 16, n -= 16) x1 = Fold(x1, k3k4, Load128(p));

  // 128 bits to 64.
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00));
  // Barrett reduction to 32 bits.
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10), low32);
  x = _mm_xor_si128(x, _mm_clmulepi64_si128(t, poly, 0x00));
  return static_cast<uint32>(_mm_extract_epi32(x, 1));
}

#undef ORVO_CLMUL

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

uint32 TableCrc32(uint32 crc, const octet* p, int64 n) {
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

}  // namespace

bool IsCrc32PathAvailable(ECrc32Path path) {
  switch (path) {
    case ECrc32Path::Table:
      return true;
    case ECrc32Path::CarrylessMultiply:
#if defined(__x86_64__)
      return HasCarrylessMultiply();
#else
      return false;
#endif
  }
  return false;
}

uint32 Crc32UpdateBy(ECrc32Path path, uint32 crc, const void* bytes, int64 n) {
  if (n <= 0) return crc;
  const octet* p = static_cast<const octet*>(bytes);
#if defined(__x86_64__)
  // Whole 16-byte blocks of at least 64 bytes fold; the tail takes the tables.
  if (path == ECrc32Path::CarrylessMultiply && n >= 64) {
    const int64 folded = n & ~int64{15};
    crc = FoldCrc32(crc, p, folded);
    p += folded;
    n -= folded;
  }
#endif
  return TableCrc32(crc, p, n);
}

uint32 Crc32Update(uint32 crc, const void* bytes, int64 n) {
  static const ECrc32Path fastest =
      IsCrc32PathAvailable(ECrc32Path::CarrylessMultiply) ? ECrc32Path::CarrylessMultiply : ECrc32Path::Table;
  return Crc32UpdateBy(fastest, crc, bytes, n);
}

}  // namespace orvo
