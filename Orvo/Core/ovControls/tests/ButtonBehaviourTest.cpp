// How the press button and the text button behave in a window without the
// window toolkit (a window core that records what its toolkit was asked):
// the press pattern and its button events, the state bits a model draws
// for, the sizes, the bitmap and the pure text buttons' models.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guitest/GuiTest.h"
#include "ovControls/OvControlsModule.h"
#include "ovControls/StandardControls.h"
#include "ovControls/buttons/PureTextButton.h"
#include "ovControls/buttons/TextButton.h"
#include "ovControls/buttons/UButtonCtrl.h"
#include "ovControls/gen/CreatePureTextButton.h"
#include "ovControls/gen/CreateTextButton.h"
#include "ovControls/tests/ButtonTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovView/tests/TestImages.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {
namespace {

// Before anything lays out text.
const bool kButtonFonts = (guitest::UseTestFonts(), true);

// The two views of the press pattern, made for one model.
struct PressKind {
  const char* name;
  std::function<ptr<IView>(TestButton*)> create;
};
const PressKind kPressKinds[] = {
    {"UButtonCtrl", [](TestButton* m) { return CreateUButtonCtrl(m->AsPress()); }},
    {"TextButton", [](TestButton* m) { return CreateTextButton(m->AsText()); }},
};

// The transient mouse state of either view, as "over,captured" flags.
std::string PressState(ptr<IView> v) {
  bool over, captured;
  if (v.Table == &gen::kTable<IView, UButtonCtrl>) {
    auto* b = static_cast<UButtonCtrl*>(v.Object);
    over = b->GetIsMouseOver();
    captured = b->GetIsMouseCaptured();
  } else {
    auto* b = static_cast<TextButton*>(v.Object);
    over = b->GetIsMouseOver();
    captured = b->GetIsMouseCaptured();
  }
  return std::string(over ? "o" : "-") + (captured ? "c" : "-");
}

class ButtonBehaviour : public WindowlessControlTest {
 protected:

  // The view linked at (10, 10, 100, 20).
  void Link(ptr<IView> v, const Box2d& rect = {10, 10, 100, 20}) {
    root_->AddChild(v, rect);
    window_->BeginEvent();
  }

  static bool Send(ptr<IView> v, EMouseEventType type, bool inView, ptr<IView> capture = {}) {
    return SendMouse(v, type, inView, capture);
  }
};

using M = EMouseEventType;

// Each event is logged with the view's state as the model sees it while it
// handles the event ("o": over, "c": captured).
TEST_F(ButtonBehaviour, ThePressPatternTellsTheModelInButtonEvents) {
  struct Step {
    M type;
    bool inView;
    bool handled;
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> events;
    bool otherViewCaptures = false;
    // Disabled after the first step.
    bool disableAfterFirst = false;
  };
  const Row rows[] = {
      {"hover then leave", {{M::MOVE, true, true}, {M::LEAVE, false, false}}, {"MouseEnter o-", "MouseLeave --"}},
      {"click",
       {{M::MOVE, true, true}, {M::LBUTTON_DOWN, true, true}, {M::LBUTTON_UP, true, true}},
       {"MouseEnter o-", "BeginPressed oc", "EndPressed o-"}},
      // The canvas delivers the second press of a double click as a double
      // click: two clicks all the same.
      {"double click",
       {{M::LBUTTON_DOWN, true, true}, {M::LBUTTON_UP, true, true}, {M::LBUTTON_CLICK, true, true},
        {M::LBUTTON_DBL_CLICK, true, true}, {M::LBUTTON_UP, true, true}, {M::LBUTTON_CLICK, true, true}},
       {"MouseEnter o-", "BeginPressed oc", "EndPressed o-", "BeginPressed oc", "EndPressed o-"}},
      {"drag off and release",
       {{M::LBUTTON_DOWN, true, true}, {M::MOVE, false, false}, {M::LBUTTON_UP, false, true}},
       {"MouseEnter o-", "BeginPressed oc", "MouseLeave -c", "AbortPressed --"}},
      {"back over before the release",
       {{M::LBUTTON_DOWN, true, true}, {M::MOVE, false, false}, {M::MOVE, true, true}, {M::LBUTTON_UP, true, true}},
       {"MouseEnter o-", "BeginPressed oc", "MouseLeave -c", "MouseEnter oc", "EndPressed o-"}},
      {"capture lost while pressed",
       {{M::LBUTTON_DOWN, true, true}, {M::LOSE_CAPTURE, false, true}},
       {"MouseEnter o-", "BeginPressed oc", "AbortPressed o-", "MouseLeave --"}},
      {"another view's capture",
       {{M::MOVE, true, false}, {M::LBUTTON_DOWN, true, false}, {M::LBUTTON_UP, true, false}},
       {},
       true},
      {"disabled while pressed",
       {{M::LBUTTON_DOWN, true, true}, {M::MOVE, true, false}, {M::LBUTTON_UP, true, true}},
       {"MouseEnter o-", "BeginPressed oc", "MouseLeave -c", "AbortPressed --"},
       false,
       true},
      {"the wheel goes on to the parents",
       {{M::WHEEL, true, false}, {M::MOVE, true, true}, {M::WHEEL, true, false}, {M::RBUTTON_DOWN, true, true}},
       {"MouseEnter o-"}},
  };
  for (const PressKind& kind : kPressKinds) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(kind.name) + ": " + row.what);
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      TestButton* m = TestButton::Make("OK");
      const ptr<IView> v = kind.create(m);
      Link(v);
      m->describe = [v] { return PressState(v); };
      ptr<IView> capture = row.otherViewCaptures ? root_->AsView() : ptr<IView>();
      for (size_t i = 0; i < row.steps.size(); ++i) {
        const Step& step = row.steps[i];
        EXPECT_EQ(SendMouse(v, step.type, step.inView, capture), step.handled) << MouseTypeName(step.type);
        if (i == 0 && row.disableAfterFirst) m->SetEnabled(false);
      }
      EXPECT_EQ(m->events, row.events);
      auto count = [&](const char* prefix) {
        int n = 0;
        for (const std::string& e : row.events) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
      };
      EXPECT_EQ(m->clicks, count("EndPressed"));
      // Each press captured the mouse once, and released it unless the
      // capture was lost.
      EXPECT_EQ(window_->captures, count("BeginPressed"));
      EXPECT_FALSE(window_->captured && count("AbortPressed o-") == 0);
      ForgetCaptures();
      WindowsKeyEvent key;
      EXPECT_FALSE(v.OnKey(key));
      root_->RemoveChild(v);
      window_->BeginEvent();
    }
  }
}

