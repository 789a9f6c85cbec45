/*
 * Builds the program's start-up settings: defaults first, then the config file's entries written
 * over them. LoadConfigFile reads the whole file into one text, sets a Tokeniser on it and lets
 * ParseConfig offer each entry to a chain of readers, one of which takes it. Errors travel as
 * ParserException, with a pointer into the text that is turned into a line number for the message
 * box. Only after a successful parse does the file's folder become the current directory.
 */
#include "Tessel/shell/ConfigFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Tessel/world/Environment.h"
#include "Tessel/shell/Toolkit.h"
#include "ovUtils/Clock.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/Random.h"
#include "ovUtils/SubString.h"
#include "ovUtils/TextWriter.h"
#include "ovUtils/Tokeniser.h"
#include "ovUtils/Trace.h"
#include "tcp/IPv4.h"

namespace orvo {
namespace {

inline constexpr const char* kDefaultServerHost = "127.0.0.1";
inline constexpr int32 kDefaultPort = 3006;
inline constexpr int32 kHighestPort = 65535;

std::string StdString(const xstring& s) { return std::string(s.Data(), size_t(s.Length())); }

// An int32 setting kept in a field of another integer type.
template <class T>
bool TryReadIntInto(Tokeniser& t, const char* key, T& field) {
  // The tokeniser reads into an int32, so the value passes through one before it is cast to the
  // field's type. When the key does not match, the field stays untouched.
  int32 value = 0;
  if (!t.TryReadIntSetting(key, value)) return false;
  field = static_cast<T>(value);
  return true;
}

// A dotted quad whose four numbers are written as WriteIPv4 writes them.
bool TryReadAddressSetting(Tokeniser& t, const char* key, xstring& field) {
  if (!t.TokenEquals(key)) return false;
  t.Advance();
  t.Expect("=");
  // Taken before ReadString moves on, so that an error points at the value and not at the token
  // after it.
  const xchar* at = t.GetTokenBegin();
  xstring value = t.ReadString();
  uint32 address = 0;
  // Stays empty when the value does not parse, so the comparison below refuses a non-empty text of
  // that kind as well as an address spelled in another way than WriteIPv4's.
  StringTextWriter canonical;
  if (ParseIPv4(value.CStr(), address)) WriteIPv4(canonical, address);
  if (canonical.ToXString() != value) {
    StringTextWriter w;
    w << "Expected an IPv4 address such as 127.0.0.1 when read " << value;
    throw ParserException(w.ToXString(), at);
  }
  field = value;
  return true;
}

// An integer from `lowest` to `highest`; any other is an error that names
// the key and what it must be ("listenPort must be a port from 0 to 65535
// when read 99999"), at the value.
bool TryReadIntSettingWithin(Tokeniser& t, const char* key, int32& field, int32 lowest, int32 highest,
                             const char* mustBe) {
  if (!t.TokenEquals(key)) return false;
  t.Advance();
  t.Expect("=");
  const xchar* at = t.GetTokenBegin();
  // The token is kept before ReadInt moves past it, so that the message can quote the number as
  // the file spells it.
  const SubString token(at, t.GetTokenEnd());
  const int32 value = t.ReadInt();
  if (value < lowest || value > highest) {
    StringTextWriter w;
    w << key << " must be " << mustBe << " when read " << token;
    throw ParserException(w.ToXString(), at);
  }
  field = value;
  return true;
}

// A count that may be 0.
bool TryReadCountSetting(Tokeniser& t, const char* key, int32& field) {
  return TryReadIntSettingWithin(t, key, field, 0, std::numeric_limits<int32>::max(), "0 or more");
}

// "<path>:<line>: <message>", the line (from 1) of the position in the
// text; "<path>: <message>" when the error has no position.
xstring LocatedMessage(const xstring& path, const xstring& text, const ParserException& e) {
  StringTextWriter w;
  w << path;
  const xchar* at = e.GetPosition();
  // The position is usable only if it points into this very text, so the caller must pass the
  // buffer the tokeniser ran over. The end itself counts as inside, for an error met at the end of
  // the input.
  if (at != nullptr && at >= text.begin() && at <= text.end()) {
    int64 line = 1;
    for (const xchar* p = text.begin(); p < at; ++p) line += *p == '\n' ? 1 : 0;
    w << ':' << line;
  }
  w << ": " << e.GetMessage();
  return w.ToXString();
}

// The user's name, which is then no longer the login name.
bool TryReadUserSetting(Tokeniser& t, TesselConfig& c) {
  // The flag is cleared only once the key has matched; without a user entry, the login name set by
  // the defaults keeps its mark.
  if (!t.TryReadStringSetting("user", c.user)) return false;
  c.userIsLoginName = false;
  return true;
}

// The picture of a new puzzle, which the file has then named.
bool TryReadImageSetting(Tokeniser& t, TesselConfig& c) {
  if (!t.TryReadPathSetting("image", c.image)) return false;
  c.imageIsNamed = true;
  return true;
}

// Reads at most kMaxConfigFileSize bytes of the file, dropping every '\r'.
// Answers whether it could be read; `tooLarge` when it holds more.
bool ReadConfigText(const xstring& path, xstring& text, bool& tooLarge) {
  tooLarge = false;
  std::FILE* f = std::fopen(StdString(path).c_str(), "re");
  if (f == nullptr) return false;
  std::vector<char> bytes;
  char chunk[8192];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Checked after each chunk, so reading stops less than 8192 bytes past the limit, and a file
    // of exactly kMaxConfigFileSize bytes is still accepted.
    if (int64(bytes.size()) > kMaxConfigFileSize) {
      tooLarge = true;
      break;
    }
  }
  // The error state must be asked for before fclose ends the stream. A failed read then answers
  // false just as a missing file does, with the text left as it was.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return false;
  text.Clear();
  for (char c : bytes)
    if (c != '\r') text.PushBack(c);
  return true;
}

}  // namespace

