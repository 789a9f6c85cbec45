// The indirection control (a child asked of the model at every call, the
// model offered the mouse first) and the margins controls (a child inside
// pixel or proportional margins, drawn by the model, never hit in the
// band), with the two stock models.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ovControls/gen/CreateIndirectionCtrl.h"
#include "ovControls/gen/CreateMarginsCtrl.h"
#include "ovControls/gen/CreatePropMarginsCtrl.h"
#include "ovControls/gen/CreateSimpleMarginsCtrl.h"
#include "ovControls/gen/CreateSimpleSolidBorderCtrl.h"
#include "ovControls/tests/SingleChildTestModels.h"

namespace orvo::test {
namespace {

using MT = EMouseEventType;

// Tests share one model, its control and a log. MakeControl comes first in a test that uses model_
// or control_, since both are empty until it runs; a test of an unlinked control makes its own
// instead.
class IndirectionTest : public ContainerFixture {
 protected:
  // An indirection control shown at (10, 10) in 120 x 80.
  void MakeControl() {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestTransformModel::Make(&log_);
      control_ = CreateIndirectionCtrl(model_->AsIndirectionModel());
      EXPECT_EQ(control_.Object, model_->Control().Object) << "handed to its model while made";
    }
    Show(control_, Box2d{10, 10, 120, 80});
    // Whatever making and showing the control logged is dropped, so a test can compare the whole
    // log with what it caused itself.
    log_.clear();
  }

  TestTransformModel* model_ = nullptr;
  ptr<IView> control_;
};

TEST_F(IndirectionTest, WithoutAChildItHasNoSizeDrawsNothingAndIsTheOnlyViewHit) {
  MakeControl();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // With no child to ask, the control answers 0 for the suggested, least and greatest size instead
  // of failing, and the caps below match that: nothing about it can stretch.
  for (coord_t v : {control_.GetSuggestedWidth(), control_.GetSuggestedHeight(), control_.GetMinWidth(),
                    control_.GetMaxWidth(), control_.GetMinHeight(), control_.GetMaxHeight()})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(control_.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
  EXPECT_EQ(control_.GetVarWidthPriority(), 0);
  control_.Draw();
  ViewHitLog hits;
  control_.HitTest(hits, {5, 5});
  EXPECT_EQ(hits.views, (std::vector<void*>{control_.Object}));
}

TEST_F(IndirectionTest, TheChildIsAskedAnewAndStandsInTheControlsPlace) {
  MakeControl();
  SizedView* a = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The last two numbers are the width and height priorities. All of A's values differ from the
    // childless control's zeros, so an answer of 40, 30 or 4 can have come from the child alone.
    a = Sized("A", 40, 30, ESizeCaps::VariableWidthFixedHeight, 3, 4);
    // Without this the child would leave no "A:Draw" entry for the paint below to be checked by.
    a->logDraws = true;
    model_->SetChild(a->AsView());
    EXPECT_TRUE(a->IsLinked()) << "a context under a linked control links the child";
    EXPECT_EQ(control_.GetSuggestedWidth(), 40);
    EXPECT_EQ(control_.GetMaxHeight(), 30);
    EXPECT_EQ(control_.GetSizeCaps(), ESizeCaps::VariableWidthFixedHeight);
    EXPECT_EQ(control_.GetVarHeightPriority(), 4);
    // The same ambient size and window mapping as the control.
    IViewContext* own = control_.GetContext();
    IViewContext* childs = a->GetContext();
    EXPECT_EQ(childs->GetAmbientWidth(), own->GetAmbientWidth());
    EXPECT_EQ(childs->GetAmbientHeight(), 80);
    // The control spans 10 to 130 across and 10 to 90 down, so the points lie inside it, on its
    // right edge (10 + 120 = 130) and before its top left corner. The child's context must agree
    // in all three cases, outside points included.
    for (const Point2d& p : {Point2d{15, 20}, Point2d{130, 20}, Point2d{5, 5}}) {
      EXPECT_EQ(childs->WindowPosToClient(p).pos, own->WindowPosToClient(p).pos);
      EXPECT_EQ(childs->WindowPosToClient(p).inside, own->WindowPosToClient(p).inside);
    }
    EXPECT_EQ(childs->ClientPosToScreen({1, 2}), own->ClientPosToScreen({1, 2}));
  }
  window_->OnPaintInput();
  EXPECT_EQ(log_, (Log{"A:Draw"}));

  // A new child shows at once; the old one is unlinked.
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  SizedView* b = Sized("B", 7, 8);
  // Nothing is invalidated by hand here: replacing the model's child is enough to unlink A at once
  // and to turn the next size question to B.
  model_->SetChild(b->AsView());
  EXPECT_FALSE(a->IsLinked());
  EXPECT_EQ(control_.GetSuggestedWidth(), 7);
  ViewHitLog hits;
  control_.HitTest(hits, {3, 3});
  EXPECT_EQ(hits.views, (std::vector<void*>{b, control_.Object})) << "the control is visited last";
}

TEST_F(IndirectionTest, TheModelIsOfferedTheMouseBeforeTheChildAndKeysFirst) {
  MakeControl();
  SizedView* a = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    a = Sized("A", 40, 30);
    model_->SetChild(a->AsView());
  }
  model_->takesMouse = true;
  // Window point (20, 20) is (10, 10) in the control and inside A's 40 x 30, so A would be hit if
  // the model let the press through.
  Mouse(MT::LBUTTON_DOWN, 20, 20);
  EXPECT_EQ(log_, (Log{"model:LBUTTON_DOWN"})) << "taken before the child under the pointer";
  log_.clear();
  model_->takesMouse = false;
  Mouse(MT::LBUTTON_DOWN, 20, 20);
  EXPECT_EQ(log_, (Log{"model:LBUTTON_DOWN", "A:LBUTTON_DOWN"}));

  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const WindowsKeyEvent key;
  log_.clear();
  // The model still refuses keys at the first OnKey, so the key goes on to A. At the second the
  // model takes it and A isn't asked. The log isn't cleared between the calls, so three entries
  // cover both.
  a->takesKeys = true;
  EXPECT_TRUE(control_.OnKey(key));
  model_->takesKeys = true;
  EXPECT_TRUE(control_.OnKey(key));
  EXPECT_EQ(log_, (Log{"model:OnKey", "A:OnKey", "model:OnKey"}));
}

