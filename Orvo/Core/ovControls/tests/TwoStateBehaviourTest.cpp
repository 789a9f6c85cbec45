// How check boxes and radio buttons behave in a window without the window
// toolkit (a window core that records what its toolkit was asked): the
// press pattern, the life cycle and its checks, and their sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guitest/GuiTest.h"
#include "ovControls/OvControlsModule.h"
#include "ovControls/StandardControls.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/buttons/RadioButton.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateRadioButton.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/ThreadState.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/tests/TestViews.h"

namespace orvo::test {
namespace {

// Before anything lays out text.
const bool kBehaviourFonts = (guitest::UseTestFonts(), true);

// The two controls, made by name for one model.
struct Kind {
  const char* name;
  std::function<ptr<IView>(TestChoice*)> create;
};
const Kind kKinds[] = {
    {"CheckBox", [](TestChoice* m) { return CreateCheckBox(m->AsBool()); }},
    {"RadioButton", [](TestChoice* m) { return CreateRadioButton(m->AsRadio()); }},
};

// The transient mouse state of either control.
struct Mouse {
  bool over, captured;
};
bool IsCheckBox(ptr<IView> v) { return v.Table == &gen::kTable<IView, CheckBox>; }
Mouse MouseOf(ptr<IView> v) {
  if (IsCheckBox(v)) {
    auto* c = static_cast<CheckBox*>(v.Object);
    return {c->GetIsMouseOver(), c->GetIsMouseCaptured()};
  }
  auto* r = static_cast<RadioButton*>(v.Object);
  return {r->GetIsMouseOver(), r->GetIsMouseCaptured()};
}
const ViewLifecycleState& LifecycleOf(ptr<IView> v) {
  return IsCheckBox(v) ? static_cast<CheckBox*>(v.Object)->Lifecycle() : static_cast<RadioButton*>(v.Object)->Lifecycle();
}

class TwoStateBehaviour : public WindowlessControlTest {
 protected:
  // A control of the kind on a new model, linked at (10, 10, 100, 20).
  ptr<IView> Linked(const Kind& kind, TestChoice*& model, bool state = false) {
    model = TestChoice::Make("Zoë 12", state);
    const ptr<IView> v = kind.create(model);
    root_->AddChild(v, {10, 10, 100, 20});
    window_->BeginEvent();
    model->calls.clear();
    return v;
  }
};

using E = EMouseEventType;

TEST_F(TwoStateBehaviour, APressAndAReleaseOverTheEnabledControlAskForTheOtherState) {
  struct Step {
    E type;
    bool inView;
    bool handled;
  };
  struct Row {
    const char* what;
    bool enabled;
    bool otherViewCaptures;
    std::vector<Step> steps;
    std::vector<std::string> changes;
    Mouse after;
    // Whether the view released the capture it took (a lost one is gone).
    bool releases = true;
  };
  const Row rows[] = {
      {"press and release over", true, false,
       {{E::MOVE, true, true}, {E::LBUTTON_DOWN, true, true}, {E::LBUTTON_UP, true, true}, {E::LBUTTON_CLICK, true, true}},
       {"OnStateChanged(true)"}, {true, false}},
      // The second press of a double click comes as a double click: the
      // state is asked for twice.
      {"double click", true, false,
       {{E::LBUTTON_DOWN, true, true}, {E::LBUTTON_UP, true, true}, {E::LBUTTON_CLICK, true, true},
        {E::LBUTTON_DBL_CLICK, true, true}, {E::LBUTTON_UP, true, true}, {E::LBUTTON_CLICK, true, true}},
       {"OnStateChanged(true)", "OnStateChanged(false)"}, {true, false}},
      {"released outside", true, false,
       {{E::LBUTTON_DOWN, true, true}, {E::MOVE, false, false}, {E::LBUTTON_UP, false, true}}, {}, {false, false}},
      {"back over before the release", true, false,
       {{E::LBUTTON_DOWN, true, true}, {E::MOVE, false, false}, {E::MOVE, true, true}, {E::LBUTTON_UP, true, true}},
       {"OnStateChanged(true)"}, {true, false}},
      {"capture lost while pressed", true, false,
       {{E::LBUTTON_DOWN, true, true}, {E::LOSE_CAPTURE, true, true}, {E::LBUTTON_UP, true, true}}, {}, {true, false},
       false},
      {"another view holds the capture", true, true,
       {{E::MOVE, true, false}, {E::LBUTTON_DOWN, true, false}, {E::LBUTTON_UP, true, false}}, {}, {false, false}},
      {"disabled", false, false,
       {{E::MOVE, true, false}, {E::LBUTTON_DOWN, true, false}, {E::LBUTTON_UP, true, false}}, {}, {false, false}},
      {"the wheel goes on to the parents, the rest is taken", true, false,
       {{E::WHEEL, true, false}, {E::MOVE, true, true}, {E::ENTER, true, true}, {E::RBUTTON_DOWN, true, true},
        {E::WHEEL, true, false}, {E::LEAVE, false, false}},
       {}, {false, false}},
  };
  for (const Kind& kind : kKinds) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(kind.name) + ": " + row.what);
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      TestChoice* m;
      const ptr<IView> v = Linked(kind, m);
      m->SetEnabled(row.enabled);
      ptr<IView> capture = row.otherViewCaptures ? root_->AsView() : ptr<IView>();
      for (const Step& step : row.steps)
        EXPECT_EQ(SendMouse(v, step.type, step.inView, capture), step.handled) << MouseTypeName(step.type);
      EXPECT_EQ(m->StateChanges(), row.changes);
      const Mouse after = MouseOf(v);
      EXPECT_EQ(after.over, row.after.over);
      EXPECT_EQ(after.captured, row.after.captured);
      if (row.releases) {
        EXPECT_FALSE(window_->captured);
        EXPECT_EQ(window_->captures, window_->releases);
      }
      ForgetCaptures();
      root_->RemoveChild(v);
    }
  }
}

