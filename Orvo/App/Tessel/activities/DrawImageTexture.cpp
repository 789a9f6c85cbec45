/*
 * Draws a textured quad with OpenGL's fixed-function pipeline. The first function works out how
 * far the texture coordinates run, and the second sets the texture state and emits the quad; an
 * extent of (0, 0) tells the second to draw nothing.
 */
#include "Tessel/activities/DrawImageTexture.h"

#include <GL/gl.h>

#include <cmath>

#include "ovView/Texture.h"

namespace orvo {

Point2d ImageTextureExtent(const Point2d& size, const Point2d& textureSize, bool repeat) {
  // Negating the test also rejects a NaN side, which a test for <= 0 would let through.
  if (!(textureSize.x > 0 && textureSize.y > 0)) return {0, 0};
  if (!repeat) return {1, 1};
  // A size of 300 x 100 over a texture of 100 x 50 gives (3, 2): three tiles across and two down.
  const Point2d extent{size.x / textureSize.x, size.y / textureSize.y};
  if (!std::isfinite(extent.x) || !std::isfinite(extent.y)) return {0, 0};
  return extent;
}

void DrawImageTexture(const Box2d& box, const GLTextureId2& texture, const Point2d& size, bool repeat,
                      const ColourRGB& tint, const ColourRGBA& colour) {
  if (texture.name == 0) return;
  const Point2d extent = ImageTextureExtent(size, {texture.rect.w, texture.rect.h}, repeat);
  if (extent.x == 0 && extent.y == 0) return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture.name);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const GLfloat envColour[4] = {colour.R, colour.G, colour.B, 1};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColour);
  // GL_BLEND mixes each channel from the glColor value at texel 0 to the environment colour at
  // texel 1: tint 0.2, colour 1 and texel 0.5 give 0.6. Alpha is glColor's times the texel's, so
  // colour.A goes there.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
  glColor4f(tint.R, tint.G, tint.B, colour.A);
  // The texture's first row at the box's top.
  glBegin(GL_QUADS);
  glTexCoord2d(0, 0);
  glVertex2d(box.x, box.y);
  glTexCoord2d(extent.x, 0);
  glVertex2d(box.x + box.w, box.y);
  glTexCoord2d(extent.x, extent.y);
  glVertex2d(box.x + box.w, box.y + box.h);
  glTexCoord2d(0, extent.y);
  glVertex2d(box.x, box.y + box.h);
  glEnd();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

}  // namespace orvo