// The label at its natural width inside the look's margins: the standard
// look's (9, 5, 9, 5) around the label's logical extents.
TEST_F(ButtonBehaviour, ATextButtonIsItsLabelInsideTheMargins) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const Box2i label = TextLayout::Create(MakeStandardFont(), "Cancel", 6).GetPixelExtents();
  TestButton* m = TestButton::Make("Cancel");
  const ptr<IView> v = CreateTextButton(m->AsText());
  EXPECT_EQ(v.GetSuggestedWidth(), label.w + 18);
  EXPECT_EQ(v.GetSuggestedHeight(), label.h + 10);
  EXPECT_EQ(v.GetMaxWidth(), label.w + 18);
  EXPECT_EQ(v.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
  m->SetLabel("");
  EXPECT_EQ(v.GetSuggestedWidth(), 18);
  // The simple model: enabled, centred, its label.
  const ptr<IView> simple = CreateSimpleTextButton("OK", nullptr);
  ASSERT_TRUE(simple);
  const ptr<ITextButtonModel> sm = static_cast<TextButton*>(simple.Object)->Model();
  EXPECT_TRUE(sm.IsEnabled());
  EXPECT_EQ(sm.GetHorizJust(), EHorizJustification::Centre);
  EXPECT_EQ(sm.GetVertJust(), EVertJustification::Centre);
  EXPECT_TRUE(sm.GetLabel().Equals("OK"));
  sm.OnButtonEvent(EButtonEvent::EndPressed);  // an empty handler: nothing
}

// Only the look's font (Params.Font, read field by field) makes the text
// buttons of a factory measure again; its margins are read as they are.
TEST_F(ButtonBehaviour, ANewFontOfTheButtonFactoryRemeasuresItsButtons) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> a = CreateTextButton(TestButton::Make("OK")->AsText());
  const ptr<IView> b = CreateTextButton(TestButton::Make("OK")->AsText());
  TextButtonFactoryObject& f = static_cast<TextButton*>(a.Object)->GetFactory();
  ASSERT_EQ(&f, &static_cast<TextButton*>(b.Object)->GetFactory());
  const coord_t before = a.GetSuggestedHeight();
  f.SetParams_ButtonParams_Margins(MMargins{40, 20, 40, 20});
  EXPECT_EQ(a.GetSuggestedHeight(), before);
  f.SetParams_Font_Size(26);
  const coord_t after = a.GetSuggestedHeight();
  EXPECT_GT(after, before + 30 + 5) << "the larger font, and the margins read at last";
  EXPECT_EQ(b.GetSuggestedHeight(), after);
}

