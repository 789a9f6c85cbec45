#include "Tessel/world/Menus.h"

#include "Tessel/shell/IntroPage.h"
#include "ovControls/containers/MenuTable.h"
#include "ovObject/ObjectSpace.h"

namespace orvo {

// ---- the menu control over an IMenuModel

void MenuCtrlModel::VisitObjects(IObjectVisitor& visitor) {
  VisitPtr(visitor, menu_);
  VisitPtr(visitor, view_);
}

ptr<IView> MenuCtrlModel::CreateMenuItem(int64 i) {
  const ptr<IMenuModel> menu = menu_;
  return CreateMenuButton(menu.GetItemText(i), [menu, i] { menu.OnSelected(i); });
}

ptr<IView> CreateMenuCtrlView(ptr<IMenuModel> menu) {
  auto* model = new MenuCtrlModel(menu);
  RegisterGcObject(model->AsIObject());
  return CreateMenuCtrl(model->AsModel());
}

// ---- the intro page's menus

namespace {

struct IntroItem {
  const char* label;
  void (*action)(AppContext*);
};

constexpr IntroItem kIntroItems[] = {
    {"Arena", &NavigateToArena}, {"Home", &NavigateToHome}, {"Profile", &NavigateToProfile}};

}  // namespace

ptr<IView> IntroMenuModel::CreateMenuItem(int64 i) {
  if (i < 0 || i >= GetNumMenuItems()) return nullptr;
  const IntroItem& item = kIntroItems[i];
  AppContext* context = context_;
  return CreateLabelButton(IntroMenuFont(), xstring(item.label), [context, &item] { item.action(context); });
}

ptr<IView> IntroMenuModel2::CreateMenuItem(int64 i) {
  if (i != 0) return nullptr;
  return CreateLabelButton(FullScreenButtonFont(), xstring("Toggle fullscreen"), &ToggleMainFrameFullScreen);
}

ptr<IView> CreateIntroMenu(AppContext* context) {
  auto* model = new IntroMenuModel(context);
  RegisterGcObject(model->AsIObject());
  return CreateMenuCtrl(model->AsModel());
}

ptr<IView> CreateFullScreenMenu() {
  auto* model = new IntroMenuModel2(nullptr);
  RegisterGcObject(model->AsIObject());
  return CreateMenuCtrl(model->AsModel());
}

}  // namespace orvo
