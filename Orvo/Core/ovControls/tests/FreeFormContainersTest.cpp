// The board (children under per-child transforms, the model's hooks
// between them, the model offered input first), the gradient backdrops
// (their quads, a child over them, their value types), the scale and
// translate controls and the transform controls (panning, zooming and the
// Home reset through the model's setters).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ovControls/gen/CreateBoardCtrl.h"
#include "ovControls/gen/CreateHomogTrans2DCtrl.h"
#include "ovControls/gen/CreateHomogTrans2DCtrl_old.h"
#include "ovControls/gen/CreateScaleCtrl.h"
#include "ovControls/gen/CreateSimpleLinearGradientArrayBackdrop.h"
#include "ovControls/gen/CreateSimpleLinearGradientBackdrop.h"
#include "ovControls/gen/CreateTranslateCtrl.h"
#include "ovControls/tests/SingleChildTestModels.h"
#include "ovObject/tests/VectorSink.h"
#include "ovUtils/Archive.h"
#include "ovUtils/TextWriter.h"

namespace orvo::test {
namespace {

using MT = EMouseEventType;

// A leaf that records where it was drawn (TheViewRect) under its name.
TestView* Recorder(Log* log, const std::string& name, coord_t w, coord_t h, std::vector<Box2d>* at) {
  TestView* v = TestView::Make(name, log, w, h);
  // The callback keeps the log and the vector by pointer, so both must outlive the view; the tests
  // pass members of their fixture. With a null vector the draw is recorded by name alone.
  v->draw = [log, name, at](TestView&) {
    log->push_back(name + ":Draw");
    if (at) at->push_back(TheViewRect);
  };
  return v;
}

// ---- board

class BoardTest : public ContainerFixture {
 protected:
  // A board shown at (10, 10) in its model's size (200 x 150).
  void MakeBoard(const std::function<void(TestBoardModel&)>& fill = nullptr) {
    ptr<IView> board;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestBoardModel::Make(&log_);
      board = CreateBoardCtrl(model_->AsModel());
      // The children are set when the control already exists over the model but is not yet shown,
      // so the board has to pick them up from the model.
      if (fill) fill(*model_);
    }
    Show(board, Box2d{10, 10, 200, 150});
    window_->BeginEvent();
    // What showing the board logged is dropped here, which lets the tests compare the whole log
    // with an exact list.
    log_.clear();
  }
  // The point is in the board's own coordinates. The views come back in the order they were hit,
  // and points_ is overwritten with the matching local points, so points_[0] belongs to the first
  // view returned. The lock is taken here, and the tests call this while holding none of their
  // own.
  std::vector<void*> Hits(const Point2d& p) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ViewHitLog hits;
    model_->Board().HitTest(hits, p);
    points_ = hits.points;
    return hits.views;
  }

  // Null until MakeBoard has run, so Hits must not be called before it.
  TestBoardModel* model_ = nullptr;
  std::vector<Box2d> drawnAt_;
  std::vector<Point2d> points_;
};

TEST_F(BoardTest, AnEmptyBoardCallsItsFirstHookOnceAndIsTheOnlyViewHit) {
  MakeBoard();
  window_->OnPaintInput();
  // Hooks are numbered by the gap between children, so n children give n + 1 hooks and an empty
  // board is left with number 0.
  EXPECT_EQ(log_, (Log{"hook 0"}));
  EXPECT_EQ(Hits({5, 5}), (std::vector<void*>{&model_->Board()}));
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> b = model_->Board().AsView();
  EXPECT_EQ(b.GetMinWidth(), 200);
  EXPECT_EQ(b.GetMaxHeight(), 150);
  EXPECT_EQ(b.GetSizeCaps(), ESizeCaps::VariableWidthVariableHeight);
  EXPECT_EQ(b.GetVarHeightPriority(), 6);
}

TEST_F(BoardTest, ChildrenAreDrawnFromTheLastWithTheHooksBetweenAndAHiddenChildKeepsItsHook) {
  TestView* a = nullptr;
  MakeBoard([&](TestBoardModel& m) {
    a = Recorder(&log_, "A", 20, 20, nullptr);
    // Index 0 is the topmost child, because drawing starts at the highest index. The null at index
    // 1 still takes up a place in the numbering.
    m.SetChild(0, a->AsView());
    m.SetChild(1, nullptr);
    m.SetChild(2, Recorder(&log_, "B", 20, 20, nullptr)->AsView(), {30, 0});
    m.SetChild(3, Recorder(&log_, "Far", 20, 20, nullptr)->AsView(), {1000, 1000});
  });
  window_->OnPaintInput();
  // Hook k + 1 comes just before child k and hook 0 comes last. B at index 2 thus lies between
  // hooks 3 and 2, and the null child leaves hooks 2 and 1 with nothing between them.
  EXPECT_EQ(log_, (Log{"hook 4", "hook 3", "B:Draw", "hook 2", "hook 1", "A:Draw", "hook 0"}))
      << "a child outside the clip is not drawn, but its hook is called";
}

