// Activity vectors in a real window, driven through the X server: a stack
// outlined in translucent cyan under the mouse and framed by black dots
// once a click gives it the focus; three children as tabs; and a child
// renamed by typing into the edit-activities table. Each against a golden.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TesselSeat.h"
#include "Tessel/activities/Activity.h"
#include "Tessel/activities/ActivityVec.h"
#include "Tessel/activities/ActivityVecViews.h"
#include "Tessel/activities/EditActivitiesTable.h"
#include "ovControls/containers/IndirectionCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/text/TextBox.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovPersistStore/Pref.h"
#include "ovTessel/ActivityTree.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"

namespace orvo::test {
namespace activity_vec_seat_test {

class ActivityVecSeat : public TesselSeatFixture {
 protected:
  // A vector of the layout whose children are empty slide shows of the
  // names given (each shows nothing and takes no click); its view, the
  // indirection control.
  ptr<IView> VectorView(EActivityVecLayoutType layout, const std::vector<const char*>& names) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MActivity* node = CreateNodeActivity();
    AddGcRoot(node->AsIObject());
    vec_ = static_cast<MActivityVec*>(node->GetActivity().Deref().Object);
    vec_->SetLayoutType(layout);
    for (const char* name : names) {
      MActivity* child = CreateNodeActivity();
      child->SetName(xstring(name));
      static_cast<MActivityVec*>(child->GetActivity().Deref().Object)->SetLayoutType(EActivityVecLayoutType::SlideShow);
      AppendActivity(*vec_, cref<MActivity>(child));
    }
    Activity* activity = Activity::Make(nullptr, node, FindActivityModel(*node));
    AddGcRoot(activity->AsIObject());
    return CreateDecoratedView(*activity);
  }
  template <class F>
  auto Locked(F&& f) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return f();
  }

  MActivityVec* vec_ = nullptr;
};

// 160 x 100 at (20, 20): the outline lies along the view's edges.
TEST_F(ActivityVecSeat, AStackOutlinedUnderTheMouseThenFramedWithTheFocus) {
  const ptr<IView> view = VectorView(EActivityVecLayoutType::Stack, {"one", "two"});
  Show(view, {20, 20, 160, 100});
  const ptr<IView> stack = Locked([&] { return static_cast<IndirectionCtrl*>(view.Object)->CurrentChild(); });
  auto* model = static_cast<AvStackCtrlModel*>(stack.GetViewModel().Object);
  ASSERT_TRUE(Move(view, {80, 50}, [&] { return Locked([&] { return model->GetIsMouseOver(); }); }));
  ExpectGolden("activity-stack-hover", {2, 40, {{"the outline's top left", 0, 0, 6, 6, 2}}});
  ASSERT_TRUE(Click(view, {80, 50}, [&] { return Locked([&] { return ViewHasFocus(stack); }); }));
  ExpectGolden("activity-stack-focus", {2, 40, {{"the dots' top left", 0, 0, 6, 6, 1}}});
}

// The strip of three tabs over the first child's page, which fills the
// control's width below the strip, its frame along the control's edges.
TEST_F(ActivityVecSeat, ThreeChildrenAsTabs) {
  const ptr<IView> view = VectorView(EActivityVecLayoutType::TabsAtTop, {"Puzzle", "Chat", "Notes"});
  Show(view, {20, 20, 240, 120});
  ExpectGolden("activity-tabs", {2, 30, {}});
}

// The second row clicked twice and typed into: white under the name while
// it is unchanged, light yellow once typed; Return writes the node's name.
// The picture is of the list, the buttons beside it lying beyond the
// window's width.
TEST_F(ActivityVecSeat, AChildRenamedInTheTable) {
  EditActivitiesTableModel* table = nullptr;
  ptr<IView> view;
  Locked([&] {
    MActivity* node = CreateNodeActivity();
    AddGcRoot(node->AsIObject());
    vec_ = static_cast<MActivityVec*>(node->GetActivity().Deref().Object);
    for (const char* name : {"Tessel", "Chat", "Drawing"}) {
      MActivity* child = CreateNodeActivity();
      child->SetName(xstring(name));
      AppendActivity(*vec_, cref<MActivity>(child));
    }
    table = new EditActivitiesTableModel(vec_);
    RegisterGcObject(table->AsIObject());
    view = CreateTableCtrl(table->AsModel());
  });
  Show(view, {4, 20, 292, 81});
  auto* list = static_cast<EditActivitiesListBoxModel*>(Locked([&] { return table->GetCellView(0, 0); }).GetViewModel().Object);
  const ptr<IView> row = Locked([&] { return list->GetCellView(1, 0); });
  // The caret blinks by a timer of the test's: it shows from the first key.
  Locked([&] {
    static_cast<TextBox*>(row.Object)->UseBlinkTimer(std::make_unique<ManualTimer>(std::make_shared<ManualTimerState>()));
  });
  ASSERT_TRUE(Click(row, {40, 8}, [&] { return Locked([&] { return table->GetSelectedItem() == 1; }); }));
  // Away from the first click, so that the two are not a double click.
  ASSERT_TRUE(Click(row, {150, 8}, [&] { return Locked([&] { return table->GetEnableEditName(); }); }));
  ASSERT_TRUE(Key(WXK_END, 0, [&] { return true; }));
  ASSERT_TRUE(Text(" room", [&] {
    return Locked([&] { return static_cast<ActivityNameViewModel*>(ptr<IView>(row).GetViewModel().Object)->GetName(); }) ==
           xstring("Chat room");
  }));
  ExpectGoldenOf({4, 20, kActivityNameWidth, 81}, "activity-table-rename", {2, 30, {{"the caret", 70, 18, 3, 21, 0}}});
  ASSERT_TRUE(Key(WXK_RETURN, 0, [&] { return Locked([&] { return !table->GetEnableEditName(); }); }));
  Locked([&] { EXPECT_EQ(vec_->GetActivities()[1]->GetName(), xstring("Chat room")); });
}

}  // namespace activity_vec_seat_test
}  // namespace orvo::test
