// Copies of the log for other processes: when the store is given a deltas
// folder, every flush unit it writes is also appended to a numbered file
// there, one file per check-point interval.
//
//   <folder>/<n>.partial    interval n while it is being written (or after a crash)
//   <folder>/<n>.lssdelta   interval n finished: its flush units, then a
//                           32-byte end record carrying the next interval's cpid
//
// Files are written through write-through (each write is on the device when
// it returns), and the folder is synced after each rename, so that a
// finished file keeps its name after a power loss. Every call goes through
// an IFileCalls.
//
// A file takes its finished name only once the check point that ends its
// interval is durable: until then a crash may take the interval's last
// transactions away from the store, and a finished file must not hold them.
// A check point ends the file (the end record) before its division and
// publishes it (the rename) after; an opening store publishes a file that a
// crash left ended but not renamed.
#pragma once

#include <string>

#include "ovLss/FileCalls.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Guid.h"

namespace orvo {

class DeltaFileWriter {
 public:
  // A null folder disables the writer.
  DeltaFileWriter(const char* folder, int32 sectorSize, IFileCalls& calls = PosixFileCalls());
  ~DeltaFileWriter();
  DeltaFileWriter(const DeltaFileWriter&) = delete;
  DeltaFileWriter& operator=(const DeltaFileWriter&) = delete;

  bool IsEnabled() const { return enabled_; }
  // After creating or opening: the interval the log continues in.
  void SetInterval(int32 numCheckPoints, const Guid& cpid);
  int32 GetNumber() const { return number_; }
  bool IsFileOpen() const { return fd_ >= 0; }

  // Appends a range of whole flush units, starting a new file where their
  // cpid changes (the check point of the new cpid is durable by then, so the
  // old file is finished at once). Raises FileException when a file cannot
  // be created or written.
  void AppendDelta(const octet* bytes, int64 length);
  // Ends the open file with the end record and closes it; it keeps its
  // ".partial" name until PublishDelta. Raises FileException when that fails.
  void EndDelta(const Guid& nextCpid);
  // Gives the ended file its finished name and syncs the folder; nothing
  // when no file was ended. Raises FileException when that fails.
  void PublishDelta();
  void FinishDelta(const Guid& nextCpid) {
    EndDelta(nextCpid);
    PublishDelta();
  }
  // After opening a store whose last check point is durable: publishes the
  // file of the interval before it when a crash left it ended (with an end
  // record naming `cpid`) but not renamed.
  void PublishLeftOver(int32 numCheckPoints, const Guid& cpid);
  // After opening: cuts the file that recovery re-created to size bytes
  // (closing it when size is 0).
  void TruncateDelta(int64 size);
  // Closes the open file as it stands (after a failure: it stays ".partial").
  void CloseUnfinished();

  std::string PathOf(int32 number, const char* suffix) const;

 private:
  void OpenFile();
  void WriteFile(const octet* bytes, int64 n);
  [[noreturn]] void Fail(const std::string& path);

  IFileCalls& calls_;
  bool enabled_;
  std::string folder_;
  int32 sectorSize_;
  Guid cpid_;
  int32 number_ = 0;
  int32 ended_ = -1;  // the number of the file ended but not yet published
  int fd_ = -1;
  std::string path_;
  int64 written_ = 0;
};

}  // namespace orvo