// The press button hands its model the box of its ambient size and the
// state bits; nothing when it has no area.
TEST_F(ButtonBehaviour, ThePressButtonsModelDrawsForTheStateBits) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestButton* m = TestButton::Make("x");
  const ptr<IView> v = CreateUButtonCtrl(m->AsPress());
  EXPECT_EQ(m->setViews, 1);
  EXPECT_EQ(m->view.Object, v.Object);
  Link(v, {10, 10, 40, 16});
  auto drawn = [&] {
    m->draws.clear();
    v.Draw();
    return m->draws.empty() ? -1 : static_cast<int>(m->draws.back().bs);
  };
  EXPECT_EQ(drawn(), 1);
  EXPECT_EQ(m->draws.back().rect, (Box2d{0, 0, 40, 16}));
  Send(v, M::LBUTTON_DOWN, true);
  EXPECT_EQ(drawn(), 15);
  Send(v, M::MOVE, false, v);
  EXPECT_EQ(drawn(), 9) << "Enabled and MouseCaptured: pressed with the pointer off";
  Send(v, M::MOVE, true, v);
  EXPECT_EQ(drawn(), 15);
  m->SetEnabled(false);
  EXPECT_EQ(drawn(), 14) << "a press made before the button was disabled";
  root_->RemoveChild(v);
  window_->BeginEvent();

  for (const Box2d& empty : {Box2d{0, 0, 0, 16}, Box2d{0, 0, 40, -1}}) {
    const ptr<IView> w = CreateUButtonCtrl(m->AsPress());
    Link(w, empty);
    m->draws.clear();
    w.Draw();
    EXPECT_TRUE(m->draws.empty());
    root_->RemoveChild(w);
    window_->BeginEvent();
  }
}

TEST_F(ButtonBehaviour, ThePressButtonsSizesAreItsModelsRangedByTheCaps) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestButton* m = TestButton::Make("x");
  m->size = {60, 20};
  const ptr<IView> v = CreateUButtonCtrl(m->AsPress());
  const struct {
    ESizeCaps caps;
    coord_t minW, maxW, minH, maxH;
  } kCases[] = {
      {ESizeCaps::FixedWidthFixedHeight, 60, 60, 20, 20},
      {ESizeCaps::VariableWidthFixedHeight, 0, 2147483647.0, 20, 20},
      {ESizeCaps::FixedWidthVariableHeight, 60, 60, 0, 2147483647.0},
      {ESizeCaps::RelatedWidthAndHeight, 0, 2147483647.0, 0, 2147483647.0},
  };
  for (const auto& c : kCases) {
    m->caps = c.caps;
    EXPECT_EQ(v.GetSizeCaps(), c.caps);
    EXPECT_EQ(v.GetMinWidth(), c.minW);
    EXPECT_EQ(v.GetMaxWidth(), c.maxW);
    EXPECT_EQ(v.GetMinHeight(), c.minH);
    EXPECT_EQ(v.GetMaxHeight(), c.maxH);
  }
  v.SetSuggestedWidth(500);
  EXPECT_EQ(v.GetSuggestedWidth(), 60);
  EXPECT_EQ(v.GetSuggestedHeight(), 20);
  EXPECT_EQ(v.GetVarWidthPriority(), 3);
  EXPECT_EQ(v.GetVarHeightPriority(), 4);
}

