// The levels that later controls stand on, in a view of one child inside
// margins: the child made and kept by its node, the context that places it
// inside the owner's margins, and sizes ranged by the size caps.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ovControls/ChildViewMixin.h"
#include "ovControls/ChildViewSlot.h"
#include "ovControls/OvControlsModule.h"
#include "ovControls/ViewMixins.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/DGNode.h"
#include "ovObject/ThreadState.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {
namespace {

// A view of one child inside the margins (4, 2, 4, 2), suggesting 50 x 20.
class FramedView final
    : public ChildViewMixin2<
          RangesForSizeCapsMixin<ViewModelMixin2<BaseViewMixin<IObjectBaseMixin<FramedView>>, IViewModel>>> {
 public:
  explicit FramedView(ptr<IViewModel> model) : ChildViewMixin2(model) {}
  ~FramedView() override { CheckDestruction(); }

  // What the child's level and the child's context ask of the view.
  ptr<IView> CreateChildView() {
    ++made;
    if (input) input->ReadBarrier();
    return child;
  }
  IViewContext* MakeChildContext() { return new Context<FramedView>(AsView(), this); }
  coord_t GetLeftMargin() { return left; }
  coord_t GetTopMargin() { return 2; }
  coord_t GetRightMargin() { return 4; }
  coord_t GetBottomMargin() { return 2; }

  void Draw() {}
  bool OnMouseEvent(MouseEvent&) { return false; }
  coord_t GetSuggestedWidth() { return 50; }
  coord_t GetSuggestedHeight() { return 20; }
  void SetSuggestedWidth(coord_t) {}
  void SetSuggestedHeight(coord_t) {}
  ESizeCaps GetSizeCaps() { return caps; }
  VarSizePriority GetVarWidthPriority() { return 0; }
  VarSizePriority GetVarHeightPriority() { return 0; }

  bool ChildNodeCanEvict() { return child_.CanEvict(); }
  void EvictChildNode() { child_.Evict(); }

  ptr<IView> child;
  DGIndepNode* input = nullptr;  // read by CreateChildView when set
  coord_t left = 4;
  int made = 0;
  ESizeCaps caps = ESizeCaps::FixedWidthFixedHeight;
};

class ViewLevels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterOvControlsModule(); }
  void SetUp() override {
    root_ = TestView::Make("R", &log_, 200, 100);
    window_->SetRootView(root_->AsView(), {200, 100});
    framed_ = new FramedView(gen::InterfaceOf<IViewModel>(TestChoice::Make("m")));
    RegisterGcObject(framed_->AsIObject());
    child_ = TestView::Make("C", &log_);
    framed_->child = child_->AsView();
  }
  void TearDown() override { window_.reset(); }

  CSpace space_;
  CSpaceSwitch current_{&space_};
  Log log_;
  std::unique_ptr<TestWindow> window_ = std::make_unique<TestWindow>();
  TestView* root_ = nullptr;
  FramedView* framed_ = nullptr;
  TestView* child_ = nullptr;
};