TEST_F(IndirectionTest, AnUnlinkedControlTakesNoInputWithoutAskingTheModel) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestTransformModel* m = TestTransformModel::Make(&log_);
  // The model would take both kinds of input, so a false result below can come only from the
  // control itself, and the empty log shows that the model was not consulted.
  m->takesKeys = m->takesMouse = true;
  const ptr<IView> c = CreateIndirectionCtrl(m->AsIndirectionModel());
  log_.clear();
  MouseEvent e;
  e.type = MT::LBUTTON_DOWN;
  EXPECT_FALSE(c.OnMouseEvent(e));
  EXPECT_FALSE(c.OnKey(WindowsKeyEvent{}));
  EXPECT_TRUE(log_.empty());
  EXPECT_FALSE(CreateIndirectionCtrl(nullptr)) << "no model, no control";
}

// Tests of the pixel and proportional controls share this setup. Make must run before the members
// are used, and it leaves the control shown, its child linked and the log empty; tests that need
// no shown control build their own.
class MarginsTest : public ContainerFixture {
 protected:
  // A control made by `make` over a model of the margins, around a child of
  // the size, shown at (0, 0) in the area.
  MarginsCtrl& Make(const MMargins& margins, coord_t cw, coord_t ch, const Box2d& area,
                    ptr<IView> (*make)(ptr<IMarginsCtrlModel>) = CreateMarginsCtrl) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestMarginsModel::Make(&log_, margins);
      child_ = Leaf("C", cw, ch);
      // The view rectangle is recorded while the child draws, because it is a global that holds
      // the child's place only during that call.
      child_->draw = [this](TestView&) { drawnAt_.push_back(TheViewRect); };
      // The model needs its child before the control is first asked for its size, as that question
      // is what makes the child.
      model_->child = child_->AsView();
      control_ = make(model_->AsModel());
    }
    Show(control_, area);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      (void)control_.GetSuggestedWidth();  // makes and links the child
    }
    window_->BeginEvent();  // runs the child's queued creation
    log_.clear();
    // The cast is unchecked, so a function passed as `make` has to return a view whose object is a
    // MarginsCtrl.
    return *static_cast<MarginsCtrl*>(control_.Object);
  }

  TestMarginsModel* model_ = nullptr;
  TestView* child_ = nullptr;
  ptr<IView> control_;
  std::vector<Box2d> drawnAt_;
};