TEST_F(BoardTest, AScaledChildIsDrawnHitAndConvertedThroughItsTransformAndTheRotationIsIgnored) {
  TestView* c = nullptr;
  MakeBoard([&](TestBoardModel& m) {
    // With the offset (10, 20) and the scale (2, 0.5), the 100 x 40 child covers 200 x 20 on the
    // board, from (10, 20) to (210, 40). The edge checks below follow from this box.
    c = Recorder(&log_, "C", 100, 40, &drawnAt_);
    m.SetChild(0, c->AsView(), {10, 20}, {2, 0.5});
  });
  for (radians_t rotation : {0.0, 1.0}) {
    SCOPED_TRACE(rotation);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_->Place(0, {10, 20}, {2, 0.5}, rotation);
    }
    // Each pass must see its own paint alone, or the second one would find two rectangles.
    drawnAt_.clear();
    window_->OnPaintInput();
    ASSERT_EQ(drawnAt_.size(), 1u);
    EXPECT_EQ(drawnAt_[0], (Box2d{20, 30, 200, 20})) << "at T in the window, scaled";

    // The child is listed ahead of the board, so points_[0] is in the child's coordinates: ((160 -
    // 10) / 2, (30 - 20) / 0.5) = (75, 20).
    EXPECT_EQ(Hits({160, 30}), (std::vector<void*>{c, &model_->Board()}));
    EXPECT_EQ(points_[0], (Point2d{75, 20}));
    EXPECT_EQ(Hits({210, 30}), (std::vector<void*>{&model_->Board()})) << "the right edge";
    EXPECT_EQ(Hits({100, 40}), (std::vector<void*>{&model_->Board()})) << "the bottom edge";
    EXPECT_EQ(Hits({10, 20}).size(), 2u) << "the left and top edges hit";

    CSpaceLock lock(ECSpaceLockMode::Transaction);
    IViewContext* ctx = c->GetContext();
    // The child is told its own unscaled width, not the 200 it covers on the board.
    EXPECT_EQ(ctx->GetAmbientWidth(), 100);
    EXPECT_EQ(ctx->ChildPosToParent({75, 20}), (Point2d{160, 30}));
    EXPECT_EQ(ctx->ParentPosToChild({160, 30}), (Point2d{75, 20}));
    // Window points first lose the board's origin: (170, 40) becomes (160, 30) on the board and
    // then (75, 20) in the child. In the same way (220, 40) lands at x = 100, which is the child's
    // width and so already outside.
    const ViewPos in = ctx->WindowPosToClient({170, 40});
    EXPECT_EQ(in.pos, (Point2d{75, 20}));
    EXPECT_TRUE(in.inside);
    EXPECT_FALSE(ctx->WindowPosToClient({220, 40}).inside);
    // The child's origin lies at (10 + 10, 10 + 20) in the root view, so both ways to the screen
    // must agree.
    EXPECT_EQ(ctx->ClientPosToScreen({0, 0}), root_->GetContext()->ClientPosToScreen({20, 30}));
  }
}

TEST_F(BoardTest, AScaleOfZeroOrNotANumberDrawsAndHitsNothingAndConvertsPointsUnchanged) {
  TestView* c = nullptr;
  MakeBoard([&](TestBoardModel& m) {
    c = Recorder(&log_, "C", 100, 40, nullptr);
    m.SetChild(0, c->AsView(), {10, 20}, {0, 1});
  });
  // One bad factor on either axis is enough: each of these pairs has a 1 on the other axis.
  for (const Point2d& s : {Point2d{0, 1}, Point2d{1, std::numeric_limits<coord_t>::quiet_NaN()},
                           Point2d{std::numeric_limits<coord_t>::infinity(), 1}}) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_->Place(0, {10, 20}, s);
    }
    log_.clear();
    window_->OnPaintInput();
    // With one child there are two hooks, and the missing draw between them shows that the child
    // was skipped while its hooks were kept.
    EXPECT_EQ(log_, (Log{"hook 1", "hook 0"}));
    EXPECT_EQ(Hits({15, 25}), (std::vector<void*>{&model_->Board()}));
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Dividing by such a factor would give no usable point, so the input comes back as it is. Even
    // the offset is left out: at a scale of 1 the answer would have been (5, 5).
    EXPECT_EQ(c->GetContext()->ParentPosToChild({15, 25}), (Point2d{15, 25}));
    EXPECT_FALSE(c->GetContext()->WindowPosToClient({30, 40}).inside);
  }
}

