// The scroll decorator: its model's answers from the settings (the vertical
// bar rule, the origin), offsets kept by each view apart from the shared
// settings, a suggested size written into them, and the settings policy's
// labels and enabling rules.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DecoratorFixture.h"
#include "Tessel/world/CachedNode.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "Tessel/activities/decorators/ScrollDecorator.h"
#include "ovControls/editors/PropertyGrids.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovModel/gen/PMargins.h"
#include "ovModel/gen/PScrollSettings.h"

namespace orvo::test {
namespace {

class ScrollDecoratorTest : public DecoratorSite {
 protected:
  void SetUp() override {
    DecoratorSite::SetUp();
    InTransaction([&] { settings_ = static_cast<PScrollSettings*>(CreatePScrollSettings().Get().Object); });
  }
  // A new scroll decorator view over a new child of 100 x 50.
  ptr<IView> MakeView() {
    return InTransaction([&] { return DecoratorOf(settings_->AsIObject()).CreateDecoratorView(Child()->AsView()); });
  }
  static ScrollDecorator& ModelOf(ptr<IView> scrollView) {
    return *static_cast<ScrollDecorator*>(scrollView.GetViewModel().Object);
  }
  void Edit(const std::function<void(PScrollSettings&)>& edit) {
    InTransaction([&] { edit(*settings_); });
    spy_->calls.clear();
  }

  PScrollSettings* settings_ = nullptr;
};

// Every answer comes from the settings, except that an AsNeeded vertical
// bar is Always while the width follows the given area.
TEST_F(ScrollDecoratorTest, TheVerticalBarIsAlwaysShownWhileTheWidthFollowsTheArea) {
  ScrollDecorator& m = ModelOf(MakeView());
  using P = EPanPolicy;
  using B = EScrollBarPolicy;
  struct Case {
    P panX;
    B vert, horiz;
    B vertAnswered;
  };
  for (const Case& c :
       {Case{P::AmbientSize, B::AsNeeded, B::AsNeeded, B::Always},
        Case{P::AmbientSize, B::Never, B::AsNeeded, B::Never},
        Case{P::ChildSize, B::AsNeeded, B::AsNeeded, B::AsNeeded},
        Case{P::SpecifiedSize, B::AsNeeded, B::Never, B::AsNeeded}, Case{P::Max, B::Always, B::Always, B::Always}}) {
    SCOPED_TRACE(static_cast<int>(c.panX));
    Edit([&](PScrollSettings& s) {
      s.SetPanPolicyX(c.panX);
      s.SetVertScrollBarPolicy(c.vert);
      s.SetHorizScrollBarPolicy(c.horiz);
    });
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_EQ(m.GetVertScrollBarPolicy(), c.vertAnswered);
    EXPECT_EQ(m.GetHorizScrollBarPolicy(), c.horiz) << "the horizontal bar as set";
  }
}

TEST_F(ScrollDecoratorTest, TheOriginSaysWhichEdgesTheOffsetIsMeasuredFrom) {
  ScrollDecorator& m = ModelOf(MakeView());
  struct Case {
    ERectCorner origin;
    bool left, top;
  };
  for (const Case& c : {Case{ERectCorner::TopLeft, true, true}, Case{ERectCorner::TopRight, false, true},
                        Case{ERectCorner::BottomRight, false, false}, Case{ERectCorner::BottomLeft, true, false}}) {
    Edit([&](PScrollSettings& s) { s.SetOrigin(c.origin); });
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_EQ(m.TranslateRelativeToLeft(), c.left) << static_cast<int>(c.origin);
    EXPECT_EQ(m.TranslateRelativeToTop(), c.top) << static_cast<int>(c.origin);
  }
  Edit([](PScrollSettings& s) {
    s.SetMouseWheelTranslationPerClick(MPoint2d{3, 40});
    s.SetEnableDragPanView(true);
    s.SetHorizJustProportion(0.5f);
  });
  CSpaceLock lock(ECSpaceLockMode::SharedRead);
  EXPECT_EQ(m.GetMouseWheelTranslationPerClick(), (Point2d{3, 40}));
  EXPECT_TRUE(m.EnableDragPanViewX());
  EXPECT_TRUE(m.EnableDragPanViewY());
  EXPECT_EQ(m.GetHorizJustProportion(), 0.5);
  EXPECT_EQ(m.GetXRangeMargins(), (MRangeMargins{0, 0}));
}

// Two views of one node scroll apart: each offset lives in its own model,
// nothing of it is written to the shared settings, and a view made anew
// starts at (0, 0). A suggested size that the scroll view passes on is a
// recorded write of the settings.
TEST_F(ScrollDecoratorTest, EachViewKeepsItsOwnOffsetAndASuggestedSizeIsShared) {
  const ptr<IView> a = MakeView(), b = MakeView();
  ScrollDecorator &ma = ModelOf(a), &mb = ModelOf(b);
  ASSERT_NE(&ma, &mb);
  InTransaction([&] {
    ma.SetTranslateX(-30, 100, 300);
    ma.SetTranslateY(-70, 100, 300);
    mb.SetTranslateY(-5, 100, 300);
  });
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_EQ(ma.GetTranslateX(), -30);
    EXPECT_EQ(ma.GetTranslateY(), -70);
    EXPECT_EQ(mb.GetTranslateX(), 0);
    EXPECT_EQ(mb.GetTranslateY(), -5);
  }
  EXPECT_TRUE(Written(settings_).empty());
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    ScrollDecorator& fresh = ModelOf(MakeView());
    EXPECT_EQ(fresh.GetTranslateY(), 0);
  }