bool InitConfigWithUsefulDefaults(TesselConfig& config) {
  {
    Tracer t;
    t << "InitConfigWithUsefulDefaults()\n";
  }
  config.lss = GetProductDataFolder() + xstring("/tessel.js");
  const xstring login = GetLoginName();
  // Without a login name, both the user and its flag keep what the record held before.
  if (login.Length() > 0) {
    config.user = login;
    config.userIsLoginName = true;
  }

  const HPTime now = HighResClock::Now();
  IsaacRandom random;
  // Both halves of the clock's 64-bit tick count go into the seed, so the icon drawn can differ
  // from one start to the next.
  random.Seed(uint32(uint64(now.m_ticks)), uint32(uint64(now.m_ticks) >> 32), 0, 0);
  if (PickRandomIcon(random, config.icon, GetInstallFolder() + xstring("/icons"))) {
    Tracer t;
    t << "Picked icon: " << config.icon << '\n';
  }

  config.remoteHostName = kDefaultServerHost;
  config.remotePort = kDefaultPort;
  config.connectAsClient = true;
  config.listen = false;
  config.listenPort = kDefaultPort;
  return true;
}

void ParseConfig(Tokeniser& t, TesselConfig& c) {
  SocketSettings& s = c.socketSettings;
  while (t.GetKind() != TK_EOS) {
    // Each turn of the loop takes one entry. A reader whose key does not match answers false
    // without moving the tokeniser, so the next one sees the same token; the first match reads
    // key, "=" and value, and the || skips the rest. A new reader must keep to this, or the ones
    // after it would start in the middle of an entry.
    const bool read =
        TryReadUserSetting(t, c) || t.TryReadStringSetting("icon", c.icon) ||
        t.TryReadPathSetting("userid", c.userid) || t.TryReadPathSetting("lss", c.lss) ||
        t.TryReadPathSetting("trace", c.trace) || t.TryReadBoolSetting("reopenStore", c.reopenStore) ||
        t.TryReadBoolSetting("service", c.service) || t.TryReadBoolSetting("create", c.create) ||
        TryReadImageSetting(t, c) || t.TryReadPathSetting("backdrop", c.backdrop) ||
        t.TryReadIntSetting("numRows", c.numRows) || t.TryReadIntSetting("numCols", c.numCols) ||
        t.TryReadIntSetting("geometryFactor", c.geometryFactor) ||
        t.TryReadBoolSetting("connectAsClient", c.connectAsClient) ||
        TryReadIntSettingWithin(t, "remotePort", c.remotePort, 1, kHighestPort, "a port from 1 to 65535") ||
        t.TryReadStringSetting("remoteHostName", c.remoteHostName) ||
        t.TryReadIntSetting("sendBufSize", s.sendBufSize) || t.TryReadIntSetting("recBufSize", s.recBufSize) ||
        t.TryReadBoolSetting("enableNagle", s.enableNagle) ||
        t.TryReadBoolSetting("enableKeepAlive", s.enableKeepAlive) ||
        TryReadIntInto(t, "keepalivetime", s.keepalivetime) ||
        TryReadIntInto(t, "keepaliveinterval", s.keepaliveinterval) || t.TryReadBoolSetting("listen", c.listen) ||
        TryReadIntSettingWithin(t, "listenPort", c.listenPort, 0, kHighestPort, "a port from 0 to 65535") ||
        TryReadAddressSetting(t, "listenAddress", c.listenAddress) ||
        TryReadCountSetting(t, "maxConnectionsPerAddress", c.maxConnectionsPerAddress);
    // No reader knew the token as a key, so it is still the current one and can be quoted and
    // located.
    if (!read) {
      StringTextWriter w;
      w << "Syntax error : unexpected token '" << SubString(t.GetTokenBegin(), t.GetTokenEnd()) << '\'';
      throw ParserException(w.ToXString(), t.GetTokenBegin());
    }
  }
}

