/*
 * Places pieces by marking taken boxes on a free-space grid and searching it for the next free
 * spot. A full layout works in picture pixels, clears joins and walks the pieces in shuffled order
 * along growing rings; a re-layout works in desktop fractions, marks the joined groups first and
 * then moves the single pieces. Both store a piece's place as a glide in fractions of the desktop,
 * so pixel positions are divided by the desktop size before they are written.
 */
#include "Tessel/puzzle/TesselLayout.h"

#include <cmath>
#include <utility>
#include <vector>

#include "Tessel/puzzle/FreeSpaceGrid.h"
#include "Tessel/puzzle/PieceAnimation.h"
#include "Tessel/puzzle/PieceGroups.h"
#include "Tessel/puzzle/PiecePositions.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselModel.h"
#include "ovPersistStore/BPlusTree.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/EAnimationMode.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/TesselPiecePosition.h"
#include "ovUtils/Random.h"

namespace orvo {
namespace {

constexpr float64 kMarkMargin = 0.01;

// A grid of about cellsPerPiece cells per piece along each axis over a
// desktop whose height is aspect times its width (the product truncated).
FreeSpaceGrid GridFor(Point2d extent, int32 n, float64 aspect, float64 cellsPerPiece) {
  const auto cells = [](float64 v) { return static_cast<int32>(v); };
  // For 120 pieces, an aspect of 0.75 and 10 cells per piece this gives 94 and 126 cells: the
  // first count grows with the height, the second with the width.
  return FreeSpaceGrid(extent, cells(std::sqrt(n * aspect) * cellsPerPiece), cells(std::sqrt(n / aspect) * cellsPerPiece));
}

// The layout's glides: accelerating then decelerating, straight, over the
// desktop's diagonal in diagonalSeconds (GlideRecord).
TesselPiecePosition Glide(Point2d from, Point2d to, Point2d desktop, float64 diagonalSeconds) {
  return GlideRecord(desktop, from, to, static_cast<int32>(EAnimationMode::AccelThenDecel), diagonalSeconds, 0);
}

// Every user's record in key order, bound (DerefNullPrefException when one
// cannot be).
std::vector<MTesselUser*> UsersOf(const MTessel& model) {
  std::vector<MTesselUser*> users;
  BPlusTree& tree = model.GetTesselUsers().Tree();
  for (BPlusTreeIterator i = tree.begin(), e = tree.end(); !(i == e); ++i)
    users.push_back(static_cast<cref<MTesselUser>*>(i.Value())->Deref());
  return users;
}

}  // namespace

void SattoloPermutation(xvector<int32>& perm, int32 n) {
  perm.Clear();
  if (n <= 0) return;
  perm.Resize(n);
  for (int32 i = 0; i < n; ++i) perm[i] = i;
  // Swapping only with a strictly later element is what makes the result one cycle; allowing k
  // itself would let elements stay. For n = 3, picks of 1 and then 2 turn 0 1 2 into 1 0 2 and
  // then 1 2 0.
  for (int32 k = 0; k + 1 < n; ++k) std::swap(perm[k], perm[ShuffledLcgRandom::NextInt(k + 1, n)]);
}

void LayoutPieces(MTessel* model, const TesselGeom& geom, float64 locality) {
  const Point2d desktop = GetDesktopSize(*model);
  const float64 dw = desktop.x, dh = desktop.y;
  const int32 n = geom.NumPieces();
  const float64 aspect = dh / dw;
  FreeSpaceGrid grid = GridFor(desktop, n, aspect, 10);
  const int32 nx = grid.Cols(), ny = grid.Rows();

  // The ghost's box is marked before the first piece is placed, so the search treats it as taken.
  if (model->GetEnableGhostImage()) {
    const float64 w = 1.05 * geom.Width, h = 1.05 * geom.Height;
    grid.MarkBox(kMarkMargin, {dw * 0.5 - w * 0.5, dh * 0.5 - h * 0.5, w, h});
  }
  for (int32 i = 0; i < n; ++i) {
    SetPieceJoinedOnRight(model, i, false);
    SetPieceJoinedOnBottom(model, i, false);
  }
  for (MTesselUser* user : UsersOf(*model)) user->SetNumPiecesConnected(0);

  xvector<int32> perm;
  SattoloPermutation(perm, n);
  const float64 l = locality;
  const Point2d centre{0.5, 0.5};
  // The ring counters carry over from piece to piece and only grow: each search starts at the ring
  // where the last one ended.
  int32 j = 0, k = 0;
  for (int32 next = 0; next < n; ++next) {
    const int32 p = perm[next];
    const Box2d& box = geom.PieceBoxes[p];
    // The piece's centre scaled to the desktop, blended with the desktop's centre. A centre at 150
    // of a picture 1000 wide, on a desktop 2500 wide with locality 0.5, gives 187.5 + 625 = 812.5.
    const Point2d target{(box.w * 0.5 + box.x) / geom.Width * dw * l + dw * 0.5 * (1 - l),
                         (box.h * 0.5 + box.y) / geom.Height * dh * l + dh * 0.5 * (1 - l)};
    Point2d spot = grid.FindFreeSpotOnRing(target, j, k, {box.w, box.h});
    bool placed = true;
    while (spot.x < 0) {
      if (j >= nx || k >= ny) {
        // No room left within the grid: the corner at the centre.
        spot = {dw * 0.5, dh * 0.5};
        placed = false;
        break;
      }
      // Widens the ring in the desktop's proportion, k staying near j * aspect: with 0.75 the
      // pairs run (0, 0), (1, 0), (1, 1), (2, 1), (2, 2).
      if (j * aspect > k) ++k;
      else ++j;
      spot = grid.FindFreeSpotOnRing(target, j, k, {box.w, box.h});
    }
    if (placed) grid.MarkBox(kMarkMargin, {spot.x, spot.y, box.w, box.h});
    SetPiecePosition(model, p, Glide(centre, {spot.x / dw, spot.y / dh}, desktop, 10));
  }
}

void RelayoutKeepingGroups(MTessel* model, const PieceGroups& groups) {
  const Point2d desktop = GetDesktopSize(*model);
  const float64 dw = desktop.x, dh = desktop.y;
  const int32 n = groups.NumPieces();
  // Without pieces the grid would have no cells, and the geometry is not touched.
  if (n == 0) return;
  const xvector<Box2d>& boxes = groups.Geom->PieceBoxes;
  FreeSpaceGrid grid = GridFor({1, 1}, n, dh / dw, 20);

  // Groups are marked before a loose piece is moved, so that none is sent onto a group, whatever
  // their order in the list.
  for (const std::vector<int32>& group : groups.Groups) {
    if (group.size() < 2) continue;
    const int32 leader = group.front();
    const Point2d q = GetRestingGroupPosition(*model, groups, desktop, leader);
    // Members keep their offsets from the leader in the picture: boxes 100 pixels apart on a
    // desktop 2500 wide lie 0.04 apart.
    for (int32 m : group)
      grid.MarkBox(kMarkMargin, {q.x + (boxes[m].x - boxes[leader].x) / dw, q.y + (boxes[m].y - boxes[leader].y) / dh,
                                 boxes[m].w / dw, boxes[m].h / dh});
  }
  for (const std::vector<int32>& group : groups.Groups) {
    if (group.size() != 1) continue;
    const int32 o = group.front();
    const Point2d p = ClampGroupPosition(groups, desktop, o, PositionOf(model->GetPiecePositionsAt(o)));
    const Point2d s{boxes[o].w / dw, boxes[o].h / dh};
    const Point2d spot = grid.FindFreeSpotNear({p.x + s.x * 0.5, p.y + s.y * 0.5}, s);
    // Marked at once, so that the next loose piece looks elsewhere.
    grid.MarkBox(kMarkMargin, {spot.x, spot.y, s.x, s.y});
    SetPiecePosition(model, o, Glide(p, spot, desktop, 5));
  }
}

}  // namespace orvo
