// Where groups of pieces lie on the desktop. A group lies at the position
// record of its leader (the top-left corner of the leader's piece box, in
// board coordinates: the unit square of the desktop); positions are clamped
// when read, so that a group's box stays on the desktop.
#pragma once

#include "ovGeom/Geom2D.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class MTessel;
class PieceGroups;
struct TesselPiecePosition;

// Writes element piece of PiecePositions (path {7, piece}; recorded,
// replicated, the array first grown with default records if needed).
void SetPiecePosition(MTessel* model, int32 piece, const TesselPiecePosition& record);

// The record's target position; a coordinate that is not finite (a faulty
// peer's) reads as (0, 0).
Point2d PositionOf(const TesselPiecePosition& record);

// p moved so that the box of piece's group, its leader at p, stays on a
// desktop of desktopSize picture pixels: a group narrower than the desktop
// ends up inside it, one wider is shifted by both edges. p unchanged for a
// piece the groups do not have.
Point2d ClampGroupPosition(const PieceGroups& groups, Point2d desktopSize, int32 piece, Point2d p);

// Where the group led by piece will rest: its record's position, clamped,
// without animation (a record beyond the array's end reads as the default).
Point2d GetRestingGroupPosition(const MTessel& model, const PieceGroups& groups, Point2d desktopSize, int32 piece);

}  // namespace orvo
