// A file system in memory behind IFileCalls.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ovLss/FileCalls.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

// Files in memory behind the calls, for tests and fuzzing: a store's delta
// files (or any other) without the disk. Any path opened as a folder is one;
// syncs do nothing.
class MemoryFileCalls final : public IFileCalls {
 public:
  // `files` are named by their paths below `folder`.
  MemoryFileCalls(std::string folder, std::map<std::string, std::vector<octet>> files = {});

  int Open(const char* path, int flags, mode_t mode) override;
  int Close(int fd) override;
  int FStat(int fd, struct stat* out) override;
  ssize_t PRead(int fd, void* buffer, size_t n, off_t offset) override;
  ssize_t PWrite(int fd, const void* buffer, size_t n, off_t offset) override;
  ssize_t PWriteV(int fd, const iovec* parts, int count, off_t offset) override;
  int FTruncate(int fd, off_t size) override;
  int FDataSync(int fd) override;
  int FSync(int fd) override;
  int Rename(const char* from, const char* to) override;

  // The files now, by their full paths.
  const std::map<std::string, std::vector<octet>>& GetFiles() const { return files_; }

 private:
  struct Opened {
    std::string path;  // empty for a folder
  };
  const Opened* Find(int fd);
  std::vector<octet>* ContentOf(int fd);

  std::string folder_;
  std::mutex mutex_;
  std::map<std::string, std::vector<octet>> files_;  // by full path
  std::map<int, Opened> open_;
  int nextFd_ = 1 << 20;
};

}  // namespace orvo
