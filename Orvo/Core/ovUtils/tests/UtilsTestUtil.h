// Helpers that the tests of the utilities share.
#pragma once

#include <vector>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Streams.h"

namespace orvo::test {

using Bytes = std::vector<octet>;

// An output stream that keeps what it is given and records the size of each
// write and the number of flushes.
class RecordingSink : public IOutputStream {
 public:
  void WriteStream(const void* bytes, ssize32 n) override {
    writes.push_back(n);
    const auto* p = static_cast<const octet*>(bytes);
    data.insert(data.end(), p, p + n);
  }
  void Flush() override { ++flushes; }

  Bytes data;
  std::vector<ssize32> writes;
  int flushes = 0;
};

}  // namespace orvo::test
