// The tab containers, the menu table and the list box driven through the X
// server: a simple tab control whose third tab is clicked and whose wide
// strip is wheeled, a dock whose label is dragged past its neighbour, a
// menu item clicked, and a list box clicked and moved by a key; the tab
// control and the list box against their goldens. And a label dragged along
// a strip by input handed to the window, with as many motion events between
// as the test chooses (the server would give at least one).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "ovControls/containers/AutoTable.h"
#include "ovControls/gen/CreateDockCtrl.h"
#include "ovControls/gen/CreateMenuCtrl.h"
#include "ovControls/gen/CreateSimpleTabCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/tests/ListTestModels.h"
#include "ovControls/tests/TabTestModels.h"

namespace orvo::test {
namespace {

class TabSeat : public ControlSeatFixture {
 protected:
  // The parts of a simple tab control.
  static ptr<IView> SimpleCell(ptr<IView> control, ssize_t row) {
    return static_cast<SimpleAutoTable*>(control.GetViewModel().Object)->GetCellView(row, 0);
  }
  static STCPanModel& PanModelOf(ptr<IView> control) {
    return *static_cast<STCPanModel*>(SimpleCell(control, 0).GetViewModel().Object);
  }
  static TabCtrl& StripOf(ptr<IView> control) {
    return *static_cast<TabCtrl*>(PanModelOf(control).CreateView().Object);
  }
  // The middle of a strip's tab view i, in the tab view's coordinates.
  static Point2d TabMiddle(TabCtrl& strip, ssize_t i) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const Box2d r = strip.GetChildrenBoundingRects().at(static_cast<size_t>(i));
    return {r.w / 2, r.h / 2};
  }
  static ptr<IView> TabView(TabCtrl& strip, ssize_t i) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return strip.Model().GetTabView(i);
  }
  bool Logged(const std::string& entry) { return std::find(log_.begin(), log_.end(), entry) != log_.end(); }
};

TEST_F(TabSeat, ASimpleTabControlShowsTheClickedTabsPageInItsFrame) {
  TestSimpleTabModel* m = TestSimpleTabModel::Make({"One", "Two", "Three"}, &log_);
  Show(CreateSimpleTabCtrl(m->AsModel()), {10, 10, 200, 120});
  TabCtrl& strip = StripOf(control_);
  auto selected = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return strip.Model().GetTabSelected();
  };
  const ptr<IView> third = TabView(strip, 2);
  ASSERT_TRUE(Click(third, TabMiddle(strip, 2), [&] { return selected() == 2; }));
  ASSERT_TRUE(Move(control_, {190, 110}, [&] { return strip.GetMouseOverTab() == -1; }));
  // The strip's three tabs, the third on top and open towards its page,
  // whose frame runs down both sides and along the bottom.
  coord_t stripHeight = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    stripHeight = strip.GetSuggestedHeight();
  }
  const int top = TruncateToPixel(stripHeight);
  ExpectGolden("SimpleTabCtrlThirdTab", {2, 12, {{"the page's left edge", 0, top, 1, 120 - top, 0},
                                                 {"the page's right edge", 199, top, 1, 120 - top, 0},
                                                 {"the page's bottom edge", 0, 119, 200, 1, 0}}});
}

TEST_F(TabSeat, TheWheelOverAWideStripPansItSideways) {
  TestSimpleTabModel* m = TestSimpleTabModel::Make({"A first long tab", "A second long tab", "A third long tab"}, &log_);
  Show(CreateSimpleTabCtrl(m->AsModel()), {10, 10, 160, 120});
  STCPanModel& pan = PanModelOf(control_);
  auto tx = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return Point2d{pan.GetTranslateX(), pan.GetTranslateY()};
  };
  PointerInput wheel;
  wheel.type = EMouseEventType::WHEEL;
  wheel.pos = {50, 18};
  wheel.zDelta = -120;
  canvas_->OnPointerInput(wheel);
  EXPECT_EQ(tx(), (Point2d{-40, 0}));
  canvas_->OnPointerInput(wheel);
  EXPECT_EQ(tx(), (Point2d{-80, 0}));
}

TEST_F(TabSeat, ADockLabelDraggedPastItsNeighbourTakesItsPlace) {
  TestDockNode* root = TestDockNode::Make(EDockCtrlNodeType::Tabs, {"Alpha", "Beta", "Gamma"});
  TestDockModel* m = TestDockModel::Make(root, &log_);
  Show(CreateDockCtrl(m->AsModel()), {10, 10, 260, 160});
  auto& tabs = *static_cast<TabsNode_TableCtrlModel*>(control_.GetViewModel().Object);
  TabCtrl* strip = nullptr;
  ptr<IView> alpha, beta;
  Box2d first;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    strip = static_cast<TabCtrl*>(tabs.GetCellView(0, 0).Object);
    alpha = strip->Model().GetTabView(0);
    beta = strip->Model().GetTabView(1);
    first = strip->GetChildrenBoundingRects()[0];
  }
  // Alpha pressed in its middle and moved past three quarters of its width.
  const Point2d from{first.w / 2, first.h / 2};
  const Point2d to{from.x + 0.75 * first.w + 4, from.y};
  ASSERT_TRUE(Drag(alpha, from, to, [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return strip->Model().GetTabSelected() == 1 && strip->GetDragTab() == -1;
  }));
  CSpaceLock lock(ECSpaceLockMode::SharedRead);
  EXPECT_EQ(strip->Model().GetTabView(0).Object, beta.Object);
  EXPECT_EQ(strip->Model().GetTabView(1).Object, alpha.Object);
  EXPECT_EQ(root->names, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_TRUE(Logged("GetTabView(Beta)")) << "position 1 shows the page of the node's second name";
  EXPECT_EQ(tabs.GetCellView(1, 0).Object, tabs.GetTabViews()[1].Object);
}

