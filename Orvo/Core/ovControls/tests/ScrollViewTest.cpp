// The scroll view in a window without the window toolkit: the range its
// translation may take, which bars it shows and where, what its bars' model
// answers and asks, its sizes, and its parts made lazily and kept.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ovControls/StandardControls.h"
#include "ovControls/gen/CreateScrollView.h"
#include "ovControls/gen/CreateScrollViewFactory.h"
#include "ovControls/gen/CreateSimpleScrollView.h"
#include "ovControls/gen/MScrollViewFactory.h"
#include "ovControls/scrolling/ScrollBar.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/tests/ValueTestUtil.h"

namespace orvo::test {
namespace {

using BarPolicy = EScrollBarPolicy;

// Tests call Model, change the answers of the model it returns, and then call Show, which makes
// the scroll view and links it into the window. Changes after Show are used on purpose, to see the
// view follow its model or content.
class ScrollViewBehaviour : public WindowlessControlTest {
 protected:
  // A new model whose content is w x h; set its answers before Show.
  TestScrollModel* Model(coord_t w, coord_t h) {
    // The new content replaces content_, so checks on content_ concern the model made last.
    content_ = TestView::Make("content", &log_, w, h);
    return TestScrollModel::Make(content_->AsView(), &calls_);
  }
  // The scroll view of the model, 500 x 400 at (10, 10), linked.
  ScrollView& Show(TestScrollModel* m) {
    const ptr<IView> v = CreateScrollView(m->AsScrollModel());
    root_->AddChild(v, {10, 10, 500, 400});
    // Starting an event links the view just added, which it needs before its sizes and bars can be
    // asked for.
    window_->BeginEvent();
    // Drops requests logged while the view was set up, so that a test sees only those it causes
    // itself.
    calls_.clear();
    return *static_cast<ScrollView*>(v.Object);
  }

