// The check box: a small bevelled square that shows a tick while the
// model's state is true, with a label to its right. Registered as
// "CheckBox" by RegisterStandardControls and made by CreateCheckBox.
#pragma once

#include <cairo.h>

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/buttons/TwoStateButton.h"
#include "ovControls/gen/CheckBoxFactory.h"
#include "ovControls/gen/IBoolViewModel.h"
#include "ovControls/gen/MCheckBoxFactory.h"
#include "ovControls/gen/TransientCheckBoxStateModel.h"

namespace orvo {

// Paints a check box into the rectangle: the box of side
// trunc(ButtonProportion * h) centred on whole pixels in the square of side
// h at the left (outer outline, inner outline, diagonal fill, the tick when
// the state is true), then the label (laid out already) in its area, in the
// text colour faded by the box's alpha. Colour products are single
// precision.
void PaintCheckBox(cairo_t* cr, const Box2d& box, const MCheckBoxFactory& look, const TwoStateDrawState& s,
                   const TextLayout& label);

// Default answers of a check box's model: enabled, unchecked, no label, and
// a click changes nothing. The IViewModel operations come from below
// (ViewModelBaseMixin).
template <class Base>
class CheckBoxModelBaseMixin : public Base {
 public:
  using Base::Base;
  bool IsEnabled() { return true; }
  bool GetState() { return false; }
  xstring GetLabel() { return xstring(); }
  void OnStateChanged(bool) {}
};

class CheckBox;

// The factory registered as "CheckBox".
class CheckBoxFactoryObject final
    : public LookFactoryMixin<
          CheckBoxFactoryObject,
          CheckBoxFactory_interface_mixin<
              CheckBoxFactoryObject, CheckBoxFactory_model_mixin<CheckBoxFactoryObject, IObjectBaseMixin<CheckBoxFactoryObject>>>,
          CheckBox, IBoolViewModel> {
 public:
  explicit CheckBoxFactoryObject(const MCheckBoxFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_CheckBoxFactory(); }
};

struct DrawCheckBoxNames {
  static constexpr const char* kTextLayoutNode = "DrawCheckBoxMixin::GetTextLayout()";
  static constexpr const char* kSizeNode = "DrawCheckBoxMixin::Size";
};

template <class Base>
class DrawCheckBoxMixin : public DrawTwoStateMixin<Base, DrawCheckBoxNames> {
 public:
  using DrawTwoStateMixin<Base, DrawCheckBoxNames>::DrawTwoStateMixin;
  void PaintTwoState(cairo_t* cr, const Box2d& box, const TwoStateDrawState& s, const TextLayout& label) {
    PaintCheckBox(cr, box, this->GetFactory().GetModel().Params, s, label);
  }
};

template <class Base>
using PressCheckBoxMixin = PressTwoStateMixin<Base>;

class CheckBox final
    : public PressCheckBoxMixin<FixedViewSizeMixin<DrawCheckBoxMixin<DrawWithCairoMixin<
          TransientCheckBoxStateModel_model_mixin<CheckBox, ViewModelMixin<BaseViewMixin<IObjectBaseMixin<CheckBox>>,
                                                                           IBoolViewModel, CheckBoxFactoryObject>>>>>> {
 public:
  CheckBox(ptr<IBoolViewModel> model, CheckBoxFactoryObject* factory) : PressPatternMixin(model, factory) {}
  ~CheckBox() override { CheckDestruction(); }
};

}  // namespace orvo
