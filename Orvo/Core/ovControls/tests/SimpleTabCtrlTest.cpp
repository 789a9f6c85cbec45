// The simple tab control: a strip over the selected page only, labels made
// again one by one, the strip panned within its range by drags and the
// wheel, and selections outside the tabs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovControls/containers/AutoTable.h"
#include "ovControls/gen/CreateSimpleTabCtrl.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/tests/TabTestModels.h"

namespace orvo::test {
namespace {

using SMT = EMouseEventType;

// Drives a simple tab control inside the container fixture's window. MakeControl builds model and
// control and paints once. The accessors then walk down from the control's table: row 0 holds the
// pan view, whose model hands out the tab strip, and row 1 holds the view of the selected page.
// DrawnPages, SendToPan and Translation take the space lock themselves, while the accessors take
// none.
class SimpleTabTest : public ContainerFixture {
 protected:
  // The control over tabs of these texts, shown at (0, 0, width, 300).
  void MakeControl(std::vector<std::string> texts, coord_t width = 400) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestSimpleTabModel::Make(std::move(texts), &log_);
      control_ = CreateSimpleTabCtrl(model_->AsModel());
      EXPECT_EQ(model_->View().Object, control_.Object) << "the model is given the composed view";
    }
    Show(control_, Box2d{0, 0, width, 300});
    window_->OnPaintInput();
  }
  ptr<IView> Cell(ssize_t row) {
    // The casts here and below are unchecked, so a change to the control's composition must be
    // matched in these accessors.
    return static_cast<SimpleAutoTable*>(control_.GetViewModel().Object)->GetCellView(row, 0);
  }
  PanView& Pan() { return *static_cast<PanView*>(Cell(0).Object); }
  STCPanModel& PanModel() { return *static_cast<STCPanModel*>(Pan().GetViewModel().Object); }
  STCSelectedViewModel& Pages() { return *static_cast<STCSelectedViewModel*>(Cell(1).GetViewModel().Object); }
  // Asks the pan model for its child on each call, and so counts on getting the same strip back;
  // the tests read a selection made through an earlier call.
  TabCtrl& Strip() { return *static_cast<TabCtrl*>(PanModel().CreateView().Object); }
  STCTabsModel& Tabs() { return *static_cast<STCTabsModel*>(Strip().GetViewModel().Object); }

  // Which pages a paint draws.
  Log DrawnPages() {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      // Reaches only the pages already in the model at this moment.
      for (SizedView* p : model_->pages) p->logDraws = true;
    }
    // Drops what earlier paints and input logged, so the result covers exactly one paint, in
    // drawing order.
    log_.clear();
    window_->OnPaintInput();
    Log drawn;
    for (const std::string& s : log_)
      if (s.ends_with(":Draw")) drawn.push_back(s);
    return drawn;
  }
  // A mouse event at x straight to the strip's pan view.
  void SendToPan(SMT type, coord_t x, int32 zDelta = 0) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // capture_ lives on between calls, which lets a press, its moves and its release act as one
    // drag.
    SendMouse(Pan().AsView(), type, true, capture_, Point2d{x, 5}, zDelta);
  }
  Point2d Translation() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return Point2d{PanModel().GetTranslateX(), PanModel().GetTranslateY()};
  }

  TestSimpleTabModel* model_ = nullptr;
  ptr<IView> control_;
  ptr<IView> capture_;
};

TEST_F(SimpleTabTest, TheStripSitsOverTheSelectedPageOnly) {
  MakeControl({"One", "Two", "Three"});
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* table = static_cast<SimpleAutoTable*>(control_.GetViewModel().Object);
    EXPECT_EQ(table->GetNumRows(), 2);
    EXPECT_EQ(table->GetNumCols(), 1);
    EXPECT_EQ(Strip().Model().GetNumTabs(), 3);
    EXPECT_FALSE(Strip().Model().EnableDragTab());
    EXPECT_EQ(LabelText(Tabs().GetTabView(2)), "Three");
    EXPECT_EQ(Tabs().GetTabSelected(), 0);
  }
  // Compares the whole log, so a second page drawn, or the same page drawn twice, fails too.
  EXPECT_EQ(DrawnPages(), (Log{"P0:Draw"}));

  // Picking tab 2 (a click: the strip does not drag) shows page 2 alone;
  // the others are kept.
  EXPECT_FALSE(SendToTabView(Strip(), SMT::LBUTTON_DOWN, 2, capture_));
  EXPECT_TRUE(SendToTabView(Strip(), SMT::LBUTTON_CLICK, 2, capture_));
  EXPECT_EQ(DrawnPages(), (Log{"P2:Draw"}));
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(model_->pages.size(), 3u);
  EXPECT_TRUE(model_->pages[0]->AsView().IsLinked()) << "kept";
  EXPECT_EQ(Tabs().GetTabSelected(), 2) << "the selection stays in the strip's model";
}

