// The board's mouse without a window: events in board coordinates reach a
// board of a 10 x 12 puzzle of a 1024 x 768 picture whose piece textures
// the test fills in (no upload), on a clock the test drives. Drops snap,
// lock and join; the counters, the snap sounds (heard by a spy), the events
// chat and the completion mark the progress; home spots, the selection
// rectangle, pans, flicks and groups joining in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <filesystem>
#include <optional>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "PuzzleSite.h"
#include "TesselTesting.h"
#include "Tessel/puzzle/PieceAnimation.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselDrag.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselSounds.h"
#include "Tessel/puzzle/TesselView.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserTesselSettings.h"
#include "ovView/MouseEvent.h"

namespace orvo::test {
namespace {

constexpr int32 kPieces = 120;
constexpr uint32 kShiftHeld = static_cast<uint32>(EKeyModfier::Shift);

Point2d Plus(Point2d a, Point2d b) { return Point2d{a.x + b.x, a.y + b.y}; }
Point2d Minus(Point2d a, Point2d b) { return Point2d{a.x - b.x, a.y - b.y}; }
std::vector<int32> Sorted(std::vector<int32> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Ann's board of a 10 x 12 puzzle in her home room, which has an events
// log; every piece has a texture record and lies in a loose grid along the
// desktop's top (the rest is free); the snap and end sounds
// come from the test's folders and are heard by a spy.
class TesselDragTest : public PuzzleSite {
 protected:
  TesselDragTest() : PuzzleSite(/*eventsLog=*/true) {}
  void SetUp() override {
    PuzzleSite::SetUp();
    if (HasFatalFailure()) return;
    for (const char* folder : {"sounds/snap", "sounds/end"})
      std::filesystem::create_directories(sounds_.Path() / folder);
    for (int i = 0; i < 3; ++i) WriteWave("sounds/snap/" + std::to_string(i) + ".wav", 400 + 100 * i);
    for (int i = 0; i < 2; ++i) WriteWave("sounds/end/" + std::to_string(i) + ".wav", 300 + 100 * i);
    WriteWave("sounds/localsnap.wav", 250);
    boardSounds_.emplace(xstring(sounds_.Path().c_str()));
    InTransaction([&] {
      app_->boardClock = [this] { return HPTime{(int64{1} << 40) + ticks_.load()}; };
      view_ = TesselView::Make(app_, app_->boardClock);
      app_->SetView(view_);
      // Without a window the life-cycle check reports the creation; the
      // board takes its user's record and starts its clock all the same.
      view_->OnCreateView();
      geom_ = view_->GetGeom();
      desktop_ = GetDesktopSize(*model_);
      for (int32 k = 0; k < kPieces; ++k) {
        GLTextureId2 t;
        t.rect = Box2d{0, 0, 1, 1};
        view_->Textures().PieceTextures().push_back(t);
        Place(k, Loose(k));
      }
    });
    view_->Drag().sounds = &*boardSounds_;
    view_->Drag().playSound = [this](const Sound& s) { heard_.push_back(&s); };
    // No loose piece lies near its ghost place (where it would snap or be
    // locked).
    for (int32 k = 0; k < kPieces; ++k) {
      const Point2d e = Minus(Loose(k), Ghost(k));
      ASSERT_GT(std::hypot(e.x * desktop_.x, e.y * desktop_.y), 12) << k;
    }
  }
  void TearDown() override {
    if (view_ != nullptr) {
      InTransaction([&] { view_->OnDestroyView(); });
      EXPECT_TRUE(view_->Animator().IsJoined()) << "joined as the lock was released";
    }
    PuzzleSite::TearDown();
  }

  void WriteWave(const std::string& name, uint32 n) {
    const std::vector<octet> wave = OneValueWave(static_cast<octet>(n / 10), n);
    sounds_.Write(name, std::string(wave.begin(), wave.end()));
  }

  // Seconds on the board's clock.
  void SetSeconds(float64 s) { ticks_ = static_cast<int64>(std::llround(s * 1e7)); }

  // Piece k's box in board units, and the position that puts k at its
  // solved place relative to a group whose leader box would lie at anchor.
  Point2d BoxOrigin(int32 k) const {
    return Point2d{geom_->PieceBoxes[k].x / desktop_.x, geom_->PieceBoxes[k].y / desktop_.y};
  }
  Point2d Solved(int32 k, Point2d anchor) const { return Plus(anchor, BoxOrigin(k)); }
  // Piece k on its place in the ghost picture.
  Point2d Ghost(int32 k) const {
    const Point2d margin{(desktop_.x - geom_->Width) / 2, (desktop_.y - geom_->Height) / 2};
    return Solved(k, Point2d{margin.x / desktop_.x, margin.y / desktop_.y});
  }
  // The loose grid above the ghost picture: four rows of 30, 98 x 105
  // picture pixels apart, from (5, 5).
  Point2d Loose(int32 k) const {
    return Point2d{(5 + 98.0 * (k % 30)) / desktop_.x, (5 + 105.0 * (k / 30)) / desktop_.y};
  }
  // A point of the desktop, in picture pixels (below y = 440 nothing lies
  // but what a test puts there).
  Point2d Free(float64 x, float64 y) const { return Point2d{x / desktop_.x, y / desktop_.y}; }

  void Place(int32 k, Point2d p) { SetPiecePosition(model_, k, RestingRecord(p)); }
  void PlaceAll(std::initializer_list<std::pair<int32, Point2d>> places) {
    InTransaction([&] {
      for (const auto& [k, p] : places) Place(k, p);
    });
  }

  // One event in board coordinates; whether the board handled it.
  bool Mouse(EMouseEventType type, Point2d at, uint32 flags = 0) {
    return InTransaction([&] {
      MouseEvent e;
      e.type = type;
      e.pos = at;
      e.flags = flags;
      return view_->OnMouseEvent(e);
    });
  }
  // Where piece k's group lies now, and the board point at the centre of
  // k's box.
  Point2d At(int32 leader) {
    return InTransaction([&] { return view_->GetGroupPosition(leader, view_->Animator().GetAnimationTime()); });
  }
  Point2d Centre(int32 k) {
    const Box2d& b = geom_->PieceBoxes[k];
    return InTransaction([&] {
      const int32 leader = view_->GetGroups().PieceInfo[k].Leader;
      const Point2d p = view_->GetGroupPosition(leader, view_->Animator().GetAnimationTime());
      const Box2d& lb = geom_->PieceBoxes[leader];
      return Point2d{p.x + (b.x + b.w / 2 - lb.x) / desktop_.x, p.y + (b.y + b.h / 2 - lb.y) / desktop_.y};
    });
  }
  // Presses on piece k, moves, and releases where its group's leader lands
  // at p.
  void DragPieceTo(int32 k, Point2d p) {
    const Point2d from = Centre(k);
    const Point2d to = Plus(from, Minus(p, At(Leader(k))));
    ASSERT_TRUE(Mouse(EMouseEventType::LBUTTON_DOWN, from)) << k;
    ASSERT_EQ(view_->Drag().DraggedPiece(), Leader(k)) << k;
    EXPECT_TRUE(Mouse(EMouseEventType::MOVE, Plus(from, Point2d{(to.x - from.x) / 2, (to.y - from.y) / 2})));
    EXPECT_TRUE(Mouse(EMouseEventType::LBUTTON_UP, to));
  }

  int32 Leader(int32 k) {
    return InTransaction([&] { return view_->GetGroups().PieceInfo[k].Leader; });
  }
  std::vector<int32> GroupOf(int32 k) {
    return InTransaction([&] {
      const PieceGroups& g = view_->GetGroups();
      return g.Groups[static_cast<std::size_t>(g.GroupIndexOf(k))];
    });
  }
  int32 NumGroups() {
    return InTransaction([&] { return static_cast<int32>(view_->GetGroups().Groups.size()); });
  }
  MTesselUser* Ann() { return view_->GetUserRecord(); }
  TesselPiecePosition Record(int32 k) {
    return Locked([&] { return model_->GetPiecePositionsAt(k); });
  }
  const Sound* Snap(int i) const { return boardSounds_->snapList.GetSounds()[static_cast<std::size_t>(i)]; }
  const Sound* End(int i) const { return boardSounds_->endList.GetSounds()[static_cast<std::size_t>(i)]; }

  TempDir sounds_;
  std::optional<TesselSounds> boardSounds_;
  std::vector<const Sound*> heard_;
  std::atomic<int64> ticks_{0};
  std::shared_ptr<const TesselGeom> geom_;
  Point2d desktop_{};
};

TEST_F(TesselDragTest, ADropNearItsGhostPlaceSnapsOntoItAndTheLockedGroupThenPans) {
  // 9 picture pixels to the right and 0.5 down of piece 7's place.
  const Point2d near = Plus(Ghost(7), Point2d{9 / desktop_.x, 0.5 / desktop_.y});
  DragPieceTo(7, near);
  const Point2d p = At(7);
  EXPECT_NEAR((p.x - Ghost(7).x) * desktop_.x, 0, 1e-6);
  EXPECT_NEAR((p.y - Ghost(7).y) * desktop_.y, 0, 1e-6);
  EXPECT_EQ(Record(7).Mode, 0);
  EXPECT_EQ(Ann()->GetPieceIndexBeingMoved(), -1);
  EXPECT_FALSE(view_->IsDragging());

  // Locked: a press on it begins a pan; the grabbed point stays under the
  // mouse as the board moves.
  const MPoint2d translate = app_->GetTranslate();
  const Point2d c = Centre(7);
  ASSERT_TRUE(Mouse(EMouseEventType::LBUTTON_DOWN, c));
  EXPECT_EQ(view_->Drag().DraggedPiece(), -1);
  EXPECT_EQ(Ann()->GetPieceIndexBeingMoved(), -1);
  EXPECT_TRUE(Mouse(EMouseEventType::MOVE, Plus(c, Point2d{0.1, 0.05})));
  const Point2d fit = InTransaction([&] { return view_->FittedSize(); });
  EXPECT_NEAR(app_->GetTranslate().x - translate.x, fit.x * app_->GetScale() * 0.1, 1e-9);
  EXPECT_NEAR(app_->GetTranslate().y - translate.y, fit.y * app_->GetScale() * 0.05, 1e-9);
  EXPECT_TRUE(Mouse(EMouseEventType::LBUTTON_UP, Plus(c, Point2d{0.1, 0.05})));
  EXPECT_EQ(At(7), p) << "the pan moved no piece";
  EXPECT_NEAR(app_->GetTranslate().x - translate.x, fit.x * app_->GetScale() * 0.1, 1e-9)
      << "released where the last move was: no pan again";
  // A release without a move before it is the pan's last move.
  ASSERT_TRUE(Mouse(EMouseEventType::LBUTTON_DOWN, c));
  EXPECT_TRUE(Mouse(EMouseEventType::LBUTTON_UP, Plus(c, Point2d{0.1, 0.05})));
  EXPECT_NEAR(app_->GetTranslate().x - translate.x, fit.x * app_->GetScale() * 0.2, 1e-9);
  EXPECT_NEAR(app_->GetTranslate().y - translate.y, fit.y * app_->GetScale() * 0.1, 1e-9);
  EXPECT_FALSE(view_->IsDragging());

  // 11 pixels away does not snap (piece 30 is no neighbour of 7).
  const Point2d far = Plus(Ghost(30), Point2d{11 / desktop_.x, 0});
  DragPieceTo(30, far);
  EXPECT_NEAR((At(30).x - Ghost(30).x) * desktop_.x, 11, 1e-6);
  EXPECT_EQ(NumGroups(), kPieces);

  // The second press of a double click (delivered as a double click) picks
  // a group up as a press does.
  const Point2d c30 = Centre(30);
  ASSERT_TRUE(Mouse(EMouseEventType::LBUTTON_DBL_CLICK, c30));
  EXPECT_TRUE(view_->IsDragging());
  EXPECT_EQ(view_->Drag().DraggedPiece(), Leader(30));
  EXPECT_TRUE(Mouse(EMouseEventType::LBUTTON_UP, c30));
  EXPECT_FALSE(view_->IsDragging());
}

// The joins of one drop, each case a small arrangement at an anchor in the
// free lower part: which groups lie at their solved offsets, which piece is
// dropped where, and the groups and counts that result.
TEST_F(TesselDragTest, ADropJoinsTheNeighboursThatFitAndOnlyThem) {
  struct Case {
    const char* what;
    std::vector<int32> placed;  // at their solved places around the anchor
    int32 dropped;
    Point2d off;  // picture pixels from the dropped piece's solved place
    int32 joins;
    std::vector<int32> group;  // the dropped piece's group afterwards
  };
  const Case cases[] = {
      {"rows 0 and 2 at their solved offset", {0}, 24, {0, 0}, 0, {24}},
      {"a neighbour within the tolerance", {0}, 1, {20, -10}, 1, {0, 1}},
      {"a neighbour just outside it", {0}, 1, {25, 0}, 0, {1}},
      {"two neighbours that each fit", {0, 2}, 1, {3, 3}, 2, {0, 1, 2}},
      {"one fitting only beside the second candidate", {0, 1}, 2, {0, 0}, 2, {0, 1, 2}},
      {"a neighbour and one beyond it in the same row", {0, 1, 3}, 2, {0, 0}, 3, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh pieces: no joins, every piece loose.
    InTransaction([&] {
      for (int32 k = 0; k < kPieces; ++k) {
        SetPieceJoinedOnRight(model_, k, false);
        SetPieceJoinedOnBottom(model_, k, false);
        Place(k, Loose(k));
      }
      Ann()->SetNumPiecesConnected(0);
    });
    const Point2d anchor = Free(300, 720);
    for (int32 k : c.placed) PlaceAll({{k, Solved(k, anchor)}});
    DragPieceTo(c.dropped, Plus(Solved(c.dropped, anchor), Point2d{c.off.x / desktop_.x, c.off.y / desktop_.y}));
    EXPECT_EQ(Ann()->GetNumPiecesConnected(), c.joins);
    EXPECT_EQ(Sorted(GroupOf(c.dropped)), c.group);
    EXPECT_EQ(NumGroups(), kPieces - c.joins);
    // The merged group lies where its leader lay.
    if (c.joins > 0 && c.group.front() != c.dropped) {
      EXPECT_EQ(At(c.group.front()), Solved(c.group.front(), anchor));
    }
  }
}

TEST_F(TesselDragTest, EveryHundredConnectedIsAnEventAndSpecialSoundsCycleByTheMultiple) {
  InTransaction([&] {
    MUserTesselSettings* s = view_->GetSettings();
    s->SetSoundSettings_EnableSpecialSnapSounds(true);
    s->SetSoundSettings_ConnectsPerSpecialSound(100);
  });
  // Each row: the counts before a drop that makes `joins` joins, the event
  // posted, and the sound heard (a snap list index, or -1 for the local
  // snap).
  struct Row {
    int32 connected, total, joins;
    const char* event;
    int sound;
  };
  const Row rows[] = {
      {98, 150, 2, "has connected 100 pieces", -1},
      {98, 150, 1, nullptr, -1},
      {10, 99, 1, nullptr, 1},    // the first multiple: sound 1
      {10, 199, 2, nullptr, 2},   // the second: sound 2
      {10, 299, 1, nullptr, 0},   // the third: back to sound 0
      {199, 399, 1, "has connected 200 pieces", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.connected) + " " + std::to_string(r.total) + " +" + std::to_string(r.joins));
    InTransaction([&] {
      for (int32 k = 0; k < 3; ++k) {
        SetPieceJoinedOnRight(model_, k, false);
        Place(k, Loose(k));
      }
      Ann()->SetNumPiecesConnected(r.connected);
      Ann()->SetTotalNumPiecesConnected(r.total);
    });
    const std::size_t before = Events().size();
    heard_.clear();
    const Point2d anchor = Free(500, 750);
    PlaceAll({{0, Solved(0, anchor)}});
    if (r.joins == 2) PlaceAll({{2, Solved(2, anchor)}});
    DragPieceTo(1, Solved(1, anchor));
    EXPECT_EQ(Ann()->GetNumPiecesConnected(), r.connected + r.joins);
    EXPECT_EQ(Ann()->GetTotalNumPiecesConnected(), r.total + r.joins);
    const std::vector<std::string> events = Events();
    ASSERT_EQ(events.size(), before + (r.event ? 1 : 0));
    if (r.event) {
      EXPECT_EQ(events.back(), r.event);
    }
    ASSERT_EQ(heard_.size(), 1u);
    EXPECT_EQ(heard_[0], r.sound < 0 ? &boardSounds_->localSnap : Snap(r.sound));
  }

  // Fewer than one join per special sound counts as one: every join is
  // special, the sound that of the new total.
  InTransaction([&] {
    view_->GetSettings()->SetSoundSettings_ConnectsPerSpecialSound(0);
    SetPieceJoinedOnRight(model_, 0, false);
    Place(1, Loose(1));
    Ann()->SetTotalNumPiecesConnected(4);
  });
  heard_.clear();
  DragPieceTo(1, Solved(1, Minus(At(0), BoxOrigin(0))));
  ASSERT_EQ(heard_.size(), 1u);
  EXPECT_EQ(heard_[0], Snap(5 % 3));
}

TEST_F(TesselDragTest, TheLastJoinCompletesThePuzzleOnce) {
  InTransaction([&] {
    view_->GetSettings()->SetSoundSettings_EnableCompletedTesselSounds(true);
    // Every piece joined but 119, the last of the last row.
    for (int32 k = 0; k < kPieces; ++k) {
      if (k % 12 != 11 && k != 118) SetPieceJoinedOnRight(model_, k, true);
      if (k < 108 && k != 107) SetPieceJoinedOnBottom(model_, k, true);
    }
    Place(0, Free(60, 460));
    Ann()->SetNumPiecesConnected(118);
    // Bob has a record too.
    MUser* bob = CreateMUser(ConfigOf("Bob", false), MagickImage(), ColourRGBA{0, 0, 0, 1}, Id(2),
                             *arena_->GetUsers()->GetAccounts());
    CreateTesselUser(model_, bob)->SetNumPiecesConnected(7);
  });
  ASSERT_EQ(NumGroups(), 2);
  heard_.clear();
  DragPieceTo(119, Solved(119, Minus(At(0), BoxOrigin(0))));
  EXPECT_EQ(NumGroups(), 1);
  EXPECT_EQ(Ann()->GetNumPiecesConnected(), 119);
  EXPECT_EQ(heard_, (std::vector<const Sound*>{&boardSounds_->localSnap, End(0)}));
  const std::vector<std::string> completed{"Ann has connected 119 pieces\nBob has connected 7 pieces\n",
                                           "completed the tessel"};
  EXPECT_EQ(Events(), completed);

  // A drop on the complete puzzle finds nothing to join.
  heard_.clear();
  DragPieceTo(0, Plus(At(0), Point2d{10 / desktop_.x, 10 / desktop_.y}));
  EXPECT_EQ(NumGroups(), 1);
  EXPECT_EQ(Ann()->GetNumPiecesConnected(), 119);
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(Events(), completed);
}

TEST_F(TesselDragTest, RightClicksSetAndClearTheHomeSpotToWhichALeftClickSendsAGroup) {
  const Point2d home = Free(400, 1200);
  EXPECT_TRUE(Mouse(EMouseEventType::RBUTTON_DOWN, home));
  EXPECT_EQ(Ann()->GetHomePos(), (MPoint2d{home.x, home.y}));
  EXPECT_TRUE(Mouse(EMouseEventType::RBUTTON_DOWN, Free(900, 900)));
  EXPECT_EQ(Ann()->GetHomePos(), (MPoint2d{-1, -1}));
  EXPECT_TRUE(Mouse(EMouseEventType::RBUTTON_DOWN, home));

  // Piece 6 rests on the spot: piece 5 goes to the free place nearest it,
  // gliding with Ann's settings, and nothing is picked up.
  PlaceAll({{6, home}});
  const Point2d from = At(5);
  EXPECT_FALSE(Mouse(EMouseEventType::LBUTTON_DOWN, Centre(5)));
  EXPECT_FALSE(view_->IsDragging());
  EXPECT_EQ(view_->Drag().DraggedPiece(), -1);
  EXPECT_EQ(Ann()->GetPieceIndexBeingMoved(), -1);
  const TesselPiecePosition r = Record(5);
  EXPECT_EQ(r.Mode, static_cast<int32>(EAnimationMode::AccelThenDecel));
  EXPECT_EQ(r.StartPos, (MPoint2d{from.x, from.y}));
  const Box2d& b5 = geom_->PieceBoxes[5];
  const Box2d& b6 = geom_->PieceBoxes[6];
  const Box2d at5{r.Pos.x * desktop_.x, r.Pos.y * desktop_.y, b5.w, b5.h};
  const Box2d at6{home.x * desktop_.x, home.y * desktop_.y, b6.w, b6.h};
  EXPECT_TRUE(at5.x >= at6.x + at6.w || at6.x >= at5.x + at5.w || at5.y >= at6.y + at6.h || at6.y >= at5.y + at5.h)
      << "on the taken spot";
  EXPECT_LT(std::hypot(at5.x - at6.x, at5.y - at6.y), 2 * std::max(b5.w, b5.h)) << "far from the spot";
}

TEST_F(TesselDragTest, AShiftDragDrawsTheRectangleAndSendsWhatItSelectsHomeIfThereIsAHome) {
  // Around pieces 0, 1 and 2 of the loose grid's first row.
  const Point2d a = Free(2, 2), b = Free(290, 60), mid = Free(150, 30);
  for (bool withHome : {false, true}) {
    SCOPED_TRACE(withHome ? "with a home spot" : "without one");
    if (withHome) Mouse(EMouseEventType::RBUTTON_DOWN, Free(400, 1200));
    ASSERT_TRUE(Mouse(EMouseEventType::LBUTTON_DOWN, a, kShiftHeld));
    EXPECT_TRUE(view_->Drag().SelectingRect());
    EXPECT_TRUE(Mouse(EMouseEventType::MOVE, b, kShiftHeld));
    EXPECT_EQ(view_->GetSelectionRect(), (MBox2d{a.x, a.y, b.x - a.x, b.y - a.y}));
    EXPECT_TRUE(Mouse(EMouseEventType::MOVE, mid, kShiftHeld));
    EXPECT_EQ(view_->GetSelectionRect(), (MBox2d{a.x, a.y, mid.x - a.x, mid.y - a.y}));
    EXPECT_TRUE(Mouse(EMouseEventType::MOVE, b, kShiftHeld));
    EXPECT_TRUE(Mouse(EMouseEventType::LBUTTON_UP, b, kShiftHeld));
    EXPECT_EQ(view_->GetSelectionRect(), (MBox2d{0, 0, 0, 0}));
    EXPECT_FALSE(view_->Drag().SelectingRect());
    for (int32 k = 0; k < 4; ++k) {
      const bool sent = withHome && k < 3;
      EXPECT_EQ(Record(k).Mode != 0, sent) << k;
      if (sent) {
        const MPoint2d to = Record(k).Pos;
        EXPECT_LT(std::hypot(to.x * desktop_.x - 400, to.y * desktop_.y - 1200), 400) << k;
      }
    }
  }
}

TEST_F(TesselDragTest, AFlickAboveTheMinimumSpeedThrowsAndASlowReleaseDrops) {
  InTransaction([&] { view_->GetSettings()->SetThrowPiece_Enable(true); });
  struct Case {
    const char* what;
    float64 pixelsPerStep;  // every 0.013 s
    bool thrown;
  };
  for (const Case& c : {Case{"a flick at 1538 px/s", 20, true}, Case{"a release at 38 px/s", 0.5, false}}) {
    SCOPED_TRACE(c.what);
    InTransaction([&] { view_->Animator().thrownPieces.clear(); });
    PlaceAll({{40, Free(400, 900)}});
    SetSeconds(0);
    const Point2d from = Centre(40), p0 = At(40);
    ASSERT_TRUE(Mouse(EMouseEventType::LBUTTON_DOWN, from));
    const auto step = [&](int i) { return Plus(from, Point2d{c.pixelsPerStep * i / desktop_.x, 0}); };
    for (int i = 1; i <= 5; ++i) {
      SetSeconds(0.013 * i);
      Mouse(EMouseEventType::MOVE, step(i));
    }
    SetSeconds(0.078);
    ASSERT_TRUE(Mouse(EMouseEventType::LBUTTON_UP, step(6)));
    const Point2d dropped = Plus(p0, Minus(step(6), from));
    const TesselPiecePosition r = Record(40);
    const std::deque<ThrownPiece> flying = InTransaction([&] { return view_->Animator().thrownPieces; });
    if (c.thrown) {
      EXPECT_EQ(r.Mode, static_cast<int32>(EAnimationMode::Decelerate));
      EXPECT_NEAR(r.StartPos.x, dropped.x, 1e-12);
      // The exit speed over the newest sample older than 0.04 s (four
      // steps, 0.052 s); 1.5 s of it, decelerating to rest over 3 s.
      const float64 speed = 4 * 20 / 0.052;
      EXPECT_NEAR((r.Pos.x - dropped.x) * desktop_.x, 1.5 * speed, 1e-6);
      EXPECT_NEAR(r.Pos.y, dropped.y, 1e-12);
      EXPECT_NEAR(r.Duration, 3, 1e-9);
      ASSERT_EQ(flying.size(), 1u);
      EXPECT_EQ(flying[0].PieceIndex, 40);
      EXPECT_EQ(flying[0].Target, (Point2d{r.Pos.x, r.Pos.y}));
    } else {
      EXPECT_EQ(r.Mode, 0);
      EXPECT_NEAR(r.Pos.x, dropped.x, 1e-12);
      EXPECT_TRUE(flying.empty());
    }
    EXPECT_EQ(Ann()->GetPieceIndexBeingMoved(), -1);
  }
}

// A group thrown past its neighbour's solved place: at half its time a
// decelerating flight from 3 steps before the place to 1 step beyond lies
// exactly on it.
TEST_F(TesselDragTest, AThrownGroupJoinsInFlightStoppingAtALargerGroupAndFlyingOnWithASmallerOne) {
  const Point2d anchor = Free(600, 900);
  const Point2d step{100 / desktop_.x, 0};
  const auto throwAt = [&](int32 k) {
    const Point2d place = Solved(k, anchor);
    const Point2d from{place.x - 3 * step.x, place.y}, to{place.x + step.x, place.y};
    InTransaction([&] {
      ThrowGroup(model_, desktop_, k, from, to, 400, 0);  // 400 pixels at 400 px/s: 2 s
      view_->Animator().thrownPieces.push_back(ThrownPiece{k, to});
    });
    return to;
  };
  const auto tick = [&](float64 s) {
    SetSeconds(s);
    InTransaction([&] { view_->Drag().TickThrownPieces(view_->Animator().GetAnimationTime()); });
  };
  const auto flying = [&] { return InTransaction([&] { return view_->Animator().thrownPieces; }); };

  // Piece 0 flies at the group {1, 2}: it joins and stops there.
  InTransaction([&] { SetPieceJoinedOnRight(model_, 1, true); });
  PlaceAll({{1, Solved(1, anchor)}});
  throwAt(0);
  tick(0);
  ASSERT_EQ(flying().size(), 1u) << "still flying, nothing near";
  tick(1);
  EXPECT_EQ(Sorted(GroupOf(0)), (std::vector<int32>{0, 1, 2}));
  EXPECT_EQ(Ann()->GetNumPiecesConnected(), 1);
  EXPECT_EQ(Record(0).Mode, 0) << "stopped";
  EXPECT_NEAR((Record(0).Pos.x - Solved(0, anchor).x) * desktop_.x, 0, 1e-6);
  EXPECT_TRUE(flying().empty());

  // Piece 5 flies at the single piece 4: the pair flies on under 4.
  PlaceAll({{4, Solved(4, anchor)}});
  const Point2d target = throwAt(5);
  tick(10);
  tick(11);
  EXPECT_EQ(Sorted(GroupOf(5)), (std::vector<int32>{4, 5}));
  const std::deque<ThrownPiece> now = flying();
  ASSERT_EQ(now.size(), 1u);
  const Point2d delta = Minus(BoxOrigin(4), BoxOrigin(5));
  EXPECT_EQ(now[0].PieceIndex, 4);
  EXPECT_EQ(now[0].Target, Plus(target, delta));
  EXPECT_EQ(Record(4).Mode, static_cast<int32>(EAnimationMode::Decelerate));
  // No jump: 4 lies at its solved place, where the flight had taken it.
  EXPECT_NEAR((At(4).x - Solved(4, anchor).x) * desktop_.x, 0, 1e-6);
  tick(11.5);
  EXPECT_GT(At(4).x, Solved(4, anchor).x) << "flying on";
  ASSERT_EQ(flying().size(), 1u);
  tick(12.5);
  EXPECT_TRUE(flying().empty()) << "landed";
  EXPECT_NEAR((At(4).x - Solved(4, anchor).x - step.x) * desktop_.x, 0, 1e-6);
}

TEST_F(TesselDragTest, TheCursorIsSharedAndADragEndsWellWhenTheCaptureIsLostOrItsGroupIsGone) {
  // Every change of the cursor is shared, of one coordinate alone too; the
  // board is [0, 1) each way, and outside it the cursor is shared as
  // (-1, -1); a place already shared is not written again.
  const struct {
    const char* what;
    EMouseEventType type;
    Point2d at;
    MPoint2d shared;
    bool written;
  } moves[] = {
      {"onto the board", EMouseEventType::MOVE, {0.3, 0.4}, {0.3, 0.4}, true},
      {"straight down", EMouseEventType::MOVE, {0.3, 0.6}, {0.3, 0.6}, true},
      {"straight across", EMouseEventType::MOVE, {0.5, 0.6}, {0.5, 0.6}, true},
      {"the same place again", EMouseEventType::MOVE, {0.5, 0.6}, {0.5, 0.6}, false},
      {"the top left corner is on the board", EMouseEventType::MOVE, {0, 0}, {0, 0}, true},
      {"the right edge is off it", EMouseEventType::MOVE, {1, 0.5}, {-1, -1}, true},
      {"off it again", EMouseEventType::MOVE, {0.5, 1}, {-1, -1}, false},
      {"just inside the bottom right corner", EMouseEventType::MOVE, {0.999, 0.999}, {0.999, 0.999}, true},
      {"above the top edge", EMouseEventType::MOVE, {0.5, -0.001}, {-1, -1}, true},
      {"back on the board", EMouseEventType::MOVE, {0.3, 0.4}, {0.3, 0.4}, true},
      {"leaving the board", EMouseEventType::LEAVE, {1.2, 0.4}, {-1, -1}, true},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.what);
    const std::size_t before = spy_->Of("BeforeAssign").size();
    Mouse(m.type, m.at);
    EXPECT_EQ(Ann()->GetCursorPos(), m.shared);
    EXPECT_EQ(spy_->Of("BeforeAssign").size() > before, m.written);
  }

  // A lost capture drops where the mouse was last seen.
  PlaceAll({{41, Free(400, 900)}, {42, Free(800, 900)}});
  const Point2d from = Centre(41), p0 = At(41);
  ASSERT_TRUE(Mouse(EMouseEventType::LBUTTON_DOWN, from));
  EXPECT_EQ(Ann()->GetPieceIndexBeingMoved(), 41);
  const Point2d to = Plus(from, Free(60, 40));
  EXPECT_TRUE(Mouse(EMouseEventType::MOVE, to));
  EXPECT_TRUE(Mouse(EMouseEventType::LOSE_CAPTURE, Point2d{-1, -1}));
  EXPECT_FALSE(view_->IsDragging());
  EXPECT_NEAR(At(41).x, p0.x + 60 / desktop_.x, 1e-12);
  EXPECT_NEAR(At(41).y, p0.y + 40 / desktop_.y, 1e-12);
  EXPECT_EQ(Ann()->GetPieceIndexBeingMoved(), -1);

  // Piece 42 is picked up, then joined to 41 (a smaller leader) meanwhile:
  // the drag is abandoned.
  ASSERT_TRUE(Mouse(EMouseEventType::LBUTTON_DOWN, Centre(42)));
  const TesselPiecePosition before = Record(42);
  InTransaction([&] { SetPieceJoinedOnRight(model_, 41, true); });
  EXPECT_TRUE(Mouse(EMouseEventType::MOVE, Free(100, 1300)));
  EXPECT_TRUE(Mouse(EMouseEventType::LBUTTON_UP, Free(100, 1300)));
  EXPECT_EQ(Record(42), before);
  EXPECT_EQ(Ann()->GetPieceIndexBeingMoved(), 42) << "until the next drag";
  EXPECT_EQ(Ann()->GetNumPiecesConnected(), 0);
}

}  // namespace
}  // namespace orvo::test
