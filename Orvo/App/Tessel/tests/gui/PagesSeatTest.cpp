// The main frame's pages in a window of 800 x 600 on the installation's
// files, moved between by clicks through the X server: the intro page and
// its menu, the arena page listing the users, the profile page, the back
// button, a press released away from its button, and the page's clicks
// after the frame's menu and its About box.
#include <gtest/gtest.h>

#include <wx/gtk/menuitem.h>
#include <wx/menu.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "MainFrameFixture.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/activities/ActivityVecViews.h"
#include "Tessel/activities/EditActivitiesTable.h"
#include "Tessel/puzzle/TesselApp.h"
#include "Tessel/puzzle/TesselView.h"
#include "Tessel/world/Arena.h"
#include "Tessel/shell/ArenaPages.h"
#include "Tessel/shell/Browser.h"
#include "Tessel/shell/IntroPage.h"
#include "Tessel/shell/RoomPage.h"
#include "Tessel/shell/SeedHomeRoom.h"
#include "Tessel/world/UserIdFile.h"
#include "Tessel/world/Users.h"
#include "guitest/Screenshot.h"
#include "ovControls/containers/IndirectionCtrl.h"
#include "ovControls/containers/MenuTable.h"
#include "ovControls/gen/ITextBoxModel.h"
#include "ovControls/gen/ITextButtonModel.h"
#include "ovControls/lists/TreeCtrl.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovTessel/gen/EActivityVecLayoutType.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MRoom.h"
#include "ovTessel/gen/MTessel.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/GLCanvasForView.h"

// Where GTK shows a widget of the frame's menu or of a box (its headers
// are not installed; the menus and the boxes are GTK's own).
extern "C" {
struct _GList {
  void* data;
  _GList* next;
  _GList* prev;
};
struct TestGtkAllocation {
  int x, y, width, height;
};
GdkWindow* gtk_widget_get_window(GtkWidget* widget);
void gtk_widget_get_allocation(GtkWidget* widget, TestGtkAllocation* allocation);
int gtk_widget_get_mapped(GtkWidget* widget);
int gdk_window_get_origin(GdkWindow* window, int* x, int* y);
_GList* gtk_window_list_toplevels();
void g_list_free(_GList* list);
const char* gtk_window_get_title(GtkWidget* window);
GtkWidget* gtk_window_get_default_widget(GtkWidget* window);
GtkWidget* gtk_menu_shell_get_selected_item(GtkWidget* menuShell);
}

namespace orvo {
namespace {

using guitest::PumpEventsUntil;
using test::Utf8;

constexpr int kPageWidth = 800;
constexpr int kPageHeight = 600;

// The centre of a mapped GTK widget on the screen.
wxPoint WidgetCentre(GtkWidget* widget) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  TestGtkAllocation a{};
  gtk_widget_get_allocation(widget, &a);
  return wxPoint(x + a.x + a.width / 2, y + a.y + a.height / 2);
}

class PagesSeat : public test::MainFrameFixture {
 protected:
  void SetUp() override {
    // Ann's id is fixed, so that the users' order is the same every run.
    ASSERT_TRUE(WriteUserIdFile(xstring((dir_ / "tessel.uid").c_str()), TUserId{0x1111, 0x2222}));
    MainFrameFixture::SetUp();
    if (HasFatalFailure()) return;
    // The page at 800 x 600 in a window, where the seat's pointer goes.
    if (frame_->IsFullScreen()) frame_->ToggleFullScreen();
    frame_->SetClientSize(kPageWidth, kPageHeight);
    // The pointer away from the frame: no button is under it until a test
    // moves it there.
    input_.MouseMove(1100, 900);
    frame_->Move(0, 0);
    ASSERT_TRUE(guitest::ShowAndWait(frame_, true));
    ASSERT_TRUE(PumpEventsUntil([&] {
      return canvas_->GetClientWidth() == kPageWidth && canvas_->GetClientHeight() == kPageHeight;
    })) << canvas_->GetClientWidth() << " x " << canvas_->GetClientHeight();
  }

  void TearDown() override {
    // A test that failed while pressing leaves no button down for the next.
    if (wxGetMouseState().LeftIsDown()) input_.MouseUp();
    MainFrameFixture::TearDown();
  }

