// Test helper: the bytes an archive writer produces.
#pragma once

#include <vector>

#include "ovUtils/Archive.h"
#include "ovUtils/PagedBuffer.h"

namespace orvo {

using Bytes = std::vector<octet>;

template <class F>
Bytes WriteToBytes(F&& write) {
  PagedBuffer buffer;
  PagedBufferToOutputStreamAdapter sink(&buffer);
  {
    Archive ar(&sink);
    write(ar);
    ar.Flush();
  }
  Bytes out(static_cast<std::size_t>(buffer.GetSize()));
  if (!out.empty()) buffer.CopyTo(out.data());
  return out;
}

inline InputArchive ArchiveOf(const Bytes& b) { return InputArchive(b.data(), b.size()); }

}  // namespace orvo
