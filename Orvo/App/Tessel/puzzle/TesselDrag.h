// What the users do with the mouse on the board: pick up a group of joined
// pieces and drag it, let it go (in place, snapped onto its place in the
// ghost picture, or thrown), join it with the groups it fits, select groups
// with a Shift-drag, pan the board, keep a home spot to which pieces are
// sent, and show the others where the cursor is.
//
// A drag is one of three kinds, fixed when it begins: a rectangle (Shift
// held), a pan (no group under the mouse, a group locked on its ghost place,
// or the whole picture shown) or a group. It ends with the release of the
// left button or the loss of the mouse capture, both of which drop. A group
// drag whose geometry changes under it, or whose group stops being led by
// the dragged piece (it joined a group with a smaller leader), is abandoned:
// its moves and its drop do nothing.
//
// Joining: a dropped (or flying) group joins every group that lies, relative
// to it, where it lies in the finished picture within the puzzle's tolerance
// and that is its neighbour in the picture; the join flags written are what
// every board rebuilds its groups from, so the merged group lies at its
// smaller leader's position everywhere. The local user's counters, the snap
// sounds and the events chat mark the progress; the last join completes the
// puzzle.
//
// GUI thread under the object-space lock of the window's event, except the
// thrown groups' joins, which the animation thread tests under the same
// lock in Transaction mode. Every model write is recorded and replicated.
#pragma once

#include <functional>
#include <vector>

#include "Tessel/puzzle/PieceAnimation.h"
#include "ovControls/MouseCapture.h"
#include "ovGeom/Geom2D.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class FreeSpaceGrid;
class PieceGroups;
class Sound;
class TesselView;
struct MouseEvent;
struct TesselGeom;
struct TesselSounds;

// A piece found under a board point: the group's index, the piece, the
// group's leader and the leader's current position.
struct PieceHit {
  bool hit = false;
  int32 group = -1;
  int32 piece = -1;
  int32 leader = -1;
  Point2d position{};
};

class TesselDrag {
 public:
  explicit TesselDrag(TesselView& view);

  // The board's mouse handling: the cursor, the focus, the home spot, and
  // the left-button drag with its capture; whether the event was handled.
  bool OnMouseEvent(MouseEvent& e);

  // The topmost piece at a board point; none until every piece has its
  // texture. Unless boundingBoxOnly, the point must lie inside the piece's
  // outline.
  PieceHit HitTestPiece(Point2d point, bool boundingBoxOnly);

  // A left press: true when a drag (rectangle, pan or group) begins; false
  // without the local user's record, and when a group was sent to the home
  // spot instead of being picked up.
  bool BeginDrag(const MouseEvent& e);
  void DragMove(const MouseEvent& e);
  void Drop(const MouseEvent& e);

  // The joins of the group of piece at the animation time, with the local
  // user's counters, sounds and messages; the number of joins made.
  int32 TestJoinsAfterDrop(int32 piece);
  // Joins the group of piece with every group within tolerance (picture
  // pixels) of its solved placement at time t that is, or becomes, its
  // neighbour; the number of joins made.
  int32 FindAndMergeJoins(int32 piece, float64 t, float64 tolerance);
  // One flag per group: whether the rectangle (board coordinates) overlaps
  // some member's box at the group's current position.
  std::vector<bool> SelectGroupsInRect(const Box2d& rect);
  // Sends every selected group (one flag per group) to the free place
  // nearest its target (target(group index), a board point), in a random
  // order, each avoiding the groups that stay and those sent before it.
  void SendGroupsNear(const std::vector<bool>& selected, const std::function<Point2d(int32)>& target);
  // Posts every user's count of joins to the room's events chat.
  void PostScores();
  // The snap of another user's join, when the local user's settings let it
  // be heard.
  void PlayRemoteSnapSound();

  // The thrown groups' part of an animation tick at time t: each flying
  // group's joins are tested; one that joined a larger group stops, one
  // whose group got a smaller leader flies on under it.
  void TickThrownPieces(float64 t);

  // Whether a group at position p, led by leader, lies on its place in the
  // ghost picture (and so cannot be picked up).
  bool IsLockedOnGhost(int32 leader, Point2d p);

  // ---- drag state (local, never shared)
  bool SelectingRect() const { return selectingRect_; }
  int32 DraggedPiece() const { return draggedPiece_; }
  Point2d GrabOffset() const { return grabOffset_; }
  const std::vector<MouseSample>& MouseHistory() const { return mouseHistory_; }

  // The sounds played and how (the board's, played through the sound
  // output, unless a test gives others).
  TesselSounds* sounds = nullptr;
  std::function<void(const Sound&)> playSound;

 private:
  void Play(const Sound& s);
  // A pan's step: the board point grabbed at the press comes under pos.
  void PanTo(Point2d pos);
  // Whether the dragged group can still be moved: the geometry is the one
  // of the drag's start and the dragged piece still leads its group.
  bool DragStillValid();
  // The grid over the desktop that placing groups uses, with every member
  // of every group for which keep(group index) holds marked at its resting
  // position.
  FreeSpaceGrid RestingGrid(const std::function<bool(int32)>& keep);
  void PlaySnapSounds(int64 total0, int32 k);
  void PostEvent(const char* text);

  TesselView& view_;
  bool selectingRect_ = false;
  int32 draggedPiece_ = -1;
  int32 dragNumRows_ = -1;
  int32 dragNumCols_ = -1;
  Point2d grabOffset_{};
  // The last position a drag event had: where a drop that lost the mouse
  // capture (whose event has no position) takes place.
  Point2d lastDragPos_{};
  DragSteps steps_;
  std::vector<MouseSample> mouseHistory_;
};

}  // namespace orvo
