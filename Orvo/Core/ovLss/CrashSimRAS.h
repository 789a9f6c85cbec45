// A random-access store for crash tests. It keeps the file in memory, grows
// it like a file store (in whole steps of 0x80000 bytes of length), and
// records every write, resize and sync made after construction. From the
// record it rebuilds the file as a crash would have left it after any prefix
// of those operations:
//
// - ImageAfter: every operation of the prefix complete (a killed process);
// - TornImageAfter: the last operation of the prefix a write that reached
//   only its first sectors (512-byte pieces at 512-byte file offsets);
// - PowerLossImageAfter: everything up to the last sync of the prefix
//   complete, and each later operation kept or lost sector by sector, as a
//   generator seeded by the caller draws. A file grows before a write past
//   its end: a growth that is lost takes the later writes' bytes past the
//   length the file kept with it (a file system never shows bytes past the
//   length it records), so the file keeps a length that the store gave it.
//
// A new CrashSimRAS over a rebuilt image opens the store as the next run
// would see it.
#pragma once

#include <mutex>
#include <vector>

#include "ovLss/RAS.h"

namespace orvo {

class CrashSimRAS final : public IRAS {
 public:
  using Image = std::vector<octet>;
  enum class EOp { Write, Resize, Sync };
  struct OpInfo {
    EOp kind;
    int64 offset;  // Write: where it starts
    int64 size;    // Write: its length; Resize: the new file length
  };

  explicit CrashSimRAS(Image base = {}, int64 growthStep = 0x80000);

  void Close() override {}
  void Read(void* buffer, int64 offset, int32 n) override;
  void Write(const void* buffer, int64 offset, int32 n) override;
  int64 GetSize() override;
  int64 GetGrowthStep() override { return growthStep_; }
  void SetSize(int64 size) override;
  void DisableWrites() override;
  void Sync() override;

  // The file as it stands now.
  Image GetImage() const;
  std::size_t GetNumOps() const;
  OpInfo GetOp(std::size_t index) const;
  // The sector pieces of operation `index` (0 unless it is a write).
  int32 GetNumSectors(std::size_t index) const;

  Image ImageAfter(std::size_t count) const;
  Image TornImageAfter(std::size_t count, int32 keptSectors) const;
  Image PowerLossImageAfter(std::size_t count, uint64 seed) const;
  // How many of the first `count` operations are durable: those up to and
  // including the last sync among them.
  std::size_t DurablePrefix(std::size_t count) const;

 private:
  struct Op {
    EOp kind;
    int64 offset;
    int64 size;
    std::vector<octet> data;
  };
  // Applies a write's sector pieces for which keep(piece) is true (with
  // insideOnly, as far as the image's length).
  template <class Keep>
  static void ApplyWrite(Image& image, const Op& op, Keep&& keep, bool insideOnly = false);
  static void Apply(Image& image, const Op& op);
  // Applies an operation to the file and records it (under the mutex).
  void Record(Op op);
  Image Replay(std::size_t count) const;  // under the mutex

  mutable std::mutex mutex_;
  Image base_;  // kept from the first recorded operation on
  Image image_;
  int64 growthStep_;
  bool writable_ = true;
  std::vector<Op> ops_;
};

}  // namespace orvo