TEST_F(BoardTest, TheModelIsOfferedInputFirstThenTheChildrenFromTheTopOne) {
  MakeBoard([&](TestBoardModel& m) {
    m.SetChild(0, TestView::Make("A", &log_, 50, 50)->AsView(), {0, 0});
    m.SetChild(1, TestView::Make("B", &log_, 50, 50)->AsView(), {25, 25});
  });
  // Board point (30, 30) lies in both children, as A covers 0 to 50 and B 25 to 75 on each axis. A
  // is asked first because index 0 is on top, and B is reached since A does not take the event.
  Mouse(MT::LBUTTON_DOWN, 10 + 30, 10 + 30);
  EXPECT_EQ(log_, (Log{"board:LBUTTON_DOWN", "A:LBUTTON_DOWN", "B:LBUTTON_DOWN"}));

  CSpaceLock lock(ECSpaceLockMode::Transaction);
  log_.clear();
  const ptr<IView> b = model_->Board().AsView();
  EXPECT_FALSE(b.OnKey(WindowsKeyEvent{}));
  // Once the model takes the key, the children are not asked. The log is not cleared between the
  // two calls, so the lone last "board:OnKey" below stands for this second one.
  model_->takesKeys = true;
  EXPECT_TRUE(b.OnKey(WindowsKeyEvent{}));
  EXPECT_EQ(log_, (Log{"board:OnKey", "A:key 0 0", "B:key 0 0", "board:OnKey"}));
}

// ---- gradient backdrops

ColourRGBA Grey(float32 v) { return ColourRGBA{v, v, v, 1}; }

TEST(GradientQuads, AnArrayOfThreeByThreeStopsMakesFourQuadsInRowOrder) {
  MLinearGradientArray lga;
  // Positions are fractions of the painted size: 0.005 of 200 is x = 1, and 0.995 of 100 is y =
  // 99.5 on the other axis.
  for (coord_t x : {0.0, 0.005, 1.0}) lga.XPositions.PushBack(x);
  for (coord_t y : {0.0, 0.995, 1.0}) lga.YPositions.PushBack(y);
  // Colours are stored row by row, so the stop in column c of row r has index 3 * r + c; the
  // middle stop is number 4.
  for (int k = 0; k < 9; ++k) lga.Colours.PushBack(Grey(k / 10.0f));
  const std::vector<GradientVertex> q = GradientArrayQuads(lga, 200, 100);
  // Three stops on an axis bound two intervals, which gives 2 x 2 quads of four vertices each.
  ASSERT_EQ(q.size(), 16u);
  // Each quad: top left, top right, bottom right, bottom left, with the
  // colour of its stop.
  const struct {
    Point2d pos;
    int colour;
  } want[16] = {
      {{0, 0}, 0},   {{1, 0}, 1},   {{1, 99.5}, 4},   {{0, 99.5}, 3},     // thin band at the left
      {{1, 0}, 1},   {{200, 0}, 2}, {{200, 99.5}, 5}, {{1, 99.5}, 4},     // the large one
      {{0, 99.5}, 3}, {{1, 99.5}, 4}, {{1, 100}, 7},  {{0, 100}, 6},      // the small corner square
      {{1, 99.5}, 4}, {{200, 99.5}, 5}, {{200, 100}, 8}, {{1, 100}, 7},   // thin band at the bottom
  };
  for (size_t i = 0; i < 16; ++i) {
    // Positions are products and may differ in the last bits, hence the tolerant comparison. The
    // colours are built by the same expression on both sides and can be compared exactly.
    EXPECT_DOUBLE_EQ(q[i].pos.x, want[i].pos.x) << i;
    EXPECT_DOUBLE_EQ(q[i].pos.y, want[i].pos.y) << i;
    EXPECT_EQ(q[i].colour, Grey(want[i].colour / 10.0f)) << i;
  }
}

TEST(GradientQuads, TooFewStopsOrColoursPaintNothingAndPositionsAreNotClamped) {
  MLinearGradientArray lga;
  lga.XPositions.PushBack(-0.5);
  lga.YPositions.PushBack(0);
  lga.YPositions.PushBack(1);
  for (int k = 0; k < 4; ++k) lga.Colours.PushBack(Grey(0.5));
  // A quad needs two stops on each axis, so a single x position yields none although there are
  // colours enough.
  EXPECT_TRUE(GradientArrayQuads(lga, 100, 100).empty()) << "one x position";
  lga.XPositions.PushBack(1.5);
  const std::vector<GradientVertex> q = GradientArrayQuads(lga, 100, 100);
  ASSERT_EQ(q.size(), 4u);
  // Stops outside 0 to 1 are scaled like the others: -0.5 * 100 = -50 and 1.5 * 100 = 150, so the
  // quad reaches past both sides.
  EXPECT_EQ(q[0].pos.x, -50);
  EXPECT_EQ(q[1].pos.x, 150);
  // Two by two stops need four colours. With one missing the whole result is empty, rather than
  // just the quad that lacks it.
  lga.Colours.PopBack();
  EXPECT_TRUE(GradientArrayQuads(lga, 100, 100).empty()) << "three colours for four stops";
}