  Browser& TheBrowser() { return *context_->GetBrowser(); }
  std::string Address() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return Utf8(TheBrowser().GetAddress());
  }
  std::vector<std::string> History() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    std::vector<std::string> history;
    for (const BrowserAddress& a : TheBrowser().GetModel().History) history.push_back(Utf8(a));
    return history;
  }

  // The page shown; under the caller's lock.
  ptr<IView> Page() { return static_cast<IndirectionCtrl*>(canvas_->GetRootView().Object)->CurrentChild(); }
  // The room page's model; under the caller's lock.
  RoomStackViewModel* RoomPage() { return static_cast<RoomStackViewModel*>(Page().GetViewModel().Object); }
  // Goes to the local user's home room and waits until the browser shows
  // it (room_ its address); its page drawn.
  void ShowHomeRoom() {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      NavigateToHome(&*context_);
      room_ = Utf8(TheBrowser().GetAddress());
    }
    ASSERT_TRUE(PumpEventsUntil([&] { return Address() == room_; })) << Address();
    canvas_->OnPaintInput();
  }
  // The table of a menu control and its item; under the caller's lock.
  static MenuTableCtrlModel& MenuTable(ptr<IView> menu) {
    const ptr<IView> table = static_cast<SimpleScrollModel*>(menu.GetViewModel().Object)->CreateView();
    return *static_cast<MenuTableCtrlModel*>(table.GetViewModel().Object);
  }
  static ptr<IView> MenuItem(ptr<IView> menu, int64 row) { return MenuTable(menu).GetCellView(row, 0); }
  // The intro menu's item and the back button of the arena or profile page.
  ptr<IView> IntroItem(int64 row) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return MenuItem(static_cast<IntroViewModel*>(Page().GetViewModel().Object)->GetChildView(1), row);
  }
  ptr<IView> BackButton() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return static_cast<ArenaStackViewModel*>(Page().GetViewModel().Object)->GetChildView(0);
  }

  // The tree control below a view; under the caller's lock.
  static TreeCtrl* FindTree(ptr<IView> view) {
    if (!view) return nullptr;
    if (const ptr<IViewModel> m = view.GetViewModel(); m && m.QueryInterface(ITreeCtrlModel::GetReflectedInterface()).Object)
      return static_cast<TreeCtrl*>(view.Object);
    struct Search final : IViewVisitor {
      TreeCtrl* found = nullptr;
      void Visit(ptr<IView> v) override {
        if (!found) found = FindTree(v);
      }
    } search;
    view.VisitChildViews(search);
    return search.found;
  }

  // The first linked view below a view (itself included) whose model is of
  // the class; under the caller's lock.
  static ptr<IView> FindView(ptr<IView> view, const ReflectedClass& model) {
    if (!view || !view.IsLinked()) return {};
    if (const ptr<IViewModel> m = view.GetViewModel(); m && m.Query<IObject>().GetReflectedClass() == &model)
      return view;
    struct Search final : IViewVisitor {
      const ReflectedClass& model;
      ptr<IView> found;
      explicit Search(const ReflectedClass& m) : model(m) {}
      void Visit(ptr<IView> v) override {
        if (!found) found = FindView(v, model);
      }
    } search(model);
    view.VisitChildViews(search);
    return search.found;
  }

  // The first linked view below a view (itself included) that is a button
  // labelled `text` or a text box reading it; under the caller's lock.
  static ptr<IView> FindText(ptr<IView> view, const std::string& text) {
    if (!view || !view.IsLinked()) return {};
    if (const ptr<IViewModel> m = view.GetViewModel()) {
      if (const AnyInterface b = m.QueryInterface(ITextButtonModel::GetReflectedInterface()))
        if (Utf8(ptr<ITextButtonModel>::FromAny(b).GetLabel()) == text) return view;
      if (const AnyInterface t = m.QueryInterface(ITextBoxModel::GetReflectedInterface()))
        if (Utf8(ptr<ITextBoxModel>::FromAny(t).AccessText()) == text) return view;
    }
    struct Search final : IViewVisitor {
      const std::string& text;
      ptr<IView> found;
      explicit Search(const std::string& t) : text(t) {}
      void Visit(ptr<IView> v) override {
        if (!found) found = FindText(v, text);
      }
    } search(text);
    view.VisitChildViews(search);
    return search.found;
  }

  // The centre of a view on the screen.
  static wxPoint Centre(ptr<IView> view) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    IViewContext* c = view.GetContext();
    const coord_t w = std::min(c->GetAmbientWidth(), view.GetSuggestedWidth());
    const coord_t h = std::min(c->GetAmbientHeight(), view.GetSuggestedHeight());
    const Point2d p = c->ClientPosToScreen(Point2d{w / 2, h / 2});
    return wxPoint(int(p.x), int(p.y));
  }

  // Presses the view (at its centre, or that far aside) and waits until it
  // holds the mouse.
  bool PressOn(ptr<IView> view, wxPoint aside = {}) {
    input_.MouseMove(Centre(view) + aside);
    input_.MouseDown();
    return PumpEventsUntil([&] { return canvas_->GetCaptureView() == view; });
  }
  // Releases the press where the pointer is and waits until the view let
  // the mouse go.
  bool Release() {
    input_.MouseUp();
    return PumpEventsUntil([&] { return !canvas_->GetCaptureView(); });
  }
  bool Click(ptr<IView> view, wxPoint aside = {}) { return PressOn(view, aside) && Release(); }

  // Where a view lies on the page and its size; under the caller's lock.
  Box2d ScreenBox(ptr<IView> view) {
    const Point2d a = view.GetContext()->ClientPosToScreen(Point2d{0, 0});
    const wxPoint origin = canvas_->ClientToScreen(wxPoint(0, 0));
    return Box2d{a.x - origin.x, a.y - origin.y, view.GetAmbientViewWidth(), view.GetAmbientViewHeight()};
  }
  static std::string Text(const Box2d& b) {
    std::ostringstream s;
    s << b.w << " x " << b.h << " at (" << b.x << ", " << b.y << ")";
    return s.str();
  }

  // Shows the menus (ESC typed through the X server) and clicks the
  // settings button among them, which opens the room settings screen.
  void OpenTheSettings() {
    canvas_->SetFocus();
    input_.Char(WXK_ESCAPE);
    auto settingsButton = [&] {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      const ptr<IView> menus = RoomPage()->GetChildView(0);
      if (!menus) return ptr<IView>();
      const ptr<IView> topRight = static_cast<RoomEscStackModel*>(menus.GetViewModel().Object)->GetChildView(1);
      return static_cast<RoomTopRightMenuModel*>(topRight.GetViewModel().Object)->GetCellView(0, 0);
    };
    ASSERT_TRUE(PumpEventsUntil([&] { return bool(settingsButton()); }));
    canvas_->OnPaintInput();
    ASSERT_TRUE(Click(settingsButton()));
    Room* home = nullptr;
    {
      CSpaceLock lock(ECSpaceLockMode::SharedRead);
      home = RoomPage()->GetRoom();
    }
    ASSERT_TRUE(PumpEventsUntil([&] {
      CSpaceLock lock(ECSpaceLockMode::SharedRead);
      return home->GetModel().ShowSettingsMenu;
    }));
  }
  // Clicks the room's node in the settings screen's tree and waits until
  // the tree's caret is on it (its tabs shown beside the tree).
  void ClickTheRoomsNode() {
    TreeCtrl* tree = nullptr;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      tree = FindTree(Page());
    }
    ASSERT_NE(tree, nullptr);
    const ptr<IView> node = [&] {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      return tree->GetNodeView(tree->GetNodes().at(0));
    }();
    input_.MouseMove(Centre(node));
    input_.MouseClick();
    ASSERT_TRUE(PumpEventsUntil([&] {
      CSpaceLock lock(ECSpaceLockMode::SharedRead);
      return tree->Model().GetCaretPos() != nullptr;
    }));
  }
  // The smallest view that a hit test at a point of the page finds.
  ptr<IView> ViewAt(const Point2d& at) {
    struct Smallest final : IHitTestViewVisitor {
      ptr<IView> view;
      coord_t area = 0;
      void Visit(ptr<IView> v, const Point2d&) override {
        const coord_t a = v.GetAmbientViewWidth() * v.GetAmbientViewHeight();
        if (!view || a < area) view = v, area = a;
      }
    } smallest;
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    canvas_->GetRootView().HitTest(smallest, at);
    return smallest.view;
  }

  // A part of the page that its golden shows: where it lies and how many
  // of its pixels may differ.
  struct Cut {
    const char* what;
    int x, y, width, height;
    long budget;
  };
  // A view's whole box on the page as a cut.
  Cut ViewCut(const char* what, ptr<IView> view, long budget) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    IViewContext* c = view.GetContext();
    const Point2d a = c->ClientPosToScreen(Point2d{0, 0});
    const Point2d b = c->ClientPosToScreen(Point2d{c->GetAmbientWidth(), c->GetAmbientHeight()});
    const wxPoint origin = canvas_->ClientToScreen(wxPoint(0, 0));
    return Cut{what, int(a.x) - origin.x, int(a.y) - origin.y, int(b.x - a.x), int(b.y - a.y), budget};
  }
  // Waits until the browser shows the address, renders the page and judges
  // its cuts, stacked one below the other on black, against the golden.
  void ExpectPage(const std::string& address, const std::string& golden, const std::vector<Cut>& cuts) {
    ASSERT_TRUE(PumpEventsUntil([&] { return Address() == address; })) << Address();
    canvas_->OnPaintInput();
    const guitest::RgbImage page = guitest::ReadBackBuffer(0, 0, kPageWidth, kPageHeight, kPageHeight);
    guitest::RgbImage stacked;
    guitest::GoldenJudgement judgement{2, 0, {}};
    for (const Cut& c : cuts) {
      stacked.width = std::max(stacked.width, c.width);
      judgement.regions.push_back({c.what, 0, stacked.height, c.width, c.height, c.budget});
      judgement.budget += c.budget;
      stacked.height += c.height;
    }
    stacked.rgb.assign(size_t(stacked.width) * size_t(stacked.height) * 3, 0);
    for (size_t i = 0; i < cuts.size(); ++i) {
      const Cut& c = cuts[i];
      for (int y = 0; y < c.height; ++y)
        std::copy_n(page.At(c.x, c.y + y), size_t(c.width) * 3,
                    &stacked.rgb[(size_t(judgement.regions[i].y + y) * size_t(stacked.width)) * 3]);
    }
    EXPECT_EQ(guitest::CompareWithGolden(stacked, std::string(ORVO_GOLDEN_DIR) + "/" + golden + ".png", judgement),
              "")
        << golden;
  }

  // Clicks "Settings" on the frame's menu bar, then the item of the
  // command in the menu that opens, as a user does.
  void ChooseFromTheMenu(int command) {
    wxMenuBar* bar = frame_->GetMenuBar();
    const wxRect title = bar->GetScreenRect();
    input_.MouseMove(title.x + 30, title.y + title.height / 2);
    input_.MouseClick();
    GtkWidget* item = bar->GetMenu(0)->FindItem(command)->GetMenuItem();
    ASSERT_TRUE(PumpEventsUntil([&] { return gtk_widget_get_mapped(item) != 0; })) << "the menu opened";
    input_.MouseMove(WidgetCentre(item));
    input_.MouseClick();
  }

  // Opens "Settings" with F10 and walks down to the command's item with
  // the arrow key, then Return, as a user does from the keyboard.
  void ChooseFromTheMenuByKeys(int command) {
    canvas_->SetFocus();
    input_.Char(WXK_F10);
    GtkWidget* menu = frame_->GetMenuBar()->GetMenu(0)->m_menu;
    GtkWidget* item = frame_->GetMenuBar()->GetMenu(0)->FindItem(command)->GetMenuItem();
    ASSERT_TRUE(PumpEventsUntil([&] { return gtk_widget_get_mapped(item) != 0; })) << "the menu opened";
    for (int step = 0; step < 4 && gtk_menu_shell_get_selected_item(menu) != item; ++step) {
      GtkWidget* was = gtk_menu_shell_get_selected_item(menu);
      input_.Char(WXK_DOWN);
      ASSERT_TRUE(PumpEventsUntil([&] { return gtk_menu_shell_get_selected_item(menu) != was; }));
    }
    ASSERT_EQ(gtk_menu_shell_get_selected_item(menu), item);
    input_.Char(WXK_RETURN);
  }

  wxUIActionSimulator input_;
  std::string room_;
};

