// A grid layout in a real window, driven through the X server: a grid of
// labels and check boxes whose row margin is dragged and whose box is
// clicked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateGridLayout.h"
#include "ovControls/gen/CreatePureTextButton.h"
#include "ovControls/tests/ButtonTestModels.h"
#include "ovControls/tests/ContainerTestModels.h"
#include "ovControls/tests/ControlTestModels.h"

namespace orvo::test {
namespace {

class GridLayoutSeat : public ControlSeatFixture {
 protected:
  // Looks for the exact text in the model's whole call log, arguments included, so a drag passes
  // only if its row and its shift both match.
  bool GridCalled(const std::string& call) const {
    return std::find(grid_->calls.begin(), grid_->calls.end(), call) != grid_->calls.end();
  }

  TestGridModel* grid_ = nullptr;
  // Filled by makeCell with column 1's models alone, so an index here is a row number as long as
  // the cells are made once each, from the top row down.
  std::vector<TestChoice*> boxes_;
};

TEST_F(GridLayoutSeat, ARowMarginDraggedThroughTheWindowReachesTheModelAndACellClickTogglesItsBox) {
  ptr<IView> view;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    grid_ = TestGridModel::Make(3, 2);
    grid_->makeCell = [this](ssize_t r, ssize_t c) -> ptr<IView> {
      if (c == 0) return CreatePureTextButton(TestButton::Make("Label " + std::to_string(r))->AsPureText());
      TestChoice* m = TestChoice::Make("Box " + std::to_string(r), r % 2 == 0);
      boxes_.push_back(m);
      return CreateCheckBox(m->AsBool());
    };
    grid_->colWidth = [](ssize_t) { return 80.0; };
    grid_->rowHeight = [](ssize_t) { return 24.0; };
    grid_->colMargin = [](ssize_t) { return 4.0; };
    grid_->rowMargin = [](ssize_t) { return 2.0; };
    grid_->justification = [](ssize_t, ssize_t) {
      return Justify(EHorizJustification::Left, EVertJustification::Centre);
    };
    // Only row margin 1 can be dragged. The 2 pixels added above and below widen its grab area
    // from [26, 28) to [24, 30).
    grid_->enableDragRow = [](ssize_t r, MMargins& m) {
      m = MMargins{0, 2, 0, 2};
      return r == 1;
    };
    view = CreateGridLayout(grid_->AsModel());
  }
  // The size is the exact sum of the tracks: 4 + 80 + 4 + 80 + 4 = 172 wide and 2 + 3 * (24 + 2) =
  // 80 high.
  Show(view, Box2d{20, 20, 172, 80});
  GridLayout& g = *static_cast<GridLayout*>(view.Object);

  // Row margin 1 spans [26, 28) of the grid, grabbed in [24, 30).
  ASSERT_TRUE(Move(control_, {40, 27}, [&] { return g.GetModel().MouseOverRowMargin == 1; }));
  ASSERT_TRUE(Press([&] { return g.GetModel().DragRowMargin == 1; }));
  EXPECT_TRUE(GridCalled("OnBeginDragRowMargin(1)"));
  // The shift is measured from the press: 39 - 27 = 12.
  ASSERT_TRUE(Move(control_, {40, 39}, [&] { return GridCalled("OnDragRowMargin(1, 12)"); }));
  ASSERT_TRUE(Release([&] { return g.GetModel().DragRowMargin == -1; }));
  EXPECT_FALSE(canvas_->HasCapture());
  // Leaves the grab area first, so that the golden shows no hover.
  ASSERT_TRUE(Move(control_, {160, 75}, [&] { return g.GetModel().MouseOverRowMargin == -1; }));
  // Row 1 is still expected at 2 + 24 + 2 = 28 after the drag, since rowHeight returns 24 whatever
  // the shift.
  ExpectGolden("GridLayoutLabelsAndBoxes", {2, 8, {{"row 1's box", 88, 28, 24, 24, 4}}});

  // A click on the box of row 1 toggles that box alone.
  Box2d cell;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    cell = g.GetChildrenBoundingRects().At(1, 1);
  }
  ASSERT_EQ(boxes_.size(), 3u);
  TestChoice* box = boxes_.at(1);
  const bool before = box->GetState();
  // Half the height is used for x too, because the square sits at the left end of the cell: a 24
  // high rect at (88, 28) is clicked at (100, 40).
  ASSERT_TRUE(Click(control_, {cell.x + cell.h / 2, cell.y + cell.h / 2}, [&] { return !box->StateChanges().empty(); }));
  EXPECT_EQ(box->GetState(), !before);
  for (TestChoice* other : boxes_) {
    if (other != box) {
      EXPECT_TRUE(other->StateChanges().empty());
    }
  }
}

}  // namespace
}  // namespace orvo::test
