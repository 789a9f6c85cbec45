#include "ovControls/containers/GridLayout.h"

#include <memory>

#include "ovUtils/Trace.h"

namespace orvo {

ptr<IView> CreateGridLayout(ptr<IGridLayoutModel> m) {
  if (!m) {
    Tracer t;
    t << "CreateGridLayout : no model\n";
    return nullptr;
  }
  auto view = std::make_unique<GridLayout>(m);
  GridLayout* v = view.release();
  RegisterGcObject(v->AsIObject());
  return v->AsView();
}

}  // namespace orvo
