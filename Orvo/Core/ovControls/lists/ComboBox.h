// The combo box: the selected option of its model shown as the drop-down
// list shows its own (the shaded face, the option's text, the downward
// triangle), and no input at all: every mouse and key event passes on to
// the parents and nothing is told to the model. Registered as "ComboBox" by
// RegisterStandardControls and made by CreateComboBox.
#pragma once

#include <cairo.h>

#include "ovControls/LookFactory.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/ComboBoxFactory.h"
#include "ovControls/gen/EComboBoxState.h"
#include "ovControls/gen/IComboBoxModel.h"
#include "ovControls/gen/MComboBoxFactory.h"
#include "ovControls/gen/TransientComboBoxStateModel.h"
#include "ovControls/lists/DropDownList.h"

namespace orvo {

class ComboBox;

// The factory registered as "ComboBox".
class ComboBoxFactoryObject final
    : public LookFactoryMixin<
          ComboBoxFactoryObject,
          ComboBoxFactory_interface_mixin<
              ComboBoxFactoryObject, ComboBoxFactory_model_mixin<ComboBoxFactoryObject, IObjectBaseMixin<ComboBoxFactoryObject>>>,
          ComboBox, IComboBoxModel> {
 public:
  explicit ComboBoxFactoryObject(const MComboBoxFactory& look) { _model_.Params = look; }
  const ReflectedClass* GetReflectedClass() { return &GetReflectedClass_ComboBoxFactory(); }
};

struct DrawComboBoxNames {
  static constexpr const char* kTextLayoutNode = "DrawComboBoxMixin::GetTextLayout()";
  static constexpr const char* kSizeNode = "DrawComboBoxMixin::Size";
};

class ComboBox final
    : public FixedViewSizeMixin<DropDownFaceMixin<
          DrawWithCairoMixin<TransientComboBoxStateModel_model_mixin<
              ComboBox, ViewModelMixin<BaseViewMixin<IObjectBaseMixin<ComboBox>>, IComboBoxModel, ComboBoxFactoryObject>>>,
          DrawComboBoxNames, EComboBoxState>> {
 public:
  ComboBox(ptr<IComboBoxModel> model, ComboBoxFactoryObject* factory) : FixedViewSizeMixin(model, factory) {}
  ~ComboBox() override { CheckDestruction(); }

  // Its transient state is never set: enabled, it shows Inactive.
  bool OnMouseEvent(MouseEvent&) { return false; }
  bool OnKey(const WindowsKeyEvent&) { return false; }
};

}  // namespace orvo
