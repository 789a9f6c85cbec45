#include "Tessel/activities/decorators/MarginDecorators.h"

#include "Tessel/activities/decorators/Decorators.h"
#include "ovView/DrawingState.h"

namespace orvo {

void DrawDecoratorChild(ptr<IView> childView) {
  if (childView) DrawView(childView);
}

ptr<IView> PMarginsAdapter::CreateDecoratorView(PMargins& settings, ptr<IView> child) {
  return CreateMarginsCtrl(MakeDecoratorModel<MarginsDecorator>(settings, child)->AsModel());
}

ptr<IView> PMarginsAdapter::CreateSettingsView(PMargins& settings) {
  return CreateDecoratorSettingsView(settings.AsIObject(), {});
}

ptr<IView> PPropMarginsAdapter::CreateDecoratorView(PPropMargins& settings, ptr<IView> child) {
  return CreatePropMarginsCtrl(MakeDecoratorModel<PropMarginsDecorator>(settings, child)->AsModel());
}

ptr<IView> PPropMarginsAdapter::CreateSettingsView(PPropMargins& settings) {
  return CreateDecoratorSettingsView(settings.AsIObject(), {});
}

}  // namespace orvo
