// Users: the user-id file, the local user made the first time it is seen,
// its default settings, and the id files exported for every known user.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Tessel/world/UserIdFile.h"
#include "TesselTesting.h"
#include "ovImage/MagickImage.h"
#include "ovImage/tests/ImageTestUtil.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovTessel/gen/MChatOverlaySettings.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserAccounts.h"
#include "ovTessel/gen/MUserSettings.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo {
namespace {

using test::HookCall;
using test::Id;
using test::Str;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string IdBytes(const TUserId& id) { return std::string(reinterpret_cast<const char*>(&id), 16); }

const std::string kHeader("\x29\x78\x4F\x1E\x01\x00\x00\x00", 8);

using UserIdFileTest = test::TesselTypes;

TEST_F(UserIdFileTest, TheFileIsTheMagicTheVersionAndTheId) {
  test::TempDir dir;
  const TUserId id = Id(0x1122334455667788);
  const std::string path = dir / "tessel.uid";
  ASSERT_TRUE(WriteUserIdFile(xstring(path.c_str()), id));
  EXPECT_EQ(ReadAll(path), kHeader + IdBytes(id));

  // What a file holds decides whether its id is read; a file that is not
  // read is replaced by one with a new id.
  struct Case {
    const char* what;
    std::string bytes;
    bool read;
  };
  const Case cases[] = {
      {"the 24 bytes", kHeader + IdBytes(id), true},
      {"later bytes ignored", kHeader + IdBytes(id) + "more", true},
      {"10 id bytes", kHeader + IdBytes(id).substr(0, 10), false},
      {"another magic", std::string("\x29\x78\x4F\x1F\x01\x00\x00\x00", 8) + IdBytes(id), false},
      {"another version", std::string("\x29\x78\x4F\x1E\x02\x00\x00\x00", 8) + IdBytes(id), false},
      {"no file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = dir / "case.uid";
    std::filesystem::remove(file);
    if (*c.what != 'n') dir.Write("case.uid", c.bytes);
    test::TraceCapture trace;
    TUserId read = Id(99);
    EXPECT_EQ(ReadUserIdFile(xstring(file.c_str()), read), c.read);
    EXPECT_EQ(read, c.read ? id : Id(99));
    if (!c.read) {
      // A missing file is a first start's, no error.
      EXPECT_EQ(trace.Text().find("Error reading " + file) != std::string::npos, *c.what != 'n') << trace.Text();
    }

    test::NumberedIdentifiers ids(0x500);
    TUserId loaded;
    LoadOrCreateUserId(xstring(file.c_str()), loaded);
    if (c.read) {
      EXPECT_EQ(loaded, id);
      EXPECT_EQ(ReadAll(file), c.bytes) << "a file that was read stays as it was";
    } else {
      Guid made;
      made.Data1 = 0x501;
      EXPECT_EQ(std::memcmp(&loaded, &made, 16), 0) << "a new id";
      EXPECT_EQ(ReadAll(file), kHeader + IdBytes(loaded)) << "the file rewritten";
    }
  }
}

// File names for users' names, which any peer may set: only plain bytes,
// no path, cut at 64 bytes.
TEST_F(UserIdFileTest, ExportedNamesKeepOnlyPlainBytes) {
  const std::pair<std::string, std::string> names[] = {
      {"Ann Lee_2.x-y", "Ann Lee_2.x-y"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a/b\\c", "a_b_c"},
      {"", "_"},
      {".", "_"},
      {"..", "_"},
      {"Zo\xC3\xAB", "Zo__"},
      {std::string(100, 'x'), std::string(64, 'x')},
  };
  for (const auto& [name, stem] : names) EXPECT_EQ(Str(UserIdFileStem(xstring(name.c_str()))), stem) << name;
}

class UsersTest : public test::TesselSite {
 protected:
  // An account named `name` under the id, at the site.
  void Account(MUserAccounts& accounts, uint64 n, const char* name) {
    TesselConfig config = ConfigOf(name, true);
    CreateMUser(config, MagickImage(), ColourRGBA{0, 0, 0, 1}, Id(n), accounts);
  }
};

// CreateMUser's writes, in order, each recorded: the user's id, name and
// settings (whose own two links come first), its icon object's bytes, the
// icon's reference and size, its colour, then its entry in the accounts.
TEST_F(UsersTest, ANewUserIsWrittenFieldByFieldThenEntered) {
  MagickImage icon;
  const test::Bytes png = test::MakeZeroPng(2, 3, 8);
  ASSERT_TRUE(DecodeImageFromBytes(icon, png.data(), png.size()));
  MUser* user = nullptr;
  MUserAccounts* accounts = nullptr;
  InTransaction([&] {
    accounts = test::NewModel<MUserAccounts>();
    spy_->calls.clear();
    user = CreateMUser(ConfigOf("Ann", true), icon, ColourRGBA{0.5f, 0, 0, 1}, Id(3), *accounts);
  });
  Locked([&] {
    MUserSettings* settings = user->GetUserSettings().Deref();
    MImageRodObject* image = user->GetIconImage().Ref.Deref();
    Path entry = Path::MakeIndex(0);
    const MGuid id = Id(3);
    entry.Append(&id, 16);
    const std::vector<HookCall> expected = {
        {"BeforeAssign", user, Path::MakeIndex(0)},       {"BeforeAssign", user, Path::MakeIndex(1)},
        {"BeforeAssign", settings, Path::MakeIndex(0)},   {"BeforeAssign", settings, Path::MakeIndex(1)},
        {"BeforeAssign", user, Path::MakeIndex(2)},       {"BeforeAssign", image, Path::MakeIndex(0)},
        {"BeforeAssign", user, Path::MakeIndices({3, 1})}, {"BeforeAssign", user, Path::MakeIndices({3, 0})},
        {"BeforeAssign", user, Path::MakeIndex(4)},       {"BeforeAssign", accounts, entry},
    };
    EXPECT_EQ(spy_->Of("BeforeAssign"), expected);
    EXPECT_EQ(user->GetUserId(), Id(3));
    EXPECT_EQ(Str(user->GetName()), "Ann");
    EXPECT_TRUE(user->GetIconImage().Size == (MPoint2i{2, 3}));
    EXPECT_TRUE(user->GetColour() == RGBAToHSLA(ColourRGBA{0.5f, 0, 0, 1}));
    ASSERT_NE(accounts->GetMap().Find(Id(3)), nullptr);
    EXPECT_EQ(accounts->GetMap().Find(Id(3))->Get(), user);
  });
}

TEST_F(UsersTest, NewSettingsHoldTheirDefaults) {
  Locked([&] {
    MUserSettings* settings = CreateMUserSettings();
    auto* user = test::NewModel<MUser>();
    EXPECT_THROW(GetTesselSettings(*user), DerefNullPrefException);
    user->SetUserSettings(cref<MUserSettings>(settings));
    MUserTesselSettings& t = GetTesselSettings(*user);
    EXPECT_EQ(&t, settings->GetTesselSettings().Get());
    EXPECT_TRUE(t.GetMouseOnlyTestBoundingBoxOfPiece());
    EXPECT_EQ(t.GetAcceleratePiecesMode(), EAnimationMode::AccelThenDecel);
    EXPECT_EQ(t.GetCurvatureFactor(), 0.0);
    EXPECT_EQ(t.GetDiagonalDesktopAnimationTime(), 3.0);
    const MThrowPieceSettings& throwing = t.GetThrowPiece();
    EXPECT_FALSE(throwing.Enable);
    EXPECT_EQ(throwing.MeasureExitVelocityTime, 0.04);
    EXPECT_EQ(throwing.MeasureExitCurvatureTime, 0.25);
    EXPECT_EQ(throwing.MinSpeed, 100.0);
    EXPECT_EQ(throwing.FlightTime, 1.5);
    EXPECT_EQ(throwing.Gamma, 1.0);
    EXPECT_EQ(throwing.CurveFactor1, 5.0);
    EXPECT_EQ(throwing.CurveFactor2, 5.0);
    const MTesselSoundSettings& sound = t.GetSoundSettings();
    EXPECT_TRUE(sound.EnableLocalSnapSounds);
    EXPECT_TRUE(sound.EnableRemoteSnapSounds);
    EXPECT_FALSE(sound.EnableSpecialSnapSounds);
    EXPECT_EQ(sound.ConnectsPerSpecialSound, 100);
    EXPECT_FALSE(sound.EnableCompletedTesselSounds);
    MChatOverlaySettings* chat = settings->GetChatSettings().Get();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->GetFontSize(), 16);
  });
}

// The first start of a user makes it, with a colour of the table; a second
// start finds it as it was.
TEST_F(UsersTest, TheLocalUserIsMadeOnceWithAColourOfTheTable) {
  Arena* arena = InitArena(Id(5), "Eve");
  ASSERT_NE(arena, nullptr);
  Locked([&] {
    MUser* user = arena->GetUsers()->GetLocalUser();
    EXPECT_EQ(Str(user->GetName()), "Eve");
    EXPECT_TRUE(user->GetIconImage().Size == (MPoint2i{0, 0})) << "no icon configured";
    const ColourRGBA table[] = {{0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.3f, 0, 0, 1},   {0, 0.3f, 0, 1},
                                {0, 0, 0.3f, 1},          {0.3f, 0.3f, 0, 1},    {0, 0.3f, 0.3f, 1}, {0.3f, 0, 0.3f, 1},
                                {0.5f, 0, 0, 1},          {0, 0.5f, 0, 1},       {0, 0, 0.5f, 1},    {0.5f, 0.5f, 0, 1},
                                {0, 0.5f, 0.5f, 1},       {0.5f, 0, 0.5f, 1}};
    bool found = false;
    for (const ColourRGBA& c : table) found |= user->GetColour() == RGBAToHSLA(c);
    EXPECT_TRUE(found);
  });
  MUser* first = Locked([&] { return arena->GetUsers()->GetLocalUser(); });
  Arena* again = InitArena(Id(5), "Other name");
  Locked([&] {
    EXPECT_EQ(again->GetUsers()->GetLocalUser(), first);
    EXPECT_EQ(Str(first->GetName()), "Eve");
  });
}

// Players on one machine named after its login name are told apart: each
// later one takes the name with the next number, and keeps it at its next
// start; a name the configuration gave is taken as it is.
TEST_F(UsersTest, ALoginNameThatIsTakenGetsANumber) {
  const auto login = [](const char* name) {
    TesselConfig config = ConfigOf(name, true);
    config.userIsLoginName = true;
    return config;
  };
  const struct {
    uint64 id;
    TesselConfig config;
    const char* name;
  } starts[] = {{1, login("pat"), "pat"},         {2, login("pat"), "pat 2"}, {3, login("pat"), "pat 3"},
                {2, login("pat"), "pat 2"},       {4, ConfigOf("pat", true), "pat"},
                {5, login("pat 2"), "pat 2 2"},   {6, login("sam"), "sam"}};
  for (const auto& start : starts) {
    Arena* arena = InitArena(Id(start.id), start.config);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(Locked([&] { return Str(arena->GetUsers()->GetLocalUser()->GetName()); }), start.name) << start.id;
  }
}

TEST_F(UsersTest, AnIconThatCannotBeReadStopsTheStart) {
  test::TraceCapture trace;
  TesselConfig config = ConfigOf("Ann", true);
  config.icon = xstring((users_ / "missing.png").c_str());
  const bool started = InTransaction([&] {
    Arena* arena = Arena::Make();
    AddGcRoot(arena->AsIObject());
    return arena->Init(nullptr, config, *site_->machine, Id(1), xstring(users_.Path().string().c_str()));
  });
  EXPECT_FALSE(started);
  EXPECT_NE(trace.Text().find("Error loading image: "), std::string::npos) << trace.Text();
}

// The folder of the exported files is made, for its owner alone, when a
// start finds none.
TEST_F(UsersTest, TheExportsFolderIsMadeWhenMissing) {
  MUserAccounts* accounts = InTransaction([&] {
    auto* a = test::NewModel<MUserAccounts>();
    Account(*a, 3, "N");
    return a;
  });
  const std::string folder = users_ / "users";
  test::TraceCapture trace;
  Locked([&] { ExportUserIdFiles(*accounts, xstring(folder.c_str())); });
  EXPECT_EQ(ReadAll(folder + "/N.uid"), kHeader + IdBytes(Id(3)));
  EXPECT_EQ(trace.Text().find("Error writing"), std::string::npos) << trace.Text();
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Two accounts named N and one named M give N.uid, N1.uid (the later N in
// key order) and M.uid; a file that cannot be written, or would be written
// through a link, is traced and skipped; files are the owner's alone.
TEST_F(UsersTest, EveryUsersIdFileIsExported) {
  test::TempDir outside;
  const std::string victim = outside.Write("victim", "keep");
  std::filesystem::create_directory(users_ / "M.uid");
  std::filesystem::create_symlink(victim, users_ / "O.uid");
  MUserAccounts* accounts = InTransaction([&] {
    auto* a = test::NewModel<MUserAccounts>();
    Account(*a, 9, "N");
    Account(*a, 2, "N");
    Account(*a, 4, "M");
    Account(*a, 6, "O");
    Account(*a, 7, "P");
    return a;
  });
  test::TraceCapture trace;
  Locked([&] { ExportUserIdFiles(*accounts, xstring(users_.Path().string().c_str())); });
  EXPECT_EQ(ReadAll(users_ / "N.uid"), kHeader + IdBytes(Id(2)));
  EXPECT_EQ(ReadAll(users_ / "N1.uid"), kHeader + IdBytes(Id(9)));
  EXPECT_EQ(ReadAll(users_ / "P.uid"), kHeader + IdBytes(Id(7))) << "the walk goes on";
  EXPECT_EQ(ReadAll(victim), "keep");
  const std::string text = trace.Text();
  EXPECT_NE(text.find("Error writing " + (users_ / "M.uid")), std::string::npos) << text;
  EXPECT_NE(text.find("Error writing " + (users_ / "O.uid")), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat((users_ / "N.uid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder that is a link is not followed either.
  const std::string linked = outside / "linked";
  std::filesystem::create_directory_symlink(users_.Path(), linked);
  test::TraceCapture again;
  Locked([&] { ExportUserIdFiles(*accounts, xstring(linked.c_str())); });
  EXPECT_NE(again.Text().find("Error writing " + linked + "/N.uid"), std::string::npos) << again.Text();
}

// An entry of the accounts whose user has not arrived (a joiner that has
// applied the first of several deltas of a long history, or a peer's entry
// to nothing) is passed over: the other users' files are written, and the
// names taken are those of the users there are.
TEST_F(UsersTest, AnAccountWhoseUserIsMissingIsPassedOver) {
  MUserAccounts* accounts = InTransaction([&] {
    auto* a = test::NewModel<MUserAccounts>();
    Account(*a, 2, "N");
    Account(*a, 7, "P");
    const OID there = GetOid(a->AsIPersistable());
    cref<MUser> missing;
    static_cast<PrefBase&>(missing) = PrefBase(OID{there.low + 100000, there.high});
    gen::AssignMapEntry(MUserAccounts::ModelPath_Map(), a->GetModel().Map, Id(4), missing, a->AsIObject());
    return a;
  });
  test::TraceCapture trace;
  EXPECT_NO_THROW(Locked([&] { ExportUserIdFiles(*accounts, xstring(users_.Path().string().c_str())); }));
  EXPECT_EQ(ReadAll(users_ / "N.uid"), kHeader + IdBytes(Id(2)));
  EXPECT_EQ(ReadAll(users_ / "P.uid"), kHeader + IdBytes(Id(7)));
  EXPECT_EQ(Locked([&] { return Str(UnusedUserName(xstring("P"), *accounts)); }), "P 2");
}

}  // namespace
}  // namespace orvo
