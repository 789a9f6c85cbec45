// Menus: the menu control over an application menu (IMenuModel), whose
// items are glossy menu buttons.
#pragma once

#include "Tessel/gen/IMenuModel.h"
#include "Tessel/world/ShellViews.h"
#include "ovControls/gen/IMenuCtrlModel.h"

namespace orvo {

// The menu control's model over an IMenuModel: its columns and items, each
// item a menu button that calls OnSelected with its index when clicked.
class MenuCtrlModel final : public ViewModelBaseMixin<IObjectBaseMixin<MenuCtrlModel>> {
 public:
  explicit MenuCtrlModel(ptr<IMenuModel> menu) : menu_(menu) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<MenuCtrlModel, IViewModel, IMenuCtrlModel>(this, i);
  }
  ptr<IMenuCtrlModel> AsModel() { return gen::InterfaceOf<IMenuCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // IMenuCtrlModel
  void SetView(ptr<IView> view) { view_ = view; }
  int64 GetNumColumns() { return menu_.GetNumColumns(); }
  int64 GetNumMenuItems() { return menu_.GetNumMenuItems(); }
  ptr<IView> CreateMenuItem(int64 i);

 private:
  ptr<IMenuModel> menu_;
  ptr<IView> view_;
};

// The menu control over the menu, registered.
ptr<IView> CreateMenuCtrlView(ptr<IMenuModel> menu);

}  // namespace orvo
