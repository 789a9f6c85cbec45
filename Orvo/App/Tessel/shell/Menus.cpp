#include "Tessel/shell/Menus.h"

#include "Tessel/shell/IntroPage.h"

namespace orvo {

// The menus wait for the menu control.
ptr<IView> CreateMenuCtrlView(ptr<IMenuModel>) { return nullptr; }
ptr<IView> CreateIntroMenu(AppContext*) { return nullptr; }
ptr<IView> CreateFullScreenMenu() { return nullptr; }

}  // namespace orvo
