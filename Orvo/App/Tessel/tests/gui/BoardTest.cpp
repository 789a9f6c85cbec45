// The puzzle's board in a real window: a 10 x 12 puzzle of a generated
// 1024 x 768 picture at positions the test writes, shown through its view
// stack on a 400 x 225 canvas. The pieces' textures arrive from the thread
// pool; the board with every layer and the whole-picture mode are judged by
// goldens; the users' icon textures are shared, follow the icon and go when
// evicted; a board at rest paints nothing, and a glide paints until it ends;
// a piece dragged with the pointer rests where it was let go.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "Tessel/TesselModule.h"
#include "Tessel/puzzle/PieceAnimation.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/puzzle/TesselViewModels.h"
#include "Tessel/tests/BoardSite.h"
#include "guitest/GuiTest.h"
#include "guitest/Screenshot.h"
#include "ovControls/gen/RegisterStandardControls.h"
#include "ovModel/gen/MImageRodObject.h"
#include "ovObject/CSpaceLock.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUser.h"
#include "ovUtils/testing/TempDir.h"
#include "ovView/DrawingState.h"
#include "ovView/GLCanvasForView.h"
#include "ovView/Texture.h"
#include "ovView/gen/CreateViewFactoryRegistry.h"
#include "ovView/gen/IViewFactoryRegistry.h"
#include "ovView/gen/SetTheViewFactoryRegistry.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {
namespace board_test {

using guitest::PumpEventsUntil;
using guitest::PumpPendingEvents;

// The canvas has the desktop's shape (aspect 0.5625), so the board fills it.
constexpr int kWidth = 400;
constexpr int kHeight = 225;

// The board's clock, which only the test moves; it starts at second 0.
class TestClock {
 public:
  std::function<HPTime()> Fn() {
    return [this] { return HPTime{kStart + ticks_.load()}; };
  }
  void SetSeconds(float64 s) { ticks_ = static_cast<int64>(s * kTicksPerSecond); }

