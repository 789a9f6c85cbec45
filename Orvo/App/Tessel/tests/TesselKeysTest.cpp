// The board's keys without the window toolkit: the puzzle's view stack shown
// at 400 x 225 in a window core that only records, so the board has a window,
// an ambient size and the keyboard focus. The wheel and the page keys zoom,
// the arrows pan, Space shows the whole picture, the Ctrl keys reshape the
// desktop, make a new geometry once per hold, post the scores once, and send
// loose pieces away from the picture's area or to the home spot.
#include <gtest/gtest.h>

#include <wx/defs.h>

#include <cmath>
#include <string>
#include <vector>

#include "PuzzleSite.h"
#include "TesselTesting.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/puzzle/TesselViewModels.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/MouseEvent.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo::test {
namespace {

constexpr uint32 kCtrl = static_cast<uint32>(EKeyModfier::Ctrl);

// Ann's puzzle in her home room, which has an events log, its pieces in a
// loose grid along the desktop's top; its board shown and holding the
// keyboard focus.
class TesselKeys : public PuzzleSite {
 protected:
  TesselKeys() : PuzzleSite(/*eventsLog=*/true) {}
  void SetUp() override {
    PuzzleSite::SetUp();
    if (HasFatalFailure()) return;
    InTransaction([&] {
      const Point2d desktop = GetDesktopSize(*model_);
      for (int32 k = 0; k < 120; ++k)
        SetPiecePosition(model_, k,
                         RestingRecord(Point2d{(5 + 98.0 * (k % 30)) / desktop.x, (5 + 105.0 * (k / 30)) / desktop.y}));
    });
    host_.emplace();
    host_->Show(InTransaction([&] { return CreateTesselViewStack(app_); }), Box2d{0, 0, 400, 225});
    host_->Paint();
    // The board is created (its user's record made) at the end of an event.
    host_->Window().RunInEvent([] {});
    view_ = app_->GetView();
    ASSERT_NE(view_, nullptr);
    ASSERT_NE(view_->GetUserRecord(), nullptr);
    WindowsKeyEvent focus(EKeyEventType::TakeTheFocus);
    ASSERT_TRUE(InTransaction([&] { return view_->OnKey(focus); }));
  }
  void TearDown() override {
    host_.reset();
    PuzzleSite::TearDown();
  }

  // A key pressed (or released) on the board; whether it was handled.
  bool Key(int32 code, uint32 modifiers = 0, EKeyStroke stroke = EKeyStroke::KeyDown) {
    WindowsKeyEvent e;
    e.stroke = stroke;
    e.keyCode = code;
    e.modifiers = modifiers;
    return InTransaction([&] { return view_->OnKey(e); });
  }
  bool Wheel(int32 delta, Point2d at) {
    MouseEvent e;
    e.type = EMouseEventType::WHEEL;
    e.zDelta = delta;
    e.pos = at;
    return InTransaction([&] { return view_->OnMouseEvent(e); });
  }
  float64 Scale() {
    return InTransaction([&] { return app_->GetScale(); });
  }
  MPoint2d Translate() {
    return InTransaction([&] { return app_->GetTranslate(); });
  }
  // The scale at which a picture pixel is a screen pixel.
  float64 OneToOne() {
    return InTransaction([&] { return GetDesktopSize(*model_).x / view_->FittedSize().x; });
  }
  // Where the board shows a board point, in its parent's coordinates.
  Point2d Shown(Point2d p) {
    return InTransaction([&] {
      const Point2d fit = view_->FittedSize();
      const float64 s = app_->GetScale();
      const MPoint2d t = app_->GetTranslate();
      return Point2d{t.x + p.x * fit.x * s, t.y + p.y * fit.y * s};
    });
  }
  Point2d Target(int32 k) {
    return InTransaction([&] { return PositionOf(model_->GetPiecePositionsAt(k)); });
  }

