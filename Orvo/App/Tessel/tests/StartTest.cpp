// Starting and closing the application context over a folder of its own:
// the configurations it refuses, the local database it makes, reopens and
// refuses (each refusal in its own words, the file left as it was), the
// product's folder made on a fresh machine, the Online command, the standard
// controls made by name once started, and the modules registered and shut
// down once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Tessel/shell/AppContext.h"
#include "Tessel/shell/AppModules.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/world/Environment.h"
#include "Tessel/shell/Toolkit.h"
#include "TesselTesting.h"
#include "ovControls/OvControlsModule.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/buttons/RadioButton.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateRadioButton.h"
#include "ovModel/gen/PAppVersionInfo.h"
#include "ovModel/gen/PMargins.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ObjectSpace.h"
#include "ovObject/OvObjectModule.h"
#include "ovObject/ThreadState.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/PSpace.h"
#include "ovLss/LssFormat.h"
#include "ovPersistStore/PersistStore.h"
#include "ovPersistStore/ThreadPSpace.h"
#include "ovTessel/gen/MChat.h"
#include "ovUtils/testing/LoopbackListener.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/gen/FindViewFactory.h"
#include "tcp/EndPoint.h"

namespace orvo {
namespace {

using test::BoxRecorder;
using test::FileBytes;
using test::ShownBox;
using test::Str;
using test::TempDir;

// Runs f under a Transaction lock of the store's space `name` (made when
// the store is new), then closes both.
template <class F>
void EditStoreSpace(const std::string& path, const char* name, EOpenMode mode, F&& f) {
  PersistStore* store = OpenPersistStore(path.c_str(), mode, PersistStoreSettings());
  PSpace* space = OpenPSpace(store, name, store->CreatedNew() ? OM_CREATE_NEW : OM_OPEN_EXISTING, nullptr);
  {
    PSpaceSwitch onPSpace(space);
    CSpaceSwitch onCSpace(space->GetCSpace());
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      f();
    }
    space->Close();
  }
  store->Close();
}

PAppVersionInfo* VersionRoot() {
  return static_cast<PAppVersionInfo*>(AsIObject(GetPSpaceRoot("AppVersion")).Object);
}

class StartTest : public test::ShellTypes {
 protected:
  TesselConfig Config() { return test::MasterConfigIn(dir_); }
  std::string StorePath() const { return dir_ / "tessel.js"; }

  // Starts a context with the configuration and closes it again; answers
  // what Start answered.
  bool StartAndClose(const TesselConfig& config) {
    AppContext context;
    context.Config() = config;
    return context.Start();
  }