 private:
  static constexpr int64 kStart = int64{1} << 40;
  std::atomic<int64> ticks_{0};
};

class Board : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTesselModule(); }

  void SetUp() override {
    site_.emplace(users_.Path().string());
    app_ = site_->NewPuzzle(10, 12, 1024, 768, false);
    app_->boardClock = clock_.Fn();
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      registry_ = CreateViewFactoryRegistry();
      RegisterStandardControls(registry_);
      SetTheViewFactoryRegistry(registry_);
    }
    WriteScene();
    const wxPoint at = WindowPosition();
    frame_ = new wxFrame(nullptr, wxID_ANY, "board", at, wxSize(kWidth, kHeight));
    canvas_ = new wxGLCanvasForView(frame_, wxGLCanvasForView::kMainFrameAttributes);
    frame_->SetClientSize(kWidth, kHeight);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      stack_ = CreateTesselViewStack(app_);
      root_ = TestView::Make("root", nullptr, kWidth, kHeight);
      root_->AddChild(stack_, Box2d{0, 0, kWidth, kHeight});
      root_->draw = [this](TestView&) { DrawChildViewInRect(Box2d{0, 0, kWidth, kHeight}, stack_); };
      site_->users->SetRootView(root_->AsView());
      canvas_->SetRootView(root_->AsView(), {kWidth, kHeight});
    }
    ASSERT_TRUE(guitest::ShowAndWait(frame_));
    ASSERT_TRUE(PumpEventsUntil([&] { return root_->draws > 0 && View() != nullptr; }));
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      View()->SetSelectionRect(MBox2d{0.03, 0.7, 0.2, 0.24});
    }
  }
  void TearDown() override {
    if (frame_ != nullptr) {
      // As the browser's view does when it goes: the icon textures go
      // while their window exists.
      canvas_->RunInEvent([&] { site_->users->SetRootView({}); });
      canvas_->Hide();
      guitest::DestroyAndWait(frame_);
    }
    SetTheViewFactoryRegistry(nullptr);
    registry_ = nullptr;
    site_.reset();
  }

  virtual wxPoint WindowPosition() const { return wxPoint(guitest::kWindowX, guitest::kWindowY); }

  // The backdrop pattern tinted green and cream; the 120 pieces in five
  // rows of 24 along the desktop's top, above the ghost; Ann (the local
  // user) with a blue icon, a home and a cursor; Bob with a red icon, a
  // home and a cursor.
  void WriteScene() {
    MUser* bob = site_->NewUser(2, "Bob", IconPicture(24, 24, Bgro{30, 30, 200, 0}));
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MTessel* m = app_->GetTessel();
    m->SetTesselBoard_Backdrop_Image_Ref(cref<MImageRodObject>(NewImageObject(BackdropPattern())));
    m->SetTesselBoard_Backdrop_Image_Size(MPoint2i{256, 256});
    m->SetTesselBoard_Backdrop_Colour1(ColourHSL{0.33f, 0.5f, 0.2f});
    m->SetTesselBoard_Backdrop_Colour2(ColourHSLA{0.12f, 0.6f, 0.85f, 1});
    const Point2d desktop = GetDesktopSize(*m);
    for (int32 i = 0; i < 120; ++i)
      SetPiecePosition(m, i,
                       RestingRecord(Point2d{(40.0 + i % 24 * 118) / desktop.x, (20.0 + i / 24 * 86) / desktop.y}));
    MUser* ann = site_->users->GetLocalUser();
    MagickImage annIcon = IconPicture(24, 24, Bgro{200, 60, 30, 0});
    annIcon.Image().magick("PNG");
    SetUserIconImage(annIcon, *ann);
    MTesselUser* a = CreateTesselUser(m, ann);
    a->SetHomePos(MPoint2d{0.15, 0.45});
    a->SetCursorPos(MPoint2d{0.2, 0.6});
    MTesselUser* b = CreateTesselUser(m, bob);
    b->SetHomePos(MPoint2d{0.85, 0.72});
    b->SetCursorPos(MPoint2d{0.72, 0.88});
    bob_ = bob->GetUserId();
  }

  TesselView* View() { return app_->GetView(); }
  int32 Draws() { return View()->draws; }

  // The piece textures that have arrived.
  int32 Uploaded() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    int32 n = 0;
    for (const GLTextureId2& t : View()->Textures().PieceTextures()) n += t.rect.w > 0 && t.rect.h > 0;
    return n;
  }
  // Waits for one more piece at a time: a job that renders slowly on a
  // loaded machine takes what time it needs, and the wait fails only when
  // no piece has arrived for the wait's whole limit. The message then tells
  // a lost repaint (pieces published and waiting for a drawing) from a job
  // that stopped or is still rendering.
  void WaitForEveryPiece() {
    for (int32 seen = Uploaded(); seen < 120; seen = Uploaded())
      ASSERT_TRUE(PumpEventsUntil([&] { return Uploaded() > seen; })) << seen << " uploaded; " << JobState();
  }
  std::string JobState() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    PieceTextureJobs& t = View()->Textures();
    const ITaskExecuter* jobs = t.Executer();
    return std::to_string(t.PendingPieces().size()) + " published and waiting, " +
           std::to_string(t.PublishNode().CountDependentEdges()) + " readers of the publish node, " +
           std::to_string(jobs != nullptr ? jobs->GetNumPending() : -1) + " jobs queued or running";
  }
  // Pumps until the board has drawn again.
  void WaitForDraw() {
    const int32 before = Draws();
    ASSERT_TRUE(PumpEventsUntil([&] { return Draws() > before; }));
  }

  void ExpectGolden(const std::string& name, const guitest::GoldenJudgement& judgement) {
    canvas_->OnPaintInput();
    const guitest::RgbImage shot = guitest::ReadBackBuffer(0, 0, kWidth, kHeight, kHeight);
    EXPECT_EQ(guitest::CompareWithGolden(shot, std::string(ORVO_GOLDEN_DIR) + "/" + name + ".png", judgement), "")
        << name;
  }
  // The board with every layer: the budget is below a piece's area (about
  // 10 x 10 pixels) and Ann's own cursor must not show at all.
  void ExpectTheBoard() {
    ExpectGolden("board", {2, 40, {{"where Ann's own cursor would be", 68, 124, 24, 24, 0}}});
  }

  TempDir users_;
  std::optional<BoardSite> site_;
  TestClock clock_;
  TesselApp* app_ = nullptr;
  TUserId bob_;
  ptr<IViewFactoryRegistry> registry_;
  ptr<IView> stack_;
  TestView* root_ = nullptr;
  wxFrame* frame_ = nullptr;
  wxGLCanvasForView* canvas_ = nullptr;
};