// A click on the default button (OK) of the box titled so.
guitest::DialogDriver::Act ClickTheDefaultButton(std::string title) {
  return [title](wxUIActionSimulator& input) {
    GtkWidget* box = nullptr;
    _GList* all = gtk_window_list_toplevels();
    for (_GList* l = all; l != nullptr; l = l->next) {
      auto* window = static_cast<GtkWidget*>(l->data);
      const char* t = gtk_window_get_title(window);
      if (t != nullptr && title == t && gtk_widget_get_mapped(window)) box = window;
    }
    g_list_free(all);
    GtkWidget* ok = box != nullptr ? gtk_window_get_default_widget(box) : nullptr;
    if (ok == nullptr) return;  // none found: the driver answers the box with Return
    input.MouseMove(WidgetCentre(ok));
    input.MouseClick();
  };
}

TEST_F(PagesSeat, TheIntroPageLeadsToTheArenaAndTheBackButtonReturns) {
  // Each menu word whole, as large as its item.
  ASSERT_TRUE(PumpEventsUntil([&] { return Address() == "intro"; })) << Address();
  ExpectPage("intro", "intro-page",
             {ViewCut("Arena", IntroItem(0), 10), ViewCut("Home", IntroItem(1), 10),
              ViewCut("Profile", IntroItem(2), 10),
              {"the full-screen button", 615, 2, 185, 30, 10},
              {"the exit button", 740, 530, 50, 45, 10},
              {"the version", 0, 582, 80, 18, 4}});
  EXPECT_TRUE(History().empty());

  ASSERT_TRUE(Click(IntroItem(0)));
  EXPECT_EQ(Address(), "arena");
  EXPECT_EQ(History(), std::vector<std::string>{"intro"});

  ASSERT_TRUE(Click(BackButton()));
  EXPECT_EQ(Address(), "intro");
  EXPECT_TRUE(History().empty());
}

