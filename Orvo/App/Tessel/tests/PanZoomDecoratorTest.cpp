// The pan and zoom decorator (the application's HomogTrans2DCtrl): the
// child's area and place, the wheel's zoom and pans, dragging, keys and
// their mutability flags, shared and transient transforms, and settings
// that a peer spoiled.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DecoratorFixture.h"
#include "Tessel/activities/DrawImageTexture.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "Tessel/activities/decorators/PanZoomDecorator.h"
#include "ovTessel/gen/PPanZoom.h"

namespace orvo::test {
namespace {

using MT = EMouseEventType;
constexpr uint32 kShift = static_cast<uint32>(EKeyModfier::Shift);
constexpr uint32 kCtrl = static_cast<uint32>(EKeyModfier::Ctrl);

// Make builds settings, child and view, and the tests then send events to the view. Results are
// read in two ways: T and S read the stored settings, while Ctrl gives the control, whose own
// transform differs from them when the settings are transient.
class PanZoomTest : public DecoratorSite {
 protected:
  // A pan and zoom decorator over a child of 100 x 50, shown at (10, 10) in
  // 300 x 200, its settings as `edit` leaves them.
  tessel::HomogTrans2DCtrl& Make(const std::function<void(PPanZoom&)>& edit = nullptr) {
    // Settings, child and decorator are made in one transaction, with the edit applied before the
    // view exists, so the view never sees the defaults in between.
    InTransaction([&] {
      settings_ = static_cast<PPanZoom*>(CreatePPanZoom().Get().Object);
      if (edit) edit(*settings_);
      child_ = Child();
      // The decorator is found through the adapter registered for the settings' class, not by
      // naming the adapter.
      view_ = ptr<IDecorator>::FromAny(QueryInterfaceViaAdapter(&PPanZoom::InitReflectedClass(),
                                                                &IDecorator::GetReflectedInterface(), settings_))
                  .CreateDecoratorView(child_->AsView());
    });
    Show(view_);
    {
      // The child gets its context (and is linked) at its first use.
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      (void)view_.GetSuggestedWidth();
    }
    // What building and showing caused is cleared here, so that a test's expectations cover just
    // its own events.
    window_->BeginEvent();
    spy_->calls.clear();
    log_.clear();
    return Ctrl(view_);
  }
  // The cast is unchecked: the view must be one that the pan and zoom decorator made.
  static tessel::HomogTrans2DCtrl& Ctrl(ptr<IView> v) { return *static_cast<tessel::HomogTrans2DCtrl*>(v.Object); }
  Point2d T() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return {settings_->GetTranslation_x(), settings_->GetTranslation_y()};
  }
  Point2d S() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return {settings_->GetScale_x(), settings_->GetScale_y()};
  }
  // Clearing the recorded calls after the edit keeps the test's own writes out of Written, which
  // is then left with what the control wrote.
  void Edit(const std::function<void(PPanZoom&)>& edit) {
    InTransaction([&] { edit(*settings_); });
    spy_->calls.clear();
  }

  PPanZoom* settings_ = nullptr;
  TestView* child_ = nullptr;
  ptr<IView> view_;
};

// The scale changes the child's area and not its coordinates. The area is 300 * 2 = 600 by 200 *
// 0.5 = 100, yet the child's point (1, 2) lies at (30 + 1, 20 + 2) in the view.
TEST_F(PanZoomTest, TheChildGetsTheViewsAreaTimesTheScaleAtTheTranslationClipped) {
  Make([](PPanZoom& s) {
    s.SetScale(MPoint2d{2, 0.5});
    s.SetTranslation(MPoint2d{30, 20});
  });
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(view_.GetSuggestedWidth(), 100) << "the child's own size";
    EXPECT_EQ(view_.GetSuggestedHeight(), 50);
    EXPECT_EQ(child_->GetAmbientViewWidth(), 600);
    EXPECT_EQ(child_->GetAmbientViewHeight(), 100);
    EXPECT_EQ(child_->GetContext()->ChildPosToParent({1, 2}), (Point2d{31, 22}));
    // From the window's point the view's origin and then the translation are taken off: 50 - 10 -
    // 30 = 10 and 40 - 10 - 20 = 10.
    EXPECT_EQ(child_->GetContext()->WindowPosToClient({50, 40}).pos, (Point2d{10, 10}));
  }
  Paint();
  ASSERT_EQ(drawnAt_.size(), 1u);
  // Drawing is in window coordinates, so the view's origin (10, 10) is added to the translation
  // (30, 20).
  EXPECT_EQ(drawnAt_[0], (Box2d{40, 30, 600, 100}));
  EXPECT_EQ(Hits(view_, {30, 20}), (std::vector<void*>{view_.Object, child_}))
      << "the view before the child";
  EXPECT_EQ(points_[1], (Point2d{0, 0}));
  // One pixel left of the child nothing is hit, not even the decorator itself, although the point
  // is inside its view. The child's area is half open: it starts at 20 and is 100 high, so 120 is
  // already outside.
  EXPECT_TRUE(Hits(view_, {29, 20}).empty());
  EXPECT_TRUE(Hits(view_, {30, 120}).empty()) << "the area's bottom edge";
}

