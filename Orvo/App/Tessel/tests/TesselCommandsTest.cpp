// The puzzle's commands without a window: the piece counts offered, where
// Ctrl+X sends a piece, a new picture or backdrop image stored as two
// recorded writes, a new piece grid, a new layout, every user's icons
// cleared, and the actions menu's items.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "PuzzleSite.h"
#include "TesselTesting.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/tests/BoardSite.h"
#include "ovImage/MagickImage.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"

namespace orvo::test {
namespace {

TEST(PieceCountChoices, RowsFollowThePicturesShapeAndTheNearestCountIsPreselected) {
  struct Case {
    MPoint2i size;
    std::vector<std::string> labels;  // the first, third and last
  };
  const Case cases[] = {
      {{1024, 768}, {"4 (2 x 2)", "12 (3 x 4)", "5002 (61 x 82)"}},
      // 3:2: round(sqrt(2 * 12 / 3)) = 3 rows.
      {{1500, 1000}, {"4 (2 x 2)", "12 (3 x 4)", "5046 (58 x 87)"}},
      // No size: as 1024 x 768.
      {{0, 0}, {"4 (2 x 2)", "12 (3 x 4)", "5002 (61 x 82)"}},
      {{-5, 768}, {"4 (2 x 2)", "12 (3 x 4)", "5002 (61 x 82)"}},
      // So wide that every count rounds to no row: one row.
      {{100000, 1}, {"4 (1 x 4)", "12 (1 x 12)", "5000 (1 x 5000)"}},
  };
  for (const Case& c : cases) {
    const std::vector<PieceCountChoice> choices = PieceCountChoices(c.size);
    ASSERT_EQ(choices.size(), 19u);
    EXPECT_EQ(Str(choices[0].label), c.labels[0]) << c.size.x;
    EXPECT_EQ(Str(choices[2].label), c.labels[1]) << c.size.x;
    EXPECT_EQ(Str(choices[18].label), c.labels[2]) << c.size.x;
  }
  const std::vector<PieceCountChoice> choices = PieceCountChoices(MPoint2i{1024, 768});
  // 10 x 12: 108 lies 12 from 120, 154 (11 x 14) 34.
  EXPECT_EQ(Str(choices[NearestPieceCountChoice(choices, 10, 12)].label), "108 (9 x 12)");
  EXPECT_EQ(Str(choices[NearestPieceCountChoice(choices, 3, 4)].label), "12 (3 x 4)");
  // Between 4 and 6 pieces the first of the two nearest wins.
  EXPECT_EQ(NearestPieceCountChoice(choices, 1, 5), 0);
}

TEST(GhostAreaExit, TheRayFromTheCentreMeetsTheMarginLinesOrGivesTheCorner) {
  constexpr float64 m = 0.04999999999999999;
  struct Case {
    Point2d k, want;
  };
  const Case cases[] = {
      {{0.4, 0.5}, {m, 0.5}},        // left: on the x-edge
      {{0.6, 0.55}, {0.95, 0.725}},  // right, a little down
      {{0.45, 0.1}, {0.44375, m}},   // steeply up: the x-edge point lies far above, the y-edge point
      {{0.55, 0.9}, {0.55625, 0.95}},  // steeply down
      {{0.5, 0.7}, {0.5, 0.95}},     // straight down
      {{0.5, 0.3}, {0.5, m}},        // straight up
      {{0.5, 0.5}, {0, 0}},          // the centre itself: no ray
  };
  for (const Case& c : cases) {
    const Point2d got = GhostAreaExit(c.k);
    EXPECT_NEAR(got.x, c.want.x, 1e-12) << c.k.x << ", " << c.k.y;
    EXPECT_NEAR(got.y, c.want.y, 1e-12) << c.k.x << ", " << c.k.y;
  }
}

TEST(BackdropColourStart, ChannelsAreTruncatedBytesAndTheCustomColoursSixteenGreys) {
  struct Case {
    ColourRGBA colour;
    std::array<uint8, 4> want;
  };
  const float32 nan = std::numeric_limits<float32>::quiet_NaN();
  const Case cases[] = {
      {{0.3f, 0.61f, 0.9f, 0.5f}, {76, 155, 229, 127}},  // 76.5, 155.55, 229.5, 127.5: the integer parts
      {{0, 1, 0.999f, 1}, {0, 255, 254, 255}},
      // A peer's colour out of range or not a number clamps.
      {{-2, 7, nan, 1}, {0, 255, 0, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(GetBackdropColourStart(c.colour).rgba, c.want) << c.colour.R;
  const std::array<uint8, 16> greys = GetBackdropColourStart(ColourRGBA{}).greys;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(greys[static_cast<std::size_t>(i)], 16 * i);
}

// Ann's puzzle with an events log in her home room, laid out, and an
// unlinked board.
class TesselCommands : public PuzzleSite {
 protected:
  TesselCommands() : PuzzleSite(/*eventsLog=*/true) {}
  void SetUp() override {
    PuzzleSite::SetUp();
    if (HasFatalFailure()) return;
    InTransaction([&] {
      TesselGeom geom;
      ComputeTesselGeom(*model_, geom);
      LayoutPieces(model_, geom, 0.0);
      view_ = TesselView::Make(app_);
      app_->SetView(view_);
    });
  }

  std::vector<Point2d> Positions() {
    return InTransaction([&] {
      std::vector<Point2d> p;
      for (const TesselPiecePosition& r : model_->GetPiecePositions()) p.push_back(PositionOf(r));
      return p;
    });
  }
  // The fields of the puzzle assigned since the spy was cleared, in order
  // (each reported before and after, a reference also as itself).
  std::vector<Path> Assigned() {
    std::vector<Path> paths;
    for (const HookCall& c : spy_->calls)
      if (c.object == model_ && (c.slot == "BeforeAssign" || c.slot == "AssignPref") &&
          (paths.empty() || !(paths.back() == c.path)))
        paths.push_back(c.path);
    return paths;
  }
};

TEST_F(TesselCommands, ANewPictureIsItsReferenceThenItsSizeAndThePiecesStayWhereTheyAre) {
  const std::vector<Point2d> before = Positions();
  MagickImage picture = BoardPicture(300, 200);
  picture.Image().magick("PNG");
  spy_->calls.clear();
  ASSERT_TRUE(InTransaction([&] { return SetTesselImage(picture, model_); }));
  EXPECT_EQ(Assigned(), (std::vector<Path>{MTessel::ModelPath_Image_Ref(), MTessel::ModelPath_Image_Size()}));
  EXPECT_EQ(Positions(), before);
  InTransaction([&] {
    EXPECT_EQ(model_->GetImage_Size(), (MPoint2i{300, 200}));
    const ptr<IPersistable> object = DerefPref(model_->GetImage_Ref());
    MagickImage stored;
    ASSERT_TRUE(DecodeImageFromBytes(stored, static_cast<MImageRodObject*>(object.Object)->GetImg().Bytes));
    EXPECT_EQ(stored.Width(), 300);
    EXPECT_EQ(stored.Height(), 200);
  });
  // The backdrop's image the same way, at its own paths.
  spy_->calls.clear();
  ASSERT_TRUE(InTransaction([&] { return SetBackdropImage(picture, model_); }));
  EXPECT_EQ(Assigned(), (std::vector<Path>{MTessel::ModelPath_TesselBoard_Backdrop_Image_Ref(),
                                           MTessel::ModelPath_TesselBoard_Backdrop_Image_Size()}));
  // An empty image stores nothing.
  spy_->calls.clear();
  EXPECT_FALSE(InTransaction([&] { return SetTesselImage(MagickImage(), model_); }));
  EXPECT_FALSE(InTransaction([&] { return SetBackdropImage(MagickImage(), model_); }));
  EXPECT_TRUE(Assigned().empty());
  EXPECT_TRUE(Events().empty());
}

TEST_F(TesselCommands, ANewSizeIsRowsColumnsAndSeedThenANewLayoutAndOneLine) {
  const std::vector<Point2d> before = Positions();
  InTransaction([&] {
    MTesselUser* ann = CreateTesselUser(model_, arena_->GetUsers()->GetLocalUser());
    ann->SetNumPiecesConnected(7);
    model_->SetRandomNumberSeed(41);
  });
  spy_->calls.clear();
  InTransaction([&] { SetTesselSize(*view_, 3, 4); });
  const std::vector<Path> assigned = Assigned();
  ASSERT_GE(assigned.size(), 3u);
  EXPECT_EQ(std::vector<Path>(assigned.begin(), assigned.begin() + 3),
            (std::vector<Path>{MTessel::ModelPath_NumRows(), MTessel::ModelPath_NumCols(),
                               MTessel::ModelPath_RandomNumberSeed()}));
  InTransaction([&] {
    EXPECT_EQ(model_->GetNumRows(), 3);
    EXPECT_EQ(model_->GetNumCols(), 4);
    EXPECT_EQ(model_->GetRandomNumberSeed(), 42);
    EXPECT_EQ(model_->GetTesselUsers().Find(Id(1))->Deref()->GetNumPiecesConnected(), 0);
  });
  // Laid out anew (the array keeps its length; the first 12 are the pieces).
  const std::vector<Point2d> after = Positions();
  EXPECT_NE(std::vector<Point2d>(after.begin(), after.begin() + 12),
            std::vector<Point2d>(before.begin(), before.begin() + 12));
  EXPECT_EQ(Events(), (std::vector<std::string>{"set new tessel with 12 pieces"}));
  // The seed wraps at the end of its range.
  EXPECT_EQ(NextTesselSeed(0x7fffffff), -0x7fffffff - 1);
}

TEST_F(TesselCommands, RandomPositionsPostTheirLineAndLayThePiecesOutAgain) {
  const std::vector<Point2d> before = Positions();
  InTransaction([&] { SetRandomPiecePositions(*view_, 1.0); });
  EXPECT_EQ(Events(), (std::vector<std::string>{"set random piece positions"}));
  EXPECT_NE(Positions(), before);
  // A room without an events log: the change is made, nothing is posted.
  InTransaction([&] {
    MActivityVec* root = VecOf(room_->GetRoomModel()->GetRootActivity().Deref());
    root->EraseFromActivities(0, root->GetModel().Activities.Count());
  });
  const std::vector<Point2d> local = Positions();
  InTransaction([&] { SetRandomPiecePositions(*view_, 0.0); });
  EXPECT_NE(Positions(), local);
  EXPECT_EQ(Events().size(), 1u);
}

TEST_F(TesselCommands, RemovingTheIconsForgetsEveryUsersDragHomeAndCursorButNotTheirCounts) {
  MTesselUser *ann = nullptr, *bob = nullptr;
  InTransaction([&] {
    ann = CreateTesselUser(model_, arena_->GetUsers()->GetLocalUser());
    bob = NewModel<MTesselUser>();
    bob->SetUserId(Id(2));
    gen::AssignMapEntry(MTessel::ModelPath_TesselUsers(), model_->GetTesselUsers(), Id(2), cref<MTesselUser>(bob),
                        model_->AsIObject());
    for (MTesselUser* r : {ann, bob}) {
      r->SetHomePos(MPoint2d{0.2, 0.3});
      r->SetCursorPos(MPoint2d{0.4, 0.5});
      r->SetPieceIndexBeingMoved(5);
      r->SetNumPiecesConnected(3);
    }
  });
  const ptr<IMenuModel> menu = InTransaction([&] { return TesselActionsMenuModel::Make(app_)->AsMenuModel(); });
  InTransaction([&] { menu.OnSelected(7); });
  InTransaction([&] {
    for (MTesselUser* r : {ann, bob}) {
      EXPECT_EQ(r->GetHomePos(), (MPoint2d{-1, -1}));
      EXPECT_EQ(r->GetCursorPos(), (MPoint2d{-1, -1}));
      EXPECT_EQ(r->GetPieceIndexBeingMoved(), -1);
      EXPECT_EQ(r->GetNumPiecesConnected(), 3);
    }
  });
}

TEST_F(TesselCommands, TheMenuHasEightItemsAndActsOnTheManagersBoardOnlyWhileItHasOne) {
  const ptr<IMenuModel> menu = InTransaction([&] { return TesselActionsMenuModel::Make(app_)->AsMenuModel(); });
  InTransaction([&] {
    EXPECT_EQ(menu.GetNumMenuItems(), 8);
    EXPECT_EQ(menu.GetNumColumns(), 1);
    std::vector<std::string> texts;
    for (int64 i = -1; i <= 8; ++i) texts.push_back(Str(menu.GetItemText(i)));
    EXPECT_EQ(texts, (std::vector<std::string>{"", "Centre View", "Shuffle tessel pieces...", "Set num pieces...",
                                               "Set tessel image...", "Set backdrop image...",
                                               "Set backdrop pattern...", "Set backdrop colour...",
                                               "Remove extraneous user icons", ""}));
    app_->SetScale(3);
    app_->SetTranslate(MPoint2d{5, 6});
    menu.OnSelected(-1);
    menu.OnSelected(8);
    EXPECT_EQ(app_->GetScale(), 3);
    // Without a board nothing happens.
    app_->SetView(nullptr);
    menu.OnSelected(0);
    EXPECT_EQ(app_->GetScale(), 3);
    app_->SetView(view_);
    menu.OnSelected(0);
    EXPECT_EQ(app_->GetScale(), 1);
    EXPECT_EQ(app_->GetTranslate(), (MPoint2d{0, 0}));
    // A board without a size has no 1:1 scale: a zoom changes nothing.
    ZoomBoard(*view_, Point2d{0.5, 0.5}, 2, true, 0.01, 20);
    EXPECT_EQ(app_->GetScale(), 1);
    EXPECT_EQ(app_->GetTranslate(), (MPoint2d{0, 0}));
  });
}

}  // namespace
}  // namespace orvo::test
