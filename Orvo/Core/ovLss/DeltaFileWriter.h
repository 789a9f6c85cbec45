// Copies of the log for other processes: when the store is given a deltas
// folder, every flush unit it writes is also appended to a numbered file
// there, one file per check-point interval.
//
//   <folder>/<n>.partial    interval n while it is being written (or after a crash)
//   <folder>/<n>.lssdelta   interval n finished: its flush units, then a
//                           32-byte end record carrying the next interval's cpid
#pragma once

#include <string>

#include "ovUtils/BasicTypes.h"
#include "ovUtils/Guid.h"

namespace orvo {

class DeltaFileWriter {
 public:
  // A null folder disables the writer.
  DeltaFileWriter(const char* folder, int32 sectorSize);
  ~DeltaFileWriter();
  DeltaFileWriter(const DeltaFileWriter&) = delete;
  DeltaFileWriter& operator=(const DeltaFileWriter&) = delete;

  bool IsEnabled() const { return enabled_; }
  // After creating or opening: the interval the log continues in.
  void SetInterval(int32 numCheckPoints, const Guid& cpid);
  int32 GetNumber() const { return number_; }
  bool IsFileOpen() const { return fd_ >= 0; }

  // Appends a range of whole flush units, starting a new file where their
  // cpid changes. Raises FileException when a file cannot be created or
  // written.
  void AppendDelta(const octet* bytes, int64 length);
  // Ends the open file with the end record, closes it and renames it to its
  // finished name. Raises FileException when any of that fails.
  void FinishDelta(const Guid& nextCpid);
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

  bool enabled_;
  std::string folder_;
  int32 sectorSize_;
  Guid cpid_;
  int32 number_ = 0;
  int fd_ = -1;
  std::string path_;
  int64 written_ = 0;
};

}  // namespace orvo