  TempDir dir_;
};

TEST_F(StartTest, NeitherCreatingNorConnectingStopsBeforeAnyFile) {
  TesselConfig config = Config();
  config.create = false;
  BoxRecorder boxes;
  EXPECT_FALSE(StartAndClose(config));
  EXPECT_EQ(boxes.boxes,
            (std::vector<ShownBox>{{"Must connect as client if not creating tessel", "Error in config file", false}}));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
}

TEST_F(StartTest, ANewStoreGetsItsVersionRootAndAReopenedOneChangesOnlyItsLastOpening) {
  PAppVersionInfo_model first;
  {
    test::TraceCapture trace;
    AppContext context;
    context.Config() = Config();
    ASSERT_TRUE(context.Start());
    EXPECT_NE(trace.Text().find("Creating store " + StorePath() + "\n"), std::string::npos);
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    first = VersionRoot()->GetModel();
    EXPECT_EQ(Str(first.AppName), "OrvoTessel");
    EXPECT_EQ(std::memcmp(&first.AppId, &kApplicationId, 16), 0);
    EXPECT_NE(first.FirstOpenTime.m_ticks, 0);
    EXPECT_EQ(first.FirstOpenTime.m_ticks, first.LastOpenTime.m_ticks);
    EXPECT_EQ(first.FirstOpenVersion, (MVersion{0, 31, 0, 0}));
    EXPECT_EQ(first.LastOpenVersion, (MVersion{0, 31, 0, 0}));
  }
  test::TraceCapture trace;
  AppContext context;
  context.Config() = Config();
  ASSERT_TRUE(context.Start());
  const std::string text = trace.Text();
  for (const std::string& line : {"Opening existing store " + StorePath() + "\n", "Store: " + StorePath() + "\n",
                                 std::string("  first opened : "), std::string("  last  opened : ")})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_NE(text.find("with version MVersion(0,31,0,0)\n"), std::string::npos);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  const PAppVersionInfo_model& again = VersionRoot()->GetModel();
  EXPECT_EQ(again.AppName, first.AppName);
  EXPECT_EQ(again.AppId, first.AppId);
  EXPECT_EQ(again.FirstOpenTime.m_ticks, first.FirstOpenTime.m_ticks);
  EXPECT_EQ(again.FirstOpenVersion, first.FirstOpenVersion);
  EXPECT_GT(again.LastOpenTime.m_ticks, first.LastOpenTime.m_ticks);
  EXPECT_EQ(again.LastOpenVersion, (MVersion{0, 31, 0, 0}));
}

// Databases that are not this program's, or damaged, are refused without a
// change.
TEST_F(StartTest, ADatabaseOfAnotherKindIsRefusedInItsOwnWordsAndLeftAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const TesselConfig& config, const std::string& path)> make;
    ShownBox box;
  };
  const std::vector<Case> cases = {
      {"another application id",
       [&](const TesselConfig& config, const std::string& path) {
         ASSERT_TRUE(StartAndClose(config));
         EditStoreSpace(path, kPSpaceName, OM_OPEN_EXISTING, [] { VersionRoot()->SetAppId(MGuid{1, 2}); });
       },
       {"??? Unexpected OrvoTessel AppId.  The local database is corupt", "Error in in local database", false}},
      {"another product name",
       [&](const TesselConfig& config, const std::string& path) {
         ASSERT_TRUE(StartAndClose(config));
         EditStoreSpace(path, kPSpaceName, OM_OPEN_EXISTING, [] { VersionRoot()->SetAppName(xstring("OrvoTesselX")); });
       },
       {"??? Unexpected OrvoTessel AppId.  The local database is corupt", "Error in in local database", false}},
      {"no version root",
       [](const TesselConfig&, const std::string& path) {
         EditStoreSpace(path, kPSpaceName, OM_CREATE_ALWAYS,
                        [] { AddPSpaceRoot("Other", test::NewModel<PMargins>()->AsIPersistable()); });
       },
       {"The local database is incompatible with OrvoTessel version 0.31 and must be manually deleted",
        "Error in local database", false}},
      {"no space of the program",
       [](const TesselConfig&, const std::string& path) {
         EditStoreSpace(path, "Other", OM_CREATE_ALWAYS,
                        [] { AddPSpaceRoot("Other", test::NewModel<PMargins>()->AsIPersistable()); });
       },
       {"", "Error in local database", false}},
      {"a store of the program without its data set",
       [&](const TesselConfig& config, const std::string& path) {
         ASSERT_TRUE(StartAndClose(config));
         EditStoreSpace(path, kPSpaceName, OM_OPEN_EXISTING, [] { ASSERT_TRUE(RemovePSpaceRoot(kWorkingSetName)); });
       },
       {"The local database @ holds no data set: a new one is made only in a new database. Move it elsewhere, then "
        "start again to make a new one",
        "Error in local database", true}},
      {"a store cut short in the segment of its check point",
       [&](const TesselConfig& config, const std::string& path) {
         ASSERT_TRUE(StartAndClose(config));
         std::filesystem::resize_file(path, 0x10000 + 700);
       },
       {"The local database @ is damaged (LSS is corrupt : The file is 66236 bytes long, a length the store never "
        "gives it: it was cut short): move it elsewhere, then start again to make a new one",
        "Error in local database", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TesselConfig config = test::MasterConfigIn(dir);
    const std::string path = dir / "tessel.js";
    c.make(config, path);
    ShownBox expected = c.box;
    if (expected.text.empty()) expected.text = "The database " + path + " is not a OrvoTessel database file";
    if (const size_t at = expected.text.find('@'); at != std::string::npos) expected.text.replace(at, 1, path);
    const std::string before = FileBytes(path);
    ASSERT_FALSE(before.empty());
    BoxRecorder boxes;
    EXPECT_FALSE(StartAndClose(config));
    EXPECT_EQ(boxes.boxes, std::vector<ShownBox>{expected});
    EXPECT_TRUE(FileBytes(path) == before) << "the database changed";
  }
}

// One byte changed (XOR 0x73) in the program's store, closed in order or
// as a crash leaves it (the file taken while the program ran, once all it
// had written was durable): the next start opens it with everything it
// held (the first opening's time, the home room, and after the crash what
// the crashed run wrote), telling the trace what it mended, or refuses it
// in a box and leaves it byte for byte as it was. It never starts a new
// data set in it.
TEST_F(StartTest, AStoreWithOneDamagedByteOpensWholeOrIsRefusedAsItWas) {
  for (const bool crash : {false, true}) {
    SCOPED_TRACE(crash ? "crashed" : "closed in order");
    TempDir dir;
    const TesselConfig config = test::MasterConfigIn(dir);
    const std::string path = dir / "tessel.js";
    int64 firstOpened = 0;
    TRoomId home;
    {
      AppContext context;
      context.Config() = config;
      ASSERT_TRUE(context.Start());
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      firstOpened = VersionRoot()->GetModel().FirstOpenTime.m_ticks;
      home = context.GetArena()->GetHomeRoomId(context.GetUserId());
    }
    std::string made = FileBytes(path);
    if (crash) {
      AppContext context;
      context.Config() = config;
      ASSERT_TRUE(context.Start());
      {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        ASSERT_TRUE(AddPSpaceRoot("Mark", test::NewModel<PMargins>()->AsIPersistable()));
      }
      context.GetStore()->WriteAllDirtyObjectsToLss(true);
      made = FileBytes(path);
    }
    const RootBlock rb =
        DecodeRootBlock(reinterpret_cast<const octet*>(made.data()), static_cast<int64>(made.size()), kSectorSize);
    ASSERT_TRUE(rb.divisionA.valid && rb.divisionB.valid);
    const int64 newer = DivisionFileOffset(rb.current);
    const int64 older = DivisionFileOffset(rb.current == EDivision::A ? EDivision::B : EDivision::A);
    const SegmentLocation cp = rb.body.lastCheckPoint;
    ASSERT_GT(cp.offset, kSectorSize);
    const struct {
      const char* name;
      int64 at;
      bool opens;
      bool mended;  // the trace names the file and what was mended
    } cases[] = {
        {"header: magic", 3, false, false},
        {"header: graceful-shutdown mark", kRootHeaderHalfSize, true, true},
        {"newer division: unused bytes", newer + 20000, true, true},
        {"newer division: begin marker", newer + 12, true, true},  // the log shows what it held
        {"older division: unused bytes", older + 20000, true, false},
        {"log: before the check point in its segment", SegmentFileOffset(cp.segId, rb.header.segmentSize) + 40, false,
         false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::string damaged = made;
      damaged[static_cast<std::size_t>(c.at)] ^= 0x73;
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << damaged;
      }
      test::TraceCapture trace;
      BoxRecorder boxes;
      AppContext context;
      context.Config() = config;
      const bool started = context.Start();
      EXPECT_EQ(started, c.opens) << trace.Text();
      EXPECT_EQ(trace.Text().find("Creating store"), std::string::npos);
      EXPECT_EQ(trace.Text().find("Store " + path + ": ") != std::string::npos, c.mended) << trace.Text();
      if (!started) {
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text.rfind("The local database " + path + " is damaged (", 0), 0u)
            << boxes.boxes[0].text;
        EXPECT_TRUE(FileBytes(path) == damaged) << "the refused store changed";
        continue;
      }
      EXPECT_TRUE(boxes.boxes.empty());
      CSpaceLock lock(ECSpaceLockMode::Exclusive);
      EXPECT_EQ(VersionRoot()->GetModel().FirstOpenTime.m_ticks, firstOpened);
      EXPECT_TRUE(context.GetArena()->GetHomeRoomId(context.GetUserId()) == home);
      EXPECT_EQ(static_cast<bool>(GetPSpaceRoot("Mark")), crash);
    }
  }
}

