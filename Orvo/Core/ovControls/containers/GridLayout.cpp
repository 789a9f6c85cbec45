#include "ovControls/containers/GridLayout.h"

namespace orvo {

ptr<IView> CreateGridLayout(ptr<IGridLayoutModel> m) { return MakeViewOverModel<GridLayout>("CreateGridLayout", m); }

}  // namespace orvo
