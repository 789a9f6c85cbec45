/*
 * Mirrors the log's flush units into one numbered file per interval. AppendDelta compares each
 * unit's cpid with the one last set and moves to the next number when it changes. A check point
 * can instead call EndDelta and later PublishDelta, with ended_ carrying the file's number from
 * one to the other. Failed system calls surface as FileException.
 */
#include "ovLss/DeltaFileWriter.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "ovLss/LogRecords.h"
#include "ovUtils/Exceptions.h"

namespace orvo {

DeltaFileWriter::DeltaFileWriter(const char* folder, int32 sectorSize, IFileCalls& calls)
    : calls_(calls), enabled_(folder != nullptr), folder_(folder ? folder : ""), sectorSize_(sectorSize) {}

DeltaFileWriter::~DeltaFileWriter() {
  if (fd_ >= 0) calls_.Close(fd_);
}

void DeltaFileWriter::SetInterval(int32 numCheckPoints, const Guid& cpid) {
  number_ = numCheckPoints;
  cpid_ = cpid;
}

std::string DeltaFileWriter::PathOf(int32 number, const char* suffix) const {
  return folder_ + "/" + std::to_string(number) + suffix;
}

// Takes the error from errno, so nothing that may change errno can run between the failed call and
// this one.
void DeltaFileWriter::Fail(const std::string& path) { throw FileException(errno, path.c_str()); }

void DeltaFileWriter::OpenFile() {
  path_ = PathOf(number_, ".partial");
  // O_TRUNC empties a partial file left under the same number, which matches written_ starting at
  // 0.
  fd_ = calls_.Open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_DSYNC, 0600);
  if (fd_ < 0) Fail(path_);
  written_ = 0;
}

void DeltaFileWriter::WriteFile(const octet* bytes, int64 n) {
  if (n <= 0) return;
  if (fd_ < 0) OpenFile();
  // written_ moves only after all n bytes are in, so a short write resumes at written_ + done.
  for (int64 done = 0; done < n;) {
    ssize_t r = calls_.PWrite(fd_, bytes + done, static_cast<size_t>(n - done), written_ + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A write that returns 0 sets no errno, so Fail needs one supplied.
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
      // Units before this one belong to the old interval and must reach its file before it is
      // closed. With units at 0, 4096 and 8192 and a new cpid in the third, bytes 0 to 8191 go out
      // here in one write.
      if (at > pending) {
        WriteFile(bytes + pending, at - pending);
        pending = at;
      }
      if (fd_ >= 0) FinishDelta(h.cpid);  // its check point is durable: units with h.cpid follow it
      ++number_;
      cpid_ = h.cpid;
      OpenFile();
    }
    at += PaddedFlushUnitLength(h.size, sectorSize_);
  }
  WriteFile(bytes + pending, length - pending);
}

void DeltaFileWriter::EndDelta(const Guid& nextCpid) {
  if (fd_ < 0) return;
  octet end[kFlushUnitHeaderSize];
  EncodeDeltaEndRecord(end, nextCpid);
  WriteFile(end, kFlushUnitHeaderSize);
  int rc = calls_.Close(fd_);
  // Cleared before the result is checked, so that the destructor does not close the same
  // descriptor number again after a failure.
  fd_ = -1;
  if (rc != 0 && errno != EINTR) Fail(path_);
  // The file's name, like its bytes, must outlast a power loss once the
  // check point that ends it is durable.
  if (SyncDirectory(calls_, folder_) != 0) Fail(folder_);
  ended_ = number_;
}

void DeltaFileWriter::PublishDelta() {
  if (ended_ < 0) return;
  const std::string partial = PathOf(ended_, ".partial");
  const std::string finished = PathOf(ended_, ".lssdelta");
  // Cleared before the rename, so a later call does not try a failed one again.
  ended_ = -1;
  if (calls_.Rename(partial.c_str(), finished.c_str()) != 0) Fail(finished);
  if (SyncDirectory(calls_, folder_) != 0) Fail(folder_);
}

void DeltaFileWriter::PublishLeftOver(int32 numCheckPoints, const Guid& cpid) {
  if (!enabled_ || numCheckPoints < 1) return;
  // The current interval bears the number numCheckPoints, so with 5 check points the file looked
  // for is 4.partial.
  const std::string partial = PathOf(numCheckPoints - 1, ".partial");
  const int fd = calls_.Open(partial.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == ENOENT) return;
    Fail(partial);
  }
  octet last[kFlushUnitHeaderSize];
  struct stat st{};
  ssize_t got = -1;
  if (calls_.FStat(fd, &st) == 0)
    got = st.st_size < kFlushUnitHeaderSize ? 0 : calls_.PRead(fd, last, sizeof last, st.st_size - kFlushUnitHeaderSize);
  // Close may overwrite errno, and Fail needs the value from the stat or read.
  const int readError = errno;
  calls_.Close(fd);
  if (got < 0) {
    errno = readError;
    Fail(partial);
  }
  if (got != static_cast<ssize_t>(sizeof last)) return;  // too short to be ended
  octet expected[kFlushUnitHeaderSize];
  EncodeDeltaEndRecord(expected, cpid);
  if (std::memcmp(last, expected, sizeof last) != 0) return;  // not ended by that check point
  ended_ = numCheckPoints - 1;
  PublishDelta();
}

void DeltaFileWriter::TruncateDelta(int64 size) {
  if (!enabled_ || fd_ < 0) return;
  if (calls_.FTruncate(fd_, size) != 0) Fail(path_);
  // The next append continues at the cut. After a cut to 0 the file is closed, and WriteFile opens
  // it afresh when more bytes come.
  written_ = size;
  if (size == 0) CloseUnfinished();
}

void DeltaFileWriter::CloseUnfinished() {
  if (fd_ < 0) return;
  calls_.Close(fd_);
  fd_ = -1;
}

}  // namespace orvo
