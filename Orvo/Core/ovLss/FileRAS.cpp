#include "ovLss/FileRAS.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "ovLss/LssBytes.h"
#include "ovLss/LssFormat.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

namespace {

int OpenFlags(EOpenMode mode, bool writeThrough) {
  int flags = O_CLOEXEC | O_NONBLOCK;  // O_NONBLOCK: a FIFO named by mistake must not hang the open
  flags |= IsReadOnlyOpenMode(mode) ? O_RDONLY : O_RDWR;
  if (mode == OM_CREATE_NEW) flags |= O_CREAT | O_EXCL;
  // Replacing modes truncate only once the lock is held, so that a file in
  // use by another store is never cut.
  if (mode == OM_CREATE_ALWAYS || mode == OM_OPEN_ALWAYS) flags |= O_CREAT;
  if (writeThrough && !IsReadOnlyOpenMode(mode)) flags |= O_DSYNC;
  return flags;
}

// Whether the file system lets this file bypass the page cache with
// sector-aligned transfers.
bool SupportsSectorDirectIO(int fd) {
  struct statx st{};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &st) != 0) return false;
  if (!(st.stx_mask & STATX_DIOALIGN)) return false;
  return st.stx_dio_mem_align != 0 && st.stx_dio_mem_align <= kSectorSize && st.stx_dio_offset_align != 0 &&
         st.stx_dio_offset_align <= kSectorSize;
}

bool IsSectorAligned(const void* buffer, int64 offset, int64 n) {
  return reinterpret_cast<std::uintptr_t>(buffer) % kSectorSize == 0 && offset % kSectorSize == 0 &&
         n % kSectorSize == 0;
}

}  // namespace

