/*
 * Turns piece movements into records on the model and plays those records back over time. The
 * record functions store a target, start, duration and curvature; EvaluatePiecePosition later
 * computes the place at a given time, with a small local state per piece remembering when playback
 * ends. PlanThrow derives a throw's target, speed and curvature from recent mouse samples.
 * PieceAnimator supplies the time and the states, and its ticks make readers of the time stale
 * while movement is being reported. Positions are fractions of the desktop, while distances and
 * speeds are in pixels.
 */
#include "Tessel/puzzle/PieceAnimation.h"

#include <chrono>
#include <cmath>

#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/EAnimationMode.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MThrowPieceSettings.h"
#include "ovTessel/gen/MUserTesselSettings.h"
#include "ovTessel/gen/TesselPiecePosition.h"

namespace orvo {

namespace {

constexpr int32 kModeDecelerate = static_cast<int32>(EAnimationMode::Decelerate);

bool IsFinite(Point2d p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Whether the record describes a movement a board can play.
bool IsMovement(const TesselPiecePosition& r) {
  // A finite duration above zero is required here because the playback divides by it.
  return r.Mode != 0 && std::isfinite(r.Duration) && r.Duration > 0;
}

// The fractions are scaled per axis before measuring. On a 1000 x 500 desktop, a move of (0.3,
// 0.8) is 300 by 400 pixels, so the distance is 500.
float64 PixelDistance(Point2d desktop, Point2d from, Point2d to) {
  const float64 dx = (to.x - from.x) * desktop.x, dy = (to.y - from.y) * desktop.y;
  return std::sqrt(dx * dx + dy * dy);
}

TesselPiecePosition MovementRecord(int32 mode, Point2d to, float64 duration, float64 curvature, Point2d from) {
  TesselPiecePosition r;
  r.Mode = mode;
  r.Pos = MPoint2d{to.x, to.y};
  r.Duration = duration;
  r.Curvature = curvature;
  r.StartPos = MPoint2d{from.x, from.y};
  return r;
}

}  // namespace

// Maps elapsed time u to the share of the path covered; all curves give 0 at 0 and 1 at 1. At u =
// 0.5, Accelerate gives 0.25, Decelerate 0.75 and AccelThenDecel 0.5. The default curve gives
// -0.125 there, so it first moves back behind the start.
float64 EaseAnimation(int32 mode, float64 u) {
  switch (static_cast<EAnimationMode>(mode)) {
    case EAnimationMode::ConstantSpeed: return u;
    case EAnimationMode::Accelerate: return u * u;
    case EAnimationMode::Decelerate: return (2 - u) * u;
    case EAnimationMode::AccelThenDecel: return (3 - 2 * u) * u * u;
    default: return (3 * u - 2) * u * u;
  }
}

EvaluatedPosition EvaluatePiecePosition(const TesselPiecePosition& record, PieceAnimationState& state, float64 t) {
  const Point2d target = PositionOf(record);
  if (!IsMovement(record)) {
    // A resting record clears the state, so a later movement starts afresh even if it has the same
    // target.
    state.EndTime = -1;
    return {target, false};
  }
  const Point2d start = IsFinite(Point2d{record.StartPos.x, record.StartPos.y})
                            ? Point2d{record.StartPos.x, record.StartPos.y}
                            : target;
  // Playback starts when this state first meets the target, not when the record was written. Seen
  // first at t = 10 with a duration of 2, it ends at 12, and at t = 11 u is 0.5. A new target
  // restarts it.
  if (state.EndTime < 0 || state.TargetPosition.x != target.x || state.TargetPosition.y != target.y) {
    state.EndTime = t + record.Duration;
    state.TargetPosition = target;
    return {start, true};
  }
  // EndTime is kept after the end; resetting it to -1 here would play the same record again at the
  // next evaluation.
  if (t > state.EndTime) return {target, false};
  const float64 u = (t - (state.EndTime - record.Duration)) / record.Duration;
  const float64 c = EaseAnimation(record.Mode, u);
  const float64 curvature = std::isfinite(record.Curvature) ? record.Curvature : 0;
  // The sideways bend is zero at both ends and greatest halfway, at a quarter of the curvature. It
  // is applied along (d.y, -d.x), at right angles to the path. For d = (0.4, 0), curvature 0.5 and
  // u = 0.5, w is 0.125 and y shifts by -0.05.
  const float64 w = curvature * u * (1 - u);
  const Point2d d{target.x - start.x, target.y - start.y};
  return {Point2d{start.x + c * d.x + w * d.y, start.y + c * d.y - w * d.x}, true};
}

TesselPiecePosition RestingRecord(Point2d at) {
  TesselPiecePosition r;
  r.Pos = MPoint2d{at.x, at.y};
  return r;
}

TesselPiecePosition GlideRecord(Point2d desktop, Point2d from, Point2d to, int32 mode, float64 diagonalTime,
                                float64 curvature) {
  const float64 dist = PixelDistance(desktop, from, to);
  const float64 diag = std::sqrt(desktop.x * desktop.x + desktop.y * desktop.y);
  // The glide has the speed that crosses the whole diagonal in diagonalTime. On a 1200 x 900
  // desktop the diagonal is 1500 pixels; with a diagonalTime of 0.5, a move of 300 pixels takes
  // 0.1.
  const float64 duration = dist / (diag / diagonalTime);
  // Moves of one pixel or less are placed at once. The negated comparisons also catch NaN, so a
  // bad duration ends as a resting record at the target.
  if (!(dist > 1) || !(duration > 0) || !std::isfinite(duration)) return RestingRecord(to);
  return MovementRecord(mode, to, duration, curvature, from);
}

TesselPiecePosition ThrowRecord(Point2d desktop, Point2d from, Point2d to, float64 speed, float64 curvature) {
  const float64 dist = PixelDistance(desktop, from, to);
  // The factor 2 matches the Decelerate curve, whose slope at the start is 2, so the piece leaves
  // at the given speed and slows to a stop. A throw of 600 pixels at 1200 pixels per second lasts
  // 1 second.
  const float64 duration = 2 * dist / speed;
  if (!(dist > 0) || !(duration > 0) || !std::isfinite(duration)) return RestingRecord(to);
  return MovementRecord(kModeDecelerate, to, duration, curvature, from);
}

void MoveGroupTo(MTessel* model, const PieceGroups& groups, Point2d desktop, int32 piece, Point2d p) {
  // The position is clamped before it is stored, unlike in SendGroupTo and ThrowGroup, whose
  // targets are stored as given and clamped when GetGroupPosition reads them.
  SetPiecePosition(model, piece, RestingRecord(ClampGroupPosition(groups, desktop, piece, p)));
}

void SendGroupTo(MTessel* model, const MUserTesselSettings& settings, Point2d desktop, int32 piece, Point2d from,
                 Point2d to) {
  SetPiecePosition(model, piece,
                   GlideRecord(desktop, from, to, static_cast<int32>(settings.GetAcceleratePiecesMode()),
                               settings.GetDiagonalDesktopAnimationTime(), settings.GetCurvatureFactor()));
}

void ThrowGroup(MTessel* model, Point2d desktop, int32 piece, Point2d from, Point2d to, float64 speed,
                float64 curvature) {
  SetPiecePosition(model, piece, ThrowRecord(desktop, from, to, speed, curvature));
}

// Walks back from the newest sample to the first one older than the window, and returns its real
// age with the displacement since then. With ages 0.02, 0.06 and 0.12 and a window of 0.05, the
// sample at 0.06 is used. An age of -1 means that no sample is old enough.
std::pair<float64, Point2d> MeasureDisplacement(const std::vector<MouseSample>& history, float64 window) {
  if (history.size() < 2) return {-1, Point2d{}};
  const MouseSample& last = history.back();
  for (std::size_t i = history.size() - 1; i-- > 0;) {
    // The factor 1e-7 turns ticks into seconds, the unit of the window.
    const float64 age = static_cast<float64>(last.Time.m_ticks - history[i].Time.m_ticks) * 1e-7;
    if (age > window)
      return {age, Point2d{last.Position.x - history[i].Position.x, last.Position.y - history[i].Position.y}};
  }
  return {-1, Point2d{}};
}

std::optional<ThrowPlan> PlanThrow(const std::vector<MouseSample>& history, const MThrowPieceSettings& settings,
                                   Point2d desktop, Point2d p) {
  const auto [e, d] = MeasureDisplacement(history, settings.MeasureExitVelocityTime);
  if (!(e > 0)) return std::nullopt;
  const float64 W = desktop.x, H = desktop.y;
  // The exit velocity in pixels per second: 0.1 of a 1000 pixel width in 0.05 seconds is 2000.
  const Point2d v{W * d.x / e, H * d.y / e};
  const float64 s = std::sqrt(v.x * v.x + v.y * v.y);
  if (!(s > settings.MinSpeed) || !std::isfinite(s)) return std::nullopt;
  auto [e2, d2] = MeasureDisplacement(history, settings.MeasureExitCurvatureTime);
  // The sample found is older than the window asked for, so its displacement is scaled down to the
  // window's length. Without such a sample there is no displacement, and the throw is straight.
  if (e2 > 0) d2 = Point2d{d2.x * settings.MeasureExitCurvatureTime / e2, d2.y * settings.MeasureExitCurvatureTime / e2};
  else d2 = Point2d{0, 0};
  // The part of the recent displacement at right angles to the exit velocity, in pixels, with a
  // sign for the side. For v = (2000, 0) and a vertical displacement of 10 pixels it is -10.
  const float64 cr = (v.y * W * d2.x - v.x * H * d2.y) / s;
  // Makes the flight distance D equal to FlightTime * s^Gamma. With s = 2000, FlightTime 0.3 and
  // Gamma 1, m is 0.3 and D is 600 pixels.
  const float64 m = settings.FlightTime * std::pow(s, settings.Gamma - 1);
  const float64 D = s * m;
  const float64 bend = settings.CurveFactor2 * cr;
  ThrowPlan plan;
  // The target is the straight flight plus a shift of bend pixels at right angles to it; dividing
  // by W and H turns the pixels back into fractions.
  plan.target = Point2d{p.x + (v.x * m - (v.y / s) * bend) / W, p.y + (v.y * m + (v.x / s) * bend) / H};
  plan.speed = s;
  plan.curvature = D > 0 ? 2 * settings.CurveFactor1 * cr / D : 0;
  // Non-finite results give no plan, so they do not reach a record through it.
  if (!IsFinite(plan.target) || !std::isfinite(plan.curvature)) return std::nullopt;
  return plan;
}

// ---- the board's animation

PieceAnimator::PieceAnimator(Clock clock) : clock_(clock ? std::move(clock) : Clock(&HighResClock::Now)) {}

PieceAnimator::~PieceAnimator() {
  // The owner stopped the thread when its view was destroyed; a board torn
  // down without that still ends it here.
  thread_.Stop();
  lacTime_.Evict();
}

// Sets the zero point for GetAnimationTime; the EndTime values in the states are measured from it.
void PieceAnimator::StartClock() { start_ = clock_(); }

float64 PieceAnimator::GetAnimationTime() {
  // The barrier makes the caller a dependent of the time, so that Tick can make it stale. The time
  // itself is read anew from the clock on each call.
  lacTime_.ReadBarrier();
  return static_cast<float64>(clock_().m_ticks - start_.m_ticks) * 1e-7;
}

PieceAnimationState& PieceAnimator::StateOf(int32 piece) {
  // Grows the states on demand, with new ones at their defaults. The index must not be negative,
  // and growth can move the array, so a returned reference must not be kept across a call for
  // another piece.
  if (static_cast<std::size_t>(piece) >= states_.size()) states_.resize(static_cast<std::size_t>(piece) + 1);
  return states_[static_cast<std::size_t>(piece)];
}

Point2d PieceAnimator::GetGroupPosition(const MTessel& model, const PieceGroups& groups, Point2d desktop,
                                        int32 piece, float64 t, bool* animating) {
  if (piece < 0) return Point2d{0, 0};
  // A record beyond the array's end reads as the default record.
  const EvaluatedPosition e = EvaluatePiecePosition(model.GetPiecePositionsAt(piece), StateOf(piece), t);
  // The flag is set but not cleared, so a caller can pass one flag through many groups and must
  // start it at false.
  if (animating != nullptr && e.animating) *animating = true;
  return ClampGroupPosition(groups, desktop, piece, e.pos);
}

void PieceAnimator::ReplayAnimations() {
  // A negative EndTime counts as not started, so movement records play again from their start at
  // the next evaluation; resting records are unaffected.
  for (PieceAnimationState& s : states_) s.EndTime = -1;
}

void PieceAnimator::NoteAnimationSeen() { thread_.SetDue(true); }

bool PieceAnimator::AnimationSeen() const { return thread_.IsDue(); }

bool PieceAnimator::Tick() {
  // A tick does its work only if movement was noted beforehand. Invalidating the time makes its
  // readers evaluate again, and NoteAnimationSeen must be called again for a further tick to be
  // due.
  if (!thread_.TakeDue()) return false;
  lastTick_ = GetAnimationTime();
  lacTime_.InvalidateDependents();
  return true;
}

void PieceAnimator::StartThread(CSpace* space, PSpace* pspace, std::function<void()> tick,
                                SpaceStepThread::Pause pause) {
  // A millisecond between ticks while anything moves.
  thread_.Start(space, pspace, "AnimatePiecesMixin",
                pause ? std::move(pause) : SpaceStepThread::Sleep(std::chrono::milliseconds(1)), std::move(tick));
}

void PieceAnimator::StopThread() { thread_.Stop(); }

}  // namespace orvo