  std::optional<ViewHost> host_;
};

TEST_F(TesselKeys, TheWheelStopsAtOneToOneThePageKeysGoOnToTwentyTimes) {
  const float64 v = OneToOne();
  ASSERT_GT(v, 2);
  // From the fitted desktop the wheel zooms in about the mouse, which keeps
  // its board point, and stops exactly at 1:1.
  const Point2d at{0.3, 0.4};
  const Point2d before = Shown(at);
  ASSERT_TRUE(Wheel(120, at));
  EXPECT_GT(Scale(), 1);
  EXPECT_NEAR(Shown(at).x, before.x, 1e-9);
  EXPECT_NEAR(Shown(at).y, before.y, 1e-9);
  for (int i = 0; i < 100 && Scale() < v; ++i) Wheel(120, at);
  EXPECT_EQ(Scale(), v);
  Wheel(120, at);
  EXPECT_EQ(Scale(), v);
  EXPECT_TRUE(Wheel(0, at));
  // The page keys go further, up to 20 times.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(Key(WXK_PAGEUP));
  EXPECT_DOUBLE_EQ(Scale(), 20 * v);
  // Above 1:1 the wheel zooms out and in again freely.
  Wheel(-120, at);
  EXPECT_LT(Scale(), 20 * v);
  Wheel(120, at);
  EXPECT_DOUBLE_EQ(Scale(), 20 * v);
  // Page Down about the view's centre, which stays where it is, down to
  // 0.01 of 1:1; Home fits the desktop again.
  const Point2d centreBoard = InTransaction([&] {
    const Point2d fit = view_->FittedSize();
    const MPoint2d t = app_->GetTranslate();
    return Point2d{(200 - t.x) / (fit.x * app_->GetScale()), (112.5 - t.y) / (fit.y * app_->GetScale())};
  });
  ASSERT_TRUE(Key(WXK_PAGEDOWN));
  EXPECT_NEAR(Shown(centreBoard).x, 200, 1e-6);
  EXPECT_NEAR(Shown(centreBoard).y, 112.5, 1e-6);
  for (int i = 0; i < 100; ++i) Key(WXK_PAGEDOWN);
  EXPECT_DOUBLE_EQ(Scale(), 0.01 * v);
  ASSERT_TRUE(Key(WXK_HOME));
  EXPECT_EQ(Scale(), 1);
  EXPECT_EQ(Translate(), (MPoint2d{0, 0}));
}

TEST_F(TesselKeys, ArrowsPanBy20PixelsSpaceShowsThePictureWhileHeldAndOtherKeysGoOn) {
  struct Case {
    int32 key;
    MPoint2d moved;
  };
  const Case cases[] = {{WXK_LEFT, {20, 0}}, {WXK_UP, {0, 20}}, {WXK_RIGHT, {-20, 0}}, {WXK_DOWN, {0, -20}}};
  for (const Case& c : cases) {
    const MPoint2d before = Translate();
    EXPECT_TRUE(Key(c.key));
    EXPECT_EQ(Translate(), (MPoint2d{before.x + c.moved.x, before.y + c.moved.y})) << c.key;
  }
  const auto shown = [&] { return InTransaction([&] { return app_->GetEnableTesselImage(); }); };
  EXPECT_TRUE(Key(WXK_SPACE));
  EXPECT_TRUE(shown());
  EXPECT_TRUE(Key(WXK_SPACE, kCtrl));
  EXPECT_TRUE(shown());
  EXPECT_TRUE(Key(WXK_SPACE, 0, EKeyStroke::KeyUp));
  EXPECT_FALSE(shown());
  // Keys not in the table, a release of another key, Tab (the stack's), a
  // letter without Ctrl: not the board's.
  EXPECT_FALSE(Key('Q', kCtrl));
  EXPECT_FALSE(Key(WXK_LEFT, 0, EKeyStroke::KeyUp));
  EXPECT_FALSE(Key(WXK_TAB));
  EXPECT_FALSE(Key('G'));
  EXPECT_TRUE(Key(WXK_HOME, kCtrl));
  // Without the keyboard focus every key goes on.
  WindowsKeyEvent lose(EKeyEventType::OnLoseViewFocus);
  EXPECT_TRUE(InTransaction([&] { return view_->OnKey(lose); }));
  const MPoint2d before = Translate();
  EXPECT_FALSE(Key(WXK_LEFT));
  EXPECT_FALSE(Key(WXK_SPACE));
  EXPECT_EQ(Translate(), before);
}

TEST_F(TesselKeys, TheDesktopsShapeAndAreaStopAtTheirLimits) {
  TraceCapture trace;
  const auto aspect = [&] { return InTransaction([&] { return model_->GetTesselBoard_DesktopAspect(); }); };
  const auto area = [&] { return InTransaction([&] { return model_->GetTesselBoard_DesktopAreaFactor(); }); };
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(Key(',', kCtrl));
  EXPECT_GT(aspect(), 9.900990099009901);
  EXPECT_LE(aspect(), 10);
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(Key('.', kCtrl));
  EXPECT_LT(aspect(), 0.101);
  EXPECT_GE(aspect(), 0.1);
  // The view's own shape.
  ASSERT_TRUE(Key('/', kCtrl));
  EXPECT_DOUBLE_EQ(aspect(), 225.0 / 400);
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(Key(']', kCtrl));
  EXPECT_GT(area(), 9.900990099009901);
  EXPECT_LE(area(), 10);
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(Key('[', kCtrl));
  EXPECT_LT(area(), 1.01);
  EXPECT_GE(area(), 1);
  ASSERT_TRUE(Key('\\', kCtrl));
  EXPECT_EQ(area(), 2.5);
  const std::string text = trace.Text();
  EXPECT_NE(text.find("DesktopAspect = 0.5625\n"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("DesktopAreaFactor = 2.5\n"), std::string::npos);
}

TEST_F(TesselKeys, AHeldCtrlGPostsOnceAndChangesTheSeedEveryTimeAsCtrlSPostsTheScoresOnce) {
  const int32 seed = InTransaction([&] { return model_->GetRandomNumberSeed(); });
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Key('G', kCtrl));
  EXPECT_EQ(InTransaction([&] { return model_->GetRandomNumberSeed(); }), seed + 3);
  EXPECT_EQ(Events(), (std::vector<std::string>{"set new tessel geometry"}));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Key('S', kCtrl));
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_EQ(Events()[1], "Ann has connected 0 pieces\n");
  // A click in between: G posts again.
  MouseEvent click;
  click.type = EMouseEventType::RBUTTON_UP;
  click.pos = Point2d{0.5, 0.5};
  InTransaction([&] { view_->OnMouseEvent(click); });
  ASSERT_TRUE(Key('G', kCtrl));
  EXPECT_EQ(Events().size(), 3u);
  // Ctrl+J shows the own icon while dragging, and hides it again.
  ASSERT_TRUE(Key('J', kCtrl));
  EXPECT_TRUE(view_->showOwnIcon);
  ASSERT_TRUE(Key('J', kCtrl));
  EXPECT_FALSE(view_->showOwnIcon);
}

