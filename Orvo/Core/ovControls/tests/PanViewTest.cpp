// The pan view in a window without the window toolkit (a window core that
// records what its toolkit was asked): where it places its child, its
// sizes, its drags and wheel turns, panning rectangles into sight, and the
// translation mixins of its models.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ovControls/gen/CreatePanView.h"
#include "ovControls/scrolling/PanView.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpaceLock.h"

namespace orvo::test {
namespace {

using PanMouseType = EMouseEventType;

// Keeps two records: log_ for what the views are told, and calls_ for the translations a model is
// asked to set. An entry such as {"m", 'x', -80, 300, 800} reads as model, axis, new translation,
// the ambient size and the child's size along that axis.
class PanViewBehaviour : public WindowlessControlTest {
 protected:
  // A pan view at (10, 10, 300, 200) over a new model whose child is a
  // content view of 800 x 600; the window's pending work is done.
  PanView& Linked(TestPanModel*& model, const Box2d& rect = {10, 10, 300, 200}) {
    content_ = TestView::Make("content", &log_, 800, 600);
    model = TestPanModel::Make(content_->AsView(), &calls_);
    const ptr<IView> v = CreatePanView(model->AsPanModel());
    root_->AddChild(v, rect);
    static_cast<PanView*>(v.Object)->GetChild();
    window_->BeginEvent();
    // Drops whatever was set while the view was being linked, so the tests compare only the calls
    // they cause themselves.
    calls_.clear();
    return *static_cast<PanView*>(v.Object);
  }
  // The capture is empty by default, which stands for no view holding the mouse. The moves and
  // releases of a drag have to pass the pan view itself.
  static MouseEvent Event(PanMouseType type, const Point2d& pos, ptr<IView> capture = {}, bool inView = true) {
    MouseEvent e;
    e.type = type;
    e.pos = pos;
    e.isMouseInView = inView;
    e.captureView = capture;
    return e;
  }

