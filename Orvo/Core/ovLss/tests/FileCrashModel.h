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
//   each later change kept or lost (writes 4 KB piece by piece; a write made
//   inside a length that a lost change had given the file keeps nothing past
//   the length the file keeps); for each folder, the names its last sync
//   covered and a drawn part of the later changes, in order (file systems
//   journal names in order).
//
// Files are named by their paths below the recorded folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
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
  // Applies a write's pieces (those kept, when given); with insideOnly, as
  // far as the file's length.
  static void ApplyWrite(std::vector<octet>& content, const FileOp& op, const std::vector<bool>* keptPieces,
                         bool insideOnly = false);
  static void Apply(State& s, const FileOp& op);

  std::vector<FileOp> ops_;
};

// ---------------------------------------------------------------------------
// Definitions (inline: the object store's crash tests use them too)

namespace file_crash_model {

inline std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

}  // namespace file_crash_model

// ---------------------------------------------------------------------------
// Recording

inline RecordingFileCalls::RecordingFileCalls(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

inline bool RecordingFileCalls::Relative(const char* path, std::string& out) const {
  const std::string p(path);
  if (p == folder_) {
    out.clear();
    return true;
  }
  if (p.size() <= folder_.size() || p.compare(0, folder_.size(), folder_) != 0 || p[folder_.size()] != '/')
    return false;
  out = p.substr(folder_.size() + 1);
  return true;
}

inline const RecordingFileCalls::Open_* RecordingFileCalls::Find(int fd) const {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &it->second;
}

inline bool RecordingFileCalls::Fails(const Open_& o) const {
  return failError_ != 0 && o.name.compare(0, failPrefix_.size(), failPrefix_) == 0;
}

inline int RecordingFileCalls::Open(const char* path, int flags, mode_t mode) {
  std::lock_guard lock(mutex_);
  std::string name;
  const bool recorded = Relative(path, name);
  struct stat st{};
  const bool existed = ::stat(path, &st) == 0;
  const int fd = PosixFileCalls().Open(path, flags, mode);
  if (fd < 0 || !recorded) return fd;
  Open_ o;
  o.name = name;
  o.writeThrough = (flags & O_DSYNC) != 0;
  if (S_ISDIR(st.st_mode) && existed) {
    open_[fd] = o;  // a folder
    return fd;
  }
  auto known = names_.find(name);
  if (!existed || known == names_.end()) {
    // A new file (or one made before the record began, which starts empty:
    // tests record from an empty folder).
    o.file = nextFile_++;
    names_[name] = o.file;
    ops_.push_back({FileOp::EKind::Create, o.file, name, {}, 0, 0, {}});
  } else {
    o.file = known->second;
  }
  if ((flags & O_TRUNC) != 0 && existed) ops_.push_back({FileOp::EKind::Resize, o.file, {}, {}, 0, 0, {}});
  open_[fd] = o;
  return fd;
}

inline int RecordingFileCalls::Close(int fd) {
  std::lock_guard lock(mutex_);
  open_.erase(fd);
  return PosixFileCalls().Close(fd);
}

inline int RecordingFileCalls::FStat(int fd, struct stat* out) {
  std::lock_guard lock(mutex_);
  return PosixFileCalls().FStat(fd, out);
}

inline ssize_t RecordingFileCalls::PRead(int fd, void* buffer, size_t n, off_t offset) {
  std::lock_guard lock(mutex_);
  return PosixFileCalls().PRead(fd, buffer, n, offset);
}

inline void RecordingFileCalls::RecordWrite(const Open_& o, int64 offset, const iovec* parts, int count, ssize_t written) {
  FileOp op{FileOp::EKind::Write, o.file, {}, {}, offset, 0, {}};
  for (int i = 0; i < count && static_cast<ssize_t>(op.data.size()) < written; ++i) {
    const auto* bytes = static_cast<const octet*>(parts[i].iov_base);
    const std::size_t k = std::min(parts[i].iov_len, static_cast<std::size_t>(written) - op.data.size());
    op.data.insert(op.data.end(), bytes, bytes + k);
  }
  ops_.push_back(std::move(op));
  // Write-through: the bytes are on the device when the call returns.
  if (o.writeThrough) ops_.push_back({FileOp::EKind::Sync, o.file, {}, {}, 0, 0, {}});
}

inline ssize_t RecordingFileCalls::PWrite(int fd, const void* buffer, size_t n, off_t offset) {
  iovec part{const_cast<void*>(buffer), n};
  return PWriteV(fd, &part, 1, offset);
}

inline ssize_t RecordingFileCalls::PWriteV(int fd, const iovec* parts, int count, off_t offset) {
  std::lock_guard lock(mutex_);
  const Open_* o = Find(fd);
  if (o != nullptr && Fails(*o)) {
    errno = failError_;
    return -1;
  }
  const ssize_t r = PosixFileCalls().PWriteV(fd, parts, count, offset);
  if (r > 0 && o != nullptr && o->file >= 0) RecordWrite(*o, offset, parts, count, r);
  return r;
}

inline int RecordingFileCalls::FTruncate(int fd, off_t size) {
  std::lock_guard lock(mutex_);
  const int rc = PosixFileCalls().FTruncate(fd, size);
  const Open_* o = Find(fd);
  if (rc == 0 && o != nullptr && o->file >= 0) ops_.push_back({FileOp::EKind::Resize, o->file, {}, {}, 0, size, {}});
  return rc;
}

template <class Call>
inline int RecordingFileCalls::RecordSync(int fd, Call call) {
  std::lock_guard lock(mutex_);
  const Open_* o = Find(fd);
  if (o != nullptr && skipSyncs_ && o->name.compare(0, skipSyncPrefix_.size(), skipSyncPrefix_) == 0) return 0;
  const int rc = call();
  if (rc == 0 && o != nullptr) {
    if (o->file >= 0)
      ops_.push_back({FileOp::EKind::Sync, o->file, {}, {}, 0, 0, {}});
    else
      ops_.push_back({FileOp::EKind::FolderSync, -1, o->name, {}, 0, 0, {}});
  }
  return rc;
}

inline int RecordingFileCalls::FDataSync(int fd) {
  return RecordSync(fd, [&] { return PosixFileCalls().FDataSync(fd); });
}

inline int RecordingFileCalls::FSync(int fd) {
  return RecordSync(fd, [&] { return PosixFileCalls().FSync(fd); });
}

inline int RecordingFileCalls::Rename(const char* from, const char* to) {
  std::lock_guard lock(mutex_);
  std::string a, b;
  const bool recorded = Relative(from, a) && Relative(to, b);
  const int rc = PosixFileCalls().Rename(from, to);
  if (rc == 0 && recorded) {
    auto it = names_.find(a);
    if (it != names_.end()) {
      names_[b] = it->second;
      names_.erase(a);
    }
    ops_.push_back({FileOp::EKind::Rename, -1, a, b, 0, 0, {}});
  }
  return rc;
}

inline void RecordingFileCalls::FailWrites(const std::string& prefix, int error) {
  std::lock_guard lock(mutex_);
  failPrefix_ = prefix;
  failError_ = prefix.empty() ? 0 : error;
}

inline void RecordingFileCalls::SkipSyncs(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  skipSyncPrefix_ = prefix;
  skipSyncs_ = true;
}

inline std::size_t RecordingFileCalls::GetNumOps() const {
  std::lock_guard lock(mutex_);
  return ops_.size();
}

inline std::vector<FileOp> RecordingFileCalls::GetOps() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

// ---------------------------------------------------------------------------
// Crash states

inline FileCrashModel::FileCrashModel(std::vector<FileOp> ops) : ops_(std::move(ops)) {}

inline int32 FileCrashModel::GetNumPieces(std::size_t index) const {
  const FileOp& op = ops_.at(index);
  if (op.kind != FileOp::EKind::Write || op.data.empty()) return 0;
  const int64 first = op.offset / kPieceSize;
  const int64 last = (op.offset + static_cast<int64>(op.data.size()) - 1) / kPieceSize;
  return static_cast<int32>(last - first + 1);
}

inline void FileCrashModel::ApplyWrite(std::vector<octet>& content, const FileOp& op,
                                       const std::vector<bool>* keptPieces, bool insideOnly) {
  const int64 end = op.offset + static_cast<int64>(op.data.size());
  std::size_t piece = 0;
  for (int64 at = op.offset; at < end; ++piece) {
    int64 next = std::min(end, (at / kPieceSize + 1) * kPieceSize);
    if (insideOnly) next = std::min<int64>(next, static_cast<int64>(content.size()));
    if (next > at && (keptPieces == nullptr || (*keptPieces)[piece])) {
      if (static_cast<int64>(content.size()) < next) content.resize(static_cast<std::size_t>(next));
      std::memcpy(content.data() + at, op.data.data() + (at - op.offset), static_cast<std::size_t>(next - at));
    }
    at = std::min(end, (at / kPieceSize + 1) * kPieceSize);
  }
}

inline void FileCrashModel::Apply(State& s, const FileOp& op) {
  switch (op.kind) {
    case FileOp::EKind::Create:
      s.names[op.name] = op.file;
      s.contents[op.file];
      break;
    case FileOp::EKind::Rename: {
      auto it = s.names.find(op.name);
      if (it != s.names.end()) {
        const int32 file = it->second;
        s.names.erase(it);
        s.names[op.to] = file;
      }
      break;
    }
    case FileOp::EKind::Write:
      ApplyWrite(s.contents[op.file], op, nullptr);
      break;
    case FileOp::EKind::Resize:
      s.contents[op.file].resize(static_cast<std::size_t>(op.size));
      break;
    case FileOp::EKind::Sync:
    case FileOp::EKind::FolderSync:
      break;
  }
}

inline Files FileCrashModel::State::Result() && {
  Files files;
  for (const auto& [name, file] : names) {
    auto it = contents.find(file);
    if (it != contents.end()) files[name] = std::move(it->second);
    contents.erase(file);  // a file with two names keeps its bytes under one
  }
  return files;
}

inline Files FileCrashModel::AfterKill(std::size_t count) const {
  if (count > ops_.size()) throw std::out_of_range("FileCrashModel: more operations than recorded");
  State s;
  for (std::size_t i = 0; i < count; ++i) Apply(s, ops_[i]);
  return std::move(s).Result();
}

inline Files FileCrashModel::Torn(std::size_t count, int32 keptPieces) const {
  if (count == 0 || count > ops_.size()) throw std::out_of_range("FileCrashModel: no such operation");
  State s;
  for (std::size_t i = 0; i + 1 < count; ++i) Apply(s, ops_[i]);
  const FileOp& last = ops_[count - 1];
  if (last.kind == FileOp::EKind::Write) {
    std::vector<bool> kept(static_cast<std::size_t>(GetNumPieces(count - 1)), false);
    for (int32 p = 0; p < keptPieces && p < static_cast<int32>(kept.size()); ++p) kept[static_cast<std::size_t>(p)] = true;
    ApplyWrite(s.contents[last.file], last, &kept);
  } else {
    Apply(s, last);
  }
  return std::move(s).Result();
}

inline Files FileCrashModel::PowerLoss(std::size_t count, uint64 seed) const {
  if (count > ops_.size()) throw std::out_of_range("FileCrashModel: more operations than recorded");
  // What each file's and each folder's last sync covers.
  std::map<int32, std::size_t> fileSynced;        // file -> operations before its last sync
  std::map<std::string, std::size_t> folderSynced;  // folder -> the same
  for (std::size_t i = 0; i < count; ++i) {
    const FileOp& op = ops_[i];
    if (op.kind == FileOp::EKind::Sync) fileSynced[op.file] = i;
    if (op.kind == FileOp::EKind::FolderSync) folderSynced[op.name] = i;
  }
  auto folderOf = [](const FileOp& op) { return file_crash_model::FolderOf(op.name); };
  // Of each folder's later changes, a drawn number survive, in order.
  std::mt19937_64 draw(seed);
  std::map<std::string, std::size_t> laterNames;  // folder -> changes after its last sync
  for (std::size_t i = 0; i < count; ++i) {
    const FileOp& op = ops_[i];
    if (op.kind != FileOp::EKind::Create && op.kind != FileOp::EKind::Rename) continue;
    auto synced = folderSynced.find(folderOf(op));
    if (synced == folderSynced.end() || i > synced->second) ++laterNames[folderOf(op)];
  }
  std::map<std::string, std::size_t> keptNames;
  for (const auto& [folder, n] : laterNames) keptNames[folder] = static_cast<std::size_t>(draw() % (n + 1));

  State s;
  // Each file's length as the system saw it when each operation was made: a
  // write inside it was made after whatever grew the file, and a power loss
  // that loses that growth keeps none of the write past the length it keeps
  // (a file system shows no bytes past the length it records).
  std::map<int32, int64> madeLength;
  for (std::size_t i = 0; i < count; ++i) {
    const FileOp& op = ops_[i];
    const int64 lengthThen = madeLength[op.file];
    if (op.kind == FileOp::EKind::Resize) madeLength[op.file] = op.size;
    if (op.kind == FileOp::EKind::Write)
      madeLength[op.file] = std::max(lengthThen, op.offset + static_cast<int64>(op.data.size()));
    switch (op.kind) {
      case FileOp::EKind::Create:
      case FileOp::EKind::Rename: {
        auto synced = folderSynced.find(folderOf(op));
        if (synced != folderSynced.end() && i < synced->second) {
          Apply(s, op);
        } else {
          std::size_t& left = keptNames[folderOf(op)];
          if (left > 0) {
            --left;
            Apply(s, op);
          } else {
            // A lost name: its file's contents stay, unnamed.
            if (op.kind == FileOp::EKind::Create) s.contents[op.file];
          }
        }
        break;
      }
      case FileOp::EKind::Write:
      case FileOp::EKind::Resize: {
        auto synced = fileSynced.find(op.file);
        if (synced != fileSynced.end() && i < synced->second) {
          Apply(s, op);
        } else if (op.kind == FileOp::EKind::Write) {
          std::vector<bool> kept(static_cast<std::size_t>(GetNumPieces(i)));
          for (std::size_t p = 0; p < kept.size(); ++p) kept[p] = (draw() & 1) != 0;
          ApplyWrite(s.contents[op.file], op, &kept, op.offset + static_cast<int64>(op.data.size()) <= lengthThen);
        } else if ((draw() & 1) != 0) {
          Apply(s, op);
        }
        break;
      }
      case FileOp::EKind::Sync:
      case FileOp::EKind::FolderSync:
        break;
    }
  }
  return std::move(s).Result();
}

}  // namespace orvo::test
