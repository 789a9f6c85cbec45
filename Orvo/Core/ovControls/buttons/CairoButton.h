// Buttons that paint themselves with Cairo: CreateCairoButton (declared in
// ovControls.ovd) shows an ICairoButtonModel as a press button through
// CairoButtonModel, which renders the model's painting once per button
// state into a texture, keeps it until something the painting read
// changes, and draws the texture of the state asked. DrawGlossyCairoButton
// is a ready-made painting of a glossy button for such models.
#pragma once

#include <cairo.h>

#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/StateTextures.h"
#include "ovControls/buttons/UButtonCtrl.h"
#include "ovControls/gen/ButtonState.h"
#include "ovControls/gen/EButtonEvent.h"
#include "ovControls/gen/ICairoButtonModel.h"
#include "ovControls/gen/IUButtonCtrlModel.h"
#include "ovModel/gen/ColourRGBA.h"
#include "ovModel/gen/MMargins.h"
#include "ovView/TextLayout.h"

namespace orvo {

// Default answers of a Cairo button's model: no size, fixed, enabled,
// painting nothing and deaf to the events.
template <class Base>
class CairoButtonModelBaseMixin : public Base {
 public:
  using Base::Base;
  void SetView(ptr<IView>) {}
  coord_t GetSuggestedWidth() { return 0; }
  coord_t GetSuggestedHeight() { return 0; }
  ESizeCaps GetSizeCaps() { return ESizeCaps::FixedWidthFixedHeight; }
  void Draw(cairo_t*, const Box2d&, ButtonState) {}
  bool IsEnabled() { return true; }
  void OnButtonEvent(EButtonEvent) {}
};

// The press button's model over an ICairoButtonModel. The sizes, caps,
// enabled state and events pass to the model; the model's own life-cycle
// calls are not made.
class CairoButtonModel final
    : public UButtonCtrlModelBaseMixin<
          ViewModelMixin2<ViewModelBaseMixin<IObjectBaseMixin<CairoButtonModel>>, ICairoButtonModel>> {
 public:
  explicit CairoButtonModel(ptr<ICairoButtonModel> model);

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<CairoButtonModel, IViewModel, IUButtonCtrlModel>(this, i);
  }

  void SetView(ptr<IView> view) { view_ = view; }
  coord_t GetSuggestedWidth() { return Model().GetSuggestedWidth(); }
  coord_t GetSuggestedHeight() { return Model().GetSuggestedHeight(); }
  ESizeCaps GetSizeCaps() { return Model().GetSizeCaps(); }
  bool IsEnabled() { return Model().IsEnabled(); }
  void OnButtonEvent(EButtonEvent e) { Model().OnButtonEvent(e); }
  // The texture of the state, rendered when it is not up to date.
  void Draw(const Box2d& rect, ButtonState bs);
  void OnDestroyViewModel() { textures_.EvictAll(); }

  StateTextures& Textures() { return textures_; }

 private:
  ptr<IView> view_;
  StateTextures textures_;
};

// Paints a glossy button into the surface of cr: a drop shadow (the
// rounded rectangle moved by the shadow offset, filled black and its alpha
// blurred with the deviation), the rounded face, a gradient darkening it
// towards the bottom, the label (laid out already) in the box inside the
// margins moved by the label offset, and a white gloss over the inset upper
// half. A radius above half the rectangle's width or height is taken as
// that half. The painting sets no clip and saves no state.
void DrawGlossyCairoButton(cairo_t* cr, const TextLayout& label, EHorizJustification hj, EVertJustification vj,
                           const Box2d& rect, coord_t radius, const ColourRGBA& face, const Point2d& shadowOffset,
                           float64 blurDeviation, const ColourRGBA& textColour, const MMargins& margins,
                           const Point2d& labelOffset);

}  // namespace orvo