  // Replaced by each call of Linked, so in a loop over rows it refers to the content of the
  // current row.
  TestView* content_ = nullptr;
  std::vector<TranslateCall> calls_;
};

// From the left the offset is the translation itself. From the right it is the pan view's width
// less the child's width less the translation: 300 - 800 - 30 = -530. Under ambient size the child
// is 300 wide too, which leaves -30; under a specified size the 100 takes the place of the 300.
TEST_F(PanViewBehaviour, PlacesTheChildByPolicyAndTheSideTheTranslationIsMeasuredFrom) {
  // A translation that is not finite must count as 0, or it would spread into each position
  // computed from it.
  const coord_t kNaN = std::numeric_limits<coord_t>::quiet_NaN();
  const struct {
    const char* what;
    EPanPolicy policy;
    bool fromLeft;
    coord_t tx;
    coord_t ambient, offset;
  } rows[] = {
      // The view is 300 wide, the child suggests 800, the model specifies 100.
      {"child size, from the left", EPanPolicy::ChildSize, true, -50, 800, -50},
      {"ambient size, from the left", EPanPolicy::AmbientSize, true, 20, 300, 20},
      {"ambient size, from the right", EPanPolicy::AmbientSize, false, 30, 300, -30},
      {"child size, from the right", EPanPolicy::ChildSize, false, 30, 800, 300 - 800 - 30},
      {"max, from the right", EPanPolicy::Max, false, 30, 800, 300 - 800 - 30},
      {"specified, from the right", EPanPolicy::SpecifiedSize, false, 30, 100, 100 - 800 - 30},
      {"a translation that is not a number", EPanPolicy::ChildSize, true, kNaN, 800, 0},
      {"an infinite translation", EPanPolicy::AmbientSize, false, -HUGE_VAL, 300, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestPanModel* m;
    PanView& pan = Linked(m);
    m->policyX = row.policy;
    m->fromLeft = row.fromLeft;
    // The two sizes of -1 do not enter the expected offsets, which follow from the view's 300 and
    // the child's 800.
    m->SetTranslateX(row.tx, -1, -1);
    // The context the pan view gives its child. It converts positions between the two, and the
    // checks below cannot go on without it.
    IViewContext* c = content_->GetContext();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetAmbientWidth(), row.ambient);
    EXPECT_EQ(c->ChildPosToParent({0, 0}).x, row.offset);
    // The reverse conversion has to undo the one above: the point where the child starts in the
    // parent is 0 in the child.
    EXPECT_EQ(c->ParentPosToChild({row.offset, 0}).x, 0);
    // The window lies at (1000, 500) on the screen; the view at (10, 10).
    EXPECT_EQ(c->ClientPosToScreen({0, 0}), (Point2d{1010 + row.offset, 510}));
    // Each row links a pan view of its own; taking it out again keeps the views of earlier rows
    // from piling up under the root.
    root_->RemoveChild(pan.AsView());
  }
}

// A window point loses the view's corner and then the translation: (10, 10) - (10, 10) - (-50,
// -20) = (50, 20). The position is converted even when the point is outside, and only the flag
// tells the two cases apart.
TEST_F(PanViewBehaviour, APointOfTheWindowLiesInTheChildOnlyInsideThePanViewAndTheChild) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestPanModel* m;
  // The view covers 10 to 289 across and 10 to 189 down, so column 290 is the first one past its
  // right edge.
  Linked(m, {10, 10, 280, 180});
  m->SetTranslateX(-50, -1, -1);
  m->SetTranslateY(-20, -1, -1);
  IViewContext* c = content_->GetContext();
  const struct {
    Point2d window, child;
    bool inside;
  } points[] = {
      {{10, 10}, {50, 20}, true},      // the pan view's first pixel
      {{289, 189}, {329, 199}, true},  // its last
      {{290, 100}, {330, 110}, false}, // right of it: still in the child, not in the view
      {{5, 5}, {45, 15}, false},
  };
  for (const auto& p : points) {
    const ViewPos v = c->WindowPosToClient(p.window);
    EXPECT_EQ(v.pos, p.child) << p.window.x;
    EXPECT_EQ(v.inside, p.inside) << p.window.x;
  }
}

// The minimum is applied first and the maximum last. The child's 800 under the limits 300 and 200
// therefore ends at 200, and a minimum of 900 raises it to 900. A specified size bypasses both
// limits: 100 stays 100 below a minimum of 300.
TEST_F(PanViewBehaviour, SuggestsItsSizeWithinTheModelsLimits) {
  const struct {
    const char* what;
    EPanPolicy policy;
    Point2d min, max;
    bool child;
    coord_t width;
  } rows[] = {
      {"the child's size", EPanPolicy::ChildSize, {0, 0}, {1000, 1000}, true, 800},
      {"raised to the minimum", EPanPolicy::AmbientSize, {900, 0}, {1000, 1000}, true, 900},
      {"the maximum wins over the minimum", EPanPolicy::ChildSize, {300, 0}, {200, 1000}, true, 200},
      {"the maximum wins under ambient size", EPanPolicy::AmbientSize, {300, 0}, {200, 1000}, true, 200},
      {"the maximum wins under max", EPanPolicy::Max, {300, 0}, {200, 1000}, true, 200},
      {"specified, whatever the limits", EPanPolicy::SpecifiedSize, {300, 0}, {200, 1000}, true, 100},
      {"no child: the minimum", EPanPolicy::ChildSize, {300, 0}, {200, 1000}, false, 300},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestPanModel* m;
    PanView& pan = Linked(m);
    m->policyX = row.policy;
    m->minSize = row.min;
    m->maxSize = row.max;
    // Taken away after linking, so the view has to follow the change in its model and not the
    // child it started with.
    if (!row.child) m->SetChild(nullptr);
    EXPECT_EQ(pan.GetSuggestedWidth(), row.width);
    // The limits of the height are 0 and 1000 in all the rows, so the child's 600 passes unchanged
    // and a missing child leaves 0.
    EXPECT_EQ(pan.GetSuggestedHeight(), row.child ? 600 : 0);
    // The limits are reported as the model gives them, even where the minimum of 300 exceeds the
    // maximum of 200.
    EXPECT_EQ(pan.GetMinWidth(), row.min.x);
    EXPECT_EQ(pan.GetMaxWidth(), row.max.x);
    root_->RemoveChild(pan.AsView());
  }
}

// Sizes that depend on the space around the view, ambient and max, ask for it with priority 200, a
// specified size with 100 and the child's size with 0. The policy changes under one and the same
// view, so the answer has to be worked out at each call.
TEST_F(PanViewBehaviour, TheVariableSizePriorityFollowsThePolicy) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestPanModel* m;
  PanView& pan = Linked(m);
  const struct {
    EPanPolicy policy;
    VarSizePriority priority;
  } rows[] = {{EPanPolicy::AmbientSize, 200}, {EPanPolicy::Max, 200}, {EPanPolicy::SpecifiedSize, 100},
              {EPanPolicy::ChildSize, 0}};
  for (const auto& row : rows) {
    m->policyX = row.policy;
    m->policyY = row.policy;
    EXPECT_EQ(pan.GetVarWidthPriority(), row.priority) << static_cast<int>(row.policy);
    EXPECT_EQ(pan.GetVarHeightPriority(), row.priority) << static_cast<int>(row.policy);
  }
  EXPECT_EQ(pan.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight) << "the child's";
  // With a child this policy gave 200, so the 0 expected below comes from the missing child and
  // not from the policy.
  m->policyX = EPanPolicy::AmbientSize;
  m->SetChild(nullptr);
  EXPECT_EQ(pan.GetVarWidthPriority(), 0);
  EXPECT_EQ(pan.GetSizeCaps(), ESizeCaps::VariableWidthVariableHeight);
}

