// Random-access stores: the byte ranges under a log-structured store. The
// store never touches a file directly; it reads and writes through an IRAS,
// which is a file (FileRAS), the process-wide memory file (MemRAS) or, in
// tests, a store that injects faults or simulates crashes.
#pragma once

#include "ovUtils/BasicTypes.h"

namespace orvo {

// How a store file is opened. Modes 3 and 4 make the store read-only.
enum EOpenMode : int32 {
  OM_CREATE_NEW = 0,                 // read and write; create, fail if the file exists
  OM_CREATE_ALWAYS = 1,              // read and write; create, replacing any file
  OM_OPEN_EXISTING = 2,              // read and write; fail if missing
  OM_OPEN_EXISTING_READ_ONLY = 3,    // read; fail if missing
  OM_OPEN_EXISTING_SHARED_READ = 4,  // read, others may read too; fail if missing
  OM_OPEN_ALWAYS = 5,                // read and write; create when missing
  OM_DELETE_EXISTING = 6,            // read and write; truncate to zero, fail if missing
};

constexpr bool IsReadOnlyOpenMode(EOpenMode mode) {
  return mode == OM_OPEN_EXISTING_READ_ONLY || mode == OM_OPEN_EXISTING_SHARED_READ;
}

// A range of bytes to write.
struct ByteRange {
  const void* bytes;
  int32 size;
};

class IRAS {
 public:
  virtual ~IRAS() = default;

  // The unit to which the store aligns every offset, length and buffer of its
  // I/O: 512.
  virtual int32 GetSectorSize();
  // A zeroed buffer of size bytes aligned to a 4096-byte page.
  virtual void* AllocBuffer(int32 size);
  // Releases a buffer from AllocBuffer (null is allowed).
  virtual void FreeBuffer(void* buffer);

  // Releases the underlying file; nothing else may be called afterwards.
  virtual void Close() = 0;
  // Fills n bytes from offset; bytes at or past the current size read as zero.
  virtual void Read(void* buffer, int64 offset, int32 n) = 0;
  // Writes n bytes at offset, growing the store when needed.
  virtual void Write(const void* buffer, int64 offset, int32 n) = 0;
  // Writes the ranges one after another from offset, as one Write of their
  // concatenation would. This one writes them one at a time.
  virtual void WriteGather(const ByteRange* ranges, int32 count, int64 offset);
  virtual int64 GetSize() = 0;
  // The steps in which the store's length grows (a file grows to the next
  // multiple of this length when a write passes its end), or 0 when it grows
  // to the byte. Only such growth and a check point's cut (0x10000 plus whole
  // segments) set the length of a file that grows in steps.
  virtual int64 GetGrowthStep() { return 0; }
  // Shrinks the store to size; a size not below the current one changes nothing.
  virtual void SetSize(int64 size) = 0;
  // From now on Write, SetSize and Sync do nothing.
  virtual void DisableWrites() = 0;
  // Makes everything written so far durable (the file's data and its size).
  virtual void Sync() = 0;
};

// A random-access store that forwards to one its owner keeps (closing it
// closes nothing), so that a test can look at what a store wrote after the
// store has gone.
class BorrowedRAS final : public IRAS {
 public:
  explicit BorrowedRAS(IRAS& inner) : inner_(inner) {}
  void Close() override {}
  void Read(void* b, int64 o, int32 n) override { inner_.Read(b, o, n); }
  void Write(const void* b, int64 o, int32 n) override { inner_.Write(b, o, n); }
  int64 GetSize() override { return inner_.GetSize(); }
  int64 GetGrowthStep() override { return inner_.GetGrowthStep(); }
  void SetSize(int64 s) override { inner_.SetSize(s); }
  void DisableWrites() override { inner_.DisableWrites(); }
  void Sync() override { inner_.Sync(); }

 private:
  IRAS& inner_;
};

}  // namespace orvo
