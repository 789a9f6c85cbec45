// The shell's views without a window: the browser's root view following the
// address, the menu button's size, fonts and action, the menu control over
// an application menu, the vertical box and the framed backdrop's gradient.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/shell/Browser.h"
#include "Tessel/shell/BrowserView.h"
#include "Tessel/world/Menus.h"
#include "Tessel/world/ShellViews.h"
#include "TesselTesting.h"
#include "ovControls/buttons/CairoButton.h"
#include "ovControls/containers/IndirectionCtrl.h"
#include "ovControls/containers/MenuTable.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/tests/ContainerTestModels.h"
#include "ovObject/CSpaceLock.h"
#include "ovUtils/Exceptions.h"

namespace orvo {
namespace {

// A page factory that makes a test view named after each address asked
// and writes every call to the log.
class PageFactorySpy final : public IObjectBaseMixin<PageFactorySpy> {
 public:
  explicit PageFactorySpy(test::Log* log) : log_(log) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<PageFactorySpy, IBrowserHandler>(this, i);
  }
  ptr<IBrowserHandler> AsHandler() { return gen::InterfaceOf<IBrowserHandler>(this); }
  void OnDestroyBrowserView() { log_->push_back("OnDestroyBrowserView"); }
  ptr<IView> CreateView(const BrowserAddress& address) {
    const std::string name = test::Str(address);
    log_->push_back("CreateView " + name);
    if (name.empty()) return nullptr;
    return test::TestView::Make(name, log_)->AsView();
  }

 private:
  test::Log* log_;
};

// An application menu of n items in a number of columns that writes every
// selection to the log.
class MenuModelSpy final : public ViewModelBaseMixin<IObjectBaseMixin<MenuModelSpy>> {
 public:
  MenuModelSpy(int64 items, int64 columns, test::Log* log) : items_(items), columns_(columns), log_(log) {}
  AnyInterface QueryInterface(const ReflectedInterface& i) {
    return gen::QueryInterface<MenuModelSpy, IViewModel, IMenuModel>(this, i);
  }
  ptr<IMenuModel> AsMenuModel() { return gen::InterfaceOf<IMenuModel>(this); }
  void VisitObjects(IObjectVisitor&) {}
  int64 GetNumMenuItems() { return items_; }
  int64 GetNumColumns() { return columns_; }
  xstring GetItemText(int64 i) { return xstring(("item " + std::to_string(i)).c_str()); }
  void OnSelected(int64 i) { log_->push_back("OnSelected(" + std::to_string(i) + ")"); }

 private:
  int64 items_, columns_;
  test::Log* log_;
};

std::string NameOf(ptr<IView> v) {
  if (!v) return "null";
  return static_cast<test::TestView*>(v.Object)->Name();
}

// The controls' windowless fixture with every module of the program.
class ShellViews : public test::ContainerFixture {
 protected:
  static void SetUpTestSuite() { RegisterAllModules(); }
};

TEST_F(ShellViews, TheRootViewShowsThePageOfTheCurrentAddress) {
  test::Log& log = log_;
  ptr<IView> root;
  Browser* browser = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* factory = new PageFactorySpy(&log);
    RegisterGcObject(factory->AsIObject());
    browser = Browser::Make(factory->AsHandler());
    root = CreateBrowserView(browser);
  }
  ASSERT_TRUE(root);
  Show(root, Box2d{0, 0, 200, 100});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* ic = static_cast<IndirectionCtrl*>(root.Object);

  // No page before the first navigation; a page made once per address.
  EXPECT_EQ(NameOf(ic->CurrentChild()), "null");
  browser->Navigate(BrowserAddress("intro"));
  EXPECT_EQ(NameOf(ic->CurrentChild()), "intro");
  EXPECT_EQ(NameOf(ic->CurrentChild()), "intro");
  browser->Navigate(BrowserAddress("arena"));
  EXPECT_EQ(NameOf(ic->CurrentChild()), "arena");
  browser->Back();
  const ptr<IView> page = ic->CurrentChild();
  EXPECT_EQ(NameOf(page), "intro");
  // The page sits where the root view stands.
  EXPECT_NE(page.GetContext(), nullptr);
  const std::vector<std::string> made = {"CreateView ", "CreateView intro", "CreateView arena", "CreateView intro"};
  std::vector<std::string> calls;
  for (const std::string& l : log)
    if (l.rfind("CreateView", 0) == 0 || l == "OnDestroyBrowserView") calls.push_back(l);
  EXPECT_EQ(calls, made);