// The anchor is the translation less the point pressed: -50 - 100 = -150 and -10 - 40 = -50. Each
// later position is added to it, so a move to (70, 45) gives -80 and -5. Working from the anchor
// and not from the previous move keeps errors from adding up.
TEST_F(PanViewBehaviour, ADragMovesTheChildFromTheAnchorAndShowsTheHand) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestPanModel* m;
  PanView& pan = Linked(m);
  const ptr<IView> v = pan.AsView();
  m->SetTranslateX(-50, -1, -1);
  m->SetTranslateY(-10, -1, -1);
  // Setting the starting translation is recorded too, and would otherwise precede the calls of the
  // drag.
  calls_.clear();

  MouseEvent down = Event(PanMouseType::LBUTTON_DOWN, {100, 40});
  EXPECT_TRUE(v.OnMouseEvent(down));
  EXPECT_TRUE(pan.GetIsMouseCaptured());
  EXPECT_TRUE(window_->captured);
  EXPECT_EQ(pan.GetDragAnchor(), (Point2d{-150, -50}));
  EXPECT_TRUE(down.cursorSet);
  EXPECT_EQ(down.cursor, EViewCursor::Hand);

  MouseEvent move = Event(PanMouseType::MOVE, {70, 45}, v);
  move.SetCursor(EViewCursor::IBeam, false);  // a view offered the event before chose another
  EXPECT_TRUE(v.OnMouseEvent(move));
  EXPECT_EQ(move.cursor, EViewCursor::Hand) << "forced while captured";
  EXPECT_EQ(calls_, (std::vector<TranslateCall>{{"m", 'x', -80, 300, 800}, {"m", 'y', -5, 200, 600}}));

  // The capture ends with the release, so the hand is no longer forced and the event is left
  // without a cursor.
  MouseEvent up = Event(PanMouseType::LBUTTON_UP, {70, 45}, v);
  EXPECT_TRUE(v.OnMouseEvent(up));
  EXPECT_FALSE(pan.GetIsMouseCaptured());
  EXPECT_FALSE(window_->captured);
  EXPECT_FALSE(up.cursorSet);
  EXPECT_EQ(calls_.size(), 2u) << "released where the last move was: no pan again";

  // A release without a move before it is the drag's last move.
  calls_.clear();
  // Pressed at (70, 45) with the translation at (-80, -5), which gives the anchor (-150, -50) once
  // more. The release at (100, 40) then pans to (-50, -10) without any move in between.
  MouseEvent press = Event(PanMouseType::LBUTTON_DOWN, {70, 45});
  v.OnMouseEvent(press);
  MouseEvent release = Event(PanMouseType::LBUTTON_UP, {100, 40}, v);
  EXPECT_TRUE(v.OnMouseEvent(release));
  EXPECT_FALSE(pan.GetIsMouseCaptured());
  EXPECT_EQ(calls_, (std::vector<TranslateCall>{{"m", 'x', -50, 300, 800}, {"m", 'y', -10, 200, 600}}));

  // Only the axes that may be dragged move.
  m->dragY = false;
  calls_.clear();
  MouseEvent again = Event(PanMouseType::LBUTTON_DOWN, {0, 0});
  v.OnMouseEvent(again);
  // Moves along both axes, so that a vertical call would appear if the model's ban on dragging
  // that way were ignored.
  MouseEvent sideways = Event(PanMouseType::MOVE, {10, 10}, v);
  v.OnMouseEvent(sideways);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].axis, 'x');

  // A capture lost while dragging ends the drag and is taken.
  MouseEvent lost = Event(PanMouseType::LOSE_CAPTURE, {10, 10}, v);
  EXPECT_TRUE(v.OnMouseEvent(lost));
  EXPECT_FALSE(pan.GetIsMouseCaptured());
  calls_.clear();
  // Sent without a capture: once the drag has ended, a plain move must not go on panning from the
  // old anchor.
  MouseEvent after = Event(PanMouseType::MOVE, {50, 50});
  v.OnMouseEvent(after);
  EXPECT_TRUE(calls_.empty());
}

