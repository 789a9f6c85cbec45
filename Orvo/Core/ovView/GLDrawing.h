// OpenGL drawing primitives of the toolkit: immediate-mode routines that
// draw on the canvas in the window coordinates of the current projection.
#pragma once

#include "ovGeom/Geom2D.h"
#include "ovModel/ovModel.gen.h"

namespace orvo {

// Fills rect with depth test and texturing off and alpha blending on
// (source alpha, one minus source alpha): one quad whose top corners have
// the top colour and whose bottom corners have the bottom colour.
void FillRectVerticalGradient(const Box2d& rect, const ColourRGBA& top, const ColourRGBA& bottom);

}  // namespace orvo