// Zooming by f about a pointer p turns a translation t into p - (p - t) * f. With t = 0 and f =
// exp(0.06), about 1.062, the x translation becomes 50 * (1 - f), about -3.09.
TEST_F(PanZoomTest, APlainNotchZoomsAboutThePointerAndShiftOrCtrlPanBy30) {
  Make();
  Focus(view_);
  EXPECT_TRUE(Mouse(view_, MT::WHEEL, {50, 40}, 120));
  const float64 f = std::exp(0.06);
  EXPECT_DOUBLE_EQ(S().x, f);
  EXPECT_DOUBLE_EQ(S().y, f);
  // The content point under the pointer, in fractions of the child's area,
  // stays where it was.
  EXPECT_NEAR((50 - T().x) / S().x, 50, 1e-9);
  EXPECT_NEAR((40 - T().y) / S().y, 40, 1e-9);
  // Field 0 is the translation and field 1 the scale, each with x before y. A zoom writes the
  // scale first, and the order is part of the expectation.
  EXPECT_EQ(Written(settings_), (std::vector<Path>{FieldPath({1, 0}), FieldPath({1, 1}), FieldPath({0, 0}),
                                          FieldPath({0, 1})}));
  EXPECT_FALSE(last_.cursorSet) << "a handled wheel sets no cursor";

  // The zoomed scale stays in place here, so the pans below also show that their 30 pixels are not
  // multiplied by it.
  Edit([](PPanZoom& s) { s.SetTranslation(MPoint2d{0, 0}); });
  EXPECT_TRUE(Mouse(view_, MT::WHEEL, {50, 40}, 120, kShift));
  EXPECT_EQ(T(), (Point2d{-30, 0}));
  EXPECT_TRUE(Mouse(view_, MT::WHEEL, {50, 40}, 120, kCtrl));
  EXPECT_EQ(T(), (Point2d{-30, -30}));
  // Each pan writes the one coordinate it changes: x for Shift, y for Ctrl.
  EXPECT_EQ(Written(settings_), (std::vector<Path>{FieldPath({0, 0}), FieldPath({0, 1})}));
}

// The flags are switched off one after the other and then both on again. The scale flag gates the
// whole wheel, including its pans; the translation flag gates drags and arrow keys.
TEST_F(PanZoomTest, TheMutabilityFlagsGateTheWheelDragsAndKeys) {
  Make([](PPanZoom& s) { s.SetIsMutableScale(false); });
  Focus(view_);
  EXPECT_FALSE(Mouse(view_, MT::WHEEL, {50, 40}, 120, kShift)) << "no pan without a mutable scale";
  EXPECT_FALSE(Mouse(view_, MT::WHEEL, {50, 40}, 120));
  EXPECT_TRUE(Written(settings_).empty());

  // The scale is still immutable from Make, so both flags are now off. The transform is set away
  // from its default so that a Home that did reset it would be seen.
  Edit([](PPanZoom& s) {
    s.SetIsMutableTranslation(false);
    s.SetTranslation(MPoint2d{5, 6});
    s.SetScale(MPoint2d{2, 2});
  });
  // The child claims each key it gets, so the true returned for Left below can come from the
  // child, while Home is shown by the empty log to stop at the decorator.
  child_->onKey = [](TestView&, const WindowsKeyEvent&) { return true; };
  log_.clear();
  EXPECT_TRUE(Key(view_, kDecoratorKeyHome)) << "handled, changing nothing";
  EXPECT_TRUE(Written(settings_).empty());
  EXPECT_EQ(log_, Log{}) << "the child never saw Home";
  EXPECT_TRUE(Key(view_, kDecoratorKeyLeft)) << "the child's answer";
  EXPECT_EQ(log_, (Log{"C:key 1 314"}));
  EXPECT_FALSE(Mouse(view_, MT::LBUTTON_DOWN, {50, 40}));
  EXPECT_FALSE(Ctrl(view_).GetIsMouseCaptured());

  Edit([](PPanZoom& s) {
    s.SetIsMutableTranslation(true);
    s.SetIsMutableScale(true);
  });
  // From (5, 6), Right with its extra argument true adds 10 to x and Up takes 1 from y, which
  // gives (15, 5).
  EXPECT_TRUE(Key(view_, kDecoratorKeyRight, true));
  EXPECT_TRUE(Key(view_, kDecoratorKeyUp));
  EXPECT_EQ(T(), (Point2d{15, 5}));
  EXPECT_TRUE(Key(view_, kDecoratorKeyHome));
  // Right and Up write one coordinate each. Home then writes four, the scale before the
  // translation, in the same order as a zoom.
  EXPECT_EQ(Written(settings_), (std::vector<Path>{FieldPath({0, 0}), FieldPath({0, 1}), FieldPath({1, 0}),
                                          FieldPath({1, 1}), FieldPath({0, 0}), FieldPath({0, 1})}));
  EXPECT_EQ(T(), (Point2d{0, 0}));
  EXPECT_EQ(S(), (Point2d{1, 1}));
}

