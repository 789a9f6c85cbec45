/*
 * Answers file system calls from two maps: files_ gives the bytes under a full path, open_ the
 * path under a descriptor. A descriptor keeps no content of its own, so the data calls look its
 * path up again, and all descriptors of one path see the same bytes. Failures are reported as
 * POSIX calls do, by -1 and errno. Find and ContentOf take no lock; their callers hold mutex_.
 */
#include "ovLss/MemoryFileCalls.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvo {

MemoryFileCalls::MemoryFileCalls(std::string folder, std::map<std::string, std::vector<octet>> files) : folder_(std::move(folder)) {
  // Folder "/d" and name "a" give the key "/d/a". Open compares paths as plain text, so it must be
  // given the same spelling.
  for (auto& [name, bytes] : files) files_[folder_ + "/" + name] = std::move(bytes);
}

const MemoryFileCalls::Opened* MemoryFileCalls::Find(int fd) {
  auto it = open_.find(fd);
  if (it != open_.end()) return &it->second;
  errno = EBADF;
  return nullptr;
}

std::vector<octet>* MemoryFileCalls::ContentOf(int fd) {
  const Opened* o = Find(fd);
  if (o == nullptr) return nullptr;
  auto it = files_.find(o->path);
  if (it != files_.end()) return &it->second;
  // A folder is kept with an empty path, which tells it apart here from a path that has no file
  // any more.
  errno = o->path.empty() ? EISDIR : EBADF;
  return nullptr;
}

int MemoryFileCalls::Open(const char* path, int flags, mode_t) {
  std::lock_guard lock(mutex_);
  const std::string p(path);
  // Tested before files_ is searched, so opening a folder cannot fail and makes no entry there.
  if ((flags & O_DIRECTORY) != 0) {
    open_[nextFd_] = Opened{};
    return nextFd_++;
  }
  auto it = files_.find(p);
  if (it == files_.end()) {
    if ((flags & O_CREAT) == 0) {
      errno = ENOENT;
      return -1;
    }
    it = files_.emplace(p, std::vector<octet>()).first;
  } else if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    errno = EEXIST;
    return -1;
  }
  if ((flags & O_TRUNC) != 0) it->second.clear();
  open_[nextFd_] = Opened{p};
  return nextFd_++;
}

int MemoryFileCalls::Close(int fd) {
  std::lock_guard lock(mutex_);
  if (open_.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

int MemoryFileCalls::FStat(int fd, struct stat* out) {
  std::lock_guard lock(mutex_);
  const Opened* o = Find(fd);
  if (o == nullptr) return -1;
  *out = {};
  if (o->path.empty()) {
    out->st_mode = S_IFDIR | 0755;
    return 0;
  }
  out->st_mode = S_IFREG | 0644;
  out->st_size = static_cast<off_t>(files_[o->path].size());
  return 0;
}

ssize_t MemoryFileCalls::PRead(int fd, void* buffer, size_t n, off_t offset) {
  std::lock_guard lock(mutex_);
  std::vector<octet>* content = ContentOf(fd);
  if (content == nullptr) return -1;
  // Reading at or past the end gives 0 bytes; reading across it is cut short: 8 bytes wanted at
  // offset 6 of a 10-byte file give 4.
  if (offset >= static_cast<off_t>(content->size())) return 0;
  const std::size_t k = std::min(n, content->size() - static_cast<std::size_t>(offset));
  std::memcpy(buffer, content->data() + offset, k);
  return static_cast<ssize_t>(k);
}

ssize_t MemoryFileCalls::PWrite(int fd, const void* buffer, size_t n, off_t offset) {
  // iovec has no const form; PWriteV just reads from the part. It also takes the lock, which must
  // not be held already.
  iovec part{const_cast<void*>(buffer), n};
  return PWriteV(fd, &part, 1, offset);
}

ssize_t MemoryFileCalls::PWriteV(int fd, const iovec* parts, int count, off_t offset) {
  std::lock_guard lock(mutex_);
  std::vector<octet>* content = ContentOf(fd);
  if (content == nullptr) return -1;
  std::size_t at = static_cast<std::size_t>(offset);
  for (int i = 0; i < count; ++i) {
    // Writing 6 bytes at offset 10 of a 4-byte file grows it to 16, with zeros in bytes 4 to 9.
    if (content->size() < at + parts[i].iov_len) content->resize(at + parts[i].iov_len);
    std::memcpy(content->data() + at, parts[i].iov_base, parts[i].iov_len);
    at += parts[i].iov_len;
  }
  return static_cast<ssize_t>(at - static_cast<std::size_t>(offset));
}

int MemoryFileCalls::FTruncate(int fd, off_t size) {
  std::lock_guard lock(mutex_);
  std::vector<octet>* content = ContentOf(fd);
  if (content == nullptr) return -1;
  content->resize(static_cast<std::size_t>(size));
  return 0;
}

int MemoryFileCalls::FDataSync(int fd) {
  std::lock_guard lock(mutex_);
  return Find(fd) != nullptr ? 0 : -1;
}

int MemoryFileCalls::FSync(int fd) { return FDataSync(fd); }

int MemoryFileCalls::Rename(const char* from, const char* to) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(from);
  if (it == files_.end()) {
    errno = ENOENT;
    return -1;
  }
  // The bytes are moved out before the erase destroys their entry. A file already at the new path
  // is replaced.
  std::vector<octet> content = std::move(it->second);
  files_.erase(it);
  files_[to] = std::move(content);
  return 0;
}


}  // namespace orvo