  InTransaction([&] {
    a.SetSuggestedWidth(321);
    a.SetSuggestedHeight(123);
  });
  EXPECT_EQ(Written(settings_), (std::vector<Path>{FieldPath({2}), FieldPath({3})}));
  CSpaceLock lock(ECSpaceLockMode::SharedRead);
  EXPECT_EQ(settings_->GetSpecifiedWidth(), 321);
  EXPECT_EQ(mb.GetSpecifiedHeight(), 123) << "every view reads the shared size";
}

// The offset's reads go through the transient fields' barriers: a node
// that read it recomputes after a write.
TEST_F(ScrollDecoratorTest, TheOffsetIsObservable) {
  ScrollDecorator& m = ModelOf(MakeView());
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  CachedNode<coord_t> read(xstring("offset"), {}, [&] { return m.GetTranslateY(); });
  EXPECT_EQ(read.Get(), 0);
  m.SetTranslateY(-12, 0, 0);
  EXPECT_TRUE(read.IsStale());
  EXPECT_EQ(read.Get(), -12);
  read.Evict();
}

// ---- the settings policy

// The fields of MScrollSettings by index.
enum Field {
  kPanX, kPanY, kSpecW, kSpecH, kOrigin, kMinW, kMinH, kMaxW, kMaxH, kWheel, kDrag, kHBar, kVBar, kHStep, kVStep,
  kHJust, kVJust,
  kWheelX, kWheelY  // the wheel translation's two editors
};

class ScrollPolicyTest : public ScrollDecoratorTest {
 protected:
  // The fields the policy enables, hints enabled, under the two policies.
  std::set<int> Enabled(EPanPolicy x, EPanPolicy y) {
    Edit([&](PScrollSettings& s) {
      s.SetPanPolicyX(x);
      s.SetPanPolicyY(y);
    });
    const ptr<IGuiPolicy> gp = GetScrollSettingsGuiPolicy();
    const MScrollSettings& m = settings_->GetModel();
    const void* fields[] = {&m.PanPolicyX,
                            &m.PanPolicyY,
                            &m.SpecifiedWidth,
                            &m.SpecifiedHeight,
                            &m.Origin,
                            &m.MinWidth,
                            &m.MinHeight,
                            &m.MaxWidth,
                            &m.MaxHeight,
                            &m.MouseWheelTranslationPerClick,
                            &m.EnableDragPanView,
                            &m.HorizScrollBarPolicy,
                            &m.VertScrollBarPolicy,
                            &m.HorizStepSize,
                            &m.VertStepSize,
                            &m.HorizJustProportion,
                            &m.VertJustProportion,
                            &m.MouseWheelTranslationPerClick.x,
                            &m.MouseWheelTranslationPerClick.y};
    std::set<int> on;
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    for (int i = 0; i <= kWheelY; ++i) {
      if (i == kWheel) continue;  // its two editors stand for it
      if (gp.IsFieldEnabled(gp, MetaDataParams(), settings_->AsIObject(), Path(), fields[i])) on.insert(i);
    }
    return on;
  }
};

