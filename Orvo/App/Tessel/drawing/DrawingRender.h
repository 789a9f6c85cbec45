// Painting a drawing with Cairo: the grid, the paths (fill, dashed stroke,
// line ends) and, while the view has the keyboard focus, the editing
// overlays of the input mode. Rotation, cap, join and compound type of a
// stroke are not applied; lines and polygons are not drawn (the view makes
// paths of them).
#pragma once

#include <cairo.h>

#include <vector>

#include "Tessel/drawing/DrawingGeometry.h"

namespace orvo {

class Drawing;

// What the overlays show besides the selection.
struct DrawingOverlay {
  DrawingHitTestResult hit;
};

// Draws the drawing into cr, whose origin is the view's top-left pixel, over
// the view box; overlay null: the view has no keyboard focus (no overlays).
// Nothing when the canvas's Window or the box has a zero side.
void DrawDrawing(cairo_t* cr, const Box2d& box, Drawing& drawing, const DrawingOverlay* overlay);

// The grid over box {x, y, w, h} with spacing max(g, 1): faint lines every
// g, darker ones every 10 g; only lines inside the clip, and a pass is left
// out when its lines would outnumber the clip's pixels.
void DrawDrawingGrid(cairo_t* cr, const Box2d& box, float64 g);

// A path in its translation and scale: fill, stroke and line ends.
void DrawPath(cairo_t* cr, PGePath& path);

// The stroke's colour, width and dashes set on cr. Dashes: with mask m and
// u = PatternScale / 255 both non-zero, the bytes of m from the lowest,
// each times u, up to the first zero or eight; otherwise solid.
void ApplyStroke(cairo_t* cr, const MStroke& stroke);
std::vector<double> StrokeDashes(const MStroke& stroke);

}  // namespace orvo