TEST(GradientTypes, TheCornerColoursAndTheArrayHaveTheirBinaryAndPrintedForms) {
  MCornerColours cc;
  cc.TopLeft = ColourRGBA{1, 0, 0, 1};
  cc.BottomLeft = ColourRGBA{0, 0, 0.5, 1};
  VectorSink sink;
  {
    Archive ar(&sink);
    SerialiseValue(ar, cc);
  }
  // Four corners of four float32 each make 4 * 4 * 4 = 64 bytes, with no count or header in front.
  EXPECT_EQ(sink.bytes.size(), 64u);
  MCornerColours back;
  DeserialiseValue(InputArchive(sink.bytes.data(), sink.bytes.size()), back);
  EXPECT_EQ(back, cc);

  MLinearGradientArray lga;
  lga.XPositions.PushBack(0.25);
  lga.YPositions.PushBack(0);
  lga.YPositions.PushBack(1);
  lga.Colours.PushBack(ColourRGBA{1, 0.5, 0, 1});
  VectorSink bytes;
  {
    Archive ar(&bytes);
    SerialiseValue(ar, lga);
  }
  // Three compact counts, float64 positions, four float32 per colour.
  EXPECT_EQ(bytes.bytes.size(), 1 + 8 + 1 + 16 + 1 + 16u);
  // The counts stand right before their elements. The x count is byte 0 with its one position in
  // bytes 1 to 8, the y count is byte 9 with two positions in bytes 10 to 25, and the colour count
  // is byte 26.
  EXPECT_EQ(bytes.bytes[0], 1);
  EXPECT_EQ(bytes.bytes[9], 2);
  EXPECT_EQ(bytes.bytes[26], 1);
  MLinearGradientArray read;
  DeserialiseValue(InputArchive(bytes.bytes.data(), bytes.bytes.size()), read);
  EXPECT_EQ(read, lga);
  // A count beyond the bytes left is refused.
  bytes.bytes[0] = 0x7f;
  EXPECT_THROW(DeserialiseValue(InputArchive(bytes.bytes.data(), bytes.bytes.size()), read), IException);

  StringTextWriter w;
  Print(w, lga);
  EXPECT_EQ(std::string(w.ToXString().CStr()),
            "MLinearGradientArray([0.25],[0,1],[ColourRGBA(1,0.5,0,1)])");
}

class BackdropTest : public ContainerFixture {};

TEST_F(BackdropTest, TheCornerModelAnswersItsCornersAndTheChildStandsInTheBackdropsPlace) {
  ptr<IView> backdrop;
  TestView* child = nullptr;
  MCornerColours cc;
  // The greys rise in the order of the quad's vertices, from top left clockwise, so vertex k must
  // carry 0.1 * (k + 1) in the loop below.
  cc.TopLeft = Grey(0.1f);
  cc.TopRight = Grey(0.2f);
  cc.BottomRight = Grey(0.3f);
  cc.BottomLeft = Grey(0.4f);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    child = TestView::Make("C", &log_, 60, 30);
    backdrop = CreateSimpleLinearGradientBackdrop(child->AsView(), cc);
  }
  Show(backdrop, Box2d{10, 10, 150, 100});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The backdrop reports the child's 60 x 30 as its own size, although it is shown in 150 x 100.
  EXPECT_EQ(backdrop.GetSuggestedWidth(), 60);
  EXPECT_EQ(backdrop.GetMaxHeight(), 30);
  // The cast is unchecked and relies on the create function above having made this very type of
  // control.
  auto& ctrl = *static_cast<LinearGradientBackdropCtrl*>(backdrop.Object);
  const std::vector<GradientVertex> q = ctrl.GradientQuads(150, 100);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[2].pos, (Point2d{150, 100}));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(q[static_cast<size_t>(k)].colour, Grey(0.1f * (k + 1))) << k;
  // 9 stands for a corner value out of range; the answer is then the bottom left colour, not a
  // failure.
  EXPECT_EQ(ctrl.Model().GetCornerColour(static_cast<ERectCorner>(9)), cc.BottomLeft);

  EXPECT_EQ(child->GetAmbientViewWidth(), 150) << "the backdrop's area, not the child's size";
  EXPECT_EQ(child->GetContext()->WindowPosToClient({20, 20}).pos, (Point2d{10, 10}));
  ViewHitLog hits;
  backdrop.HitTest(hits, {5, 5});
  EXPECT_EQ(hits.views, (std::vector<void*>{child})) << "the backdrop itself is never hit";
}

TEST_F(BackdropTest, AnArrayBackdropKeepsACopyAndWithoutAChildHasNoSizeAndNoHits) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  MLinearGradientArray lga;
  lga.XPositions.PushBack(0);
  lga.XPositions.PushBack(1);
  lga.YPositions.PushBack(0);
  lga.YPositions.PushBack(1);
  for (int k = 0; k < 4; ++k) lga.Colours.PushBack(Grey(0.5f));
  const ptr<IView> b = CreateSimpleLinearGradientArrayBackdrop(nullptr, lga);
  // Changed after the backdrop was made: with a shared array the top right vertex would move to
  // 0.5 * 10 = 5, while the copy keeps it at 1 * 10 = 10.
  lga.XPositions[1] = 0.5;
  auto& ctrl = *static_cast<SimpleLinearGradientArrayBackdropCtrl*>(b.Object);
  EXPECT_EQ(ctrl.GradientQuads(10, 10)[1].pos.x, 10) << "the caller's array was copied";
  EXPECT_FALSE(b.GetViewModel());
  EXPECT_EQ(b.GetSuggestedWidth(), 0);
  EXPECT_EQ(b.GetMaxHeight(), 0);
  EXPECT_EQ(b.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
  EXPECT_FALSE(b.OnKey(WindowsKeyEvent{}));
  ViewHitLog hits;
  b.HitTest(hits, {1, 1});
  EXPECT_TRUE(hits.views.empty());
}