TEST_F(ViewLevels, TheChildIsMadeWhenFirstNeededAndPlacedInsideTheMargins) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  root_->AddChild(framed_->AsView(), {10, 10, 100, 50});
  std::vector<std::string> visited;
  struct Collect final : IViewVisitor {
    std::vector<std::string>& out;
    explicit Collect(std::vector<std::string>& o) : out(o) {}
    void Visit(ptr<IView> v) override { out.push_back(Described(v)); }
  } collect(visited);
  framed_->AsView().VisitChildViews(collect);
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(framed_->made, 0);

  log_.clear();
  EXPECT_EQ(framed_->GetChildView().Object, child_);
  EXPECT_EQ(framed_->GetChildView().Object, child_);
  EXPECT_EQ(framed_->made, 1);
  EXPECT_EQ(log_, (Log{"C:OnLinkView"})) << "the owner is linked: the child is linked at once";
  framed_->AsView().VisitChildViews(collect);
  EXPECT_EQ(visited.size(), 1u);

  IViewContext* c = child_->GetContext();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->parentView.Object, framed_);
  EXPECT_EQ(c->GetAmbientWidth(), 100 - 8);
  EXPECT_EQ(c->GetAmbientHeight(), 50 - 4);
  EXPECT_EQ(c->ChildPosToParent({0, 0}), (Point2d{4, 2}));
  EXPECT_EQ(c->ParentPosToChild({4, 2}), (Point2d{0, 0}));
  // The window lies at (1000, 500) on the screen; the view at (10, 10).
  EXPECT_EQ(c->ClientPosToScreen({1, 1}), (Point2d{1015, 513}));
  EXPECT_EQ(c->ScreenPosToClient({1015, 513}), (Point2d{1, 1}));
  const struct {
    Point2d window;
    Point2d child;
    bool inside;
  } kPoints[] = {
      {{15, 13}, {1, 1}, true},    {{11, 11}, {-3, -1}, false},  // in the owner, in its margin
      {{105, 57}, {91, 45}, true}, {{106, 57}, {92, 45}, false},  // the child's last pixel, and beyond it
      {{150, 20}, {136, 8}, false},                                // outside the owner
  };
  for (const auto& p : kPoints) {
    const ViewPos v = c->WindowPosToClient(p.window);
    EXPECT_EQ(v.pos, p.child) << p.window.x;
    EXPECT_EQ(v.inside, p.inside) << p.window.x;
  }
}

TEST_F(ViewLevels, EvictingTheChildsNodeUnlinksTheChild) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  root_->AddChild(framed_->AsView(), {10, 10, 100, 50});
  framed_->GetChildView();
  window_->BeginEvent();
  EXPECT_FALSE(framed_->ChildNodeCanEvict()) << "a linked child keeps its node";
  log_.clear();
  framed_->EvictChildNode();
  EXPECT_EQ(log_, (Log{"C:OnUnlinkView"}));
  EXPECT_TRUE(framed_->ChildNodeCanEvict());
  EXPECT_FALSE(child_->IsLinked());
}

// An owner linked in the window whose child's node recalculates (an input
// that CreateChildView reads changed, and the left margin with it), then
// answers the child it holds or another one. The child it holds stays
// linked as it was, in its place inside the new margins; another one
// replaces it.
TEST_F(ViewLevels, ARecalculatedOwnerLinksOnlyAChildItDidNotHold) {
  const struct {
    const char* name;
    bool another;
    Log recalculated;  // what the views were told by the recalculation
    Log created;       // and at the next event
  } kCases[] = {
      {"the same child again", false, {}, {}},
      {"another child", true, {"C:OnUnlinkView", "D:OnLinkView"}, {"D:OnCreateView", "C:OnDestroyView"}},
  };
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    DGIndepNode input;
    auto* framed = new FramedView(gen::InterfaceOf<IViewModel>(TestChoice::Make("m")));
    RegisterGcObject(framed->AsIObject());
    TestView* first = TestView::Make("C", &log_);
    TestView* second = TestView::Make("D", &log_);
    framed->child = first->AsView();
    framed->input = &input;
    root_->AddChild(framed->AsView(), {10, 10, 100, 50});
    EXPECT_TRUE(SameView(framed->GetChildView(), first->AsView()));
    window_->BeginEvent();
    IViewContext* before = first->GetContext();

    framed->left = 6;
    if (c.another) framed->child = second->AsView();
    input.InvalidateDependents();
    log_.clear();
    const ptr<IView> now = framed->GetChildView();
    EXPECT_EQ(framed->made, 2);
    EXPECT_EQ(log_, c.recalculated);
    log_.clear();
    window_->BeginEvent();
    EXPECT_EQ(log_, c.created);
    ASSERT_TRUE(SameView(now, (c.another ? second : first)->AsView()));
    EXPECT_TRUE(now.IsLinked());
    if (!c.another) {
      EXPECT_EQ(now.GetContext(), before) << "the child keeps its context";
    }
    EXPECT_EQ(now.GetContext()->parentView.Object, framed);
    EXPECT_EQ(now.GetContext()->ChildPosToParent({0, 0}), (Point2d{6, 2})) << "placed inside the new margins";
    EXPECT_EQ(now.GetContext()->GetAmbientWidth(), 100 - 10);

    root_->RemoveChild(framed->AsView());
    window_->BeginEvent();
    if (!second->State().calledOnLinkView) second->AsView().SetContext(nullptr);
    input.Evict();
    EXPECT_EQ(trace.Text().find("Failure in "), std::string::npos) << trace.Text();
  }
}

