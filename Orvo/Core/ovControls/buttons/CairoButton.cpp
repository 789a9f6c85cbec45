/*
 * Adapts a model that paints itself with Cairo to the press button, and offers one ready-made
 * glossy painting. The adapter's Draw goes to the texture cache, which calls back into the model's
 * painting when a state has to be rendered. The glossy painting builds its layers from back to
 * front on one surface, so the order of its steps decides what covers what.
 */
#include "ovControls/buttons/CairoButton.h"

#include <algorithm>

#include "ovControls/gen/CreateCairoButton.h"
#include "ovView/CairoDrawing.h"

namespace orvo {

CairoButtonModel::CairoButtonModel(ptr<ICairoButtonModel> model)
    : UButtonCtrlModelBaseMixin(model), textures_("CairoButtonModel", [this](cairo_t* cr, const Box2d& box, ButtonState bs) {
        Model().Draw(cr, box, bs);
      }) {}

void CairoButtonModel::Draw(const Box2d&, ButtonState bs) { textures_.Draw(view_, AsIObject(), bs); }

ptr<IView> CreateCairoButton(ptr<ICairoButtonModel> model) { return CreateAdaptedButton<CairoButtonModel>(model); }

namespace {

// Fills the rounded rectangle with a vertical linear gradient of two stops.
void FillWithVerticalGradient(cairo_t* cr, float64 xm, float64 y0, float64 y1, const ColourRGBA& from,
                              const ColourRGBA& to, const Box2d& r, float64 radius) {
  cairo_pattern_t* p = cairo_pattern_create_linear(xm, y0, xm, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, from.R, from.G, from.B, from.A);
  cairo_pattern_add_color_stop_rgba(p, 1, to.R, to.G, to.B, to.A);
  // The context takes its own reference to the pattern, so the destroy below gives up only ours.
  cairo_set_source(cr, p);
  CairoRoundedRectPath(cr, r.x, r.y, r.w, r.h, radius);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

}  // namespace

void DrawGlossyCairoButton(cairo_t* cr, const TextLayout& label, EHorizJustification hj, EVertJustification vj,
                           const Box2d& rect, coord_t radius, const ColourRGBA& face, const Point2d& shadowOffset,
                           float64 blurDeviation, const ColourRGBA& textColour, const MMargins& margins,
                           const Point2d& labelOffset) {
  const float64 x = rect.x, y = rect.y, w = rect.w, h = rect.h;
  const float64 xm = x + 0.5 * w;
  // The four arcs of a larger radius would overlap.
  const float64 r = std::min(radius, std::min(w, h) / 2);

  // The shadow comes first because the blur works on pixels already in the surface: a face or
  // label painted earlier would be blurred with it.
  const Box2d shadow{x + shadowOffset.x, y + shadowOffset.y, w, h};
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  CairoRoundedRectPath(cr, shadow.x, shadow.y, shadow.w, shadow.h, r);
  cairo_fill(cr);
  BlurImageSurfaceRectToShadow(cairo_get_target(cr), shadow, blurDeviation);

  cairo_set_source_rgba(cr, face.R, face.G, face.B, face.A);
  CairoRoundedRectPath(cr, x, y, w, h, r);
  cairo_fill(cr);

  // With h = 40 the gradient runs from y + 10 to y + 44, so the bottom edge reaches 30/34 of the
  // final alpha, about 0.79.
  FillWithVerticalGradient(cr, xm, y + 0.25 * h, y + h + h / 10, ColourRGBA{0, 0, 0, 0}, ColourRGBA{0, 0, 0, 0.9f},
                           rect, r);

  const MMargins& m = margins;
  label.Draw(cr, Box2d{x + m.Left + labelOffset.x, y + m.Top + labelOffset.y, w - m.Left - m.Right, h - m.Top - m.Bottom},
             hj, vj, textColour.R, textColour.G, textColour.B, textColour.A);

  // With h = 40 the gloss is 17 high and, starting 3 below the top, ends at the middle, y + 20.
  const float64 h2 = 0.5 * h - 3;
  FillWithVerticalGradient(cr, xm, y + 3 - h2 / 5, y + 3 + h2 + h2 / 5, ColourRGBA{1, 1, 1, 0.2f},
                           ColourRGBA{1, 1, 1, 0.5f}, Box2d{x + 3, y + 3, w - 6, h2}, h2 / 3);
}

}  // namespace orvo
