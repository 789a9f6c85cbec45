// Test helper: the bytes an archive writer produces.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "ovOperation/VectorTime.h"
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

// The parts one after the other.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A compact unsigned integer's bytes.
inline Bytes Compact(uint32 v) {
  return WriteToBytes([v](Archive& ar) { ar.WriteCompactUInt32(v); });
}
// A text's bytes, without its length.
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The bytes of a value as they lie in memory (a SiteId's or a guid's 16).
template <class T>
Bytes RawBytesOf(const T& v) {
  const auto* p = reinterpret_cast<const octet*>(&v);
  return Bytes(p, p + sizeof v);
}

// A SiteId whose first byte is b and whose other bytes are 0.
inline SiteId SiteIdOfByte(octet b) {
  SiteId id;
  reinterpret_cast<octet*>(&id)[0] = b;
  return id;
}

inline InputArchive ArchiveOf(const Bytes& b) { return InputArchive(b.data(), b.size()); }

}  // namespace orvo