// ---- scale and translate controls

class ScaleTranslateTest : public ContainerFixture {
 protected:
  // One model serves both controls, so x and y are scale factors when scale is true and an offset
  // otherwise. cw and ch are the child's own size.
  ptr<IView> MakeShown(bool scale, coord_t x, coord_t y, coord_t cw, coord_t ch) {
    ptr<IView> ctrl;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      child_ = Recorder(&log_, "C", cw, ch, &drawnAt_);
      model_ = TestScaleModel::Make(child_->AsView(), x, y);
      ctrl = scale ? CreateScaleCtrl(model_->AsScale()) : CreateTranslateCtrl(model_->AsTranslate());
      (void)ctrl.GetSuggestedWidth();
    }
    Show(ctrl, Box2d{10, 10, 300, 200});
    window_->BeginEvent();
    // The log alone is cleared, not drawnAt_. A test that finds exactly one rectangle after its
    // first paint therefore also shows that nothing was drawn while the control was being shown.
    log_.clear();
    return ctrl;
  }
  // As in the board's tests, the point is in the control's coordinates, and points_ is replaced by
  // the local points of the views returned.
  std::vector<void*> Hits(ptr<IView> v, const Point2d& p) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ViewHitLog hits;
    v.HitTest(hits, p);
    points_ = hits.points;
    return hits.views;
  }

  TestView* child_ = nullptr;
  TestScaleModel* model_ = nullptr;
  std::vector<Box2d> drawnAt_;
  std::vector<Point2d> points_;
};

TEST_F(ScaleTranslateTest, AScaleControlScalesItsSizeAndTheChildsRoomAndPassesEveryHit) {
  const ptr<IView> s = MakeShown(true, 2, 0.5, 100, 40);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The control's size is the child's times the factors: 100 * 2 = 200 wide and 40 * 0.5 = 20
    // high.
    EXPECT_EQ(s.GetSuggestedWidth(), 200);
    EXPECT_EQ(s.GetMinHeight(), 20);
    EXPECT_EQ(s.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
    // Room goes the other way and is divided by the factors: 300 / 2 = 150 and 200 / 0.5 = 400.
    EXPECT_EQ(child_->GetAmbientViewWidth(), 150);
    EXPECT_EQ(child_->GetAmbientViewHeight(), 400);
    EXPECT_EQ(child_->GetContext()->ChildPosToParent({25, 20}), (Point2d{50, 10}));
    // Window point (300, 15) is (145, 10) in the child. That is beyond its width of 100 but within
    // its room of 150, and the room decides.
    EXPECT_TRUE(child_->GetContext()->WindowPosToClient({10 + 290, 15}).inside) << "not narrowed to the child";
  }
  EXPECT_EQ(Hits(s, {50, 10}), (std::vector<void*>{child_}));
  EXPECT_EQ(points_[0], (Point2d{25, 20}));
  EXPECT_EQ(Hits(s, {1000, -5}).size(), 1u) << "far outside the scaled child";
  window_->OnPaintInput();
  ASSERT_EQ(drawnAt_.size(), 1u);
  EXPECT_EQ(drawnAt_[0], (Box2d{10, 10, 100, 40})) << "the unscaled size at the control's origin";

  // A factor of 0 draws, hits and sizes nothing and leaves points alone.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // One factor of 0 is enough to switch the control off. The child's room then stays at the
    // undivided 300, which avoids a division by zero.
    model_->Set(0, 1);
    EXPECT_EQ(s.GetSuggestedWidth(), 0);
    EXPECT_EQ(child_->GetContext()->ParentPosToChild({7, 8}), (Point2d{7, 8}));
    EXPECT_EQ(child_->GetAmbientViewWidth(), 300);
  }
  EXPECT_TRUE(Hits(s, {5, 5}).empty());
  window_->OnPaintInput();
  // The one rectangle is still that of the earlier paint; this paint added none.
  EXPECT_EQ(drawnAt_.size(), 1u);
}