  // Set by Model, and null until then.
  TestView* content_ = nullptr;
  std::vector<TranslateCall> calls_;
};

// Content narrower than the view is placed by its justification and the stored translation is
// ignored: (500 - 300) * 0.5 = 100. Wider content may move from 500 - 800 = -300 to 0, and margins
// of 20 and 30 widen that to -330 to 20. NaN and minus infinity both give 0, so an infinite value
// is not clamped to the near limit of -300.
TEST_F(ScrollViewBehaviour, TheTranslationIsKeptInItsRangeOrJustified) {
  const coord_t kNaN = std::numeric_limits<coord_t>::quiet_NaN();
  const struct {
    const char* what;
    coord_t content;
    float64 just;
    MRangeMargins margins;
    EPanPolicy policy;
    std::vector<std::pair<coord_t, coord_t>> storedShown;
  } rows[] = {
      // The view is 500 wide (the content is 100 high: no vertical bar).
      {"narrower content, justified at the middle", 300, 0.5, {0, 0}, EPanPolicy::ChildSize, {{0, 100}, {-50, 100}, {70, 100}}},
      {"narrower content at the left", 300, 0, {0, 0}, EPanPolicy::ChildSize, {{-50, 0}, {70, 0}}},
      {"wider content", 800, 0.5, {0, 0}, EPanPolicy::ChildSize, {{50, 0}, {-400, -300}, {-120, -120}}},
      {"range margins", 800, 0, {20, 30}, EPanPolicy::ChildSize, {{100, 20}, {-1000, -330}, {-100, -100}}},
      {"ambient size", 800, 0, {20, 30}, EPanPolicy::AmbientSize, {{-100, 0}, {100, 0}}},
      {"not a number", 800, 0, {0, 0}, EPanPolicy::ChildSize, {{kNaN, 0}, {-HUGE_VAL, 0}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestScrollModel* m = Model(row.content, 100);
    m->horizJust = row.just;
    m->xMargins = row.margins;
    m->panPolicyX = row.policy;
    ScrollView& v = Show(m);
    // Content 100 high fits even in the 380 that a horizontal bar leaves, so the width stays 500
    // and the expected numbers hold.
    EXPECT_FALSE(v.HaveScrollBars().vert);
    for (const auto& [stored, shown] : row.storedShown) {
      // The same view is asked after each stored value, so the limit must be applied when the
      // translation is read; the stored value itself may lie outside the range.
      m->SetTranslateX(stored, -1, -1);
      EXPECT_EQ(v.GetConstrainedTranslateX(), shown) << stored;
      if (row.policy == EPanPolicy::ChildSize) {
        // Maps the content's origin to its parent, to show that the layout uses the limited
        // translation and not the stored one.
        EXPECT_EQ(content_->GetContext()->ChildPosToParent({0, 0}).x, shown) << "the content lies there";
      }
    }
    // Content that takes the ambient size has nothing to scroll on this axis, although its own
    // width of 800 exceeds the view.
    if (row.policy == EPanPolicy::AmbientSize) {
      EXPECT_FALSE(v.HaveScrollBars().horiz);
    }
    // The root view is shared by the rows, so each row takes its scroll view out again.
    root_->RemoveChild(v.AsView());
  }
}

// One bar can make the other necessary. Content of 510 x 390 needs a horizontal bar, which leaves
// 380 of the height, less than 390, so the vertical bar follows. Content of 490 x 410 goes the
// other way: the vertical bar leaves 480 of the width. A bar that is forced to show takes its 20
// in the same way, while an axis whose policy is Never or whose size is ambient shows none.
TEST_F(ScrollViewBehaviour, BarsAreShownByTheirPoliciesAndWhatTheOtherBarTakes) {
  const struct {
    const char* what;
    Point2d content;
    BarPolicy h, v;
    EPanPolicy panX, panY;
    ScrollBarsShown shown;
  } rows[] = {
      // The view is 500 x 400; a bar is 20 thick.
      {"just wider", {510, 100}, BarPolicy::AsNeeded, BarPolicy::AsNeeded, EPanPolicy::ChildSize, EPanPolicy::ChildSize, {true, false}},
      {"wider, and taller with the bar", {510, 390}, BarPolicy::AsNeeded, BarPolicy::AsNeeded, EPanPolicy::ChildSize, EPanPolicy::ChildSize, {true, true}},
      {"taller, and wider with the bar", {490, 410}, BarPolicy::AsNeeded, BarPolicy::AsNeeded, EPanPolicy::ChildSize, EPanPolicy::ChildSize, {true, true}},
      {"fits", {490, 390}, BarPolicy::AsNeeded, BarPolicy::AsNeeded, EPanPolicy::ChildSize, EPanPolicy::ChildSize, {false, false}},
      {"never horizontal", {800, 410}, BarPolicy::Never, BarPolicy::AsNeeded, EPanPolicy::ChildSize, EPanPolicy::ChildSize, {false, true}},
      {"always horizontal", {100, 390}, BarPolicy::Always, BarPolicy::AsNeeded, EPanPolicy::ChildSize, EPanPolicy::ChildSize, {true, true}},
      {"never vertical", {800, 800}, BarPolicy::AsNeeded, BarPolicy::Never, EPanPolicy::ChildSize, EPanPolicy::ChildSize, {true, false}},
      {"always vertical", {490, 100}, BarPolicy::AsNeeded, BarPolicy::Always, EPanPolicy::ChildSize, EPanPolicy::ChildSize, {true, true}},
      {"ambient width", {800, 100}, BarPolicy::AsNeeded, BarPolicy::AsNeeded, EPanPolicy::AmbientSize, EPanPolicy::ChildSize, {false, false}},
      {"ambient height", {510, 800}, BarPolicy::AsNeeded, BarPolicy::AsNeeded, EPanPolicy::ChildSize, EPanPolicy::AmbientSize, {true, false}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestScrollModel* m = Model(row.content.x, row.content.y);
    m->horizPolicy = row.h;
    m->vertPolicy = row.v;
    m->panPolicyX = row.panX;
    m->panPolicyY = row.panY;
    ScrollView& v = Show(m);
    EXPECT_EQ(v.HaveScrollBars(), row.shown);
    const SizeInfo& info = v.GetSizeInfo();
    // The size info carries a bar's view just when that bar is shown, so callers can test the
    // pointer.
    EXPECT_EQ(static_cast<bool>(info.horizBar), row.shown.horiz);
    EXPECT_EQ(static_cast<bool>(info.vertBar), row.shown.vert);
    // The space left for the content: 20 less on the axis across each bar shown.
    const coord_t cw = row.shown.vert ? 480 : 500, ch = row.shown.horiz ? 380 : 400;
    EXPECT_EQ(info.panRect, (Box2d{0, 0, cw, ch}));
    // A hidden bar keeps a rectangle at the edge with no thickness: without a horizontal bar this
    // is 500 or 480 wide, at 400, and 0 high. Neither bar reaches into the corner where both would
    // meet.
    EXPECT_EQ(info.horizBarRect, (Box2d{0, ch, cw, 400 - ch}));
    EXPECT_EQ(info.vertBarRect, (Box2d{cw, 0, 500 - cw, ch}));
    // The rectangles are not just computed: the pan view must have been given the size they state.
    EXPECT_EQ(v.GetPanView().GetAmbientViewWidth(), cw);
    EXPECT_EQ(v.GetPanView().GetAmbientViewHeight(), ch);
    if (info.horizBar) {
      EXPECT_EQ(info.horizBar.GetAmbientViewWidth(), cw);
      EXPECT_EQ(info.horizBar.GetContext()->ChildPosToParent({0, 0}), (Point2d{0, ch}));
    }
    root_->RemoveChild(v.AsView());
  }
}

TEST_F(ScrollViewBehaviour, TheBarsModelShowsTheContentAndAsksForTranslationsWithinIt) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestScrollModel* m = Model(800, 100);
  ScrollView& v = Show(m);
  const ptr<IScrollBarModel> bar = v.AsHorizScrollBarModel();
  m->SetTranslateX(-100, -1, -1);
  // Removes the starting translation that the test set itself, leaving only what the bar's model
  // asks for.
  calls_.clear();
  EXPECT_EQ(bar.RangeMin(), 0);
  EXPECT_EQ(bar.RangeMax(), 800);
  // Positions on the bar are translations with the sign turned: at -100 the view shows the content
  // from 100 to 100 + 500 = 600, out of 800.
  EXPECT_EQ(bar.PosMin(), 100);
  EXPECT_EQ(bar.PosMax(), 600);
  EXPECT_FALSE(bar.InvertAxis());
  EXPECT_TRUE(bar.AllowShowFullSizedThumb());

  using E = EScrollBarButtonEvent;
  const struct {
    coord_t from;
    E event;
    coord_t asked;
  } rows[] = {
      {-100, E::StepBack, -90},  {-100, E::StepForward, -110}, {-100, E::PageBack, 0},
      {-100, E::PageForward, -300}, {-300, E::StepForward, -300},  // at the end: the end again
      {0, E::PageBack, 0},       {0, E::StepBack, 0},
  };
  for (const auto& row : rows) {
    m->SetTranslateX(row.from, -1, -1);
    calls_.clear();
    // A step moves by 10, so forward from -100 asks for -110. Both page events from -100 run into
    // a limit and ask for 0 and -300.
    bar.OnScrollButtonEvent(row.event);
    // Exactly one request is expected even where the content is already at its limit: a step
    // forward at -300 asks for -300 again.
    EXPECT_EQ(calls_, (std::vector<TranslateCall>{{"m", 'x', row.asked, -1, -1}}))
        << row.from << " " << static_cast<int>(row.event);
  }
  calls_.clear();
  // The cast makes a value outside the four named events; it must fall through without a request.
  bar.OnScrollButtonEvent(static_cast<E>(7));
  EXPECT_TRUE(calls_.empty()) << "an unknown event is ignored";
  bar.OnDragScrollBar(150);
  bar.OnDragScrollBar(450);
  // The dragged position is negated and then limited: 150 becomes -150, while 450 would be -450
  // and is held at -300, the last translation that still fills the view.
  EXPECT_EQ(calls_, (std::vector<TranslateCall>{{"m", 'x', -150, -1, -1}, {"m", 'x', -300, -1, -1}}));
}

TEST_F(ScrollViewBehaviour, TheInnerPanViewIsUnlimitedAndStoresConstrainedTranslations) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestScrollModel* m = Model(800, 100);
  m->minSize = {50, 60};
  m->maxSize = {700, 700};
  ScrollView& v = Show(m);
  const ptr<IPanViewModel> pan = v.AsPanViewModel();
  // The model's limits of 50 x 60 and 700 x 700 are not passed on as limits of the pan view or the
  // scroll view, which may take any size; they act on the suggested size alone.
  EXPECT_EQ(pan.GetMinWidth(), 0);
  EXPECT_EQ(pan.GetMaxHeight(), DBL_MAX);
  EXPECT_EQ(v.GetMinWidth(), 0);
  EXPECT_EQ(v.GetMaxWidth(), DBL_MAX);
  // The content suggests 800, which is cut to 700; its height of 100 already lies between 60 and
  // 700.
  EXPECT_EQ(v.GetSuggestedWidth(), 700) << "the model's limits bound the suggested size";
  EXPECT_EQ(v.GetSuggestedHeight(), 100);
  // The pan view passes its own width and the child's along with the translation. The scroll view
  // limits -1000 to -300 and hands its model -1 for both sizes.
  pan.SetTranslateX(-1000, 500, 800);
  EXPECT_EQ(calls_, (std::vector<TranslateCall>{{"m", 'x', -300, -1, -1}}));
  EXPECT_EQ(pan.GetTranslateX(), -300);
  // The pan view asks for the child through the role, and the model hears
  // of the size it is given.
  EXPECT_EQ(static_cast<PanView*>(v.GetPanView().Object)->GetChild().Object, content_);
  v.AsView().SetSuggestedWidth(321);
  // The suggested size set on the scroll view is forwarded, so the model can store it.
  EXPECT_EQ(m->suggested.x, 321);
}

// Under AsNeeded the content, 900 high, does need a vertical bar in a view of 400, yet the
// suggested width remains 300: a suggestion cannot depend on the size the view happens to have.
// Always adds 20 to both sizes, since the policy is set for both axes.
TEST_F(ScrollViewBehaviour, TheVerticalBarCountsInTheSuggestedWidthOnlyWhenAlwaysShown) {
  for (const BarPolicy policy : {BarPolicy::AsNeeded, BarPolicy::Always, BarPolicy::Never}) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestScrollModel* m = Model(300, 900);
    m->vertPolicy = policy;
    m->horizPolicy = policy;
    ScrollView& v = Show(m);
    const coord_t bar = policy == BarPolicy::Always ? 20 : 0;
    EXPECT_EQ(v.GetSuggestedWidth(), 300 + bar) << static_cast<int>(policy);
    EXPECT_EQ(v.GetSuggestedHeight(), 900 + bar) << static_cast<int>(policy);
    root_->RemoveChild(v.AsView());
  }
}

TEST_F(ScrollViewBehaviour, BarsAreMadeWhenFirstNeededAndKeptWhileHidden) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestScrollModel* m = Model(300, 100);
  ScrollView& v = Show(m);
  struct Count final : IViewVisitor {
    int n = 0;
    void Visit(ptr<IView>) override { ++n; }
  };
  EXPECT_EQ(v.HaveScrollBars(), (ScrollBarsShown{false, false}));
  // These accessors report a bar already made and do not make one, so they can be used to check
  // that none was needed so far.
  EXPECT_FALSE(v.MadeHorizScrollBar());
  EXPECT_FALSE(v.MadeVertScrollBar());