TEST_F(PanZoomTest, ADragPansByThePointersMoveAndTakesTheFocus) {
  Make([](PPanZoom& s) { s.SetTranslation(MPoint2d{5, 7}); });
  // The focus is taken away first, so that finding it on the view below shows the press itself
  // took it.
  Focus(nullptr);
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {20, 20}));
  EXPECT_TRUE(Ctrl(view_).GetIsMouseCaptured());
  EXPECT_TRUE(ViewHasFocus(view_));
  // The press keeps the translation minus the pointer: 5 - 20 = -15 and 7 - 20 = -13. Each move
  // then sets the translation to pointer plus offset, so (50, 40) gives (35, 27) and rounding does
  // not add up over many moves.
  EXPECT_EQ(Ctrl(view_).GetPanOffset(), (Point2d{-15, -13}));
  EXPECT_TRUE(Mouse(view_, MT::MOVE, {50, 40}));
  EXPECT_EQ(last_.cursor, EViewCursor::Hand);
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_UP, {50, 40}));
  EXPECT_FALSE(Ctrl(view_).GetIsMouseCaptured());
  EXPECT_EQ(T(), (Point2d{35, 27}));
  // A release without a move before it is the drag's last move.
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {50, 40}));
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_UP, {60, 45}));
  EXPECT_FALSE(Ctrl(view_).GetIsMouseCaptured());
  // The second press keeps (35 - 50, 27 - 40) = (-15, -13), and the release at (60, 45) gives (45,
  // 32).
  EXPECT_EQ(T(), (Point2d{45, 32}));

  // The hand is not forced over a cursor another view chose first.
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // This event is built by hand because its cursor must be set before the view sees it. The mouse
  // is no longer captured, so the move is not handled either.
  MouseEvent e;
  e.type = MT::MOVE;
  e.pos = {60, 40};
  e.isMouseInView = true;
  e.SetCursor(EViewCursor::IBeam, false);
  EXPECT_FALSE(view_.OnMouseEvent(e));
  EXPECT_EQ(e.cursor, EViewCursor::IBeam);
}

// Two views share one settings object. With transient settings each control keeps its own
// translation and scale, so dragging one and zooming the other must not mix.
TEST_F(PanZoomTest, TransientSettingsLetEachViewPanOnItsOwnAndRecordNothing) {
  Make([](PPanZoom& s) { s.SetTransient(true); });
  ptr<IView> second;
  InTransaction([&] { second = PPanZoomAdapter::CreateDecoratorView(*settings_, Child("D")->AsView()); });
  // The first view ends at y = 210, so this one lies below it without overlapping.
  Show(second, {10, 220, 300, 60});
  spy_->calls.clear();
  Focus(view_);
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {20, 20}));
  EXPECT_TRUE(Mouse(view_, MT::MOVE, {45, 30}));
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_UP, {45, 30}));
  Focus(second);
  EXPECT_TRUE(Mouse(second, MT::WHEEL, {10, 10}, 120));
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The drag moved the pointer by (45 - 20, 30 - 20), and the other view's zoom did not reach this
  // one's scale.
  EXPECT_EQ(Ctrl(view_).GetT(), (Point2d{25, 10}));
  EXPECT_EQ(Ctrl(view_).GetS(), (Point2d{1, 1}));
  // The second view starts at a translation of 0, not at the first one's 25, so its zoom about x =
  // 10 gives 10 * (1 - f).
  EXPECT_EQ(Ctrl(second).GetT().x, (1 - std::exp(0.06)) * 10);
  EXPECT_EQ(Ctrl(second).GetS().x, std::exp(0.06));
  EXPECT_EQ(settings_->GetTranslation(), (MPoint2d{0, 0})) << "the settings keep what they held";
  EXPECT_EQ(settings_->GetScale(), (MPoint2d{1, 1}));
  EXPECT_TRUE(Written(settings_).empty());
}

