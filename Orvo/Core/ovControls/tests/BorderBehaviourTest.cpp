// The bordered control in a window without the window toolkit: its child
// made when first needed and placed inside the margins, sizes and hits
// through the child, keys, a border without a child, the child's context,
// and the group box's and the panel's border models over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "guitest/GuiTest.h"
#include "ovControls/OvControlsModule.h"
#include "ovControls/StandardControls.h"
#include "ovControls/basic/BorderCtrl.h"
#include "ovControls/basic/GroupBox.h"
#include "ovControls/gen/CreateBorderCtrl.h"
#include "ovControls/gen/CreateBorderCtrlFactory.h"
#include "ovControls/gen/CreateSimpleGroupBox.h"
#include "ovControls/gen/MGroupBoxFactory.h"
#include "ovControls/tests/ButtonTestModels.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovObject/tests/ValueTestUtil.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {
namespace {

// Before anything lays out text.
const bool kBorderFonts = (guitest::UseTestFonts(), true);

// Collects the views a hit test reports.
struct HitCollector final : IHitTestViewVisitor {
  struct Hit {
    const void* view;
    Point2d pos;
  };
  std::vector<Hit> hits;
  void Visit(ptr<IView> view, const Point2d& pos) override { hits.push_back({view.Object, pos}); }
};

// Counts the children a view visits.
struct ChildCounter final : IViewVisitor {
  int n = 0;
  void Visit(ptr<IView>) override { ++n; }
};

class BorderBehaviour : public WindowlessControlTest {
 protected:

  // A bordered control of margins (4, 2, 4, 2) around a child of 100 x 20.
  ptr<IView> Bordered() {
    model_ = TestBorder::Make(MMargins{4, 2, 4, 2});
    child_ = TestView::Make("C", &log_, 100, 20);
    model_->child = child_->AsView();
    return CreateUBorderCtrl(model_->AsUBorder());
  }
  static UBorderCtrl& Border(ptr<IView> v) { return *static_cast<UBorderCtrl*>(v.Object); }

  TestBorder* model_ = nullptr;
  TestView* child_ = nullptr;
};

TEST_F(BorderBehaviour, TheChildSitsInsideTheMarginsAndSizesTheBorder) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> v = Bordered();
  // Nothing made until something needs the child; a visit makes nothing.
  ChildCounter count;
  v.VisitChildViews(count);
  EXPECT_EQ(count.n, 0);
  EXPECT_EQ(model_->childrenMade, 0);

  EXPECT_EQ(v.GetSuggestedWidth(), 108);
  EXPECT_EQ(v.GetSuggestedHeight(), 24);
  EXPECT_EQ(v.GetMinWidth(), 108);
  EXPECT_EQ(v.GetMaxHeight(), 24);
  EXPECT_EQ(model_->childrenMade, 1);
  v.VisitChildViews(count);
  EXPECT_EQ(count.n, 1);

  // Margins are asked anew at every call.
  model_->margins = MMargins{10, 0, 0, 0};
  EXPECT_EQ(v.GetSuggestedWidth(), 110);
  model_->margins = MMargins{4, 2, 4, 2};

  root_->AddChild(v, {10, 10, 150, 60});
  window_->BeginEvent();
  IViewContext* c = child_->GetContext();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->parentView.Object, v.Object);
  EXPECT_EQ(c->GetAmbientWidth(), 150 - 8);
  EXPECT_EQ(c->GetAmbientHeight(), 60 - 4);
  EXPECT_EQ(c->ChildPosToParent({0, 0}), (Point2d{4, 2}));
  EXPECT_EQ(c->ParentPosToChild({4, 2}), (Point2d{0, 0}));
  EXPECT_TRUE(child_->IsLinked());

  // Inside only in the child's box, though the border holds the point.
  const struct {
    Point2d window;
    bool inside;
  } kPoints[] = {{{14, 12}, true}, {{13, 12}, false}, {{14, 11}, false}, {{155, 67}, true}, {{156, 67}, false},
                 {{155, 68}, false}};
  for (const auto& p : kPoints) {
    EXPECT_TRUE(v.GetContext()->WindowPosToClient(p.window).inside);
    EXPECT_EQ(c->WindowPosToClient(p.window).inside, p.inside) << p.window.x << "," << p.window.y;
  }
  root_->RemoveChild(v);
  window_->BeginEvent();
}

