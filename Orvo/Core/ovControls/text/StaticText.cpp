/*
 * Shows text that cannot be edited, by two routes. A static text model is wrapped in a
 * StaticTextCtrlModel and passed to CreateEditTextCtrl, and the simple string control joins that
 * route through CreateStaticTextCtrl. A string with its own font and colour goes straight to
 * CreateTextBox and paints itself. The factory's edit-text factory and the adapter's text are
 * cached nodes, filled by functions that get their owner as a plain pointer.
 */
#include "ovControls/text/StaticText.h"

#include <pango/pangocairo.h>

#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovControls/gen/CreateEditTextCtrlFactory.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl.h"
#include "ovControls/gen/CreateSimpleStaticTextCtrl2.h"
#include "ovControls/gen/CreateStaticTextCtrl.h"
#include "ovControls/gen/CreateStaticTextCtrlFactory.h"
#include "ovControls/gen/CreateTextBox.h"
#include "ovControls/text/TextBox.h"

namespace orvo {

namespace {

// The nodes' functions capture nothing and get their owner as void*. The cast must name the very
// class whose this was given to the node, as it is in both constructors.
StaticTextCtrlFactoryObject& FactoryOf(void* p) { return *static_cast<StaticTextCtrlFactoryObject*>(p); }
StaticTextCtrlModel& ModelOf(void* p) { return *static_cast<StaticTextCtrlModel*>(p); }

}  // namespace

// ---- the factory

StaticTextCtrlFactoryObject::StaticTextCtrlFactoryObject(const MEditTextCtrlFactory& look)
    : editTextFactory_({this, [](void* p) { return FactoryOf(p).AsIObject(); }},
                       "StaticTextCtrlFactory::GetEditTextCtrlFactory()",
                       [](void* p) { return CreateEditTextCtrlFactory(FactoryOf(p).GetParams()); }) {
  // The look is stored after the node is built, so the node's function reads GetParams() when it
  // runs instead of taking a copy of look.
  _model_.Params = look;
}

void StaticTextCtrlFactoryObject::VisitObjects(IObjectVisitor& visitor) {
  StaticTextCtrlFactory_interface_mixin::VisitObjects(visitor);
}

ptr<IView> StaticTextCtrlFactoryObject::CreateView(const ReflectedInterface* ri, AnyInterface vm) {
  if (ri != &IStaticTextCtrlModel::GetReflectedInterface()) return nullptr;
  if (!vm) {
    Tracer t;
    t << "CreateView(IStaticTextCtrlModel) : no model\n";
    return nullptr;
  }
  // The adapter holds both the application's model and this factory, and each call makes a new
  // one, so two views of one model do not share a cached text.
  auto* m = new StaticTextCtrlModel(ptr<IStaticTextCtrlModel>::FromAny(vm), this);
  RegisterGcObject(m->AsIObject());
  return CreateEditTextCtrl(m->AsEditTextModel());
}

ptr<IViewFactory> CreateStaticTextCtrlFactory(const MEditTextCtrlFactory& m) {
  return MakeRegisteredFactory<StaticTextCtrlFactoryObject>(m);
}

// Only the look is written. The edit-text factory is derived from it and can be made again after
// loading.
void SerialiseValue(Archive& ar, const StaticTextCtrlFactory& v) { SerialiseFactoryLook(ar, v.Params); }
InputArchive DeserialiseValue(InputArchive in, StaticTextCtrlFactory& v) {
  return DeserialiseFactoryLook(in, v.Params);
}

// ---- the adapter

StaticTextCtrlModel::StaticTextCtrlModel(ptr<IStaticTextCtrlModel> model, StaticTextCtrlFactoryObject* factory)
    : ForwardTextScrollingMixin(model, factory),
      text_({this, [](void* p) { return ModelOf(p).AsIObject(); }}, "StaticTextCtrlModel::GetText()",
            [](void* p) { return StaticTextValue{ModelOf(p).Model().GetText()}; }) {}

// ---- the simple models

void SimpleStaticTextBoxModel::CairoDraw(cairo_t* cr, const TextLayout& layout, const Point2d& marginTranslation,
                                         const Box2d&) {
  // With no layout there is nothing to paint, and Pango must not be given a null one.
  if (!layout.layout) return;
  cairo_set_source_rgba(cr, colour_.R, colour_.G, colour_.B, colour_.A);
  cairo_move_to(cr, marginTranslation.x, marginTranslation.y);
  pango_cairo_show_layout(cr, layout.layout);
}

ptr<IView> CreateSimpleStaticTextCtrl(const xstring& text) {
  auto* m = new SimpleStaticTextCtrl(text);
  RegisterGcObject(m->AsIObject());
  return CreateStaticTextCtrl(m->AsStaticTextModel());
}

ptr<IView> CreateSimpleStaticTextCtrl2(const xstring& text, PangoFontDescription* font, ColourRGBA textColour) {
  auto* m = new SimpleStaticTextBoxModel(text, font, textColour);
  RegisterGcObject(m->AsIObject());
  return CreateTextBox(m->AsTextBoxModel());
}

}  // namespace orvo