// A turn is taken only when it moved the translation, so that one that
// moves nothing goes on to the views below (a scroll view around this one),
// even over a view that takes every other event by dragging.
TEST_F(PanViewBehaviour, TheWheelMovesByTheTranslationPerNotch) {
  const struct {
    const char* what;
    // The translation for one notch, per axis. An axis with 0 makes no setter call, and with both
    // at 0 the turn is not handled.
    Point2d wheel;
    bool fromTop;
    bool drag;
    bool inView;
    bool atTheEnd;
    bool handled;
    std::vector<TranslateCall> calls;
  } rows[] = {
      {"two notches towards the user", {0, 40}, true, true, true, false, true, {{"m", 'y', -80, 200, 600}}},
      {"measured from the bottom", {0, 40}, false, true, true, false, true, {{"m", 'y', 80, 200, 600}}},
      {"both axes", {10, 40}, true, false, false, false, true, {{"m", 'x', -20, 300, 800}, {"m", 'y', -80, 200, 600}}},
      {"the content at its end, over a view that drags", {0, 40}, true, true, true, true, false,
       {{"m", 'y', -80, 200, 600}}},
      {"no wheel, over a view that drags", {0, 0}, true, true, true, false, false, {}},
      {"no wheel, a view that does not drag", {0, 0}, true, false, true, false, false, {}},
      {"no wheel, the mouse outside", {0, 0}, true, true, false, false, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestPanModel* m;
    PanView& pan = Linked(m);
    m->wheel = row.wheel;
    m->fromTop = row.fromTop;
    m->dragX = m->dragY = row.drag;
    // At the end of the content the setter is still called, as the row's expected call shows, but
    // the translation stays where it was and the turn counts as not handled.
    m->atTheEnd = row.atTheEnd;
    MouseEvent e = Event(PanMouseType::WHEEL, {50, 50}, {}, row.inView);
    // One notch is 120, so this is two notches toward the user: 40 * -2 = -80 measured from the
    // top. Measured from the bottom the same movement has the opposite sign, 80.
    e.zDelta = -240;
    EXPECT_EQ(pan.AsView().OnMouseEvent(e), row.handled);
    EXPECT_EQ(calls_, row.calls);
    // Whether the mouse is over the view is tracked separately from the result: it is set for a
    // view that drags with the mouse inside, even when the turn itself was not handled.
    EXPECT_EQ(pan.GetIsMouseOver(), row.drag && row.inView);
    root_->RemoveChild(pan.AsView());
  }
}

// Without a child there is nothing to pan, so a press must not capture the mouse either; a capture
// would keep the events from other views for no purpose.
TEST_F(PanViewBehaviour, TheModelHasFirstRefusalAndAViewWithoutAChildTakesNothing) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestPanModel* m;
  PanView& pan = Linked(m);
  m->SetChild(nullptr);
  for (const PanMouseType type : {PanMouseType::LBUTTON_DOWN, PanMouseType::WHEEL, PanMouseType::MOVE}) {
    MouseEvent e = Event(type, {50, 50});
    e.zDelta = 120;
    EXPECT_FALSE(pan.AsView().OnMouseEvent(e)) << MouseTypeName(type);
  }
  EXPECT_FALSE(pan.GetIsMouseCaptured());
  EXPECT_TRUE(calls_.empty());

  // Records the visited views in order, each with the point in its own coordinates, so that both
  // the order and the conversion can be checked.
  struct Hits final : IHitTestViewVisitor {
    std::vector<std::pair<std::string, Point2d>> seen;
    void Visit(ptr<IView> v, const Point2d& p) override { seen.emplace_back(Described(v), p); }
  } alone, both, outside;
  pan.AsView().HitTest(alone, {50, 50});
  ASSERT_EQ(alone.seen.size(), 1u);

  // With a child: the pan view first, then the child at the point it lies
  // under, only inside the view.
  m->SetChild(content_->AsView());
  m->SetTranslateX(-50, -1, -1);
  // The child has been moved 50 to the left, so the view's point 50 lies at 50 + 50 = 100 in the
  // child.
  pan.AsView().HitTest(both, {50, 50});
  ASSERT_EQ(both.seen.size(), 2u);
  EXPECT_EQ(both.seen[0].first, Described(pan.AsView()));
  EXPECT_EQ(both.seen[1].second, (Point2d{100, 50}));
  // Column 300 is the first one outside a view 300 wide. The pan view is visited all the same,
  // since it is asked directly, but the child is not, although the point would fall inside its
  // 800.
  pan.AsView().HitTest(outside, {300, 50});
  EXPECT_EQ(outside.seen.size(), 1u);
}