TEST_F(ScaleTranslateTest, ATranslateControlKeepsTheChildsSizeAndHitsOnlyTheShiftedChild) {
  const ptr<IView> t = MakeShown(false, 10, 5, 30, 20);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(t.GetSuggestedWidth(), 30);
    EXPECT_EQ(t.GetMaxHeight(), 20);
    // The shift does not reduce the child's room, which stays the control's full width.
    EXPECT_EQ(child_->GetAmbientViewWidth(), 300);
    // Window (25, 20) is (15, 10) in the control, and less the offset (10, 5) it is (5, 5) in the
    // child.
    EXPECT_EQ(child_->GetContext()->WindowPosToClient({25, 20}).pos, (Point2d{5, 5}));
  }
  EXPECT_EQ(Hits(t, {10, 5}), (std::vector<void*>{child_}));
  EXPECT_EQ(points_[0], (Point2d{0, 0}));
  // The shifted child covers x from 10 to 40 and y from 5 to 25. The left and top edges belong to
  // it, the right and bottom ones do not, so 40 and 25 miss, as does 9.
  EXPECT_TRUE(Hits(t, {40, 10}).empty());
  EXPECT_TRUE(Hits(t, {20, 25}).empty());
  EXPECT_TRUE(Hits(t, {9, 10}).empty());
  window_->OnPaintInput();
  ASSERT_EQ(drawnAt_.size(), 1u);
  EXPECT_EQ(drawnAt_[0], (Box2d{20, 15, 30, 20}));
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The model is changed with no further event round, and a negative offset is as good as a
  // positive one.
  model_->Set(-3, 0);
  EXPECT_EQ(child_->GetContext()->ChildPosToParent({0, 0}), (Point2d{-3, 0})) << "asked at every call";
}

TEST_F(ScaleTranslateTest, WithoutAChildBothAreEmptyAndNeverHit) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestScaleModel* m = TestScaleModel::Make(nullptr, 2, 2);
  for (const ptr<IView> v : {CreateScaleCtrl(m->AsScale()), CreateTranslateCtrl(m->AsTranslate())}) {
    EXPECT_EQ(v.GetSuggestedWidth(), 0);
    EXPECT_EQ(v.GetSuggestedHeight(), 0);
    EXPECT_FALSE(v.OnKey(WindowsKeyEvent{}));
    ViewHitLog hits;
    v.HitTest(hits, {1, 1});
    EXPECT_TRUE(hits.views.empty());
    // There is neither a child nor a window here; the call just has to return.
    v.Draw();
  }
}

// ---- transform controls

class TransformTest : public ContainerFixture {
 protected:
  // A transform control (or the old one) over a child of 100 x 50, shown
  // at (10, 10) in 300 x 200.
  void MakeShown(bool old = false) {
    ptr<IView> ctrl;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestTransformModel::Make(&log_);
      ctrl = old ? CreateHomogTrans2DCtrl_old(model_->AsTransformModel())
                 : CreateHomogTrans2DCtrl(model_->AsTransformModel());
      child_ = Recorder(&log_, "C", 100, 50, &drawnAt_);
      // The child comes after the control was made, so the control must take it from the model
      // rather than at its creation.
      model_->SetChild(child_->AsView());
    }
    ctrl_ = ctrl;
    Show(ctrl, Box2d{10, 10, 300, 200});
    window_->BeginEvent();
    log_.clear();
  }
  // An unchecked cast, valid once MakeShown has made the new control. The old one comes from
  // another create function, and its test does not go through here.
  HomogTrans2DCtrl& Ctrl() { return *static_cast<HomogTrans2DCtrl*>(ctrl_.Object); }
  std::vector<void*> Hits(const Point2d& p) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ViewHitLog hits;
    ctrl_.HitTest(hits, p);
    points_ = hits.points;
    return hits.views;
  }
  // A mouse event straight to the control, at p in its coordinates.
  bool Send(MT type, const Point2d& p, int32 zDelta = 0) {
    // The event goes past the window's own routing, so position and capture are what the test
    // sets. The lock is taken here, which is why callers close their own block first; the result
    // tells whether the control consumed the event.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MouseEvent e;
    e.type = type;
    e.pos = p;
    e.zDelta = zDelta;
    e.isMouseInView = true;
    return ctrl_.OnMouseEvent(e);
  }
  // Keeps the model's entries whose text starts with "Set" or "Get" and drops the child's. The
  // getters appear only while logReads is on.
  Log Setters() const {
    Log out;
    for (const std::string& s : log_)
      if (s.rfind("Set", 0) == 0 || s.rfind("Get", 0) == 0) out.push_back(s);
    return out;
  }

  TestTransformModel* model_ = nullptr;
  TestView* child_ = nullptr;
  ptr<IView> ctrl_;
  std::vector<Box2d> drawnAt_;
  std::vector<Point2d> points_;
};

TEST_F(TransformTest, AtScaleOneAndNoTranslationBothDrawTheChildAsWithoutThem) {
  for (bool old : {false, true}) {
    SCOPED_TRACE(old);
    MakeShown(old);
    // The fixture is used twice in this test, so the rectangle of the first pass has to go.
    drawnAt_.clear();
    window_->OnPaintInput();
    ASSERT_EQ(drawnAt_.size(), 1u);
    EXPECT_EQ(drawnAt_[0], (Box2d{10, 10, 100, 50}));
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(ctrl_.GetSuggestedWidth(), 100);
    EXPECT_EQ(ctrl_.GetMaxHeight(), 50);
    EXPECT_EQ(child_->GetContext()->WindowPosToClient({20, 20}).pos, (Point2d{10, 10}));
    // Without this the first control would still be in the root view and the second pass would
    // paint two children.
    root_->RemoveChild(ctrl_);
    window_->BeginEvent();
  }
}

