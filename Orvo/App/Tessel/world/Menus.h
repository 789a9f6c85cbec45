// Menus: the menu control over an application menu (IMenuModel), whose
// items are glossy menu buttons, and the intro page's two menus of label
// buttons.
#pragma once

#include "Tessel/world/ShellViews.h"

namespace orvo {

class AppContext;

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

// The intro page's menus: "Arena", "Home" and "Profile" in one column
// (IntroMenuModel), and the one "Toggle fullscreen" button
// (IntroMenuModel2), label buttons in the menu fonts.

class IntroMenuModel final : public ViewModelBaseMixin<IObjectBaseMixin<IntroMenuModel>> {
 public:
  explicit IntroMenuModel(AppContext* context) : context_(context) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<IntroMenuModel, IViewModel, IMenuCtrlModel>(this, i);
  }
  ptr<IMenuCtrlModel> AsModel() { return gen::InterfaceOf<IMenuCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }
  void SetView(ptr<IView> view) { view_ = view; }
  int64 GetNumColumns() { return 1; }
  int64 GetNumMenuItems() { return 3; }
  ptr<IView> CreateMenuItem(int64 i);

 private:
  AppContext* context_;
  ptr<IView> view_;
};

class IntroMenuModel2 final : public ViewModelBaseMixin<IObjectBaseMixin<IntroMenuModel2>> {
 public:
  explicit IntroMenuModel2(AppContext* context) : context_(context) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<IntroMenuModel2, IViewModel, IMenuCtrlModel>(this, i);
  }
  ptr<IMenuCtrlModel> AsModel() { return gen::InterfaceOf<IMenuCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, view_); }
  void SetView(ptr<IView> view) { view_ = view; }
  int64 GetNumColumns() { return 1; }
  int64 GetNumMenuItems() { return 1; }
  ptr<IView> CreateMenuItem(int64 i);

 private:
  AppContext* context_;
  ptr<IView> view_;
};

}  // namespace orvo