TEST_F(Board, ThePiecesArriveFromThePoolAndTheBoardShowsEveryLayer) {
  WaitForEveryPiece();
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_TRUE(View()->Textures().PendingPieces().empty());
    EXPECT_EQ(View()->Textures().ShadowTextures().size(), 120u);
  }
  // The checker tinted green and cream, the ghost at 0.2, the pieces with
  // their shadows, the blue selection rectangle, Ann's home icon, Bob's
  // home and cursor icons; no cursor of Ann's.
  ExpectTheBoard();
}

TEST_F(Board, WhileTheWholePictureIsAskedForItIsAllThatShows) {
  WaitForEveryPiece();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    app_->SetEnableTesselImage(true);
  }
  WaitForDraw();
  // The picture fitted to the desktop's height, centred; nothing else.
  ExpectGolden("board-whole-picture", {2, 20, {}});
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    app_->SetEnableTesselImage(false);
  }
  WaitForDraw();
  ExpectTheBoard();
}

TEST_F(Board, EachUserHasOneIconTextureThatFollowsTheIconAndGoesWhenEvicted) {
  uint32 name = 0;
  ASSERT_TRUE(canvas_->RunInEvent([&] {
    const GLTextureId2& first = site_->users->GetIconTextureId(bob_);
    const GLTextureId2& second = site_->users->GetIconTextureId(bob_);
    EXPECT_EQ(&first, &second) << "one record for the user's callers";
    name = first.name;
    EXPECT_EQ(first.rect.w, 24);
    EXPECT_EQ(site_->users->GetNumIconTextures(), 2) << "Ann's and Bob's, made by the board";
  }));
  ASSERT_NE(name, 0u);

  // A new icon: the board draws again, and the same name holds the new
  // picture.
  const int32 before = Draws();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MagickImage icon = IconPicture(30, 18, Bgro{30, 200, 30, 0});
    icon.Image().magick("PNG");
    const cref<MUser>* bob = site_->users->GetAccounts()->GetMap().Find(bob_);
    ASSERT_NE(bob, nullptr);
    SetUserIconImage(icon, *bob->Deref());
  }
  ASSERT_TRUE(PumpEventsUntil([&] { return Draws() > before; }));
  ASSERT_TRUE(canvas_->RunInEvent([&] {
    const GLTextureId2& t = site_->users->GetIconTextureId(bob_);
    EXPECT_EQ(t.name, name);
    EXPECT_EQ(t.rect.w, 30);
    EXPECT_EQ(t.rect.h, 18);
  }));

  // Evicted: the entry goes and the name is deleted by the window.
  ASSERT_TRUE(canvas_->RunInEvent([&] {
    site_->users->GetIconTextureNode(bob_).Evict();
    EXPECT_EQ(site_->users->GetNumIconTextures(), 1);
    EXPECT_TRUE(glIsTexture(name)) << "deleted with the window's next pending work";
  }));
  ASSERT_TRUE(canvas_->RunInEvent([&] { EXPECT_FALSE(glIsTexture(name)); }));
  // The board still shows Bob: its next drawing makes a new entry.
  ASSERT_TRUE(PumpEventsUntil([&] { return site_->users->GetNumIconTextures() == 2; }));

  // Another root view: every icon texture of the old one's window goes.
  std::vector<uint32> names;
  ASSERT_TRUE(canvas_->RunInEvent([&] {
    for (const TUserId& id : {site_->users->GetLocalUser()->GetUserId(), bob_})
      names.push_back(site_->users->GetIconTextureId(id).name);
    site_->users->SetRootView({});
    EXPECT_EQ(site_->users->GetNumIconTextures(), 0);
  }));
  ASSERT_TRUE(canvas_->RunInEvent([&] {
    for (uint32 n : names) EXPECT_FALSE(glIsTexture(n)) << n;
  }));
}

// Where no other test's window covers this one: below the canvas's own
// repaint test in the bottom-right quarter of the screen.
class BoardRepaints : public Board {
 protected:
  wxPoint WindowPosition() const override {
    return wxPoint(guitest::kUncoveredWindowX, guitest::kUncoveredWindowY + 220);
  }
};

