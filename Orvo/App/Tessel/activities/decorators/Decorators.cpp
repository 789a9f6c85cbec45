#include "Tessel/activities/decorators/Decorators.h"

#include "Tessel/NewObject.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/activities/SettingsEditors.h"
#include "Tessel/activities/decorators/HomogTransDecorator.h"
#include "Tessel/activities/decorators/PanZoomDecorator.h"
#include "ovTessel/ovTessel.gen.h"

namespace orvo {

namespace {

template <class X>
pref<IPersistable> NewSettings() {
  return pref<IPersistable>(NewRegistered<X>()->AsIPersistable());
}

}  // namespace

pref<IPersistable> CreatePHomogTrans2d() { return NewSettings<PHomogTrans2d>(); }
pref<IPersistable> CreatePPanZoom() { return NewSettings<PPanZoom>(); }

ptr<IView> CreateDecoratorSettingsView(ptr<IObject> settings, ptr<IGuiPolicy> policy) {
  return CreateSettingsCtrlForObject(policy ? policy : GetTheDefaultGuiPolicy(), settings);
}

void RegisterDecoratorAdapters() {
  RegisterDecoratorAdapter<PHomogTrans2dAdapter>();
  RegisterDecoratorAdapter<PPanZoomAdapter>();
}

}  // namespace orvo
