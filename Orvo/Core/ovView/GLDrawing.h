// The OpenGL half of the toolkit's painting vocabulary: immediate-mode
// routines that draw directly on the canvas, in the window coordinates of
// the current projection (y downwards). Quads go through (x, y), (x + w, y),
// (x + w, y + h), (x, y + h); colours are set with glColor4d. What a routine
// says it switches (depth test, texturing, blending) it leaves switched.
// The Cairo half is CairoDrawing.h; textures are drawn by Texture.h.
#pragma once

#include "ovGeom/Geom2D.h"
#include "ovModel/gen/ColourRGBA.h"

namespace orvo {

// Sets the colour and draws one quad; no other state changes.
void FillQuadColour(const Box2d& rect, float32 r, float32 g, float32 b, float32 a);
// One quad in the current colour and state.
void DrawQuad(const Box2d& rect);
// Depth test and texturing off, alpha blending on (source alpha, one minus
// source alpha), the colour, one quad.
void FillRectBlended(const Box2d& rect, float32 r, float32 g, float32 b, float32 a);
// Texturing off, alpha blending on, the colour, one quad.
void FillRectRGBA(const ColourRGBA& c, const Box2d& rect);
// Depth test and texturing off, alpha blending on: one quad whose top
// corners have the top colour and whose bottom corners the bottom colour.
void FillRectVerticalGradient(const Box2d& rect, const ColourRGBA& top, const ColourRGBA& bottom);
// The same from the left edge's colour to the right edge's.
void FillRectHorizontalGradient(const Box2d& rect, const ColourRGBA& left, const ColourRGBA& right);
// The upper and lower halves in the colour scaled by 1 and 0.61 (clamped),
// the lighter half on top when upperLight is set, below otherwise.
void FillTwoToneRect(const Box2d& rect, bool upperLight, float32 r, float32 g, float32 b, float32 a);
// Texturing off, alpha blending on.
void BeginUntexturedBlend();
// A line loop around the rectangle in the current colour.
void DrawRectOutline(const Box2d& rect);
// The quad in the fill colour, then its outline in the outline colour.
void FillAndOutlineRect(const ColourRGBA& fill, const ColourRGBA& outline, const Box2d& rect);
// The keyboard-focus rectangle: a dotted line loop (every other pixel) in
// the colour, blended.
void DrawDottedRectOutline(const ColourRGBA& c, const Box2d& rect);
// Fills, in the current colour, the part of outer that inner does not cover
// (up to four bands; all of outer when they do not overlap).
void FillRectOutsideRect(const Box2d& outer, const Box2d& inner);

}  // namespace orvo
