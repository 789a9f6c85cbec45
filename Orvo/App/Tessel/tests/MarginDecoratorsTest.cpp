// The margin decorators (fixed and proportional margins): where the child
// lies and what area it gets, margins that leave it none, edits of the
// settings re-laying the same view, and events going to the child.
#include <gtest/gtest.h>

#include <functional>

#include "DecoratorFixture.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "Tessel/activities/decorators/MarginDecorators.h"
#include "ovModel/gen/PMargins.h"
#include "ovTessel/gen/PPropMargins.h"

namespace orvo::test {
namespace {

class MarginDecoratorsTest : public DecoratorSite {
 protected:
  // A decorator of new settings (made by `create`, then edited) over a child
  // of 100 x 50, shown at (0, 0) in 500 x 200.
  ptr<IView> Make(pref<IPersistable> (*create)(), const std::function<void(void*)>& edit = nullptr) {
    InTransaction([&] {
      settings_ = create();
      if (edit) edit(settings_.Get().Object);
      child_ = Child();
      view_ = DecoratorOf(AsIObject(settings_.Get())).CreateDecoratorView(child_->AsView());
    });
    Show(view_, {0, 0, 500, 200});
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      (void)view_.GetSuggestedWidth();
    }
    window_->BeginEvent();
    spy_->calls.clear();
    log_.clear();
    return view_;
  }
  // The child's box in the control: its origin and ambient size.
  Box2d ChildBox() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const Point2d o = child_->GetContext()->ChildPosToParent({0, 0});
    return {o.x, o.y, child_->GetAmbientViewWidth(), child_->GetAmbientViewHeight()};
  }
  // Takes the view out of the window.
  void Drop() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root_->RemoveChild(view_);
  }
  Point2d Suggested() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return {view_.GetSuggestedWidth(), view_.GetSuggestedHeight()};
  }

  pref<IPersistable> settings_;
  TestView* child_ = nullptr;
  ptr<IView> view_;
};

template <class S>
std::function<void(void*)> Margins(coord_t l, coord_t t, coord_t r, coord_t b) {
  return [=](void* object) {
    S& s = *static_cast<S*>(object);
    s.SetLeft(l);
    s.SetTop(t);
    s.SetRight(r);
    s.SetBottom(b);
  };
}

// Fixed margins in pixels (the control suggests the child's size with
// them), proportional ones in percent of the 500 x 200 area; margins of 0
// show the child as it is without them, and margins summing past 100 %
// leave the child a negative width (accepted).
TEST_F(MarginDecoratorsTest, TheChildLiesInsideTheMargins) {
  struct Case {
    const char* what;
    pref<IPersistable> (*create)();
    std::function<void(void*)> edit;
    Box2d child;
    Point2d suggested;  // (0, 0): not checked
  };
  const Case cases[] = {
      {"pixels", &CreatePMargins, Margins<PMargins>(10, 20, 30, 40), {10, 20, 460, 140}, {140, 110}},
      {"pixels, all 0", &CreatePMargins, nullptr, {0, 0, 500, 200}, {100, 50}},
      {"percent, left 10 and right 20",
       &CreatePPropMargins,
       Margins<PPropMargins>(10, 0, 20, 0),
       {50, 0, 350, 200},
       {}},
      {"percent, top and bottom 25", &CreatePPropMargins, Margins<PPropMargins>(0, 25, 0, 25), {0, 50, 500, 100}, {}},
      {"percent, all 0", &CreatePPropMargins, nullptr, {0, 0, 500, 200}, {100, 50}},
      {"percent, left and right 60", &CreatePPropMargins, Margins<PPropMargins>(60, 0, 60, 0), {300, 0, -100, 200}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.create, c.edit);
    const Box2d box = ChildBox();
    EXPECT_DOUBLE_EQ(box.x, c.child.x);
    EXPECT_DOUBLE_EQ(box.y, c.child.y);
    EXPECT_DOUBLE_EQ(box.w, c.child.w);
    EXPECT_DOUBLE_EQ(box.h, c.child.h);
    if (c.suggested.x != 0) {
      EXPECT_EQ(Suggested(), c.suggested) << "left + the child's + right";
    }
    Paint();
    if (c.child.w > 0) {
      ASSERT_EQ(drawnAt_.size(), 1u);
      EXPECT_NEAR(drawnAt_[0].x, c.child.x, 1e-9);
      EXPECT_NEAR(drawnAt_[0].w, c.child.w, 1e-9);
    }
    EXPECT_TRUE(Written(AsIObject(settings_.Get()).Object).empty()) << "showing writes nothing";
    Drop();
  }
}

// A margin written afterwards (as a replicated edit would be) re-lays the
// same control: its reads went through the settings' read barriers.
TEST_F(MarginDecoratorsTest, AnEditReLaysTheSameView) {
  for (pref<IPersistable> (*create)() : {&CreatePMargins, &CreatePPropMargins}) {
    Make(create);
    Paint();
    ASSERT_EQ(drawnAt_.size(), 1u);
    EXPECT_EQ(drawnAt_[0].x, 0);
    InTransaction([&] {
      if (create == &CreatePMargins)
        static_cast<PMargins*>(settings_.Get().Object)->SetLeft(25);
      else
        static_cast<PPropMargins*>(settings_.Get().Object)->SetLeft(5);
    });
    window_->BeginEvent();
    EXPECT_EQ(ChildBox(), (Box2d{25, 0, 475, 200}));
    Paint();
    ASSERT_EQ(drawnAt_.size(), 1u);
    EXPECT_EQ(drawnAt_[0].x, 25);
    Drop();
  }
}

// The models take no event: keys reach the child, and the mouse reaches
// whatever the hit test found.
TEST_F(MarginDecoratorsTest, KeysAndHitsGoToTheChild) {
  for (pref<IPersistable> (*create)() : {&CreatePMargins, &CreatePPropMargins}) {
    Make(create, create == &CreatePMargins ? Margins<PMargins>(10, 10, 10, 10) : Margins<PPropMargins>(10, 10, 10, 10));
    EXPECT_FALSE(Key(view_, 'A'));
    EXPECT_EQ(log_, (Log{"C:key 1 65"}));
    EXPECT_FALSE(Mouse(view_, EMouseEventType::LBUTTON_DOWN, {60, 30}));
    EXPECT_EQ(Hits(view_, {60, 30}), (std::vector<void*>{child_}));
    EXPECT_TRUE(Hits(view_, {5, 5}).empty()) << "the margin is not hit";
    Drop();
  }
}

}  // namespace
}  // namespace orvo::test