// Settings, About..., OK, each clicked: the menu and then the box close
// over the page, under grabs that keep every crossing from the canvas, and
// the next click on the page goes to "Arena" (the window took the pointer
// for one outside it and ignored every click until a crossing came). The
// same after every way a user opens and closes the box: the menu opened
// from the keyboard, the box closed by Return or Escape while the pointer
// rests on the page (clicked there at once, without a move), two boxes in
// a row, and the page then taken full screen (where the menu bar is
// hidden, so the box is opened windowed).
TEST_F(PagesSeat, ThePageTakesClicksAfterTheAboutBox) {
  SetMessageBoxSink(nullptr);
  SetHaveWindows(true);
  struct NoWindows {
    ~NoWindows() { SetHaveWindows(false); }
  } restore;
  enum class Close { Click, Return, Escape };
  struct Way {
    const char* name;
    bool keys;  // the menu from the keyboard
    Close close;
    int boxes;
    bool thenFullScreen;
  };
  const Way ways[] = {
      {"clicked, OK clicked", false, Close::Click, 1, false},
      {"keys, Return", true, Close::Return, 1, false},
      {"clicked, Escape twice", false, Close::Escape, 2, false},
      {"keys, OK clicked, then full screen", true, Close::Click, 1, true},
      {"clicked, Return, then full screen", false, Close::Return, 1, true},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    if (frame_->IsFullScreen()) {
      frame_->ToggleFullScreen();
      ASSERT_TRUE(PumpEventsUntil([&] { return !frame_->IsFullScreen() && canvas_->GetClientWidth() == kPageWidth; }));
    }
    ASSERT_TRUE(PumpEventsUntil([&] { return Address() == "intro"; })) << Address();
    for (int box = 0; box < way.boxes; ++box) {
      guitest::DialogDriver driver;
      if (way.close == Close::Click) {
        driver.When("About Tessel", ClickTheDefaultButton("About Tessel"), WXK_RETURN);
      } else {
        // The pointer goes to rest on "Arena" while the box holds it.
        const int key = way.close == Close::Return ? WXK_RETURN : WXK_ESCAPE;
        const wxPoint arena = Centre(IntroItem(0));
        driver.When("About Tessel", [arena, key](wxUIActionSimulator& input) {
          input.MouseMove(arena);
          input.Char(key);
        }, key);
      }
      driver.Begin();
      if (way.keys) {
        ASSERT_NO_FATAL_FAILURE(ChooseFromTheMenuByKeys(kCmdAbout));
      } else {
        ASSERT_NO_FATAL_FAILURE(ChooseFromTheMenu(kCmdAbout));
      }
      ASSERT_TRUE(PumpEventsUntil([&] { return driver.Done(); }));
      ASSERT_FALSE(driver.Missed());
    }
    if (way.thenFullScreen) {
      frame_->ToggleFullScreen();
      ASSERT_TRUE(PumpEventsUntil([&] { return frame_->IsFullScreen() && canvas_->GetClientWidth() > kPageWidth; }));
    }
    // Each way is judged on its own: one whose click is ignored fails and
    // the next goes on from the intro page.
    const bool clicked = Click(IntroItem(0));
    EXPECT_TRUE(clicked) << "the click on \"Arena\" reached it";
    if (clicked) {
      EXPECT_EQ(Address(), "arena");
      ASSERT_TRUE(Click(BackButton()));
    } else {
      input_.MouseUp();
      guitest::PumpPendingEvents();
    }
    ASSERT_EQ(Address(), "intro");
    // Away from the frame for the next way.
    input_.MouseMove(1100, 900);
  }
}

TEST_F(PagesSeat, APressReleasedAwayFromItsItemDoesNothing) {
  const ptr<IView> profile = IntroItem(2);
  ASSERT_TRUE(PressOn(profile));
  input_.MouseMove(Centre(profile) + wxPoint(300, 0));
  ASSERT_TRUE(Release());
  guitest::PumpPendingEvents();
  EXPECT_EQ(Address(), "intro");
  EXPECT_TRUE(History().empty());

  // Clicked, the item goes to the profile page (pressed a little aside,
  // so that the toolkit does not take the press for a double click).
  ASSERT_TRUE(Click(profile, wxPoint(-30, 0)));
  EXPECT_EQ(Address(), "profile");
}

// A second user with a home room, arriving while the page is shown, gets
// an item of their own.
TEST_F(PagesSeat, TheArenaPageListsEveryUserWithAHomeRoom) {
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    NavigateToArena(&*context_);
  }
  auto items = [&] {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return MenuTable(static_cast<ArenaStackViewModel*>(Page().GetViewModel().Object)->GetChildView(1)).GetNumRows();
  };
  canvas_->OnPaintInput();
  EXPECT_EQ(items(), 1);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    Arena* second = Arena::Make();
    AddGcRoot(second->AsIObject());
    TesselConfig config;
    config.user = xstring("Bob");
    config.icon = xstring();
    ASSERT_TRUE(second->Init(nullptr, config, *context_->GetWorkingSet(), TUserId{0x7777, 0x8888},
                             xstring((dir_ / "users").c_str())));
  }
  EXPECT_EQ(items(), 2);
  ExpectPage("arena", "arena-page", {{"the back button", 0, 0, 50, 50, 10}, {"the menu", 355, 252, 85, 90, 10}});
}

