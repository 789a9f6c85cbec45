// Containers in a real window, driven through the X server: a table of
// check boxes whose column margin is dragged and whose boxes are clicked,
// and an auto table beside a stack of two overlapping check boxes, whose
// top box takes a click on the overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateSimpleAutoTable.h"
#include "ovControls/gen/CreateStackCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"
#include "ovControls/tests/ControlTestModels.h"

namespace orvo::test {
namespace {

class ContainerSeat : public ControlSeatFixture {
 protected:
  bool Called(const std::string& call) const {
    return std::find(table_->calls.begin(), table_->calls.end(), call) != table_->calls.end();
  }
  // The middle of a check box's square, in the coordinates of the view that
  // holds it at rect.
  static Point2d Figure(const Box2d& rect) { return {rect.x + rect.h / 2, rect.y + rect.h / 2}; }

  TestTableModel* table_ = nullptr;
  std::vector<TestChoice*> boxes_;
  coord_t width0_ = 80;
  coord_t noted_ = 0;
};

TEST_F(ContainerSeat, AColumnMarginDraggedThroughTheWindowRelaysTheTableAndACellClickTogglesItsBox) {
  ptr<IView> table;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    table_ = TestTableModel::Make(3, 2);
    table_->makeCell = [this](ssize_t r, ssize_t c) {
      TestChoice* m = TestChoice::Make("Box " + std::to_string(r * 2 + c), (r + c) % 2 == 0);
      boxes_.push_back(m);
      return CreateCheckBox(m->AsBool());
    };
    table_->colWidth = [this](ssize_t c) { return c == 0 ? width0_ : 80.0; };
    table_->rowHeight = [](ssize_t) { return 24.0; };
    table_->colMargin = [](ssize_t) { return 4.0; };
    table_->rowMargin = [](ssize_t) { return 2.0; };
    table_->justification = [](ssize_t, ssize_t) {
      return Justify(EHorizJustification::Left, EVertJustification::Centre);
    };
    table_->enableDragCol = [](ssize_t c, MMargins& m) {
      m = MMargins{2, 0, 2, 0};
      return c == 1;
    };
    // The model notes the width at the press and sets it at each move.
    table_->onDragCol = [this](ssize_t, coord_t shift) {
      width0_ = noted_ + shift;
      table_->Touch();
    };
    table = CreateTableCtrl(table_->AsModel());
  }
  Show(table, Box2d{20, 20, 240, 84});
  TableCtrl& t = table_->TableObject();

  // Margin 1 spans [84, 88) of the table, grabbed in [82, 90).
  noted_ = width0_;
  ASSERT_TRUE(Move(control_, {85, 40}, [&] { return t.GetModel().MouseOverColMargin == 1; }));
  ASSERT_TRUE(Press([&] { return t.GetModel().DragColMargin == 1; }));
  EXPECT_TRUE(Called("OnBeginDragColMargin(1)"));
  ASSERT_TRUE(Move(control_, {115, 40}, [&] { return Called("OnDragColMargin(1, 30)"); }));
  ASSERT_TRUE(Release([&] { return t.GetModel().DragColMargin == -1; }));
  EXPECT_FALSE(canvas_->HasCapture());
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_EQ(width0_, 110);
    EXPECT_EQ(t.GetChildRect(0, 1).x, 4 + 110 + 4);
  }
  // Away from the margin, so that the golden shows no hover.
  ASSERT_TRUE(Move(control_, {230, 80}, [&] { return t.GetModel().MouseOverColMargin == -1; }));
  ExpectGolden("TableDraggedColumn", {2, 8, {{"column 1's first box", 118, 2, 24, 24, 4}}});

  // A click on the box of cell (1, 1) toggles that box alone.
  Box2d cell;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    cell = t.GetChildRect(1, 1);
  }
  TestChoice* box = boxes_.at(3);
  const bool before = box->GetState();
  ASSERT_TRUE(Click(control_, Figure(cell), [&] { return !box->StateChanges().empty(); }));
  EXPECT_EQ(box->GetState(), !before);
  for (TestChoice* other : boxes_) {
    if (other != box) {
      EXPECT_TRUE(other->StateChanges().empty());
    }
  }
}

TEST_F(ContainerSeat, AStackBesideAnAutoTableGivesAClickOnTheOverlapToItsTopChild) {
  TestChoice* left = nullptr;
  TestChoice* top = nullptr;
  TestChoice* below = nullptr;
  ptr<IView> autoTable;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    left = TestChoice::Make("Auto", true);
    top = TestChoice::Make("Top");
    below = TestChoice::Make("Below", true);
    TestStackModel* stack = TestStackModel::Make();
    stack->justification = [](ssize_t) { return Justify(EHorizJustification::Left, EVertJustification::Top); };
    stack->margins = [](ssize_t i) { return i == 1 ? MMargins{10, 8, 0, 0} : MMargins{}; };
    const ptr<IView> stackView = CreateStackCtrl(stack->AsModel());
    stack->SetChild(0, CreateCheckBox(top->AsBool()));
    stack->SetChild(1, CreateCheckBox(below->AsBool()));
    xvector<ptr<IView>> views;
    views.PushBack(CreateCheckBox(left->AsBool()));
    views.PushBack(stackView);
    autoTable = CreateSimpleAutoTable(views, 1, 2);
  }
  Show(autoTable);
  ExpectGolden("AutoTableBesideStack", {2, 8, {}});

  // The overlap: inside both boxes' squares, child 0's drawn on top.
  Box2d stackRect;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    stackRect = static_cast<AutoTable*>(autoTable.Object)->GetChildRect(0, 1);
  }
  const Point2d overlap{stackRect.x + 14, stackRect.y + 12};
  ASSERT_TRUE(Click(control_, overlap, [&] { return !top->StateChanges().empty(); }));
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  EXPECT_TRUE(top->GetState());
  EXPECT_TRUE(below->StateChanges().empty()) << "child 1 lies below child 0";
  EXPECT_TRUE(left->StateChanges().empty());
}

}  // namespace
}  // namespace orvo::test
