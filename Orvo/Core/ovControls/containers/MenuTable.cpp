/*
 * Maps a menu model's flat list of items onto table cells, with the row count and each cell's item
 * index both derived from GetNumCols so that they agree.
 */
#include "ovControls/containers/MenuTable.h"

#include <algorithm>

#include "ovControls/gen/CreateMenuCtrl.h"
#include "ovControls/gen/CreateSimpleScrollView.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

ssize_t MenuTableCtrlModel::GetNumCols() { return std::max<ssize_t>(m_.GetNumColumns(), 1); }

ssize_t MenuTableCtrlModel::GetNumRows() {
  // Rounds up so that a partly filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3
  // rows.
  const ssize_t n = m_.GetNumMenuItems();
  const ssize_t c = GetNumCols();
  return n > 0 ? (n + c - 1) / c : 0;
}

ptr<IView> MenuTableCtrlModel::MakeItem(const Cell& cell) {
  // Row-major: row 2, column 1 of 3 columns is item 1 + 2 * 3 = 7.
  const ssize_t i = cell.second + cell.first * GetNumCols();
  if (i < 0 || i >= m_.GetNumMenuItems()) return nullptr;
  return m_.CreateMenuItem(i);
}

void MenuTableCtrlModel::DrawBelow(const GridMargins& gm, const DragGridLines& dgl, const Box2d&) {
  DrawDarkRedGridMarginsRaised(gm, dgl);
}

ptr<IView> CreateMenuCtrl(ptr<IMenuCtrlModel> m) {
  if (!m) {
    TraceNoModel("CreateMenuCtrl");
    return nullptr;
  }
  auto* model = new MenuTableCtrlModel(m);
  RegisterGcObject(model->AsIObject());
  return CreateSimpleScrollView(CreateTableCtrl(model->AsModel()));
}

}  // namespace orvo
