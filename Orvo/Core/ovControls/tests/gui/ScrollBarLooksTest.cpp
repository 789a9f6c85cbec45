// Scroll bars in the standard looks against their goldens: the step
// buttons with their arrows, the thumb with its grip, and the pressed thumb
// of a vertical bar.
#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "ovControls/gen/CreateHorizScrollBar.h"
#include "ovControls/gen/CreateVertScrollBar.h"
#include "ovControls/scrolling/ScrollBar.h"
#include "ovControls/tests/ScrollingTestModels.h"

namespace orvo::test {
namespace {

class ScrollBarLooks : public ControlFixture {};

TEST_F(ScrollBarLooks, AHorizontalBarShowsItsButtonsAndThumb) {
  TestScrollBarModel* m;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m = TestScrollBarModel::Make(0, 1000, 250, 500);
  }
  Show(CreateHorizScrollBar(m->AsBarModel()), {20, 20, 200, 20});
  // The arrows are a few pixels each: losing one fails.
  ExpectGolden("ScrollBarHorizontal", {2, 6, {{"the back arrow", 4, 4, 12, 12, 2}, {"the grip", 74, 4, 12, 12, 2}}});
}

TEST_F(ScrollBarLooks, APressedThumbOfAVerticalBarLooksDepressed) {
  TestScrollBarModel* m;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m = TestScrollBarModel::Make(0, 100, 0, 40);
  }
  Show(CreateVertScrollBar(m->AsBarModel()), {20, 20, 20, 160});
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto& bar = *static_cast<ScrollBar*>(control_.Object);
    bar.SetIsCapturedThumb(true);
    bar.SetIsMouseOverThumb(true);
  }
  ExpectGolden("ScrollBarVerticalThumbPressed", {2, 6, {{"the grip", 4, 38, 12, 12, 2}}});
}

}  // namespace
}  // namespace orvo::test