TEST_F(MarginsTest, PixelMarginsAddToTheChildsSizeAndPlaceItInside) {
  // The margins run left, top, right, bottom. The suggested size adds them to the child's: 10 +
  // 100 + 30 = 140 and 20 + 50 + 40 = 110. The ambient size takes them from the area instead: 200
  // - 10 - 30 = 160 and 200 - 20 - 40 = 140, whatever size the child suggests.
  Make(MMargins{10, 20, 30, 40}, 100, 50, Box2d{0, 0, 200, 200});
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(control_.GetSuggestedWidth(), 140);
    EXPECT_EQ(control_.GetSuggestedHeight(), 110);
    EXPECT_EQ(control_.GetMaxWidth(), 140);
    EXPECT_EQ(child_->GetAmbientViewWidth(), 160);
    EXPECT_EQ(child_->GetAmbientViewHeight(), 140);
    IViewContext* c = child_->GetContext();
    EXPECT_EQ(c->ChildPosToParent({0, 0}), (Point2d{10, 20}));
    EXPECT_EQ(c->WindowPosToClient({10, 20}).pos, (Point2d{0, 0}));
    EXPECT_TRUE(c->WindowPosToClient({10, 20}).inside);
    EXPECT_FALSE(c->WindowPosToClient({170, 30}).inside) << "the right edge lies outside";
  }
  window_->OnPaintInput();
  EXPECT_EQ(log_, (Log{"DrawChild 160x140"}));
  ASSERT_EQ(drawnAt_.size(), 1u);
  EXPECT_EQ(drawnAt_[0], (Box2d{10, 20, 160, 140}));

  // The margin band hits nothing, not even the control; the box hits the
  // child alone.
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The child's box runs from 10 to 170 across and 20 to 160 down. The first two points lie before
  // its left and top edges, the last two exactly on its right and bottom edges, which no longer
  // belong to it.
  for (const Point2d& p : {Point2d{5, 50}, Point2d{50, 10}, Point2d{170, 50}, Point2d{50, 160}}) {
    ViewHitLog hits;
    control_.HitTest(hits, p);
    EXPECT_TRUE(hits.views.empty()) << p.x << "," << p.y;
  }
  ViewHitLog hits;
  control_.HitTest(hits, {10, 20});
  EXPECT_EQ(hits.views, (std::vector<void*>{child_}));
  // The child is hit in its own coordinates: the control's (10, 20) less the left and top margins
  // is (0, 0).
  EXPECT_EQ(hits.points, (std::vector<Point2d>{{0, 0}}));
}

TEST_F(MarginsTest, ProportionalMarginsAreFractionsOfTheControlsArea) {
  // Each margin is a tenth of the area, 50 across and 30 down, which leaves 400 x 240. The
  // suggested size goes the other way and divides the child's size by the share left to it: 400 /
  // 0.8 = 500 and 240 / 0.8 = 300.
  Make(MMargins{0.1, 0.1, 0.1, 0.1}, 400, 240, Box2d{0, 0, 500, 300}, CreatePropMarginsCtrl);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_DOUBLE_EQ(child_->GetAmbientViewWidth(), 400);
    EXPECT_DOUBLE_EQ(child_->GetAmbientViewHeight(), 240);
    EXPECT_EQ(child_->GetContext()->ChildPosToParent({0, 0}), (Point2d{50, 30}));
    EXPECT_DOUBLE_EQ(control_.GetSuggestedWidth(), 500);
    EXPECT_DOUBLE_EQ(control_.GetSuggestedHeight(), 300);
  }
  window_->OnPaintInput();
  ASSERT_EQ(drawnAt_.size(), 1u);
  EXPECT_DOUBLE_EQ(drawnAt_[0].x, 50);
  EXPECT_DOUBLE_EQ(drawnAt_[0].h, 240);

  // Margins that leave no room make an infinite size, and nothing fails.
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Left and right now take up the whole width, so the width is 400 / 0, infinite, while the
  // height is 240 / 0.5 = 480. The new margins count at the next question, with no invalidation.
  model_->margins = MMargins{0.5, 0.25, 0.5, 0.25};
  EXPECT_TRUE(std::isinf(control_.GetSuggestedWidth()));
  EXPECT_DOUBLE_EQ(control_.GetSuggestedHeight(), 480);
  ViewHitLog hits;
  // This is the centre of the area, but the left margin of 250 meets the right one there and the
  // child's box has no width to hit.
  control_.HitTest(hits, {250, 150});
  EXPECT_TRUE(hits.views.empty());
}