FileRAS::FileRAS(const char* path, EOpenMode mode, bool enableFileBuffering, bool enableWriteThrough,
                 IFileCalls& calls)
    : calls_(calls), path_(path), mode_(mode) {
  if (mode < OM_CREATE_NEW || mode > OM_DELETE_EXISTING) Fail(EINVAL);
  const int flags = OpenFlags(mode, enableWriteThrough);
  const bool created = OpenFile(flags);

  try {
    // The new name is durable before anything is written to the file.
    if (created && SyncDirectory(calls_, ParentDirectory(path_.CStr())) != 0) Fail(errno);
    struct stat st{};
    if (calls_.FStat(fd_, &st) != 0) Fail(errno);
    // Only regular files: a device reports size 0 and would be taken for a
    // new store and formatted over.
    if (!S_ISREG(st.st_mode)) Fail(S_ISDIR(st.st_mode) ? EISDIR : ENODEV);
    int lock = (mode == OM_OPEN_EXISTING_SHARED_READ ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int rc;
    do rc = ::flock(fd_, lock);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) Fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (mode == OM_CREATE_ALWAYS || mode == OM_DELETE_EXISTING) {
      if (calls_.FTruncate(fd_, 0) != 0) Fail(errno);
      st.st_size = 0;
    }
    size_ = st.st_size;
    if (!enableFileBuffering && SupportsSectorDirectIO(fd_)) {
      // The same file again, direct; a file system that refuses after all,
      // or a name that meanwhile leads elsewhere, leaves the file buffered.
      const int direct = calls_.Open(path_.CStr(), (flags & ~(O_CREAT | O_EXCL)) | O_DIRECT, 0);
      struct stat again{};
      if (direct >= 0 && calls_.FStat(direct, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino)
        directFd_ = direct;
      else if (direct >= 0)
        calls_.Close(direct);
    }
  } catch (...) {
    calls_.Close(fd_);
    fd_ = -1;
    throw;
  }
}

bool FileRAS::OpenFile(int flags) {
  // A mode that may create tries to create first, so that it knows whether
  // it did; a file that is there already is opened as it is. A new store
  // is its owner's alone: it holds who its users are and what they made.
  const bool mayCreate = (flags & O_CREAT) != 0;
  for (int attempt = 0;; ++attempt) {
    if (mayCreate) {
      fd_ = calls_.Open(path_.CStr(), flags | O_EXCL, 0600);
      if (fd_ >= 0) return true;
      if (errno != EEXIST || (flags & O_EXCL) != 0) Fail(errno);
    }
    fd_ = calls_.Open(path_.CStr(), flags & ~O_CREAT, 0);
    if (fd_ >= 0) return false;
    // Removed between the two: try again.
    if (!mayCreate || errno != ENOENT || attempt == 2) Fail(errno);
  }
}

FileRAS::~FileRAS() {
  for (int direct : {directFd_.exchange(-1), retiredFd_.exchange(-1)})
    if (direct >= 0) calls_.Close(direct);
  if (fd_ >= 0) calls_.Close(fd_);
}

void FileRAS::Fail(int error) {
  failed_ = true;
  throw FileException(error, path_.CStr());
}

void FileRAS::RequireOpen() {
  if (fd_ < 0) Fail(EBADF);
}

int FileRAS::DescriptorFor(bool aligned) const {
  const int direct = directFd_.load();
  return aligned && direct >= 0 ? direct : fd_;
}

void FileRAS::RetryOrFail(int error, int fd) {
  if (error == EINTR) return;
  if (error == EINVAL && fd != fd_) {  // an alignment the file system did not announce: stay buffered
    // Another thread may be in a transfer on it: the descriptor is closed
    // with the file.
    int direct = fd;
    if (directFd_.compare_exchange_strong(direct, -1)) retiredFd_ = fd;
    return;
  }
  Fail(error);
}

template <class IO, class Byte>
int64 FileRAS::Transfer(IO io, Byte* buffer, int64 offset, int64 n) {
  constexpr bool write = std::is_const_v<Byte>;
  int64 done = 0;
  while (done < n) {
    const int fd = DescriptorFor(IsSectorAligned(buffer + done, offset + done, n - done));
    ssize_t r = io(fd, buffer + done, static_cast<size_t>(n - done), offset + done);
    if (r < 0) {
      RetryOrFail(errno, fd);
      continue;
    }
    if (r == 0) {
      if (write) Fail(EIO);
      break;
    }
    done += r;
  }
  return done;
}

void FileRAS::Close() {
  if (fd_ < 0) return;
  for (int direct : {directFd_.exchange(-1), retiredFd_.exchange(-1)})
    if (direct >= 0) calls_.Close(direct);
  int rc = calls_.Close(fd_);
  fd_ = -1;
  if (rc != 0 && errno != EINTR) Fail(errno);
}

void FileRAS::Read(void* buffer, int64 offset, int32 n) {
  RequireOpen();
  if (offset < 0 || n < 0) Fail(EINVAL);
  auto* out = static_cast<octet*>(buffer);
  const int64 size = size_.load();
  int64 avail = offset >= size ? 0 : std::min<int64>(n, size - offset);
  std::memset(out + avail, 0, static_cast<size_t>(n - avail));
  if (avail == 0) return;
  auto read = [&](int fd, octet* at, size_t k, int64 from) { return calls_.PRead(fd, at, k, from); };
  // Someone else cut the file under us: the promised bytes are gone.
  if (Transfer(read, out, offset, avail) < avail) Fail(EIO);
}

void FileRAS::Write(const void* buffer, int64 offset, int32 n) {
  if (!writable_) return;
  RequireOpen();
  if (offset < 0 || n < 0) Fail(EINVAL);
  GrowFor(offset, n);
  auto write = [&](int fd, const octet* at, size_t k, int64 to) { return calls_.PWrite(fd, at, k, to); };
  Transfer(write, static_cast<const octet*>(buffer), offset, n);
}

void FileRAS::GrowFor(int64 offset, int64 n) {
  if (offset + n <= size_.load()) return;
  std::lock_guard lock(endMutex_);
  if (offset + n <= size_.load()) return;  // another writer grew it meanwhile
  int64 newSize = lss::RoundUp(offset + n, kFileGrowthStep);
  if (calls_.FTruncate(fd_, newSize) != 0) Fail(errno);
  size_ = newSize;
}

void FileRAS::WriteGather(const ByteRange* ranges, int32 count, int64 offset) {
  if (!writable_) return;
  RequireOpen();
  if (offset < 0 || count < 0) Fail(EINVAL);
  std::vector<iovec> parts;
  parts.reserve(static_cast<std::size_t>(count));
  int64 total = 0;
  bool aligned = true;
  for (int32 i = 0; i < count; ++i) {
    if (ranges[i].size < 0) Fail(EINVAL);
    if (ranges[i].size == 0) continue;
    parts.push_back({const_cast<void*>(ranges[i].bytes), static_cast<std::size_t>(ranges[i].size)});
    aligned = aligned && IsSectorAligned(ranges[i].bytes, offset + total, ranges[i].size);
    total += ranges[i].size;
  }
  GrowFor(offset, total);
  // pwritev takes at most IOV_MAX parts; a short transfer resumes after
  // the bytes that moved.
  std::size_t first = 0;
  while (first < parts.size()) {
    const int fd = DescriptorFor(aligned);
    const int n = static_cast<int>(std::min<std::size_t>(parts.size() - first, IOV_MAX));
    ssize_t r = calls_.PWriteV(fd, parts.data() + first, n, offset);
    if (r < 0) {
      RetryOrFail(errno, fd);
      continue;
    }
    if (r == 0) Fail(EIO);
    offset += r;
    for (auto left = static_cast<std::size_t>(r); left > 0;) {
      iovec& part = parts[first];
      const std::size_t k = std::min(left, part.iov_len);
      part.iov_base = static_cast<octet*>(part.iov_base) + k;
      part.iov_len -= k;
      left -= k;
      if (part.iov_len == 0) ++first;
    }
    // A resumed transfer may start mid-sector.
    aligned = aligned && offset % kSectorSize == 0 &&
              (first == parts.size() || reinterpret_cast<std::uintptr_t>(parts[first].iov_base) % kSectorSize == 0);
  }
}

void FileRAS::SetSize(int64 size) {
  if (!writable_) return;
  std::lock_guard lock(endMutex_);
  if (size >= size_.load()) return;
  RequireOpen();
  if (size < 0) Fail(EINVAL);
  if (calls_.FTruncate(fd_, size) != 0) Fail(errno);
  size_ = size;
}

void FileRAS::Sync() {
  if (!writable_ || IsReadOnlyOpenMode(mode_)) return;
  RequireOpen();
  if (calls_.FDataSync(fd_) != 0) Fail(errno);
}

}  // namespace orvo
