// The Cairo half of the toolkit's painting vocabulary: routines that paint
// into a view's texture buffer (outlines, rounded rectangles, shaded faces
// with bevels and lighting gradients, etched separators, arrow triangles,
// gradient boxes) and the Gaussian blurs of image surfaces behind drop
// shadows. Their constants are the look of every control. The OpenGL half is
// GLDrawing.h; text is TextLayout.h.
//
// Colours are ColourRGBA, components from 0 to 1; rectangles are x, y, w, h
// in the surface's user coordinates. The routines leave the colour, line
// width and path they set on the context.
#pragma once

#include <cairo.h>

#include "ovGeom/Geom2D.h"
#include "ovModel/gen/ColourRGBA.h"
#include "ovModel/gen/EDirection2D.h"
#include "ovView/IView.h"
#include "ovView/gen/EFaceLightingEffect.h"
#include "ovView/gen/EShadowEffect.h"

namespace orvo {

// The colour with r, g and b scaled by k (in float32); alpha unchanged.
ColourRGBA ScaleColour(const ColourRGBA& c, float32 k);
// The same, with r, g and b then limited to at most 1.
ColourRGBA ScaleColourClamped(const ColourRGBA& c, float32 k);

// Strokes the outline of (x, y, w, h) one pixel wide along its inside edge:
// the rectangle (x + 0.5, y + 0.5, w - 1, h - 1).
void CairoStrokeRectOutline(cairo_t* cr, float32 r, float32 g, float32 b, float32 a, float64 x, float64 y,
                            float64 w, float64 h);
// Adds a closed rounded-rectangle sub-path, corners of the given radius.
void CairoRoundedRectPath(cairo_t* cr, float64 x, float64 y, float64 w, float64 h, float64 radius);
// The same on (x + 0.5, y + 0.5, w - 1, h - 1), so that a 1-pixel stroke
// covers whole pixels.
void CairoRoundedRectPathAligned(cairo_t* cr, float64 x, float64 y, float64 w, float64 h, float64 radius);
// Open paths along the upper-left half of the aligned rounded rectangle
// (from the middle of the lower-left corner over the left and top edges to
// the middle of the upper-right corner) and along the lower-right half.
void CairoUpperLeftEdgePath(cairo_t* cr, float64 x, float64 y, float64 w, float64 h, float64 radius);
void CairoLowerRightEdgePath(cairo_t* cr, float64 x, float64 y, float64 w, float64 h, float64 radius);

// A rounded face in colour c, lit flat or with a gradient, with the bevel
// lines of its shadow effect. The inner bevels have radius - 1 (radius
// itself when below 1).
void CairoDrawShadedFace(cairo_t* cr, const Box2d& box, EShadowEffect shadow, EFaceLightingEffect lighting,
                         const ColourRGBA& c, float64 radius);
// A separator: the upper half of (x, y, w, h) grey, the lower half white.
void CairoDrawEtchedLine(cairo_t* cr, float64 x, float64 y, float64 w, float64 h);

// What CairoDrawTriangleArrow paints, worked out from its arguments.
struct TriangleArrowGeometry {
  Point2d corners[3];
  // The outline's width: d / 15 below d = w * sx = 15, else 1.
  float64 lineWidth = 1;
  // The gradient runs from `from` to `to`, from c scaled by fromScale to c
  // scaled by toScale.
  Point2d from, to;
  float32 fromScale = 0, toScale = 0;
};
TriangleArrowGeometry GetTriangleArrowGeometry(const Box2d& box, EDirection2D direction, float64 sx, float64 sy);
// An arrow triangle in the box pointing in the direction (Up, Down, Left,
// Right), sx and sy its proportions of the box: filled with c, or with a
// gradient of c and then outlined.
void CairoDrawTriangleArrow(cairo_t* cr, const Box2d& box, const ColourRGBA& c, EDirection2D direction,
                            bool gradient, float64 sx, float64 sy);
// A box filled with a diagonal gradient of c (dark at the top left) and
// outlined.
void CairoDrawDiagonalGradientBox(cairo_t* cr, const ColourRGBA& c, float64 x, float64 y, float64 w, float64 h);

// Gaussian blur of an ARGB32 image surface around a rectangle: the pixels of
// the rectangle widened by 3 sigma on every side (within the surface) are
// blurred, each of the four channels, with a kernel of radius 2.8 sigma whose
// weights are the bytes trunc(100 exp(-(t/sigma)^2 / 2)); samples beyond
// the surface's edge repeat the edge pixel. Nothing else changes. False when
// the surface is not an image surface of 32-bit pixels or the work surface
// cannot be made; a sigma that is not a positive finite number leaves the
// surface as it is (true). The rectangle and sigma are in the surface's
// user units: a surface with a device scale and offset (a texture of a
// scaled desktop, a part of a large view) has them applied.
bool BlurImageSurfaceRect(cairo_surface_t* surface, const Box2d& rect, float64 sigma);
// The same on the alpha channel alone, every written pixel black with the
// blurred alpha: a drop-shadow mask.
bool BlurImageSurfaceRectToShadow(cairo_surface_t* surface, const Box2d& rect, float64 sigma);

}  // namespace orvo
