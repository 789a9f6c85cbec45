// A random-access store over a memory file of its own, freed with it (the
// process's memory file of MemRAS is one for all): for replicas of one
// process, each on a store of its own, in tests and benchmarks.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "ovLss/RAS.h"

namespace orvo {

class MemoryFileRAS final : public IRAS {
 public:
  void Close() override {}
  void Read(void* buffer, int64 offset, int32 n) override {
    std::lock_guard lock(mutex_);
    const int64 have = std::max<int64>(0, std::min<int64>(n, static_cast<int64>(bytes_.size()) - offset));
    if (have > 0) std::memcpy(buffer, bytes_.data() + offset, static_cast<std::size_t>(have));
    std::memset(static_cast<octet*>(buffer) + have, 0, static_cast<std::size_t>(n - have));
  }
  void Write(const void* buffer, int64 offset, int32 n) override {
    std::lock_guard lock(mutex_);
    const auto end = static_cast<std::size_t>(offset + n);
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + offset, buffer, static_cast<std::size_t>(n));
  }
  int64 GetSize() override {
    std::lock_guard lock(mutex_);
    return static_cast<int64>(bytes_.size());
  }
  void SetSize(int64 size) override {
    std::lock_guard lock(mutex_);
    if (size < static_cast<int64>(bytes_.size())) bytes_.resize(static_cast<std::size_t>(size));
  }
  void DisableWrites() override {}
  void Sync() override {}

 private:
  std::mutex mutex_;
  std::vector<octet> bytes_;
};

}  // namespace orvo