// A store file the system will not open is named with the system's reason;
// one that another program holds open (the program started twice on one
// data folder) says so.
TEST_F(StartTest, AStoreTheSystemRefusesIsNamedWithTheReason) {
  struct Case {
    const char* name;
    std::function<int()> make;  // answers a descriptor to close afterwards, or -1
    std::string reason;
    std::string traced;
  };
  const std::vector<Case> cases = {
      {"a folder",
       [this] {
         std::filesystem::create_directory(StorePath());
         return -1;
       },
       "Is a directory", "Is a directory"},
      {"a store another program has open",
       [this] {
         EXPECT_TRUE(StartAndClose(Config()));
         // The other program's hold: an open file with its lock.
         const int fd = ::open(StorePath().c_str(), O_RDWR | O_CLOEXEC);
         EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
         return fd;
       },
       "another program has it open", "Device or resource busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(StorePath());
    const int held = c.make();
    const std::string before = std::filesystem::is_regular_file(StorePath()) ? FileBytes(StorePath()) : "";
    test::TraceCapture trace;
    BoxRecorder boxes;
    EXPECT_FALSE(StartAndClose(Config()));
    EXPECT_EQ(boxes.boxes, (std::vector<ShownBox>{{"Couldn't open the local database " + StorePath() + ": " + c.reason,
                                                   "Error in local database", true}}));
    EXPECT_NE(trace.Text().find("Error opening store " + StorePath() + " : File error (" + StorePath() + ") : " +
                                c.traced + "\n"),
              std::string::npos)
        << trace.Text();
    if (held >= 0) {
      EXPECT_TRUE(FileBytes(StorePath()) == before) << "the store changed";
      ::close(held);
    }
  }
}

// On a fresh machine the product's folder under the application data
// folder does not exist: it is made, for its owner only, whether the store
// or the user's id is the first file to lie in it; both are the owner's
// alone, whatever the process's umask.
TEST_F(StartTest, TheProductsFolderIsMadeForTheDefaultStoreAndIdPrivately) {
  const xstring previous = GetAppDataFolder();
  const mode_t previousMask = ::umask(022);
  for (const bool idFirst : {false, true}) {
    SCOPED_TRACE(idFirst ? "the id made first" : "the store made first");
    const std::filesystem::path data = dir_.Path() / (idFirst ? "id" : "store") / ".local/share";
    SetAppDataFolder(xstring(data.c_str()));
    TesselConfig config = Config();
    config.lss = GetProductDataFolder() + xstring("/tessel.js");
    config.userid = GetProductDataFolder() + xstring("/tessel.uid");
    if (!idFirst) config.userid = xstring((dir_ / "tessel.uid").c_str());
    EXPECT_TRUE(StartAndClose(config));
    const std::filesystem::path product = data / "Quolvex/OrvoTessel";
    for (const auto& [path, mode] : {std::pair{product, 0700u}, std::pair{product / "tessel.js", 0600u},
                                     std::pair{std::filesystem::path(Str(config.userid)), 0600u}}) {
      struct stat s {};
      ASSERT_EQ(::stat(path.c_str(), &s), 0) << path;
      EXPECT_EQ(s.st_mode & 0777, mode) << path;
    }
  }
  ::umask(previousMask);
  SetAppDataFolder(previous);
}

TEST_F(StartTest, TheStartLeavesTheBrowserAtTheIntroAndTheArenaWithAHomeRoom) {
  AppContext context;
  context.Config() = Config();
  ASSERT_TRUE(context.Start());
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(Str(context.GetBrowser()->GetAddress()), "intro");
  EXPECT_EQ(context.GetBrowser()->GetHistory().Count(), 0);
  ASSERT_NE(context.GetArena(), nullptr);
  EXPECT_NE(context.GetArena()->GetHomeRoom(context.GetUserId()), nullptr);
  EXPECT_GE(context.GetWorkingSet()->HistoryBufferSize(), 1);
  EXPECT_TRUE(context.GetWorkingSet()->IsCustodian());
  EXPECT_EQ(context.GetServerEndPoint(), nullptr);
  EXPECT_EQ(context.GetClientEndPoint(), nullptr);
}

// The home room's puzzle takes the picture the configuration named; one
// that named none (the first run's) looks for no picture under the
// built-in name: the puzzle takes the installed picture, and nothing is
// traced about a picture.
TEST_F(StartTest, TheHomePuzzleLooksOnlyForAPictureTheConfigurationNamed) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "a picture named" : "no picture named");
    TempDir dir;
    TesselConfig config = test::MasterConfigIn(dir);
    // A host: its home room is seeded with a puzzle.
    config.listen = true;
    config.listenPort = 0;
    const std::string missing = dir / "missing.jpg";
    if (named) {
      config.image = xstring(missing.c_str());
      config.imageIsNamed = true;
    }
    test::TraceCapture trace;
    AppContext context;
    context.Config() = config;
    ASSERT_TRUE(context.Start());
    const std::string text = trace.Text();
    EXPECT_EQ(text.find("Couldn't read the tessel image " + missing + ": ") != std::string::npos, named) << text;
    EXPECT_EQ(text.find("image.jpg"), std::string::npos) << text;
    CSpaceLock lock(ECSpaceLockMode::Exclusive);
    MTessel* puzzle = nullptr;
    Room* home = context.GetArena()->GetHomeRoom(context.GetUserId());
    ASSERT_NE(home, nullptr);
    for (const auto& child : test::VecOf(home->GetRoomModel()->GetRootActivity().Deref())->GetActivities()) {
      const ptr<IPersistable> activity = child->GetActivity().Deref();
      if (AsIObject(activity).GetReflectedClass() == &MTessel::InitReflectedClass())
        puzzle = static_cast<MTessel*>(activity.Object);
    }
    ASSERT_NE(puzzle, nullptr);
    EXPECT_EQ(puzzle->GetImage_Size(), (MPoint2i{1024, 768})) << "the installed picture";
  }
}

