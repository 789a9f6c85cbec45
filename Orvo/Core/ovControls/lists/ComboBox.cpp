#include "ovControls/lists/ComboBox.h"

namespace orvo {

EComboBoxState ComboBox::GetState() {
  if (!Model().IsEnabled()) return EComboBoxState::Disabled;
  if (GetIsActive()) return EComboBoxState::Active;
  if (GetIsMouseOver()) return EComboBoxState::MouseOver;
  return EComboBoxState::Inactive;
}

void ComboBox::CairoDraw(cairo_t* cr, const Box2d& box) {
  const EComboBoxState state = GetState();
  const TextLayout& text = GetTextLayout();
  const MComboBoxFactory& look = GetFactory().GetModel().Params;
  const MComboBoxAppearance& a = state == EComboBoxState::Disabled    ? look.Disabled
                                 : state == EComboBoxState::Active    ? look.Active
                                 : state == EComboBoxState::MouseOver ? look.MouseOver
                                                                      : look.Inactive;
  PaintDropDownFace(cr, box, a, look.Bevel, look.Margins, text);
}

ptr<IViewFactory> CreateComboBoxFactory(const MComboBoxFactory& m) { return MakeRegisteredFactory<ComboBoxFactoryObject>(m); }

void SerialiseValue(Archive& ar, const ComboBoxFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, ComboBoxFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

ptr<IView> CreateComboBox(ptr<IComboBoxModel> vm) {
  return CreateViewUsingTheViewFactoryRegistry("ComboBox", &IComboBoxModel::GetReflectedInterface(), vm);
}

}  // namespace orvo
