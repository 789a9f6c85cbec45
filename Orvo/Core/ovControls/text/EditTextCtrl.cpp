/*
 * Joins a look and an application's model into a text field and answers what its views ask.
 * CreateView puts the two into one EditTextCtrl_TextCtrlModel, and CreateTextCtrl hands that to a
 * border model, which makes the scroll view, whose model in turn makes the text box, so all three
 * layers read the same object. Colours and shading are worked out from the model's state at each
 * request and are not stored here.
 */
#include "ovControls/text/EditTextCtrl.h"

#include <pango/pangocairo.h>

#include "ovControls/gen/CreateBorderCtrl.h"
#include "ovControls/gen/CreateEditTextCtrlFactory.h"
#include "ovControls/gen/CreateScrollView.h"
#include "ovControls/gen/CreateTextBox.h"
#include "ovControls/gen/CreateTextCtrl.h"
#include "ovControls/gen/GetMEditTextCtrlFactory.h"
#include "ovControls/text/TextBox.h"

namespace orvo {

EditTextColours ChooseEditTextColours(const MEditTextCtrlFactory& look, bool enabled, bool isMutable, bool valid,
                                      bool dirty) {
  // The two early returns come first so that validity and dirtiness count only for an enabled,
  // mutable text: a disabled text that is also dirty and invalid still gets the Disable colours.
  if (!enabled) return {look.DisableForeColour, look.DisableBackColour};
  if (!isMutable) return {look.ImmutableForeColour, look.ImmutableBackColour};
  const ColourRGBA& fore = !valid ? look.InvalidForeColour : dirty ? look.DirtyForeColour : look.TextForeColour;
  const ColourRGBA& back = dirty ? look.DirtyBackColour : !valid ? look.InvalidBackColour : look.TextBackColour;
  return {fore, back};
}

EShadowEffect ChooseEditTextShadow(EShadowEffect look, bool enabled, bool isMutable) {
  if (isMutable) return look;
  return enabled ? EShadowEffect::Flat : look;
}

// ---- the factory

ptr<IView> EditTextCtrlFactoryObject::CreateView(const ReflectedInterface* ri, AnyInterface vm) {
  // Interfaces are compared by the address of their reflection object, so the pointer must be the
  // one GetReflectedInterface() returns.
  if (ri != &IEditTextCtrlModel::GetReflectedInterface()) return nullptr;
  if (!vm) {
    Tracer t;
    t << "CreateView(IEditTextCtrlModel) : no model\n";
    return nullptr;
  }
  auto* m = new EditTextCtrl_TextCtrlModel(ptr<IEditTextCtrlModel>::FromAny(vm), this);
  RegisterGcObject(m->AsIObject());
  return CreateTextCtrl(m->AsTextCtrlModel());
}

ptr<IViewFactory> CreateEditTextCtrlFactory(const MEditTextCtrlFactory& m) {
  return MakeRegisteredFactory<EditTextCtrlFactoryObject>(m);
}

MEditTextCtrlFactory* GetMEditTextCtrlFactory(ptr<IViewFactory> vf) {
  // The exact class is checked before the cast below, so a factory of another class gives null.
  if (!vf || vf.GetReflectedClass() != &GetReflectedClass_EditTextCtrlFactory()) return nullptr;
  // The result points into the factory itself: writing through it changes the look held there, and
  // it is of use only as long as the factory lives.
  return const_cast<MEditTextCtrlFactory*>(&static_cast<EditTextCtrlFactoryObject*>(vf.Object)->GetParams());
}

void SerialiseValue(Archive& ar, const EditTextCtrlFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, EditTextCtrlFactory& v) { return DeserialiseFactoryLook(in, v.Params); }

// ---- the composed control's model

EditTextColours EditTextCtrl_TextCtrlModel::Colours() {
  const ptr<IEditTextCtrlModel>& a = Model();
  return ChooseEditTextColours(Look(), a.IsEnabled(), a.IsMutable(), a.IsValid(), a.IsDirty());
}

void EditTextCtrl_TextCtrlModel::CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& marginTranslation,
                                           const Box2d&) {
  if (!layout.layout) return;
  const ColourRGBA fore = Colours().fore;
  // Pango paints with cairo's current source from the current point, so both are set before the
  // layout is shown.
  cairo_set_source_rgba(cr, fore.R, fore.G, fore.B, fore.A);
  cairo_move_to(cr, marginTranslation.x, marginTranslation.y);
  pango_cairo_show_layout(cr, layout.layout);
}

EShadowEffect EditTextCtrl_TextCtrlModel::GetShadowEffect() {
  return ChooseEditTextShadow(Look().ShadowEffect, Model().IsEnabled(), Model().IsMutable());
}

ColourRGBA EditTextCtrl_TextCtrlModel::GetTextBackColour() { return Colours().back; }

// ---- the composition

ptr<IView> TextCtrl_BorderCtrlModel::CreateView() {
  auto* scroll = new TextCtrl_ScrollViewModel(m_);
  RegisterGcObject(scroll->AsIObject());
  return CreateScrollView(scroll->AsScrollModel());
}

ptr<IView> TextCtrl_ScrollViewModel::CreateView() { return CreateTextBox(m_); }

ptr<IView> CreateTextCtrl(ptr<ITextCtrlModel> m) {
  auto* border = new TextCtrl_BorderCtrlModel(m);
  RegisterGcObject(border->AsIObject());
  return CreateBorderCtrl(border->AsBorderModel());
}

}  // namespace orvo
