/*
 * Converts identifiers between the 16-byte struct and their braced text, and makes random ones.
 * Both conversions go through an array of bytes in text order, so the byte order of the integers
 * in memory does not show in the text. Formatting and parsing walk the same positions, 1 to 36,
 * with the same hyphen test.
 */
#include "ovUtils/Guid.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bytes of the identifier in the order of its text: Data1, Data2 and Data3
// most significant first, then the eight bytes of Data4.
void TextOrderBytes(const Guid& g, octet out[16]) {
  // The shifts are 24, 16, 8 and 0, so 0x12345678 gives 12, 34, 56, 78 on a machine of either byte
  // order.
  for (int i = 0; i < 4; ++i) out[i] = octet(g.Data1 >> (24 - 8 * i));
  out[4] = octet(g.Data2 >> 8);
  out[5] = octet(g.Data2);
  out[6] = octet(g.Data3 >> 8);
  out[7] = octet(g.Data3);
  std::memcpy(out + 8, g.Data4, 8);
}

// Text positions of the hyphens; the digits fill the other places in between
// the braces.
constexpr bool IsHyphenPos(int i) { return i == 9 || i == 14 || i == 19 || i == 24; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool Equal16Bytes(const void* a, const void* b) {
  uint32 wa[4], wb[4];
  std::memcpy(wa, a, 16);
  std::memcpy(wb, b, 16);
  return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2] && wa[3] == wb[3];
}

void FormatGuid(const Guid& guid, char out[kGuidTextLength + 1]) {
  octet bytes[16];
  TextOrderBytes(guid, bytes);
  int b = 0;
  out[0] = '{';
  for (int i = 1; i < kGuidTextLength - 1;) {
    if (IsHyphenPos(i)) {
      out[i++] = '-';
      continue;
    }
    out[i++] = kHexDigits[bytes[b] >> 4];
    out[i++] = kHexDigits[bytes[b] & 0xF];
    ++b;
  }
  out[kGuidTextLength - 1] = '}';
  out[kGuidTextLength] = '\0';
}

xstring GuidToString(const Guid& guid) {
  char text[kGuidTextLength + 1];
  FormatGuid(guid, text);
  return xstring(text, text + kGuidTextLength);
}

bool StringToGuid(const char* first, const char* last, Guid& out) {
  // The length is tested first, which keeps the reads of both braces inside the range.
  if (last - first != kGuidTextLength || first[0] != '{' || first[kGuidTextLength - 1] != '}')
    return false;
  octet bytes[16];
  int b = 0;
  for (int i = 1; i < kGuidTextLength - 1;) {
    if (IsHyphenPos(i)) {
      if (first[i++] != '-') return false;
      continue;
    }
    // The groups have 8, 4, 4, 4 and 12 digits, all even, so a pair never straddles a hyphen and
    // the 32 digits fill bytes exactly.
    const int hi = HexValue(first[i++]);
    const int lo = HexValue(first[i++]);
    if (hi < 0 || lo < 0) return false;
    bytes[b++] = octet(hi << 4 | lo);
  }
  Guid g;
  g.Data1 = uint32(bytes[0]) << 24 | uint32(bytes[1]) << 16 | uint32(bytes[2]) << 8 | bytes[3];
  g.Data2 = uint16(bytes[4] << 8 | bytes[5]);
  g.Data3 = uint16(bytes[6] << 8 | bytes[7]);
  std::memcpy(g.Data4, bytes + 8, 8);
  out = g;
  return true;
}

bool StringToGuid(const char* text, Guid& out) {
  return text != nullptr && StringToGuid(text, text + std::strlen(text), out);
}

Guid NewGuid() {
  octet bytes[16];
  ssize_t got = 0;
  // getrandom may return fewer bytes than asked for or be interrupted by a signal, so it is called
  // until all 16 are there.
  while (got < 16) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw SystemException(errno);
    }
    got += n;
  }
  // These bytes are in memory order, not text order: on a little-endian machine byte 7 is the high
  // half of Data3. Here 0xAB becomes 0x4B, and below 0xFF becomes 0xBF.
  bytes[7] = octet((bytes[7] & 0x0F) | 0x40);  // version 4: high nibble of Data3
  bytes[8] = octet((bytes[8] & 0x3F) | 0x80);  // variant 10
  Guid g;
  std::memcpy(&g, bytes, sizeof g);
  return g;
}

}  // namespace orvo