TEST_F(BoardRepaints, AtRestNothingPaintsAndAGlidePaintsUntilItEnds) {
  WaitForEveryPiece();
  for (int i = 0; i < 5; ++i) PumpPendingEvents();
  const int32 settled = Draws();
  for (int i = 0; i < 20; ++i) PumpPendingEvents();
  EXPECT_EQ(Draws(), settled) << "painted at rest";

  // Piece 0 glides for 2 s. The clock stands still: each tick of the
  // animation thread paints again while the movement lasts.
  const Point2d from{0.05, 0.4}, to{0.25, 0.4};
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TesselPiecePosition glide;
    glide.Mode = 1;  // constant speed
    glide.Pos = MPoint2d{to.x, to.y};
    glide.Duration = 2;
    glide.StartPos = MPoint2d{from.x, from.y};
    SetPiecePosition(app_->GetTessel(), 0, glide);
  }
  const int32 moving = Draws();
  ASSERT_TRUE(PumpEventsUntil([&] { return Draws() >= moving + 5; }));
  // Halfway.
  clock_.SetSeconds(1);
  WaitForDraw();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    bool animating = false;
    const Point2d p = View()->GetGroupPosition(0, View()->Animator().GetAnimationTime(), &animating);
    EXPECT_TRUE(animating);
    EXPECT_NEAR(p.x, 0.15, 1e-6);
  }
  // Over: one drawing at the target, then nothing.
  clock_.SetSeconds(3);
  const int32 ending = Draws();
  ASSERT_TRUE(PumpEventsUntil([&] { return Draws() > ending; }));
  for (int i = 0; i < 20; ++i) PumpPendingEvents();
  EXPECT_EQ(Draws(), ending + 1) << "painted after the glide ended";
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    bool animating = false;
    const Point2d p = View()->GetGroupPosition(0, View()->Animator().GetAnimationTime(), &animating);
    EXPECT_FALSE(animating);
    EXPECT_NEAR(p.x, to.x, 1e-6);
    EXPECT_NEAR(p.y, to.y, 1e-6);
  }
}

// In the seat's quarter of the screen: a piece dragged with the pointer
// through the X server.
class BoardSeat : public Board {
 protected:
  wxPoint WindowPosition() const override { return wxPoint(guitest::kSeatWindowX, guitest::kSeatWindowY); }
};

TEST_F(BoardSeat, APieceDraggedWithThePointerRestsWhereItWasLetGo) {
  WaitForEveryPiece();
  // Without a home spot (with one a click sends the piece there).
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    app_->GetUserRecord()->SetHomePos(MPoint2d{-1, -1});
  }
  // The board fills the canvas: a board point is a canvas point scaled by
  // the canvas's size. Piece 0 is pressed at its box's centre and let go
  // 60 pixels right of and 40 below it.
  const auto position = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const MPoint2d p = app_->GetTessel()->GetPiecePositionsAt(0).Pos;
    return Point2d{p.x, p.y};
  };
  const Point2d before = position();
  Point2d centre;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const Box2d& b = View()->GetGeom()->PieceBoxes[0];
    const Point2d desktop = GetDesktopSize(*app_->GetTessel());
    centre = Point2d{before.x + (b.w / 2) / desktop.x, before.y + (b.h / 2) / desktop.y};
  }
  const wxPoint from =
      canvas_->ClientToScreen(wxPoint(static_cast<int>(centre.x * kWidth), static_cast<int>(centre.y * kHeight)));
  const auto moved = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return app_->GetUserRecord()->GetPieceIndexBeingMoved();
  };
  wxUIActionSimulator sim;
  sim.MouseMove(from);
  sim.MouseDown();
  ASSERT_TRUE(PumpEventsUntil([&] { return moved() == 0; })) << "picked up";
  sim.MouseMove(from + wxPoint(30, 20));
  sim.MouseMove(from + wxPoint(60, 40));
  sim.MouseUp();
  ASSERT_TRUE(PumpEventsUntil([&] { return moved() == -1; })) << "dropped";
  const Point2d after = position();
  EXPECT_NEAR((after.x - before.x) * kWidth, 60, 0.5);
  EXPECT_NEAR((after.y - before.y) * kHeight, 40, 0.5);
  CSpaceLock lock(ECSpaceLockMode::SharedRead);
  EXPECT_FALSE(View()->IsDragging());
}

}  // namespace board_test
}  // namespace orvo::test