  // Destroyed, it tells the factory, then drops the page: the next read
  // makes it anew.
  root.GetViewModel().OnDestroyViewModel();
  log.clear();
  EXPECT_EQ(NameOf(ic->CurrentChild()), "intro");
  EXPECT_EQ(log.front(), "CreateView intro");
}

TEST_F(ShellViews, MenuButtonsSizeByTheirPressedTextAndActOnRelease) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  int calls = 0;
  auto* m = new MenuButtonModel(xstring("Delete chat history"), [&] { ++calls; });
  RegisterGcObject(m->AsIObject());

  const ButtonState pressed = ButtonBit(EButtonState::Depressed);
  const Box2i e = m->GetTextLayout(pressed).GetPixelExtents();
  EXPECT_EQ(m->GetSuggestedWidth(), e.w + 46);
  EXPECT_EQ(m->GetSuggestedHeight(), e.h + 22);
  EXPECT_EQ(m->GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
  EXPECT_TRUE(m->IsEnabled());

  const struct {
    ButtonState state;
    coord_t size;
  } fonts[] = {
      {0, 15},
      {ButtonBit(EButtonState::Enabled), 15},
      {ButtonBit(EButtonState::KeyboardFocus) | ButtonBit(EButtonState::MouseCaptured), 15},
      {pressed, 17},
      {ButtonBit(EButtonState::MouseOver), 17},
      {pressed | ButtonBit(EButtonState::MouseOver), 17},
  };
  for (const auto& f : fonts) {
    SCOPED_TRACE(f.state);
    const MFont font = MenuButtonModel::FontOf(f.state);
    EXPECT_EQ(test::Str(font.Family), "Tahoma");
    EXPECT_EQ(font.Size, f.size);
    EXPECT_EQ(font.Weight, EFontWeight::Normal);
  }
  // The larger font gives a wider layout than the resting one.
  EXPECT_GT(e.w, m->GetTextLayout(0).GetPixelExtents().w);

  for (EButtonEvent ev : {EButtonEvent::MouseEnter, EButtonEvent::BeginPressed, EButtonEvent::AbortPressed,
                          EButtonEvent::MouseLeave})
    m->OnButtonEvent(ev);
  EXPECT_EQ(calls, 0);
  m->OnButtonEvent(EButtonEvent::EndPressed);
  EXPECT_EQ(calls, 1);

  // Destroyed, it drops its layouts and size; asked again, it remakes them.
  m->OnDestroyViewModel();
  EXPECT_EQ(m->GetSuggestedWidth(), e.w + 46);

  EXPECT_THROW(MenuButtonModel(xstring("x"), {}), ProgrammingErrorException);
}

TEST_F(ShellViews, TheMenuControlLaysItemsInColumnsAndSelectsOnRelease) {
  ptr<IView> menu;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* spy = new MenuModelSpy(5, 2, &log_);
    RegisterGcObject(spy->AsIObject());
    menu = CreateMenuCtrlView(spy->AsMenuModel());
  }
  ASSERT_TRUE(menu);
  Show(menu, Box2d{0, 0, 400, 300});
  window_->OnPaintInput();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> tableView = static_cast<SimpleScrollModel*>(menu.GetViewModel().Object)->CreateView();
  auto& table = *static_cast<MenuTableCtrlModel*>(tableView.GetViewModel().Object);
  EXPECT_EQ(table.GetNumCols(), 2);
  EXPECT_EQ(table.GetNumRows(), 3);
  EXPECT_TRUE(table.GetCellView(2, 0));
  EXPECT_FALSE(table.GetCellView(2, 1));

  // Item 3 sits in row 1, column 1: a glossy menu button, whose press
  // button forwards its events to the item's model.
  const ptr<IView> item3 = table.GetCellView(1, 1);
  ASSERT_TRUE(item3);
  auto* button = static_cast<CairoButtonModel*>(item3.GetViewModel().Object);
  log_.clear();
  button->OnButtonEvent(EButtonEvent::MouseEnter);
  button->OnButtonEvent(EButtonEvent::BeginPressed);
  EXPECT_EQ(log_, test::Log{}) << "nothing is selected on the press";
  button->OnButtonEvent(EButtonEvent::EndPressed);
  EXPECT_EQ(log_, (test::Log{"OnSelected(3)"}));
}