// In a room, ESC and F1 typed through the X server show the menus (the
// back button top left, the settings button top right) and the help panel
// (its title, its white text and its gradient corners); a second ESC hides
// the menus and leaves the help.
TEST_F(PagesSeat, TheRoomPageShowsItsMenusOnEscAndItsHelpOnF1) {
  ASSERT_NO_FATAL_FAILURE(ShowHomeRoom());
  auto menus = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return RoomPage()->GetModel().ShowEscMenu;
  };
  auto help = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return RoomPage()->GetModel().ShowHelp;
  };
  canvas_->SetFocus();
  input_.MouseMove(400, 300);
  input_.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpEventsUntil([&] { return menus(); }));
  input_.Char(WXK_F1);
  ASSERT_TRUE(PumpEventsUntil([&] { return help(); }));
  // The panel is taller than the page and sits on its bottom edge, so its
  // title lies above the window.
  ExpectPage(room_, "room-page",
             {{"the back button", 0, 0, 50, 50, 10},
              {"the settings button", 750, 0, 50, 50, 10},
              {"the panel's top left and its first line", 60, 0, 330, 30, 10},
              {"its last lines and bottom corners", 60, 545, 680, 55, 10}});
  input_.Char(WXK_ESCAPE);
  ASSERT_TRUE(PumpEventsUntil([&] { return !menus(); }));
  EXPECT_TRUE(help()) << "the help stays";
}

// The hot corner through the X server: the pointer pushed against the top
// edge near the corner shows the menus, moved along the edge toggles
// nothing more, and once more than 50 pixels away, against the left edge,
// hides them again.
TEST_F(PagesSeat, TheTopLeftCornerTogglesTheMenus) {
  ASSERT_NO_FATAL_FAILURE(ShowHomeRoom());
  auto page = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return std::make_pair(RoomPage()->GetLastPointerPos(), RoomPage()->GetModel().ShowEscMenu);
  };
  const struct {
    int x, y;
    bool menus;
  } steps[] = {{200, 200, false}, {10, 0, true}, {20, 0, true}, {20, 100, true}, {0, 30, false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.x) + ", " + std::to_string(step.y));
    input_.MouseMove(canvas_->ClientToScreen(wxPoint(step.x, step.y)));
    // Each movement is waited for where it arrives, so that a toggle
    // that should not happen would be seen before the next one.
    ASSERT_TRUE(PumpEventsUntil([&] { return page().first == Point2d{double(step.x), double(step.y)}; }))
        << page().first.x << ", " << page().first.y;
    EXPECT_EQ(page().second, step.menus);
  }
}

// The settings button, clicked among the menus, opens the room settings
// screen below it: the tree of the room's nodes on a framed backdrop; a
// click on a node shows that node's tabs beside the tree.
TEST_F(PagesSeat, TheSettingsButtonOpensTheRoomSettingsScreen) {
  test::TraceCapture trace;
  ASSERT_NO_FATAL_FAILURE(ShowHomeRoom());
  ASSERT_NO_FATAL_FAILURE(OpenTheSettings());
  ExpectPage(room_, "room-settings", {{"the screen's top left with the tree", 130, 50, 220, 90, 10}});

  // A click on the room's node puts the tree's caret on it: the right pane
  // shows the node's tabs, "General" open with the node's name and
  // visibility.
  ASSERT_NO_FATAL_FAILURE(ClickTheRoomsNode());
  ExpectPage(room_, "room-settings-tabs",
             {{"the caret on the room's node", 140, 70, 150, 25, 10},
              {"the tabs and the General tab's rows", 296, 66, 240, 210, 10}});
  // Each view of the node's tabs went through its life cycle in order.
  EXPECT_EQ(trace.Text().find("Failure in"), std::string::npos) << trace.Text();
}

// The wheel turned through the X server over the room node's General tab,
// which the home room's puzzle (shown one at a time) fills beyond the
// screen with its actions, scrolls the tab wherever the pointer is: over a
// row's label, over a button of the actions menu (a scroll view of its own
// that has nothing to scroll) and over the tab's scroll bar.
TEST_F(PagesSeat, TheWheelScrollsTheSettingsTabUnderThePointer) {
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    SeedHomeRoom(*context_->GetArena()->GetHomeRoom(context_->GetUserId())->GetRoomModel(), context_->Config());
  }
  ASSERT_NO_FATAL_FAILURE(ShowHomeRoom());
  ASSERT_NO_FATAL_FAILURE(OpenTheSettings());
  ASSERT_NO_FATAL_FAILURE(ClickTheRoomsNode());
  canvas_->OnPaintInput();
  // The tab's rows as they lie on the page: a label of the first row, and
  // the first button of the actions at the tab's foot.
  const Point2d label{320, 105}, action{440, 540}, bar{782, 300};
  const ptr<IView> name = ViewAt(label), button = ViewAt(action);
  ASSERT_TRUE(name && button);
  auto top = [&](ptr<IView> view) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return ScreenBox(view).y;
  };
  const coord_t apart = top(button) - top(name);
  // A notch down, up and down again, within what the tab has to scroll.
  const struct {
    Point2d at;
    int notches;
  } turns[] = {{label, 1}, {action, -1}, {bar, 1}};
  for (const auto& turn : turns) {
    SCOPED_TRACE(std::to_string(turn.at.x) + ", " + std::to_string(turn.at.y));
    const wxPoint screen = canvas_->ClientToScreen(wxPoint(int(turn.at.x), int(turn.at.y)));
    input_.MouseMove(screen);
    ASSERT_TRUE(PumpEventsUntil([&] { return wxGetMousePosition() == screen; }));
    const coord_t was = top(name);
    ASSERT_TRUE(guitest::TurnWheel(turn.notches));
    ASSERT_TRUE(PumpEventsUntil([&] { return top(name) != was; })) << "the tab stays at " << was;
    EXPECT_EQ(top(name), was - 40 * turn.notches) << "a notch is 40 pixels";
    EXPECT_EQ(top(button) - top(name), apart) << "the tab moves as a whole";
  }
}

