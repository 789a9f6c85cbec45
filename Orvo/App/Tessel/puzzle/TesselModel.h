// The puzzle's model operations: a new puzzle, the per-user records, the
// join flags, and the geometry and desktop computed from the model's fields.
// Reads go through the generated getters (so cached computations follow the
// fields they read); writes are recorded model-field assignments, replicated
// with the batch of the caller's transaction lock.
#pragma once

#include "ovGeom/Geom2D.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

class MTessel;
class MTesselUser;
class MUser;
struct TesselGeom;

// A new puzzle with every default (10 x 12 pieces), registered with the
// thread's object space, its geometry computed and its pieces laid out
// around the desktop centre with every join cleared.
MTessel* CreateTesselModel();
// The same with the piece grid and geometry factor given (written before
// the pieces are laid out, so there is one position per piece of that
// grid).
MTessel* CreateTesselModel(int32 numRows, int32 numCols, float64 geometryFactor);

// The user's new record (its UserId the user's), registered with the
// thread's object space and entered in the model's TesselUsers under the id.
MTesselUser* CreateTesselUser(MTessel* model, MUser* user);

// Forgets the user's drag, home position and cursor; the counters stay.
void ResetTesselUser(MTesselUser* record);

// Writes one flag of element piece of PieceJoins (path {8, piece, 0} or
// {8, piece, 1}); a shorter array first grows with cleared joins.
void SetPieceJoinedOnRight(MTessel* model, int32 piece, bool value);
void SetPieceJoinedOnBottom(MTessel* model, int32 piece, bool value);

// Fills geom from the picture size, NumRows, NumCols, GeometryFactor and
// RandomNumberSeed and answers the number of pieces; a size the geometry
// refuses (fewer than one row or column, more than kMaxTesselPieces pieces)
// gives no pieces and one trace line.
int32 ComputeTesselGeom(const MTessel& model, TesselGeom& geom);

// The desktop in picture pixels, and in multiples of the picture's width and
// height, from the picture size and the board's DesktopAspect and
// DesktopAreaFactor (see DesktopSize).
Point2d GetDesktopSize(const MTessel& model);
Point2d GetDesktopScale(const MTessel& model);

}  // namespace orvo
