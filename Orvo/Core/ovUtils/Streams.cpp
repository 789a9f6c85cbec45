/*
 * Pumps one stream into another through a stack buffer, without flushing or closing either.
 */
#include "ovUtils/Streams.h"

namespace orvo {

int64 CopyStream(IOutputStream& out, IInputStream& in) {
  octet chunk[8192];
  int64 total = 0;
  for (;;) {
    ssize32 n = in.ReadStream(chunk, sizeof chunk);
    if (n <= 0) return total;
    out.WriteStream(chunk, n);
    total += n;
  }
}

}  // namespace orvo
