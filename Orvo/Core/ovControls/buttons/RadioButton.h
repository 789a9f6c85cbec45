// The radio button: one option of a set, a circular knob drawn with radial
// gradients, with a dot while the model's state is true, and a label to its
// right. The view knows nothing of the other options: a click only asks the
// model to change the state, and the model keeps the options exclusive.
// Registered as "RadioButton" by RegisterStandardControls and made by
// CreateRadioButton.
#pragma once

#include <cairo.h>

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/TwoStateButton.h"
#include "ovControls/gen/IRadioButtonModel.h"
#include "ovControls/gen/MRadialGradientParams.h"
#include "ovControls/gen/MRadioButtonFactory.h"
#include "ovControls/gen/RadioButtonFactory.h"
#include "ovControls/gen/TransientRadioButtonStateModel.h"

namespace orvo {

// Paints a radio button into the rectangle: about the centre of the square
// of side h at the left, rings of radius r, r - 1 and r - 2 (r =
// ButtonProportion * h / 2), the slot's gradient in the disc of radius
// r - 2, the dot of radius FillGain * (r - 2) + FillOffset when the state is
// true, then the label in the appearance's text colour. A circle or disc
// whose radius is not positive is left out.
void PaintRadioButton(cairo_t* cr, const Box2d& box, const MRadioButtonFactory& look, const TwoStateDrawState& s,
                      const TextLayout& label);

// Fills the disc of radius rho about (cx, cy) with the radial gradient p
// (its centres and radii in units of rho).
void FillDiscWithRadialGradient(cairo_t* cr, float64 cx, float64 cy, float64 rho, const MRadialGradientParams& p);

class RadioButton;

// The factory registered as "RadioButton".
class RadioButtonFactoryObject final
    : public LookFactoryMixin<RadioButtonFactoryObject,
                              RadioButtonFactory_interface_mixin<
                                  RadioButtonFactoryObject,
                                  RadioButtonFactory_model_mixin<RadioButtonFactoryObject,
                                                                 IObjectBaseMixin<RadioButtonFactoryObject>>>,
                              RadioButton, IRadioButtonModel> {
 public:
  explicit RadioButtonFactoryObject(const MRadioButtonFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_RadioButtonFactory(); }
};

struct DrawRadioButtonNames {
  static constexpr const char* kTextLayoutNode = "DrawRadioButtonMixin::GetTextLayout()";
  static constexpr const char* kSizeNode = "DrawRadioButtonMixin::Size";
};

template <class Base>
class DrawRadioButtonMixin : public DrawTwoStateMixin<Base, DrawRadioButtonNames> {
 public:
  using DrawTwoStateMixin<Base, DrawRadioButtonNames>::DrawTwoStateMixin;
  void PaintTwoState(cairo_t* cr, const Box2d& box, const TwoStateDrawState& s, const TextLayout& label) {
    PaintRadioButton(cr, box, this->GetFactory().GetModel().Params, s, label);
  }
};

template <class Base>
using PressRadioButtonMixin = PressTwoStateMixin<Base>;

class RadioButton final
    : public PressRadioButtonMixin<FixedViewSizeMixin<DrawRadioButtonMixin<DrawWithCairoMixin<
          TransientRadioButtonStateModel_model_mixin<
              RadioButton, ViewModelMixin<BaseViewMixin<IObjectBaseMixin<RadioButton>>, IRadioButtonModel,
                                          RadioButtonFactoryObject>>>>>> {
 public:
  RadioButton(ptr<IRadioButtonModel> model, RadioButtonFactoryObject* factory) : PressPatternMixin(model, factory) {}
  ~RadioButton() override { CheckDestruction(); }
};

}  // namespace orvo