// Where a dragged label ends depends on where the pointer went, not on how
// many motion events told it: pressed on the first of four labels and
// released over the last, with no motion event between, one, or several,
// it ends last and selected, and the release clicks no label.
TEST_F(TabSeat, ADraggedLabelEndsWhereThePointerIsHoweverManyMovesCame) {
  for (const int moves : {0, 1, 6}) {
    SCOPED_TRACE(std::to_string(moves) + " motion events");
    TestDockNode* root = TestDockNode::Make(EDockCtrlNodeType::Tabs, {"Alpha", "Beta", "Gamma", "Delta"});
    TestDockModel* m = TestDockModel::Make(root, &log_);
    Show(CreateDockCtrl(m->AsModel()), {10, 10, 280, 160});
    auto& tabs = *static_cast<TabsNode_TableCtrlModel*>(control_.GetViewModel().Object);
    TabCtrl* strip = nullptr;
    std::vector<ptr<IView>> labels;
    Box2d first, last;
    {
      CSpaceLock lock(ECSpaceLockMode::SharedRead);
      strip = static_cast<TabCtrl*>(tabs.GetCellView(0, 0).Object);
      for (ssize_t i = 0; i < 4; ++i) labels.push_back(strip->Model().GetTabView(i));
      first = strip->GetChildrenBoundingRects()[0];
      last = strip->GetChildrenBoundingRects()[3];
    }
    // The middles of the first and the last label, in the window.
    const auto inWindow = [&](const Box2d& r) {
      const wxPoint p = canvas_->ScreenToClient(Screen(strip->AsView(), {r.x + r.w / 2, r.y + r.h / 2}));
      return Point2i{p.x, p.y};
    };
    const Point2i from = inWindow(first), to = inWindow(last);
    const auto send = [&](EMouseEventType type, Point2i at) {
      PointerInput in;
      in.type = type;
      in.pos = at;
      canvas_->OnPointerInput(in);
    };
    send(EMouseEventType::LBUTTON_DOWN, from);
    for (int i = 1; i <= moves; ++i)
      send(EMouseEventType::MOVE, Point2i{from.x + (to.x - from.x) * i / moves, from.y});
    send(EMouseEventType::LBUTTON_UP, to);
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_EQ(strip->GetDragTab(), -1);
    EXPECT_EQ(strip->Model().GetTabView(3).Object, labels[0].Object) << "the dragged label ends under the pointer";
    for (ssize_t i = 0; i < 3; ++i) EXPECT_EQ(strip->Model().GetTabView(i).Object, labels[size_t(i) + 1].Object);
    EXPECT_EQ(strip->Model().GetTabSelected(), 3) << "the dragged label selected, no other clicked";
  }
}

TEST_F(TabSeat, AMenuItemTakesTheClick) {
  TestMenuModel* m = TestMenuModel::Make(3, 7, &log_);
  Show(CreateMenuCtrl(m->AsModel()), {10, 10, 240, 120});
  ptr<IView> item4;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const ptr<IView> table = static_cast<SimpleScrollModel*>(control_.GetViewModel().Object)->CreateView();
    item4 = static_cast<MenuTableCtrlModel*>(table.GetViewModel().Object)->GetCellView(1, 1);
    for (SizedView* v : m->made) v->takesMouse = true;
  }
  ASSERT_TRUE(item4);
  ASSERT_TRUE(Click(item4, {5, 5}, [&] { return Logged("item4:LBUTTON_CLICK"); }));
}

TEST_F(TabSeat, AListBoxTakesTheCaretByClickAndKeyAndShowsTheHover) {
  TestListBoxModel* m = TestListBoxModel::Make(4, &log_);
  m->acceptHover = false;
  Show(CreateTableCtrl(m->AsModel()), {20, 20, 100, 80});
  auto state = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return m->State();
  };
  ASSERT_TRUE(Click(control_, {50, 30}, [&] { return state().CaretPos == 1 && !state().IsMouseCaptured; }));
  ASSERT_TRUE(Key(WXK_DOWN, 0, [&] { return state().CaretPos == 2; }));
  ASSERT_TRUE(Move(control_, {50, 10}, [&] { return state().MouseOverPos == 0; }));
  // Item 0 hovered in light blue, the caret's outline around item 2.
  ExpectGolden("ListBoxCaretAndHover", {2, 4, {{"the caret's outline", 0, 40, 100, 20, 0}}});
}

}  // namespace
}  // namespace orvo::test
