/*
 * Makes the settings objects of the decorators and registers the adapters that turn such objects
 * into views. The creators share one template, which registers a fresh object and wraps it in a
 * reference; an adapter later receives that object and builds the decorator view over a child, or
 * asks CreateDecoratorSettingsView for an editor. RegisterDecoratorAdapters ties the two ends
 * together, so a new kind of decorator needs both a creator and a registration here.
 */
#include "Tessel/activities/decorators/Decorators.h"

#include "Tessel/NewObject.h"
#include "Tessel/TesselModule.h"
#include "Tessel/activities/ActivityAdapters.h"
#include "Tessel/activities/SettingsEditors.h"
#include "Tessel/activities/decorators/BackdropDecorators.h"
#include "Tessel/activities/decorators/HomogTransDecorator.h"
#include "Tessel/activities/decorators/MarginDecorators.h"
#include "Tessel/activities/decorators/PanZoomDecorator.h"
#include "Tessel/activities/decorators/ScrollDecorator.h"
#include "ovControls/gen/GetTheDefaultGuiPolicy.h"
#include "ovModel/gen/PMargins.h"
#include "ovModel/gen/PScrollSettings.h"
#include "ovObject/GeneratedCode.h"
#include "ovTessel/gen/PHomogTrans2d.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovTessel/gen/PPanZoom.h"
#include "ovTessel/gen/PPropMargins.h"
#include "ovTessel/gen/PSolidBackdrop.h"

namespace orvo {

namespace {

// X must offer AsIPersistable, since the reference is held through that interface and not through
// the concrete class.
template <class X>
pref<IPersistable> NewSettings() {
  return pref<IPersistable>(NewRegistered<X>()->AsIPersistable());
}

}  // namespace

pref<IPersistable> CreatePHomogTrans2d() { return NewSettings<PHomogTrans2d>(); }
pref<IPersistable> CreatePMargins() { return NewSettings<PMargins>(); }
pref<IPersistable> CreatePPropMargins() { return NewSettings<PPropMargins>(); }
pref<IPersistable> CreatePPanZoom() { return NewSettings<PPanZoom>(); }
pref<IPersistable> CreatePScrollSettings() { return NewSettings<PScrollSettings>(); }
pref<IPersistable> CreatePSolidBackdrop() { return NewSettings<PSolidBackdrop>(); }
pref<IPersistable> CreatePImageBackdrop() { return NewSettings<PImageBackdrop>(); }

ptr<IView> CreateDecoratorSettingsView(ptr<IObject> settings, ptr<IGuiPolicy> policy) {
  // The default policy is fetched only when the caller passes none, as the adapters do.
  return CreateSettingsCtrlForObject(policy ? policy : GetTheDefaultGuiPolicy(), settings);
}

void RegisterDecoratorAdapters() {
  RegisterDecoratorAdapter<PHomogTrans2dAdapter>();
  RegisterDecoratorAdapter<PImageBackdropAdapter>();
  RegisterDecoratorAdapter<PMarginsAdapter>();
  RegisterDecoratorAdapter<PPanZoomAdapter>();
  RegisterDecoratorAdapter<PPropMarginsAdapter>();
  // The policy's class record goes in directly because it is no decorator and has no adapter.
  gen::Register(GetTesselModule(), ScrollSettingsGuiPolicy::Record());
  RegisterDecoratorAdapter<PScrollSettingsAdapter>();
  RegisterDecoratorAdapter<PSolidBackdropAdapter>();
}

}  // namespace orvo