// A master without network: the Online command does nothing. A listening
// master: it goes off line and on line again, telling every open room.
TEST_F(StartTest, TheOnlineCommandTakesTheListeningEndPointOffAndOnLine) {
  {
    AppContext quiet;
    quiet.Config() = Config();
    ASSERT_TRUE(quiet.Start());
    quiet.ToggleOnline();
    EXPECT_FALSE(quiet.IsOnline());
  }
  AppContext context;
  context.Config() = Config();
  context.Config().listen = true;
  context.Config().listenPort = 0;
  ASSERT_TRUE(context.Start());
  ASSERT_NE(context.GetServerEndPoint(), nullptr);
  MChat* events = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    events = test::AddEventsLog(*context.GetArena()->GetHomeRoom(context.GetUserId()));
  }
  context.ToggleOnline();
  EXPECT_EQ(context.GetServerEndPoint(), nullptr);
  EXPECT_FALSE(context.IsOnline());
  context.ToggleOnline();
  EXPECT_NE(context.GetServerEndPoint(), nullptr);
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  EXPECT_EQ(test::MessageTexts(*events), (std::vector<std::string>{"server going offline", "server going online"}));
}

// A port another socket holds: the reason is told; without windows the
// start stops, with windows the box of a failed start tells it too (the
// address, the port, the system's reason) and the start goes on off line,
// as the Online command does when it cannot listen either.
TEST_F(StartTest, APortThatIsTakenIsToldWithItsReason) {
  const test::LoopbackListener holder;
  TesselConfig config = Config();
  config.listen = true;
  config.listenPort = holder.Port();
  const std::string told =
      "Couldn't listen on 127.0.0.1 port " + std::to_string(config.listenPort) + ": Address already in use";
  const ShownBox box{told + "\n\nTessel goes on without listening: nobody else can join this arena.",
                     "Error running Tessel", true};
  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "with windows" : "without windows");
    SetHaveWindows(windows);
    BoxRecorder boxes;
    test::TraceCapture trace;
    AppContext context;
    context.Config() = config;
    EXPECT_EQ(context.Start(), windows);
    EXPECT_EQ(context.GetServerEndPoint(), nullptr);
    EXPECT_NE(trace.Text().find(told + "\n"), std::string::npos) << trace.Text();
    EXPECT_EQ(boxes.boxes, windows ? std::vector<ShownBox>{box} : std::vector<ShownBox>{});
    if (!windows) continue;
    context.ToggleOnline();
    EXPECT_EQ(context.GetServerEndPoint(), nullptr);
    EXPECT_EQ(boxes.boxes, (std::vector<ShownBox>{box, box})) << "the Online command could not listen either";
  }
  SetHaveWindows(false);
}

