// The configuration file: every key over the start-up defaults, the
// messages of bad files at their lines, the file's folder made current, the random icon;
// the same under a locale whose numbers use a decimal comma.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/locale/generator.hpp>

#include <clocale>
#include <filesystem>
#include <functional>
#include <locale>
#include <set>
#include <string>
#include <vector>

#include "Tessel/shell/ConfigFile.h"
#include "Tessel/world/Environment.h"
#include "TesselTesting.h"
#include "ovUtils/Random.h"
#include "ovUtils/testing/TraceCapture.h"
#include "tcp/EndPoint.h"

namespace orvo {
namespace {

using test::BoxRecorder;
using test::ShownBox;
using test::Str;
using test::TempDir;

// Keeps the process's current directory and application data folder.
class ConfigFile : public ::testing::Test {
 protected:
  // Loading a config file changes the process's current directory, and the default paths are built
  // from the data folder. Both are process-wide, so they are saved here and put back in TearDown;
  // otherwise one test would decide where the next one starts.
  void SetUp() override {
    previousDir_ = std::filesystem::current_path();
    previousAppData_ = GetAppDataFolder();
    // Points the data folder at a temporary one, so the expected default paths don't depend on the
    // machine or user running the tests.
    SetAppDataFolder(xstring(appData_.Path().c_str()));
  }
  void TearDown() override {
    // The fixture's members are destroyed after TearDown, so the process has already left dir_
    // when that folder object goes away.
    std::filesystem::current_path(previousDir_);
    SetAppDataFolder(previousAppData_);
  }