  content_->SetWidth(800);
  // The content grew without a new event; asking for the bars is enough to bring the layout up to
  // date and make the horizontal one.
  EXPECT_EQ(v.HaveScrollBars(), (ScrollBarsShown{true, false}));
  const ptr<IView> bar = v.MadeHorizScrollBar();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(bar.IsLinked());
  content_->SetWidth(300);
  EXPECT_EQ(v.HaveScrollBars(), (ScrollBarsShown{false, false}));
  // The layout drops the hidden bar while the accessor below still returns the same view, so
  // showing it again needs no new one.
  EXPECT_FALSE(v.GetSizeInfo().horizBar);
  EXPECT_EQ(v.MadeHorizScrollBar().Object, bar.Object) << "kept";
  EXPECT_TRUE(bar.IsLinked());
  Count children;
  v.AsView().VisitChildViews(children);
  // The hidden bar is still visited as a child, which keeps it linked. The vertical bar was not
  // needed at any point and adds nothing to the count.
  EXPECT_EQ(children.n, 2) << "the hidden bar and the pan view";

  // Destroyed with the scroll view.
  root_->RemoveChild(v.AsView());
  // Removing the scroll view unlinks its bar at once, but the bar's OnDestroyView is expected only
  // after the next event has begun.
  EXPECT_FALSE(bar.IsLinked());
  window_->BeginEvent();
  EXPECT_TRUE(static_cast<ScrollBar*>(bar.Object)->Lifecycle().calledOnDestroyView);
}

TEST_F(ScrollViewBehaviour, HitTestsReachThePanViewAndTheBarsInTheirRectangles) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestScrollModel* m = Model(800, 800);
  ScrollView& v = Show(m);
  struct Hits final : IHitTestViewVisitor {
    std::vector<std::pair<const void*, Point2d>> seen;
    // Keeps the order of the visits as well as the points, so the rows also require a parent to be
    // reported before its children.
    void Visit(ptr<IView> view, const Point2d& p) override { seen.emplace_back(view.Object, p); }
  };
  // With both bars shown the pan view covers 480 x 380. The point (100, 390) thus lies 10 into the
  // horizontal bar and (490, 100) lies 10 into the vertical one, while (490, 390) is past both and
  // reaches the scroll view alone.
  const SizeInfo info = v.GetSizeInfo();
  ASSERT_TRUE(info.horizBar && info.vertBar);
  const struct {
    Point2d at;
    std::vector<std::pair<const void*, Point2d>> seen;
  } rows[] = {
      {{100, 100}, {{&v, {100, 100}}, {v.GetPanView().Object, {100, 100}}, {content_, {100, 100}}}},
      {{100, 390}, {{&v, {100, 390}}, {info.horizBar.Object, {100, 10}}}},
      {{490, 100}, {{&v, {490, 100}}, {info.vertBar.Object, {10, 100}}}},
      {{490, 390}, {{&v, {490, 390}}}},  // the corner
  };
  for (const auto& row : rows) {
    Hits hits;
    v.AsView().HitTest(hits, row.at);
    EXPECT_EQ(hits.seen, row.seen) << row.at.x << ", " << row.at.y;
  }
  MouseEvent e;
  // The scroll view must leave the event unhandled, or it would take input meant for its children.
  EXPECT_FALSE(v.AsView().OnMouseEvent(e)) << "input is the pan view's and the bars'";
}

