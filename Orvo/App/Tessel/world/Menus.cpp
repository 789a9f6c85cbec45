/*
 * Adapts an application menu to the menu control, making a button for an item when the control
 * asks for it.
 */
#include "Tessel/world/Menus.h"

#include "ovControls/containers/MenuTable.h"
#include "ovControls/gen/CreateMenuCtrl.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

// ---- the menu control over an IMenuModel

void MenuCtrlModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, menu_);
  VisitPtr(visitor, view_);
}

ptr<IView> MenuCtrlModel::CreateMenuItem(int64 i) {
  // The action captures the menu pointer and index, not this model. The button doesn't visit its
  // action's captures for the collector; menu_ is visited above.
  const ptr<IMenuModel> menu = menu_;
  return CreateMenuButton(menu.GetItemText(i), [menu, i] { menu.OnSelected(i); });
}

ptr<IView> CreateMenuCtrlView(ptr<IMenuModel> menu) {
  auto* model = new MenuCtrlModel(menu);
  RegisterGcObject(model->AsIObject());
  return CreateMenuCtrl(model->AsModel());
}

}  // namespace orvo
