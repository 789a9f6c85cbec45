// Factory objects: what a control family registers under its name in the
// view factory registry. A factory holds a copy of the family's look in its
// model field Params (the family's generated model struct, named for the
// factory, with its mixin) and makes the family's views for one model
// interface. Its font description, shared by every view it made, is the
// value of its node "<Factory>::font_description", which reads the six
// fields of Params.Font one by one, so that only a change to the font
// re-measures the views; they read the other fields of the look directly
// when they draw.
//
// A family declares its factory as a model struct naming IViewFactory,
// unregistered, with its mixin:
//
//   model struct CheckBoxFactory : IViewFactory unregistered custom(serialise) { MCheckBoxFactory Params; }
//   mixin CheckBoxFactory { dependent pointer<PangoFontDescription> font_description; }
//
// and its objects' class stacks LookFactoryMixin over the generated levels:
//
//   class CheckBoxFactoryObject final
//       : public LookFactoryMixin<CheckBoxFactoryObject,
//                                 CheckBoxFactory_interface_mixin<CheckBoxFactoryObject,
//                                     CheckBoxFactory_model_mixin<CheckBoxFactoryObject,
//                                         IObjectBaseMixin<CheckBoxFactoryObject>>>,
//                                 CheckBox, IBoolViewModel> { ... };
#pragma once

#include "ovControls/ViewMixins.h"
#include "ovControls/gen/ovControls_module.h"
#include "ovObject/Module.h"
#include "ovUtils/Archive.h"
#include "ovUtils/Trace.h"
#include "ovView/TextLayout.h"
#include "ovView/gen/IViewFactory.h"

namespace orvo {

template <class Final, class Base, class View, class IModel>
class LookFactoryMixin : public Base {
 public:
  using Base::Base;

  // A new View on the model, made by this factory, when asked for IModel;
  // null for any other interface, and for a null model.
  ptr<IView> CreateView(const ReflectedInterface* ri, AnyInterface vm) {
    if (ri != &IModel::GetReflectedInterface()) return nullptr;
    if (!vm) {
      Tracer t;
      t << "CreateView(" << IModel::GetReflectedInterface().Name << ") : no model\n";
      return nullptr;
    }
    return MakeRegisteredView<View>(ptr<IModel>::FromAny(vm), &static_cast<Final&>(*this));
  }

  // The look's font, read field by field (each read observed).
  PangoFontDescription* Compute_font_description() {
    MFont font;
    font.Family = this->GetParams_Font_Family();
    font.Size = this->GetParams_Font_Size();
    font.Style = this->GetParams_Font_Style();
    font.Variant = this->GetParams_Font_Variant();
    font.Weight = this->GetParams_Font_Weight();
    font.Stretch = this->GetParams_Font_Stretch();
    SetPangoFontDescription(font_, font);
    return font_.description;
  }

 private:
  PangoFontDescriptionHolder font_;
};

// A new factory object of class F holding a copy of the look, registered
// with the thread's object space, as IViewFactory.
template <class F, class Look>
ptr<IViewFactory> MakeRegisteredFactory(const Look& look) {
  F* factory = new F(look);
  RegisterGcObject(factory->AsIObject());
  return gen::InterfaceOf<IViewFactory>(factory);
}

// The stored form of a factory object: the version index of the module's
// data (compact), then the look. Reading selects the row of that index as
// the thread's current row for the readers of the look.
template <class Look>
void SerialiseFactoryLook(Archive& ar, const Look& look) {
  WriteVersionIndex(ar, GetModule_ovControls());
  SerialiseValue(ar, look);
}
template <class Look>
InputArchive DeserialiseFactoryLook(InputArchive in, Look& look) {
  in = ReadVersionIndex(in, GetModule_ovControls());
  return DeserialiseValue(in, look);
}

}  // namespace orvo
