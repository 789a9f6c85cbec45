// The edits of a drawing shared by the view's mouse handling, its keys and
// the clipboard file. Every change of the canvas or an element is a
// recorded model-field write; selections are the Drawing's own state.
#pragma once

#include <cairo.h>

#include "Tessel/drawing/DrawingGeometry.h"
#include "ovGeom/gen/MBox2d.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MGeLine.h"
#include "ovTessel/gen/MGePolygon.h"

namespace orvo {

class Drawing;
struct DrawingSelection;

// Assigns the canvas's Window as one recorded 32-byte write.
void AssignWindow(MDrawingCanvas& canvas, const MBox2d& window);

// A new vertex (Cusp, Continue) at pos, registered.
PPathVertex* NewVertex(V2 pos, EPathVertexType type = EPathVertexType::Cusp);
// The index of v in the path's vertices, or -1.
int32 IndexOfVertex(PGePath& path, const PPathVertex* v);
// Inserts v into the path's vertices at index (recorded).
void InsertVertex(PGePath& path, int32 index, PPathVertex* v);
// Appends an element to the canvas (recorded).
void AppendElement(MDrawingCanvas& canvas, PGePath* path);

// The path equivalent to a line: the line's stroke fields up to Join, its
// own begin and end styles, no fill, and two Cusp vertices p1 (Continue)
// and p2 (Open). New objects, registered.
PGePath* PathFromLine(const MGeLine_model& line);
// The path equivalent to a polygon: stroke Enable, Colour and Width, the
// fill, one Smooth vertex per point (Continue).
PGePath* PathFromPolygon(const MGePolygon_model& polygon);
// Replaces every line and polygon of the canvas, at its index, by its path
// (recorded erase and insert). Answers whether anything changed.
bool NormaliseElements(MDrawingCanvas& canvas);

// Every field of a's stroke and fill assigned to b one by one.
void CopyFormat(PGePath& a, PGePath& b);

// The selection's reference point (see the view's move).
V2 SelectionReferencePoint(const DrawingSelection& sel);
// Moves every selected path by d (translation x and y) and every selected
// vertex by d, each coordinate one recorded assignment.
void MoveSelection(const DrawingSelection& sel, V2 d);
// Toggles what rectangle r (canvas units) holds: in Edit mode the vertices
// inside it, else the paths whose extents lie within it (a path of fewer
// than two vertices has none and is left alone).
void ToggleByRect(Drawing& drawing, const Box2d& r, cairo_t* scratch);

// Whether canvas point c hits a path of the selection.
bool SelectionHit(const DrawingSelection& sel, V2 c, cairo_t* cr);

}  // namespace orvo
