// The stack: children over one another with child 0 on top, the model's
// say in what shows and in hit testing, placement by justification in the
// stack's ambient area, and sizes from the model or the children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovControls/gen/CreateStackCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"
#include "ovUtils/Exceptions.h"
#include "ovUtils/testing/TraceCapture.h"

namespace orvo::test {
namespace {

using MT = EMouseEventType;

// Records the views in the order a hit test visits them, by object address, so that a test can
// compare them with the children and the stack itself. The order matters as much as the set: the
// view visited last is the first to be offered the mouse.
struct StackHits final : IHitTestViewVisitor {
  std::vector<void*> views;
  void Visit(ptr<IView> v, const Point2d&) override { views.push_back(v.Object); }
};

class StackTest : public ContainerFixture {
 protected:
  // A stack of two children of 30 x 20 ("S0" on top of "S1"), shown at
  // (10, 10) in 60 x 40.
  void MakeStack(const std::function<void(TestStackModel&)>& setUp = nullptr) {
    ptr<IView> stack;
    {
      // The lock covers only the building and ends with this block, before the stack is shown.
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestStackModel::Make();
      // The model's callbacks are in place before the stack is made and its children are set, so
      // no step sees the defaults first.
      if (setUp) setUp(*model_);
      stack = CreateStackCtrl(model_->AsModel());
      EXPECT_EQ(stack.Object, model_->Stack().Object);
      s0_ = Sized("S0", 30, 20);
      s1_ = Sized("S1", 30, 20);
      model_->SetChild(0, s0_->AsView());
      model_->SetChild(1, s1_->AsView());
    }
    Show(stack, Box2d{10, 10, 60, 40});
    // Drops what building and showing logged, so that tests compare only what they cause
    // themselves.
    log_.clear();
  }

  TestStackModel* model_ = nullptr;
  SizedView* s0_ = nullptr;
  SizedView* s1_ = nullptr;
};

TEST_F(StackTest, ChildZeroIsOnTopDrawnLastAndOfferedTheMouseFirstAfterTheStack) {
  MakeStack();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    StackCtrl& stack = model_->StackObject();
    // By default both children fill the whole 60 x 40, so they overlap completely and only the
    // order decides which is seen.
    EXPECT_EQ(stack.GetChildRect(0), (Box2d{0, 0, 60, 40}));
    EXPECT_EQ(stack.GetChildRect(1), (Box2d{0, 0, 60, 40}));
    EXPECT_EQ(s0_->GetAmbientViewWidth(), 60);

    StackHits hits;
    stack.AsView().HitTest(hits, {5, 5});
    EXPECT_EQ(hits.views, (std::vector<void*>{s1_, s0_, &stack})) << "visited last, so offered first";
  }
  s0_->logDraws = s1_->logDraws = true;
  window_->OnPaintInput();
  EXPECT_EQ(log_, (Log{"S1:Draw", "S0:Draw"}));

  log_.clear();
  // Window (15, 15) is (5, 5) in the stack. S0 does not take the press, so it goes on to S1
  // beneath.
  Mouse(MT::LBUTTON_DOWN, 15, 15);
  EXPECT_EQ(log_, (Log{"S0:LBUTTON_DOWN", "S1:LBUTTON_DOWN"}));
}

TEST_F(StackTest, AHiddenChildIsNeitherDrawnHitNorKeyedButCountsInSizes) {
  MakeStack([](TestStackModel& m) { m.show = [](ssize_t i) { return i != 0; }; });
  s0_->logDraws = s1_->logDraws = true;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Makes the hidden child the wider one, 50 against 30, so the stack's width and priority read
    // at the end can only come from it.
    s0_->SetSuggestedWidth(50);
    s0_->widthPriority = 7;
  }
  window_->OnPaintInput();
  EXPECT_EQ(log_, (Log{"S1:Draw"}));

  CSpaceLock lock(ECSpaceLockMode::Transaction);
  StackCtrl& stack = model_->StackObject();
  StackHits hits;
  stack.AsView().HitTest(hits, {5, 5});
  EXPECT_EQ(hits.views, (std::vector<void*>{s1_, &stack}));

  log_.clear();
  WindowsKeyEvent key;
  EXPECT_FALSE(stack.AsView().OnKey(key));
  EXPECT_EQ(log_, (Log{"S1:OnKey"}));

  EXPECT_EQ(stack.GetSuggestedWidth(), 50);
  EXPECT_EQ(stack.GetVarWidthPriority(), 7);
}

