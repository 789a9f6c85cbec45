// An image texture drawn into a box as a two-colour picture, stretched once
// over the box or repeated at its own pixel size: the puzzle's backdrop, the
// image backdrop decorator and the image view draw their pictures so.
#pragma once

#include "ovGeom/Geom2D.h"
#include "ovModel/gen/ColourRGB.h"
#include "ovModel/gen/ColourRGBA.h"

namespace orvo {

struct GLTextureId2;

// The far corner of the texture coordinates over a box: (1, 1) when the
// picture is stretched once; with `repeat`, the size the box stands for in
// texels of a texture of textureSize, so the pattern repeats at one texel a
// pixel. (0, 0) when either side of the texture is not positive, or when
// the result would not be finite.
Point2d ImageTextureExtent(const Point2d& size, const Point2d& textureSize, bool repeat);

// Draws the texture (its size is its rectangle's, as GLTextureId2::SetImage
// makes it) into `box`, which stands for `size` pixels: a texel of
// brightness t shows tint * (1 - t) + colour * t, with colour.A times the
// texel's alpha as its alpha. Nothing is drawn for a texture without a name
// or a size. Leaves 2-D texturing and alpha blending (source alpha, one
// minus source alpha) on, and the texture environment modulating again.
// GUI thread, the window's OpenGL context current.
void DrawImageTexture(const Box2d& box, const GLTextureId2& texture, const Point2d& size, bool repeat,
                      const ColourRGB& tint, const ColourRGBA& colour);

}  // namespace orvo