TEST_F(SimpleTabTest, ANewTextRemakesOnlyThatLabel) {
  MakeControl({"One", "Two", "Three"});
  ptr<IView> before[3];
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    for (ssize_t i = 0; i < 3; ++i) before[i] = Tabs().GetTabView(i);
    model_->SetText(1, "Deux");
  }
  window_->OnPaintInput();
  window_->BeginEvent();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Compares object identity rather than text: a label remade with the same words would still
  // fail.
  EXPECT_EQ(Tabs().GetTabView(0).Object, before[0].Object);
  EXPECT_EQ(Tabs().GetTabView(2).Object, before[2].Object);
  const ptr<IView> deux = Tabs().GetTabView(1);
  EXPECT_NE(deux.Object, before[1].Object);
  EXPECT_EQ(LabelText(deux), "Deux");
  EXPECT_TRUE(deux.IsLinked());
  EXPECT_FALSE(before[1].IsLinked()) << "the replaced label left the window";
}

TEST_F(SimpleTabTest, AWideStripPansWithinItsRangeByDragsAndTheWheel) {
  // This first control serves only to measure the strip; the one made below replaces it.
  MakeControl({"A long first tab", "A long second tab", "A long third tab"});
  coord_t stripWidth = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    stripWidth = Strip().GetSuggestedWidth();
  }
  // Must stop the test, since a strip of 300 or less would give the next control no positive
  // width.
  ASSERT_GT(stripWidth, 300);
  // The strip 300 pixels wider than its room.
  MakeControl({"A long first tab", "A long second tab", "A long third tab"}, stripWidth - 300);
  SendToPan(SMT::LBUTTON_DOWN, 100);
  // Asks for 100 to -900, that is -1000, and is held at -300.
  SendToPan(SMT::MOVE, -900);
  EXPECT_EQ(Translation(), (Point2d{-300, 0})) << "no further than the strip's right edge";
  SendToPan(SMT::MOVE, 400);
  EXPECT_EQ(Translation(), (Point2d{0, 0}));
  SendToPan(SMT::LBUTTON_UP, 400);

  for (const coord_t expected : {-40, -80}) {
    SendToPan(SMT::WHEEL, 50, -120);
    EXPECT_EQ(Translation(), (Point2d{expected, 0})) << "40 pixels a notch, horizontally";
  }
  // Three notches back ask for +120 from -80, which would be 40, and stop at 0.
  SendToPan(SMT::WHEEL, 50, 360);
  EXPECT_EQ(Translation(), (Point2d{0, 0}));

  // A strip narrower than its room stays at the left edge.
  MakeControl({"A", "B"});
  SendToPan(SMT::LBUTTON_DOWN, 100);
  // Asks for -100, and the wheel below for -40; neither may move the strip.
  SendToPan(SMT::MOVE, 0);
  SendToPan(SMT::LBUTTON_UP, 0);
  SendToPan(SMT::WHEEL, 50, -120);
  EXPECT_EQ(Translation(), (Point2d{0, 0}));
}

TEST_F(SimpleTabTest, ASelectionOutsideTheTabsShowsNoPage) {
  MakeControl({"One", "Two"});
  // With tabs 0 and 1, these are the first index past the end and the one before the start.
  for (const ssize_t s : {ssize_t{2}, ssize_t{-1}}) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      // Set directly on the strip's model, as no click lands on a tab that does not exist.
      Tabs().OnTabSelected(s);
    }
    EXPECT_TRUE(DrawnPages().empty()) << s;
  }
  // A null model yields a null control.
  EXPECT_FALSE(CreateSimpleTabCtrl(nullptr));
}

}  // namespace
}  // namespace orvo::test
