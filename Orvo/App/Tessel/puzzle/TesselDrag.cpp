/*
 * Turns mouse events on the board into zooms, pans, rectangle selections and dragged, thrown or
 * sent groups of pieces, and merges groups that come to lie together. A press picks the kind of
 * drag and stores it in draggedPiece_, selectingRect_ and grabOffset_, which the moves and the
 * final drop then read. A drop either tests for joins at once or queues a thrown group, whose
 * joins TickThrownPieces tests while it flies. Positions are fractions of the desktop and piece
 * boxes are in picture pixels; a group's position is the top left corner of its leader's box, and
 * the other members follow from their box offsets.
 */
#include "Tessel/puzzle/TesselDrag.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "Tessel/puzzle/FreeSpaceGrid.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselCommands.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselLayout.h"
#include "Tessel/puzzle/TesselModel.h"
#include "Tessel/puzzle/TesselSounds.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/world/Arena.h"
#include "Tessel/world/Users.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselSoundSettings.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/MUserTesselSettings.h"
#include "ovTessel/gen/TUserId.h"
#include "ovTessel/gen/TesselPiecePosition.h"
#include "ovUtils/TextWriter.h"
#include "ovView/MouseEvent.h"
#include "ovView/Sound.h"

namespace orvo {

namespace {

constexpr uint32 kDragShift = static_cast<uint32>(EKeyModfier::Shift);

// A texture with an empty rectangle counts as absent, and the hit test passes over its piece.
bool DragHasTexture(const GLTextureId2& t) { return t.rect.w > 0 && t.rect.h > 0; }

Point2d DragAdd(Point2d a, Point2d b) { return Point2d{a.x + b.x, a.y + b.y}; }
Point2d DragSub(Point2d a, Point2d b) { return Point2d{a.x - b.x, a.y - b.y}; }

// The corners may come in either order, and the size is never negative: (0.6, 0.2) and (0.4, 0.5)
// give x 0.4, y 0.2, width 0.2, height 0.3.
MBox2d DragSpan(Point2d a, Point2d b) {
  return MBox2d{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

// The counters are peer data: a sum that leaves int32 stops at its ends.
int32 DragSaturated(int64 v) {
  return static_cast<int32>(std::clamp<int64>(v, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()));
}

// Floor division and a non-negative remainder, for counters a peer may have
// made negative.
int64 DragFloorDiv(int64 a, int64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

// Only a reference is kept, so the view must outlive this object.
TesselDrag::TesselDrag(TesselView& view) : view_(view) {}

// A playSound callback, when set, takes every sound, even one that is not Ok; without it only an
// Ok sound is played.
void TesselDrag::Play(const Sound& s) {
  if (playSound) playSound(s);
  else if (s.IsOk()) s.Play();
}

// ---- the mouse

bool TesselDrag::OnMouseEvent(MouseEvent& e) {
  MTesselUser* user = view_.GetUserRecord();
  const EMouseEventType type = e.type;
  // The cursor position is a recorded write that reaches every peer, so it is made only on a
  // change. Outside the range 0 up to but not including 1 the position becomes (-1, -1), once,
  // which stands for no cursor on the board.
  if ((type == EMouseEventType::MOVE || type == EMouseEventType::LEAVE) && user != nullptr) {
    const MPoint2d cursor = user->GetCursorPos();
    if (e.pos.x >= 0 && e.pos.x < 1 && e.pos.y >= 0 && e.pos.y < 1) {
      if (cursor.x != e.pos.x || cursor.y != e.pos.y) user->SetCursorPos(MPoint2d{e.pos.x, e.pos.y});
    } else if (!(cursor.x < 0)) {
      user->SetCursorPos(MPoint2d{-1, -1});
    }
  }
  if (type == EMouseEventType::LBUTTON_DOWN || type == EMouseEventType::RBUTTON_DOWN ||
      type == EMouseEventType::LBUTTON_DBL_CLICK)
    view_.TakeTheKeyboardFocus();
  if (type != EMouseEventType::MOVE) view_.lastKeyAction = 0;

  bool handled = false;
  switch (type) {
    case EMouseEventType::WHEEL:
      // Zooms about the mouse, stopping at the 1:1 scale on the way in.
      if (e.zDelta != 0) ZoomBoard(view_, e.pos, std::exp(e.zDelta / 2000.0), true, 0.01, 20);
      handled = true;
      break;
    case EMouseEventType::RBUTTON_DOWN:
      if (user != nullptr) {
        // A negative x means that no home spot is set, so the right button toggles: the first
        // press sets the spot under the mouse, the next one removes it wherever it is made.
        user->SetHomePos(user->GetHomePos().x < 0 ? MPoint2d{e.pos.x, e.pos.y} : MPoint2d{-1, -1});
        handled = true;
      }
      break;
    case EMouseEventType::LBUTTON_DOWN:
    case EMouseEventType::LBUTTON_DBL_CLICK:
      // The second press of a double click grabs as the first did.
      if (!e.captureView && BeginDrag(e)) {
        view_.SetDragging(true);
        e.CaptureMouse(view_.AsView());
        handled = true;
      }
      break;
    case EMouseEventType::LBUTTON_UP:
      if (view_.IsDragging()) {
        // The flag is cleared before the capture is released, so a LOSE_CAPTURE event that follows
        // the release finds no drag and does not drop a second time.
        view_.SetDragging(false);
        e.ReleaseMouse();
        Drop(e);
        handled = true;
      }
      break;
    case EMouseEventType::MOVE:
      if (view_.IsDragging()) {
        DragMove(e);
        handled = true;
      }
      break;
    case EMouseEventType::LOSE_CAPTURE:
      if (view_.IsDragging()) {
        view_.SetDragging(false);
        Drop(e);
        handled = true;
      }
      break;
    default: break;
  }
  // Tested after the switch, so the press that starts a drag already shows the hand and the
  // release that ends it does not.
  if (view_.IsDragging()) e.SetCursor(EViewCursor::Hand, true);
  return handled;
}

// ---- finding and locking pieces

PieceHit TesselDrag::HitTestPiece(Point2d point, bool boundingBoxOnly) {
  PieceHit none;
  const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
  const int32 n = geom->NumPieces();
  std::vector<GLTextureId2>& textures = view_.Textures().PieceTextures();
  // Textures are looked up by piece index, so nothing can be hit while their number differs from
  // the geometry's piece count.
  if (n <= 0 || textures.size() != static_cast<std::size_t>(n)) return none;
  const PieceGroups& groups = view_.GetGroups();
  const Point2d desktop = GetDesktopSize(*view_.GetTessel());
  const float64 t = view_.Animator().GetAnimationTime();
  // Runs from the last group to the first, so where groups overlap the later one in the list is
  // hit. A leader without a texture rules out its whole group.
  for (int32 gi = static_cast<int32>(groups.Groups.size()); gi-- > 0;) {
    const std::vector<int32>& group = groups.Groups[static_cast<std::size_t>(gi)];
    const int32 leader = group.front();
    if (leader >= n || !DragHasTexture(textures[static_cast<std::size_t>(leader)])) continue;
    const Point2d p = view_.GetGroupPosition(leader, t);
    const Box2d& lb = geom->PieceBoxes[leader];
    // Carries the board point into the picture's pixels, where boxes and outlines are defined, so
    // one q serves every member. With a desktop 2000 wide, the group at 0.25, the point at 0.3 and
    // the leader's box at 400, q.x is 2000 * 0.05 + 400 = 500.
    const Point2d q{desktop.x * (point.x - p.x) + lb.x, desktop.y * (point.y - p.y) + lb.y};
    for (int32 m : group) {
      if (m >= n || !DragHasTexture(textures[static_cast<std::size_t>(m)])) continue;
      const Box2d& b = geom->PieceBoxes[m];
      if (!(b.x <= q.x && q.x < b.x + b.w && b.y <= q.y && q.y < b.y + b.h)) continue;
      if (!boundingBoxOnly && !IsPointInPiece(*geom, m, q)) continue;
      return PieceHit{true, gi, m, leader, p};
    }
  }
  return none;
}

// Tells whether the group lies less than one picture pixel from its place in the picture centred
// on the desktop. BeginDrag does not grab such a group; the press pans instead. With a desktop
// 2000 wide, a picture 1000 wide and the leader's box at 200, that place is x = (500 + 200) / 2000
// = 0.35.
bool TesselDrag::IsLockedOnGhost(int32 leader, Point2d p) {
  MTessel* model = view_.GetTessel();
  if (!model->GetEnableSnapToGhostImage()) return false;
  const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
  if (!geom->IsPiece(leader)) return false;
  const Point2d desktop = GetDesktopSize(*model);
  const Box2d& lb = geom->PieceBoxes[leader];
  const float64 ex = p.x * desktop.x - (desktop.x - geom->Width) / 2 - lb.x;
  const float64 ey = p.y * desktop.y - (desktop.y - geom->Height) / 2 - lb.y;
  return ex * ex + ey * ey < 1;
}

// Marks the places of the groups that keep accepts, given their index in the current grouping.
// Resting positions are used, not the animated ones of the moment. The two cell counts multiply to
// about 100 per piece and follow the desktop's shape: 48 pieces on a 4:3 desktop give 60 and 80.
FreeSpaceGrid TesselDrag::RestingGrid(const std::function<bool(int32)>& keep) {
  MTessel* model = view_.GetTessel();
  const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
  const PieceGroups& groups = view_.GetGroups();
  const Point2d desktop = GetDesktopSize(*model);
  const float64 n = geom->NumPieces();
  FreeSpaceGrid grid(Point2d{1, 1}, static_cast<int32>(10 * std::sqrt(n * desktop.y / desktop.x)),
                     static_cast<int32>(10 * std::sqrt(n * desktop.x / desktop.y)));
  for (int32 gi = 0; gi < static_cast<int32>(groups.Groups.size()); ++gi) {
    if (!keep(gi)) continue;
    const std::vector<int32>& group = groups.Groups[static_cast<std::size_t>(gi)];
    const int32 leader = group.front();
    if (!geom->IsPiece(leader)) continue;
    const Point2d p = GetRestingGroupPosition(*model, groups, desktop, leader);
    const Box2d& lb = geom->PieceBoxes[leader];
    for (int32 m : group) {
      if (!geom->IsPiece(m)) continue;
      const Box2d& b = geom->PieceBoxes[m];
      grid.MarkBox(0.01, Box2d{p.x + (b.x - lb.x) / desktop.x, p.y + (b.y - lb.y) / desktop.y, b.w / desktop.x,
                               b.h / desktop.y});
    }
  }
  return grid;
}

// ---- the drag

bool TesselDrag::BeginDrag(const MouseEvent& e) {
  // Returns true when a drag has begun, be it a selection, a piece or a pan, and the caller then
  // captures the mouse. It returns false without a user record, and also after sending a group to
  // the home spot, since that is finished with the press.
  MTesselUser* user = view_.GetUserRecord();
  if (user == nullptr) return false;
  mouseHistory_.clear();
  lastDragPos_ = e.pos;
  steps_.Note(e.pos);
  if ((e.flags & kDragShift) != 0) {
    view_.SetSelectionRect(MBox2d{e.pos.x, e.pos.y, 0, 0});
    selectingRect_ = true;
    // What grabOffset_ holds depends on the drag: the pressed point for a selection or a pan, but
    // the group's position minus the pressed point for a piece, so that adding the mouse position
    // gives the group's new position.
    grabOffset_ = e.pos;
    return true;
  }
  selectingRect_ = false;
  MTessel* model = view_.GetTessel();
  if (!view_.GetApp()->GetEnableTesselImage()) {
    PieceHit hit = HitTestPiece(e.pos, false);
    MUserTesselSettings* settings = view_.GetSettings();
    // The exact outline is tried on all groups first, so a piece truly under the mouse wins over
    // one whose box merely covers the point. The box test is the fallback, also used when there
    // are no settings.
    if (!hit.hit && (settings == nullptr || settings->GetMouseOnlyTestBoundingBoxOfPiece()))
      hit = HitTestPiece(e.pos, true);
    if (hit.hit && !IsLockedOnGhost(hit.leader, hit.position)) {
      const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
      const Point2d desktop = GetDesktopSize(*model);
      const int32 leader = hit.leader;
      const Point2d p = hit.position;
      if (!(user->GetHomePos().x >= 0)) {
        draggedPiece_ = leader;
        // The grid's size is kept so that DragStillValid can notice a new piece grid made during
        // the drag.
        dragNumRows_ = geom->NumRows;
        dragNumCols_ = geom->NumCols;
        grabOffset_ = DragSub(p, e.pos);
        mouseHistory_.push_back(MouseSample{view_.Animator().Now(), e.pos});
        user->SetPieceIndexBeingMoved(leader);
        const Point2d offset = DragSub(e.pos, p);
        user->SetCursorOffsettoPieceBeingMoved(MPoint2d{offset.x, offset.y});
        // Written at the position it was hit at, which is the animated one, so a group caught in
        // flight is taken from where it is seen.
        MoveGroupTo(model, view_.GetGroups(), desktop, leader, p);
        return true;
      }
      // A home spot: the group goes to the free place nearest it.
      const FreeSpaceGrid grid = RestingGrid([](int32) { return true; });
      const Box2d& lb = geom->PieceBoxes[leader];
      const MPoint2d home = user->GetHomePos();
      const Point2d spot =
          grid.FindFreeSpotNear(Point2d{home.x, home.y}, Point2d{lb.w / desktop.x, lb.h / desktop.y});
      if (MUserTesselSettings* settings = view_.GetSettings(); settings != nullptr)
        SendGroupTo(model, *settings, desktop, leader, p, spot);
      else
        MoveGroupTo(model, view_.GetGroups(), desktop, leader, spot);
      return false;
    }
  }
  // Reached on empty board, on a group locked in its place, or when the picture setting rules out
  // the hit test: the drag is a pan, which draggedPiece_ = -1 marks.
  if (user->GetPieceIndexBeingMoved() != -1) user->SetPieceIndexBeingMoved(-1);
  draggedPiece_ = -1;
  grabOffset_ = e.pos;
  return true;
}

// Peers can change the puzzle during a drag. The drag holds only while the grid has the same rows
// and columns and the piece still leads its group; once another piece leads it, moves and the drop
// no longer write its position.
bool TesselDrag::DragStillValid() {
  const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
  if (geom->NumRows != dragNumRows_ || geom->NumCols != dragNumCols_) return false;
  const PieceGroups& groups = view_.GetGroups();
  return draggedPiece_ >= 0 && draggedPiece_ < groups.NumPieces() &&
         groups.PieceInfo[draggedPiece_].Leader == draggedPiece_;
}

void TesselDrag::DragMove(const MouseEvent& e) {
  lastDragPos_ = e.pos;
  steps_.Note(e.pos);
  if (selectingRect_) {
    view_.SetSelectionRect(DragSpan(grabOffset_, e.pos));
    return;
  }
  if (draggedPiece_ == -1) {
    PanTo(e.pos);
    return;
  }
  if (!DragStillValid()) return;
  mouseHistory_.push_back(MouseSample{view_.Animator().Now(), e.pos});
  MTessel* model = view_.GetTessel();
  MoveGroupTo(model, view_.GetGroups(), GetDesktopSize(*model), draggedPiece_, DragAdd(e.pos, grabOffset_));
}

// Shifts the view so that the pressed board point comes back under the mouse. The positions are
// board points, which move with the view, so grabOffset_ stays as it was and each call corrects
// only what is left. With a fitted width of 800, scale 2 and d.x 0.01, the translation grows by
// 16.
void TesselDrag::PanTo(Point2d pos) {
  TesselApp* app = view_.GetApp();
  const Point2d fit = view_.FittedSize();
  const float64 scale = app->GetScale();
  const Point2d d = DragSub(pos, grabOffset_);
  // The grabbed point under the pointer already: nothing to write.
  if (d.x == 0 && d.y == 0) return;
  const MPoint2d t = app->GetTranslate();
  app->SetTranslate(MPoint2d{t.x + fit.x * scale * d.x, t.y + fit.y * scale * d.y});
}

void TesselDrag::Drop(const MouseEvent& e) {
  // A lost capture comes without a position: the drop is where the mouse
  // was last seen.
  const Point2d pos = e.type == EMouseEventType::LOSE_CAPTURE ? lastDragPos_ : e.pos;
  MTesselUser* user = view_.GetUserRecord();
  MTessel* model = view_.GetTessel();
  if (selectingRect_) {
    const MBox2d rect = DragSpan(grabOffset_, pos);
    view_.SetSelectionRect(rect);
    if (user != nullptr && user->GetHomePos().x >= 0) {
      const MPoint2d home = user->GetHomePos();
      // All selected groups aim at the same spot; SendGroupsNear spreads them by marking each
      // place as it is given out.
      SendGroupsNear(SelectGroupsInRect(Box2d{rect.x, rect.y, rect.w, rect.h}),
                     [&](int32) { return Point2d{home.x, home.y}; });
    }
    view_.SetSelectionRect(MBox2d{0, 0, 0, 0});
    selectingRect_ = false;
  } else if (draggedPiece_ == -1) {
    // The end of a pan: a release away from the last move is its last move.
    if (steps_.Steps(e)) PanTo(pos);
  } else if (DragStillValid()) {
    const int32 leader = draggedPiece_;
    const Point2d desktop = GetDesktopSize(*model);
    // The release is added to the history before the throw is planned, so the plan sees the
    // mouse's last position and time.
    mouseHistory_.push_back(MouseSample{view_.Animator().Now(), pos});
    Point2d p = DragAdd(pos, grabOffset_);
    MUserTesselSettings* settings = view_.GetSettings();
    std::optional<ThrowPlan> plan;
    if (settings != nullptr && settings->GetThrowPiece().Enable)
      plan = PlanThrow(mouseHistory_, settings->GetThrowPiece(), desktop, p);
    if (plan) {
      ThrowGroup(model, desktop, leader, p, plan->target, plan->speed, plan->curvature);
      // A thrown group gets neither the snap to the ghost nor a join test here; the queue entry
      // makes TickThrownPieces test its joins on the way. The target is stored to recognise this
      // very throw later.
      view_.Animator().thrownPieces.push_back(ThrownPiece{leader, plan->target});
    } else {
      if (model->GetEnableSnapToGhostImage()) {
        const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
        const Box2d& lb = geom->PieceBoxes[leader];
        const float64 ex = p.x * desktop.x - (desktop.x - geom->Width) / 2 - lb.x;
        const float64 ey = p.y * desktop.y - (desktop.y - geom->Height) / 2 - lb.y;
        // Less than 10 picture pixels from its place (100 is the square), the group is put exactly
        // there by taking off the error. An error of (6, 7) gives 85 and snaps; (8, 8) gives 128
        // and does not.
        if (ex * ex + ey * ey < 100) p = Point2d{p.x - ex / desktop.x, p.y - ey / desktop.y};
      }
      // The move must come first, because the join test measures from the group's position in the
      // model.
      MoveGroupTo(model, view_.GetGroups(), desktop, leader, p);
      TestJoinsAfterDrop(leader);
    }
    if (user != nullptr && user->GetPieceIndexBeingMoved() != -1) user->SetPieceIndexBeingMoved(-1);
  }
  draggedPiece_ = -1;
  dragNumRows_ = -1;
  dragNumCols_ = -1;
}

// ---- joining

int32 TesselDrag::TestJoinsAfterDrop(int32 piece) {
  // Merges what lies close enough and credits the joins to the local user; without a user record
  // nothing is merged. Both a plain drop and each tick of a throw come through here.
  MTesselUser* user = view_.GetUserRecord();
  if (user == nullptr) return 0;
  MTessel* model = view_.GetTessel();
  const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
  const int32 n = geom->NumPieces();
  if (n <= 0) return 0;
  // The side of a square with the average piece's area, which makes the tolerance relative to
  // piece size: a 1200 x 900 picture in 48 pieces gives 150, so a tolerance of 0.1 means 15
  // picture pixels.
  const float64 s = std::sqrt(geom->Width * geom->Height / n);
  const int32 k = FindAndMergeJoins(piece, view_.Animator().GetAnimationTime(), model->GetConnectPieceTolerance() * s);
  if (k < 1) return k;
  // Read as int64 so that adding k cannot overflow before the result is clamped.
  const int64 n0 = user->GetNumPiecesConnected(), t0 = user->GetTotalNumPiecesConnected();
  user->SetNumPiecesConnected(DragSaturated(n0 + k));
  user->SetTotalNumPiecesConnected(DragSaturated(t0 + k));
  PlaySnapSounds(t0, k);
  // Posts when the count passes a multiple of 100, even if it does not land on it: 98 plus 3 goes
  // from quotient 0 to 1 and posts 101.
  if (DragFloorDiv(n0, 100) != DragFloorDiv(n0 + k, 100)) {
    const std::string text = "has connected " + std::to_string(DragSaturated(n0 + k)) + " pieces";
    PostEvent(text.c_str());
  }
  // The grouping is fetched again because the merges were made in a private copy. A single group
  // means every piece is joined. This is reached only after a join, so dropping the finished
  // puzzle again announces nothing.
  if (view_.GetGroups().Groups.size() == 1) {
    MUserTesselSettings* settings = view_.GetSettings();
    TesselSounds* played = sounds != nullptr ? sounds : view_.Sounds();
    if (played != nullptr && settings != nullptr && settings->GetSoundSettings().EnableCompletedTesselSounds)
      PlayNext(played->endList, [this](const Sound& sound) { Play(sound); });
    PostScores();
    PostEvent("completed the tessel");
  }
  return k;
}

void TesselDrag::PlaySnapSounds(int64 total0, int32 k) {
  MUserTesselSettings* settings = view_.GetSettings();
  TesselSounds* played = sounds != nullptr ? sounds : view_.Sounds();
  if (settings == nullptr || played == nullptr) return;
  const MTesselSoundSettings& ss = settings->GetSoundSettings();
  // Fewer than one join per special sound counts as one.
  const int64 c = std::max<int64>(1, ss.ConnectsPerSpecialSound);
  // A special sound is due when the total passes a multiple of c, and that multiple picks the
  // sound in turn. With c = 10, a total of 28 and k = 3, the quotient goes from 2 to 3, and a list
  // of 4 plays index 3. The double remainder keeps the index in range for negative totals. An
  // empty list plays nothing, not even the local snap.
  const int64 multiple = DragFloorDiv(total0 + k, c);
  if (ss.EnableSpecialSnapSounds && multiple != DragFloorDiv(total0, c)) {
    const std::vector<Sound*>& list = played->snapList.GetSounds();
    if (list.empty()) return;
    const auto size = static_cast<int64>(list.size());
    const Sound* sound = list[static_cast<std::size_t>((multiple % size + size) % size)];
    if (sound != nullptr) Play(*sound);
  } else if (ss.EnableLocalSnapSounds) {
    Play(played->localSnap);
  }
}

void TesselDrag::PlayRemoteSnapSound() {
  MUserTesselSettings* settings = view_.GetSettings();
  TesselSounds* played = sounds != nullptr ? sounds : view_.Sounds();
  if (settings != nullptr && played != nullptr && settings->GetSoundSettings().EnableRemoteSnapSounds)
    Play(played->remoteSnap);
}

int32 TesselDrag::FindAndMergeJoins(int32 piece, float64 t, float64 tolerance) {
  // A copy, because the loop below merges groups in it while JoinIfAdjacent is given the model to
  // work on; the indices then change only through MergeGroups.
  PieceGroups groups = view_.GetGroups();
  if (piece < 0 || piece >= groups.NumPieces()) return 0;
  const xvector<Box2d>& boxes = groups.Geom->PieceBoxes;
  const Point2d desktop = GetDesktopSize(*view_.GetTessel());
  const int32 leader = groups.PieceInfo[piece].Leader;
  int32 c = groups.GroupIndexOf(leader);
  const Point2d pl = view_.GetGroupPosition(leader, t);
  std::vector<int32> candidates;
  for (const std::vector<int32>& group : groups.Groups) {
    const int32 g = group.front();
    if (g == leader) continue;
    const Point2d pg = view_.GetGroupPosition(g, t);
    // The error between the groups' distance on the desktop and their distance in the picture.
    // Boxes at 300 and 100 should lie 200 apart; positions 0.4 and 0.295 on a desktop 2000 wide
    // lie 210 apart, so dx is 10. The comparison is strict, so a tolerance of 0 joins nothing.
    const float64 dx = desktop.x * (pl.x - pg.x) - (boxes[leader].x - boxes[g].x);
    const float64 dy = desktop.y * (pl.y - pg.y) - (boxes[leader].y - boxes[g].y);
    if (dx * dx + dy * dy < tolerance * tolerance) candidates.push_back(g);
  }
  int32 count = 0;
  MTessel* model = view_.GetTessel();
  // Passes repeat while one merges something, since a candidate that touches nothing yet may touch
  // the grown group. If B lies between the dropped A and C, and C comes first in the list, the
  // first pass skips C and joins B, and the second joins C. Candidates are kept as leaders rather
  // than indices because merging renumbers the groups.
  for (bool merged = true; merged && !candidates.empty();) {
    merged = false;
    for (auto it = candidates.begin(); it != candidates.end();) {
      const int32 gi = groups.GroupIndexOf(*it);
      if (gi == c) {
        // Already joined through another candidate.
        it = candidates.erase(it);
      } else if (groups.JoinIfAdjacent(model, c, gi)) {
        c = groups.MergeGroups(c, gi);
        // Counts merged groups, not their pieces: joining a group of five adds one.
        ++count;
        merged = true;
        it = candidates.erase(it);
      } else {
        ++it;
      }
    }
  }
  return count;
}

// ---- selecting and sending groups

std::vector<bool> TesselDrag::SelectGroupsInRect(const Box2d& rect) {
  // The result is indexed like the current groups, so it must be used before the grouping changes.
  // One member whose box overlaps the rectangle selects the whole group.
  const PieceGroups& groups = view_.GetGroups();
  const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
  const Point2d desktop = GetDesktopSize(*view_.GetTessel());
  const float64 t = view_.Animator().GetAnimationTime();
  std::vector<bool> selected(groups.Groups.size(), false);
  for (std::size_t gi = 0; gi < groups.Groups.size(); ++gi) {
    const std::vector<int32>& group = groups.Groups[gi];
    const int32 leader = group.front();
    if (!geom->IsPiece(leader)) continue;
    const Point2d p = view_.GetGroupPosition(leader, t);
    const Box2d& lb = geom->PieceBoxes[leader];
    const float64 v = desktop.x * (rect.x - p.x) + lb.x, u = desktop.y * (rect.y - p.y) + lb.y;
    for (int32 m : group) {
      if (!geom->IsPiece(m)) continue;
      const Box2d& b = geom->PieceBoxes[m];
      // Tested in picture pixels, with (v, u) as the rectangle's top left corner. Boxes that only
      // touch it do not count, while a rectangle of no size still selects a box it lies inside.
      if (v + desktop.x * rect.w > b.x && v < b.x + b.w && b.y < u + desktop.y * rect.h && u < b.y + b.h) {
        selected[gi] = true;
        break;
      }
    }
  }
  return selected;
}

void TesselDrag::SendGroupsNear(const std::vector<bool>& selected, const std::function<Point2d(int32)>& target) {
  MTessel* model = view_.GetTessel();
  const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
  const Point2d desktop = GetDesktopSize(*model);
  const auto isSelected = [&](int32 gi) {
    // An index beyond the end of selected counts as not selected.
    return gi >= 0 && static_cast<std::size_t>(gi) < selected.size() && selected[gi];
  };
  // Only the groups that stay are marked, so the places the selected ones leave are free for them
  // to take.
  FreeSpaceGrid grid = RestingGrid([&](int32 gi) { return !isSelected(gi); });
  // The groups' current positions and members, before any is sent.
  const PieceGroups groups = view_.GetGroups();
  const int32 numGroups = static_cast<int32>(groups.Groups.size());
  xvector<int32> order;
  // The groups are sent in random order, so list order does not decide which get the places
  // nearest the target.
  SattoloPermutation(order, numGroups);
  const float64 t = view_.Animator().GetAnimationTime();
  MUserTesselSettings* settings = view_.GetSettings();
  for (int32 i = 0; i < numGroups; ++i) {
    const int32 gi = order[i];
    if (!isSelected(gi)) continue;
    const std::vector<int32>& group = groups.Groups[static_cast<std::size_t>(gi)];
    const int32 leader = group.front();
    if (!geom->IsPiece(leader)) continue;
    const Box2d& lb = geom->PieceBoxes[leader];
    const Point2d spot = grid.FindFreeSpotNear(target(gi), Point2d{lb.w / desktop.x, lb.h / desktop.y});
    for (int32 m : group) {
      if (!geom->IsPiece(m)) continue;
      const Box2d& b = geom->PieceBoxes[m];
      // Each member's new place is marked before the next search, or the following group could be
      // given the same spot.
      grid.MarkBox(0.01, Box2d{spot.x + (b.x - lb.x) / desktop.x, spot.y + (b.y - lb.y) / desktop.y,
                               b.w / desktop.x, b.h / desktop.y});
    }
    const Point2d from = view_.GetGroupPosition(leader, t);
    if (settings != nullptr) SendGroupTo(model, *settings, desktop, leader, from, spot);
    else MoveGroupTo(model, groups, desktop, leader, spot);
  }
}

// ---- counts and messages

void TesselDrag::PostEvent(const char* text) {
  if (Room* room = view_.GetApp()->GetRoom(); room != nullptr) room->PostEventMessage(xstring(text));
}

void TesselDrag::PostScores() {
  MTessel* model = view_.GetTessel();
  Users* users = view_.GetApp()->GetUsers();
  if (users == nullptr || users->GetAccounts() == nullptr) return;
  std::string text;
  // The cast is there only for the iteration; the loop just reads. The tree's key is the user id,
  // which also finds the account that holds the name.
  BPlusTree& tree = const_cast<BPlusTree&>(model->GetTesselUsers().Tree());
  for (auto it = tree.begin(); !(it == tree.end()); ++it) {
    const TUserId id = *static_cast<const TUserId*>(it.Key());
    // A record or an account that is not here (a peer's faulty entry) has
    // no line.
    const ptr<IPersistable> bound = TryDerefPref(*static_cast<cref<MTesselUser>*>(it.Value()));
    const cref<MUser>* account = users->GetAccounts()->GetMap().Find(id);
    if (!bound || account == nullptr) continue;
    const ptr<IPersistable> accountObject = TryDerefPref(*account);
    if (!accountObject) continue;
    const xstring& name = static_cast<MUser*>(accountObject.Object)->GetName();
    text.append(name.Data(), static_cast<std::size_t>(name.Length()));
    text += " has connected ";
    text += std::to_string(static_cast<MTesselUser*>(bound.Object)->GetNumPiecesConnected());
    text += " pieces\n";
  }
  PostEvent(text.c_str());
}

// ---- thrown groups

void TesselDrag::TickThrownPieces(float64 t) {
  std::deque<ThrownPiece>& queue = view_.Animator().thrownPieces;
  if (queue.empty()) return;
  MTessel* model = view_.GetTessel();
  const Point2d desktop = GetDesktopSize(*model);
  std::deque<ThrownPiece> survivors;
  // Entries are taken one by one: a join may write what the next reads.
  std::deque<ThrownPiece> entries;
  entries.swap(queue);
  for (const ThrownPiece& entry : entries) {
    const int32 i = entry.PieceIndex;
    const std::shared_ptr<const TesselGeom> geom = view_.GetGeom();
    if (!geom->IsPiece(i)) continue;
    if (view_.GetGroups().PieceInfo.size() <= static_cast<std::size_t>(i) ||
        view_.GetGroups().PieceInfo[i].Leader != i)
      continue;
    // A copy, taken before the join test, which may write this record; the flight is rebuilt from
    // it below if the leader changes.
    const TesselPiecePosition record = model->GetPiecePositionsAt(i);
    const EvaluatedPosition now = EvaluatePiecePosition(record, view_.Animator().StateOf(i), t);
    const Point2d target = PositionOf(record);
    // Drops the entry when the record no longer describes this throw, for example after the group
    // was grabbed or sent elsewhere. The target is compared exactly, as the drop stored the same
    // value that it threw to.
    if (!(record.Duration > 0) || target.x != entry.Target.x || target.y != entry.Target.y) continue;
    const PieceGroups& was = view_.GetGroups();
    const std::size_t before = was.Groups[static_cast<std::size_t>(was.GroupIndexOf(i))].size();
    TestJoinsAfterDrop(i);
    const PieceGroups& groups = view_.GetGroups();
    const int32 a = groups.PieceInfo[i].Leader;
    const std::size_t after = groups.Groups[static_cast<std::size_t>(groups.GroupIndexOf(a))].size();
    // True only if the group more than doubled. A single piece that joins a pair stops (2 < 3);
    // one that joins another single piece flies on (2 < 2 is false), and so does a group of three
    // that picks up a pair (6 < 5 is false).
    if (2 * before < after) {
      // It joined a larger group: the flight ends where it is.
      if (a == i && now.animating) SetPiecePosition(model, i, RestingRecord(view_.GetGroupPosition(i, t)));
      continue;
    }
    ThrownPiece next = entry;
    if (a != i) {
      // The flight goes on under the new leader, without a jump.
      const Point2d delta{(geom->PieceBoxes[a].x - geom->PieceBoxes[i].x) / desktop.x,
                          (geom->PieceBoxes[a].y - geom->PieceBoxes[i].y) / desktop.y};
      TesselPiecePosition moved = record;
      moved.Pos = MPoint2d{record.Pos.x + delta.x, record.Pos.y + delta.y};
      moved.StartPos = MPoint2d{record.StartPos.x + delta.x, record.StartPos.y + delta.y};
      const PieceAnimationState playing = view_.Animator().StateOf(i);
      // The end time of the animation playing here is handed to the new leader, so the flight
      // keeps its schedule instead of starting over.
      if (playing.EndTime >= 0) {
        PieceAnimationState& state = view_.Animator().StateOf(a);
        state.EndTime = playing.EndTime;
        state.TargetPosition = PositionOf(moved);
      }
      SetPiecePosition(model, a, moved);
      // The target moves by the same delta as the record, so the comparison on the next tick still
      // matches.
      next = ThrownPiece{a, DragAdd(entry.Target, delta)};
    }
    // Whether it was flying was found before the join test, so a throw that has landed gets one
    // last test and then leaves the queue.
    if (now.animating) survivors.push_back(next);
  }
  // Throws made meanwhile (none under the lock, but kept all the same)
  // follow the survivors.
  for (const ThrownPiece& p : queue) survivors.push_back(p);
  queue.swap(survivors);
}

}  // namespace orvo
