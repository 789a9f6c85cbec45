/*
 * Turns corner colours or a grid of colour stops into coloured quad vertices and draws them
 * through OpenGL. The backdrop controls compute the vertices afresh on each draw from the current
 * ambient size, pass them to the painter and then draw their child on top. The factories at the
 * end build the views, the corner-colour one by way of a stock model.
 */
#include "ovControls/containers/GradientBackdrops.h"

#include <GL/gl.h>

#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateLinearGradientBackdrop.h"
#include "ovControls/gen/CreateSimpleLinearGradientArrayBackdrop.h"
#include "ovControls/gen/CreateSimpleLinearGradientBackdrop.h"

namespace orvo {

std::vector<GradientVertex> CornerGradientQuad(ptr<ILinearGradientBackdropModel> m, coord_t w, coord_t h) {
  return {{{0, 0}, m.GetCornerColour(ERectCorner::TopLeft)},
          {{w, 0}, m.GetCornerColour(ERectCorner::TopRight)},
          {{w, h}, m.GetCornerColour(ERectCorner::BottomRight)},
          {{0, h}, m.GetCornerColour(ERectCorner::BottomLeft)}};
}

std::vector<GradientVertex> GradientArrayQuads(const MLinearGradientArray& lga, coord_t w, coord_t h) {
  const auto& xs = lga.XPositions;
  const auto& ys = lga.YPositions;
  const auto& cs = lga.Colours;
  const ssize32 nx = xs.Count(), ny = ys.Count();
  std::vector<GradientVertex> quads;
  // Testing nx first keeps the division from dividing by zero, and dividing avoids the product nx
  // * ny, which could overflow. With 3 by 2 stops, 5 colours give 5 / 3 = 1 < 2 and no quads,
  // while 6 pass.
  if (nx < 2 || ny < 2 || cs.Count() / nx < ny) return quads;
  quads.reserve(static_cast<size_t>(nx - 1) * static_cast<size_t>(ny - 1) * 4);
  for (ssize32 i = 0; i + 1 < ny; ++i)
    for (ssize32 j = 0; j + 1 < nx; ++j) {
      // With nx = 3, the quad at i = 0, j = 1 takes colours 1, 2, 5 and 4, going round its edge as
      // GL_QUADS needs.
      quads.push_back({{xs[j] * w, ys[i] * h}, cs[i * nx + j]});
      quads.push_back({{xs[j + 1] * w, ys[i] * h}, cs[i * nx + j + 1]});
      quads.push_back({{xs[j + 1] * w, ys[i + 1] * h}, cs[(i + 1) * nx + j + 1]});
      quads.push_back({{xs[j] * w, ys[i + 1] * h}, cs[(i + 1) * nx + j]});
    }
  return quads;
}

void PaintGradientQuads(const std::vector<GradientVertex>& quads) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Returning only after the state changes leaves the child the same depth, texture and blend
  // state without quads.
  if (quads.empty()) return;
  // Flat shading would give each quad a single colour.
  glShadeModel(GL_SMOOTH);
  glBegin(GL_QUADS);
  for (const GradientVertex& v : quads) {
    glColor4d(v.colour.R, v.colour.G, v.colour.B, v.colour.A);
    glVertex2d(v.pos.x, v.pos.y);
  }
  glEnd();
}

ColourRGBA SimpleLinearGradientBackdropModel::GetCornerColour(ERectCorner corner) {
  switch (corner) {
    case ERectCorner::TopLeft:
      return colours_.TopLeft;
    case ERectCorner::TopRight:
      return colours_.TopRight;
    case ERectCorner::BottomRight:
      return colours_.BottomRight;
    default:
      return colours_.BottomLeft;
  }
}

ptr<IView> CreateLinearGradientBackdrop(ptr<ILinearGradientBackdropModel> vm) {
  return MakeViewOverModel<LinearGradientBackdropCtrl>("CreateLinearGradientBackdrop", vm);
}

ptr<IView> CreateSimpleLinearGradientBackdrop(ptr<IView> view, const MCornerColours& colours) {
  auto* model = new SimpleLinearGradientBackdropModel(view, colours);
  RegisterGcObject(model->AsIObject());
  return CreateLinearGradientBackdrop(model->AsModel());
}

ptr<IView> CreateSimpleLinearGradientArrayBackdrop(ptr<IView> view, const MLinearGradientArray& lga) {
  return MakeRegisteredView<SimpleLinearGradientArrayBackdropCtrl>(view, lga);
}

}  // namespace orvo
