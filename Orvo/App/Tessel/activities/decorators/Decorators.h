// The seven decorators of an activity node's view, as the shell registers
// them and the decorator editor makes them. Each settings class gets its
// IDecorator through an adapter (Tessel/activities/ActivityAdapters.h):
//
//   PHomogTrans2d   "Trans"           HomogTransDecorator
//   PMargins        "Margins"         margins control over a MarginsDecorator
//   PPropMargins    "PropMargins"     proportional margins control over a PropMarginsDecorator
//   PPanZoom        "PanZoom"         the application's HomogTrans2DCtrl
//   PScrollSettings "Scroll"          scroll view over a ScrollDecorator
//   PSolidBackdrop  "Solid Backdrop"  margins control over a SolidBackdropDecorator
//   PImageBackdrop  "Image Backdrop"  margins control over an ImageBackdropDecorator
//
// CreateDecoratorView reads no settings: the views read them through read
// barriers while drawing, hit testing and handling input, so an edit of the
// settings, local or replicated, redraws the views without rebuilding them.
#pragma once

#include "ovControls/gen/IGuiPolicy.h"
#include "ovPersistStore/Pref.h"

namespace orvo {

// The creators of the decorator editor: a new settings object with its
// defaults, registered with the thread's object space, as a reference with
// a null object id (it gets its identity when the reference is stored).
pref<IPersistable> CreatePHomogTrans2d();
pref<IPersistable> CreatePMargins();
pref<IPersistable> CreatePPropMargins();
pref<IPersistable> CreatePPanZoom();
pref<IPersistable> CreatePScrollSettings();
pref<IPersistable> CreatePSolidBackdrop();
pref<IPersistable> CreatePImageBackdrop();

// The settings editor of a decorator's settings object under the policy
// (the default policy when null).
ptr<IView> CreateDecoratorSettingsView(ptr<IObject> settings, ptr<IGuiPolicy> policy);

// Registers the adapters of the seven settings classes; those of
// PHomogTrans2d, PImageBackdrop, PMargins, PPanZoom and PPropMargins first,
// then the class ScrollSettingsGuiPolicy with the application's module,
// then the adapters of PScrollSettings and PSolidBackdrop. A class that has
// an adapter already keeps it.
void RegisterDecoratorAdapters();

}  // namespace orvo