// The room node's Activities tab, opened by a click on its tab: "Add chat"
// clicked through the X server adds a chat to the room, and stays where it
// was as the list of the room's activities grows, so that a second click
// at the same place adds a second chat.
TEST_F(PagesSeat, TheAddButtonsStayWhereTheyAreAsTheListGrows) {
  ASSERT_NO_FATAL_FAILURE(ShowHomeRoom());
  ASSERT_NO_FATAL_FAILURE(OpenTheSettings());
  ASSERT_NO_FATAL_FAILURE(ClickTheRoomsNode());
  canvas_->OnPaintInput();
  const ptr<IView> tab = [&] {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return FindText(Page(), "Activities");
  }();
  ASSERT_TRUE(tab);
  input_.MouseMove(Centre(tab));
  input_.MouseClick();
  ptr<IView> add;
  ASSERT_TRUE(PumpEventsUntil([&] {
    canvas_->OnPaintInput();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return bool(add = FindText(Page(), "Add chat"));
  }));
  auto names = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    std::vector<std::string> all;
    for (Activity* a : ActivityVec::Of(*RoomPage()->GetRoom()->GetRootActivity())->GetActivities())
      all.push_back(Utf8(a->GetNode()->GetName()));
    return all;
  };
  ASSERT_TRUE(names().empty());
  const wxPoint at = Centre(add);
  for (size_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    input_.MouseMove(at);
    input_.MouseClick();
    ASSERT_TRUE(PumpEventsUntil([&] { return names().size() == n; })) << names().size();
    canvas_->OnPaintInput();
    EXPECT_EQ(Centre(add), at) << "the button stays where it was";
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"Chat", "Chat"}));
}