TEST_F(StackTest, ChildrenArePlacedInTheAmbientAreaAndSizesComeFromTheModelFirst) {
  MakeStack([](TestStackModel& m) {
    m.justification = [](ssize_t i) {
      return i == 0 ? Justify(EHorizJustification::Centre, EVertJustification::Bottom) : Stretched();
    };
    m.margins = [](ssize_t i) { return i == 1 ? MMargins{2, 3, 4, 5} : MMargins{}; };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  StackCtrl& stack = model_->StackObject();
  s0_->SetSuggestedWidth(10);
  // Centred: (60 - 10) / 2 = 25. At the bottom: 40 - 20 = 20.
  EXPECT_EQ(stack.GetChildRect(0), (Box2d{25, 20, 10, 20}));
  // Stretched within margins of 2 left, 3 top, 4 right and 5 bottom: 60 - 6 = 54 wide and 40 - 8 =
  // 32 high.
  EXPECT_EQ(stack.GetChildRect(1), (Box2d{2, 3, 54, 32}));
  EXPECT_EQ(s1_->GetAmbientViewWidth(), 54);
  EXPECT_EQ(s0_->GetAmbientViewWidth(), 10);
  EXPECT_EQ(s1_->GetContext()->ChildPosToParent({1, 1}), (Point2d{3, 4}));
  // The child's top left corner in the window, 10 + 2 and 10 + 3, is inside; its right edge, 12 +
  // 54 = 66, no longer is.
  EXPECT_TRUE(s1_->GetContext()->WindowPosToClient({12, 13}).inside);
  EXPECT_FALSE(s1_->GetContext()->WindowPosToClient({66, 20}).inside) << "the right edge is outside";

  // S1 needs 30 + 2 + 4 = 36 and S0 only 10. The height is 20 + 3 + 5 = 28 in the same way.
  EXPECT_EQ(stack.GetSuggestedWidth(), 36) << "the widest child with its margins";
  EXPECT_EQ(stack.GetSuggestedHeight(), 28);
  model_->suggested = {0, -1};
  EXPECT_EQ(stack.GetSuggestedWidth(), 0) << "only a negative size falls back to the children";
  EXPECT_EQ(stack.GetMaxWidth(), 0);
}

TEST_F(StackTest, ACentredChildOfTenInAFifteenWideStackStartsAtTwo) {
  MakeStack([](TestStackModel& m) {
    m.justification = [](ssize_t) { return Justify(EHorizJustification::Centre, EVertJustification::Top); };
  });
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The fixture's stack makes way for one with a width of 15.
    root_->RemoveChild(model_->Stack());
  }
  window_->BeginEvent();
  TestStackModel* m = nullptr;
  ptr<IView> stack;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m = TestStackModel::Make();
    m->justification = [](ssize_t) { return Justify(EHorizJustification::Centre, EVertJustification::Top); };
    stack = CreateStackCtrl(m->AsModel());
    m->SetChild(0, Sized("X", 10, 10)->AsView());
  }
  Show(stack, Box2d{0, 0, 15, 15});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Half of the free 5 is 2.5, but the child is placed at the whole position 2.
  EXPECT_EQ(m->StackObject().GetChildRect(0).x, 2);
}

// A child whose size cannot be computed loses only its own part: the
// stack draws, hits and keys the other child (a page's menus over a page
// that fails to lay out), and the failure is traced once.
TEST_F(StackTest, AChildThatFailsToLayOutIsLeftOutAndTheOtherStillWorks) {
  MakeStack([](TestStackModel& m) {
    m.justification = [](ssize_t) { return Justify(EHorizJustification::Centre, EVertJustification::Centre); };
  });
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    s1_->heightForWidth = [](SizedView&) -> coord_t { throw ProgrammingErrorException(xstring("no height")); };
    s1_->SetSuggestedWidth(31);
  }
  TraceCapture trace;
  s0_->logDraws = s1_->logDraws = true;
  // S0 lets the press through, so S1 would log it too if it still took part in hit testing.
  s0_->takesMouse = false;
  // Painted twice to show that S0 is drawn each time while the failure is traced only for the
  // first.
  window_->OnPaintInput();
  window_->OnPaintInput();
  EXPECT_EQ(log_, (Log{"S0:Draw", "S0:Draw"}));
  log_.clear();
  // (30, 20) in the stack, inside S0, which is centred at 15 to 45 across and 10 to 30 down.
  Mouse(MT::LBUTTON_DOWN, 40, 30);
  EXPECT_EQ(log_, (Log{"S0:LBUTTON_DOWN"}));
  log_.clear();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    WindowsKeyEvent key;
    EXPECT_FALSE(model_->StackObject().AsView().OnKey(key));
  }
  // Keys need no position, so the child without a layout is still offered them, after S0.
  EXPECT_EQ(log_, (Log{"S0:OnKey", "S1:OnKey"}));
  const std::string text = trace.Text();
  const size_t at = text.find("failed to lay out : no height");
  ASSERT_NE(at, std::string::npos) << text;
  // The search starts one past the first match, so only a second trace can be found.
  EXPECT_EQ(text.find("failed to lay out", at + 1), std::string::npos) << "traced once\n" << text;
}

}  // namespace
}  // namespace orvo::test
