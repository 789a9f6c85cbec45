/*
 * Works out folders and user names from the process's surroundings: environment variables,
 * /proc/self/exe, the current directory and the password database. CheckEnvironment stores the
 * data folder through SetAppDataFolder, and GetProductDataFolder builds on the stored value, so
 * one of those two has to run before it gives a useful path. The executable's folder and the
 * installation folder derived from it are computed on first request and then kept for the life of
 * the process.
 */
#include "Tessel/world/Environment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ovUtils/File.h"
#include "ovUtils/SubString.h"
#include "ovUtils/Trace.h"

namespace orvo {
namespace {

// Held by both the getter and the setter below while they reach the stored folder.
std::mutex folderMutex;
// A function-local static is constructed on first use, so the folder exists however early it is
// asked for. Callers hold folderMutex.
xstring& AppDataFolder() {
  static xstring folder;
  return folder;
}

}  // namespace

bool CheckEnvironment() {
  xstring folder;
  if (!GetEnvVar("LOCALAPPDATA", folder) && !GetEnvVar("APPDATA", folder) && !GetEnvVar("XDG_DATA_HOME", folder)) {
    xstring home;
    if (!GetEnvVar("HOME", home)) {
      Tracer t;
      t << "Missing environment variables LOCALAPPDATA and APPDATA\n";
      return false;
    }
    folder = home + xstring("/.local/share");
  }
  SetAppDataFolder(folder);
  return true;
}

const xstring& GetAppDataFolder() {
  std::lock_guard lock(folderMutex);
  return AppDataFolder();
}

void SetAppDataFolder(const xstring& folder) {
  std::lock_guard lock(folderMutex);
  AppDataFolder() = folder;
}

xstring GetProductDataFolder() { return GetAppDataFolder() + xstring(kAppDataSubFolder); }

const xstring& GetExecutableFolder() {
  static const xstring folder = [] {
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminating null, so n is the path's length. A result that fills the buffer
    // may have been cut short, and gives the empty folder instead of a wrong one.
    if (n <= 0 || size_t(n) >= buffer.size()) return xstring();
    const xstring path(buffer.data(), ssize32(n));
    const SubString parent = GetParentPath(SubString(path.begin(), path.end()));
    return xstring(parent.Begin, parent.End);
  }();
  return folder;
}

const xstring& GetInstallFolder() {
  static const xstring folder = [] {
    const xstring& exe = GetExecutableFolder();
    const char up[] = "..";
    return CombinePaths(SubString(exe.begin(), exe.end()), SubString(up, up + 2));
  }();
  return folder;
}

// Each prefix that ends before a '/' or at the end of the path is made in turn: "/a/b" gives the
// steps "/a" and "/a/b". Starting at 1 keeps the leading '/' from giving an empty first step.
// Folders already there keep their mode.
bool MakePrivateFolders(const xstring& folder, xstring* why) {
  const std::string path(folder.Data(), size_t(folder.Length()));
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string step = path.substr(0, at);
    int error = 0;
    if (::mkdir(step.c_str(), 0700) != 0) {
      // Something already there must be a folder: a file in its place is
      // told as the next step would meet it.
      struct stat s {};
      // The errno of mkdir is read before stat can replace it. Because stat follows links, a link
      // to a folder counts as a folder, while a link to nothing gives stat's own error.
      error = errno != EEXIST ? errno : ::stat(step.c_str(), &s) != 0 ? errno : S_ISDIR(s.st_mode) ? 0 : ENOTDIR;
    }
    if (error == 0) continue;
    const xstring text = xstring("Couldn't make the folder ") + xstring(step.c_str()) + xstring(" : ") +
                         xstring(std::strerror(error));
    if (why != nullptr) *why = text;
    Tracer t;
    t << text << '\n';
    return false;
  }
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

xstring AbsolutePath(const xstring& path) {
  std::vector<char> buffer(4096);
  // When the current directory can't be read, the path comes back as it was given.
  if ((path.Length() > 0 && path[0] == '/') || ::getcwd(buffer.data(), buffer.size()) == nullptr) return path;
  const SubString here(buffer.data(), buffer.data() + std::strlen(buffer.data()));
  return CombinePaths(here, SubString(path.begin(), path.end()));
}

xstring BuiltInIconPath() { return GetInstallFolder() + xstring("/icons/bird-icon.png"); }

xstring HowToDeleteTheLocalDatabase(const xstring& storePath) {
  return xstring("To delete the local database delete the file\n") + storePath;
}

namespace {

// A field of the running user's entry in the password database; empty when
// there is no entry or the field is null.
std::string OwnPasswdField(char* passwd::*field) {
  // getpwuid_r puts the entry's strings into this buffer, so the field is returned as a
  // std::string copy, made before the buffer goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->*field != nullptr)
    return found->*field;
  return {};
}

}  // namespace

xstring GetLoginName() {
  const std::string name = OwnPasswdField(&passwd::pw_name);
  if (!name.empty()) return xstring(name.c_str());
  xstring user;
  GetEnvVar("USER", user);
  return user;
}

xstring GetFullUserName() {
  const std::string gecos = OwnPasswdField(&passwd::pw_gecos);
  // Without a comma, find gives npos and substr keeps the whole field. A field that begins with a
  // comma gives an empty name, and so the login name.
  const std::string name = gecos.substr(0, gecos.find(','));
  if (!name.empty()) return xstring(name.c_str());
  return GetLoginName();
}

}  // namespace orvo