// A page 1000 high in a scroll view 280 x 180, and in the page a scroll
// view 200 x 100 of its own: the wheel moves the innermost scroll view
// under the pointer that it can move, and turns a scroll view over its bar
// as over its content.
TEST_F(ScrollViewBehaviour, TheWheelMovesTheInnermostScrollViewThatItCanMove) {
  const struct {
    const char* what;
    coord_t innerContent;  // the inner view's content's height
    Point2i at;            // in the window
    coord_t inner, outer;  // the translations after a notch down
  } rows[] = {
      {"over content that fits in the inner view", 100, {60, 60}, 0, -40},
      {"over content that the inner view scrolls", 300, {60, 60}, -40, 0},
      {"over the page beside the inner view", 300, {250, 60}, 0, -40},
      {"over the outer view's bar", 300, {280, 100}, 0, -40},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestScrollModel* inner = TestScrollModel::Make(TestView::Make("inner", &log_, 200, row.innerContent)->AsView());
    TestView* page = TestView::Make("page", &log_, 260, 1000);
    page->AddChild(CreateScrollView(inner->AsScrollModel()), {10, 10, 200, 100});
    TestScrollModel* outer = TestScrollModel::Make(page->AsView());
    const ptr<IView> view = CreateScrollView(outer->AsScrollModel());
    root_->AddChild(view, {10, 10, 280, 180});
    // Links both scroll views before the input arrives, so the window can find them under the
    // pointer.
    window_->BeginEvent();
    PointerInput wheel;
    wheel.type = EMouseEventType::WHEEL;
    wheel.pos = row.at;
    // One wheel notch is 120 and a negative value turns it down, which moves the content up by 40.
    wheel.zDelta = -120;
    // The input goes in at the window, so the test covers the whole way from the hit test to the
    // view that takes the wheel.
    window_->OnPointerInput(wheel);
    EXPECT_EQ(inner->GetTranslateY(), row.inner);
    // One of the two translations stays 0 in each row: a notch is used up by one view and is not
    // shared with the other.
    EXPECT_EQ(outer->GetTranslateY(), row.outer);
    root_->RemoveChild(view);
  }
}

