// Check boxes and radio buttons clicked through the X server: a click asks
// the model for the other state inside the event's own write transaction,
// a press taken away before its release asks nothing, and the looks of a
// hovered and a pressed control against their goldens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "ovControls/buttons/CheckBox.h"
#include "ovControls/buttons/RadioButton.h"
#include "ovControls/gen/CreateCheckBox.h"
#include "ovControls/gen/CreateRadioButton.h"
#include "ovControls/tests/ControlTestModels.h"
#include "ovObject/tests/RecordingHook.h"

namespace orvo::test {
namespace {

class TwoStateButtonSeat : public ControlSeatFixture {
 protected:
  template <class V>
  V& As() {
    return *static_cast<V*>(control_.Object);
  }
  // The middle of the figure's square.
  Point2d Figure() const { return {rect_.h / 2, rect_.h / 2}; }
  Point2d Outside() const { return {rect_.w + 30, rect_.h / 2}; }
};

TEST_F(TwoStateButtonSeat, AClickAsksTheModelOnceInsideTheEventsTransaction) {
  TestChoice* m = TestChoice::Make("Zoë 12");
  Show(CreateCheckBox(m->AsBool()));
  // The batches and the model's own writes, in order.
  std::vector<std::string> calls;
  RecordingHook hook;
  hook.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    const std::string s = slot;
    if (s == "BeginWriteTxn" || s == "EndWriteTxn") calls.push_back(s);
    if (s == "BeforeAssign" && e && e->Object.Object == m) calls.push_back("the model's write");
  };
  ASSERT_TRUE(Click(control_, Figure(), [&] { return !m->StateChanges().empty(); }));
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  EXPECT_EQ(m->StateChanges(), (std::vector<std::string>{"OnStateChanged(true)"}));
  EXPECT_TRUE(m->GetState());

  // The model's write lies between the beginning and the end of one batch.
  const auto write = std::find(calls.begin(), calls.end(), "the model's write");
  ASSERT_NE(write, calls.end());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "the model's write"), 1);
  const auto begin = std::find(std::make_reverse_iterator(write), calls.rend(), "BeginWriteTxn");
  const auto end = std::find(write, calls.end(), "EndWriteTxn");
  ASSERT_NE(begin, calls.rend());
  ASSERT_NE(end, calls.end());
  EXPECT_EQ(std::find(begin.base(), write, "EndWriteTxn"), write) << "no batch ends between its beginning and the write";

  // Checked, with the mouse over it.
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return As<CheckBox>().GetIsMouseOver(); }));
  ExpectGolden("CheckBoxCheckedHovered", {2, 4, {{"the tick", 6, 6, 8, 8, 1}}});
}

// The toolkit reports the second press of a quick pair as a double click:
// a check box takes it as a press, so a double click toggles it twice.
TEST_F(TwoStateButtonSeat, ADoubleClickAsksTheModelTwice) {
  TestChoice* m = TestChoice::Make("Zoë 12");
  Show(CreateCheckBox(m->AsBool()));
  ASSERT_TRUE(DoubleClick(control_, Figure(), [&] { return m->StateChanges().size() >= 2; }))
      << m->StateChanges().size();
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  EXPECT_EQ(m->StateChanges(), (std::vector<std::string>{"OnStateChanged(true)", "OnStateChanged(false)"}));
  EXPECT_FALSE(m->GetState());
  EXPECT_FALSE(canvas_->HasCapture());
}

TEST_F(TwoStateButtonSeat, AReleaseAwayFromThePressAsksNothing) {
  TestChoice* m = TestChoice::Make("Zoë 12");
  Show(CreateCheckBox(m->AsBool()));
  CheckBox& box = As<CheckBox>();
  ASSERT_TRUE(Move(control_, Figure(), [&] { return box.GetIsMouseOver(); }));
  ASSERT_TRUE(Press([&] { return box.GetIsMouseCaptured(); }));
  ASSERT_TRUE(Move(control_, Outside(), [&] { return !box.GetIsMouseOver(); }));
  ASSERT_TRUE(Release([&] { return !box.GetIsMouseCaptured(); }));
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  EXPECT_TRUE(m->StateChanges().empty());
  EXPECT_FALSE(canvas_->HasCapture());
}

TEST_F(TwoStateButtonSeat, ASelectedRadioButtonPressedAndReleasedAsksToBeDeselected) {
  TestChoice* m = TestChoice::Make("Zoë 12", true);
  Show(CreateRadioButton(m->AsRadio()));
  RadioButton& radio = As<RadioButton>();
  ASSERT_TRUE(Move(control_, Figure(), [&] { return radio.GetIsMouseOver(); }));
  ASSERT_TRUE(Press([&] { return radio.GetIsMouseCaptured(); }));
  ExpectGolden("RadioButtonSelectedPressed", {2, 4, {{"the dot", 7, 7, 7, 7, 1}}});
  ASSERT_TRUE(Release([&] { return !m->StateChanges().empty(); }));
  EXPECT_EQ(m->StateChanges(), (std::vector<std::string>{"OnStateChanged(false)"}));
  EXPECT_FALSE(m->GetState());
}

}  // namespace
}  // namespace orvo::test
