// Whether the view being drawn shows through the clip at all.
#include <gtest/gtest.h>

#include "ovView/DrawingState.h"

namespace orvo {
namespace {

TEST(ViewRectVisibility, AViewShowsOnlyWhereItOverlapsTheClipOnBothAxes) {
  const Box2d clip{10, 10, 100, 50};
  const struct {
    Box2d view;
    bool visible;
  } kCases[] = {
      {{20, 20, 10, 10}, true},   {{0, 0, 11, 11}, true},     {{0, 0, 10, 100}, false},  // touching the left edge
      {{110, 20, 5, 5}, false},   {{109, 59, 5, 5}, true},    {{20, 60, 5, 5}, false},   // touching the bottom
      {{10, 20, 0, 10}, false},   {{-100, -100, 500, 500}, true},  // no width on the left edge
  };
  const Box2d savedView = TheViewRect, savedClip = TheClipRect;
  TheClipRect = clip;
  for (const auto& c : kCases) {
    TheViewRect = c.view;
    EXPECT_EQ(IsCurrentViewRectVisible(), c.visible) << c.view.x << "," << c.view.y << " " << c.view.w;
  }
  TheViewRect = savedView;
  TheClipRect = savedClip;
}

}  // namespace
}  // namespace orvo
