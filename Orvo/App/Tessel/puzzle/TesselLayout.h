// Placing pieces on the desktop: a whole new layout, the random order it
// uses, and a re-layout of the loose pieces around the groups. Every write is
// a recorded model change of the caller's transaction.
#pragma once

#include "ovUtils/BasicTypes.h"
#include "ovUtils/xvector.h"

namespace orvo {

class MTessel;
class PieceGroups;
struct TesselGeom;

// Lays out every piece of the geometry (computed just before from the same
// model): clears every join, sets every user's NumPiecesConnected to 0
// (TotalNumPiecesConnected stays), then places the pieces in a random order,
// each on free desktop as near as it gets to a target that slides from the
// desktop centre (locality 0) to its place in the picture scaled to the
// desktop (locality 1); the ghost area is kept free when the ghost image is
// on. Each piece flies out from the centre. Pieces that find no room are put
// with their corner at the centre, without animation.
void LayoutPieces(MTessel* model, const TesselGeom& geom, float64 locality);

// A single cycle through 0 .. n - 1 (no element stays in place when n >= 2),
// drawn from the process-wide shuffled generator: a different order on every
// machine and every call. No draw for n <= 1.
void SattoloPermutation(xvector<int32>& perm, int32 n);

// Leaves every group of two or more pieces where it rests and moves each
// loose piece to the nearest free place around where it lies.
void RelayoutKeepingGroups(MTessel* model, const PieceGroups& groups);

}  // namespace orvo
