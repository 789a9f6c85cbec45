// An output stream that collects what is written to it, for archive tests.
#pragma once

#include <vector>

#include "ovUtils/Streams.h"

namespace orvo {

struct VectorSink : IOutputStream {
  std::vector<octet> bytes;
  void WriteStream(const void* p, ssize32 n) override {
    bytes.insert(bytes.end(), static_cast<const octet*>(p), static_cast<const octet*>(p) + n);
  }
  void Flush() override {}
};

}  // namespace orvo
