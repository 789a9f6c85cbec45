/*
 * Stores position records unchanged and makes them usable on reading: coordinates that are not
 * finite are replaced, then the point is shifted to bring the whole group's box onto the desktop.
 */
#include "Tessel/puzzle/PiecePositions.h"

#include <cmath>

#include "Tessel/puzzle/PieceGroups.h"
#include "ovTessel/TesselPiecePosition.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/TesselPiecePosition.h"

namespace orvo {

void SetPiecePosition(MTessel* model, int32 piece, const TesselPiecePosition& record) {
  model->SetPiecePositionsAt(piece, record);
}

Point2d PositionOf(const TesselPiecePosition& record) {
  if (!std::isfinite(record.Pos.x) || !std::isfinite(record.Pos.y)) return {0, 0};
  return {record.Pos.x, record.Pos.y};
}

Point2d ClampGroupPosition(const PieceGroups& groups, Point2d desktop, int32 piece, Point2d p) {
  if (piece < 0 || piece >= groups.NumPieces()) return p;
  const int32 leader = groups.PieceInfo[piece].Leader;
  const Box2d& group = groups.PieceInfo[leader].Box;
  const Box2d& own = groups.Geom->PieceBoxes[leader];
  // The group's offset from its leader's box turns from pixels into board units: leader at 100,
  // group at 60, desktop 1000 wide and p.x 0.01 give left -0.03, so p.x becomes 0.04.
  const float64 left = p.x + (group.x - own.x) / desktop.x, right = left + group.w / desktop.x;
  const float64 top = p.y + (group.y - own.y) / desktop.y, bottom = top + group.h / desktop.y;
  if (left < 0) p.x = p.x - left;
  // right still dates from before the left shift; a group spanning -0.1 to 1.1 gets both shifts,
  // which cancel out.
  if (right > 1) p.x = p.x - (right - 1);
  if (top < 0) p.y = p.y - top;
  if (bottom > 1) p.y = p.y - (bottom - 1);
  return p;
}

Point2d GetRestingGroupPosition(const MTessel& model, const PieceGroups& groups, Point2d desktop, int32 piece) {
  if (piece < 0) return {0, 0};
  return ClampGroupPosition(groups, desktop, piece, PositionOf(model.GetPiecePositionsAt(piece)));
}

}  // namespace orvo
