// The store's real file layer under a crash model.
//
// RecordingFileCalls passes the store's system calls on to the system (real
// files below a folder) and records, as a block-level recorder under the file
// system would, what each one did: data written, lengths set, files synced,
// names created and renamed, folders synced. Calls are made one at a time,
// so the record is the order in which the system saw them; a crash after any
// prefix of the record is a state the files could be found in.
//
// FileCrashModel rebuilds such states from a record:
//
// - a killed process: every recorded call complete (the page cache survives);
// - a torn write: the calls before it complete, the write cut after a whole
//   number of 4 KB pieces (the physical sector of common disks; the store
//   aligns to 512-byte sectors, so a piece may hold several of its sectors);
// - a power loss: for each file, what its last sync covered as written and
//   each later change kept or lost (writes 4 KB piece by piece); for each
//   folder, the names its last sync covered and a drawn part of the later
//   changes, in order (file systems journal names in order).
//
// Files are named by their paths below the recorded folder.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ovLss/FileCalls.h"
#include "ovLss/MemoryFileCalls.h"
#include "ovUtils/BasicTypes.h"

namespace orvo::test {

struct FileOp {
  enum class EKind { Create, Rename, FolderSync, Write, Resize, Sync };
  EKind kind;
  int32 file = -1;          // Create, Write, Resize, Sync: the file (an inode)
  std::string name;         // Create: its path; Rename: the old path; FolderSync: the folder ("" at the top)
  std::string to;           // Rename: the new path
  int64 offset = 0;         // Write
  int64 size = 0;           // Resize: the new length
  std::vector<octet> data;  // Write
};

using Files = std::map<std::string, std::vector<octet>>;

class RecordingFileCalls final : public IFileCalls {
 public:
  // Records the calls on paths below `folder`, which starts empty; calls on
  // other paths pass unrecorded.
  explicit RecordingFileCalls(std::string folder);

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

  // Writes to files whose path (below the folder) starts with `prefix` fail
  // with `error`, without reaching the file; an empty prefix ends that.
  void FailWrites(const std::string& prefix, int error);
  // Leaves out the calls that make files durable (file or folder syncs) of
  // paths with the prefix: they return success without reaching the system
  // or the record, as a layer that forgot them would.
  void SkipSyncs(const std::string& prefix);

  std::size_t GetNumOps() const;
  std::vector<FileOp> GetOps() const;

 private:
  struct Open_ {
    int32 file = -1;      // -1 for a folder
    std::string name;     // path below the folder
    bool writeThrough = false;
  };
  // The path below the folder, or false for a path outside it.
  bool Relative(const char* path, std::string& out) const;
  const Open_* Find(int fd) const;
  bool Fails(const Open_& o) const;
  void RecordWrite(const Open_& o, int64 offset, const iovec* parts, int count, ssize_t written);
  // A sync of a file or a folder, made by `call` unless syncs are skipped.
  template <class Call>
  int RecordSync(int fd, Call call);

  std::string folder_;
  mutable std::mutex mutex_;  // held across each call: one call at a time
  std::map<int, Open_> open_;
  std::map<std::string, int32> names_;
  int32 nextFile_ = 0;
  std::string failPrefix_;
  int failError_ = 0;
  std::string skipSyncPrefix_;
  bool skipSyncs_ = false;
  std::vector<FileOp> ops_;
};

class FileCrashModel {
 public:
  static constexpr int64 kPieceSize = 4096;

  explicit FileCrashModel(std::vector<FileOp> ops);

  std::size_t GetNumOps() const { return ops_.size(); }
  const FileOp& GetOp(std::size_t index) const { return ops_.at(index); }
  // The 4 KB pieces of operation `index` (0 unless it is a write).
  int32 GetNumPieces(std::size_t index) const;

  // The files after the first `count` operations, all complete.
  Files AfterKill(std::size_t count) const;
  // The first count - 1 complete and operation count - 1, a write, cut after
  // its first `keptPieces` pieces.
  Files Torn(std::size_t count, int32 keptPieces) const;
  // A power loss after the first `count` operations (see the file comment).
  Files PowerLoss(std::size_t count, uint64 seed) const;

 private:
  struct State {
    std::map<int32, std::vector<octet>> contents;
    std::map<std::string, int32> names;
    Files Result() &&;
  };
  static void ApplyWrite(std::vector<octet>& content, const FileOp& op, const std::vector<bool>* keptPieces);
  static void Apply(State& s, const FileOp& op);

  std::vector<FileOp> ops_;
};

}  // namespace orvo::test
