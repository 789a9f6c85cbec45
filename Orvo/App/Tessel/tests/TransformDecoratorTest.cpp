// The transform decorator: the child's box and the decorator's own size,
// the regions under the mouse with and without the focus, moving and
// resizing by the handles (as recorded writes of the settings), the wheel,
// the keys, the cursors, a missing child and settings a peer spoiled.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DecoratorFixture.h"
#include "Tessel/activities/decorators/Decorators.h"
#include "Tessel/activities/decorators/HomogTransDecorator.h"
#include "ovTessel/gen/PHomogTrans2d.h"

namespace orvo::test {
namespace {

using MT = EMouseEventType;
using Region = EHomogTransHitRegion;

// Drives a transform decorator through its view, as a host would, and checks what it stores, draws
// and hits. Make builds fresh settings, child and view, shows them and drops the calls recorded on
// the way, so a test sees only what its own events cause. Mouse, Key, Paint and Hits then act on
// view_, while T, S and HitRegion read the outcome back under a shared lock of their own. Written
// lists the settings' fields written since the last check, by path: in these tests 0 leads to the
// translation and 2 to the scale, each followed by 0 for x or 1 for y.
class TransformDecoratorTest : public DecoratorSite {
 protected:
  // A transform decorator over a child of 100 x 50 (none when asked),
  // shown at (10, 10) in 300 x 200, its settings as `edit` leaves them.
  HomogTransDecorator& Make(const std::function<void(PHomogTrans2d&)>& edit = nullptr, bool withChild = true) {
    InTransaction([&] {
      settings_ = static_cast<PHomogTrans2d*>(CreatePHomogTrans2d().Get().Object);
      if (edit) edit(*settings_);
      child_ = withChild ? Child() : nullptr;
      view_ = ptr<IDecorator>::FromAny(QueryInterfaceViaAdapter(&PHomogTrans2d::InitReflectedClass(),
                                                                &IDecorator::GetReflectedInterface(), settings_))
                  .CreateDecoratorView(withChild ? child_->AsView() : ptr<IView>());
    });
    Show(view_);
    {
      // The child gets its context (and is linked) at its first use.
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      (void)view_.GetSuggestedWidth();
    }
    // Building and showing the view may itself make calls, so the records are emptied here;
    // without this they would mix with those of the first event.
    window_->BeginEvent();
    spy_->calls.clear();
    log_.clear();
    return Deco();
  }
  // The cast is unchecked: it holds because Make gets view_ from the adapter for PHomogTrans2d,
  // and it must not be used before Make.
  HomogTransDecorator& Deco() { return *static_cast<HomogTransDecorator*>(view_.Object); }
  Point2d T() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return {settings_->GetTranslation_x(), settings_->GetTranslation_y()};
  }
  Point2d S() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return {settings_->GetScale_x(), settings_->GetScale_y()};
  }
  Region HitRegion() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return Deco().GetModel().HitRegion;
  }
  std::vector<Path> Written() { return DecoratorSite::Written(settings_); }

  PHomogTrans2d* settings_ = nullptr;
  TestView* child_ = nullptr;
  ptr<IView> view_;
};

TEST_F(TransformDecoratorTest, TheScaleGivesTheChildItsAreaNotTheDecoratorItsSize) {
  Make([](PHomogTrans2d& s) {
    s.SetScale(MPoint2d{2, 0.5});
    s.SetTranslation(MPoint2d{30, 20});
  });
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // 100 x 50 scaled by (2, 0.5) offers the child 200 x 25, while the decorator goes on
    // suggesting the unscaled 100 x 50.
    EXPECT_EQ(child_->GetAmbientViewWidth(), 200);
    EXPECT_EQ(child_->GetAmbientViewHeight(), 25);
    EXPECT_EQ(view_.GetSuggestedWidth(), 100);
    EXPECT_EQ(view_.GetSuggestedHeight(), 50);
    EXPECT_EQ(view_.GetMaxHeight(), 50);
    // Child positions are shifted by the translation and not multiplied by the scale: (1, 2) +
    // (30, 20) = (31, 22).
    EXPECT_EQ(child_->GetContext()->ChildPosToParent({1, 2}), (Point2d{31, 22}));
  }
  Paint();
  ASSERT_EQ(drawnAt_.size(), 1u);
  // The view stands at (10, 10), so the translation (30, 20) puts the box at (40, 30).
  EXPECT_EQ(drawnAt_[0], (Box2d{40, 30, 200, 25}));
  // The box starts at (30, 20) in the view, so (26, 16) is (-4, -4) to the child, the outermost
  // point that still hits.
  EXPECT_EQ(Hits(view_, {26, 16}), (std::vector<void*>{child_, view_.Object})) << "4 pixels out, the child first";
  EXPECT_EQ(points_[0], (Point2d{-4, -4}));
  EXPECT_TRUE(Hits(view_, {25, 30}).empty());
  // The margin is half open: with the box from 30 to 230, x hits from 26 up to but not including
  // 234, and 25 is already out.
  EXPECT_TRUE(Hits(view_, {234, 30}).empty()) << "the box's right edge plus 4";
}

