/*
 * Creates puzzles and user records and derives the geometry and desktop size from the model's
 * fields. A new puzzle goes through a fixed order: its fields are set, the geometry is computed
 * from them, and the layout then writes one position per piece of that geometry. The geometry and
 * desktop functions store nothing in the model, so callers may repeat them whenever fields change.
 */
#include "Tessel/puzzle/TesselModel.h"

#include "Tessel/NewObject.h"
#include "Tessel/puzzle/TesselGeom.h"
#include "Tessel/puzzle/TesselLayout.h"
#include "ovPersistStore/MapFieldWrites.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTesselUser.h"
#include "ovTessel/gen/MUser.h"
#include "ovTessel/gen/TUserId.h"
#include "ovUtils/Trace.h"

namespace orvo {

MTessel* CreateTesselModel() {
  auto* model = NewRegistered<MTessel>();
  TesselGeom geom;
  ComputeTesselGeom(*model, geom);
  // Locality 0 aims each piece at the desktop's centre, so its place in the picture has no
  // influence on where it lands.
  LayoutPieces(model, geom, 0.0);
  return model;
}

MTessel* CreateTesselModel(int32 numRows, int32 numCols, float64 geometryFactor) {
  auto* model = NewRegistered<MTessel>();
  model->SetNumRows(numRows);
  model->SetNumCols(numCols);
  model->SetGeometryFactor(geometryFactor);
  TesselGeom geom;
  ComputeTesselGeom(*model, geom);
  LayoutPieces(model, geom, 0.0);
  return model;
}

MTesselUser* CreateTesselUser(MTessel* model, MUser* user) {
  auto* record = NewRegistered<MTesselUser>();
  const TUserId id = user->GetUserId();
  // The record carries the same id as its map key; DrawIcons relies on the key to find the user's
  // icon.
  record->SetUserId(id);
  gen::AssignMapEntry(MTessel::ModelPath_TesselUsers(), model->GetTesselUsers(), id, cref<MTesselUser>(record),
                      model->AsIObject());
  return record;
}

void ResetTesselUser(MTesselUser* record) {
  // -1 is the mark for "none" that the view's icon drawing and SendEdgePiecesHome test for.
  record->SetPieceIndexBeingMoved(-1);
  record->SetHomePos(MPoint2d{-1, -1});
  record->SetCursorPos(MPoint2d{-1, -1});
}

void SetPieceJoinedOnRight(MTessel* model, int32 piece, bool value) { model->SetPieceJoinsAt_JoinedOnRight(piece, value); }

void SetPieceJoinedOnBottom(MTessel* model, int32 piece, bool value) {
  model->SetPieceJoinsAt_JoinedOnBottom(piece, value);
}

int32 ComputeTesselGeom(const MTessel& model, TesselGeom& geom) {
  const MPoint2i size = model.GetImage_Size();
  const int32 rows = model.GetNumRows(), cols = model.GetNumCols();
  const int32 n = ComputeTesselGeom(geom, size.x, size.y, rows, cols, model.GetGeometryFactor(),
                                    model.GetRandomNumberSeed());
  // A refused size is reported here but not thrown: callers get 0 and must cope with a geometry
  // without pieces.
  if (n == 0) {
    Tracer t;
    t << "Tessel of " << rows << " x " << cols << " pieces not cut: 1 to " << kMaxTesselPieces
      << " pieces of at least one row and column\n";
  }
  return n;
}

Point2d GetDesktopSize(const MTessel& model) {
  const MPoint2i size = model.GetImage_Size();
  return DesktopSize(size.x, size.y, model.GetTesselBoard_DesktopAspect(), model.GetTesselBoard_DesktopAreaFactor());
}

Point2d GetDesktopScale(const MTessel& model) {
  const MPoint2i size = model.GetImage_Size();
  return DesktopScale(size.x, size.y, model.GetTesselBoard_DesktopAspect(), model.GetTesselBoard_DesktopAreaFactor());
}

}  // namespace orvo
