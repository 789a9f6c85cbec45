/*
 * Passes file operations on to POSIX behind a replaceable interface, and builds on that interface
 * a helper that makes directory entries durable. Callers see plain return codes and errno; turning
 * them into exceptions is left to them.
 */
#include "ovLss/FileCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orvo {

namespace {

// Each call is retried when a signal interrupted it.
template <class Call>
auto Retried(Call call) {
  for (;;) {
    auto r = call();
    if (r >= 0 || errno != EINTR) return r;
  }
}

class PosixCalls final : public IFileCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    return Retried([&] { return ::open(path, flags, mode); });
  }
  // Not retried: after EINTR the descriptor is gone already.
  int Close(int fd) override { return ::close(fd); }
  int FStat(int fd, struct stat* out) override { return ::fstat(fd, out); }
  // Reads and writes hand EINTR and short counts back, and loops such as
  // DeltaFileWriter::WriteFile and FileRAS::Transfer deal with both.
  ssize_t PRead(int fd, void* buffer, size_t n, off_t offset) override { return ::pread(fd, buffer, n, offset); }
  ssize_t PWrite(int fd, const void* buffer, size_t n, off_t offset) override {
    return ::pwrite(fd, buffer, n, offset);
  }
  ssize_t PWriteV(int fd, const iovec* parts, int count, off_t offset) override {
    return ::pwritev(fd, parts, count, offset);
  }
  int FTruncate(int fd, off_t size) override { return Retried([&] { return ::ftruncate(fd, size); }); }
  int FDataSync(int fd) override { return Retried([&] { return ::fdatasync(fd); }); }
  int FSync(int fd) override { return Retried([&] { return ::fsync(fd); }); }
  int Rename(const char* from, const char* to) override { return ::rename(from, to); }
};

}  // namespace

IFileCalls& PosixFileCalls() {
  // The language runs this initialisation once even when threads race, and objects destroyed at
  // exit can still close their files through the result.
  static PosixCalls* calls = new PosixCalls;  // never destroyed
  return *calls;
}

std::string ParentDirectory(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the substr below would be empty, so the root is named here; "/a/b" gives "/a".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int SyncDirectory(IFileCalls& calls, const std::string& directory) {
  const int fd = calls.Open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int rc = calls.FSync(fd);
  // Saved because Close may change errno, which the caller reads when the sync failed.
  const int error = errno;
  calls.Close(fd);
  errno = error;
  return rc;
}

}  // namespace orvo