TEST_F(PanViewBehaviour, KeysGoToTheModelThenTheChildOnlyWhileLinked) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestPanModel* m;
  PanView& pan = Linked(m);
  // Takes each key it is given, so a false result from the pan view means that the key never
  // reached the child.
  content_->onKey = [](TestView&, const WindowsKeyEvent&) { return true; };
  WindowsKeyEvent key(EKeyEventType::StandardEvent);
  log_.clear();
  EXPECT_TRUE(pan.AsView().OnKey(key));
  ASSERT_EQ(log_.size(), 1u);
  // rfind with position 0 matches only at the start of the string, which makes this a test for a
  // prefix; the rest of the entry is left open.
  EXPECT_EQ(log_[0].rfind("content:key", 0), 0u) << log_[0];

  root_->RemoveChild(pan.AsView());
  log_.clear();
  EXPECT_FALSE(pan.AsView().OnKey(key));
  EXPECT_TRUE(log_.empty());
}

// A rectangle that fits is moved by the least amount: 190 + 50 = 240 is 40 too low, so y goes to
// 150 and the translation from -50 to -90. One that does not fit shows the edge the translation is
// measured from. From the bottom, 40 + 250 = 290 moves up by 90 to end at 200, and the translation
// rises to -50 + 90 = 40.
TEST_F(PanViewBehaviour, PanToShowRectMovesTheRectangleIntoSightAsFarAsItFits) {
  const struct {
    const char* what;
    bool fromLeft, fromTop;
    Box2d rect, after;
    std::vector<TranslateCall> calls;
  } rows[] = {
      // The view is 300 x 200, the translation (-100, -50).
      {"inside: no setter", true, true, {10, 10, 50, 50}, {10, 10, 50, 50}, {}},
      {"left of the view", true, true, {-30, 10, 50, 50}, {0, 10, 50, 50}, {{"m", 'x', -70, 300, 800}}},
      {"below the view", true, true, {10, 190, 50, 50}, {10, 150, 50, 50}, {{"m", 'y', -90, 200, 600}}},
      {"taller than the view, from the top", true, true, {10, 40, 50, 250}, {10, 0, 50, 250},
       {{"m", 'y', -90, 200, 600}}},
      {"taller than the view, from the bottom", true, false, {10, 40, 50, 250}, {10, -50, 50, 250},
       {{"m", 'y', 40, 200, 600}}},
      {"wider, from the right", false, true, {-30, 10, 400, 50}, {-100, 10, 400, 50}, {{"m", 'x', -30, 300, 800}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestPanModel* m;
    PanView& pan = Linked(m);
    m->fromLeft = row.fromLeft;
    m->fromTop = row.fromTop;
    m->SetTranslateX(-100, -1, -1);
    m->SetTranslateY(-50, -1, -1);
    calls_.clear();
    // PanToShowRect changes its argument to where the rectangle lies after panning, so it gets a
    // copy and the row stays as written.
    Box2d r = row.rect;
    pan.PanToShowRect(r);
    EXPECT_EQ(r, row.after);
    EXPECT_EQ(calls_, row.calls);
    root_->RemoveChild(pan.AsView());
  }
}

TEST_F(PanViewBehaviour, AncestorsPanInnermostFirstWithTheCorrectedRectangle) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // outer (300 x 200 at (10, 10)) shows inner (its child, 800 x 600 under
  // ChildSize... given 400 x 300 by a specified size), which shows the
  // content.
  TestView* leaf = TestView::Make("leaf", &log_, 800, 600);
  TestPanModel* inner = TestPanModel::Make(leaf->AsView(), &calls_, "inner");
  // Makes the inner view larger than the outer one, 400 x 300 against 300 x 200; otherwise what
  // the inner view shows could already be in sight and the outer view would have nothing to pan.
  inner->policyX = inner->policyY = EPanPolicy::SpecifiedSize;
  inner->specified = {400, 300};
  const ptr<IView> innerView = CreatePanView(inner->AsPanModel());
  TestPanModel* outer = TestPanModel::Make(innerView, &calls_, "outer");
  const ptr<IView> outerView = CreatePanView(outer->AsPanModel());
  root_->AddChild(outerView, {10, 10, 300, 200});
  window_->BeginEvent();
  ASSERT_EQ(static_cast<PanView*>(outerView.Object)->GetChild().Object, innerView.Object);
  ASSERT_EQ(static_cast<PanView*>(innerView.Object)->GetChild().Object, leaf);
  // The search starts above the view it is given, so a pan view finds the next one outward and not
  // itself, and the outermost finds none.
  EXPECT_EQ(FindAncestorPanView(leaf->AsView()).Object, innerView.Object);
  EXPECT_EQ(FindAncestorPanView(innerView).Object, outerView.Object);
  EXPECT_FALSE(FindAncestorPanView(outerView));
  calls_.clear();

  // (500, 20, 10, 10) in the leaf: the inner view (400 wide) pans it to
  // x 390, and the outer one (300 wide) carries x 390 to 290.
  const Box2d r{500, 20, 10, 10};
  // The right edge at 510 exceeds the inner width of 400 by 110, hence -110 and x 390. That edge,
  // now at 400, exceeds the outer 300 by 100, hence -100. Starting with the outer view would use a
  // position the inner one is about to change. Vertically the rectangle is in sight, so no 'y'
  // call is made.
  PanAncestorsToShowRect(r, leaf->AsView());
  EXPECT_EQ(calls_, (std::vector<TranslateCall>{{"inner", 'x', -110, 400, 800}, {"outer", 'x', -100, 300, 400}}));
  EXPECT_EQ(r, (Box2d{500, 20, 10, 10}));
}

TEST_F(PanViewBehaviour, ANewChildReplacesTheOldWhichIsUnlinked) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestPanModel* m;
  PanView& pan = Linked(m);
  EXPECT_TRUE(content_->IsLinked());
  // Remembered before the child is replaced, to be compared once the same child comes back.
  IViewContext* const given = content_->GetContext();
  TestView* next = TestView::Make("next", &log_, 10, 10);
  log_.clear();
  m->SetChild(next->AsView());
  EXPECT_EQ(pan.GetChild().Object, next);
  // The order matters as well as the entries: the old child is unlinked before the new one is
  // linked, so the two are not linked at the same time.
  EXPECT_EQ(log_, (Log{"content:OnUnlinkView", "next:OnLinkView"}));
  // A child the model gives back keeps the context it was given.
  m->SetChild(content_->AsView());
  EXPECT_EQ(pan.GetChild().Object, content_);
  EXPECT_EQ(content_->GetContext(), given);
}