TEST_F(BorderBehaviour, OnlyTheChildsBoxIsHitAndTheChildTakesTheKeys) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> v = Bordered();
  root_->AddChild(v, {10, 10, 108, 24});
  window_->BeginEvent();
  const struct {
    Point2d at;
    bool hit;
  } kCases[] = {{{0, 0}, false}, {{3, 12}, false}, {{4, 2}, true}, {{50, 12}, true}, {{103, 21}, true},
                {{104, 12}, false}, {{50, 22}, false}, {{107, 23}, false}};
  for (const auto& k : kCases) {
    HitCollector hits;
    v.HitTest(hits, k.at);
    if (!k.hit) {
      EXPECT_TRUE(hits.hits.empty()) << k.at.x << "," << k.at.y;
      continue;
    }
    ASSERT_EQ(hits.hits.size(), 1u) << k.at.x << "," << k.at.y;
    EXPECT_EQ(hits.hits[0].view, child_);
    EXPECT_EQ(hits.hits[0].pos, (Point2d{k.at.x - 4, k.at.y - 2}));
  }

  MouseEvent e;
  e.type = EMouseEventType::LBUTTON_DOWN;
  e.isMouseInView = true;
  EXPECT_FALSE(v.OnMouseEvent(e));
  child_->onKey = [](TestView&, const WindowsKeyEvent&) { return true; };
  log_.clear();
  EXPECT_TRUE(v.OnKey(WindowsKeyEvent{}));
  EXPECT_EQ(log_.size(), 1u);
  root_->RemoveChild(v);
  window_->BeginEvent();
}

TEST_F(BorderBehaviour, ABorderWithoutAChildIsItsMarginsAlone) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestBorder* m = TestBorder::Make(MMargins{4, 2, 5, 3});
  const ptr<IView> v = CreateUBorderCtrl(m->AsUBorder());
  EXPECT_EQ(v.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
  EXPECT_EQ(v.GetSuggestedWidth(), 9);
  EXPECT_EQ(v.GetMaxHeight(), 5);
  EXPECT_EQ(v.GetVarWidthPriority(), 0);
  EXPECT_FALSE(v.OnKey(WindowsKeyEvent{}));
  HitCollector hits;
  v.HitTest(hits, {6, 6});
  EXPECT_TRUE(hits.hits.empty());

  // A child of free size: its range grows by the margins.
  TestView* free = TestView::Make("F", nullptr, 30, 10);
  m->child = free->AsView();
  Border(v).ChildNodeForTesting().Invalidate();
  EXPECT_EQ(v.GetMaxWidth(), 39);
  // A view given a context is freed silently only once linked and
  // destroyed, or without one.
  free->AsView().SetContext(nullptr);
}

TEST_F(BorderBehaviour, AChildOfABorderWithoutAContextHasNoRoomAndLiesNowhere) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> v = Bordered();
  ASSERT_EQ(v.GetSuggestedWidth(), 108);
  IViewContext* c = child_->GetContext();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetAmbientWidth(), 0);
  EXPECT_EQ(c->GetAmbientHeight(), 0);
  EXPECT_EQ(c->ClientPosToScreen({3, 4}), (Point2d{3, 4}));
  EXPECT_EQ(c->ScreenPosToClient({3, 4}), (Point2d{3, 4}));
  const ViewPos p = c->WindowPosToClient({5, 5});
  EXPECT_EQ(p.pos, (Point2d{5, 5}));
  EXPECT_FALSE(p.inside);
  EXPECT_EQ(c->ChildPosToParent({0, 0}), (Point2d{4, 2}));
  child_->AsView().SetContext(nullptr);
}

