// Helpers for the tests of generated value types: their bytes, their text
// and the same through the type-operation tables of their records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovObject/TypeOps.h"
#include "ovUtils/Archive.h"
#include "ovUtils/PagedBuffer.h"
#include "ovUtils/TextWriter.h"

namespace orvo::test {

using Bytes = std::vector<octet>;

template <class Write>
Bytes Written(const Write& write) {
  PagedBuffer buffer;
  PagedBufferToOutputStreamAdapter sink(&buffer);
  {
    Archive ar(&sink);
    write(ar);
    ar.Flush();
  }
  Bytes out(static_cast<size_t>(buffer.GetSize()));
  buffer.CopyTo(out.data());
  return out;
}

template <class T>
Bytes Serialised(const T& v) {
  return Written([&](Archive& ar) { SerialiseValue(ar, v); });
}

// Reads a value from bytes that must hold exactly one.
template <class T>
T ReadBack(const Bytes& bytes) {
  T v{};
  const InputArchive rest = DeserialiseValue(InputArchive(bytes.data(), bytes.size()), v);
  EXPECT_TRUE(rest.AtEnd());
  return v;
}

template <class T>
std::string Printed(const T& v) {
  StringTextWriter w;
  Print(w, v);
  const xstring s = w.ToXString();
  return std::string(s.Data(), static_cast<size_t>(s.Length()));
}

inline std::string PrintedByOps(const TypeOps& ops, const void* v) {
  StringTextWriter w;
  ops.Print(w, v);
  const xstring s = w.ToXString();
  return std::string(s.Data(), static_cast<size_t>(s.Length()));
}

inline Bytes SerialisedByOps(const TypeOps& ops, const void* v) {
  return Written([&](Archive& ar) { ops.SerialiseN(ar, v, ops.size, 1); });
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace orvo::test
