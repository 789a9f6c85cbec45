// A random-access store over a file.
//
// Opening takes an advisory lock (flock) for the file's lifetime in place of
// exclusive sharing: an exclusive lock for every mode except
// OM_OPEN_EXISTING_SHARED_READ, which takes a shared one. So a second opener
// that wants to write is refused while the file is open, in this process or
// another.
//
// Without file buffering, transfers bypass the page cache (O_DIRECT) when the
// file system's direct-I/O alignment is at most one sector: the file is then
// open twice, once direct and once buffered, and a transfer whose buffer,
// offset or length is not sector-aligned goes through the buffered one (the
// kernel keeps the two views of the file coherent).
//
// Transfers and syncs are positional calls that need no lock, so readers,
// the lazy writer and a sync run at once; only moving the file's end (growth
// and cuts) is serialised.
//
// A file that the opening creates has its directory synced before the
// constructor returns, so that the new name survives a power loss. Every
// call that reaches the file goes through an IFileCalls.
#pragma once

#include <atomic>
#include <mutex>

#include "ovLss/FileCalls.h"
#include "ovLss/LssFormat.h"
#include "ovLss/RAS.h"
#include "ovUtils/xstring.h"

namespace orvo {

class FileRAS final : public IRAS {
 public:
  // Raises FileException for the path when the file cannot be opened or
  // locked, its size cannot be read or, for a new file, its directory cannot
  // be synced.
  FileRAS(const char* path, EOpenMode mode, bool enableFileBuffering, bool enableWriteThrough,
          IFileCalls& calls = PosixFileCalls());
  ~FileRAS() override;
  FileRAS(const FileRAS&) = delete;
  FileRAS& operator=(const FileRAS&) = delete;

  void Close() override;
  void Read(void* buffer, int64 offset, int32 n) override;
  void Write(const void* buffer, int64 offset, int32 n) override;
  // One vectored transfer, so that a run of segments reaches the device as
  // one large request.
  void WriteGather(const ByteRange* ranges, int32 count, int64 offset) override;
  int64 GetSize() override { return size_.load(); }
  int64 GetGrowthStep() override { return kFileGrowthStep; }
  void SetSize(int64 size) override;
  void DisableWrites() override { writable_ = false; }
  void Sync() override;

  // Whether aligned transfers bypass the page cache.
  bool UsesDirectIO() const { return directFd_.load() >= 0; }
  // Whether any file operation has failed.
  bool HasFailed() const { return failed_; }
  const xstring& GetPath() const { return path_; }

 private:
  [[noreturn]] void Fail(int error);
  void RequireOpen();
  // Opens the file; true when the opening created it.
  bool OpenFile(int flags);
  // The descriptor for a transfer: the direct one when it may bypass the
  // page cache, else the buffered one.
  int DescriptorFor(bool aligned) const;
  // After a failed transfer on `fd`: returns when it is worth trying again
  // (it was interrupted, or direct I/O refused an alignment the file system
  // did not announce, which turns direct I/O off); raises otherwise.
  void RetryOrFail(int error, int fd);
  // pread/pwrite until n bytes have moved, resuming after EINTR and short
  // transfers. A read may stop early only at the end of the file: it returns
  // the bytes read. `io(fd, at, n, offset)` reads (Byte = octet) or writes
  // (Byte = const octet).
  template <class IO, class Byte>
  int64 Transfer(IO io, Byte* buffer, int64 offset, int64 n);
  // Moves the file end past offset + n when the write needs it.
  void GrowFor(int64 offset, int64 n);

  IFileCalls& calls_;
  std::atomic<bool> failed_{false};
  std::atomic<bool> writable_{true};
  int fd_ = -1;                     // buffered
  std::atomic<int> directFd_{-1};   // the same file, direct; -1 without direct I/O
  std::atomic<int> retiredFd_{-1};  // a direct descriptor given up, closed with the file
  xstring path_;
  std::atomic<int64> size_{0};      // cached
  EOpenMode mode_;
  std::mutex endMutex_;             // held while the file's end moves
};

}  // namespace orvo
