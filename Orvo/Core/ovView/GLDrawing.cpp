/*
 * Draws filled, shaded and outlined rectangles with immediate-mode calls on the current OpenGL
 * context. The single-colour fills all end in DrawQuad, while the gradients and the dotted outline
 * emit their own vertices. Depth test, texturing, blending and colour are shared context state:
 * some routines set what they need first, others, such as DrawQuad, rely on what the caller has
 * set up.
 */
#include "ovView/GLDrawing.h"

#include <GL/gl.h>

#include "ovView/CairoDrawing.h"

namespace orvo {

namespace {

void SetColour(const ColourRGBA& c) { glColor4d(c.R, c.G, c.B, c.A); }

void QuadVertices(const Box2d& r) {
  glVertex2d(r.x, r.y);
  glVertex2d(r.x + r.w, r.y);
  glVertex2d(r.x + r.w, r.y + r.h);
  glVertex2d(r.x, r.y + r.h);
}

void AlphaBlending() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

void FillQuadColour(const Box2d& rect, float32 r, float32 g, float32 b, float32 a) {
  glColor4d(r, g, b, a);
  DrawQuad(rect);
}

void DrawQuad(const Box2d& rect) {
  glBegin(GL_QUADS);
  QuadVertices(rect);
  glEnd();
}

void FillRectBlended(const Box2d& rect, float32 r, float32 g, float32 b, float32 a) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  AlphaBlending();
  FillQuadColour(rect, r, g, b, a);
}

// Unlike FillRectBlended, this leaves the depth test as the caller set it.
void FillRectRGBA(const ColourRGBA& c, const Box2d& rect) {
  glDisable(GL_TEXTURE_2D);
  AlphaBlending();
  FillQuadColour(rect, c.R, c.G, c.B, c.A);
}

void FillRectVerticalGradient(const Box2d& rect, const ColourRGBA& top, const ColourRGBA& bottom) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  AlphaBlending();
  glBegin(GL_QUADS);
  // A colour applies to the vertices that follow it, so each call covers two corners, and OpenGL's
  // default smooth shading blends between the pairs.
  SetColour(top);
  glVertex2d(rect.x, rect.y);
  glVertex2d(rect.x + rect.w, rect.y);
  SetColour(bottom);
  glVertex2d(rect.x + rect.w, rect.y + rect.h);
  glVertex2d(rect.x, rect.y + rect.h);
  glEnd();
}

void FillRectHorizontalGradient(const Box2d& rect, const ColourRGBA& left, const ColourRGBA& right) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  AlphaBlending();
  glBegin(GL_QUADS);
  SetColour(left);
  // Starting at the bottom left puts both left corners together, so one colour change is enough;
  // the winding stays that of QuadVertices.
  glVertex2d(rect.x, rect.y + rect.h);
  glVertex2d(rect.x, rect.y);
  SetColour(right);
  glVertex2d(rect.x + rect.w, rect.y);
  glVertex2d(rect.x + rect.w, rect.y + rect.h);
  glEnd();
}

void FillTwoToneRect(const Box2d& rect, bool upperLight, float32 r, float32 g, float32 b, float32 a) {
  const ColourRGBA c{r, g, b, a};
  const ColourRGBA upper = ScaleColourClamped(c, upperLight ? 1.0f : 0.61f);
  const ColourRGBA lower = ScaleColourClamped(c, upperLight ? 0.61f : 1.0f);
  FillQuadColour({rect.x, rect.y, rect.w, rect.h / 2}, upper.R, upper.G, upper.B, upper.A);
  FillQuadColour({rect.x, rect.y + rect.h / 2, rect.w, rect.h / 2}, lower.R, lower.G, lower.B, lower.A);
}

void BeginUntexturedBlend() {
  glDisable(GL_TEXTURE_2D);
  AlphaBlending();
}

void DrawRectOutline(const Box2d& rect) {
  glBegin(GL_LINE_LOOP);
  QuadVertices(rect);
  glEnd();
}

void FillAndOutlineRect(const ColourRGBA& fill, const ColourRGBA& outline, const Box2d& rect) {
  SetColour(fill);
  DrawQuad(rect);
  SetColour(outline);
  DrawRectOutline(rect);
}

void DrawDottedRectOutline(const ColourRGBA& c, const Box2d& rect) {
  BeginUntexturedBlend();
  SetColour(c);
  // Saved after BeginUntexturedBlend, so the pop undoes the stippling but keeps blending on and
  // texturing off. The stipple pattern is not among the saved enable flags and stays set.
  glPushAttrib(GL_ENABLE_BIT);
  glLineStipple(1, 0xAAAA);
  glEnable(GL_LINE_STIPPLE);
  glBegin(GL_LINE_LOOP);
  glVertex2d(rect.x + 1, rect.y);
  glVertex2d(rect.x + rect.w, rect.y);
  glVertex2d(rect.x + rect.w, rect.y + rect.h);
  glVertex2d(rect.x + 1, rect.y + rect.h);
  glEnd();
  glPopAttrib();
}

void FillRectOutsideRect(const Box2d& outer, const Box2d& inner) {
  const float64 outerRight = outer.x + outer.w, outerBottom = outer.y + outer.h;
  const float64 innerRight = inner.x + inner.w, innerBottom = inner.y + inner.h;
  // Rectangles that merely touch count as apart, since the tests include equality.
  if (inner.x >= outerRight || inner.y >= outerBottom || outer.x >= innerRight || outer.y >= innerBottom) {
    DrawQuad(outer);
    return;
  }
  const bool left = outer.x < inner.x;
  const bool right = outerRight > innerRight;
  if (left) DrawQuad({outer.x, outer.y, inner.x - outer.x, outer.h});
  if (right) DrawQuad({innerRight, outer.y, outerRight - innerRight, outer.h});
  // The side bands take the full height, so the top and bottom bands span only what is left
  // between them and nothing is painted twice, which would show with blending. Outer {0, 0, 10,
  // 10} and inner {2, 3, 4, 5} give {0, 0, 2, 10}, {6, 0, 4, 10}, {2, 0, 4, 3} and {2, 8, 4, 2}.
  const float64 bandLeft = left ? inner.x : outer.x;
  const float64 bandRight = right ? innerRight : outerRight;
  if (outer.y < inner.y) DrawQuad({bandLeft, outer.y, bandRight - bandLeft, inner.y - outer.y});
  if (outerBottom > innerBottom) DrawQuad({bandLeft, innerBottom, bandRight - bandLeft, outerBottom - innerBottom});
}

}  // namespace orvo