TEST_F(ScrollPolicyTest, EachFieldIsEnabledWhenThePanPoliciesMakeItMatter) {
  using P = EPanPolicy;
  struct Case {
    P x, y;
    std::set<int> enabled;
  };
  const std::set<int> always{kPanX, kPanY, kOrigin};
  auto with = [&](std::set<int> more) {
    more.insert(always.begin(), always.end());
    return more;
  };
  const std::set<int> xAxis{kMinW, kMaxW, kWheelX, kHBar, kHStep, kHJust};
  const std::set<int> yAxis{kMinH, kMaxH, kWheelY, kVBar, kVStep, kVJust};
  auto both = [&](std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {P::AmbientSize, P::AmbientSize, always},
      {P::SpecifiedSize, P::AmbientSize, with(both(xAxis, {kSpecW, kDrag}))},
      {P::AmbientSize, P::SpecifiedSize, with(both(yAxis, {kSpecH, kDrag}))},
      {P::ChildSize, P::AmbientSize, with(both(xAxis, {kDrag}))},
      {P::Max, P::ChildSize, with(both(both(xAxis, yAxis), {kDrag}))},
      {P::SpecifiedSize, P::SpecifiedSize, with(both(both(xAxis, yAxis), {kSpecW, kSpecH, kDrag}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.x)) + " " + std::to_string(static_cast<int>(c.y)));
    EXPECT_EQ(Enabled(c.x, c.y), c.enabled);
  }

  // The hints still rule the fields without a rule; another class's object
  // gets the default answer.
  const ptr<IGuiPolicy> gp = GetScrollSettingsGuiPolicy();
  MetaDataParams off;
  off.Enabled = false;
  CSpaceLock lock(ECSpaceLockMode::SharedRead);
  EXPECT_FALSE(gp.IsFieldEnabled(gp, off, settings_->AsIObject(), Path(), &settings_->GetModel().Origin));
  auto* margins = static_cast<PMargins*>(CreatePMargins().Get().Object);
  EXPECT_FALSE(gp.IsFieldEnabled(gp, off, margins->AsIObject(), Path(), &settings_->GetModel().SpecifiedWidth));
}

// A rule reads the pan policy through its getter: an editor's enabled state
// follows a new policy at once.
TEST_F(ScrollPolicyTest, TheRulesFollowThePolicyThroughTheDependencyGraph) {
  const ptr<IGuiPolicy> gp = GetScrollSettingsGuiPolicy();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  CachedNode<bool> specified(xstring("specified width enabled"), {}, [&] {
    return gp.IsFieldEnabled(gp, MetaDataParams(), settings_->AsIObject(), Path(),
                             &settings_->GetModel().SpecifiedWidth);
  });
  EXPECT_FALSE(specified.Get());
  settings_->SetPanPolicyX(EPanPolicy::SpecifiedSize);
  EXPECT_TRUE(specified.IsStale());
  EXPECT_TRUE(specified.Get());
  specified.Evict();
}

// The decorator's settings editor is the grid of the settings object under
// this policy: its rows carry the seventeen labels (the grid asks with the
// settings class, not with the struct it holds).
TEST_F(ScrollPolicyTest, TheSettingsEditorLabelsTheSeventeenFields) {
  const ptr<IDecorator> d = DecoratorOf(settings_->AsIObject());
  const ptr<IView> editor = InTransaction([&] { return d.CreateSettingsView(); });
  ASSERT_TRUE(editor);
  const AnyInterface o = editor.GetViewModel().QueryInterface(IObject::GetReflectedInterface());
  ASSERT_EQ(o.Table, gen::IObjectTableOf<ReflectedClassInstanceGridLayoutModel>());
  auto& grid = *static_cast<ReflectedClassInstanceGridLayoutModel*>(o.Object);
  std::vector<std::string> rows;
  InTransaction([&] {
    for (int64 r = 0; r < grid.GetNumRows(); ++r) rows.push_back(Str(grid.GetRowLabel(r)));
  });
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "Width", "Height", "Specified width", "Specified height", "Origin", "Min width", "Min height",
                      "Max width", "Max height", "Mouse wheel translation\nper click", "Enable dragging\nto pan view",
                      "Horizontal scrollbar", "Vertical scrollbar", "Horizontal scroll button\nstep size",
                      "Vertical scroll button\nstep size", "Horizontal\njustification", "Vertical\njustification"}));
  const ptr<IGuiPolicy> gp = GetScrollSettingsGuiPolicy();
  EXPECT_EQ(Str(gp.GetClassFieldDisplayName(GetReflectedClass_MScrollSettings(), 2)), "Specified width");
  EXPECT_EQ(Str(gp.GetClassFieldDisplayName(GetReflectedClass_MScrollSettings(), 17)), "");
  EXPECT_EQ(Str(gp.GetClassFieldDisplayName(GetReflectedClass_MMargins(), 0)), "") << "another class";
}

}  // namespace
}  // namespace orvo::test