// The child's node goes when the child may go; evicting it unlinks a child
// still in a window, and the next need makes the child again with a new
// context.
TEST_F(BorderBehaviour, EvictingTheChildsNodeUnlinksTheChild) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> v = Bordered();
  root_->AddChild(v, {10, 10, 108, 24});
  window_->BeginEvent();
  (void)v.GetSuggestedWidth();
  ASSERT_TRUE(child_->IsLinked());
  EXPECT_FALSE(Border(v).ChildNodeForTesting().CanEvict());
  log_.clear();
  Border(v).ChildNodeForTesting().Evict();
  EXPECT_FALSE(child_->IsLinked());
  EXPECT_EQ(log_, (Log{"C:OnUnlinkView"}));
  ChildCounter count;
  v.VisitChildViews(count);
  EXPECT_EQ(count.n, 0);

  TestView* again = TestView::Make("D", &log_, 50, 20);
  model_->child = again->AsView();
  EXPECT_EQ(v.GetSuggestedWidth(), 58);
  EXPECT_TRUE(again->IsLinked());
  EXPECT_EQ(model_->childrenMade, 2);
  root_->RemoveChild(v);
  window_->BeginEvent();
  EXPECT_FALSE(again->IsLinked());
  EXPECT_EQ(model_->calls, (std::vector<std::string>{"OnLinkViewModel", "OnCreateViewModel", "OnUnlinkViewModel",
                                                    "OnDestroyViewModel"}));
}

// The group box's border model: the child is the application model's, the
// margins leave room for the label above the frame.
TEST_F(BorderBehaviour, AGroupBoxsMarginsLeaveTheLabelsHeightAbove) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const MGroupBoxFactory look = MakeStandardGroupBoxLook();
  const Box2i label = TextLayout::Create(look.Font, "Group", 5).GetPixelExtents();
  TestView* inner = TestView::Make("I", &log_, 100, 20);
  const ptr<IView> v = CreateSimpleGroupBox(inner->AsView(), "Group");
  EXPECT_EQ(v.GetSuggestedWidth(), 100 + (4 + 2) + (4 + 2));
  EXPECT_EQ(v.GetSuggestedHeight(), 20 + (label.h + 2) + (2 + 2)) << "the label's height and no extra 2 above";
  root_->AddChild(v, {0, 0, 200, 80});
  window_->BeginEvent();
  EXPECT_EQ(inner->GetContext()->ChildPosToParent({0, 0}), (Point2d{6, label.h + 2.0}));

  // The label is the model's: the same child at every call.
  auto& model = *static_cast<GroupBox_UBorderCtrlModel*>(Border(v).Model().Object);
  EXPECT_EQ(model.CreateChildView().Object, inner);
  EXPECT_EQ(model.CreateChildView().Object, inner);
  root_->RemoveChild(v);
  window_->BeginEvent();
}

// A live panel keeps its border model, which keeps the factory that made it,
// after another factory took the name.
TEST_F(BorderBehaviour, APanelKeepsItsFactoryAliveAfterTheNameIsTaken) {
  ptr<IView> panel;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    panel = CreateBorderCtrl(TestBorder::Make(MMargins{1, 1, 1, 1})->AsBorder());
    ASSERT_TRUE(panel);
    registry_.Register("BorderCtrl", CreateBorderCtrlFactory(MBorderCtrlFactory{}));
  }
  space_.AddGcRoot(AsIObject(panel));
  space_.SynchronousGc();
  auto& model = *static_cast<UBorderCtrlModel*>(Border(panel).Model().Object);
  EXPECT_NE(static_cast<void*>(&model.GetFactory()), registry_.GetFactory("BorderCtrl").Object);
  EXPECT_EQ(Printed(model.GetFactory().GetModel()), "BorderCtrlFactory(MBorderCtrlFactory())");
  EXPECT_EQ(model.GetLeftMargin(), 1);
  space_.RemoveGcRoot(AsIObject(panel));
}

}  // namespace
}  // namespace orvo::test