// The translation of the tab strip's kind of model.
class ClampedPanTranslation final
    : public ClampedTransientPanMixin<ClampedPanTranslation, IObjectBaseMixin<ClampedPanTranslation>> {};

// The allowed range runs from the ambient size less the child's size up to 0: with 300 and 500
// that is -200 to 0, so -400 becomes -200 and 25 becomes 0. A child smaller than the view leaves
// only 0. Negative infinity stops at the lower end, while NaN, which has no side, becomes 0.
TEST_F(PanViewBehaviour, TheClampedTranslationStaysWithinTheContentsRange) {
  const struct {
    coord_t t, ambient, child, stored;
  } rows[] = {
      {25, 300, 500, 0},
      {-400, 300, 500, -200},
      {-10, 500, 300, 0},
      {-150, 300, 500, -150},
      {std::numeric_limits<coord_t>::quiet_NaN(), 300, 500, 0},
      {-HUGE_VAL, 300, 500, -200},
  };
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ClampedPanTranslation m;
  for (const auto& row : rows) {
    // One object takes all the rows in turn, so a result must depend on the arguments of its own
    // call and not on the translation stored before.
    m.SetTranslateX(row.t, row.ambient, row.child);
    // One unit more than for x moves the lower end to 301 - 500 = -199, so a mix-up of the two
    // axes would be noticed.
    m.SetTranslateY(row.t, row.ambient + 1, row.child);
    EXPECT_EQ(m.GetTranslateX(), row.stored) << row.t << " " << row.ambient;
    EXPECT_EQ(m.GetTranslateY(), row.stored == -200 ? -199 : row.stored) << row.t << " " << row.ambient;
  }
}

}  // namespace
}  // namespace orvo::test
