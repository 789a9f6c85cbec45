// Moving pieces on a clock the tests drive: the easing curves, when a board
// starts, plays and ends a movement, the records of jumps, glides and
// throws, the measure of a throw from the mouse's path, peer records that
// cannot be played, and the animation thread's turns.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "TesselTesting.h"
#include "Tessel/puzzle/PieceAnimation.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/SpaceStepThread.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MUserTesselSettings.h"
#include "ovUtils/testing/Waits.h"

namespace orvo::test {
namespace {

constexpr int32 kEaseConstant = 1, kEaseAccelerate = 2, kEaseDecelerate = 3, kEaseAccelDecel = 4, kEaseRunup = 5;

TesselPiecePosition MovingRecord(int32 mode, Point2d from, Point2d to, float64 duration, float64 curvature = 0) {
  TesselPiecePosition r;
  r.Mode = mode;
  r.Pos = MPoint2d{to.x, to.y};
  r.StartPos = MPoint2d{from.x, from.y};
  r.Duration = duration;
  r.Curvature = curvature;
  return r;
}

// A clock the test sets, in seconds.
struct AnimationTestClock {
  float64 seconds = 0;
  PieceAnimator::Clock Fn() {
    return [this] { return HPTime{static_cast<int64>(std::llround(seconds * 1e7)) + 1}; };
  }
};

TEST(PieceAnimation, EasingCurvesByMode) {
  struct Row {
    int32 mode;
    float64 at[6];  // u = 0, 1/4, 1/2, 4/9, 2/3, 1
  };
  const float64 us[6] = {0, 0.25, 0.5, 4.0 / 9, 2.0 / 3, 1};
  const Row rows[] = {
      {kEaseConstant, {0, 0.25, 0.5, 4.0 / 9, 2.0 / 3, 1}},
      {kEaseAccelerate, {0, 1.0 / 16, 0.25, 16.0 / 81, 4.0 / 9, 1}},
      {kEaseDecelerate, {0, 7.0 / 16, 0.75, 56.0 / 81, 8.0 / 9, 1}},
      {kEaseAccelDecel, {0, 5.0 / 32, 0.5, 19.0 * 16 / 729, 20.0 / 27, 1}},
      {kEaseRunup, {0, -5.0 / 64, -1.0 / 8, -96.0 / 729, 0, 1}},
      {99, {0, -5.0 / 64, -1.0 / 8, -96.0 / 729, 0, 1}},  // unknown modes play as Runup
  };
  for (const Row& r : rows)
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(EaseAnimation(r.mode, us[i]), r.at[i], 1e-12) << r.mode << " u " << us[i];
  // Runup's lowest point is at 4/9.
  for (float64 u = 0; u <= 1; u += 1.0 / 64) EXPECT_GE(EaseAnimation(kEaseRunup, u), -96.0 / 729 - 1e-12) << u;
}

TEST(PieceAnimation, ABoardPlaysEachNewTargetOnceFromItsArrival) {
  PieceAnimationState s;
  const TesselPiecePosition glide = MovingRecord(kEaseConstant, {0.1, 0.2}, {0.5, 0.6}, 2.0);
  // Seen first at t = 10: starts there, at the start point.
  EvaluatedPosition e = EvaluatePiecePosition(glide, s, 10);
  EXPECT_TRUE(e.animating);
  EXPECT_EQ(e.pos, (Point2d{0.1, 0.2}));
  EXPECT_EQ(s.EndTime, 12);
  e = EvaluatePiecePosition(glide, s, 11);
  EXPECT_TRUE(e.animating);
  EXPECT_NEAR(e.pos.x, 0.3, 1e-12);
  EXPECT_NEAR(e.pos.y, 0.4, 1e-12);
  // The same target written again (another start, another mode) does not
  // restart the movement.
  e = EvaluatePiecePosition(MovingRecord(kEaseAccelerate, {0.9, 0.9}, {0.5, 0.6}, 2.0), s, 11.5);
  EXPECT_TRUE(e.animating);
  EXPECT_EQ(s.EndTime, 12);
  e = EvaluatePiecePosition(glide, s, 12.5);
  EXPECT_FALSE(e.animating);
  EXPECT_EQ(e.pos, (Point2d{0.5, 0.6}));
  // A new target starts a new movement now.
  e = EvaluatePiecePosition(MovingRecord(kEaseConstant, {0.5, 0.6}, {0.7, 0.6}, 1.0), s, 20);
  EXPECT_TRUE(e.animating);
  EXPECT_EQ(s.EndTime, 21);
  // A resting record ends the board's playing.
  e = EvaluatePiecePosition(RestingRecord({0.3, 0.3}), s, 20.5);
  EXPECT_FALSE(e.animating);
  EXPECT_EQ(s.EndTime, -1);
  EXPECT_EQ(e.pos, (Point2d{0.3, 0.3}));
}

TEST(PieceAnimation, CurvatureBowsThePathSidewaysAndVanishesAtBothEnds) {
  PieceAnimationState s;
  const TesselPiecePosition bent = MovingRecord(kEaseConstant, {0, 0}, {1, 0}, 1.0, 2.0);
  EXPECT_EQ(EvaluatePiecePosition(bent, s, 0).pos, (Point2d{0, 0}));
  const Point2d mid = EvaluatePiecePosition(bent, s, 0.5).pos;
  EXPECT_NEAR(mid.x, 0.5, 1e-12);
  EXPECT_NEAR(mid.y, -0.5, 1e-12);  // w = 2 * 1/4 times (d.y, -d.x)
  const Point2d end = EvaluatePiecePosition(bent, s, 1.0).pos;
  EXPECT_NEAR(end.x, 1, 1e-12);
  EXPECT_NEAR(end.y, 0, 1e-12);
}

TEST(PieceAnimation, PeerRecordsThatCannotBePlayedRest) {
  const float64 nan = std::nan("");
  const float64 inf = INFINITY;
  struct Case {
    const char* what;
    TesselPiecePosition record;
    Point2d at;
  };
  const Case cases[] = {
      {"zero duration", MovingRecord(kEaseConstant, {0.1, 0.1}, {0.4, 0.4}, 0), {0.4, 0.4}},
      {"negative duration", MovingRecord(kEaseRunup, {0.1, 0.1}, {0.4, 0.4}, -3), {0.4, 0.4}},
      {"infinite duration", MovingRecord(kEaseRunup, {0.1, 0.1}, {0.4, 0.4}, inf), {0.4, 0.4}},
      {"NaN duration", MovingRecord(kEaseDecelerate, {0.1, 0.1}, {0.4, 0.4}, nan), {0.4, 0.4}},
  };
  for (const Case& c : cases) {
    PieceAnimationState s;
    const EvaluatedPosition e = EvaluatePiecePosition(c.record, s, 5);
    EXPECT_FALSE(e.animating) << c.what;
    EXPECT_EQ(e.pos, c.at) << c.what;
    EXPECT_EQ(s.EndTime, -1) << c.what;
  }
  // A NaN target reads as (0, 0) and plays once, not for ever; a NaN start
  // starts at the target.
  PieceAnimationState s;
  const TesselPiecePosition bad = MovingRecord(kEaseConstant, {nan, 0.5}, {nan, 0.2}, 1.0, nan);
  EXPECT_TRUE(EvaluatePiecePosition(bad, s, 0).animating);
  const EvaluatedPosition mid = EvaluatePiecePosition(bad, s, 0.5);
  EXPECT_TRUE(mid.animating);
  EXPECT_EQ(mid.pos, (Point2d{0, 0}));
  EXPECT_FALSE(EvaluatePiecePosition(bad, s, 1.5).animating);
}

TEST(PieceAnimation, GlideAndThrowRecords) {
  // A glide crosses the desktop's diagonal in the given time, a shorter way
  // in its share of it; 1 pixel or less, or a time that is not positive, is
  // a jump (duration -1). On 800 x 600 pixels the diagonal is 1,000; on
  // 1024 x 768, 1,280.
  const struct {
    const char* what;
    Point2d desktop, from, to;
    float64 diagonalTime;
    int32 mode;
    float64 duration;
  } glides[] = {
      {"the whole diagonal", {800, 600}, {0, 0}, {1, 1}, 3, kEaseAccelDecel, 3},
      {"480 across, 360 down: 600 pixels", {800, 600}, {0.1, 0.1}, {0.7, 0.7}, 3, kEaseAccelDecel, 1.8},
      {"the same at 6 s the diagonal", {800, 600}, {0.1, 0.1}, {0.7, 0.7}, 6, kEaseConstant, 3.6},
      {"2 pixels of 1,280 at 3 s", {1024, 768}, {0.5, 0.5}, {0.5 + 2.0 / 1024, 0.5}, 3, kEaseAccelDecel, 0.0046875},
      {"1 pixel", {1024, 768}, {0.5, 0.5}, {0.5 + 1.0 / 1024, 0.5}, 3, kEaseAccelDecel, -1},
      {"no time for the diagonal", {800, 600}, {0, 0}, {1, 1}, 0, kEaseAccelDecel, -1},
      {"a negative time", {800, 600}, {0, 0}, {1, 1}, -3, kEaseAccelDecel, -1},
  };
  for (const auto& c : glides) {
    SCOPED_TRACE(c.what);
    const TesselPiecePosition g = GlideRecord(c.desktop, c.from, c.to, c.mode, c.diagonalTime, 0.5);
    const bool jump = c.duration < 0;
    EXPECT_EQ(g.Mode, jump ? 0 : c.mode);
    EXPECT_NEAR(g.Duration, c.duration, 1e-6) << "stored as float32";
    EXPECT_EQ(g.Pos, (MPoint2d{c.to.x, c.to.y}));
    EXPECT_EQ(g.Curvature, jump ? 0 : 0.5);
    if (!jump) {
      EXPECT_EQ(g.StartPos, (MPoint2d{c.from.x, c.from.y}));
    }
  }

  const Point2d desktop{2000, 1000};
  // A throw decelerates over twice the time the distance takes at its
  // speed: 400 pixels at 200 a second, 4 s.
  TesselPiecePosition t = ThrowRecord(desktop, {0.1, 0.1}, {0.1, 0.5}, 200, 0.25);
  EXPECT_EQ(t.Mode, kEaseDecelerate);
  EXPECT_DOUBLE_EQ(t.Duration, 4);
  EXPECT_EQ(t.Curvature, 0.25);
  // No distance, or no speed: a jump.
  EXPECT_EQ(ThrowRecord(desktop, {0.1, 0.1}, {0.1, 0.1}, 200, 0).Mode, 0);
  EXPECT_EQ(ThrowRecord(desktop, {0.1, 0.1}, {0.2, 0.1}, 0, 0).Mode, 0);
}

// A drag moving at constant board velocity v, sampled every 10 ms for
// `seconds`, the last sample at the end.
std::vector<MouseSample> StraightDragHistory(Point2d v, float64 seconds) {
  std::vector<MouseSample> h;
  const int n = static_cast<int>(std::lround(seconds / 0.01));
  for (int i = 0; i <= n; ++i) {
    const float64 t = i * 0.01;
    h.push_back(MouseSample{HPTime{1000000 + i * 100000}, Point2d{0.2 + v.x * t, 0.3 + v.y * t}});
  }
  return h;
}

TEST(PieceAnimation, MeasuringAThrow) {
  const Point2d desktop{2000, 1000};
  MThrowPieceSettings defaults;
  // 0.2 board widths a second: 400 pixels a second along x.
  const std::vector<MouseSample> fast = StraightDragHistory({0.2, 0}, 0.5);
  const auto [e, d] = MeasureDisplacement(fast, 0.04);
  EXPECT_NEAR(e, 0.05, 1e-12);  // the first sample older than the window
  EXPECT_NEAR(d.x, 0.01, 1e-12);
  const Point2d drop = fast.back().Position;
  const std::optional<ThrowPlan> plan = PlanThrow(fast, defaults, desktop, drop);
  ASSERT_TRUE(plan);
  EXPECT_NEAR(plan->speed, 400, 1e-9);
  EXPECT_NEAR(plan->curvature, 0, 1e-12);
  // It flies 1.5 s worth of its exit speed: 600 pixels.
  EXPECT_NEAR((plan->target.x - drop.x) * desktop.x, 600, 1e-9);
  EXPECT_NEAR(plan->target.y, drop.y, 1e-12);
  const TesselPiecePosition r = ThrowRecord(desktop, drop, plan->target, plan->speed, plan->curvature);
  EXPECT_EQ(r.Mode, kEaseDecelerate);
  EXPECT_NEAR(r.Duration, 3.0, 1e-9);

  // A path bending sideways gets a curvature and a bent target.
  std::vector<MouseSample> bent = StraightDragHistory({0.2, 0}, 0.5);
  for (std::size_t i = 0; i < bent.size(); ++i) bent[i].Position.y -= 0.0001 * static_cast<float64>(i * i);
  const std::optional<ThrowPlan> curved = PlanThrow(bent, defaults, desktop, bent.back().Position);
  ASSERT_TRUE(curved);
  EXPECT_NE(curved->curvature, 0);

  // Too slow, too short, or no sample old enough: no throw.
  EXPECT_FALSE(PlanThrow(StraightDragHistory({0.04, 0}, 0.5), defaults, desktop, drop)) << "80 pixels a second";
  EXPECT_FALSE(PlanThrow({MouseSample{HPTime{1}, drop}}, defaults, desktop, drop));
  EXPECT_FALSE(PlanThrow(StraightDragHistory({0.2, 0}, 0.03), defaults, desktop, drop)) << "shorter than the window";
  EXPECT_EQ(MeasureDisplacement({}, 0.04).first, -1);
}

class PieceAnimatorTest : public PuzzleObjects {
 protected:
  void SetUp() override {
    geom_ = MakeGeom(2, 2, 400, 300);
    t_ = NewTessel(2, 2, 400, 300);
    desktop_ = GetDesktopSize(*t_);
    groups_.Build(geom_, t_->GetPieceJoins());
  }

