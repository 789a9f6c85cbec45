// Side-by-side boxes: the first view keeps its width, the others share the
// spare width equally, 3 between and at both ends, each centred vertically.
#include <gtest/gtest.h>

#include <vector>

#include "ovControls/containers/TableCtrl.h"
#include "ovControls/editors/HBox.h"
#include "ovControls/tests/ContainerTestModels.h"

namespace orvo::test {
namespace hbox_test {

class HBox : public ContainerFixture {
 protected:
  Box2d ChildRect(ssize_t col) { return static_cast<TableCtrl*>(shown_.Object)->GetChildRect(0, col); }
};

TEST_F(HBox, OfTwoTheSecondViewTakesTheSpareWidth) {
  SizedView *edit = nullptr, *slider = nullptr;
  ptr<IView> box;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    edit = Sized("E", 50, 20);
    slider = Sized("S", 30, 20, ESizeCaps::VariableWidthFixedHeight);
    box = CreateHBoxOf2Views(edit->AsView(), slider->AsView());
  }
  Show(box, Box2d{10, 10, 200, 40});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(box.GetSuggestedWidth(), 3 + 50 + 3 + 30 + 3);
  EXPECT_EQ(box.GetSuggestedHeight(), 3 + 20 + 3);
  EXPECT_EQ(box.GetSizeCaps(), ESizeCaps::VariableWidthVariableHeight);
  // The row is 34 high; both views are 20 high and centred in it.
  EXPECT_EQ(ChildRect(0), (Box2d{3, 10, 50, 20}));
  EXPECT_EQ(ChildRect(1), (Box2d{56, 10, 141, 20}));
  EXPECT_EQ(slider->GetAmbientViewWidth(), 141) << "the slider stretches over its column";
  EXPECT_EQ(edit->GetAmbientViewWidth(), 50);
}

TEST_F(HBox, OfThreeTheFirstKeepsItsWidthAndTheOthersShareEqually) {
  SizedView *label = nullptr, *edit = nullptr, *slider = nullptr;
  ptr<IView> box;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    label = Sized("L", 40, 16);
    edit = Sized("E", 50, 20, ESizeCaps::VariableWidthFixedHeight);
    slider = Sized("S", 30, 20, ESizeCaps::VariableWidthVariableHeight);
    box = CreateHBoxOf3Views(label->AsView(), edit->AsView(), slider->AsView());
  }
  Show(box, Box2d{0, 0, 300, 40});
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Spare width 300 - 12 - 120 = 168: 84 each to the edit box and the slider.
  EXPECT_EQ(ChildRect(0), (Box2d{3, 12, 40, 16}));
  EXPECT_EQ(ChildRect(1), (Box2d{46, 10, 134, 20}));
  EXPECT_EQ(ChildRect(2), (Box2d{183, 3, 114, 34})) << "a view of variable height is stretched over the row";
  EXPECT_EQ(label->GetAmbientViewWidth(), 40);
}

}  // namespace hbox_test
}  // namespace orvo::test