TEST_F(ShellViews, TheVerticalBoxHoldsItsViewsInOrder) {
  test::TraceCapture trace;
  std::vector<ptr<IView>> views;
  VBoxViewModel2* empty = nullptr;
  VBoxViewModel2* box = nullptr;
  ptr<IView> shown;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    empty = new VBoxViewModel2({});
    RegisterGcObject(empty->AsIObject());
    for (const char* name : {"a", "b", "c"}) views.push_back(Sized(name, 30, 10)->AsView());
    box = new VBoxViewModel2(views);
    RegisterGcObject(box->AsIObject());
    shown = CreateVBoxView({});
    ASSERT_TRUE(shown);
    const ptr<IView> boxes[] = {CreateTableCtrl(empty->AsModel()), CreateTableCtrl(box->AsModel())};
    shown = CreateVBoxView({boxes[0], boxes[1]});
  }
  Show(shown, Box2d{0, 0, 200, 100});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(empty->GetNumRows(), 0);
  EXPECT_EQ(empty->GetNumCols(), 1);
  EXPECT_FALSE(empty->GetCellView(0, 0));
  ASSERT_EQ(box->GetNumRows(), 3);
  for (int64 row = 0; row < 3; ++row) {
    const ptr<IView> v = box->GetCellView(row, 0);
    EXPECT_TRUE(SameView(v, views[size_t(row)]));
    EXPECT_NE(v.GetContext(), nullptr);
  }
  EXPECT_FALSE(box->GetCellView(3, 0));
  EXPECT_FALSE(box->GetCellView(0, 1));
  // Three rows of 10 and a column of 30, each cell with a margin of 1.
  EXPECT_EQ(box->GetTableCtrl().GetSuggestedWidth(), 32);
  EXPECT_EQ(box->GetTableCtrl().GetSuggestedHeight(), 36);
  const MMargins m = box->GetCellMargins(0, 0);
  EXPECT_EQ((std::vector<coord_t>{m.Left, m.Top, m.Right, m.Bottom}), (std::vector<coord_t>{1, 1, 1, 1}));
  EXPECT_EQ(box->GetJustification(0, 0).Horiz, EHorizJustification::Stretch);
  EXPECT_EQ(box->GetJustification(0, 0).Vert, EVertJustification::Stretch);
  // The inner box, given its cell's context while the outer one was linked,
  // was linked once, and so were its rows.
  EXPECT_EQ(trace.Text().find("Failure in"), std::string::npos) << trace.Text();
}

TEST_F(ShellViews, TheFramedBackdropFadesAtTheLeftAndTheBottom) {
  const ColourRGBA c{0.2f, 0.4f, 0.6f, 0.5f};
  const MLinearGradientArray lga = FramedBackdropGradient(c);
  EXPECT_EQ((std::vector<coord_t>(lga.XPositions.begin(), lga.XPositions.end())),
            (std::vector<coord_t>{0, 0.005, 1}));
  EXPECT_EQ((std::vector<coord_t>(lga.YPositions.begin(), lga.YPositions.end())),
            (std::vector<coord_t>{0, 0.995, 1}));
  const std::vector<float32> alphas = {0, 0.5f, 1, 0, 0.5f, 0.5f, 0, 0, 0};
  ASSERT_EQ(lga.Colours.Count(), 9);
  for (ssize32 i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const ColourRGBA& got = lga.Colours[i];
    EXPECT_EQ((std::vector<float32>{got.R, got.G, got.B, got.A}),
              (std::vector<float32>{c.R, c.G, c.B, alphas[size_t(i)]}));
  }
}

}  // namespace
}  // namespace orvo