TEST_F(TransformDecoratorTest, ScaledSidesRoundHalvesAwayFromZero) {
  struct Case {
    float64 scale, side;
  };
  Make();
  // The child is 1 wide, so the scale is itself the unrounded side. Rounding halves to even would
  // give 100 and 2 for 100.5 and 2.5, and adding a half and flooring would give 0 for -0.5.
  for (const Case& c : {Case{100.5, 101}, Case{-0.5, -1}, Case{0.4, 0}, Case{2.5, 3}}) {
    InTransaction([&] {
      child_->SetWidth(1);
      settings_->SetScale_x(c.scale);
    });
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    Box2d box;
    EXPECT_TRUE(Deco().ChildBox(box));
    EXPECT_EQ(box.w, c.side) << c.scale;
  }
}

TEST_F(TransformDecoratorTest, TheFocusedRegionsFollowTheHandlesPriorities) {
  struct Case {
    Point2d local;
    Region region;
  };
  // Each handle reaches from 4 before its point up to but not including 4 after it. Top centre
  // sits at x = 50 and so takes 46 to 53, which is why 53 hits it and 54 falls to the child.
  for (const Case& c : {Case{{-3, 25}, Region::LeftCentre}, Case{{-4, -4}, Region::TopLeft},
                        Case{{3, 3}, Region::TopLeft}, Case{{4, 4}, Region::Child}, Case{{-5, 25}, Region::None},
                        Case{{53, 0}, Region::TopCentre}, Case{{54, 0}, Region::Child}, Case{{103, 2}, Region::TopRight},
                        Case{{104, 2}, Region::None}, Case{{100, 25}, Region::RightCentre},
                        Case{{96, 46}, Region::BottomRight}, Case{{50, 50}, Region::BottomCentre},
                        Case{{0, 53}, Region::BottomLeft}, Case{{50, 25}, Region::Child}}) {
    EXPECT_EQ(FocusedRegionAt(c.local, 100, 50), c.region) << c.local.x << ", " << c.local.y;
  }
  // A tiny box: the handles overlap and the first in priority wins.
  EXPECT_EQ(FocusedRegionAt({2, 2}, 4, 4), Region::TopLeft);
  // In a 4 x 4 box top centre sits at x = 2 and top right at x = 4, so both cover (5, 2) and top
  // centre wins; top left ends before x = 4.
  EXPECT_EQ(FocusedRegionAt({5, 2}, 4, 4), Region::TopCentre);
}

TEST_F(TransformDecoratorTest, APressBesideAnUnfocusedBoxOnlyTakesTheFocusAndOneInsideStartsAMove) {
  Make([](PHomogTrans2d& s) { s.SetTranslation(MPoint2d{20, 20}); });
  Focus(nullptr);
  // The box's left edge is at x = 20, so this press is 3 pixels outside it, within the margin and
  // on the left handle's height.
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {17, 45}));
  EXPECT_TRUE(ViewHasFocus(view_));
  EXPECT_FALSE(Deco().GetIsMouseCaptured()) << "no drag";
  EXPECT_EQ(HitRegion(), Region::None);
  // The first press captured nothing, so its release is not handled.
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_UP, {17, 45}) == false);
  // Focused now: the same press picks the left handle.
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {17, 45}));
  EXPECT_EQ(Deco().GetDragRegion(), Region::LeftCentre);
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_UP, {17, 45}));

  Focus(nullptr);
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {30, 30}));
  EXPECT_TRUE(ViewHasFocus(view_));
  EXPECT_TRUE(Deco().GetIsMouseCaptured());
  EXPECT_EQ(Deco().GetDragRegion(), Region::Child);
  EXPECT_TRUE(Mouse(view_, MT::MOVE, {45, 32}));
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_UP, {45, 32}));
  // The pointer went by (15, 2), and (20, 20) becomes (35, 22).
  EXPECT_EQ(T(), (Point2d{35, 22}));
  // A move writes the translation alone, and the release at the point already reached adds no
  // entry.
  EXPECT_EQ(Written(), (std::vector<Path>{FieldPath({0, 0}), FieldPath({0, 1})}));
  // A release without a move before it is the move's last step.
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {45, 32}));
  EXPECT_EQ(Deco().GetDragRegion(), Region::Child);
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_UP, {55, 40}));
  // The release lies (10, 8) from the press, and that distance is applied although no MOVE came
  // between them.
  EXPECT_EQ(T(), (Point2d{45, 30}));
  EXPECT_EQ(Written(), (std::vector<Path>{FieldPath({0, 0}), FieldPath({0, 1})}));
}

