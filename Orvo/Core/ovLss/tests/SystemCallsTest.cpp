// The seam of the store's system calls: the calls that FileRAS and the
// delta-file writer ask of it are the calls that reach the system, one for
// one. The test program wraps the system's functions at link time (see the
// module's CMakeLists.txt) and counts what reaches them, so that neither a
// POSIX implementation that forgets a call nor a caller that goes around the
// seam can pass.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ovLss/DeltaFileWriter.h"
#include "ovLss/FileCalls.h"
#include "ovLss/FileRAS.h"
#include "ovLss/LogRecords.h"

namespace {

enum ECall { kPWrite, kPWriteV, kFTruncate, kFDataSync, kFSync, kRename, kNumCalls };
constexpr const char* kCallNames[kNumCalls] = {"pwrite", "pwritev", "ftruncate", "fdatasync", "fsync", "rename"};

std::array<std::atomic<int>, kNumCalls> systemCalls{};

}  // namespace

extern "C" {
ssize_t __real_pwrite(int fd, const void* buffer, size_t n, off_t offset);
ssize_t __real_pwritev(int fd, const struct iovec* parts, int count, off_t offset);
int __real_ftruncate(int fd, off_t size);
int __real_fdatasync(int fd);
int __real_fsync(int fd);
int __real_rename(const char* from, const char* to);

ssize_t __wrap_pwrite(int fd, const void* buffer, size_t n, off_t offset) {
  ++systemCalls[kPWrite];
  return __real_pwrite(fd, buffer, n, offset);
}
ssize_t __wrap_pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
  ++systemCalls[kPWriteV];
  return __real_pwritev(fd, parts, count, offset);
}
int __wrap_ftruncate(int fd, off_t size) {
  ++systemCalls[kFTruncate];
  return __real_ftruncate(fd, size);
}
int __wrap_fdatasync(int fd) {
  ++systemCalls[kFDataSync];
  return __real_fdatasync(fd);
}
int __wrap_fsync(int fd) {
  ++systemCalls[kFSync];
  return __real_fsync(fd);
}
int __wrap_rename(const char* from, const char* to) {
  ++systemCalls[kRename];
  return __real_rename(from, to);
}
}

namespace orvo {
namespace {

namespace fs = std::filesystem;

// Passes every call to the system's and counts what it was asked.
class CountingCalls final : public IFileCalls {
 public:
  int Open(const char* path, int flags, mode_t mode) override { return Posix().Open(path, flags, mode); }
  int Close(int fd) override { return Posix().Close(fd); }
  int FStat(int fd, struct stat* out) override { return Posix().FStat(fd, out); }
  ssize_t PRead(int fd, void* buffer, size_t n, off_t offset) override { return Posix().PRead(fd, buffer, n, offset); }
  ssize_t PWrite(int fd, const void* buffer, size_t n, off_t offset) override {
    ++asked[kPWrite];
    return Posix().PWrite(fd, buffer, n, offset);
  }
  ssize_t PWriteV(int fd, const iovec* parts, int count, off_t offset) override {
    ++asked[kPWriteV];
    return Posix().PWriteV(fd, parts, count, offset);
  }
  int FTruncate(int fd, off_t size) override {
    ++asked[kFTruncate];
    return Posix().FTruncate(fd, size);
  }
  int FDataSync(int fd) override {
    ++asked[kFDataSync];
    return Posix().FDataSync(fd);
  }
  int FSync(int fd) override {
    ++asked[kFSync];
    return Posix().FSync(fd);
  }
  int Rename(const char* from, const char* to) override {
    ++asked[kRename];
    return Posix().Rename(from, to);
  }

  std::array<int, kNumCalls> asked{};

 private:
  static IFileCalls& Posix() { return PosixFileCalls(); }
};

TEST(SystemCalls, EveryCallOfTheStoresFilesReachesTheSystemThroughTheSeam) {
  std::string folder = (fs::temp_directory_path() / "ovLss-calls-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  for (auto& n : systemCalls) n = 0;
  CountingCalls calls;
  {
    // A new file: its folder is synced; writes grow it, one of them gathered.
    FileRAS ras((folder + "/store.lss").c_str(), OM_CREATE_NEW, false, false, calls);
    std::vector<octet> bytes(4096, 0x5A);
    ras.Write(bytes.data(), 0, 4096);
    const ByteRange ranges[] = {{bytes.data(), 512}, {bytes.data() + 512, 1024}};
    ras.WriteGather(ranges, 2, 0x80000);
    ras.Sync();
    ras.SetSize(4096);
    ras.Close();
  }
  {
    // A delta file: written, ended and renamed, its folder synced.
    DeltaFileWriter deltas(folder.c_str(), kSectorSize, calls);
    std::vector<octet> unit(512, 0);
    FlushUnitHeader h;
    h.size = 10;
    EncodeFlushUnitHeader(unit.data(), h);
    deltas.AppendDelta(unit.data(), 512);
    deltas.FinishDelta(Guid{});
  }
  for (int k = 0; k < kNumCalls; ++k) {
    EXPECT_GT(calls.asked[k], 0) << kCallNames[k];
    EXPECT_EQ(systemCalls[k].load(), calls.asked[k]) << kCallNames[k];
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace orvo
