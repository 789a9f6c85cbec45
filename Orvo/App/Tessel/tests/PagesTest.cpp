// The intro, arena and profile pages without a window: the intro page's
// layout and button colours, what its menu items do, the pages' menus, and
// the arena page's menu of home rooms over a started context, whose items
// open the rooms they name.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Tessel/shell/ArenaPages.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/shell/BrowserHandler.h"
#include "Tessel/world/Environment.h"
#include "Tessel/shell/IntroPage.h"
#include "Tessel/world/Menus.h"
#include "Tessel/shell/ProfileGuiPolicy.h"
#include "TesselTesting.h"
#include "ovControls/buttons/CairoButton.h"
#include "ovControls/buttons/PressButton.h"
#include "ovControls/containers/MenuTable.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovObject/CSpaceLock.h"

namespace orvo {
namespace {

using test::Str;

// Positions are in page pixels, computed from the page size and the child's own size. The centred
// menu at 1600 x 900 goes to x = (1600 - 400) / 2 = 600 and y = 0.65 * 900 - 300 / 2 = 435. After
// a resize to 800 x 600 the same sums give 200 and 240, so nothing may be kept from the earlier
// size.
TEST(IntroLayout, ChildrenArePlacedByThePageSize) {
  struct Case {
    const char* what;
    int64 child;
    coord_t W, H;
    Point2d childSize, backdrop, exit;
    MPoint2d translation, scale;
  };
  // The backdrop is scaled per axis, without keeping its proportions: 800 / 1600 = 0.5 across but
  // 600 / 900 down. The right and bottom children subtract their own size from the page's: 1600 -
  // 150 = 1450 and 900 - 14 = 886.
  const Case cases[] = {
      {"backdrop fits", 4, 1600, 900, {0, 0}, {1600, 900}, {100, 100}, {0, 0}, {1, 1}},
      {"backdrop stretched", 4, 800, 600, {0, 0}, {1600, 900}, {100, 100}, {0, 0}, {0.5, 600.0 / 900}},
      {"exit button", 0, 1600, 900, {100, 100}, {1600, 900}, {100, 100}, {1488, 801}, {0.6, 0.6}},
      {"menu centred at 0.65 H", 1, 1600, 900, {400, 300}, {1, 1}, {1, 1}, {600, 435}, {1, 1}},
      {"menu after a resize", 1, 800, 600, {400, 300}, {1, 1}, {1, 1}, {200, 240}, {1, 1}},
      {"full-screen button top right", 2, 1600, 900, {150, 30}, {1, 1}, {1, 1}, {1450, 0}, {1, 1}},
      {"version bottom left", 3, 1600, 900, {80, 14}, {1, 1}, {1, 1}, {0, 886}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MHomogTrans2d t = IntroChildTransform(c.child, c.W, c.H, c.childSize, c.backdrop, c.exit);
    EXPECT_DOUBLE_EQ(t.Translation.x, c.translation.x);
    EXPECT_DOUBLE_EQ(t.Translation.y, c.translation.y);
    EXPECT_DOUBLE_EQ(t.Scale.x, c.scale.x);
    EXPECT_DOUBLE_EQ(t.Scale.y, c.scale.y);
    EXPECT_EQ(t.Rotation, 0);
  }
}

// Depressed is tested before MouseOver, so a pressed button under the pointer keeps the pressed
// colour. Enabled and KeyboardFocus leave the colour as it is: with neither of the deciding bits
// set, the text is the faint yellow of alpha 0.15.
TEST(LabelButtons, TheTextColourFollowsTheButtonState) {
  const ButtonState pressed = ButtonBit(EButtonState::Depressed), over = ButtonBit(EButtonState::MouseOver);
  const struct {
    ButtonState state;
    ColourRGBA colour;
  } cases[] = {
      {pressed, {1, 1, 0.1f, 1}},
      {pressed | over, {1, 1, 0.1f, 1}},
      {over, {0.7f, 0.7f, 0, 0.8f}},
      {over | ButtonBit(EButtonState::Enabled), {0.7f, 0.7f, 0, 0.8f}},
      {0, {1, 1, 0, 0.15f}},
      {ButtonBit(EButtonState::Enabled) | ButtonBit(EButtonState::KeyboardFocus), {1, 1, 0, 0.15f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const ColourRGBA got = LabelButtonModel::TextColourOf(c.state);
    // Comparing the four channels as one vector makes a failure print the whole colour. The
    // comparison is exact, so the table's constants must be the same float32 values as the
    // model's.
    EXPECT_EQ((std::vector<float32>{got.R, got.G, got.B, got.A}),
              (std::vector<float32>{c.colour.R, c.colour.G, c.colour.B, c.colour.A}));
  }
  // The callback holds a reference to this counter, which is declared before the model and so
  // outlives it.
  int clicks = 0;
  LabelButtonModel m(IntroMenuFont(), xstring("Arena"), [&] { ++clicks; });
  EXPECT_EQ(Str(m.GetFont(0).Family), "Bauhaus 93");
  EXPECT_EQ(m.GetFont(pressed).Size, 90);
  EXPECT_EQ(FullScreenButtonFont().Size, 20);
  const MMargins margins = m.GetMargins();
  EXPECT_EQ((std::vector<coord_t>{margins.Left, margins.Top, margins.Right, margins.Bottom}),
            (std::vector<coord_t>{9, 5, 9, 5}));
  // AbortPressed is how a release outside the button arrives. Neither it nor the start of a press
  // may run the callback; that waits for EndPressed.
  for (EButtonEvent e : {EButtonEvent::MouseEnter, EButtonEvent::BeginPressed, EButtonEvent::AbortPressed})
    m.OnButtonEvent(e);
  EXPECT_EQ(clicks, 0) << "a press released outside does nothing";
  m.OnButtonEvent(EButtonEvent::EndPressed);
  EXPECT_EQ(clicks, 1);
}

// The count is rooms / 8 rounded up, but at least 1: 8 rooms still fit one column, 9 need two, and
// an empty menu keeps one column instead of none.
TEST(HomeRooms, ANewColumnForEveryEightRooms) {
  const std::pair<int64, int64> cases[] = {{0, 1}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
  for (const auto& [rooms, columns] : cases) EXPECT_EQ(HomeRoomsMenuModel::ColumnsFor(rooms), columns) << rooms;
}

using Pages = test::StartedContext;

// The three navigation functions are called directly, in place of clicks on the menu items.
TEST_F(Pages, TheIntroMenuItemsMoveTheBrowser) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  Browser* browser = context_->GetBrowser();
  EXPECT_EQ(Str(browser->GetAddress()), "intro");
  NavigateToArena(&*context_);
  EXPECT_EQ(Str(browser->GetAddress()), "arena");
  NavigateToProfile(&*context_);
  EXPECT_EQ(Str(browser->GetAddress()), "profile");
  NavigateToHome(&*context_);
  // The home room's address depends on the user's id, so the expected text is built from the
  // arena's answer and not written out.
  const TRoomId home = context_->GetArena()->GetHomeRoomId(context_->GetUserId());
  EXPECT_EQ(Str(browser->GetAddress()), Str(RoomAddress(home)));
  // Three moves give a count of 3, although the browser has shown four addresses including the one
  // it started at.
  EXPECT_EQ(browser->GetModel().History.Count(), 3);
  // Without a main frame the full-screen item changes nothing.
  ToggleMainFrameFullScreen();
}

// The rows and columns of a menu control's table.
std::pair<ssize_t, ssize_t> MenuShape(ptr<IView> menu) {
  // No expected shape has negative counts, so a menu that was not created fails the comparison
  // instead of being dereferenced.
  if (!menu) return {-1, -1};
  // The scroll model is asked for its content view, which holds the table. Both casts are
  // unchecked: the helper works just for a menu that is a SimpleScrollModel around a
  // MenuTableCtrlModel. The local pointer keeps the table while its counts are read.
  const ptr<IView> table = static_cast<SimpleScrollModel*>(menu.GetViewModel().Object)->CreateView();
  auto& t = *static_cast<MenuTableCtrlModel*>(table.GetViewModel().Object);
  return {t.GetNumRows(), t.GetNumCols()};
}

TEST_F(Pages, TheIntroAndArenaPagesHaveTheirMenus) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(MenuShape(CreateIntroMenu(&*context_)), (std::pair<ssize_t, ssize_t>{3, 1}));
  EXPECT_EQ(MenuShape(CreateFullScreenMenu()), (std::pair<ssize_t, ssize_t>{1, 1}));
  auto* arena = new ArenaStackViewModel(&*context_, context_->GetArena());
  // The model is created with a plain new and handed to the garbage collector, so the test must
  // not delete it.
  RegisterGcObject(arena->AsIObject());
  EXPECT_EQ(MenuShape(arena->MakeContent()), (std::pair<ssize_t, ssize_t>{1, 1})) << "one user with a home room";
}

// The menu model is made once and asked again after a second user appears. Its count going from 1
// to 2 shows that it reads the arena's users at each call and keeps no list from its construction.
TEST_F(Pages, TheArenaMenuHasAnItemPerUserWithAHomeRoom) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  Arena* arena = context_->GetArena();
  HomeRoomsMenuModel menu(arena);
  ASSERT_EQ(menu.GetNumMenuItems(), 1);
  EXPECT_EQ(menu.GetNumColumns(), 1);
  EXPECT_EQ(Str(menu.GetItemText(0)), "Ann");
  // An index one past the last item gives an empty text, not a failure.
  EXPECT_EQ(Str(menu.GetItemText(1)), "");

  // A second user of the same name, with a home room of their own.
  const TUserId other = test::Id(0x7777);
  // The second arena is initialised on the first one's working set under another user id. That
  // shared set is how the first arena, and so the menu, comes to list the new user.
  Arena* second = Arena::Make();
  AddGcRoot(second->AsIObject());
  ASSERT_TRUE(second->Init(nullptr, test::ConfigOf("Ann", false), *context_->GetWorkingSet(), other,
                           xstring((dir_ / "users").c_str())));
  ASSERT_EQ(menu.GetNumMenuItems(), 2);
  // Both items read "Ann", so the text cannot tell which room belongs to which. The addresses
  // opened are collected and compared as a set.
  std::vector<std::string> opened;
  for (int64 i = 0; i < 2; ++i) {
    EXPECT_EQ(Str(menu.GetItemText(i)), "Ann");
    menu.OnSelected(i);
    opened.push_back(Str(context_->GetBrowser()->GetAddress()));
  }
  std::vector<std::string> homes = {Str(RoomAddress(arena->GetHomeRoomId(context_->GetUserId()))),
                                    Str(RoomAddress(arena->GetHomeRoomId(other)))};
  // The order of the items is not what this test fixes, so both lists are sorted before they are
  // compared.
  std::sort(opened.begin(), opened.end());
  std::sort(homes.begin(), homes.end());
  EXPECT_EQ(opened, homes);
  // If both users had the same home room, the comparison above could pass with an item opening the
  // wrong user's room.
  EXPECT_NE(homes[0], homes[1]);
  // Past the last item nothing happens.
  menu.OnSelected(2);
  // The count is still the two selections of the loop, so the index past the end added no move.
  EXPECT_EQ(context_->GetBrowser()->GetModel().History.Count(), 2);
}

// An item shown before another user arrived, whose item takes its index,
// still opens the room of the user it names.
TEST_F(Pages, AnArenaMenuItemOpensTheRoomItNamesAfterAnotherUserIsListedBeforeIt) {
  // The item is created while Ann is alone at index 0, then Bob takes that index. An item that
  // kept its index and looked the user up at the click would open Bob's room.
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  Arena* arena = context_->GetArena();
  auto* menu = new HomeRoomsMenuModel(arena);
  RegisterGcObject(menu->AsIObject());
  const ptr<IView> item = menu->AsMenuCtrlModel().CreateMenuItem(0);
  ASSERT_TRUE(item);
  EXPECT_EQ(Str(ButtonLabelOf(item)), "Ann");

  // Bob's id, lowest in its first half, puts him first.
  const TUserId bob = test::Id(0);
  Arena* second = Arena::Make();
  AddGcRoot(second->AsIObject());
  ASSERT_TRUE(second->Init(nullptr, test::ConfigOf("Bob", false), *context_->GetWorkingSet(), bob,
                           xstring((dir_ / "users").c_str())));
  ASSERT_EQ(menu->GetNumMenuItems(), 2);
  // This is the precondition of the test: unless Bob really took index 0, the click below would
  // prove nothing about the index.
  ASSERT_EQ(Str(menu->GetItemText(0)), "Bob");

  // The old item's button is driven through a full press, since the room opens at EndPressed. The
  // cast is unchecked and needs the item's view model to be a CairoButtonModel.
  auto* button = static_cast<CairoButtonModel*>(item.GetViewModel().Object);
  for (EButtonEvent e : {EButtonEvent::MouseEnter, EButtonEvent::BeginPressed, EButtonEvent::EndPressed})
    button->OnButtonEvent(e);
  const std::string ann = Str(RoomAddress(arena->GetHomeRoomId(context_->GetUserId())));
  EXPECT_EQ(Str(context_->GetBrowser()->GetAddress()), ann);
  // The two addresses must differ, or opening Bob's room would look the same as opening Ann's.
  EXPECT_NE(Str(RoomAddress(arena->GetHomeRoomId(bob))), ann);
}

// Labels and paths are looked up by class and field index, so a change to the order of MUser's
// fields must be followed here and in the policy.
TEST_F(Pages, TheProfilePolicyLabelsTheUsersFieldsAndRemembersTheIconFolder) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ProfileGuiPolicy* policy = GetProfileGuiPolicy();
  // Repeated calls return the same object, so what the policy remembers is shared by its callers.
  EXPECT_EQ(GetProfileGuiPolicy(), policy);
  const ptr<IGuiPolicy> gp = policy->AsPolicy();
  // By field: the hidden UserId and UserSettings take no row.
  const std::vector<std::string> labels = {"", "Username", "", "Icon", "Colour", ""};
  for (int64 i = 0; i < int64(labels.size()); ++i)
    EXPECT_EQ(Str(gp.GetClassFieldDisplayName(GetReflectedClass_MUser(), i)), labels[size_t(i)]) << i;
  // An index below the first field, or a field of another class, gets an empty label.
  EXPECT_EQ(Str(gp.GetClassFieldDisplayName(GetReflectedClass_MUser(), -1)), "");
  EXPECT_EQ(Str(gp.GetClassFieldDisplayName(GetReflectedClass_MTessel(), 0)), "");
  // Index 3 is the field labelled "Icon" above. It starts at a picture in the install folder,
  // while its neighbour at index 2 gets no path.
  EXPECT_EQ(Str(gp.GetLoadFilePath(GetReflectedClass_MUser(), Path::MakeIndex(3))),
            Str(GetInstallFolder()) + "/icons/bird-icon.png");
  EXPECT_EQ(Str(gp.GetLoadFilePath(GetReflectedClass_MUser(), Path::MakeIndex(2))), "");
}

}  // namespace
}  // namespace orvo
