#include "ovView/GLDrawing.h"

#include <GL/gl.h>

namespace orvo {

namespace {

void SetColour(const ColourRGBA& c) { glColor4d(c.R, c.G, c.B, c.A); }

}  // namespace

void FillRectVerticalGradient(const Box2d& rect, const ColourRGBA& top, const ColourRGBA& bottom) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glBegin(GL_QUADS);
  SetColour(top);
  glVertex2d(rect.x, rect.y);
  glVertex2d(rect.x + rect.w, rect.y);
  SetColour(bottom);
  glVertex2d(rect.x + rect.w, rect.y + rect.h);
  glVertex2d(rect.x, rect.y + rect.h);
  glEnd();
}

}  // namespace orvo