TEST_F(TransformDecoratorTest, AHandleResizesKeepingTheOppositeCornerAndNeverFoldsTheBox) {
  Make();
  Focus(view_);
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {0, 0}));
  EXPECT_EQ(Deco().GetDragRegion(), Region::TopLeft);
  EXPECT_TRUE(Mouse(view_, MT::MOVE, {30, 0}));
  // The right edge stays at 100 while the left goes to 30, leaving 70 of the child's 100, hence
  // 0.7 and a translation of 30.
  EXPECT_DOUBLE_EQ(S().x, 0.7);
  EXPECT_EQ(S().y, 1);
  EXPECT_EQ(T(), (Point2d{30, 0}));
  // All four fields are written, scale before translation, even though both y values stay the
  // same.
  EXPECT_EQ(Written(), (std::vector<Path>{FieldPath({2, 0}), FieldPath({2, 1}), FieldPath({0, 0}),
                                          FieldPath({0, 1})}));
  // At 100 the width would be 0 and at 130 it would be -30; such a step writes nothing, yet the
  // event still counts as handled.
  for (const float64 x : {100.0, 130.0}) {
    EXPECT_TRUE(Mouse(view_, MT::MOVE, {x, 0})) << "handled while captured";
    EXPECT_TRUE(Written().empty()) << x;
  }
  EXPECT_EQ(HitRegion(), Region::TopLeft) << "kept while dragging";
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_UP, {130, 0}));
  EXPECT_DOUBLE_EQ(S().x, 0.7) << "the last step's values stay";

  // The bottom-right handle of the box now 70 x 50 at (30, 0).
  EXPECT_TRUE(Mouse(view_, MT::LBUTTON_DOWN, {100, 50}));
  EXPECT_EQ(Deco().GetDragRegion(), Region::BottomRight);
  EXPECT_TRUE(Mouse(view_, MT::MOVE, {130, 75}));
  // The top-left corner stays at (30, 0), so the box becomes 100 x 75, giving scales 1.0 and 1.5
  // of the child's own size.
  EXPECT_DOUBLE_EQ(S().x, 1.0);
  EXPECT_DOUBLE_EQ(S().y, 1.5);
  EXPECT_EQ(T(), (Point2d{30, 0}));
  // Losing the capture ends a drag just as a release does.
  EXPECT_TRUE(Mouse(view_, MT::LOSE_CAPTURE, {130, 75}));
  EXPECT_FALSE(Deco().GetIsMouseCaptured());
}

TEST_F(TransformDecoratorTest, HomeAndTheArrowsNeedTheFocusAndHomeIgnoresTheFlags) {
  Make([](PHomogTrans2d& s) {
    s.SetIsMutableTranslation(false);
    s.SetScale(MPoint2d{2, 3});
    s.SetTranslation(MPoint2d{5, 6});
  });
  Focus(nullptr);
  EXPECT_FALSE(Key(view_, kDecoratorKeyLeft));
  EXPECT_EQ(log_, (Log{"C:key 1 314"})) << "an unfocused decorator passes keys on";
  Focus(view_);
  EXPECT_FALSE(Mouse(view_, MT::LBUTTON_DOWN, {10, 10})) << "no move without a mutable translation";
  // (5, 6) is the top-left handle; dragging it would shift the origin too, so it is refused along
  // with the plain move.
  EXPECT_FALSE(Mouse(view_, MT::LBUTTON_DOWN, {5, 6}));
  EXPECT_FALSE(Deco().GetIsMouseCaptured());
  EXPECT_FALSE(last_.cursorSet);
  EXPECT_TRUE(Key(view_, kDecoratorKeyHome));
  EXPECT_EQ(S(), (Point2d{1, 1}));
  EXPECT_EQ(T(), (Point2d{0, 0}));
  EXPECT_EQ(Written(), (std::vector<Path>{FieldPath({2, 0}), FieldPath({2, 1}), FieldPath({0, 0}),
                                          FieldPath({0, 1})}));
  EXPECT_TRUE(Key(view_, kDecoratorKeyRight, true));
  EXPECT_TRUE(Key(view_, kDecoratorKeyDown, true));
  EXPECT_TRUE(Key(view_, kDecoratorKeyUp));
  // With the extra argument true a key steps by 10, otherwise by 1: right 10, down 10, up 1 gives
  // (10, 9). The flag that refused the mouse does not hold back the arrows.
  EXPECT_EQ(T(), (Point2d{10, 9}));
}

