// Laying out pieces: a new puzzle, the ghost area kept free, the users'
// counts, the cyclic order, the fly-out records, and the re-layout of loose
// pieces around the groups; the model operations on users.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TesselTesting.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselLayout.h"
#include "Tessel/puzzle/TesselModel.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUser.h"

namespace orvo::test {
namespace {

class TesselLayout : public PuzzleObjects {
 protected:
  MUser* NewUser(uint64 n) {
    auto* user = NewModel<MUser>();
    user->SetUserId(Id(n));
    return user;
  }

  // The desktop box of piece p at its record's position, in picture pixels.
  static Box2d DesktopBoxOf(const MTessel& t, const TesselGeom& g, Point2d desktop, int32 p) {
    const MPoint2d at = t.GetPiecePositionsAt(p).Pos;
    return {at.x * desktop.x, at.y * desktop.y, g.PieceBoxes[p].w, g.PieceBoxes[p].h};
  }

  static bool Overlap(const Box2d& a, const Box2d& b, float64 tolerance) {
    return a.x + a.w > b.x + tolerance && b.x + b.w > a.x + tolerance && a.y + a.h > b.y + tolerance &&
           b.y + b.h > a.y + tolerance;
  }

  // Every record as a layout writes it: resting where it found no room (its
  // corner at the desktop's centre) or gliding from the centre over a time
  // proportional to the distance, the desktop's diagonal taking 10 seconds.
  static void ExpectFlyOut(const MTessel& t, Point2d desktop) {
    const float64 diagonal = std::sqrt(desktop.x * desktop.x + desktop.y * desktop.y);
    for (int32 p = 0; p < t.GetPiecePositions().Count(); ++p) {
      const TesselPiecePosition& r = t.GetPiecePositionsAt(p);
      const float64 dist = std::hypot((r.Pos.x - 0.5) * desktop.x, (r.Pos.y - 0.5) * desktop.y);
      EXPECT_EQ(r.Curvature, 0) << p;
      if (dist > 1) {
        EXPECT_EQ(r.Mode, 4) << p;
        EXPECT_NEAR(r.Duration, dist / (diagonal / 10), 1e-12) << p;
        EXPECT_EQ(r.StartPos.x, 0.5) << p;
        EXPECT_EQ(r.StartPos.y, 0.5) << p;
      } else {
        EXPECT_EQ(r.Mode, 0) << p;
        EXPECT_EQ(r.Duration, -1) << p;
        EXPECT_EQ(r.StartPos.x, 0) << p;
        EXPECT_EQ(r.StartPos.y, 0) << p;
      }
    }
  }
};

TEST_F(TesselLayout, ANewPuzzleHasItsDefaultsAndEveryPieceFliesOut) {
  MTessel* t = CreateTesselModel();
  EXPECT_EQ(t->GetNumRows(), 10);
  EXPECT_EQ(t->GetNumCols(), 12);
  EXPECT_EQ(t->GetGeometryFactor(), 24);
  EXPECT_EQ(t->GetRandomNumberSeed(), 0);
  EXPECT_EQ(t->GetConnectPieceTolerance(), 0.3);
  EXPECT_EQ(t->GetTesselUsers().size(), 0);
  ASSERT_EQ(t->GetPiecePositions().Count(), 120);
  ASSERT_EQ(t->GetPieceJoins().Count(), 120);
  for (const MTesselPieceJoin& j : t->GetPieceJoins()) EXPECT_TRUE(!j.JoinedOnRight && !j.JoinedOnBottom);
  ExpectFlyOut(*t, GetDesktopSize(*t));
}

// With the ghost image on, no piece lies on the ghost area (1.05 times the
// picture at the desktop's centre), up to the hundredth of a cell that
// marking leaves; pieces that found no room rest at the centre.
TEST_F(TesselLayout, TheGhostAreaStaysFree) {
  struct Case {
    int32 rows, cols;
    float64 areaFactor, locality;
  };
  const Case cases[] = {{1, 1, 2.5, 0}, {10, 12, 2.5, 0}, {10, 12, 2.5, 1}, {37, 53, 2.5, 0.5},
                        {61, 82, 2.5, 0}, {20, 20, 1.2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " area " + std::to_string(c.areaFactor) +
                 " locality " + std::to_string(c.locality));
    MTessel* t = NewTessel(c.rows, c.cols, 800, 600);
    t->SetTesselBoard_DesktopAreaFactor(c.areaFactor);
    TesselGeom g;
    ComputeTesselGeom(*t, g);
    LayoutPieces(t, g, c.locality);
    const Point2d desktop = GetDesktopSize(*t);
    const Box2d ghost{desktop.x * 0.5 - 1.05 * 800 * 0.5, desktop.y * 0.5 - 1.05 * 600 * 0.5, 1.05 * 800, 1.05 * 600};
    const int32 nx = static_cast<int32>(std::sqrt(g.NumPieces() / (desktop.y / desktop.x)) * 10);
    const float64 cell = desktop.x / nx;
    int32 atCentre = 0;
    for (int32 p = 0; p < g.NumPieces(); ++p) {
      const TesselPiecePosition& r = t->GetPiecePositionsAt(p);
      if (r.Pos.x == 0.5 && r.Pos.y == 0.5 && r.Mode == 0) {
        ++atCentre;
        continue;
      }
      EXPECT_FALSE(Overlap(DesktopBoxOf(*t, g, desktop, p), ghost, 0.011 * cell)) << "piece " << p;
    }
    if (c.areaFactor < 2) {
      EXPECT_GT(atCentre, 0) << "a small desktop fills up";
    }
    ExpectFlyOut(*t, desktop);
  }
}

TEST_F(TesselLayout, ALayoutClearsJoinsAndRestartsEveryUsersCount) {
  MTessel* t = NewTessel(4, 5, 400, 300);
  std::vector<MTesselUser*> users;
  for (uint64 u = 3; u >= 1; --u) users.push_back(CreateTesselUser(t, NewUser(u)));
  for (std::size_t i = 0; i < users.size(); ++i) {
    users[i]->SetNumPiecesConnected(static_cast<int32>(5 + i));
    users[i]->SetTotalNumPiecesConnected(static_cast<int32>(50 + i));
  }
  for (int32 i = 0; i < 20; ++i) t->SetPieceJoinsAt(i, MTesselPieceJoin{true, i < 15});
  TesselGeom g;
  ComputeTesselGeom(*t, g);

  HookSpy spy;
  LayoutPieces(t, g, 0.5);
  std::vector<std::string> fields;
  for (const HookCall& c : spy.Of("BeforeAssign")) fields.push_back(std::to_string(c.path.begin()[0]));
  // Joins first (40 flags, field 8), then the users' counts (field 5 of
  // each record), then one position per piece (field 7).
  ASSERT_EQ(fields.size(), 40u + 3u + 20u);
  for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(fields[i], "8") << i;
  for (std::size_t i = 40; i < 43; ++i) EXPECT_EQ(fields[i], "5") << i;
  for (std::size_t i = 43; i < 63; ++i) EXPECT_EQ(fields[i], "7") << i;
  for (const MTesselPieceJoin& j : t->GetPieceJoins()) EXPECT_TRUE(!j.JoinedOnRight && !j.JoinedOnBottom);
  for (std::size_t i = 0; i < users.size(); ++i) {
    EXPECT_EQ(users[i]->GetNumPiecesConnected(), 0);
    EXPECT_EQ(users[i]->GetTotalNumPiecesConnected(), static_cast<int32>(50 + i));
  }
}

TEST_F(TesselLayout, SattoloGivesOneCycleThroughAllElements) {
  for (int32 n = 0; n <= 200; ++n) {
    xvector<int32> perm;
    SattoloPermutation(perm, n);
    ASSERT_EQ(perm.Count(), n);
    std::vector<bool> visited(static_cast<std::size_t>(n), false);
    int32 length = 0;
    for (int32 i = 0; n > 0 && !visited[i]; i = perm[i], ++length) {
      ASSERT_GE(perm[i], 0);
      ASSERT_LT(perm[i], n);
      visited[i] = true;
    }
    EXPECT_EQ(length, n) << "one cycle through all of 0 .. " << n - 1;
    if (n == 1) {
      EXPECT_EQ(perm[0], 0);
    }
  }
}

class UserRecords : public TesselLayout {};

TEST_F(UserRecords, ANewRecordIsEnteredUnderItsUserAndAResetKeepsTheCounts) {
  MTessel* t = NewTessel();
  MUser* user = NewUser(42);
  HookSpy spy;
  MTesselUser* record = CreateTesselUser(t, user);
  std::vector<Path> paths;
  for (const HookCall& c : spy.calls)
    if (c.slot == "BeforeAssign" || c.slot == "AssignPref") paths.push_back(c.path);
  EXPECT_TRUE(record->GetUserId() == user->GetUserId());
  ASSERT_NE(t->GetTesselUsers().Find(user->GetUserId()), nullptr);
  EXPECT_EQ(t->GetTesselUsers().Find(user->GetUserId())->Get(), record);
  EXPECT_TRUE(GetAssociatedCSpace(record->AsIObject()) == &space_);
  // The record's UserId, then the map's entry under the 16 bytes of the id.
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths.front(), Path::MakeIndex(0));
  const Path entry = paths.back();
  ASSERT_EQ(entry.GetSize(), 17);
  EXPECT_EQ(entry.begin()[0], 12);

