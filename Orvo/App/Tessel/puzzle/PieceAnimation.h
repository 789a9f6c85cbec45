// Moving pieces: how a board plays the movement a position record describes,
// the records a jump, a glide and a throw write, the measure of a throw from
// the mouse's recent path, and the board's clock and animation thread.
//
// A record travels once per movement; every board plays it with its own
// clock from the moment it first sees it. The board keeps, per piece, when
// its playing of the current movement ends and which target it started, so
// that a record rewritten to the same target does not restart, and a new
// target does.
//
// Records come from peers: a movement whose Duration is not a positive
// finite number plays as a resting record, and coordinates that are not
// finite read as (0, 0) (the start as the target), so no peer value can make
// a board animate for ever or divide by zero.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Tessel/SpaceStepThread.h"

#include "ovGeom/Geom2D.h"
#include "ovObject/DGNode.h"
#include "ovUtils/BasicTypes.h"
#include "ovUtils/Clock.h"

namespace orvo {

class CSpace;
class MTessel;
class MUserTesselSettings;
class PSpace;
class PieceGroups;
struct MThrowPieceSettings;
struct TesselPiecePosition;

// One board's progress through one piece's movement; never shared.
struct PieceAnimationState {
  // The animation time at which this board's playing ends; -1 when none.
  float64 EndTime = -1;
  // The target of the record the board started playing.
  Point2d TargetPosition{};
};

// The eased fraction of a movement at u (0 at its start, 1 at its end) by
// mode: ConstantSpeed u, Accelerate u^2, Decelerate (2 - u) u,
// AccelThenDecel (3 - 2u) u^2, Runup and any other value (3u - 2) u^2,
// which first backs away from the target.
float64 EaseAnimation(int32 mode, float64 u);

struct EvaluatedPosition {
  Point2d pos;
  bool animating = false;
};

// Where the record puts its piece at animation time t on a board whose
// state of the piece is `state` (updated: a new target starts the movement
// now and answers its start).
EvaluatedPosition EvaluatePiecePosition(const TesselPiecePosition& record, PieceAnimationState& state, float64 t);

// The records of a jump, a glide and a throw, in board coordinates on a
// desktop of `desktop` picture pixels.
TesselPiecePosition RestingRecord(Point2d at);
// A glide, the one rule of every glide's length: over dist / (diag /
// diagonalTime) seconds, dist and diag in picture pixels, so that the
// desktop's diagonal takes diagonalTime; a jump when dist is 1 pixel or
// less (or the time is not a positive number). A user's sends glide with
// the user's mode, time and curvature; a layout with AccelThenDecel, no
// curvature and a fixed time (10 s for the diagonal from the desktop's
// centre, 5 s keeping the groups). A throw's flight is not a glide and has
// another formula: it decelerates from the throw's speed, over
// 2 dist / speed, and flies any distance above 0 (ThrowRecord).
TesselPiecePosition GlideRecord(Point2d desktop, Point2d from, Point2d to, int32 mode, float64 diagonalTime,
                                float64 curvature);
// A throw's flight: decelerating from speed (picture pixels a second) to
// rest over 2 dist / speed seconds, bowed by curvature; a jump when dist is
// 0 (or the speed not positive).
TesselPiecePosition ThrowRecord(Point2d desktop, Point2d from, Point2d to, float64 speed, float64 curvature);

// The writes of a jump (to p clamped), a glide with the settings, and a
// throw (its target not clamped: every read clamps it), each by
// SetPiecePosition.
void MoveGroupTo(MTessel* model, const PieceGroups& groups, Point2d desktop, int32 piece, Point2d p);
void SendGroupTo(MTessel* model, const MUserTesselSettings& settings, Point2d desktop, int32 piece, Point2d from,
                 Point2d to);
void ThrowGroup(MTessel* model, Point2d desktop, int32 piece, Point2d from, Point2d to, float64 speed,
                float64 curvature);

// One sample of the mouse's path during a drag, in board coordinates.
struct MouseSample {
  HPTime Time;
  Point2d Position;
};

// Over a window of `window` seconds: the age of the newest sample before
// the last that is older than the window, and the last position minus its
// position; an elapsed time of -1 when there are fewer than two samples or
// none is old enough.
std::pair<float64, Point2d> MeasureDisplacement(const std::vector<MouseSample>& history, float64 window);

// Where, how fast and how bent a dropped group flies, from the drag's
// history, the drop position p (mouse plus grab offset) and the throw
// settings; none when the path is too short or slower than MinSpeed.
struct ThrowPlan {
  Point2d target;
  float64 speed = 0;
  float64 curvature = 0;
};
std::optional<ThrowPlan> PlanThrow(const std::vector<MouseSample>& history, const MThrowPieceSettings& settings,
                                   Point2d desktop, Point2d p);

// A thrown group still flying, tested for joins while it flies.
struct ThrownPiece {
  int32 PieceIndex = 0;
  Point2d Target;
};

// One board's animation: its clock, the state of every piece, the time of
// the last tick (a node of the dependency graph, so that whatever drew with
// the time draws again after a tick), whether the last drawing saw a
// movement, the thrown groups and the thread that ticks. Everything but the
// clock's start is touched under the object-space lock.
class PieceAnimator {
 public:
  using Clock = std::function<HPTime()>;