TEST_F(TransformTest, TheChildIsLaidOutInAScaledBoxAtTheTranslation) {
  MakeShown();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_->Place(2, 3, 40, 30);
    // The scale enlarges the box the child is laid out in: 100 * 2 = 200 by 50 * 3 = 150. Points
    // are therefore only shifted, and (1, 1) maps to (41, 31) with no factor in it.
    EXPECT_EQ(child_->GetAmbientViewWidth(), 200) << "twice the room, not magnified";
    EXPECT_EQ(child_->GetAmbientViewHeight(), 150);
    EXPECT_EQ(child_->GetContext()->ChildPosToParent({1, 1}), (Point2d{41, 31}));
    EXPECT_EQ(ctrl_.GetSuggestedWidth(), 100) << "the unscaled size";
  }
  window_->OnPaintInput();
  ASSERT_EQ(drawnAt_.size(), 1u);
  EXPECT_EQ(drawnAt_[0], (Box2d{50, 40, 200, 150})) << "the child's box where it lies in the window";

  // The control is hit together with its child, and where the box ends neither is. The box runs
  // from (40, 30) to (240, 180), its far edges excluded.
  EXPECT_EQ(Hits({40, 30}), (std::vector<void*>{child_, ctrl_.Object}));
  EXPECT_EQ(points_[0], (Point2d{0, 0}));
  EXPECT_TRUE(Hits({240, 100}).empty()) << "the box's right edge";
  EXPECT_TRUE(Hits({39, 100}).empty());
}

TEST_F(TransformTest, ADragPansByExactlyThePointersMoveAndNeedsAMutableTranslation) {
  MakeShown();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_->Place(1, 1, 5, 7);
  }
  EXPECT_TRUE(Send(MT::LBUTTON_DOWN, {20, 20}));
  EXPECT_TRUE(Ctrl().GetIsMouseCaptured());
  // The offset is the translation less the pointer at the press: (5 - 20, 7 - 20). Each later
  // position plus this offset is the new translation, so (50, 40) gives (35, 27) and steps cannot
  // add up rounding errors.
  EXPECT_EQ(Ctrl().GetDragOffset(), (Point2d{-15, -13}));
  EXPECT_TRUE(Send(MT::MOVE, {50, 40}));
  EXPECT_TRUE(Send(MT::LBUTTON_UP, {50, 40}));
  EXPECT_FALSE(Ctrl().GetIsMouseCaptured());
  // One pair of sets covers both the move and the release at the same point.
  EXPECT_EQ(Setters(), (Log{"SetTranslateX", "SetTranslateY"}));
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(model_->GetTranslateX(), 5 + 30);
    EXPECT_EQ(model_->GetTranslateY(), 7 + 20);
  }
  // A release without a move before it is the drag's last move.
  EXPECT_TRUE(Send(MT::LBUTTON_DOWN, {50, 40}));
  EXPECT_TRUE(Send(MT::LBUTTON_UP, {80, 60}));
  EXPECT_FALSE(Ctrl().GetIsMouseCaptured());
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(model_->GetTranslateX(), 5 + 30 + 30);
    EXPECT_EQ(model_->GetTranslateY(), 7 + 20 + 20);
  }
  // The second press of a double click (delivered as a double click)
  // starts a drag as a press does.
  EXPECT_TRUE(Send(MT::LBUTTON_DBL_CLICK, {80, 60}));
  EXPECT_TRUE(Ctrl().GetIsMouseCaptured());
  // The press at 80 with a translation of 65 gives the offset -15, so the release at 81 sets 66.
  EXPECT_TRUE(Send(MT::LBUTTON_UP, {81, 60}));
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(model_->GetTranslateX(), 5 + 30 + 30 + 1);
  }
  log_.clear();
  // Without a mutable translation the press starts no drag, so the move after it has nothing to
  // pan and is not consumed either.
  model_->mutableTranslation = false;
  EXPECT_FALSE(Send(MT::LBUTTON_DOWN, {60, 40})) << "not consumed";
  EXPECT_FALSE(Ctrl().GetIsMouseCaptured());
  EXPECT_FALSE(Send(MT::MOVE, {70, 40}));
  EXPECT_TRUE(Setters().empty());
}

