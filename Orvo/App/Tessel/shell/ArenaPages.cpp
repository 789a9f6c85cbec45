/*
 * Builds the arena page with its menu of home rooms, and the profile page. The two Create
 * functions at the end wrap a stack model in a control, and the model calls MakeContent when its
 * middle child is first needed. Menu choices all go through OpenHomeRoomOf to the browser.
 */
#include "Tessel/shell/ArenaPages.h"

#include "Tessel/shell/AppContext.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/shell/BrowserHandler.h"
#include "Tessel/world/Environment.h"
#include "Tessel/world/Menus.h"
#include "Tessel/shell/ProfileGuiPolicy.h"
#include "Tessel/world/Users.h"
#include "ovControls/buttons/UButtonCtrl.h"
#include "ovControls/gen/CreateMenuCtrl.h"
#include "ovControls/gen/CreateStackCtrl.h"
#include "ovControls/gen/CreateStaticImageView.h"
#include "ovObject/ObjectSpace.h"
#include "ovTessel/gen/MUser.h"
#include "ovView/Justify.h"

namespace orvo {

// ---- the menu of home rooms

void HomeRoomsMenuModel::VisitObjects(IObjectVisitor& visitor) { VisitPtr(visitor, arena_->AsIObject()); }

int64 HomeRoomsMenuModel::GetNumMenuItems() { return arena_->GetAvailableRooms().Count(); }

xstring HomeRoomsMenuModel::GetItemText(int64 index) {
  const xvector<UserRoom>& rooms = arena_->GetAvailableRooms();
  // The list may have changed since the caller asked for the count, so the index is checked again
  // here. The check comes before the cast to the narrower index type.
  if (index < 0 || index >= rooms.Count()) return xstring();
  return rooms[ssize32(index)].user->GetName();
}

namespace {

// The browser goes to the user's home room.
void OpenHomeRoomOf(Arena* arena, const TUserId& user) {
  // The context is null for an arena with another host, and the browser is null until the last
  // step of Start; in both cases the choice does nothing.
  AppContext* context = AppContextOf(arena);
  if (context == nullptr || context->GetBrowser() == nullptr) return;
  context->GetBrowser()->Navigate(RoomAddress(arena->GetHomeRoomId(user)));
}

}  // namespace

void HomeRoomsMenuModel::OnSelected(int64 index) {
  const xvector<UserRoom>& rooms = arena_->GetAvailableRooms();
  if (index < 0 || index >= rooms.Count()) return;
  OpenHomeRoomOf(arena_, rooms[ssize32(index)].user->GetUserId());
}

ptr<IView> HomeRoomsMenuModel::CreateMenuItem(int64 i) {
  const xvector<UserRoom>& rooms = arena_->GetAvailableRooms();
  if (i < 0 || i >= rooms.Count()) return nullptr;
  MUser& user = *rooms[ssize32(i)].user;
  // The lambda copies the id because user is a reference into a list that may change before the
  // click.
  return CreateMenuButton(user.GetName(), [arena = arena_, id = user.GetUserId()] { OpenHomeRoomOf(arena, id); });
}

// ---- the pages

MJustify PageChildJustification(int64 i) {
  switch (i) {
    case 0: return JustifyAs(EHorizJustification::Left, EVertJustification::Top);
    case 1: return JustifyAs(EHorizJustification::Centre, EVertJustification::Centre);
    default: return JustifyAs(EHorizJustification::Stretch, EVertJustification::Stretch);
  }
}

ptr<IView> CreateBackButton(AppContext* context) {
  return CreateSimpleBitmapButton(
      LoadBackButtonImage(), [context] { context->GetBrowser()->Back(); }, Point2d{-1, -1});
}

ptr<IView> CreateBackdropPicture(const char* file) {
  MagickImage image;
  // The two parts are joined as they are, so file must begin with its own slash, as in
  // "/bin/arena_backdrop.jpg".
  ReadImageFromFile(image, GetInstallFolder() + xstring(file));
  return CreateStaticImageView(image);
}

void ArenaStackViewModel::VisitObjects(IObjectVisitor& visitor) {
  // The base reports the objects it holds itself; without this call the visitor would miss them.
  StackPageMixin::VisitObjects(visitor);
  VisitPtr(visitor, arena_->AsIObject());
}

ptr<IView> ArenaStackViewModel::MakeContent() {
  auto* menu = new HomeRoomsMenuModel(arena_);
  // Registered right after new: from here the collector owns the model, and nothing in this
  // function deletes it.
  RegisterGcObject(menu->AsIObject());
  return CreateMenuCtrl(menu->AsMenuCtrlModel());
}

ptr<IView> ProfileStackViewModel::MakeContent() {
  // The policy is made (and its icon folder remembered) on the first use.
  ProfileGuiPolicy* policy = GetProfileGuiPolicy();
  Arena* arena = GetAppContext()->GetArena();
  // Null passes down these steps, so a missing arena, user list or local user ends in the same
  // test.
  Users* users = arena != nullptr ? arena->GetUsers() : nullptr;
  MUser* user = users != nullptr ? users->GetLocalUser() : nullptr;
  if (user == nullptr) return nullptr;
  return CreateSettingsCtrlForObject(policy->AsPolicy(), user->AsIObject());
}

ptr<IView> CreateArenaView(AppContext* context) {
  // The arena is taken from the context now and kept by the model, so the page must be made after
  // the arena.
  auto* model = new ArenaStackViewModel(context, context->GetArena());
  RegisterGcObject(model->AsIObject());
  return CreateStackCtrl(model->AsModel());
}

ptr<IView> CreateProfileView(AppContext* context) {
  // No arena is passed: MakeContent asks the context for it when the content is made.
  auto* model = new ProfileStackViewModel(context);
  RegisterGcObject(model->AsIObject());
  return CreateStackCtrl(model->AsModel());
}

}  // namespace orvo