// Every layout of a room's root with every set of activities a user can
// make: each kind alone (the settings screen's add buttons), all kinds
// together, two puzzles and the home room as it is made (a puzzle, a chat
// and the events log, and with the puzzle moved last). In each, among the
// menus, the settings button opens and closes the settings screen and the
// back button returns to the intro page, each clicked through the X
// server; the room draws its activities and nothing fails to lay out, draw
// or take an event. In rows, columns and grids every activity's cell is at
// least 100 x 60 and lies in the window or, where the layout scrolls, in
// its content; under tabs the open activity fills the page, and in a stack
// or one at a time the first fills the layout. (A chat suggests no width
// and a board its whole desktop, which a table sizing its columns by its
// children left at nothing or far beyond the window. Under tabs, a chat's
// wrapped text once made its width wait on its own height; in rows, an
// events log's scroll view gave its text the width left beside its scroll
// bar by reading its own height, which its row took from the text's, and
// the image library's suggested width, read from its columns, waited on
// the width that its row's column took from it.)
TEST_F(PagesSeat, EveryLayoutWithEveryActivityKeepsTheRoomDrawnAndItsButtonsClickable) {
  test::TraceCapture trace;
  MActivityVec* root = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MRoom* room = context_->GetArena()->GetHomeRoom(context_->GetUserId())->GetRoomModel();
    root = static_cast<MActivityVec*>(room->GetRootActivity()->GetActivity().Deref().Object);
  }
  struct Contents {
    std::string name;
    std::vector<MActivity* (*)()> make;
  };
  std::vector<Contents> table;
  Contents all{"every kind", {}};
  for (const ActivityAdder& adder : ActivityAdders()) {
    table.push_back({adder.label, {adder.factory}});
    all.make.push_back(adder.factory);
  }
  ASSERT_EQ(table.size(), 8u);
  table.push_back(all);
  MActivity* (*const puzzle)() = &CreateTesselActivity;
  table.push_back({"two puzzles", {puzzle, puzzle}});
  // The home room as it is made (a puzzle, a chat and the events log), and
  // with the puzzle moved last.
  ASSERT_EQ(table[6].name, "Add chat");
  ASSERT_EQ(table[7].name, "Add events");
  const auto chat = table[6].make[0], events = table[7].make[0];
  table.push_back({"the home room's", {puzzle, chat, events}});
  table.push_back({"the home room's, the puzzle last", {chat, events, puzzle}});

  // Where the menus' button lies on the screen: child 0 the back button,
  // child 1 the settings button.
  auto buttonView = [&](int64 child) -> ptr<IView> {
    const ptr<IView> menus = RoomPage()->GetChildView(0);
    if (!menus || !menus.IsLinked()) return {};
    ptr<IView> view = static_cast<RoomEscStackModel*>(menus.GetViewModel().Object)->GetChildView(child);
    if (view && child == 1) view = static_cast<RoomTopRightMenuModel*>(view.GetViewModel().Object)->GetCellView(0, 0);
    return view && view.IsLinked() ? view : ptr<IView>();
  };
  auto button = [&](int64 child) -> std::optional<wxPoint> {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      if (!buttonView(child)) return std::nullopt;
    }
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return Centre(buttonView(child));
  };
  auto click = [&](wxPoint at) {
    input_.MouseMove(at);
    input_.MouseClick();
  };
  auto settingsShown = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return RoomPage()->GetRoom()->GetModel().ShowSettingsMenu;
  };
  // What the room's layout shows, as a line that names what is missing
  // ("" when it shows every activity it places). In a row, a column or a
  // grid every activity's cell is at least 100 x 60 and lies in the window,
  // or, along an axis on which the layout scrolls (its bar shown), in the
  // layout's content; under tabs the open page's activity fills the
  // layout below the strip, and in a stack or one at a time the first
  // activity fills the layout. Under the caller's lock.
  const ReflectedEnum& layouts = GetReflectedEnum_EActivityVecLayoutType();
  auto missing = [&](EActivityVecLayoutType layout, int64 count) -> std::string {
    const ptr<IView> indirection = FindView(Page(), AvIndirectionModel::Record());
    if (!indirection) return "no layout view";
    const ptr<IView> shown = static_cast<IndirectionCtrl*>(indirection.Object)->CurrentChild();
    if (layout == EActivityVecLayoutType::ComboSelectTopLeft || layout == EActivityVecLayoutType::Board)
      return shown ? "a view for a layout that shows none" : "";
    if (!shown || !shown.IsLinked()) return "the layout's view is not shown";
    if (!(shown.GetAmbientViewWidth() > 0 && shown.GetAmbientViewHeight() > 0)) return "the layout's view is empty";
    const Box2d area = ScreenBox(shown);
    if (layout == EActivityVecLayoutType::TabsAtTop) {
      if (count == 0) return "";
      const ptr<IView> page = FindView(shown, AvPageModel::Record());
      if (!page) return "no page";
      const ptr<IView> activity = static_cast<AvPageModel*>(page.GetViewModel().Object)->GetCellView(0, 0);
      if (!activity || !activity.IsLinked()) return "the page's activity is not shown";
      const Box2d a = ScreenBox(activity);
      if (!(a.x == area.x && a.w == area.w && a.y + a.h == area.y + area.h && a.h >= area.h - 40))
        return "the page's activity at " + Text(a) + " does not fill the tabs at " + Text(area);
      return "";
    }
    if (layout != EActivityVecLayoutType::Horiz && layout != EActivityVecLayoutType::Vert &&
        layout != EActivityVecLayoutType::Grid) {
      // A stack, or one at a time: the first activity over the whole layout.
      if (count == 0) return "";
      const ptr<IViewModel> m = shown.GetViewModel();
      const ptr<IView> activity = m.GetReflectedClass() == &AvStackCtrlModel::Record()
                                      ? static_cast<AvStackCtrlModel*>(m.Object)->GetChildView(0)
                                      : static_cast<AvSlideShow*>(m.Object)->GetChildView(1);
      if (!activity || !activity.IsLinked()) return "the first activity is not shown";
      const Box2d a = ScreenBox(activity);
      if (!(a.x == area.x && a.y == area.y && a.w == area.w && a.h == area.h))
        return "the first activity at " + Text(a) + " does not fill the layout at " + Text(area);
      return "";
    }
    const ptr<IView> table = FindView(shown, AvAutoBoxCtrlModel::Record());
    if (!table) return "no cells";
    auto* cells = static_cast<AvAutoBoxCtrlModel*>(table.GetViewModel().Object);
    const ScrollBarsShown bars = static_cast<ScrollView*>(shown.Object)->HaveScrollBars();
    const Box2d content = ScreenBox(table);
    auto within = [](coord_t at, coord_t size, coord_t from, coord_t extent) {
      return from <= at && at + size <= from + extent;
    };
    const int64 columns = cells->GetNumCols();
    for (int64 i = 0; i < count; ++i) {
      const ptr<IView> cell = cells->GetCellView(i / columns, i % columns);
      const std::string which = "activity " + std::to_string(i);
      if (!cell || !cell.IsLinked()) return which + " has no view";
      const Box2d b = ScreenBox(cell);
      if (!(b.w >= 100 && b.h >= 60)) return which + " is " + Text(b);
      const bool x = within(b.x, b.w, 0, kPageWidth) || (bars.horiz && within(b.x, b.w, content.x, content.w));
      const bool y = within(b.y, b.h, 0, kPageHeight) || (bars.vert && within(b.y, b.h, content.y, content.h));
      if (!(x && y)) return which + " at " + Text(b) + " is out of reach of the window and of the bars";
    }
    return "";
  };

  int presses = 0;
  for (const Contents& contents : table) {
    SCOPED_TRACE(contents.name);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      while (root->GetActivities().Count() > 0) ASSERT_TRUE(RemoveActivity(*root, 0));
      for (MActivity* (*make)() : contents.make) ASSERT_TRUE(AppendActivity(*root, cref<MActivity>(make())));
    }
    for (ssize32 i = 0; i < layouts.GetCount(); ++i) {
      SCOPED_TRACE(layouts.GetString(i));
      const auto layout = static_cast<EActivityVecLayoutType>(layouts.GetValue(i));
      {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        root->SetLayoutType(layout);
      }
      const size_t traced = trace.Text().size();
      ASSERT_NO_FATAL_FAILURE(ShowHomeRoom());
      {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        try {
          EXPECT_EQ(missing(layout, int64(contents.make.size())), "");
        } catch (...) {
          ADD_FAILURE() << "the room's layout failed\n" << trace.Text();
        }
      }
      canvas_->SetFocus();
      input_.Char(WXK_ESCAPE);
      std::optional<wxPoint> back, settings;
      ASSERT_TRUE(PumpEventsUntil([&] { return (back = button(0)) && (settings = button(1)); }));
      canvas_->OnPaintInput();
      // Presses at one place close in time make a double click: each lies
      // more than a few pixels from the one before.
      for (const bool shown : {true, false}) {
        click(*settings + wxPoint(++presses % 2 == 0 ? -8 : 8, shown ? 0 : 8));
        ASSERT_TRUE(PumpEventsUntil([&] { return settingsShown() == shown; }))
            << "the settings screen " << shown << "\n" << trace.Text();
      }
      click(*back);
      ASSERT_TRUE(PumpEventsUntil([&] { return Address() == "intro"; })) << Address() << "\n" << trace.Text();
      const std::string text = trace.Text().substr(traced);
      EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    }
  }
}

