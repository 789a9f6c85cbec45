// The edit-text control in a window, typed into through the X server: a
// click places the caret, typed text reaches the model, Shift+Home
// selects, Ctrl+X and Ctrl+V go through the X clipboard and back, and a
// paste with no text on the clipboard changes nothing; the selection with
// its caret, a box without the focus and a dirty, invalid box against
// goldens; and the text painted again only when it changes.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>

#include <memory>

#include "ControlFixture.h"
#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/TextTestModels.h"

namespace orvo::test {
namespace {

class TextSeat : public ControlSeatFixture {
 protected:
  // An edit-text control of the model at (20, 20) in 200 x 26, its text box
  // blinking only when the test says so.
  TextBox& ShowText(TestTextBox* m) {
    ptr<IView> control;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      control = CreateEditTextCtrl(m->AsEditText());
    }
    Show(control, {20, 20, 200, 26});
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TextBox* box = TextBoxOf(control);
    EXPECT_TRUE(box);
    box->UseBlinkTimer(std::make_unique<ManualTimer>(timer_));
    return *box;
  }
  static bool Holds(const std::function<bool()>& f) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return f();
  }

  std::shared_ptr<ManualTimerState> timer_ = std::make_shared<ManualTimerState>();
};

TEST_F(TextSeat, TypedTextIsCutAndPastedThroughTheClipboard) {
  TestTextBox* m = TestTextBox::Make("");
  TextBox& box = ShowText(m);
  ASSERT_TRUE(Click(box.AsView(), {20, 10}, [&] { return Holds([&] { return box.GetHasKeyboardFocus(); }); }));
  EXPECT_TRUE(Holds([&] { return box.GetCaretPos2() == 0 && box.ShowsCaret(); }));
  ASSERT_TRUE(Text("hello", [&] { return Holds([&] { return m->Text() == "hello"; }); }));
  ASSERT_TRUE(Key(WXK_HOME, wxMOD_SHIFT,
                  [&] { return Holds([&] { return box.GetSelection() == TextSelection{0, 5}; }); }));
  // Just after a caret move the caret shows, at the selection's start.
  ExpectGolden("TextSelectedWithCaret", {2, 6, {{"the caret", 4, 4, 3, 12, 0}}});
  ASSERT_TRUE(Key('X', wxMOD_CONTROL, [&] { return Holds([&] { return m->Text().empty(); }); }));
  EXPECT_TRUE(Holds([&] { return box.GetCaretPos1() == 0 && box.GetCaretPos2() == 0; }));
  ASSERT_TRUE(Key('V', wxMOD_CONTROL, [&] { return Holds([&] { return m->Text() == "hello"; }); }));
  EXPECT_TRUE(Holds([&] { return box.GetCaretPos2() == 5; }));

  // With no text on the clipboard a paste keeps the selection.
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->Clear();
  wxTheClipboard->Close();
  ASSERT_TRUE(Key('A', wxMOD_CONTROL, [&] { return Holds([&] { return box.GetSelection() == TextSelection{0, 5}; }); }));
  ASSERT_TRUE(Key('V', wxMOD_CONTROL, [] { return true; }));
  // The keys are handled in order: once End has moved the caret, the paste
  // has been handled.
  ASSERT_TRUE(Key(WXK_END, 0, [&] { return Holds([&] { return box.GetSelection() == TextSelection{}; }); }));
  EXPECT_EQ(m->Text(), "hello");
  EXPECT_EQ(m->calls.size(), 7u) << "five letters, the cut and the first paste";
}

TEST_F(TextSeat, WithoutTheFocusNeitherSelectionNorCaretShows) {
  TestTextBox* m = TestTextBox::Make("hello");
  TextBox& box = ShowText(m);
  ASSERT_TRUE(Click(box.AsView(), {60, 10}, [&] { return Holds([&] { return box.ShowsCaret(); }); }));
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    box.SetCaretPos1(0);
    box.SetCaretPos2(5);
    box.RestartCaretBlink(true);
  }
  const guitest::RgbImage focused = ShootControl();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    box.OnKey(WindowsKeyEvent(EKeyEventType::OnLoseViewFocus));
  }
  ExpectGolden("TextUnfocused", {2, 4, {}});
  EXPECT_NE(ShootControl().rgb, focused.rgb);
  EXPECT_TRUE(Holds([&] { return box.GetSelection() == TextSelection{0, 5}; })) << "kept";
}

TEST_F(TextSeat, ADirtyInvalidBoxShowsTheInvalidTextOnTheDirtyBackground) {
  TestTextBox* m = TestTextBox::Make("oops");
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->SetState(true, true, false, true);
  }
  ShowText(m);
  ExpectGolden("TextDirtyInvalid", {2, 4, {}});
}

TEST_F(TextSeat, TheTextIsPaintedAgainOnlyWhenItChanges) {
  TestTextBox* m = TestTextBox::Make("abc");
  TextBox& box = ShowText(m);
  ASSERT_TRUE(Click(box.AsView(), {10, 10}, [&] { return Holds([&] { return box.ShowsCaret(); }); }));
  (void)ShootControl();
  const int32 painted = box.GetTexture().node.runs;
  for (int64 p : {0, 1, 2, 3}) {
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      box.MoveCaret(false, p);
    }
    (void)ShootControl();
  }
  EXPECT_EQ(box.GetTexture().node.runs, painted) << "caret moves";
  ASSERT_TRUE(timer_->Fire());
  (void)ShootControl();
  EXPECT_EQ(box.GetTexture().node.runs, painted) << "a blink";
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(box.OnKey(CharKey('d')));
  }
  (void)ShootControl();
  EXPECT_EQ(box.GetTexture().node.runs, painted + 1) << "a new letter";
}

}  // namespace
}  // namespace orvo::test
