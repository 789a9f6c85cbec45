/*
 * Makes the registered grid layout view over a model, or null without one.
 */
#include "ovControls/containers/GridLayout.h"

#include <memory>

#include "ovControls/gen/CreateGridLayout.h"
#include "ovUtils/Trace.h"
namespace orvo {

ptr<IView> CreateGridLayout(ptr<IGridLayoutModel> m) { return MakeViewOverModel<GridLayout>("CreateGridLayout", m); }

}  // namespace orvo
