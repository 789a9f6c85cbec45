// The reference of the benchmarks that compose textured views: the same
// frame drawn without the view toolkit. A frame begins as the canvas begins
// one (clear, viewport, projection, the background gradient); then, for
// each texture, a bind, the drawing state of a view's texture and one quad.
// Header-only, for the benchmarks of the view foundation and of the
// controls. GUI thread, with the canvas's OpenGL context current.
#pragma once

#include <GL/gl.h>
#include <cairo.h>

#include <functional>
#include <utility>
#include <vector>

#include "ovView/GLDrawing.h"
#include "ovView/Texture.h"

namespace orvo::bench {

// The canvas's own frame set-up and background over width x height.
inline void BeginBareFrame(int width, int height) {
  glClearColor(0, 0, 0, 0);
  glClearDepth(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  FillRectVerticalGradient(Box2d{0, 0, static_cast<float64>(width), static_cast<float64>(height)},
                           ColourRGBA{0.9f, 1.0f, 1.0f, 1.0f}, ColourRGBA{0.51f, 0.78f, 0.86f, 1.0f});
}

// One texture per rectangle, painted once with Cairo at the rectangle's
// size, and drawn as one quad each.
class BareQuads {
 public:
  using Paint = std::function<void(cairo_t* cr, const Box2d& box)>;

  BareQuads(std::vector<Box2d> rects, const Paint& paint) : rects_(std::move(rects)), names_(rects_.size()) {
    glGenTextures(static_cast<GLsizei>(names_.size()), names_.data());
    for (size_t i = 0; i < names_.size(); ++i) {
      glBindTexture(GL_TEXTURE_2D, names_[i]);
      CairoTextureBuffer buffer(rects_[i].w, rects_[i].h);
      paint(buffer.context, Box2d{0, 0, rects_[i].w, rects_[i].h});
      buffer.UploadAndRelease();
    }
  }
  ~BareQuads() { glDeleteTextures(static_cast<GLsizei>(names_.size()), names_.data()); }
  BareQuads(const BareQuads&) = delete;
  BareQuads& operator=(const BareQuads&) = delete;

  // The quads, after BeginBareFrame.
  void Draw() const {
    for (size_t i = 0; i < names_.size(); ++i) {
      glBindTexture(GL_TEXTURE_2D, names_[i]);
      SetTextureDrawState(false, true, 1.0);
      DrawTexturedQuad(rects_[i]);
    }
  }
  GLuint First() const { return names_.front(); }

 private:
  std::vector<Box2d> rects_;
  std::vector<GLuint> names_;
};

}  // namespace orvo::bench