// A row of one activity of every kind is wider than the window: its bar
// shows, and the wheel turned through the X server over the bar brings the
// last activity (the events log) into the window, 40 pixels a notch.
TEST_F(PagesSeat, ARowWiderThanTheWindowScrollsItsLastActivityIntoSight) {
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MRoom* room = context_->GetArena()->GetHomeRoom(context_->GetUserId())->GetRoomModel();
    auto* root = static_cast<MActivityVec*>(room->GetRootActivity()->GetActivity().Deref().Object);
    for (const ActivityAdder& adder : ActivityAdders())
      ASSERT_TRUE(AppendActivity(*root, cref<MActivity>(adder.factory())));
    root->SetLayoutType(EActivityVecLayoutType::Horiz);
  }
  ASSERT_NO_FATAL_FAILURE(ShowHomeRoom());
  ptr<IView> row, last;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const ptr<IView> indirection = FindView(Page(), AvIndirectionModel::Record());
    ASSERT_TRUE(indirection);
    row = static_cast<IndirectionCtrl*>(indirection.Object)->CurrentChild();
    auto* cells = static_cast<AvAutoBoxCtrlModel*>(FindView(row, AvAutoBoxCtrlModel::Record()).GetViewModel().Object);
    last = cells->GetCellView(0, cells->GetNumCols() - 1);
    ASSERT_TRUE(last);
    EXPECT_TRUE(static_cast<ScrollView*>(row.Object)->HaveScrollBars().horiz);
  }
  auto right = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const Box2d b = ScreenBox(last);
    return b.x + b.w;
  };
  const coord_t beyond = right() - kPageWidth;
  ASSERT_GT(beyond, 0) << "the last activity starts in the window";
  const wxPoint bar = canvas_->ClientToScreen(wxPoint(kPageWidth / 2, kPageHeight - 8));
  input_.MouseMove(bar);
  ASSERT_TRUE(PumpEventsUntil([&] { return wxGetMousePosition() == bar; }));
  const int notches = int(std::ceil(beyond / 40));
  ASSERT_TRUE(guitest::TurnWheel(notches));
  ASSERT_TRUE(PumpEventsUntil([&] { return right() <= kPageWidth; })) << right();
  EXPECT_EQ(right(), kPageWidth) << "the row's end meets the window's";
}

// The home room as it is made (a puzzle, a chat and the events log) laid
// out in a row, each a third of the window: the board fitted to its cell
// with its pieces, the chat with its list's bar and its edit box, and the
// events log with the room's entry and its bar.
TEST_F(PagesSeat, TheHomeRoomInARowShowsTheBoardTheChatAndTheEventsLog) {
  // The board's animations run by a clock of the test's, which stands
  // still until every piece has arrived and then jumps past every flight.
  const auto ticks = std::make_shared<std::atomic<int64>>(0);
  TesselApp* puzzle = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    Room* home = context_->GetArena()->GetHomeRoom(context_->GetUserId());
    MRoom* room = home->GetRoomModel();
    SeedHomeRoom(*room, context_->Config());
    static_cast<MActivityVec*>(room->GetRootActivity()->GetActivity().Deref().Object)
        ->SetLayoutType(EActivityVecLayoutType::Horiz);
    puzzle = TesselApp::Of(ActivityVec::Of(*home->GetRootActivity())->GetActivities()[0]->GetActivityMgr());
    ASSERT_NE(puzzle, nullptr);
    puzzle->boardClock = [ticks] { return HPTime{(int64{1} << 40) + ticks->load()}; };
  }
  ASSERT_NO_FATAL_FAILURE(ShowHomeRoom());
  // The pieces arrive from the pool one by one; each wait is for one more.
  auto uploaded = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    int32 n = 0;
    if (puzzle->GetView() != nullptr)
      for (const GLTextureId2& t : puzzle->GetView()->Textures().PieceTextures()) n += t.rect.w > 0 && t.rect.h > 0;
    return n;
  };
  const int32 pieces = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return puzzle->GetTessel()->GetNumRows() * puzzle->GetTessel()->GetNumCols();
  }();
  for (int32 seen = uploaded(); seen < pieces; seen = uploaded())
    ASSERT_TRUE(PumpEventsUntil([&] { return uploaded() > seen; })) << seen << " pieces";
  *ticks = 100 * kTicksPerSecond;
  ASSERT_TRUE(PumpEventsUntil([&] {
    canvas_->OnPaintInput();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return puzzle->GetView()->Animator().GetAnimationTime() >= 100;
  }));
  // The board's picture within the ring of pieces (whose places the
  // process's random draws before this test choose), and the events log's
  // entry without its header (the poster's colour and the time of day).
  ExpectPage(room_, "home-room-row",
             {{"the board's picture", 92, 44, 84, 62, 20},
              {"the tops of the chat's and the events log's bars", 500, 0, 300, 24, 10},
              {"the chat's edit box and its bar's foot", 266, 545, 266, 55, 10},
              {"the events log's entry and its bar's foot", 532, 572, 268, 28, 10}});
}

// The profile page: the back button and the local user's record in its
// three rows, each label beside its editor, over the backdrop; nothing on
// it fails to draw (a row whose height waits on its own width would). The
// user's colour, picked at random on the first run, is pinned to a dark
// green so that the colour editor's rows draw the same every time.
TEST_F(PagesSeat, TheProfilePageShowsTheUsersThreeRows) {
  test::TraceCapture trace;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    context_->GetArena()->GetUsers()->GetLocalUser()->SetColour(ColourHSLA{1.0f / 3, 1, 0.15f, 1});
    NavigateToProfile(&*context_);
  }
  ExpectPage("profile", "profile-page",
             {{"the back button", 0, 0, 50, 50, 10},
              {"Username and the name's box", 215, 196, 375, 32, 10},
              {"Icon and its button", 215, 228, 190, 34, 10},
              {"Colour", 215, 264, 60, 22, 6},
              {"the colour editor's swatch and rows", 295, 266, 292, 130, 10}});
  EXPECT_EQ(trace.Text().find("failed to draw"), std::string::npos) << trace.Text();
}

}  // namespace
}  // namespace orvo