bool LoadConfigFile(TesselConfig& config, const xstring& path, bool mustExist) {
  // Comes before the file is opened, so the defaults are in the record on every way out, and a key
  // the file leaves out keeps its default.
  InitConfigWithUsefulDefaults(config);

  xstring text;
  bool tooLarge = false;
  if (!ReadConfigText(path, text, tooLarge)) {
    // Without a configuration the user's id and the users' exported ones
    // lie in the data folder, beside the store, whatever the current
    // directory.
    if (!mustExist) {
      config.userid = GetProductDataFolder() + xstring("/tessel.uid");
      config.usersFolder = GetProductDataFolder() + xstring("/users");
      return true;
    }
    const xstring message = xstring("Error: Couldn't open config file ") + path;
    {
      Tracer t;
      t << message << '\n';
    }
    ShowMessageBox(message, xstring(kErrorRunningCaption), true);
    return false;
  }

  try {
    // Thrown inside the try so that it is reported like a syntax error; the null position makes
    // the message name the path without a line.
    if (tooLarge) {
      StringTextWriter w;
      w << "The config file is larger than " << int64(kMaxConfigFileSize) << " bytes";
      throw ParserException(w.ToXString(), nullptr);
    }
    Tokeniser tokeniser(text.begin(), text.end());
    // ParseConfig expects its first token to be read already. Doing it inside the try also catches
    // a ParserException raised by that token.
    tokeniser.Advance();
    ParseConfig(tokeniser, config);
  } catch (ParserException& e) {
    // The exception's position points into the text, which is declared outside the try and so is
    // still alive here.
    const xstring message = LocatedMessage(path, text, e);
    {
      Tracer t;
      t << "Error: Error in config file " << message << '\n';
    }
    ShowMessageBox(message, xstring("Error in config file"), true);
    return false;
  }

  xstring slashed;
  // Backslashes become slashes first, so that the parent folder is also found for a path written
  // with them.
  ReplaceChar('\\', '/', SubString(path), slashed);
  const SubString folder = GetParentPath(SubString(slashed));
  // With no parent folder in the path, the current directory stays as it is.
  if (!folder.Empty()) {
    const std::string dir(folder.Begin, folder.End);
    if (::chdir(dir.c_str()) != 0) {
      // As the file's folder was readable a moment ago, nothing is reported.
    }
  }
  return true;
}

bool PickRandomIcon(IsaacRandom& random, xstring& icon, const xstring& folder) {
  const std::string dir = StdString(folder);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> files;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name == "Thumbs.db") continue;
    const std::string full = dir + "/" + name;
    struct stat s {};
    // stat follows symbolic links, so a link to a regular file counts as one, while folders and
    // entries that cannot be examined are left out.
    if (::stat(full.c_str(), &s) == 0 && S_ISREG(s.st_mode)) files.push_back(full);
  }
  ::closedir(d);
  // Also guards the remainder below, which cannot be taken by a size of 0. With 3 files, a draw of
  // 7 picks index 1.
  if (files.empty()) return false;
  const std::string& picked = files[random.Next() % files.size()];
  icon = xstring(picked.data(), ssize32(picked.size()));
  return true;
}

}  // namespace orvo
