// One value of a reflected type in a buffer of its own, made and destroyed
// through the type's operation table, its written form, and the round trip
// of a reader: for the tests and fuzz targets that handle types they know by
// their records only.
// Free of GoogleTest, so that fuzz targets include it too.
#pragma once

#include <cstdlib>
#include <vector>

#include "ovObject/Module.h"
#include "ovObject/TypeOps.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/PagedBuffer.h"

namespace orvo::test {

class ReflectedValue {
 public:
  // Aborts when a value of the type does not fit the buffer.
  explicit ReflectedValue(const TypeOps& ops) : ops_(ops) {
    if (ops.size <= 0 || ops.size > static_cast<int32>(sizeof(bytes_))) std::abort();
    ops_.ConstructN(bytes_, ops_.size, 1);
  }
  ~ReflectedValue() { ops_.DestructN(bytes_, ops_.size, 1); }
  ReflectedValue(const ReflectedValue&) = delete;
  ReflectedValue& operator=(const ReflectedValue&) = delete;

  void* get() { return bytes_; }

 private:
  const TypeOps& ops_;
  alignas(16) unsigned char bytes_[2048];
};

// What the type's table writes of the value at v.
inline std::vector<octet> WrittenByOps(const TypeOps& ops, const void* v) {
  PagedBuffer buffer;
  PagedBufferToOutputStreamAdapter sink(&buffer);
  {
    Archive ar(&sink);
    ops.SerialiseN(ar, v, ops.size, 1);
  }
  std::vector<octet> bytes(static_cast<size_t>(buffer.GetSize()));
  buffer.CopyTo(bytes.data());
  return bytes;
}

// The fuzz targets' check of a type's reader on outside bytes: reads one
// value from `in` and answers false when the reader refuses them with an
// IException. Otherwise `inspect` sees the value (to print or convert it),
// and the process aborts unless the reader stayed within `in` and the
// value's written form, read back under the newest row (the form it was
// written in), gives a value written the same, byte for byte (floats may be
// NaN, so bytes are compared, not values).
template <class Inspect>
bool ReadsBackWhatItWrites(const TypeOps& ops, InputArchive in, Inspect&& inspect) {
  ReflectedValue v(ops);
  InputArchive next;
  try {
    next = ops.DeserialiseN(in, v.get(), ops.size, 1);
  } catch (const IException&) {
    return false;
  }
  if (next.GetCursor() < in.GetCursor() || next.GetEnd() != in.GetEnd()) std::abort();
  inspect(v.get());
  const std::vector<octet> first = WrittenByOps(ops, v.get());
  ReflectedValue again(ops);
  NewestVersionRowScope newest;
  if (!ops.DeserialiseN(InputArchive(first.data(), first.size()), again.get(), ops.size, 1).AtEnd()) std::abort();
  if (WrittenByOps(ops, again.get()) != first) std::abort();
  return true;
}

}  // namespace orvo::test
