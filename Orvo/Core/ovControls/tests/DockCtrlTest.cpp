// The dock layout: rows and columns of child nodes, a Tabs node's strip of
// labels over the selected page (asked for once per position), dragging a
// label past its neighbour, and remaking an HBox's children without
// leaving the old ones linked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovControls/gen/CreateDockCtrl.h"
#include "ovControls/tests/TabTestModels.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/FieldNotificationListeners.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace {

using DMT = EMouseEventType;
using DNT = EDockCtrlNodeType;

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

ssize32 ActiveVectorFieldListeners() {
  FieldNotificationListeners& l = GetVectorFieldListeners();
  return l.GetNumSlots() - l.GetNumRemoved();
}

class DockTest : public ContainerFixture {
 protected:
  // The dock over root, shown at (0, 0, 400, 300) and painted; the log
  // holds what the painting asked for.
  void MakeDock(TestDockNode* root) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_node_ = root;
      model_ = TestDockModel::Make(root, &log_);
      dock_ = CreateDockCtrl(model_->AsModel());
    }
    Show(dock_, Box2d{0, 0, 400, 300});
    log_.clear();
    window_->OnPaintInput();
  }
  static TabsNode_TableCtrlModel& TabsModelOf(ptr<IView> table) {
    return *static_cast<TabsNode_TableCtrlModel*>(table.GetViewModel().Object);
  }
  static HBox_TableCtrlModel& BoxModelOf(ptr<IView> table) {
    return *static_cast<HBox_TableCtrlModel*>(table.GetViewModel().Object);
  }
  static TabCtrl& StripOf(TabsNode_TableCtrlModel& m) { return *static_cast<TabCtrl*>(m.GetCellView(0, 0).Object); }

  bool SendToLabel(TabCtrl& strip, DMT type, ssize_t i, coord_t dx = 0) {
    return SendToTabView(strip, type, i, capture_, dx);
  }

  TestDockNode* root_node_ = nullptr;
  TestDockModel* model_ = nullptr;
  ptr<IView> dock_;
  ptr<IView> capture_;
};

TEST_F(DockTest, BoxNodesAreRowsAndColumnsOfTheirChildren) {
  for (const DNT type : {DNT::HBox, DNT::VBox}) {
    TraceCapture trace;
    MakeDock(TestDockNode::Make(type, {}, {TestDockNode::Make(DNT::Tabs, {"A"}), TestDockNode::Make(DNT::Tabs, {"B"}),
                                          TestDockNode::Make(DNT::Tabs, {"C"})}));
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    HBox_TableCtrlModel& m = BoxModelOf(dock_);
    const bool h = type == DNT::HBox;
    EXPECT_EQ(m.GetNumCols(), h ? 3 : 1);
    EXPECT_EQ(m.GetNumRows(), h ? 1 : 3);
    // Each child is a Tabs table in its own cell, linked under the dock.
    for (ssize_t i = 0; i < 3; ++i) {
      const ptr<IView> child = h ? m.GetCellView(0, i) : m.GetCellView(i, 0);
      ASSERT_TRUE(child);
      EXPECT_TRUE(child.IsLinked());
      auto* cell = dynamic_cast<TableCellContext*>(child.GetContext());
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->row, h ? 0 : i);
      EXPECT_EQ(cell->col, h ? i : 0);
      EXPECT_EQ(TabsModelOf(child).StripModel().GetNumTabs(), 1);
    }
    const std::string text = trace.Text();
    EXPECT_EQ(CountOf(text, "v = "), 3u) << text;
    EXPECT_EQ(CountOf(text, "tabViews_[i] = "), 3u) << "one page per child, made as it was laid out";
    EXPECT_EQ(log_, (Log{"GetTabView(A)", "GetTabView(B)", "GetTabView(C)"}));
    log_.clear();
  }
}

TEST_F(DockTest, ATabsNodeShowsItsStripOverTheSelectedPageAskedForOnce) {
  MakeDock(TestDockNode::Make(DNT::Tabs, {"A", "B", "C"}));
  TabsNode_TableCtrlModel* m = nullptr;
  TabCtrl* strip = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m = &TabsModelOf(dock_);
    strip = &StripOf(*m);
    EXPECT_EQ(m->GetNumRows(), 2);
    EXPECT_EQ(m->GetNumCols(), 1);
    EXPECT_EQ(strip->Model().GetNumTabs(), 3);
    EXPECT_TRUE(strip->Model().EnableDragTab());
    for (ssize_t i = 0; i < 3; ++i) {
      const ptr<IView> label = m->StripModel().GetTabView(i);
      EXPECT_EQ(LabelText(label), std::string(1, static_cast<char>('A' + i)));
      EXPECT_TRUE(label.IsLinked());
      EXPECT_NE(dynamic_cast<TabContext*>(label.GetContext()), nullptr);
    }
    EXPECT_EQ(m->GetCellView(1, 0).Object, m->GetTabViews()[0].Object);
  }
  EXPECT_EQ(log_, (Log{"GetTabView(A)"}));
  log_.clear();

  // A click on B shows B's page, asked for once; back on A, A's page as it
  // was.
  ptr<IView> pageA;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    pageA = m->GetCellView(1, 0);
  }
  EXPECT_TRUE(SendToLabel(*strip, DMT::LBUTTON_DOWN, 1));
  EXPECT_TRUE(SendToLabel(*strip, DMT::LBUTTON_UP, 1));
  EXPECT_TRUE(SendToLabel(*strip, DMT::LBUTTON_CLICK, 1));
  window_->OnPaintInput();
  EXPECT_EQ(log_, (Log{"GetTabView(B)"}));
  log_.clear();
  SendToLabel(*strip, DMT::LBUTTON_CLICK, 0);
  window_->OnPaintInput();
  SendToLabel(*strip, DMT::LBUTTON_CLICK, 1);
  window_->OnPaintInput();
  SendToLabel(*strip, DMT::LBUTTON_CLICK, 0);
  window_->OnPaintInput();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_TRUE(log_.empty()) << "pages are cached per position";
  EXPECT_EQ(m->GetCellView(1, 0).Object, pageA.Object);
}

