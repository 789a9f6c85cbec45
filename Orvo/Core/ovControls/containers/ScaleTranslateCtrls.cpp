/*
 * Builds the two controls from their models, each factory passing its control class and its own
 * name to the shared MakeViewOverModel.
 */
#include "ovControls/containers/ScaleTranslateCtrls.h"

#include "ovControls/containers/ContainerViews.h"
#include "ovControls/gen/CreateScaleCtrl.h"
#include "ovControls/gen/CreateTranslateCtrl.h"

namespace orvo {

ptr<IView> CreateScaleCtrl(ptr<IScaleCtrlModel> m) { return MakeViewOverModel<ScaleCtrl>("CreateScaleCtrl", m); }

ptr<IView> CreateTranslateCtrl(ptr<ITranslateCtrlModel> m) {
  return MakeViewOverModel<TranslateCtrl>("CreateTranslateCtrl", m);
}

}  // namespace orvo
