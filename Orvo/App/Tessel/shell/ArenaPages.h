// The arena page (address "arena"), a menu of the rooms that can be
// entered, one item per user who has a home room, labelled with the
// user's name; and the profile page (address "profile"), the editor of the
// local user's own record. Both stack three views: a back button in the
// top left corner, the content in the centre and a backdrop picture
// stretched below them.
//
// GUI thread only, under the object-space lock of the canvas's event.
#pragma once

#include "Tessel/gen/IMenuModel.h"
#include "Tessel/world/ShellViews.h"
#include "ovControls/containers/ViewNodeStack.h"
#include "ovControls/gen/IMenuCtrlModel.h"

namespace orvo {

class AppContext;
class Arena;

// The rooms of the arena page: one item per pair of the arena's available
// rooms (Arena::GetAvailableRooms, read anew by every answer), in a new
// column for every eight; choosing one opens the home room of its user.
// The menu control's model too: each item it makes opens the home room of
// the user it was made for, so that a click on an item shown before another
// user arrived (whose item may take its index) opens the room it names.
class HomeRoomsMenuModel final : public ViewModelBaseMixin<IObjectBaseMixin<HomeRoomsMenuModel>> {
 public:
  explicit HomeRoomsMenuModel(Arena* arena) : arena_(arena) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<HomeRoomsMenuModel, IViewModel, IMenuModel, IMenuCtrlModel>(this, i);
  }
  ptr<IMenuModel> AsMenuModel() { return gen::InterfaceOf<IMenuModel>(this); }
  ptr<IMenuCtrlModel> AsMenuCtrlModel() { return gen::InterfaceOf<IMenuCtrlModel>(this); }
  void VisitObjects(IObjectVisitor& visitor);

  // The number of columns for n items.
  static int64 ColumnsFor(int64 n) { return n == 0 ? 1 : (n + 7) / 8; }

  // IMenuModel
  int64 GetNumMenuItems();
  int64 GetNumColumns() { return ColumnsFor(GetNumMenuItems()); }
  // The user's name; empty past the last item.
  xstring GetItemText(int64 index);
  // The browser goes to the home room of item i's user.
  void OnSelected(int64 index);

  // IMenuCtrlModel
  void SetView(ptr<IView>) {}
  // A menu button labelled with item i's user's name that opens that
  // user's home room; null past the last item.
  ptr<IView> CreateMenuItem(int64 i);

 private:
  Arena* arena_;
};

// Where a page's child lies: the back button top left, the content
// centred, the backdrop stretched.
MJustify PageChildJustification(int64 i);
// The back button: the installation's back picture, going back in the
// browser's history.
ptr<IView> CreateBackButton(AppContext* context);
// A picture of the installation ("/bin/..."), shown as it is.
ptr<IView> CreateBackdropPicture(const char* file);

// The shape both pages share: three children made on first use (0 the
// back button, 1 the content, 2 the backdrop), each given its stack-child
// context; the concrete page's MakeContent and kBackdropFile and its node
// names kChildNames.
template <class Final>
class StackPageMixin : public ViewNodeStackMixin<Final, 3> {
  using Base = ViewNodeStackMixin<Final, 3>;

 public:
  explicit StackPageMixin(AppContext* context)
      : Base(typename Base::Children{{{Final::kChildNames[0], &MakeBack},
                                      {Final::kChildNames[1], &MakeContentOf},
                                      {Final::kChildNames[2], &MakeBackdrop}}}),
        context_(context) {}

  ESizeCaps GetSizeCaps() { return ESizeCaps(0); }
  MJustify GetChildJustification(int64 i) { return PageChildJustification(i); }

  AppContext* GetAppContext() const { return context_; }

 private:
  static ptr<IView> MakeBack(void* m) { return CreateBackButton(Base::Of(m).context_); }
  static ptr<IView> MakeContentOf(void* m) { return Base::Of(m).MakeContent(); }
  static ptr<IView> MakeBackdrop(void*) { return CreateBackdropPicture(Final::kBackdropFile); }

  AppContext* context_;
};

class ArenaStackViewModel final : public StackPageMixin<ArenaStackViewModel> {
 public:
  static constexpr const char* kChildNames[] = {"ArenaStackViewModel::GetBackButton()",
                                                "ArenaStackViewModel::GetArenaView()",
                                                "ArenaStackViewModel::GetBackdropView()"};
  static constexpr const char* kBackdropFile = "/bin/arena_backdrop.jpg";
  ArenaStackViewModel(AppContext* context, Arena* arena) : StackPageMixin(context), arena_(arena) {}
  void VisitObjects(IObjectVisitor& visitor);
  // The menu of the home rooms.
  ptr<IView> MakeContent();

 private:
  Arena* arena_;
};

class ProfileStackViewModel final : public StackPageMixin<ProfileStackViewModel> {
 public:
  static constexpr const char* kChildNames[] = {"ProfileStackViewModel::GetBackButton()",
                                                "ProfileStackViewModel::GetProfileView()",
                                                "ProfileStackViewModel::GetBackdropView()"};
  static constexpr const char* kBackdropFile = "/bin/profile_backdrop.jpg";
  using StackPageMixin::StackPageMixin;
  // The settings editor of the local user's record under the profile
  // policy; none without a local user.
  ptr<IView> MakeContent();
};

// The two pages, registered.
ptr<IView> CreateArenaView(AppContext* context);
ptr<IView> CreateProfileView(AppContext* context);

}  // namespace orvo