TEST_F(DockTest, DraggingALabelPastItsNeighbourSwapsTheLabelsAndSelectsTheNewPlace) {
  MakeDock(TestDockNode::Make(DNT::Tabs, {"A", "Bbbbbbbbbbbb", "C"}));
  TabsNode_TableCtrlModel* m = nullptr;
  TabCtrl* strip = nullptr;
  ptr<IView> labelA, labelB;
  coord_t widthB = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m = &TabsModelOf(dock_);
    strip = &StripOf(*m);
    labelA = m->StripModel().GetTabView(0);
    labelB = m->StripModel().GetTabView(1);
    widthB = labelB.GetSuggestedWidth();
    ASSERT_GT(widthB, labelA.GetSuggestedWidth());
  }
  log_.clear();
  // Tab 0 dragged right by more than three quarters of its own width, and
  // released there.
  EXPECT_TRUE(SendToLabel(*strip, DMT::LBUTTON_DOWN, 0));
  Point2d to;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const Box2d r = strip->GetChildrenBoundingRects()[0];
    to = Point2d{r.x + r.w / 2 + 0.75 * r.w + 1, r.y + r.h / 2};
  }
  for (const DMT type : {DMT::MOVE, DMT::LBUTTON_UP}) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(SendMouse(strip->AsView(), type, true, capture_, to));
  }
  window_->OnPaintInput();

  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(m->StripModel().GetTabSelected(), 1);
  EXPECT_EQ(m->StripModel().GetTabView(0).Object, labelB.Object);
  EXPECT_EQ(m->StripModel().GetTabView(1).Object, labelA.Object);
  // Each label keeps asking the strip about its own place.
  EXPECT_EQ(labelB.GetAmbientViewWidth(), widthB);
  EXPECT_EQ(strip->GetChildrenBoundingRects()[0].w, widthB);
  // The node's order and the pages stay: position 1 shows the page of the
  // node's second name.
  EXPECT_EQ(root_node_->names, (std::vector<std::string>{"A", "Bbbbbbbbbbbb", "C"}));
  EXPECT_EQ(log_, (Log{"GetTabView(Bbbbbbbbbbbb)"}));
  EXPECT_EQ(m->GetCellView(1, 0).Object, m->GetTabViews()[1].Object);
}

TEST_F(DockTest, RemadeChildrenOfABoxLeaveTheWindowAndStopListening) {
  TestDockNode* first = TestDockNode::Make(DNT::Tabs, {"A", "B"});
  MakeDock(TestDockNode::Make(DNT::HBox, {}, {first, TestDockNode::Make(DNT::Tabs, {"C"})}));
  ptr<IView> oldChild, oldLabel;
  ssize32 listening = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    oldChild = BoxModelOf(dock_).GetCellView(0, 0);
    oldLabel = TabsModelOf(oldChild).StripModel().GetTabView(0);
    EXPECT_TRUE(oldLabel.IsLinked());
    listening = ActiveVectorFieldListeners();
    root_node_->Touch();
  }
  window_->OnPaintInput();
  window_->BeginEvent();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> newChild = BoxModelOf(dock_).GetCellView(0, 0);
  EXPECT_NE(newChild.Object, oldChild.Object);
  EXPECT_TRUE(newChild.IsLinked());
  EXPECT_FALSE(oldChild.IsLinked());
  EXPECT_FALSE(oldLabel.IsLinked());
  EXPECT_TRUE(static_cast<TableCtrl*>(oldChild.Object)->Lifecycle().calledOnDestroyView);
  EXPECT_EQ(ActiveVectorFieldListeners(), listening) << "the old labels' text boxes let go, the new ones listen";
}

TEST_F(DockTest, OddNodesAndSelections) {
  // A type outside the enumeration is a Tabs node; one without names shows
  // no page.
  MakeDock(TestDockNode::Make(static_cast<DNT>(7), {}));
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TabsNode_TableCtrlModel& m = TabsModelOf(dock_);
    EXPECT_EQ(m.GetNumRows(), 2);
    EXPECT_FALSE(m.GetCellView(1, 0));
  }
  // A selection outside the names shows no page and asks for none.
  MakeDock(TestDockNode::Make(DNT::Tabs, {"A"}));
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TabsNode_TableCtrlModel& m = TabsModelOf(dock_);
  log_.clear();
  for (const ssize_t s : {ssize_t{-1}, ssize_t{1}}) {
    m.StripModel().OnTabSelected(s);
    EXPECT_FALSE(m.GetCellView(1, 0)) << s;
  }
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(CreateDockCtrl(nullptr));
}

}  // namespace
}  // namespace orvo::test