TEST_F(MarginsTest, AChildOutsideTheClipIsNotDrawnAndEachComputationGivesAFreshContext) {
  Make(MMargins{10, 10, 10, 10}, 50, 50, Box2d{0, 0, 100, 100});
  window_->OnPaintInput();
  EXPECT_EQ(log_.size(), 1u);
  log_.clear();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The clip is a global shared with other drawing, so it is put back after the direct call to
    // Draw.
    const Box2d saved = TheClipRect;
    // The clip ends at x = 10, just where the child's box begins, so the two don't overlap.
    TheClipRect = Box2d{0, 0, 10, 100};  // the left band only
    TheViewRect = Box2d{0, 0, 100, 100};
    control_.Draw();
    TheClipRect = saved;
    EXPECT_TRUE(log_.empty()) << "DrawChild is not called";
    EXPECT_EQ(TheViewRect, (Box2d{0, 0, 100, 100})) << "restored";
  }
  IViewContext* first = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    first = child_->GetContext();
    EXPECT_EQ(model_->childMade, 1);
    root_->RemoveChild(control_);
  }
  window_->BeginEvent();  // runs the queued destruction, which evicts the child node
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_FALSE(child_->IsLinked());
  (void)control_.GetSuggestedWidth();
  // The count was 1 before the removal. Asking the size again after the child node was evicted
  // makes the model supply its child a second time, and the child gets a new context with it.
  EXPECT_EQ(model_->childMade, 2);
  EXPECT_NE(child_->GetContext(), first);
}

TEST_F(MarginsTest, AChildReplacedWhenTheNodeRecalculatesIsUnlinkedAndTheNewOneLinked) {
  MarginsCtrl& m = Make(MMargins{1, 1, 1, 1}, 10, 10, Box2d{0, 0, 50, 50});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ASSERT_TRUE(child_->IsLinked());
  TestView* other = Leaf("D", 20, 20);
  model_->child = other->AsView();
  // The child is held in a node, so the model's new child is taken up when that node recalculates:
  // Invalidate marks it, and the size question that follows does the work, giving 1 + 20 + 1 = 22.
  m.ChildNodeForTesting().Invalidate();
  EXPECT_EQ(control_.GetSuggestedWidth(), 22);
  EXPECT_FALSE(child_->IsLinked());
  EXPECT_TRUE(other->IsLinked());
}

TEST_F(MarginsTest, KeysGoToTheModelFirstAndTheMouseToItAlone) {
  Make(MMargins{5, 5, 5, 5}, 20, 20, Box2d{0, 0, 30, 30});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The child would take any key, so its absence from the log after the second OnKey shows that
  // the model's answer ended the matter.
  child_->onKey = [](TestView&, const WindowsKeyEvent&) { return true; };
  EXPECT_TRUE(control_.OnKey(WindowsKeyEvent{}));
  model_->takesKeys = true;
  EXPECT_TRUE(control_.OnKey(WindowsKeyEvent{}));
  MouseEvent e;
  e.type = MT::MOVE;
  // The model refuses the move and the result is false; unlike a key, the event isn't passed on to
  // the child, so the log ends with the model's entry.
  EXPECT_FALSE(control_.OnMouseEvent(e));
  EXPECT_EQ(log_, (Log{"model:OnKey", "C:key 0 0", "model:OnKey", "model:MOVE"}));
}

TEST_F(MarginsTest, TheStockModelsShowTheirViewInsideFixedMargins) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestView* v = Leaf("V", 100, 50);
  // These controls are never added to a window, yet they answer for their size: 10 + 100 + 30 =
  // 140 here, and 1 + 10 + 1 = 12 for the border below.
  const ptr<IView> simple = CreateSimpleMarginsCtrl(v->AsView(), MMargins{10, 20, 30, 40});
  EXPECT_EQ(simple.GetSuggestedWidth(), 140);
  EXPECT_EQ(simple.GetSuggestedHeight(), 110);
  TestView* w = Leaf("W", 10, 10);
  const ptr<IView> border =
      CreateSimpleSolidBorderCtrl(w->AsView(), MMargins{1, 1, 1, 1}, ColourRGBA{1, 1, 1, 1}, ColourRGBA{0, 0, 0, 1});
  EXPECT_EQ(border.GetSuggestedWidth(), 12);
  const ptr<IMarginsCtrlModel> model = static_cast<MarginsCtrl*>(border.Object)->Model();
  // The stock model declines keys, which leaves them to the view it shows.
  EXPECT_FALSE(model.OnKey(WindowsKeyEvent{}));
  EXPECT_EQ(model.GetRightMargin(), 1);
  // The model hands back the very view it was given, not a wrapper around it.
  EXPECT_EQ(model.CreateChildView().Object, w);
}

}  // namespace
}  // namespace orvo::test