TEST_F(ScrollViewBehaviour, TheFactoryMakesScrollViewsOnlyForTheScrollModel) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IViewFactory> f = CreateScrollViewFactory(MakeStandardScrollViewLook());
  TestScrollModel* m = Model(10, 10);
  // The same model is offered under another interface; the factory decides by the interface asked
  // for, not by what the object could do.
  EXPECT_FALSE(f.CreateView(&IPanViewModel::GetReflectedInterface(), m->AsScrollModel()));
  EXPECT_TRUE(f.CreateView(&IScrollViewModel::GetReflectedInterface(), m->AsScrollModel()));
  // A simple scroll view wraps a view in the registry's scroll view.
  const ptr<IView> simple = CreateSimpleScrollView(content_->AsView());
  ASSERT_TRUE(simple);
  auto& sv = *static_cast<ScrollView*>(simple.Object);
  // The wrapper hands out the very view it was given, not a new one.
  EXPECT_EQ(sv.Model().CreateView().Object, content_);
  // The wheel's default moves 40 down the page and nothing sideways.
  EXPECT_EQ(sv.Model().GetMouseWheelTranslationPerClick(), (Point2d{0, 40}));
  EXPECT_EQ(sv.Model().GetHorizScrollBarPolicy(), BarPolicy::AsNeeded);

  // The factory's look, printed and stored behind the module's version.
  ScrollViewFactory look;
  look.Params = MakeStandardScrollViewLook();
  EXPECT_EQ(Printed(look), "ScrollViewFactory(" + Printed(look.Params) + ")");
  const Bytes b = Serialised(look);
  // The stored form is one zero byte followed by the look's own bytes, so a change to either shows
  // up here.
  EXPECT_EQ(b, Concat({Hex("00"), Serialised(look.Params)}));
  // Reading the bytes back must give an equal factory, which covers the reader as well as the
  // writer.
  EXPECT_EQ(ReadBack<ScrollViewFactory>(b), look);
}

}  // namespace
}  // namespace orvo::test