  std::shared_ptr<TesselGeom> geom_;
  MTessel* t_ = nullptr;
  Point2d desktop_;
  PieceGroups groups_;
};

TEST_F(PieceAnimatorTest, TwoBoardsEachPlayTheWholeMovementFromTheirOwnArrival) {
  AnimationTestClock clock;
  PieceAnimator a(clock.Fn()), b(clock.Fn());
  a.StartClock();
  b.StartClock();
  SetPiecePosition(t_, 0, MovingRecord(kEaseConstant, {0.1, 0.1}, {0.3, 0.1}, 2.0));
  clock.seconds = 1;
  bool moving = false;
  EXPECT_EQ(a.GetGroupPosition(*t_, groups_, desktop_, 0, a.GetAnimationTime(), &moving), (Point2d{0.1, 0.1}));
  EXPECT_TRUE(moving);
  clock.seconds = 2;  // b sees it a second later
  EXPECT_EQ(b.GetGroupPosition(*t_, groups_, desktop_, 0, b.GetAnimationTime()), (Point2d{0.1, 0.1}));
  clock.seconds = 2.5;
  moving = false;
  EXPECT_EQ(a.GetGroupPosition(*t_, groups_, desktop_, 0, 3.5, &moving), (Point2d{0.3, 0.1})) << "over";
  EXPECT_FALSE(moving);
  moving = false;
  const Point2d onB = b.GetGroupPosition(*t_, groups_, desktop_, 0, 3.5, &moving);
  EXPECT_TRUE(moving);
  EXPECT_NEAR(onB.x, 0.25, 1e-12);
  // Replaying makes a's board play it again from its start.
  a.ReplayAnimations();
  EXPECT_EQ(a.GetGroupPosition(*t_, groups_, desktop_, 0, 10), (Point2d{0.1, 0.1}));
  EXPECT_EQ(a.StateOf(0).EndTime, 12);
}

TEST_F(PieceAnimatorTest, ReadingPastTheRecordsGrowsOnlyTheBoardsStates) {
  PieceAnimator a;
  const ssize32 before = t_->GetPiecePositions().Count();
  // Piece 3 exists (2 x 2) but has no record yet in a model laid out by
  // nobody: it lies at (0, 0), clamped onto the desktop.
  const Point2d at = a.GetGroupPosition(*t_, groups_, desktop_, 3, 0);
  EXPECT_GE(at.x, 0);
  EXPECT_GE(at.y, 0);
  EXPECT_EQ(a.States().size(), 4u);
  EXPECT_EQ(t_->GetPiecePositions().Count(), before) << "nothing is written";
}

TEST_F(PieceAnimatorTest, JumpsAreClampedOntoTheDesktopAndGlidesFollowTheSettings) {
  MoveGroupTo(t_, groups_, desktop_, 1, Point2d{2, -3});
  const TesselPiecePosition& r = t_->GetPiecePositionsAt(1);
  EXPECT_EQ(r.Mode, 0);
  const Box2d box = geom_->PieceBoxes[1];
  EXPECT_NEAR(r.Pos.x + box.w / desktop_.x, 1, 1e-6) << "its right edge on the desktop's";
  EXPECT_NEAR(r.Pos.y, 0, 1e-6);

  // A send glides with the user's settings: by default accelerating then
  // decelerating, 3 s for the diagonal, not bent. On 800 x 600 pixels, 480
  // across and 360 down is 600 pixels of a diagonal of 1,000.
  auto* settings = NewModel<MUserTesselSettings>();
  SendGroupTo(t_, *settings, Point2d{800, 600}, 2, Point2d{0.1, 0.1}, Point2d{0.7, 0.7});
  TesselPiecePosition g = t_->GetPiecePositionsAt(2);
  EXPECT_EQ(g.Mode, kEaseAccelDecel);
  EXPECT_NEAR(g.Duration, 1.8, 1e-6) << "stored as float32";
  EXPECT_EQ(g.Curvature, 0);
  settings->SetAcceleratePiecesMode(EAnimationMode::Runup);
  settings->SetDiagonalDesktopAnimationTime(10);
  settings->SetCurvatureFactor(-2);
  SendGroupTo(t_, *settings, Point2d{800, 600}, 2, Point2d{0.1, 0.1}, Point2d{0.7, 0.7});
  g = t_->GetPiecePositionsAt(2);
  EXPECT_EQ(g.Mode, kEaseRunup);
  EXPECT_NEAR(g.Duration, 6, 1e-6);
  EXPECT_EQ(g.Curvature, -2);
}

// The group's own box is kept on the desktop, whichever member is asked
// for: a group narrower than the desktop ends inside it, and one wider than
// the desktop gets both shifts (each edge tested where it was).
TEST_F(PieceAnimatorTest, ClampingKeepsTheGroupsBoxOnTheDesktop) {
  SetPieceJoinedOnRight(t_, 0, true);  // the top row: about 400 pixels wide
  groups_.Build(geom_, t_->GetPieceJoins());
  const Box2d group = groups_.PieceInfo[0].Box;
  const Box2d lead = geom_->PieceBoxes[0];
  ASSERT_GT(group.w, 300);
  // The group's edges with its leader at p on a desktop of d pixels.
  const auto edges = [&](Point2d d, Point2d p) {
    const float64 left = p.x + (group.x - lead.x) / d.x, top = p.y + (group.y - lead.y) / d.y;
    return Box2d{left, top, left + group.w / d.x, top + group.h / d.y};  // left, top, right, bottom
  };
  const Point2d roomy{800, 600}, narrow{300, 600};
  struct Case {
    const char* what;
    Point2d desktop;
    int32 piece;
    Point2d p;
  };
  const Case cases[] = {
      {"inside stays", roomy, 0, {0.2, 0.3}},
      {"past the right and bottom edges", roomy, 0, {0.9, 0.95}},
      {"the same grabbed by its other member", roomy, 1, {0.9, 0.95}},
      {"past the left and top edges", roomy, 1, {-0.2, -0.1}},
      {"wider than the desktop, sticking out on both sides", narrow, 0, {-0.1, 0.2}},
      {"wider than the desktop, sticking out on the right", narrow, 0, {0.1, 0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Point2d got = ClampGroupPosition(groups_, c.desktop, c.piece, c.p);
    const Box2d before = edges(c.desktop, c.p);
    Point2d want = c.p;
    if (before.x < 0) want.x -= before.x;
    if (before.w > 1) want.x -= before.w - 1;
    if (before.y < 0) want.y -= before.y;
    if (before.h > 1) want.y -= before.h - 1;
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    const Box2d after = edges(c.desktop, got);
    if (group.w <= c.desktop.x) {
      EXPECT_GE(after.x, -1e-12);
      EXPECT_LE(after.w, 1 + 1e-12);
    }
    EXPECT_GE(after.y, -1e-12);
    EXPECT_LE(after.h, 1 + 1e-12);
  }
  // Both shifts: the box's left edge now sticks out by what its right did.
  const Point2d both = ClampGroupPosition(groups_, narrow, 0, Point2d{-0.1, 0.2});
  EXPECT_LT(edges(narrow, both).x, 0);
  EXPECT_NEAR(edges(narrow, both).w, 1 - edges(narrow, Point2d{-0.1, 0.2}).x, 1e-12);
}

// While nothing moves the thread waits without a turn (no lock taken, no
// wake-up); a drawing that sees a movement wakes it for one tick under the
// lock, after which it waits again; a stop wakes a waiting thread, which
// ends without taking the lock and is joined as the stopping lock goes.
TEST_F(PieceAnimatorTest, TheThreadTurnsOnlyAfterADrawingSawAMovementAndEndsWhenStopped) {
  AnimationTestClock clock;
  PieceAnimator a(clock.Fn());
  a.StartClock();
  int ticked = 0;  // under the lock
  a.StartThread(&space_, nullptr, [&] {
    if (a.Tick()) ++ticked;
  });
  ASSERT_TRUE(WaitUntil([&] { return a.IsWaiting(); }));
  EXPECT_EQ(a.Turns(), 0u) << "nothing moved";
  for (int seen = 1; seen <= 2; ++seen) {
    SCOPED_TRACE(seen);
    {
      CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
      a.NoteAnimationSeen();
    }
    ASSERT_TRUE(WaitUntil([&] { return a.Turns() == static_cast<uint64>(seen) && a.IsWaiting(); }));
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    EXPECT_EQ(ticked, seen);
    EXPECT_FALSE(a.AnimationSeen()) << "the tick took it";
  }
  {
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    a.StopThread();
    EXPECT_FALSE(a.IsJoined()) << "not under the lock";
  }
  EXPECT_TRUE(a.IsJoined());
  EXPECT_FALSE(a.IsRunning());
  EXPECT_EQ(a.Turns(), 2u) << "no turn after the stop";
  EXPECT_EQ(ticked, 2);
}

// A pause that holds the thread right before it takes the lock until the
// test opens it (or the thread is stopped).
class Gate {
 public:
  SpaceStepThread::Pause Pause() {
    return [this](std::stop_token stop) {
      std::unique_lock<std::mutex> g(m_);
      ++arrived_;
      cv_.wait(g, stop, [&] { return open_; });
    };
  }
  bool Arrived() const { return arrived_ > 0; }
  void Open() {
    {
      std::lock_guard<std::mutex> g(m_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable_any cv_;
  bool open_ = false;
  std::atomic<int> arrived_{0};
};

// The board's view is destroyed (the thread stopped under the lock) while
// its thread is held right before the lock, or waits for the lock that the
// destroying thread holds: the thread is joined as soon as that lock is
// released (not under it, where a thread waiting for it would never end),
// and it ticks no more. Held before the lock, it ends without taking it.
TEST_F(PieceAnimatorTest, AStopUnderTheLockJoinsTheThreadOnceTheLockIsReleased) {
  for (const bool waitsForTheLock : {false, true}) {
    SCOPED_TRACE(waitsForTheLock ? "waiting for the lock" : "held before the lock");
    AnimationTestClock clock;
    PieceAnimator a(clock.Fn());
    a.StartClock();
    Gate gate;
    int ticked = 0;  // under the lock
    a.StartThread(
        &space_, nullptr, [&] { ticked += a.Tick(); }, gate.Pause());
    {
      CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
      a.NoteAnimationSeen();
    }
    ASSERT_TRUE(WaitUntil([&] { return gate.Arrived(); }));
    {
      CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
      if (waitsForTheLock) {
        gate.Open();
        ASSERT_TRUE(WaitUntil([&] { return space_.HasWaiters(); }));
      }
      a.StopThread();
      EXPECT_FALSE(a.IsJoined());
    }
    EXPECT_TRUE(a.IsJoined()) << "joined as the lock was released";
    EXPECT_EQ(a.Turns(), waitsForTheLock ? 1u : 0u);
    EXPECT_EQ(ticked, 0);
  }
}

// A turn that fails, its step with an exception of any class or its lock's
// transaction (a store that can no longer write), never ends the thread (an
// exception that left it would end the process): the thread waits again
// and turns when it is next due.
TEST_F(PieceAnimatorTest, AFailingTurnLeavesTheThreadToTurnAgain) {
  SpaceStepThread thread;
  std::atomic<int> turns{0};
  thread.Start(&space_, nullptr, "failing steps", SpaceStepThread::Sleep(std::chrono::milliseconds(0)), [&] {
    thread.TakeDue();
    ++turns;
    throw std::runtime_error("out of memory");
  });
  for (int due = 1; due <= 2; ++due) {
    SCOPED_TRACE(due);
    thread.SetDue(true);
    ASSERT_TRUE(WaitUntil([&] { return turns == due && thread.IsWaiting(); }));
  }
  {
    CSpaceLock lock(&space_, ECSpaceLockMode::Transaction);
    thread.Stop();
  }
  EXPECT_TRUE(thread.IsJoined());
}

}  // namespace
}  // namespace orvo::test