// What every holder of a child view does when it replaces the child
// (ReplaceChildView) and when it lets go of it (DropChildView), over a holder
// H linked in the window whose contexts place the views it takes; L is a
// holder in no window.
TEST_F(ViewLevels, AReplacedOrDroppedChildLeavesItsWindowAndATakenOneIsPlaced) {
  enum class Held { Nothing, AInTheWindow, AInNoWindow };
  enum class Given { Nothing, A, BWithoutContext, BPlacedUnderL };
  const struct {
    const char* name;
    Held held;
    Given given;
    EChildContext give;
    bool changed;
    Log replaced;           // what the views were told by the replacement
    int contextsMade;
    const char* placedBy;   // the holder of the given view's context after it
    Log dropped;            // what the views were told when the slot let go
  } kCases[] = {
      {"the same view again", Held::AInTheWindow, Given::A, EChildContext::WhenMissing, false, {}, 0, "H",
       {"A:OnUnlinkView"}},
      {"another view, the one before in the window", Held::AInTheWindow, Given::BWithoutContext,
       EChildContext::WhenMissing, true, {"A:OnUnlinkView", "B:OnLinkView"}, 1, "H", {"B:OnUnlinkView"}},
      {"another view, the one before in no window", Held::AInNoWindow, Given::BWithoutContext,
       EChildContext::WhenMissing, true, {"B:OnLinkView"}, 1, "H", {"B:OnUnlinkView"}},
      {"a view placed before keeps its context", Held::AInTheWindow, Given::BPlacedUnderL,
       EChildContext::WhenMissing, true, {"A:OnUnlinkView"}, 0, "L", {}},
      {"nothing held before", Held::Nothing, Given::BWithoutContext, EChildContext::WhenMissing, true,
       {"B:OnLinkView"}, 1, "H", {"B:OnUnlinkView"}},
      {"nothing given", Held::AInTheWindow, Given::Nothing, EChildContext::WhenMissing, true, {"A:OnUnlinkView"},
       0, nullptr, {}},
      {"nothing held, nothing given", Held::Nothing, Given::Nothing, EChildContext::WhenMissing, false, {}, 0,
       nullptr, {}},
      {"placed when taken: the same linked view keeps its context", Held::AInTheWindow, Given::A,
       EChildContext::WhenTaken, false, {}, 0, "H", {"A:OnUnlinkView"}},
      {"placed when taken: a view placed before is placed anew", Held::AInTheWindow, Given::BPlacedUnderL,
       EChildContext::WhenTaken, true, {"A:OnUnlinkView", "B:OnLinkView"}, 1, "H", {"B:OnUnlinkView"}},
  };
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestView* h = TestView::Make("H", &log_);
  root_->AddChild(h, {0, 0, 100, 100});
  TestView* l = TestView::Make("L", &log_);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    TestView* a = TestView::Make("A", &log_);
    TestView* b = TestView::Make("B", &log_);
    const auto placeUnder = [](TestView* v, TestView* holder) {
      v->AsView().SetContext(new ChildContext(holder->AsView(), {0, 0, 10, 10}));
    };
    ptr<IView> slot;
    if (c.held != Held::Nothing) {
      placeUnder(a, c.held == Held::AInTheWindow ? h : l);
      slot = a->AsView();
    }
    if (c.given == Given::BPlacedUnderL) placeUnder(b, l);
    const ptr<IView> given = c.given == Given::Nothing ? ptr<IView>()
                             : c.given == Given::A     ? a->AsView()
                                                       : b->AsView();
    int made = 0;
    log_.clear();
    const bool changed = ReplaceChildView(
        slot, given,
        [&] {
          ++made;
          return new ChildContext(h->AsView(), {0, 0, 20, 20});
        },
        c.give);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(log_, c.replaced);
    EXPECT_EQ(made, c.contextsMade);
    EXPECT_TRUE(SameView(slot, given));
    if (c.placedBy) {
      ASSERT_NE(given.GetContext(), nullptr);
      EXPECT_EQ(given.GetContext()->parentView.Object, (std::string(c.placedBy) == "H" ? h : l));
    }

    log_.clear();
    DropChildView(slot);
    EXPECT_FALSE(slot);
    EXPECT_EQ(log_, c.dropped);
    DropChildView(slot);
    EXPECT_EQ(log_, c.dropped) << "an empty slot lets go of nothing";

    // Every view ends its life cycle, or never began it.
    for (TestView* v : {a, b}) {
      UnlinkViewFromItsWindow(v->AsView());
      if (!v->State().calledOnLinkView) v->AsView().SetContext(nullptr);
    }
    window_->BeginEvent();
    EXPECT_EQ(trace.Text().find("Failure in "), std::string::npos) << trace.Text();
  }
}