TEST_F(TransformTest, OneWheelNotchZoomsAboutThePointerReadingAllFourValuesFirst) {
  MakeShown();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_->Place(1, 1, 10, 20);
  }
  model_->logReads = true;
  const Point2d q{60, 45};
  // Both fractions are 0.5 here. Keeping them fixed puts the new translation at 60 - 50 * z, about
  // 6.91, and 45 - 25 * z, about 18.45.
  const Point2d before{(q.x - 10) / 100, (q.y - 20) / 50};  // q's fraction of the box
  EXPECT_TRUE(Send(MT::WHEEL, q, 120));
  // The order matters: the new translation depends on the old scale, which would be lost if it
  // were read after the first set.
  EXPECT_EQ(Setters(), (Log{"GetScaleX", "GetScaleY", "GetTranslateX", "GetTranslateY", "SetScaleX", "SetScaleY",
                            "SetTranslateX", "SetTranslateY"}));
  // Switched off so that the test's own reads below are not logged.
  model_->logReads = false;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const coord_t z = std::exp(0.06);
    EXPECT_DOUBLE_EQ(model_->GetScaleX(), z);
    EXPECT_DOUBLE_EQ(model_->GetScaleY(), z);
    const Point2d t{model_->GetTranslateX(), model_->GetTranslateY()};
    EXPECT_NEAR((q.x - t.x) / (100 * z), before.x, 1e-12);
    EXPECT_NEAR((q.y - t.y) / (50 * z), before.y, 1e-12);
  }
  log_.clear();
  model_->mutableScale = false;
  EXPECT_FALSE(Send(MT::WHEEL, q, 120)) << "not consumed";
  EXPECT_TRUE(Setters().empty());
}

TEST_F(TransformTest, HomeResetsOnKeyDownAndItsReleaseGoesToTheChild) {
  MakeShown();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  model_->Place(3, 3, 9, 9);
  WindowsKeyEvent home;
  home.stroke = EKeyStroke::KeyDown;
  home.keyCode = kHomeKeyCode;
  EXPECT_TRUE(ctrl_.OnKey(home));
  // Place leaves no "Set" entry, so these four are the key's work alone.
  EXPECT_EQ(Setters(), (Log{"SetScaleX", "SetScaleY", "SetTranslateX", "SetTranslateY"}));
  EXPECT_EQ(model_->GetScaleX(), 1);
  EXPECT_EQ(model_->GetTranslateY(), 0);
  log_.clear();
  home.stroke = EKeyStroke::KeyUp;
  EXPECT_FALSE(ctrl_.OnKey(home));
  // The child's entry is the whole log, so the release caused no second reset; the result is false
  // because the child does not take the key either.
  EXPECT_EQ(log_, (Log{"C:key 2 313"}));
}

TEST_F(TransformTest, AMoveUnderAnotherViewsCaptureDoesNotSetMouseOver) {
  MakeShown();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  MouseEvent e;
  e.type = MT::MOVE;
  e.isMouseInView = true;
  e.captureView = child_->AsView();
  EXPECT_FALSE(ctrl_.OnMouseEvent(e));
  EXPECT_FALSE(Ctrl().GetIsMouseOver());
  // The same event without the capture is taken, which shows that the capture alone made the
  // difference before.
  e.captureView = nullptr;
  EXPECT_TRUE(ctrl_.OnMouseEvent(e)) << "over a pannable view";
  EXPECT_TRUE(Ctrl().GetIsMouseOver());
  EXPECT_EQ(e.cursor, EViewCursor::Hand);
}

TEST_F(TransformTest, TheOldControlScalesWithOpenGLHasNoBoundsAndNeverHitsItself) {
  MakeShown(true);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_->Place(2, 4, 10, 20);
    EXPECT_EQ(child_->GetAmbientViewWidth(), 300) << "the control's own room";
    // Here points are scaled as well as shifted: (5 * 2 + 10, 5 * 4 + 20) = (20, 40). The hit
    // below inverts it, with (30, 60) giving ((30 - 10) / 2, (60 - 20) / 4) = (10, 10).
    EXPECT_EQ(child_->GetContext()->ChildPosToParent({5, 5}), (Point2d{20, 40}));
    MouseEvent e;
    e.type = MT::LBUTTON_DOWN;
    e.isMouseInView = true;
    // A press is not consumed by the old control, although the new one starts a drag with it.
    EXPECT_FALSE(ctrl_.OnMouseEvent(e));
  }
  EXPECT_EQ(Hits({30, 60}), (std::vector<void*>{child_}));
  EXPECT_EQ(points_[0], (Point2d{10, 10}));
  EXPECT_EQ(Hits({-1000, 5000}).size(), 1u) << "no bounds";
  window_->OnPaintInput();
  ASSERT_EQ(drawnAt_.size(), 1u);
  EXPECT_EQ(drawnAt_[0], (Box2d{20, 30, 100, 50})) << "the unscaled size at the translation";
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  model_->Place(0, 1, 0, 0);
  ViewHitLog hits;
  // The control is asked directly because the lock is already held here and Hits would take it
  // again. A 0 on the x axis is enough for the miss.
  ctrl_.HitTest(hits, {1, 1});
  EXPECT_TRUE(hits.views.empty()) << "a scale of 0 hits nothing";
}

}  // namespace
}  // namespace orvo::test
