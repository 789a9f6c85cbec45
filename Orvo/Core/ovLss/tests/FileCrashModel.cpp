/*
 * Forwards file calls to the system while logging their effects, then replays prefixes of that log
 * in memory to show what files a crash could leave. Open gives each new file a number, and later
 * writes, resizes and syncs are logged under that number rather than a path, so names and contents
 * can survive or be lost separately. One mutex covers both the system call and its log entry,
 * which keeps the log in the order the calls took effect. The three replays start from an empty
 * state, apply operations through the same helpers, and turn the surviving names into files at the
 * end.
 */
#include "FileCrashModel.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace orvo::test {

namespace {

// A name without a slash gives an empty string, the same key that Relative produces for the
// recorded folder itself, so top-level names match that folder's syncs.
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

}  // namespace

// ---------------------------------------------------------------------------
// Recording

RecordingFileCalls::RecordingFileCalls(std::string folder) : folder_(std::move(folder)) {
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

// The character after the prefix must be a slash: with folder /t/a, the path /t/ab/x is refused,
// while /t/a/x gives x. On false, out is left untouched.
bool RecordingFileCalls::Relative(const char* path, std::string& out) const {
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

const RecordingFileCalls::Open_* RecordingFileCalls::Find(int fd) const {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &it->second;
}

// A plain string prefix, not a path component: log matches both log/1 and log2. The name compared
// is the one the descriptor was opened with; Rename does not update it.
bool RecordingFileCalls::Fails(const Open_& o) const {
  return failError_ != 0 && o.name.compare(0, failPrefix_.size(), failPrefix_) == 0;
}

int RecordingFileCalls::Open(const char* path, int flags, mode_t mode) {
  std::lock_guard lock(mutex_);
  std::string name;
  const bool recorded = Relative(path, name);
  struct stat st{};
  // Must come before the open, which may create the file and so hide whether it was there already.
  const bool existed = ::stat(path, &st) == 0;
  const int fd = PosixFileCalls().Open(path, flags, mode);
  if (fd < 0 || !recorded) return fd;
  Open_ o;
  o.name = name;
  o.writeThrough = (flags & O_DSYNC) != 0;
  // A folder keeps file at -1, which is how RecordSync tells a folder sync from a file sync and
  // why writes to it are not logged.
  if (S_ISDIR(st.st_mode) && existed) {
    open_[fd] = o;  // a folder
    return fd;
  }
  auto known = names_.find(name);
  // A name still in the map whose file is gone from disk gets a fresh number, so the old file's
  // bytes are not mixed with the new one's.
  if (!existed || known == names_.end()) {
    // A new file (or one made before the record began, which starts empty:
    // tests record from an empty folder).
    o.file = nextFile_++;
    names_[name] = o.file;
    ops_.push_back({FileOp::EKind::Create, o.file, name, {}, 0, 0, {}});
  } else {
    o.file = known->second;
  }
  // Truncating an existing file is logged as a resize to 0; a file just created is empty already.
  if ((flags & O_TRUNC) != 0 && existed) ops_.push_back({FileOp::EKind::Resize, o.file, {}, {}, 0, 0, {}});
  open_[fd] = o;
  return fd;
}

int RecordingFileCalls::Close(int fd) {
  std::lock_guard lock(mutex_);
  // Dropped under the same lock as the close, since the system may hand the same descriptor number
  // to the next open.
  open_.erase(fd);
  return PosixFileCalls().Close(fd);
}

int RecordingFileCalls::FStat(int fd, struct stat* out) {
  std::lock_guard lock(mutex_);
  return PosixFileCalls().FStat(fd, out);
}

ssize_t RecordingFileCalls::PRead(int fd, void* buffer, size_t n, off_t offset) {
  std::lock_guard lock(mutex_);
  return PosixFileCalls().PRead(fd, buffer, n, offset);
}

void RecordingFileCalls::RecordWrite(const Open_& o, int64 offset, const iovec* parts, int count, ssize_t written) {
  FileOp op{FileOp::EKind::Write, o.file, {}, {}, offset, 0, {}};
  // Only the bytes the system accepted are logged. With parts of 10 and 20 bytes and 15 written,
  // it takes 10 from the first and 5 from the second.
  for (int i = 0; i < count && static_cast<ssize_t>(op.data.size()) < written; ++i) {
    const auto* bytes = static_cast<const octet*>(parts[i].iov_base);
    const std::size_t k = std::min(parts[i].iov_len, static_cast<std::size_t>(written) - op.data.size());
    op.data.insert(op.data.end(), bytes, bytes + k);
  }
  ops_.push_back(std::move(op));
  // Write-through: the bytes are on the device when the call returns.
  if (o.writeThrough) ops_.push_back({FileOp::EKind::Sync, o.file, {}, {}, 0, 0, {}});
}

ssize_t RecordingFileCalls::PWrite(int fd, const void* buffer, size_t n, off_t offset) {
  iovec part{const_cast<void*>(buffer), n};
  // No lock is taken here, because PWriteV takes the mutex and it is not recursive.
  return PWriteV(fd, &part, 1, offset);
}

ssize_t RecordingFileCalls::PWriteV(int fd, const iovec* parts, int count, off_t offset) {
  std::lock_guard lock(mutex_);
  const Open_* o = Find(fd);
  // Checked before the system call, so an injected failure changes neither the file nor the log.
  if (o != nullptr && Fails(*o)) {
    errno = failError_;
    return -1;
  }
  const ssize_t r = PosixFileCalls().PWriteV(fd, parts, count, offset);
  if (r > 0 && o != nullptr && o->file >= 0) RecordWrite(*o, offset, parts, count, r);
  return r;
}

int RecordingFileCalls::FTruncate(int fd, off_t size) {
  std::lock_guard lock(mutex_);
  const int rc = PosixFileCalls().FTruncate(fd, size);
  const Open_* o = Find(fd);
  if (rc == 0 && o != nullptr && o->file >= 0) ops_.push_back({FileOp::EKind::Resize, o->file, {}, {}, 0, size, {}});
  return rc;
}

// Shared by FDataSync and FSync, which therefore leave identical entries. A failed sync is not
// logged, so the replay treats the earlier changes as still unsynced.
template <class Call>
int RecordingFileCalls::RecordSync(int fd, Call call) {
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

int RecordingFileCalls::FDataSync(int fd) {
  return RecordSync(fd, [&] { return PosixFileCalls().FDataSync(fd); });
}

int RecordingFileCalls::FSync(int fd) {
  return RecordSync(fd, [&] { return PosixFileCalls().FSync(fd); });
}

int RecordingFileCalls::Rename(const char* from, const char* to) {
  std::lock_guard lock(mutex_);
  std::string a, b;
  const bool recorded = Relative(from, a) && Relative(to, b);
  const int rc = PosixFileCalls().Rename(from, to);
  if (rc == 0 && recorded) {
    auto it = names_.find(a);
    if (it != names_.end()) {
      // The number moves to the new name, replacing whichever file held it. Descriptors already
      // open keep logging under their own number.
      names_[b] = it->second;
      names_.erase(a);
    }
    ops_.push_back({FileOp::EKind::Rename, -1, a, b, 0, 0, {}});
  }
  return rc;
}

void RecordingFileCalls::FailWrites(const std::string& prefix, int error) {
  std::lock_guard lock(mutex_);
  failPrefix_ = prefix;
  // Zero is the off state that Fails tests; an empty prefix would otherwise match every name.
  failError_ = prefix.empty() ? 0 : error;
}

void RecordingFileCalls::SkipSyncs(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  skipSyncPrefix_ = prefix;
  // A separate flag is needed because an empty prefix is a valid choice here: it matches every
  // recorded file and folder.
  skipSyncs_ = true;
}

std::size_t RecordingFileCalls::GetNumOps() const {
  std::lock_guard lock(mutex_);
  return ops_.size();
}

std::vector<FileOp> RecordingFileCalls::GetOps() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

// ---------------------------------------------------------------------------
// Crash states

FileCrashModel::FileCrashModel(std::vector<FileOp> ops) : ops_(std::move(ops)) {}

int32 FileCrashModel::GetNumPieces(std::size_t index) const {
  const FileOp& op = ops_.at(index);
  if (op.kind != FileOp::EKind::Write || op.data.empty()) return 0;
  const int64 first = op.offset / kPieceSize;
  // Pieces are counted on fixed 4096-byte boundaries of the file, not from the write's start: 200
  // bytes at offset 4000 end at byte 4199, touch pieces 0 and 1, and give 2.
  const int64 last = (op.offset + static_cast<int64>(op.data.size()) - 1) / kPieceSize;
  return static_cast<int32>(last - first + 1);
}

void FileCrashModel::ApplyWrite(std::vector<octet>& content, const FileOp& op, const std::vector<bool>* keptPieces) {
  const int64 end = op.offset + static_cast<int64>(op.data.size());
  std::size_t piece = 0;
  // Steps from boundary to boundary: 5000 bytes at offset 4000 split into 4000-4096, 4096-8192 and
  // 8192-9000. The piece index must agree with GetNumPieces, which sizes keptPieces.
  for (int64 at = op.offset; at < end; ++piece) {
    const int64 next = std::min(end, (at / kPieceSize + 1) * kPieceSize);
    if (keptPieces == nullptr || (*keptPieces)[piece]) {
      // Grows only for a kept piece, so dropped pieces at the end add no length, while a gap
      // before a kept one reads as zeros.
      if (static_cast<int64>(content.size()) < next) content.resize(static_cast<std::size_t>(next));
      std::memcpy(content.data() + at, op.data.data() + (at - op.offset), static_cast<std::size_t>(next - at));
    }
    at = next;
  }
}

void FileCrashModel::Apply(State& s, const FileOp& op) {
  switch (op.kind) {
    case FileOp::EKind::Create:
      s.names[op.name] = op.file;
      // The lookup alone inserts empty contents, so a file that is never written still appears in
      // the result.
      s.contents[op.file];
      break;
    case FileOp::EKind::Rename: {
      auto it = s.names.find(op.name);
      // The old name may be missing when a power loss dropped its creation; the rename then does
      // nothing.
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

Files FileCrashModel::State::Result() && {
  Files files;
  for (const auto& [name, file] : names) {
    auto it = contents.find(file);
    if (it != contents.end()) files[name] = std::move(it->second);
    // Contents whose name was lost or replaced are never visited, so they drop out of the result.
    contents.erase(file);  // a file with two names keeps its bytes under one
  }
  return files;
}

Files FileCrashModel::AfterKill(std::size_t count) const {
  if (count > ops_.size()) throw std::out_of_range("FileCrashModel: more operations than recorded");
  State s;
  for (std::size_t i = 0; i < count; ++i) Apply(s, ops_[i]);
  return std::move(s).Result();
}

Files FileCrashModel::Torn(std::size_t count, int32 keptPieces) const {
  if (count == 0 || count > ops_.size()) throw std::out_of_range("FileCrashModel: no such operation");
  State s;
  // Stops one short: with count 5, operations 0 to 3 are applied whole and operation 4 is the one
  // cut.
  for (std::size_t i = 0; i + 1 < count; ++i) Apply(s, ops_[i]);
  const FileOp& last = ops_[count - 1];
  if (last.kind == FileOp::EKind::Write) {
    std::vector<bool> kept(static_cast<std::size_t>(GetNumPieces(count - 1)), false);
    // A keptPieces above the write's own number keeps the whole write; zero or less keeps none of
    // it.
    for (int32 p = 0; p < keptPieces && p < static_cast<int32>(kept.size()); ++p) kept[static_cast<std::size_t>(p)] = true;
    ApplyWrite(s.contents[last.file], last, &kept);
  } else {
    Apply(s, last);
  }
  return std::move(s).Result();
}

Files FileCrashModel::PowerLoss(std::size_t count, uint64 seed) const {
  if (count > ops_.size()) throw std::out_of_range("FileCrashModel: more operations than recorded");
  // What each file's and each folder's last sync covers.
  std::map<int32, std::size_t> fileSynced;        // file -> operations before its last sync
  std::map<std::string, std::size_t> folderSynced;  // folder -> the same
  for (std::size_t i = 0; i < count; ++i) {
    const FileOp& op = ops_[i];
    // Later syncs overwrite earlier ones, leaving the index of the last; operations with a smaller
    // index are covered by it.
    if (op.kind == FileOp::EKind::Sync) fileSynced[op.file] = i;
    if (op.kind == FileOp::EKind::FolderSync) folderSynced[op.name] = i;
  }
  auto folderOf = [](const FileOp& op) { return FolderOf(op.name); };
  // Of each folder's later changes, a drawn number survive, in order.
  std::mt19937_64 draw(seed);
  std::map<std::string, std::size_t> laterNames;  // folder -> changes after its last sync
  for (std::size_t i = 0; i < count; ++i) {
    const FileOp& op = ops_[i];
    if (op.kind != FileOp::EKind::Create && op.kind != FileOp::EKind::Rename) continue;
    auto synced = folderSynced.find(folderOf(op));
    // A rename counts towards the folder of its old path.
    if (synced == folderSynced.end() || i > synced->second) ++laterNames[folderOf(op)];
  }
  std::map<std::string, std::size_t> keptNames;
  // With 3 later changes the result is 0 to 3, so losing all and keeping all are both possible.
  for (const auto& [folder, n] : laterNames) keptNames[folder] = static_cast<std::size_t>(draw() % (n + 1));

  State s;
  for (std::size_t i = 0; i < count; ++i) {
    const FileOp& op = ops_[i];
    switch (op.kind) {
      case FileOp::EKind::Create:
      case FileOp::EKind::Rename: {
        auto synced = folderSynced.find(folderOf(op));
        if (synced != folderSynced.end() && i < synced->second) {
          Apply(s, op);
        } else {
          // Counts down as changes are replayed, so the survivors are the earliest ones: with 2
          // left of 3, the third is lost.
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
        // A write-through write is followed at once by its own sync entry, so it is covered here
        // unless count ends between the two.
        if (synced != fileSynced.end() && i < synced->second) {
          Apply(s, op);
        } else if (op.kind == FileOp::EKind::Write) {
          std::vector<bool> kept(static_cast<std::size_t>(GetNumPieces(i)));
          // Each piece is drawn on its own, so a later piece can survive an earlier one, unlike in
          // Torn, where the kept pieces come first.
          for (std::size_t p = 0; p < kept.size(); ++p) kept[p] = (draw() & 1) != 0;
          ApplyWrite(s.contents[op.file], op, &kept);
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
