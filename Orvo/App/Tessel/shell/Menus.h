// Menus: the menu control over an application menu (IMenuModel).
#pragma once

#include "Tessel/shell/ShellViews.h"

namespace orvo {

class AppContext;

// The menu control over the menu, registered.
ptr<IView> CreateMenuCtrlView(ptr<IMenuModel> menu);

}  // namespace orvo