TEST_F(TesselKeys, CtrlXSendsLoosePiecesOverThePictureTowardsTheRim) {
  // Piece 0 centred on the desktop's centre, piece 1 just inside the
  // picture's area on its left; piece 2 stays in the grid above it.
  Point2d size0, size1;
  InTransaction([&] {
    const std::shared_ptr<const TesselGeom> geom = view_->GetGeom();
    const Point2d desktop = GetDesktopSize(*model_);
    size0 = Point2d{geom->PieceBoxes[0].w / desktop.x, geom->PieceBoxes[0].h / desktop.y};
    size1 = Point2d{geom->PieceBoxes[1].w / desktop.x, geom->PieceBoxes[1].h / desktop.y};
    SetPiecePosition(model_, 0, RestingRecord(Point2d{0.5 - size0.x / 2, 0.5 - size0.y / 2}));
    const float64 left = 0.5 - 1.05 * geom->Width / desktop.x / 2;
    SetPiecePosition(model_, 1, RestingRecord(Point2d{left - size1.x + 0.001, 0.5 - size1.y / 2}));
  });
  const Point2d grid2 = Target(2);
  ASSERT_TRUE(Key('X', kCtrl));
  // The centre has no ray: the free spot nearest (0, 0), on the left edge
  // just below the grid's pieces.
  const Point2d p0 = Target(0);
  EXPECT_EQ(p0.x, 0);
  EXPECT_GT(p0.y, 0.2);
  EXPECT_LT(p0.y, 0.3);
  // Piece 1 goes left, out of the picture's area.
  const Point2d p1 = Target(1);
  EXPECT_LT(p1.x, 0.06);
  EXPECT_NEAR(p1.y + size1.y / 2, 0.5, 0.1);
  EXPECT_EQ(Target(2), grid2);
}

TEST_F(TesselKeys, CtrlArrowsSendTheEdgePiecesHomeOnlyWithAHomeSpot) {
  std::vector<Point2d> before;
  for (int32 k = 0; k < 120; ++k) before.push_back(Target(k));
  ASSERT_TRUE(Key(WXK_LEFT, kCtrl));
  for (int32 k = 0; k < 120; ++k) EXPECT_EQ(Target(k), before[static_cast<std::size_t>(k)]) << k;
  InTransaction([&] { view_->GetUserRecord()->SetHomePos(MPoint2d{0.5, 0.8}); });
  ASSERT_TRUE(Key(WXK_LEFT, kCtrl));
  for (int32 k = 0; k < 120; ++k) {
    const bool edge = k % 12 == 0;
    const Point2d p = Target(k);
    if (edge) {
      EXPECT_NEAR(p.x, 0.5, 0.2) << k;
      EXPECT_NEAR(p.y, 0.8, 0.2) << k;
    } else {
      EXPECT_EQ(p, before[static_cast<std::size_t>(k)]) << k;
    }
  }
}

}  // namespace
}  // namespace orvo::test