TEST_F(ButtonBehaviour, TheBitmapButtonTakesTheImagesSidesAndFadesAtRest) {
  const MagickImage image = MakeImage(30, 12, [](int, int) { return Bgro{0, 0, 255, 0}; });
  int clicks = 0;
  const struct {
    Point2d size;
    coord_t w, h;
  } kSizes[] = {{{-1, -1}, 30, 12}, {{50, -1}, 50, 12}, {{-1, 0}, 30, 0}};
  for (const auto& c : kSizes) {
    const ptr<IView> v = CreateSimpleBitmapButton(image, [&] { ++clicks; }, c.size);
    EXPECT_EQ(v.GetSuggestedWidth(), c.w);
    EXPECT_EQ(v.GetSuggestedHeight(), c.h);
    EXPECT_EQ(v.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
  }
  using S = EButtonState;
  EXPECT_EQ(BitmapButtonAlpha(ButtonBit(S::Enabled)), 0.5);
  EXPECT_EQ(BitmapButtonAlpha(MakeButtonState(true, true, false, false)), 0.8);
  EXPECT_EQ(BitmapButtonAlpha(MakeButtonState(true, true, true, false)), 1.0);
  EXPECT_EQ(BitmapButtonAlpha(MakeButtonState(true, false, true, true)), 0.5);

  // Only a click calls the handler; an empty handler makes clicks do
  // nothing.
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> v = CreateSimpleBitmapButton(image, [&] { ++clicks; }, {-1, -1});
  Link(v);
  for (const M type : {M::LBUTTON_DOWN, M::LBUTTON_UP, M::LBUTTON_DOWN}) Send(v, type, true, type == M::LBUTTON_UP ? v : ptr<IView>());
  Send(v, M::LBUTTON_UP, false, v);
  EXPECT_EQ(clicks, 1);
  const ptr<IView> silent = CreateSimpleBitmapButton(image, nullptr, {-1, -1});
  Link(silent);
  Send(silent, M::LBUTTON_DOWN, true);
  Send(silent, M::LBUTTON_UP, true, silent);
  EXPECT_EQ(clicks, 1);
}

// The pure text button always reacts, whatever its model's IsEnabled says,
// and is sized by the font of state 2.
TEST_F(ButtonBehaviour, APureTextButtonReactsEvenWhenItsModelIsDisabled) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestButton* m = TestButton::Make("OK", false);
  const ptr<IView> v = CreatePureTextButton(m->AsPureText());
  EXPECT_EQ(m->setViews, 1);
  EXPECT_EQ(m->view.Object, v.Object);
  Link(v);
  Send(v, M::LBUTTON_DOWN, true);
  Send(v, M::LBUTTON_UP, true, v);
  EXPECT_EQ(m->events, (std::vector<std::string>{"MouseEnter", "BeginPressed", "EndPressed"}));
}

TEST_F(ButtonBehaviour, APureTextButtonIsItsLabelOfState2AndTheMargins) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const MFont normal;
  MFont large = normal;
  large.Size = 26;
  const Box2i small = TextLayout::Create(normal, "Play", 4).GetPixelExtents();
  const Box2i big = TextLayout::Create(large, "Play", 4).GetPixelExtents();
  ASSERT_GT(big.w, small.w);
  auto make = [](TestButton* m) {
    m->SetMargins(MMargins{4, 2, 4, 2});
    const ptr<IView> v = CreatePureTextButton(m->AsPureText());
    auto* adapter = static_cast<PureTextButtonModel*>(static_cast<UButtonCtrl*>(v.Object)->Model().Object);
    return std::make_pair(v, adapter);
  };
  TestButton* m = TestButton::Make("Play");
  const auto [v, adapter] = make(m);
  EXPECT_EQ(v.GetSuggestedWidth(), small.w + 8);
  EXPECT_EQ(v.GetSuggestedHeight(), small.h + 4);
  EXPECT_EQ(v.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);

  // A larger font for state 2 alone sizes the button; only that state's
  // layout is made for the size.
  TestButton* m2 = TestButton::Make("Play");
  m2->fonts[ButtonBit(EButtonState::Depressed)] = large;
  const auto [v2, adapter2] = make(m2);
  EXPECT_EQ(v2.GetSuggestedWidth(), big.w + 8);
  EXPECT_EQ(v2.GetSuggestedHeight(), big.h + 4);
  EXPECT_EQ(adapter2->LayoutCount(), 1u);
  EXPECT_EQ(adapter2->GetTextLayout(1).GetPixelExtents().w, small.w);

  // The margins and the label are the model's fields: a change re-measures
  // and remakes every layout made.
  (void)adapter->GetTextLayout(5);
  m->SetMargins(MMargins{1, 1, 1, 1});
  EXPECT_EQ(v.GetSuggestedWidth(), small.w + 2);
  m->SetLabel("");
  EXPECT_EQ(v.GetSuggestedWidth(), 2);
  EXPECT_EQ(v.GetSuggestedHeight(), small.h + 2) << "an empty label keeps one line";
  EXPECT_EQ(adapter->GetTextLayout(5).textLength, 0);
}

}  // namespace
}  // namespace orvo::test
