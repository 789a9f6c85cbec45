/*
 * Compares and hashes raw ranges for the string class, and supplies the filter text of a file
 * dialog.
 */
#include "ovUtils/xstring.h"

#include <algorithm>

namespace orvo {

int CompareBytes(const void* aFirst, const void* aLast, const void* bFirst, const void* bLast) {
  size_t na = static_cast<size_t>(static_cast<const octet*>(aLast) - static_cast<const octet*>(aFirst));
  size_t nb = static_cast<size_t>(static_cast<const octet*>(bLast) - static_cast<const octet*>(bFirst));
  size_t n = std::min(na, nb);
  // An empty range may have null pointers, which memcmp doesn't accept even for a length of 0.
  int c = n ? std::memcmp(aFirst, bFirst, n) : 0;  // memcmp compares unsigned bytes
  if (c != 0) return c < 0 ? -1 : 1;
  return na < nb ? -1 : na > nb ? 1 : 0;
}

int CompareXString16(const xchar16* aFirst, const xchar16* aLast, const xchar16* bFirst,
                     const xchar16* bLast) {
  for (; aFirst != aLast && bFirst != bLast; ++aFirst, ++bFirst)
    if (*aFirst != *bFirst) return *aFirst < *bFirst ? -1 : 1;
  // No unit differed, so the range with units left over is the longer one and orders last.
  if (aFirst != aLast) return 1;
  return bFirst != bLast ? -1 : 0;
}

uint64 HashBytes(const void* p, ssize32 n) {
  const octet* b = static_cast<const octet*>(p);
  uint64 h = 14695981039346656037ull;
  // An empty range returns the starting value unchanged.
  for (ssize32 i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

xstring16 MakeAllFilesFilter() { return xstring16(u"All Files (*.*)|*.*||"); }

}  // namespace orvo
