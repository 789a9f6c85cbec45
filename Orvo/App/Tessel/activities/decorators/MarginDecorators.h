// The two margin decorators: PMargins insets the decorated view by a fixed
// number of pixels on each side (a margins control over a
// MarginsDecorator), PPropMargins by percentages of the area the parent
// gives it (a proportional margins control over a PropMarginsDecorator).
// Neither model draws or takes input of its own: each hands the control its
// settings' margins, read through their read barriers at every call, so an
// edit of the settings, local or replicated, re-lays the control.
#pragma once

#include "Tessel/activities/decorators/Decorators.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/gen/CreateMarginsCtrl.h"
#include "ovControls/gen/CreatePropMarginsCtrl.h"
#include "ovControls/gen/IMarginsCtrlModel.h"
#include "ovModel/gen/PMargins.h"
#include "ovObject/ObjectSpace.h"
#include "ovTessel/gen/PPropMargins.h"

namespace orvo {

// Draws a decorator's child as it draws itself (nothing for none).
void DrawDecoratorChild(ptr<IView> childView);

// What the models of the margins-control decorators share: the control
// (recorded by SetView), the settings object and the child; the child is
// drawn as it draws itself, events are declined, and the view-model
// notifications do nothing. Final gives the four margins.
template <class Final, class Settings>
class MarginsDecoratorMixin : public ViewModelBaseMixin<IObjectBaseMixin<Final>> {
 public:
  MarginsDecoratorMixin(Settings* settings, ptr<IView> child) : settings_(settings), child_(child) {}

  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<Final, IViewModel, IMarginsCtrlModel>(static_cast<Final*>(this), i);
  }
  ptr<IMarginsCtrlModel> AsModel() { return gen::InterfaceOf<IMarginsCtrlModel>(static_cast<Final*>(this)); }
  void VisitObjects(IObjectVisitor& visitor) {
    VisitPtr(visitor, view_);
    VisitPtr(visitor, settings_->AsIObject());
    VisitPtr(visitor, child_);
  }

  Settings* GetSettings() const { return settings_; }
  ptr<IView> GetView() const { return view_; }

  // ---- IMarginsCtrlModel
  void SetView(ptr<IView> v) { view_ = v; }
  ptr<IView> CreateChildView() { return child_; }
  void DrawChild(ptr<IView> childView, const Point2d&) { DrawDecoratorChild(childView); }
  bool OnKey(const WindowsKeyEvent&) { return false; }
  bool OnMouseEvent(MouseEvent&) { return false; }

 protected:
  ptr<IView> view_;
  Settings* settings_;
  ptr<IView> child_;
};

// A new decorator model over the settings and the child, registered with
// the thread's object space.
template <class Model, class Settings>
Model* MakeDecoratorModel(Settings& settings, ptr<IView> child) {
  auto* model = new Model(&settings, child);
  RegisterGcObject(model->AsIObject());
  return model;
}

// The margins in pixels.
class MarginsDecorator final : public MarginsDecoratorMixin<MarginsDecorator, PMargins> {
 public:
  using MarginsDecoratorMixin::MarginsDecoratorMixin;
  coord_t GetLeftMargin() { return settings_->GetLeft(); }
  coord_t GetTopMargin() { return settings_->GetTop(); }
  coord_t GetRightMargin() { return settings_->GetRight(); }
  coord_t GetBottomMargin() { return settings_->GetBottom(); }
};

// The margins as fractions of the control's ambient size: the settings'
// percentages divided by 100.
class PropMarginsDecorator final : public MarginsDecoratorMixin<PropMarginsDecorator, PPropMargins> {
 public:
  using MarginsDecoratorMixin::MarginsDecoratorMixin;
  coord_t GetLeftMargin() { return settings_->GetLeft() / 100; }
  coord_t GetTopMargin() { return settings_->GetTop() / 100; }
  coord_t GetRightMargin() { return settings_->GetRight() / 100; }
  coord_t GetBottomMargin() { return settings_->GetBottom() / 100; }
};

// The adapter of a decorator whose view is a margins control made by
// CreateCtrl over a new Decorator model on the settings and the child, with
// the settings editor under the default policy; the final adapter names it.
template <class Settings, class Decorator, ptr<IView> (*CreateCtrl)(ptr<IMarginsCtrlModel>)>
struct MarginsCtrlDecoratorAdapter {
  using Model = Settings;
  static ptr<IView> CreateDecoratorView(Settings& settings, ptr<IView> child) {
    return CreateCtrl(MakeDecoratorModel<Decorator>(settings, child)->AsModel());
  }
  static ptr<IView> CreateSettingsView(Settings& settings) {
    return CreateDecoratorSettingsView(settings.AsIObject(), {});
  }
};

// PMargins' decorator: a margins control over a MarginsDecorator,
// "Margins".
struct PMarginsAdapter : MarginsCtrlDecoratorAdapter<PMargins, MarginsDecorator, &CreateMarginsCtrl> {
  static xstring GetName(PMargins&) { return xstring("Margins"); }
};

// PPropMargins' decorator: a proportional margins control over a
// PropMarginsDecorator, "PropMargins".
struct PPropMarginsAdapter
    : MarginsCtrlDecoratorAdapter<PPropMargins, PropMarginsDecorator, &CreatePropMarginsCtrl> {
  static xstring GetName(PPropMargins&) { return xstring("PropMargins"); }
};

}  // namespace orvo