// With the settings stored, a shared pan advances the site's own vector
// time (its writes are recorded operations); a transient one leaves it
// where it was.
TEST_F(PanZoomTest, OnlySharedPansAndZoomsAreRecordedOperations) {
  for (const bool transient : {false, true}) {
    SCOPED_TRACE(transient);
    Make([&](PPanZoom& s) { s.SetTransient(transient); });
    {
      CSpaceLock lock(site_->space->GetCSpace(), ECSpaceLockMode::Exclusive);
      // The id range for new objects is set before the settings are stored, since storing them
      // gives them an id from it.
      site_->space->SetOidHighForOidAllocations(site_->machine->GetWorkingSet().ownOidHigh, false);
      site_->space->MakeObjectPersist(0, settings_->AsIPersistable());
    }
    // The time is read after the settings were stored, so that storing them does not count as a
    // change.
    const FullVectorTime before = TimeOf(*site_);
    Focus(view_);
    EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {20, 20}));
    EXPECT_TRUE(Mouse(view_, MT::MOVE, {45, 30}));
    EXPECT_TRUE(Mouse(view_, MT::LBUTTON_UP, {45, 30}));
    EXPECT_TRUE(Mouse(view_, MT::WHEEL, {10, 10}, 120));
    EXPECT_TRUE(Key(view_, kDecoratorKeyHome));
    // One line covers both rounds: the times must be equal when transient and must differ when
    // shared.
    EXPECT_EQ(TimeOf(*site_) == before, transient);
    {
      CSpaceLock lock(ECSpaceLockMode::SharedRead);
      // This reads the control's own translation, so Home is checked in both rounds, also where
      // the settings never held the pan.
      EXPECT_EQ(Ctrl(view_).GetT(), (Point2d{0, 0})) << "Home";
    }
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The next round shows a new view at the same place, so this one is taken out first.
    root_->RemoveChild(view_);
  }
}

// The scales are a NaN, an infinity in y alone and a finite but huge 1e12. One bad coordinate
// spoils the whole transform: the second case has a scale of 1 in x, and still the child's width
// is 0.
TEST_F(PanZoomTest, ASpoiledTransformShowsAndHitsNothing) {
  const float64 nan = std::numeric_limits<float64>::quiet_NaN();
  for (const MPoint2d& scale : {MPoint2d{nan, 1}, MPoint2d{1, std::numeric_limits<float64>::infinity()},
                                MPoint2d{1e12, 1}}) {
    SCOPED_TRACE(scale.x);
    // The view is made once and then spoiled again in each round, so it must also cope with going
    // from one bad scale to the next.
    if (!view_) Make();
    Edit([&](PPanZoom& s) { s.SetScale(scale); });
    Paint();
    EXPECT_TRUE(drawnAt_.empty());
    EXPECT_TRUE(Hits(view_, {20, 20}).empty());
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(child_->GetAmbientViewWidth(), 0);
  }
}

// Repeated, the extent is how many pictures fit each side: 200 / 64 = 3.125 and 100 / 64 = 1.5625.
// Stretched, it is 1 x 1 whatever the sizes. A texture side of 0 or less gives (0, 0) in either
// mode. In the last case 1e308 / 1e-300 overflows to infinity, and both coordinates become 0
// although y alone would be 100.
TEST(ImageTextureExtent, StretchedOnceOrRepeatedAtThePicturesPixelSize) {
  struct Case {
    Point2d size, texture;
    bool repeat;
    Point2d extent;
  };
  for (const Case& c : {Case{{200, 100}, {64, 64}, true, {3.125, 1.5625}}, Case{{200, 100}, {64, 64}, false, {1, 1}},
                        Case{{200, 100}, {0, 64}, true, {0, 0}}, Case{{200, 100}, {64, -1}, false, {0, 0}},
                        Case{{1e308, 100}, {1e-300, 1}, true, {0, 0}}}) {
    EXPECT_EQ(ImageTextureExtent(c.size, c.texture, c.repeat), c.extent) << c.size.x << " over " << c.texture.x;
  }
}

}  // namespace
}  // namespace orvo::test