  // Kept apart from dir_, where the config files are written, so a path built from the data folder
  // can't be mistaken for one beside the config file.
  TempDir appData_;
  TempDir dir_;
  std::filesystem::path previousDir_;
  xstring previousAppData_;
};

// One row of the table that RunCases walks: the text to load, the message expected from it and an
// optional look at the resulting record.
struct ConfigCase {
  const char* name;
  std::string text;
  // Empty when the file is good.
  std::string error;
  // May be null, and is then skipped. It runs after a failed load too, which lets a case examine
  // what was applied before the error.
  std::function<void(const TesselConfig&)> check;
  // The line the error is told at; 0 when it has none.
  int line = 1;
};

// The start-up defaults of the record.
void ExpectStartUpDefaults(const TesselConfig& c) {
  // The expected path is computed from the data folder set at the moment of the check, so this
  // must run while the fixture's folder is still in place.
  EXPECT_EQ(Str(c.lss), Str(GetAppDataFolder()) + "/Quolvex/OrvoTessel/tessel.js");
  EXPECT_TRUE(c.connectAsClient);
  EXPECT_FALSE(c.listen);
  EXPECT_EQ(c.remotePort, 3006);
  EXPECT_EQ(c.listenPort, 3006);
  EXPECT_EQ(Str(c.remoteHostName), "127.0.0.1");
  EXPECT_EQ(Str(c.listenAddress), "127.0.0.1");
  EXPECT_FALSE(c.create);
  EXPECT_TRUE(c.reopenStore);
  EXPECT_EQ(c.numRows, 10);
  EXPECT_EQ(c.maxConnectionsPerAddress, kDefaultMaxConnectionsPerAddress);
  const xstring login = GetLoginName();
  // The login name can be empty, for example where the process has no login session. The user is
  // then "no name" and userIsLoginName is false.
  EXPECT_EQ(Str(c.user), login.Length() > 0 ? Str(login) : std::string("no name"));
  EXPECT_EQ(c.userIsLoginName, login.Length() > 0);
  EXPECT_FALSE(c.imageIsNamed) << "the built-in image name is nobody's choice";
}

// Rows that leave out the trailing line field get 1, so only errors on a later line, or with no
// line at all, spell it out.
std::vector<ConfigCase> Cases() {
  return {
      {"empty", "", "", ExpectStartUpDefaults},
      {"comments only", "// a line\n/* a block\n over lines */ // more\n", "", ExpectStartUpDefaults},
      {"the last of a repeated key", "numRows = 5 numRows = 7", "", [](const TesselConfig& c) { EXPECT_EQ(c.numRows, 7); }},
      {"the ports' ends", "remotePort = 1 listenPort = 65535", "",
       [](const TesselConfig& c) {
         // 1 is the lowest port accepted for remotePort and 65535 the highest for listenPort; the
         // error rows further down try values just outside or far beyond the ranges.
         EXPECT_EQ(c.remotePort, 1);
         EXPECT_EQ(c.listenPort, 65535);
       }},
      {"every key",
       "user = \"Bo\\\\b\" icon = \"C:\\\\icons\\\\x.png\" userid = \"u/id.uid\" lss = \"db/t.js\" trace = \"t.log\"\n"
       "reopenStore = false service = true create = true image = \"i.jpg\" backdrop = \"b.jpg\"\n"
       "numRows = 3 numCols = 4 geometryFactor = 7 connectAsClient = false remotePort = 4000\n"
       "remoteHostName = \"example.net\" sendBufSize = 8192 recBufSize = 16384 enableNagle = true\n"
       "enableKeepAlive = true keepalivetime = 5000 keepaliveinterval = 250\n"
       "listen = true listenPort = 0 listenAddress = \"0.0.0.0\" maxConnectionsPerAddress = 0",
       "",
       [](const TesselConfig& c) {
         // Escapes are undone twice: the four backslashes in the source literal become two in the
         // file, and the reader turns those into one. The expected literal here also stands for a
         // single backslash.
         EXPECT_EQ(Str(c.user), "Bo\\b");
         EXPECT_FALSE(c.userIsLoginName);
         // An icon may hold backslashes, unlike lss, which is refused with a message when it has
         // one.
         EXPECT_EQ(Str(c.icon), "C:\\icons\\x.png");
         EXPECT_EQ(Str(c.userid), "u/id.uid");
         EXPECT_EQ(Str(c.lss), "db/t.js");
         EXPECT_EQ(Str(c.trace), "t.log");
         EXPECT_FALSE(c.reopenStore);
         EXPECT_TRUE(c.service);
         EXPECT_TRUE(c.create);
         EXPECT_EQ(Str(c.image), "i.jpg");
         EXPECT_TRUE(c.imageIsNamed);
         EXPECT_EQ(Str(c.backdrop), "b.jpg");
         EXPECT_EQ(c.numRows, 3);
         EXPECT_EQ(c.numCols, 4);
         EXPECT_EQ(c.geometryFactor, 7);
         EXPECT_FALSE(c.connectAsClient);
         EXPECT_EQ(c.remotePort, 4000);
         EXPECT_EQ(Str(c.remoteHostName), "example.net");
         EXPECT_EQ(c.socketSettings.sendBufSize, 8192);
         EXPECT_EQ(c.socketSettings.recBufSize, 16384);
         EXPECT_TRUE(c.socketSettings.enableNagle);
         EXPECT_TRUE(c.socketSettings.enableKeepAlive);
         EXPECT_EQ(c.socketSettings.keepalivetime, 5000u);
         EXPECT_EQ(c.socketSettings.keepaliveinterval, 250u);
         EXPECT_TRUE(c.listen);
         // Port 0 is valid for listening, while remotePort = 0 is an error.
         EXPECT_EQ(c.listenPort, 0);
         EXPECT_EQ(Str(c.listenAddress), "0.0.0.0");
         EXPECT_EQ(c.maxConnectionsPerAddress, 0);
       }},
      {"a fraction for an integer", "remotePort = 3.5", "Expected integer when read 3.5", nullptr},
      {"a backslash in a path", "lss = \"a\\\\b\"", "Forward slashes must be used in a\\b", nullptr},
      {"a path ending in a slash", "lss = \"d/\"", "Path can't end with a trailing slash : d/", nullptr},
      {"a key of another case", "User = \"x\"", "Syntax error : unexpected token 'User'", nullptr},
      {"a key without its =", "numRows 5", "Expected '=' when read 5", nullptr},
      {"a word for a bool", "create = yes", "Expected 'false' or 'true' when read yes", nullptr},
      {"an unterminated string", "user = \"abc\nnumRows = 1", "Met line feed within double quoted string after reading \"abc",
       nullptr},
      {"an open comment", "numRows = 5 numCols = 3 /* never closed", "Met EOS in middle of /* ... */ comment",
       // What came before the error stays applied.
       [](const TesselConfig& c) { EXPECT_EQ(c.numRows, 5); }},
      {"a listen address that is no address", "listenAddress = \"300.1.2.3\"",
       "Expected an IPv4 address such as 127.0.0.1 when read 300.1.2.3", nullptr},
      {"a file too large", std::string(kMaxConfigFileSize + 1, ' '), "The config file is larger than 1048576 bytes",
       nullptr, 0},
      {"an error on the third line", "user = \"x\"\n\nlistenPort = \"abc\"", "Expected integer when read \"abc\"",
       nullptr, 3},
      {"connections of a host below 0", "maxConnectionsPerAddress = -1",
       "maxConnectionsPerAddress must be 0 or more when read -1", nullptr},
      {"a listening port past the last", "listen = true\nlistenPort = 99999",
       "listenPort must be a port from 0 to 65535 when read 99999", nullptr, 2},
      {"a negative port", "remotePort = -1", "remotePort must be a port from 1 to 65535 when read -1", nullptr},
      {"no port to connect to", "remotePort = 0", "remotePort must be a port from 1 to 65535 when read 0", nullptr},
      {"a port beyond 32 bits", "listenPort = 4294970302", "Integer out of range when read 4294970302", nullptr},
  };
}

// Takes the folder as a parameter so the same table can run under different locales. Each case
// gets its own record and recorders, so boxes or values of one case can't satisfy the next.
void RunCases(const TempDir& dir) {
  for (const ConfigCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("case.cfg", c.text);
    TesselConfig config;
    // The recorders have to exist before the load, since the message box and the trace line are
    // produced during it.
    BoxRecorder boxes;
    test::TraceCapture trace;
    const bool loaded = LoadConfigFile(config, xstring(path.c_str()), true);
    if (c.error.empty()) {
      EXPECT_TRUE(loaded);
      EXPECT_TRUE(boxes.boxes.empty());
    } else {
      EXPECT_FALSE(loaded);
      const std::string told = path + (c.line > 0 ? ":" + std::to_string(c.line) : "") + ": " + c.error;
      // Comparing the whole list also proves that a bad file shows exactly one box, not one for
      // each later problem.
      EXPECT_EQ(boxes.boxes, (std::vector<ShownBox>{{told, "Error in config file", true}}));
      EXPECT_NE(trace.Text().find("Error: Error in config file " + told + "\n"), std::string::npos);
    }
    // Outside the branches on purpose: the open comment case expects a failed load and still
    // checks that numRows became 5.
    if (c.check) c.check(config);
  }
}

TEST_F(ConfigFile, EachFileGivesItsFieldsOrItsMessage) { RunCases(dir_); }

TEST_F(ConfigFile, NumbersReadTheSameUnderALocaleWithADecimalComma) {
  // The C++ global locale and the C locale are set separately, because number parsing and
  // formatting may go through either one.
  const std::locale previous = std::locale::global(boost::locale::generator()("de_DE.UTF-8"));
  // Copied into a string at once, since a later setlocale call may overwrite the text its result
  // points to.
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  const bool set = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  // A non-fatal check, so that a missing locale still reaches the two restoring calls below
  // instead of leaving the process in the changed locale.
  EXPECT_TRUE(set) << "the test command makes the locale de_DE.UTF-8";
  if (set) RunCases(dir_);
  std::setlocale(LC_ALL, previousC.c_str());
  std::locale::global(previous);
}

TEST_F(ConfigFile, TheFilesFolderBecomesTheCurrentDirectory) {
  std::filesystem::create_directory(dir_.Path() / "cfg");
  const std::string path = dir_.Write("cfg/tessel.cfg", "numRows = 2");
  TesselConfig config;
  ASSERT_TRUE(LoadConfigFile(config, xstring(path.c_str()), true));
  // canonical resolves symbolic links, as the system does when reporting the current directory; a
  // plain comparison could fail where the temporary folder is reached through a link.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir_.Path() / "cfg"));
}

TEST_F(ConfigFile, AMissingFileStopsOnlyWhenItWasNamed) {
  const std::string missing = dir_ / "none.cfg";
  {
    // The block ends this recorder before the next one is made, so the second load is judged by
    // its own boxes alone.
    TesselConfig config;
    BoxRecorder boxes;
    test::TraceCapture trace;
    EXPECT_FALSE(LoadConfigFile(config, xstring(missing.c_str()), true));
    // A file that can't be opened has its own box title and no line number, unlike an error within
    // the text.
    EXPECT_EQ(boxes.boxes,
              (std::vector<ShownBox>{{"Error: Couldn't open config file " + missing, "Error running Tessel", true}}));
    EXPECT_NE(trace.Text().find("Error: Couldn't open config file " + missing + "\n"), std::string::npos);
  }
  TesselConfig config;
  BoxRecorder boxes;
  // With false as the last argument the file is optional: its absence counts as success, shows no
  // box and leaves the start-up defaults.
  EXPECT_TRUE(LoadConfigFile(config, xstring(missing.c_str()), false));
  EXPECT_TRUE(boxes.boxes.empty());
  ExpectStartUpDefaults(config);
  // Has to come before the load of empty.cfg below, which makes dir_ the current directory.
  EXPECT_EQ(std::filesystem::current_path(), previousDir_);
  // Without a file, the user's id and the users' exported ones lie beside
  // the store in the data folder, not in whatever folder the program was
  // started from; a file's own relative defaults lie beside the file.
  EXPECT_EQ(Str(config.userid), Str(GetAppDataFolder()) + "/Quolvex/OrvoTessel/tessel.uid");
  EXPECT_EQ(Str(config.usersFolder), Str(GetAppDataFolder()) + "/Quolvex/OrvoTessel/users");
  TesselConfig read;
  ASSERT_TRUE(LoadConfigFile(read, xstring(dir_.Write("empty.cfg", "").c_str()), true));
  EXPECT_EQ(Str(read.userid), "tessel.uid");
  EXPECT_EQ(Str(read.usersFolder), "users");
}

TEST_F(ConfigFile, TheRandomIconIsAnyFileButThumbsDb) {
  const std::filesystem::path icons = dir_.Path() / "icons";
  // Makes both levels at once. The inner folder is there to show that a directory entry is never
  // picked as an icon.
  std::filesystem::create_directories(icons / "folder");
  const xstring folder(icons.c_str());
  IsaacRandom random;

  // Missing, then holding only Thumbs.db and a folder: nothing picked.
  xstring icon("built-in");
  EXPECT_FALSE(PickRandomIcon(random, icon, xstring((dir_ / "nowhere").c_str())));
  dir_.Write("icons/Thumbs.db", "x");
  EXPECT_FALSE(PickRandomIcon(random, icon, folder));
  // Neither failed pick may touch the name passed in, so a caller keeps its built-in icon.
  EXPECT_EQ(Str(icon), "built-in");

  dir_.Write("icons/a.png", "a");
  dir_.Write("icons/b.png", "b");
  std::set<std::string> picked;
  // Fixed seeds give the same picks on every run. Forty are ample for two files: with even odds,
  // the chance of missing either one would be 2 in 2^40.
  for (uint32 seed = 0; seed < 40; ++seed) {
    random.Seed(seed, 0, 0, 0);
    ASSERT_TRUE(PickRandomIcon(random, icon, folder));
    picked.insert(Str(icon));
  }
  // Equality of the sets shows both that each image can be picked and that Thumbs.db and the
  // folder never were; the picks are full paths, not bare file names.
  EXPECT_EQ(picked, (std::set<std::string>{(icons / "a.png").string(), (icons / "b.png").string()}));
}

}  // namespace
}  // namespace orvo
