// A view painted with Cairo into a texture of only its visible part: the
// view's box intersected with the clip, in whole pixels. A view far larger
// than the window (a drawing zoomed in) then costs what the window shows.
// The texture is kept by the dependency graph: it is painted again when
// something the painting read changed, or when the visible part has left
// the part painted (a scroll).
//
// The concrete class paints with CairoDraw(cairo_t*, const Box2d& box),
// box being the whole view (0, 0, W, H): the context's origin is the view's
// top-left pixel and Cairo keeps what falls into the part; it draws the
// texture with the opacity of TextureAlpha().
//
// GUI thread, with the window's OpenGL context current.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "ovControls/ViewMixins.h"
#include "ovView/DrawingState.h"
#include "ovView/Texture.h"
#include "ovView/ViewWindowCore.h"

namespace orvo {

// Paints the visible part of the owner into the texture bound to
// GL_TEXTURE_2D: a zeroed ARGB32 buffer of the part's whole device pixels,
// its context translated so that paint works in view coordinates over the
// whole box, uploaded; the record gets {owner, window, the part} and the
// whole box as partOf. With no visible part the rectangle is empty.
inline void GenerateVisibleCairoTexture(GLTextureId2& t, ptr<IView> owner,
                                        const std::function<void(cairo_t* cr, const Box2d& box)>& paint) {
  Box2d whole, visible;
  if (!BeginViewTexture(t, owner, whole) || !VisiblePartOf(whole, visible)) return;
  const float64 scale = TheDeviceScale;
  const float64 x0 = std::floor(visible.x * scale), y0 = std::floor(visible.y * scale);
  const float64 x1 = std::ceil((visible.x + visible.w) * scale), y1 = std::ceil((visible.y + visible.h) * scale);
  CairoTextureBuffer buffer(x1 - x0, y1 - y0);
  if (!buffer.HasPixels()) return;
  cairo_surface_set_device_scale(buffer.surface, scale, scale);
  cairo_surface_set_device_offset(buffer.surface, -x0, -y0);
  paint(buffer.context, whole);
  t.partOf = whole;
  t.rect = Box2d{x0 / scale, y0 / scale, (x1 - x0) / scale, (y1 - y0) / scale};
  buffer.UploadAndRelease();
}

template <class Base>
class DrawWithCairoMixin2 : public OwnTextureMixin<Base> {
 public:
  using OwnTextureMixin<Base>::OwnTextureMixin;

  void Draw() { DrawViewTexture(this->GetTexture(), false, true, this->Self().TextureAlpha()); }
  void GenerateTexture(GLTextureId2& t) {
    GenerateVisibleCairoTexture(t, this->AsView(),
                                [this](cairo_t* cr, const Box2d& box) { this->Self().CairoDraw(cr, box); });
  }
};

}  // namespace orvo