TEST_F(TransformDecoratorTest, AWheelNotchZoomsAboutThePointer) {
  Make([](PHomogTrans2d& s) { s.SetTranslation(MPoint2d{10, 10}); });
  Focus(view_);
  const Point2d p{60, 30};
  // The child's unscaled point under the pointer, here (50, 20); zooming must leave it there.
  const Point2d before{(p.x - T().x) / S().x, (p.y - T().y) / S().y};
  EXPECT_TRUE(Mouse(view_, MT::WHEEL, p, 120));
  // The scale is multiplied by exp(0.06), about 1.062, so the translation has to go from (10, 10)
  // to about (6.91, 8.76).
  EXPECT_DOUBLE_EQ(S().x, std::exp(0.06));
  EXPECT_NEAR((p.x - T().x) / S().x, before.x, 1e-9);
  EXPECT_NEAR((p.y - T().y) / S().y, before.y, 1e-9);
  EXPECT_EQ(Written(), (std::vector<Path>{FieldPath({2, 0}), FieldPath({2, 1}), FieldPath({0, 0}),
                                          FieldPath({0, 1})}));
  EXPECT_TRUE(Mouse(view_, MT::WHEEL, p, 0)) << "handled, changing nothing";
  EXPECT_FALSE(Mouse(view_, MT::WHEEL, {300, 190}, 120)) << "outside the box";
  EXPECT_TRUE(Written().empty());
}

TEST_F(TransformDecoratorTest, TheCursorFollowsTheRegionForced) {
  struct Case {
    Point2d p;
    EViewCursor cursor;
  };
  Make();
  Focus(view_);
  for (const Case& c : {Case{{0, 0}, EViewCursor::SizeNWSE}, Case{{50, 0}, EViewCursor::SizeNS},
                        Case{{100, 0}, EViewCursor::SizeNESW}, Case{{100, 25}, EViewCursor::SizeWE},
                        Case{{100, 50}, EViewCursor::SizeNWSE}, Case{{50, 25}, EViewCursor::Hand}}) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MouseEvent e;
    e.type = MT::MOVE;
    e.pos = c.p;
    e.isMouseInView = true;
    // Another cursor is already set, unforced, before the decorator sees the event; the region's
    // cursor has to replace it.
    e.SetCursor(EViewCursor::IBeam, false);
    EXPECT_TRUE(view_.OnMouseEvent(e));
    EXPECT_EQ(static_cast<int>(e.cursor), static_cast<int>(c.cursor)) << c.p.x << ", " << c.p.y;
  }
  // The numeric values are pinned too, so reordering the enum fails here.
  EXPECT_EQ(static_cast<int>(EViewCursor::SizeNWSE), 20);
  EXPECT_EQ(static_cast<int>(EViewCursor::SizeNS), 19);
  EXPECT_EQ(static_cast<int>(EViewCursor::SizeNESW), 18);
  EXPECT_EQ(static_cast<int>(EViewCursor::SizeWE), 21);
  EXPECT_EQ(static_cast<int>(EViewCursor::Hand), 6);
}

TEST_F(TransformDecoratorTest, WithoutAChildOrWithSpoiledSettingsNothingIsDrawnOrHit) {
  Make(nullptr, false);
  Focus(view_);
  Paint();
  EXPECT_TRUE(Hits(view_, {0, 0}).empty());
  EXPECT_FALSE(Mouse(view_, MT::LBUTTON_DOWN, {0, 0}));
  // A code that is neither Home nor an arrow is not handled, even with the focus.
  EXPECT_FALSE(Key(view_, kDecoratorKeyLeft + 100));
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(view_.GetSuggestedWidth(), 0);
  }
  const float64 nan = std::numeric_limits<float64>::quiet_NaN();
  // The last case is a finite number, and 50 x 1e300 is finite as well, so a check for NaN and
  // infinity alone would let it through.
  for (const auto& edit : std::vector<std::function<void(PHomogTrans2d&)>>{
           [&](PHomogTrans2d& s) { s.SetScale_x(nan); },
           [&](PHomogTrans2d& s) { s.SetTranslation_y(std::numeric_limits<float64>::infinity()); },
           [&](PHomogTrans2d& s) { s.SetScale_y(1e300); }}) {
    Make(edit);
    Paint();
    EXPECT_TRUE(drawnAt_.empty());
    EXPECT_TRUE(Hits(view_, {5, 5}).empty());
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // One bad field voids the whole box: the width is 0 even where only a y value is spoiled.
    EXPECT_EQ(child_->GetAmbientViewWidth(), 0);
  }
}

}  // namespace
}  // namespace orvo::test