// A two-state model with fixed answers, enough for a control to be made.
class FixedChoice final : public ViewModelBaseMixin<IObjectBaseMixin<FixedChoice>> {
 public:
  static FixedChoice* Make() {
    auto* m = new FixedChoice;
    RegisterGcObject(m->AsIObject());
    return m;
  }
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<FixedChoice, IBoolViewModel, IRadioButtonModel>(this, i);
  }
  bool IsEnabled() { return true; }
  bool GetState() { return false; }
  xstring GetLabel() { return xstring("choice"); }
  void OnStateChanged(bool) {}
};

// The registry installed by the start holds the standard controls, which
// the create functions make by their names; the context's close uninstalls
// it.
TEST_F(StartTest, TheStartInstallsTheStandardControlsRegistry) {
  {
    AppContext context;
    context.Config() = Config();
    ASSERT_TRUE(context.Start());
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    FixedChoice* model = FixedChoice::Make();
    const ptr<IView> box = CreateCheckBox(gen::InterfaceOf<IBoolViewModel>(model));
    const ptr<IView> radio = CreateRadioButton(gen::InterfaceOf<IRadioButtonModel>(model));
    ASSERT_TRUE(box);
    ASSERT_TRUE(radio);
    EXPECT_EQ(box.Table, (&gen::kTable<IView, CheckBox>));
    EXPECT_EQ(radio.Table, (&gen::kTable<IView, RadioButton>));
    EXPECT_TRUE(FindViewFactory("CheckBox"));
    EXPECT_TRUE(FindViewFactory("RadioButton"));
  }
  test::TraceCapture trace;
  EXPECT_FALSE(FindViewFactory("CheckBox"));
}

using StartDeathTest = StartTest;

TEST_F(StartDeathTest, ModulesAreRegisteredAndShutDownOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RegisterAllModules();
        const size_t classes = GetTesselModule().GetClassRegistry().size();
        const size_t controls = GetOvControlsModule().GetClassRegistry().size();
        if (controls == 0) std::exit(5);
        RegisterAllModules();
        if (GetTesselModule().GetClassRegistry().size() != classes) std::exit(2);
        if (GetOvControlsModule().GetClassRegistry().size() != controls) std::exit(6);
        if (GetTheThreadPool() == nullptr) std::exit(3);
        ExitAllModules();
        if (GetTheThreadPool() != nullptr) std::exit(4);
        ExitAllModules();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvo
