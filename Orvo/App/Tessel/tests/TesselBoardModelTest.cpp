// The puzzle's view without a window: the status text (also under a locale
// with a decimal comma), the transform's scale, Tab on the stack, the
// puzzle's activity and its settings tabs, and the completion sounds played
// in turn.
#include <gtest/gtest.h>

#include <boost/locale.hpp>

#include <chrono>
#include <clocale>
#include <fstream>
#include <locale>

#include "PuzzleSite.h"
#include "TesselTesting.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselSounds.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/puzzle/TesselViewModels.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovView/SoundOutput.h"

namespace orvo::test {
namespace {

// Ann's puzzle in her home room and an unlinked board.
class TesselBoardModel : public PuzzleSite {
 protected:
  void SetUp() override {
    PuzzleSite::SetUp();
    if (HasFatalFailure()) return;
    InTransaction([&] {
      view_ = TesselView::Make(app_);
      app_->SetView(view_);
    });
  }

  // Ann's record with her joins counted, and the joins in the model.
  void TwoJoins() {
    InTransaction([&] {
      MTesselUser* record = CreateTesselUser(model_, arena_->GetUsers()->GetLocalUser());
      record->SetNumPiecesConnected(2);
      app_->SetUserRecord(record);
      SetPieceJoinedOnRight(model_, 0, true);
      SetPieceJoinedOnRight(model_, 1, true);
    });
  }
  // The text, and the operation count it should show (the arena of these
  // tests has no application context: no working set is counted).
  std::string Text(std::string* operations = nullptr) {
    return InTransaction([&] {
      if (operations)
        *operations = std::to_string(app_->GetMachine() ? app_->GetMachine()->HistoryBufferSize() : int64{0});
      StringTextWriter w;
      ScoresText(w, *app_);
      return Str(w.ToXString());
    });
  }
};

TEST_F(TesselBoardModel, TheStatusTextOfAPuzzleAfterTwoJoins) {
  TwoJoins();
  const auto want = [](const std::string& operations) {
    return "Network connections: 0\n\nOperations: " + operations +
           "\n\nImage dimensions: 1024x768\nPieces: 120 (10x12)\nPieces to connect: 117\nScore: 2\n\nAnn has "
           "connected 2 pieces";
  };
  std::string operations;
  std::string text = Text(&operations);
  EXPECT_EQ(text, want(operations));
  // The same under a locale whose decimal separator is a comma.
  const std::locale previous = std::locale::global(boost::locale::generator()("de_DE.UTF-8"));
  const std::string previousC = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  text = Text(&operations);
  EXPECT_EQ(text, want(operations));
  std::setlocale(LC_ALL, previousC.c_str());
  std::locale::global(previous);
}

TEST_F(TesselBoardModel, UsersWithoutJoinsOrAccountsAreLeftOutAndACompletePuzzleHasNoneToConnect) {
  TwoJoins();
  InTransaction([&] {
    // Bob has a record but no joins; a peer's entry names nobody.
    auto* bob = NewModel<MTesselUser>();
    bob->SetUserId(Id(2));
    gen::AssignMapEntry(MTessel::ModelPath_TesselUsers(), model_->GetTesselUsers(), Id(7), cref<MTesselUser>(bob),
                        model_->AsIObject());
    // Every piece joined: one group.
    for (int32 i = 0; i < 120; ++i) {
      if (i % 12 != 11) SetPieceJoinedOnRight(model_, i, true);
      if (i < 108) SetPieceJoinedOnBottom(model_, i, true);
    }
  });
  const std::string text = Text();
  EXPECT_NE(text.find("Pieces to connect: 0\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("has connected 0"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nAnn has connected 2 pieces"), std::string::npos) << text;
  // An empty picture.
  InTransaction([&] { model_->SetImage_Size(MPoint2i{0, 0}); });
  EXPECT_NE(Text().find("Image dimensions: 0x0\n"), std::string::npos);
}

TEST_F(TesselBoardModel, TabTogglesTheStatusTextAndOtherKeysGoOn) {
  auto* stack = InTransaction([&] {
    auto* s = new TesselViewStackModel(app_);
    RegisterGcObject(s->AsIObject());
    AddGcRoot(s->AsIObject());
    return s;
  });
  WindowsKeyEvent tab;
  tab.stroke = EKeyStroke::KeyDown;
  tab.keyCode = 9;
  WindowsKeyEvent up = tab;
  up.stroke = EKeyStroke::KeyUp;
  WindowsKeyEvent other = tab;
  other.keyCode = 'A';
  InTransaction([&] {
    EXPECT_FALSE(stack->GetShowScores());
    EXPECT_FALSE(stack->GetChildView(0)) << "hidden";
    EXPECT_TRUE(stack->OnKey(tab));
    EXPECT_TRUE(stack->GetShowScores());
    EXPECT_FALSE(stack->OnKey(up));
    EXPECT_FALSE(stack->OnKey(other));
    EXPECT_TRUE(stack->OnKey(tab));
    EXPECT_FALSE(stack->GetShowScores());
    EXPECT_EQ(stack->GetNumChildren(), 2);
    const MJustify text = stack->GetChildJustification(0), board = stack->GetChildJustification(1);
    EXPECT_EQ(text.Horiz, EHorizJustification::Right);
    EXPECT_EQ(text.Vert, EVertJustification::Bottom);
    EXPECT_EQ(board.Horiz, EHorizJustification::Stretch);
    EXPECT_EQ(board.Vert, EVertJustification::Stretch);
    RemoveGcRoot(stack->AsIObject());
  });
}

TEST(TesselBoardScale, TheDesktopFillsTheLargestBoxOfItsShape) {
  struct Case {
    float64 aspect;
    Point2d ambient;
    float64 scale;
    Point2d want;
  };
  const Case cases[] = {
      {0.5625, {800, 600}, 1, {800, 450}},   // fills the width, 150 pixels of height left
      {0.5625, {800, 300}, 1, {533.33333333333337, 300}},  // fills the height
      {0.5625, {800, 600}, 2, {1600, 900}},
      {2.0, {400, 400}, 1, {200, 400}},
  };
  for (const Case& c : cases) {
    const Point2d got = FitBoardScale(c.aspect, c.ambient, c.scale);
    EXPECT_NEAR(got.x, c.want.x, 1e-9) << c.aspect << " " << c.ambient.x << "x" << c.ambient.y;
    EXPECT_NEAR(got.y, c.want.y, 1e-9) << c.aspect << " " << c.ambient.x << "x" << c.ambient.y;
  }
}

TEST_F(TesselBoardModel, ThePuzzleIsAnActivityWithFourSettingsTabs) {
  InTransaction([&] {
    MActivity* node = CreateMActivity(pref<IPersistable>(model_->AsIPersistable()), xstring("T"));
    const ptr<IActivity> activity = FindActivityModel(*node);
    ASSERT_TRUE(activity);
    Activity* a = Activity::Make(room_, node, activity);
    EXPECT_FALSE(activity.HasChildActivities());
    EXPECT_TRUE(activity.EnableChatOverlay(*a));
    EXPECT_EQ(activity.GetNumStabs(*a), 4);
    std::vector<std::string> names;
    for (int64 i = -1; i <= 4; ++i) names.push_back(Str(activity.GetStabName(*a, i)));
    EXPECT_EQ(names, (std::vector<std::string>{"", "Board", "Local", "Sounds", "Throw", ""}));
    TesselApp* app = TesselApp::Of(a->GetActivityMgr());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->GetTessel(), model_);
    EXPECT_EQ(app->GetSettings(), &GetTesselSettings(*arena_->GetUsers()->GetLocalUser()));
    EXPECT_EQ(app->GetScale(), 1);
    EXPECT_FALSE(app->GetEnableTesselImage());
  });
}

TEST(TesselSoundsTest, TheEndSoundsPlayInTurn) {
  TempDir dir;
  std::filesystem::create_directories(dir.Path() / "sounds/end");
  std::filesystem::create_directories(dir.Path() / "sounds/snap");
  const octet values[3] = {11, 22, 33};
  for (int i = 0; i < 3; ++i) {
    const std::vector<octet> wave = OneValueWave(values[i], 400 + 100 * i);
    dir.Write("sounds/end/" + std::to_string(i) + ".wav", std::string(wave.begin(), wave.end()));
  }
  TesselSounds sounds(xstring(dir.Path().c_str()));
  EXPECT_FALSE(sounds.localSnap.IsOk()) << "missing files leave sounds unloaded";
  EXPECT_TRUE(sounds.snapList.GetSounds().empty());
  ASSERT_EQ(sounds.endList.GetSounds().size(), 3u);
  // Each sound in turn, then the first again; the folder's order decides
  // which is first, so the values are compared as a rotation.
  std::vector<int> heard;
  for (int turn = 0; turn < 4; ++turn) {
    const std::string out = dir / ("out" + std::to_string(turn) + ".raw");
    SetSoundOutputDevice("file:FILE=" + out + ",FORMAT=raw");
    PlayNext(sounds.endList);
    ASSERT_TRUE(WaitForSoundsPlayed(std::chrono::milliseconds(60000)));
    const std::string bytes = FileBytes(out);
    ASSERT_FALSE(bytes.empty());
    heard.push_back(static_cast<unsigned char>(bytes[0]));
    EXPECT_EQ(bytes.find_first_not_of(bytes[0]), std::string::npos);
  }
  SetSoundOutputDevice("null");
  std::vector<int> first3(heard.begin(), heard.begin() + 3);
  std::sort(first3.begin(), first3.end());
  EXPECT_EQ(first3, (std::vector<int>{11, 22, 33}));
  EXPECT_EQ(heard[3], heard[0]) << "back to the first after the last";
  // An empty list plays nothing and stays at 0.
  SoundList empty;
  PlayNext(empty);
  EXPECT_EQ(empty.GetNextIndex(), 0);
}

}  // namespace
}  // namespace orvo::test