TEST_F(ViewLevels, TheOwnersDestructionDropsTheChildsNode) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  root_->AddChild(framed_->AsView(), {10, 10, 100, 50});
  framed_->GetChildView();
  window_->BeginEvent();
  log_.clear();
  root_->RemoveChild(framed_->AsView());
  window_->BeginEvent();
  EXPECT_EQ(log_, (Log{"C:OnUnlinkView", "C:OnDestroyView"}));
  EXPECT_TRUE(framed_->ChildNodeCanEvict());
  struct Count final : IViewVisitor {
    int n = 0;
    void Visit(ptr<IView>) override { ++n; }
  } count;
  framed_->AsView().VisitChildViews(count);
  EXPECT_EQ(count.n, 0);
}

TEST_F(ViewLevels, AChildOfAnOwnerWithoutAContextLiesNowhere) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  framed_->GetChildView();
  IViewContext* c = child_->GetContext();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->viewWindow, nullptr);
  EXPECT_EQ(c->GetAmbientWidth(), -8);
  EXPECT_EQ(c->ClientPosToScreen({1, 1}), (Point2d{5, 3}));
  EXPECT_FALSE(c->WindowPosToClient({5, 3}).inside);
  // A view given a context is freed silently only once linked and
  // destroyed, or without one.
  child_->AsView().SetContext(nullptr);
}

TEST_F(ViewLevels, SizeCapsRangeTheFreeAxesFromZeroToTheLargestSize) {
  const coord_t kMax = 2147483647.0;
  const struct {
    ESizeCaps caps;
    coord_t minW, maxW, minH, maxH;
  } kCases[] = {
      {ESizeCaps::FixedWidthFixedHeight, 50, 50, 20, 20},
      {ESizeCaps::FixedWidthVariableHeight, 50, 50, 0, kMax},
      {ESizeCaps::VariableWidthFixedHeight, 0, kMax, 20, 20},
      {ESizeCaps::VariableWidthVariableHeight, 0, kMax, 0, kMax},
      {ESizeCaps::RelatedWidthAndHeight, 0, kMax, 0, kMax},
  };
  const ptr<IView> v = framed_->AsView();
  for (const auto& c : kCases) {
    framed_->caps = c.caps;
    EXPECT_EQ(v.GetMinWidth(), c.minW) << static_cast<int>(c.caps);
    EXPECT_EQ(v.GetMaxWidth(), c.maxW) << static_cast<int>(c.caps);
    EXPECT_EQ(v.GetMinHeight(), c.minH) << static_cast<int>(c.caps);
    EXPECT_EQ(v.GetMaxHeight(), c.maxH) << static_cast<int>(c.caps);
  }
}

}  // namespace
}  // namespace orvo::test
