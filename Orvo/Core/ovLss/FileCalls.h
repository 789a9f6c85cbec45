// The system calls through which the store's files are opened, written and
// made durable. FileRAS and the delta-file writer make them through this
// seam and nowhere else, and the POSIX implementation is the only code that
// passes them on to the system (a test checks that it does). Tests pass
// their own to record every call, as a block-level recorder under the file
// system would see it, or to make chosen calls fail.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <string>

namespace orvo {

class IFileCalls {
 public:
  virtual ~IFileCalls() = default;
  // Each behaves as its POSIX namesake: -1 with errno set on failure.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual int Close(int fd) = 0;
  virtual int FStat(int fd, struct stat* out) = 0;
  virtual ssize_t PRead(int fd, void* buffer, size_t n, off_t offset) = 0;
  virtual ssize_t PWrite(int fd, const void* buffer, size_t n, off_t offset) = 0;
  virtual ssize_t PWriteV(int fd, const iovec* parts, int count, off_t offset) = 0;
  virtual int FTruncate(int fd, off_t size) = 0;
  virtual int FDataSync(int fd) = 0;
  // Of a directory: makes its entries durable.
  virtual int FSync(int fd) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
};

// The system's own calls; lives as long as the process.
IFileCalls& PosixFileCalls();

// The directory that holds a path ("." for a bare name).
std::string ParentDirectory(const std::string& path);

// Makes the entries of a directory durable: a file created in it or renamed
// into it survives a power loss only once its directory has been synced.
// -1 with errno on failure.
int SyncDirectory(IFileCalls& calls, const std::string& directory);

}  // namespace orvo