  // A clock of the high-resolution time unless the caller gives another (a
  // test's manual clock).
  explicit PieceAnimator(Clock clock = {});
  // Stops the thread and waits for it (call without the lock: the thread
  // takes it).
  ~PieceAnimator();
  PieceAnimator(const PieceAnimator&) = delete;
  PieceAnimator& operator=(const PieceAnimator&) = delete;

  // The clock starts now (animation time 0).
  void StartClock();
  // The clock's reading now (the mouse's samples of a drag take it).
  HPTime Now() const { return clock_(); }
  // Seconds since the clock's start; reads the last tick's node, so the
  // reader is recalculated after every tick.
  float64 GetAnimationTime();

  // The position of the group led by piece at time t, clamped; the state
  // vector grows to the piece. ORs whether it is animating into *animating.
  Point2d GetGroupPosition(const MTessel& model, const PieceGroups& groups, Point2d desktop, int32 piece, float64 t,
                           bool* animating = nullptr);
  // The board's state of a piece (grown when needed).
  PieceAnimationState& StateOf(int32 piece);
  std::vector<PieceAnimationState>& States() { return states_; }
  // Every movement plays again from its start.
  void ReplayAnimations();

  // Starts the thread (once). While a drawing has seen a movement since
  // the last tick, it turns every millisecond (pause: a test's own): it
  // takes the space's lock in Transaction mode (the persistent space made
  // current on it too) and, while running, calls tick. While nothing moves
  // it waits, without a wake-up, until a drawing sees a movement again or
  // the animator stops.
  void StartThread(CSpace* space, PSpace* pspace, std::function<void()> tick, SpaceStepThread::Pause pause = {});
  // Under the lock: the thread ends, without another tick, and is joined
  // once the calling thread has released the lock (SpaceStepThread.h).
  void StopThread();
  bool IsRunning() const { return thread_.IsRunning(); }
  bool IsJoined() const { return thread_.IsJoined(); }
  // The thread's turns so far (each took the lock), and whether it waits
  // for a movement now.
  uint64 Turns() const { return thread_.Turns(); }
  bool IsWaiting() const { return thread_.IsWaiting(); }

  // Under the lock, by drawing: some evaluated position was still moving,
  // so the thread ticks after a millisecond.
  void NoteAnimationSeen();
  bool AnimationSeen() const;
  // The default tick: when the last drawing saw a movement, the time of the
  // tick is stored (which invalidates what drew) and the flag cleared.
  // Answers whether it ticked.
  bool Tick();
  // The animation time of the last tick.
  float64 LastTickTime() const { return lastTick_; }

  std::deque<ThrownPiece> thrownPieces;

  DGIndepNode& TimeNode() { return lacTime_; }

 private:
  class TimeNodeImpl final : public DGIndepNode {
   public:
    xstring GetDescription() override { return xstring("AnimatePiecesMixin::lacTime_"); }
  };

  Clock clock_;
  HPTime start_;
  float64 lastTick_ = 0;
  TimeNodeImpl lacTime_;
  std::vector<PieceAnimationState> states_;
  // Its due flag: a drawing saw a movement since the last tick.
  SpaceStepThread thread_;
};

}  // namespace orvo