  record->SetPieceIndexBeingMoved(7);
  record->SetHomePos(MPoint2d{0.25, 0.5});
  record->SetCursorPos(MPoint2d{0.5, 0.75});
  record->SetNumPiecesConnected(3);
  record->SetTotalNumPiecesConnected(9);
  ResetTesselUser(record);
  EXPECT_EQ(record->GetPieceIndexBeingMoved(), -1);
  EXPECT_EQ(record->GetHomePos().x, -1);
  EXPECT_EQ(record->GetHomePos().y, -1);
  EXPECT_EQ(record->GetCursorPos().x, -1);
  EXPECT_EQ(record->GetCursorPos().y, -1);
  EXPECT_EQ(record->GetNumPiecesConnected(), 3);
  EXPECT_EQ(record->GetTotalNumPiecesConnected(), 9);
}

class Relayout : public TesselLayout {
 protected:
  // A laid-out 6 x 8 puzzle whose groups are built from joins, on a desktop
  // of the picture's shape at 2.5 times its width and height: 1600 x 1200
  // pixels, a diagonal of 2,000.
  void SetUp() override {
    t_ = NewTessel(6, 8, 640, 480);
    t_->SetTesselBoard_DesktopAspect(0.75);
    geom_ = std::make_shared<TesselGeom>();
    ComputeTesselGeom(*t_, *geom_);
    LayoutPieces(t_, *geom_, 1);
    desktop_ = GetDesktopSize(*t_);
    ASSERT_EQ(desktop_, (Point2d{1600, 1200}));
  }
  PieceGroups Groups() {
    PieceGroups groups;
    groups.BuildGroups(*t_, geom_);
    return groups;
  }
  MTessel* t_ = nullptr;
  std::shared_ptr<TesselGeom> geom_;
  Point2d desktop_;
};

TEST_F(Relayout, OneWholeGroupChangesNothing) {
  for (int32 i = 0; i < 48; ++i) t_->SetPieceJoinsAt(i, MTesselPieceJoin{i % 8 < 7, i < 40});
  const PieceGroups groups = Groups();
  ASSERT_EQ(groups.Groups.size(), 1u);
  const DynArray<TesselPiecePosition> before = t_->GetPiecePositions();
  HookSpy spy;
  RelayoutKeepingGroups(t_, groups);
  EXPECT_TRUE(spy.calls.empty());
  EXPECT_TRUE(t_->GetPiecePositions() == before);
}

// Loose pieces move off the groups and off each other to free places near
// where they lay; the groups, the joins and the counts stay.
TEST_F(Relayout, LoosePiecesMoveToFreePlacesAroundTheGroups) {
  // Two groups: the top two rows, and a 2 x 2 block; everything else loose,
  // and every loose piece first piled onto the first group's place.
  for (int32 i = 0; i < 16; ++i) SetPieceJoinedOnRight(t_, i, i % 8 < 7);
  for (int32 i = 0; i < 8; ++i) SetPieceJoinedOnBottom(t_, i, true);
  SetPieceJoinedOnRight(t_, 34, true);
  SetPieceJoinedOnRight(t_, 42, true);
  SetPieceJoinedOnBottom(t_, 34, true);
  const PieceGroups groups = Groups();
  ASSERT_EQ(groups.Groups.size(), 2u + 48u - 16u - 4u);
  const Point2d home = GetRestingGroupPosition(*t_, groups, desktop_, 0);
  for (const std::vector<int32>& g : groups.Groups) {
    if (g.size() > 1) continue;
    TesselPiecePosition r;
    r.Pos = MPoint2d{home.x, home.y};
    SetPiecePosition(t_, g.front(), r);
  }
  const DynArray<MTesselPieceJoin> joins = t_->GetPieceJoins();
  const TesselPiecePosition group0 = t_->GetPiecePositionsAt(0), group34 = t_->GetPiecePositionsAt(34);

  RelayoutKeepingGroups(t_, groups);
  EXPECT_TRUE(t_->GetPieceJoins() == joins);
  EXPECT_TRUE(t_->GetPiecePositionsAt(0) == group0);
  EXPECT_TRUE(t_->GetPiecePositionsAt(34) == group34);

  // Each piece's box where it will rest (board coordinates).
  std::vector<Box2d> boxes;
  for (int32 p = 0; p < 48; ++p) {
    const int32 leader = groups.PieceInfo[p].Leader;
    const Point2d at = GetRestingGroupPosition(*t_, groups, desktop_, leader);
    const Box2d& own = geom_->PieceBoxes[p];
    const Box2d& lead = geom_->PieceBoxes[leader];
    boxes.push_back({at.x + (own.x - lead.x) / desktop_.x, at.y + (own.y - lead.y) / desktop_.y, own.w / desktop_.x,
                     own.h / desktop_.y});
  }
  const float64 cell = 1.0 / static_cast<int32>(std::sqrt(48 / (desktop_.y / desktop_.x)) * 20);
  for (const std::vector<int32>& g : groups.Groups) {
    if (g.size() > 1) continue;
    const int32 p = g.front();
    const TesselPiecePosition& r = t_->GetPiecePositionsAt(p);
    const float64 dist = std::hypot((r.Pos.x - home.x) * desktop_.x, (r.Pos.y - home.y) * desktop_.y);
    ASSERT_GT(dist, 1) << p;
    EXPECT_EQ(r.Mode, 4) << p;
    // 5 s for the diagonal of 2,000 pixels: 400 pixels a second.
    EXPECT_NEAR(r.Duration, dist / 400, 1e-12) << p;
    EXPECT_EQ(r.StartPos.x, home.x) << p;
    EXPECT_EQ(r.StartPos.y, home.y) << p;
    for (int32 q = 0; q < 48; ++q)
      if (q != p) {
        EXPECT_FALSE(Overlap(boxes[p], boxes[q], 0.011 * cell)) << p << " on " << q;
      }
  }
}

// On the desktop of a 4 x 3 picture (about 12 x 6 pixels) a grid cell is a
// fraction of a pixel: loose pieces lying apart move by less than a pixel
// to the free place found for them, and jump there without animation.
TEST_F(Relayout, AMoveOfAtMostAPixelIsAJump) {
  MTessel* t = NewTessel(2, 2, 4, 3);
  auto geom = std::make_shared<TesselGeom>();
  ComputeTesselGeom(*t, *geom);
  const Point2d desktop = GetDesktopSize(*t);
  const Point2d at[] = {{0.1, 0.1}, {0.6, 0.1}, {0.1, 0.6}, {0.6, 0.6}};
  for (int32 p = 0; p < 4; ++p) {
    TesselPiecePosition r;
    r.Pos = MPoint2d{at[p].x, at[p].y};
    SetPiecePosition(t, p, r);
  }
  PieceGroups groups;
  groups.BuildGroups(*t, geom);
  RelayoutKeepingGroups(t, groups);
  for (int32 p = 0; p < 4; ++p) {
    const TesselPiecePosition& r = t->GetPiecePositionsAt(p);
    const float64 dist = std::hypot((r.Pos.x - at[p].x) * desktop.x, (r.Pos.y - at[p].y) * desktop.y);
    EXPECT_GT(dist, 0) << p;
    EXPECT_LE(dist, 1) << p;
    EXPECT_EQ(r.Mode, 0) << p;
    EXPECT_EQ(r.Duration, -1) << p;
    EXPECT_EQ(r.StartPos.x, 0) << p;
    EXPECT_EQ(r.StartPos.y, 0) << p;
  }
}

// A position that is not a number (a faulty peer's) reads as (0, 0): the
// piece glides from the desktop's corner to a free place near it.
TEST_F(Relayout, APositionThatIsNotANumberReadsAsTheCorner) {
  TesselPiecePosition odd;
  odd.Pos = MPoint2d{std::nan(""), 0.5};
  SetPiecePosition(t_, 7, odd);
  RelayoutKeepingGroups(t_, Groups());
  const TesselPiecePosition& r = t_->GetPiecePositionsAt(7);
  EXPECT_TRUE(std::isfinite(r.Pos.x) && std::isfinite(r.Pos.y));
  EXPECT_LT(r.Pos.x, 0.2);
  EXPECT_LT(r.Pos.y, 0.2);
  EXPECT_EQ(r.Mode, 4);
  EXPECT_EQ(r.StartPos.x, 0);
  EXPECT_EQ(r.StartPos.y, 0);
}

}  // namespace
}  // namespace orvo::test