TEST_F(TwoStateBehaviour, AClickAsksForTheNegationOfTheStateAtTheRelease) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestChoice* m;
    const ptr<IView> v = Linked(kind, m, true);
    m->storesChanges = false;  // the model keeps its state: the view shows what the model says
    for (int i = 0; i < 2; ++i) {
      for (const E type : {E::LBUTTON_DOWN, E::LBUTTON_UP}) {
        ptr<IView> capture = type == E::LBUTTON_UP ? v : ptr<IView>();
        SendMouse(v, type, true, capture);
      }
    }
    EXPECT_EQ(m->StateChanges(), (std::vector<std::string>{"OnStateChanged(false)", "OnStateChanged(false)"}));
    EXPECT_TRUE(m->GetState());
    root_->RemoveChild(v);
  }
}

// The life-cycle record is checked before it is marked; the model hears of
// linking and creation after the check, of unlinking and destruction
// before it.
TEST_F(TwoStateBehaviour, TheModelHearsOfTheLifeCycleAroundTheChecks) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TestChoice* m = TestChoice::Make("x");
    const ptr<IView> v = kind.create(m);
    std::vector<std::string> seen;
    m->onCall = [&](const std::string& call) {
      const ViewLifecycleState& s = LifecycleOf(v);
      const bool flag = call == "OnLinkViewModel"     ? s.calledOnLinkView
                        : call == "OnCreateViewModel" ? s.calledOnCreateView
                        : call == "OnUnlinkViewModel" ? s.calledOnUnlinkView
                                                      : s.calledOnDestroyView;
      seen.push_back(call + (flag ? " after" : " before"));
    };
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      root_->AddChild(v, {0, 0, 50, 20});  // the root is linked: linked at once
      EXPECT_EQ(seen, (std::vector<std::string>{"OnLinkViewModel after"}));
      window_->BeginEvent();
      root_->RemoveChild(v);
      window_->BeginEvent();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"OnLinkViewModel after", "OnCreateViewModel after",
                                              "OnUnlinkViewModel before", "OnDestroyViewModel before"}));
  }
}

