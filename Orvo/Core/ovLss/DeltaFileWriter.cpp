#include "ovLss/DeltaFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ovLss/LogRecords.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

DeltaFileWriter::DeltaFileWriter(const char* folder, int32 sectorSize)
    : enabled_(folder != nullptr), folder_(folder ? folder : ""), sectorSize_(sectorSize) {}

DeltaFileWriter::~DeltaFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void DeltaFileWriter::SetInterval(int32 numCheckPoints, const Guid& cpid) {
  number_ = numCheckPoints;
  cpid_ = cpid;
}

std::string DeltaFileWriter::PathOf(int32 number, const char* suffix) const {
  return folder_ + "/" + std::to_string(number) + suffix;
}

void DeltaFileWriter::Fail(const std::string& path) { throw FileException(errno, path.c_str()); }

void DeltaFileWriter::OpenFile() {
  path_ = PathOf(number_, ".partial");
  do fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_DSYNC, 0666);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) Fail(path_);
  written_ = 0;
}

void DeltaFileWriter::WriteFile(const octet* bytes, int64 n) {
  if (n <= 0) return;
  if (fd_ < 0) OpenFile();
  for (int64 done = 0; done < n;) {
    ssize_t r = ::write(fd_, bytes + done, static_cast<size_t>(n - done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      Fail(path_);
    }
    done += r;
  }
  written_ += n;
}

void DeltaFileWriter::AppendDelta(const octet* bytes, int64 length) {
  if (!enabled_ || length <= 0) return;
  int64 pending = 0;  // start of the bytes not yet written
  for (int64 at = 0; at + kFlushUnitHeaderSize <= length;) {
    FlushUnitHeader h = DecodeFlushUnitHeader(bytes + at);
    if (h.size <= 0) break;  // not a flush unit: copy the rest as it is
    if (!(h.cpid == cpid_)) {
      if (at > pending) {
        WriteFile(bytes + pending, at - pending);
        pending = at;
      }
      if (fd_ >= 0) FinishDelta(h.cpid);
      ++number_;
      cpid_ = h.cpid;
      OpenFile();
    }
    at += PaddedFlushUnitLength(h.size, sectorSize_);
  }
  WriteFile(bytes + pending, length - pending);
}

void DeltaFileWriter::FinishDelta(const Guid& nextCpid) {
  if (fd_ < 0) return;
  octet end[kFlushUnitHeaderSize];
  EncodeDeltaEndRecord(end, nextCpid);
  WriteFile(end, kFlushUnitHeaderSize);
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0 && errno != EINTR) Fail(path_);
  std::string finished = PathOf(number_, ".lssdelta");
  if (std::rename(path_.c_str(), finished.c_str()) != 0) Fail(finished);
}

void DeltaFileWriter::TruncateDelta(int64 size) {
  if (!enabled_ || fd_ < 0) return;
  if (::ftruncate(fd_, size) != 0) Fail(path_);
  if (::lseek(fd_, size, SEEK_SET) < 0) Fail(path_);
  written_ = size;
  if (size == 0) CloseUnfinished();
}

void DeltaFileWriter::CloseUnfinished() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace orvo
