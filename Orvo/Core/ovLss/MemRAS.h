// A random-access store in memory. Every MemRAS of the process works on one
// memory file, made with the first of them and kept until the process ends,
// so a store written under the path "memfile" is found again by the next open
// of "memfile" in the same process. Keep at most one open at a time: two
// stores on the one memory file would overwrite each other's data.
#pragma once

#include "ovLss/RAS.h"

namespace orvo {

class MemRAS final : public IRAS {
 public:
  MemRAS();

  void Close() override {}
  void Read(void* buffer, int64 offset, int32 n) override;
  // Grows the memory file as needed; a gap before offset reads as zeros.
  void Write(const void* buffer, int64 offset, int32 n) override;
  int64 GetSize() override;
  void SetSize(int64 size) override;
  void DisableWrites() override;
  void Sync() override {}

 private:
  bool writable_ = true;
  struct MemoryFile* file_;
};

}  // namespace orvo
