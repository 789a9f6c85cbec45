// A numeric field's editor in a window, driven through the X server: an
// int32 field with the range 0 to 100 gets an edit box beside a slider.
// The box is clicked, its text selected and typed over, and shows dirty
// (against a golden) while the field keeps its value; Return writes the
// field and the slider's thumb follows (against a golden); text typed over
// it again is dropped by Escape; dragging the thumb writes the field at
// each move.
#include <gtest/gtest.h>

#include <memory>

#include "ControlFixture.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/editors/NumericFieldEditors.h"
#include "ovControls/editors/SliderCtrl.h"
#include "ovControls/gen/CreateViewOnAssignableField_int32.h"
#include "ovControls/tests/EditorTestModels.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/TextTestModels.h"

namespace orvo::test {
namespace {

class FieldEditorSeat : public ControlSeatFixture {
 protected:
  static bool Holds(const std::function<bool()>& f) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return f();
  }
  std::shared_ptr<ManualTimerState> timer_ = std::make_shared<ManualTimerState>();
};

TEST_F(FieldEditorSeat, AFieldIsEditedByTextAndBySlider) {
  TestNumberHolder* holder = nullptr;
  ptr<IView> editor;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    holder = TestNumberHolder::Make(10);
    FieldPolicy* policy = FieldPolicy::Make();
    MetaDataParams hints;
    hints.RangeMin = 0;
    hints.RangeMax = 100;
    editor = CreateViewOnAssignableField_int32(policy->AsPolicy(), hints, holder->AsIObject(),
                                               TestNumberHolder::ValuePath(), &holder->value);
  }
  Show(editor, {10, 20, 260, 32});
  TextBox* box = nullptr;
  SliderCtrl* slider = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto& table = *static_cast<TableCtrl*>(editor.Object);
    box = TextBoxOf(table.Model().GetCellView(0, 0));
    slider = static_cast<SliderCtrl*>(table.Model().GetCellView(0, 1).Object);
    ASSERT_TRUE(box);
    box->UseBlinkTimer(std::make_unique<ManualTimer>(timer_));
  }
  const auto shown = [&] {
    const xstring& text = box->Model().AccessText();
    return std::string(text.begin(), text.end());
  };
  const auto dirty = [&] { return static_cast<EditTextCtrl_TextCtrlModel*>(box->Model().Object)->Model().IsDirty(); };
  EXPECT_TRUE(Holds([&] { return shown() == "10"; }));

  ASSERT_TRUE(Click(box->AsView(), {10, 8}, [&] { return Holds([&] { return box->GetHasKeyboardFocus(); }); }));
  ASSERT_TRUE(Key('A', wxMOD_CONTROL, [&] {
    return Holds([&] { return box->GetSelection() == TextSelection{0, 2}; });
  }));
  ASSERT_TRUE(Text("42", [&] { return Holds([&] { return shown() == "42"; }); }));
  EXPECT_EQ(holder->value, 10) << "typing leaves the field";
  // The dirty background behind the typed text; the caret after it.
  ExpectGolden("FieldEditorDirty", {2, 6, {}});

  ASSERT_TRUE(Key(WXK_RETURN, 0, [&] { return Holds([&] { return holder->value == 42; }); }));
  EXPECT_TRUE(Holds([&] { return shown() == "42" && !dirty(); }));
  // The clean box, and the thumb at 42 on the slider.
  ExpectGolden("FieldEditorCommitted", {2, 6, {}});

  // Typed over and cancelled: the box shows the value again, clean.
  ASSERT_TRUE(Key('A', wxMOD_CONTROL, [&] {
    return Holds([&] { return box->GetSelection() == TextSelection{0, 2}; });
  }));
  ASSERT_TRUE(Text("77", [&] { return Holds([&] { return shown() == "77"; }); }));
  ASSERT_TRUE(Key(WXK_ESCAPE, 0, [&] { return Holds([&] { return shown() == "42" && !dirty(); }); }));
  EXPECT_EQ(holder->value, 42);

  // The thumb is dragged 10 pixels at a time: each move writes the field.
  coord_t centre = 0, length = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    centre = slider->GetTravel().centre;
    length = slider->GetTravel().end - slider->GetTravel().start;
  }
  const ptr<IView> s = slider->AsView();
  ASSERT_TRUE(Move(s, {centre, 4}, [&] { return Holds([&] { return slider->GetIsMouseOverThumb(); }); }));
  ASSERT_TRUE(Press([&] { return Holds([&] { return slider->GetIsCapturedThumb(); }); }));
  int32 last = 42;
  for (int step = 1; step <= 3; ++step) {
    const int32 expected = static_cast<int32>((centre + 10 * step - 5) * 100 / length);
    ASSERT_TRUE(Move(s, {centre + 10 * step, 4}, [&] { return Holds([&] { return holder->value == expected; }); }))
        << step << ": " << holder->value;
    EXPECT_GT(holder->value, last);
    last = holder->value;
  }
  ASSERT_TRUE(Release([&] { return Holds([&] { return !slider->GetIsCapturedThumb(); }); }));
  EXPECT_TRUE(Holds([&] { return shown() == std::to_string(last); })) << "the clean box follows the field";
}

}  // namespace
}  // namespace orvo::test
