#include "ovControls/containers/GridLayout.h"

#include <memory>

#include "ovUtils/Trace.h"

namespace orvo {

namespace grid_layout {

void TraceBrokenRing(bool& traced) {
  if (traced) return;
  traced = true;
  Tracer t;
  t << "GridLayout : a group ring of columns or rows does not come back to its start; it ends after one pass\n";
}

}  // namespace grid_layout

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