TEST_F(TwoStateBehaviour, ChecksThatFailTraceAndTheCallGoesOn) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    InertWindow window;
    TestChoice* m = TestChoice::Make("x");
    ptr<IView> v = kind.create(m);
    v.SetContext(new ChildContext(nullptr, {0, 0, 50, 20}));
    v.GetContext()->viewWindow = &window;
    {
      TraceCapture trace;
      v.OnLinkView();
      v.OnLinkView();
      const std::string text = trace.Text();
      EXPECT_EQ(std::count(m->calls.begin(), m->calls.end(), "OnLinkViewModel"), 2);
      size_t failures = 0;
      for (size_t at = text.find("Failure in "); at != std::string::npos; at = text.find("Failure in ", at + 1))
        ++failures;
      EXPECT_EQ(failures, 1u) << text;
      EXPECT_NE(text.find("Failure in OnLinkView for view "), std::string::npos) << text;
    }
    // Freed while linked and never destroyed: the destructor's check traces.
    {
      TraceCapture trace;
      v = nullptr;
      space_.SynchronousGc();
      EXPECT_NE(trace.Text().find("Failure in Destructor for view "), std::string::npos) << trace.Text();
    }
    // Freed never linked: silently.
    {
      TraceCapture trace;
      kind.create(TestChoice::Make("y"));
      space_.SynchronousGc();
      EXPECT_EQ(trace.Text().find("Failure"), std::string::npos) << trace.Text();
    }
  }
}

TEST_F(TwoStateBehaviour, TheSizeIsTheLabelsBesideTheSquareOfItsHeight) {
  const MFont font = MakeStandardFont();
  const Box2i label = TextLayout::Create(font, "Zoë 12", 7).GetPixelExtents();
  const Box2i empty = TextLayout::Create(font, "", 0).GetPixelExtents();
  ASSERT_GT(label.h, 0);
  EXPECT_EQ(empty.h, label.h);  // an empty label keeps one line
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestChoice* m;
    const ptr<IView> v = Linked(kind, m);
    EXPECT_EQ(v.GetSuggestedWidth(), label.w + label.h + 4 + 4);
    EXPECT_EQ(v.GetSuggestedHeight(), label.h + 2 + 2);
    EXPECT_EQ(v.GetMinWidth(), v.GetSuggestedWidth());
    EXPECT_EQ(v.GetMaxHeight(), v.GetSuggestedHeight());
    EXPECT_EQ(v.GetSizeCaps(), ESizeCaps::FixedWidthFixedHeight);
    EXPECT_EQ(v.GetVarWidthPriority(), 0);
    v.SetSuggestedWidth(500);
    EXPECT_EQ(v.GetSuggestedWidth(), label.w + label.h + 8);

    // The label is the model's: a change re-measures.
    m->SetLabel("");
    EXPECT_EQ(v.GetSuggestedWidth(), empty.h + 8);
    EXPECT_EQ(v.GetSuggestedHeight(), empty.h + 4);
    root_->RemoveChild(v);
  }
}

// Only the font of the look makes its views measure again; the views read
// the rest of the look when they draw.
TEST_F(TwoStateBehaviour, ANewFontOfTheFactoryRemeasuresEveryViewItMade) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestChoice* m;
  const ptr<IView> a = Linked(kKinds[0], m);
  TestChoice* m2;
  const ptr<IView> b = Linked(kKinds[0], m2);
  CheckBoxFactoryObject& f = static_cast<CheckBox*>(a.Object)->GetFactory();
  ASSERT_EQ(&f, &static_cast<CheckBox*>(b.Object)->GetFactory());
  const coord_t before = a.GetSuggestedHeight();
  ASSERT_EQ(b.GetSuggestedHeight(), before);

  f.SetParams_TextMargins(MMargins{40, 20, 40, 20});
  EXPECT_EQ(a.GetSuggestedHeight(), before);

  f.SetParams_Font_Size(26);
  const coord_t after = a.GetSuggestedHeight();
  EXPECT_GT(after, before + 40 + 5);  // the larger font, and the margins read at last
  EXPECT_EQ(b.GetSuggestedHeight(), after);
}

}  // namespace
}  // namespace orvo::test
