/*
 * Stores 16-byte user ids in 24-byte files: it reads one, writes one, makes a new id when none can
 * be read, and writes one file per reachable user into a folder. Both writing paths build the
 * bytes with Form and put them on disk through WriteInFolder, which reports trouble as a
 * FileException. Their callers catch it and trace it, so one failed file does not stop the rest.
 * Reading checks the header before the caller's id is touched. No state is kept between calls.
 */
#include "Tessel/world/UserIdFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "ovOperation/WorkingSet.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovTessel/gen/MUser.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/File.h"
#include "ovUtils/Trace.h"

namespace orvo {

namespace {

// Magic, version and id: 4 + 4 + 16 = 24 bytes.
constexpr int kFileSize = 24;

std::string Std(const xstring& s) { return std::string(s.Data(), static_cast<size_t>(s.Length())); }

// Lowest byte first, whatever the machine's own order: 0x1e4f7829 is stored as 29 78 4f 1e.
void PutUInt32(octet* at, uint32 v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<octet>(v >> (8 * i));
}
// The inverse of PutUInt32. Each byte is widened to uint32 before the shift, so that a top byte of
// 0x80 or more does not land in the sign bit of an int.
uint32 GetUInt32(const octet* at) {
  uint32 v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32>(at[i]) << (8 * i);
  return v;
}

void Form(octet (&bytes)[kFileSize], const TUserId& id) {
  PutUInt32(bytes, kUserIdFileMagic);
  PutUInt32(bytes + 4, kUserIdFileVersion);
  // The copy below takes exactly 16 bytes; a TUserId of another size must not compile, as it would
  // be read past its end or cut.
  static_assert(sizeof(TUserId) == 16);
  std::memcpy(bytes + 8, &id, 16);
}

void TraceWriteError(const xstring& path, const IException& e) {
  Tracer t;
  t << "Error writing " << path << " : " << ExceptionText(e) << "\n";
}

// Writes the whole file at `name` inside the open folder (AT_FDCWD: the
// current directory), owner-only; with O_NOFOLLOW in `flags` never through a
// symbolic link. Raises FileException.
void WriteInFolder(int folder, const xstring& path, const char* name, const octet (&bytes)[kFileSize], int flags) {
  const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | flags, 0600);
  if (fd < 0) throw FileException(errno, path);
  int error = 0;
  // The mode given to openat counts only when the call creates the file; this narrows a file that
  // was already there, and does so before the id is written.
  if (::fchmod(fd, 0600) != 0) error = errno;
  ssize_t done = 0;
  // A write may take fewer bytes than asked: after 10 of 24, the next one starts at byte 10 and
  // asks for 14. An interrupted call is repeated, and a result of 0, which sets no errno, is
  // reported as EIO.
  while (error == 0 && done < kFileSize) {
    const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(kFileSize - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else done += n;
  }
  // The descriptor is closed after a failure too, and the first error is the one kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw FileException(error, path);
}

}  // namespace

bool ReadUserIdFile(const xstring& path, TUserId& id) {
  try {
    File file;
    octet bytes[kFileSize];
    if (!file.Open(Std(path).c_str(), kFileReadBinary)) {
      // A first start finds no file: that is no error.
      if (errno == ENOENT) return false;
      // Caught at the end of this same function, which adds the system's reason to the trace.
      throw FileException(errno, path);
    }
    // The length is tested first, so the header is looked at only when all 24 bytes have been
    // filled in.
    const bool read = file.ReadStream(bytes, kFileSize) == kFileSize && GetUInt32(bytes) == kUserIdFileMagic &&
                      GetUInt32(bytes + 4) == kUserIdFileVersion;
    if (file.IsOpen()) file.Close();
    if (!read) {
      Tracer t;
      t << "Error reading " << path << "\n";
      return false;
    }
    // The only write to id, reached after every check has passed; that is what leaves it unchanged
    // on false.
    std::memcpy(static_cast<void*>(&id), bytes + 8, 16);
    return true;
  } catch (const FileException& e) {
    Tracer t;
    t << "Error reading " << path << " : " << ExceptionText(e) << "\n";
    return false;
  }
}

bool WriteUserIdFile(const xstring& path, const TUserId& id) {
  octet bytes[kFileSize];
  Form(bytes, id);
  try {
    WriteInFolder(AT_FDCWD, path, Std(path).c_str(), bytes, 0);
    return true;
  } catch (const FileException& e) {
    TraceWriteError(path, e);
    return false;
  }
}

// Any false from ReadUserIdFile leads to a new id, a wrong header as much as a missing file, and
// the write then replaces what the path held.
void LoadOrCreateUserId(const xstring& path, TUserId& id) {
  if (ReadUserIdFile(path, id)) return;
  const Guid made = NewIdentifier();
  std::memcpy(static_cast<void*>(&id), &made, 16);
  // The id is already set here, so the result of the write decides only whether the new file is
  // traced.
  if (WriteUserIdFile(path, id)) {
    Tracer t;
    t << "A new user id in " << path << "\n";
  }
}

// Works on bytes, not characters: "Ann/Bo" gives "Ann_Bo", and a letter that takes two bytes in
// UTF-8 gives two underscores.
xstring UserIdFileStem(const xstring& name) {
  std::string stem;
  for (ssize32 i = 0; i < name.Length() && stem.size() < 64; ++i) {
    const char c = name.Data()[i];
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '_' || c == '.' || c == '-';
    stem += kept ? c : '_';
  }
  if (stem.empty() || stem == "." || stem == "..") stem = "_";
  return xstring(stem.c_str());
}

void ExportUserIdFiles(MUserAccounts& accounts, const xstring& folderPath) {
  // Made when missing; whatever else lies there (a file, a link) is not
  // opened below, and each file's failure is traced.
  ::mkdir(Std(folderPath).c_str(), 0700);
  const int folder = ::open(Std(folderPath).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Saved at once, since later calls may overwrite errno before the loop reports it.
  const int folderError = folder < 0 ? errno : 0;
  std::map<std::string, int> seen;
  BPlusTree& tree = accounts.GetMap().Tree();
  for (auto it = tree.begin(); !(it == tree.end()); ++it) {
    // A user that has not arrived (or a peer's entry to nothing) is passed
    // over: its file is written at a later start.
    auto* user = static_cast<MUser*>(TryDerefPref(*static_cast<cref<MUser>*>(it.Value())).Object);
    if (user == nullptr) continue;
    const xstring stem = UserIdFileStem(user->GetName());
    // Counts the earlier users of the same stem: three users with the stem "Ann" get Ann.uid,
    // Ann1.uid and Ann2.uid.
    const int n = seen[Std(stem)]++;
    std::string name = Std(stem);
    if (n > 0) name += std::to_string(n);
    name += ".uid";
    xstring path = folderPath;
    path += "/";
    path += name.c_str();
    try {
      // Without a folder, each user's file is traced as failed under its own path.
      if (folder < 0) throw FileException(folderError, path);
      octet bytes[kFileSize];
      Form(bytes, user->GetUserId());
      // The name is resolved against the open folder and holds no slash, so it stays directly
      // inside; path serves only the error text.
      WriteInFolder(folder, path, name.c_str(), bytes, O_NOFOLLOW);
    } catch (const FileException& e) {
      TraceWriteError(path, e);
    }
  }
  if (folder >= 0) ::close(folder);
}

}  // namespace orvo
