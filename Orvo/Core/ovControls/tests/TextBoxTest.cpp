// The text box in a window without the window toolkit: what each key and
// mouse action asks of the model, how the carets follow the model's change
// notifications (local and remote, in password mode by stars), sizes and
// the caret's rectangle, focus and blinking, and the recording of edits.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "ovControls/gen/CreateSimpleScrollView.h"
#include "ovControls/gen/CreateTextBox.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/tests/TextTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/tests/RecordingHook.h"

namespace orvo::test {
namespace {

// Every box in a test gets a timer built on the same `timer_` state, so a test can fire the blink
// or look at its starts without holding the timer itself. Tests that show one box per table row
// take the old box out of `root_` at the end of each row.
class TextBoxBehaviour : public WindowlessControlTest {
 protected:
  // The text box of a new model with the text, 200 x 40 at (10, 10),
  // linked, with the window's and its own keyboard focus.
  TextBox& Show(TestTextBox*& m, const std::string& text, Box2d rect = {10, 10, 200, 40}) {
    m = TestTextBox::Make(text);
    return ShowModel(m, rect);
  }
  // Takes a ready model, so that a test can set options such as password mode before the view is
  // made and first measured.
  TextBox& ShowModel(TestTextBox* m, Box2d rect = {10, 10, 200, 40}) {
    const ptr<IView> v = CreateTextBox(m->AsTextBox());
    auto& box = *static_cast<TextBox*>(v.Object);
    // The manual timer goes in before the box is linked and focused, so the blinking that focus
    // starts already runs on `timer_` and no real time passes.
    box.UseBlinkTimer(std::make_unique<ManualTimer>(timer_));
    root_->AddChild(v, rect);
    window_->BeginEvent();
    window_->OnFocusInput(true);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The caret shows only when the window has the focus and the box has its own, so OnFocusInput
    // comes first and this key event adds the second half.
    EXPECT_TRUE(box.OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus)));
    EXPECT_TRUE(box.ShowsCaret());
    return box;
  }
  // Position 1 is the anchor and position 2 the moving end. Equal values mean no selection, and
  // the anchor may lie after the caret, because GetSelection gives the two in ascending order.
  static void Place(TextBox& box, int64 anchor, int64 caret) {
    box.SetCaretPos1(anchor);
    box.SetCaretPos2(caret);
  }
  // The position is relative to the box, not the window: callers add only the model's margins,
  // although the box stands at (10, 10).
  static MouseEvent Mouse(EMouseEventType type, const Point2d& pos) {
    MouseEvent e;
    e.type = type;
    e.pos = pos;
    return e;
  }

  std::shared_ptr<ManualTimerState> timer_ = std::make_shared<ManualTimerState>();
};

// Each row compares the whole list of model calls, so an extra or missing request fails as surely
// as a wrong text. In the first row DeleteText(1,3) turns "hello" into "hlo", X goes in at 1 to
// give "hXlo", and the caret ends after it at 2.
TEST_F(TextBoxBehaviour, KeysAskTheModelForEdits) {
  const struct {
    const char* what;
    std::string text;
    // Byte offsets, as is caretAfter: the two-byte letter typed at 1 leaves the caret at 3.
    int64 anchor, caret;
    WindowsKeyEvent key;
    // What the model answers to OnEnter. The selection is deleted before the question is asked, so
    // a refused Enter still turns "ab" with [0, 1) selected into "b".
    bool enter;
    // Whether OnKey takes the key, which is not the same as changing something: Ctrl+Shift+V is
    // taken and makes no call, while a control character is left for others.
    bool handled;
    std::vector<std::string> calls;
    std::string after;
    int64 caretAfter;
  } rows[] = {
      {"typing over a selection", "hello", 1, 3, CharKey('X'), true, true, {"DeleteText(1,3)", "InsertText(1,\"X\")"}, "hXlo", 2},
      {"Enter refused", "ab", 0, 1, CharKey(13), false, true, {"DeleteText(0,1)", "OnEnter"}, "b", 0},
      {"Enter accepted", "ab", 0, 1, CharKey(13), true, true, {"DeleteText(0,1)", "OnEnter", "InsertText(0,\"\n\")"}, "\nb", 1},
      {"Tab", "ab", 1, 1, CharKey(9), true, true, {"InsertText(1,\"    \")"}, "a    b", 5},
      {"Backspace at the start", "ab", 0, 0, KeyDown(8), true, true, {"DeleteText(0,0)"}, "ab", 0},
      {"Backspace", "ab", 2, 2, KeyDown(8), true, true, {"DeleteText(1,2)"}, "a", 1},
      {"Delete", "ab", 0, 0, KeyDown(127), true, true, {"DeleteText(0,1)"}, "b", 0},
      {"Ctrl+Shift+V", "ab", 0, 1, KeyDown('V', kCtrl | kShift), true, true, {}, "ab", 1},
      {"Ctrl+Shift+X", "ab", 0, 1, KeyDown('X', kCtrl | kShift), true, true, {}, "ab", 1},
      {"Ctrl+Shift+C", "ab", 0, 1, KeyDown('C', kCtrl | kShift), true, true, {}, "ab", 1},
      {"A without Control", "ab", 0, 1, KeyDown('A'), true, true, {}, "ab", 1},
      {"C without Control", "ab", 0, 1, KeyDown('C'), true, true, {}, "ab", 1},
      {"V without Control", "ab", 0, 1, KeyDown('V'), true, true, {}, "ab", 1},
      {"X without Control", "ab", 0, 1, KeyDown('X'), true, true, {}, "ab", 1},
      // A typed character inserts its UTF-8 bytes, not the low byte of its
      // code; control characters insert nothing and are not taken.
      {"a two-byte letter", "ab", 1, 1, CharKey(0x141), true, true, {"InsertText(1,\"\xC5\x81\")"}, "a\xC5\x81" "b", 3},
      {"a Latin-1 letter", "", 0, 0, CharKey(0xE9), true, true, {"InsertText(0,\"\xC3\xA9\")"}, "\xC3\xA9", 2},
      {"beyond 16 bits", "", 0, 0, CharKey(0x1F600), true, true, {"InsertText(0,\"\xF0\x9F\x98\x80\")"}, "\xF0\x9F\x98\x80", 4},
      {"a control character", "ab", 1, 1, CharKey(1), true, false, {}, "ab", 1},
      {"a C1 control character", "ab", 1, 1, CharKey(0x85), true, false, {}, "ab", 1},
      {"the character event of Home", "ab", 1, 1, CharOfKey(313), true, false, {}, "ab", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new model for each row starts with an empty call list, so `calls` holds this row's
    // requests alone.
    TestTextBox* m = nullptr;
    TextBox& box = Show(m, row.text);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->enter = row.enter;
    Place(box, row.anchor, row.caret);
    EXPECT_EQ(box.OnKey(row.key), row.handled);
    EXPECT_EQ(m->calls, row.calls);
    EXPECT_EQ(m->Text(), row.after);
    EXPECT_EQ(box.GetCaretPos2(), row.caretAfter);
    root_->RemoveChild(box.AsView());
  }
}

TEST_F(TextBoxBehaviour, NavigationMovesTheCaretAndShiftExtends) {
  TestTextBox* m = nullptr;
  TextBox& box = Show(m, "one two");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Offset 3 is the end of "one"; the next key takes both ends one place on, over the space to 4.
  Place(box, 3, 3);
  EXPECT_TRUE(box.OnKey(KeyDown(316)));
  EXPECT_EQ(box.GetCaretPos1(), 4);
  EXPECT_EQ(box.GetCaretPos2(), 4);
  // With Shift the anchor stays at 4 and only the caret goes to 0, so the selection is [0, 4) with
  // the caret in front of its anchor.
  EXPECT_TRUE(box.OnKey(KeyDown(313, kShift)));
  EXPECT_EQ(box.GetCaretPos1(), 4);
  EXPECT_EQ(box.GetCaretPos2(), 0);
  // Without Shift the move drops the selection: both ends land on 7, the length of the text.
  EXPECT_TRUE(box.OnKey(KeyDown(312)));
  EXPECT_EQ(box.GetCaretPos1(), 7);
  EXPECT_EQ(box.GetCaretPos2(), 7);
  EXPECT_TRUE(box.OnKey(KeyDown('A', kCtrl)));
  EXPECT_EQ(box.GetSelection(), (TextSelection{0, 7}));
  // Moves restart the blink shown.
  EXPECT_TRUE(box.GetCaretBlinkOn());
  // Moving and selecting are the view's own business; the model is never asked to edit.
  EXPECT_TRUE(m->calls.empty());
}

// On a text of two lines, End and Home keep to the caret's line; with
// Control they go to the ends of the whole text.
TEST_F(TextBoxBehaviour, EndAndHomeKeepToTheLineAndControlTakesTheWholeText) {
  TestTextBox* m = nullptr;
  // The line break is byte 3, so the first line covers 0 to 3 and the second 4 to 7. Offset 3 is
  // still before the break and 4 is just after it.
  TextBox& box = Show(m, "one\ntwo");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const struct {
    const char* what;
    int64 from;
    WindowsKeyEvent key;
    int64 to;
  } rows[] = {
      {"End on the first line stops before its line break", 1, KeyDown(312), 3},
      {"Ctrl+End on the first line", 1, KeyDown(312, kCtrl), 7},
      {"End on the second line", 5, KeyDown(312), 7},
      {"Home on the second line stops after the line break", 5, KeyDown(313), 4},
      {"Ctrl+Home on the second line", 5, KeyDown(313, kCtrl), 0},
      {"Home on the first line", 2, KeyDown(313), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Both ends are set anew for each row, so no row depends on where the last one left the caret.
    Place(box, row.from, row.from);
    EXPECT_TRUE(box.OnKey(row.key));
    EXPECT_EQ(box.GetCaretPos1(), row.to);
    EXPECT_EQ(box.GetCaretPos2(), row.to);
  }
  EXPECT_TRUE(m->calls.empty());
}

TEST_F(TextBoxBehaviour, PageKeysMoveByTheEnclosingPanViewsHeight) {
  // Without a pan view around it: taken, nothing moves.
  {
    TestTextBox* m = nullptr;
    TextBox& box = Show(m, "a\nb\nc");
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    Place(box, 4, 4);
    EXPECT_TRUE(box.OnKey(KeyDown(366)));
    EXPECT_EQ(box.GetCaretPos2(), 4);
    root_->RemoveChild(box.AsView());
  }
  // Inside a scroll view: one page of the pan view's height.
  std::string lines;
  // Forty lines of five bytes make 200 bytes. The text ends in a line break, so the end offset
  // lies on an empty last line.
  for (int i = 0; i < 40; ++i) lines += "line\n";
  TestTextBox* m = TestTextBox::Make(lines);
  // Built by hand instead of through ShowModel, because here the scroll view, not the box, becomes
  // the child of the root.
  const ptr<IView> v = CreateTextBox(m->AsTextBox());
  auto& box = *static_cast<TextBox*>(v.Object);
  box.UseBlinkTimer(std::make_unique<ManualTimer>(timer_));
  const ptr<IView> scroll = CreateSimpleScrollView(v);
  root_->AddChild(scroll, {10, 10, 200, 100});
  window_->BeginEvent();
  window_->OnFocusInput(true);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  (void)scroll.GetSuggestedHeight();
  // Stops the test here if the box did not get linked through the scroll view, since focus and the
  // search for the pan view both depend on it.
  ASSERT_TRUE(v.IsLinked());
  box.OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus));
  const int64 end = static_cast<int64>(lines.size());
  Place(box, end, end);
  const ptr<IPanView> pan = FindAncestorPanView(v);
  ASSERT_TRUE(pan);
  // The layout itself gives the expected place: from the end offset, no sideways move and one view
  // height upwards. This keeps the test independent of the font's line height.
  const int32 expected = box.GetTextLayout().IndexAtCursorOffset(static_cast<int32>(end), 0, -pan.GetAmbientViewHeight());
  EXPECT_TRUE(box.OnKey(KeyDown(366)));
  EXPECT_EQ(box.GetCaretPos2(), expected);
  // Two lines are ten bytes, so the caret must come out below 190. This guards against an expected
  // value that is itself hardly a move.
  EXPECT_LT(box.GetCaretPos2(), end - 2 * 5) << "several lines up";
}

TEST_F(TextBoxBehaviour, CaretsFollowTheModelsNotifications) {
  TestTextBox* m = nullptr;
  TextBox& box = Show(m, "abcdef");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // A remote insertion at the caret leaves it; a local one moves it after.
  Place(box, 2, 2);
  // The text becomes "abXYcdef" with the caret still before the X. The insertion at 0 then pushes
  // it to 3, and the typed q lands there and moves it to 4.
  m->RemoteInsert(2, "XY");
  EXPECT_EQ(box.GetCaretPos2(), 2);
  m->RemoteInsert(0, "Z");
  EXPECT_EQ(box.GetCaretPos2(), 3);
  EXPECT_TRUE(box.OnKey(CharKey('q')));
  EXPECT_EQ(box.GetCaretPos2(), 4);
  EXPECT_EQ(m->Text(), "ZabqXYcdef");
  // An erasure holding the caret moves it to its start; one before it
  // moves it back; offsets beyond the text are clamped.
  Place(box, 5, 5);
  m->RemoteErase(3, 7);
  EXPECT_EQ(box.GetCaretPos2(), 3);
  // The caret is behind the erased range [0, 2), so it goes back by the two erased bytes, from 6
  // to 4.
  Place(box, 6, 6);
  m->RemoteErase(0, 2);
  EXPECT_EQ(box.GetCaretPos2(), 4);
  Place(box, 2, 2);
  // Only the notification is sent; the text stays as it was. Taken at its word, 100 bytes inserted
  // at 1 would move the caret from 2 to 102, but it must stop one past the text's length.
  FireOnVectorInsert(false, m->AsIObject(), TextFieldPath(0), const_cast<xstring*>(&m->AccessText()), 1, 100);
  EXPECT_EQ(box.GetCaretPos2(), static_cast<int64>(m->Text().size()) + 1);
  // A model that does not notify: the box moves the carets itself.
  m->SetText("abc");
  // Switched off only now, so that SetText above still reaches the box. From here a box relying on
  // notifications alone would leave its caret at 1 after typing.
  m->notify = false;
  Place(box, 1, 1);
  EXPECT_TRUE(box.OnKey(CharKey('x')));
  EXPECT_EQ(box.GetCaretPos2(), 2);
  EXPECT_TRUE(box.OnKey(KeyDown(8)));
  EXPECT_EQ(box.GetCaretPos2(), 1);
  EXPECT_EQ(m->Text(), "abc");
}

TEST_F(TextBoxBehaviour, PasswordPositionsCountStarsAndEditWholeCharacters) {
  TestTextBox* m = TestTextBox::Make("abcd\xC3\xA9");  // 6 bytes, 5 characters
  // Set before the view exists, so the first layout is already made of stars.
  m->password = true;
  TextBox& box = ShowModel(m);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const TextLayout& layout = box.GetTextLayout();
  // The layout counts stars, one for each character, so caret positions in password mode run from
  // 0 to 5 while the model's offsets run to 6.
  EXPECT_EQ(layout.textLength, 5);
  EXPECT_STREQ(pango_layout_get_text(layout.layout), "*****");
  // Backspace after the two-byte character deletes both its bytes.
  Place(box, 5, 5);
  EXPECT_TRUE(box.OnKey(KeyDown(8)));
  // Star 5 is the end at byte 6, and star 4 is where the two-byte character starts, at byte 4.
  // Deleting a single byte would leave half a character in the text.
  EXPECT_EQ(m->calls.back(), "DeleteText(4,6)");
  EXPECT_EQ(box.GetCaretPos2(), 4);
  // Typing at star 1 inserts at byte 1 and moves the caret by one star.
  m->SetText("\xC3\xA9" "bc");
  Place(box, 1, 1);
  EXPECT_TRUE(box.OnKey(CharKey(0x141)));
  // The é in front of the caret fills bytes 0 and 1, so star 1 maps to byte 2. The new letter is
  // two bytes long as well, yet the caret moves by one star only.
  EXPECT_EQ(m->calls.back(), "InsertText(2,\"\xC5\x81\")");
  EXPECT_EQ(box.GetCaretPos2(), 2);
  // A remote two-byte character before the caret moves it by one star.
  m->RemoteInsert(0, "\xC3\xBC");
  EXPECT_EQ(box.GetCaretPos2(), 3);
  // A selection of stars deletes the bytes of its characters.
  Place(box, 0, 2);
  EXPECT_TRUE(box.OnKey(KeyDown(127)));
  // The first two characters are now ü and é with two bytes each, so stars [0, 2) become bytes [0,
  // 4) and "Łbc" remains.
  EXPECT_EQ(m->calls.back(), "DeleteText(0,4)");
  EXPECT_EQ(box.GetCaretPos1(), 0);
  EXPECT_EQ(box.GetCaretPos2(), 0);
  EXPECT_EQ(m->Text(), "\xC5\x81" "bc");
}

TEST_F(TextBoxBehaviour, TheOffsetHelpersMapStarsAndBytes) {
  // The literal is split before the b because a hex escape takes every hex digit that follows it,
  // and b is one. The characters start at bytes 0, 1, 3, 6 and 7, and the stray byte counts as a
  // character of its own.
  const xstring text("a\xC3\xA9\xE2\x82\xAC" "b\xFF");  // a, é, €, b, a stray byte
  EXPECT_EQ(CountTextCharacters(text.Data(), text.Length()), 5);
  const int64 starts[] = {0, 1, 3, 6, 7, 8, 8};
  // Index 5 is the end of the text at byte 8. Index 6 is beyond the last character and is held at
  // that same end.
  for (int64 k = 0; k < 7; ++k) EXPECT_EQ(CharacterToByteOffset(text, k), starts[k]) << k;
  EXPECT_EQ(ByteToCharacterOffset(text, 3), 2);
  // The euro sign covers bytes 3 to 5. An offset in its middle counts the sign as passed, so the
  // result is 3 and not 2.
  EXPECT_EQ(ByteToCharacterOffset(text, 4), 3) << "inside the euro sign";
  EXPECT_EQ(CountTextCharacters("\xE2\x82", 2), 1) << "cut by the end";
}

TEST_F(TextBoxBehaviour, MouseSelectsPlacesAndDoubleClickSelectsAWord) {
  TestTextBox* m = nullptr;
  TextBox& box = Show(m, "ab_1 cd");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  Place(box, 6, 6);
  // One pixel right of the left margin is within the first letter. The word runs over the
  // underscore and the digit and stops at the space, hence [0, 4), wherever the caret was before.
  MouseEvent dbl = Mouse(EMouseEventType::LBUTTON_DBL_CLICK, {m->margins.Left + 1, m->margins.Top + 3});
  EXPECT_TRUE(box.OnMouseEvent(dbl));
  EXPECT_EQ(box.GetSelection(), (TextSelection{0, 4}));
  // The handler answers through the event, which is why the events are named variables and not
  // temporaries.
  EXPECT_EQ(dbl.cursor, EViewCursor::IBeam);
  // A press outside the selection places the caret and selects with moves
  // until the release.
  MouseEvent down = Mouse(EMouseEventType::LBUTTON_DOWN, {190, 10});
  // The press is far to the right of the short text, so the caret goes to the end, 7, which
  // becomes the anchor of the drag.
  EXPECT_TRUE(box.OnMouseEvent(down));
  EXPECT_EQ(box.GetCaretPos2(), 7);
  EXPECT_TRUE(box.IsSelectingWithMouse());
  MouseEvent move = Mouse(EMouseEventType::MOVE, {m->margins.Left, 10});
  EXPECT_TRUE(box.OnMouseEvent(move));
  EXPECT_EQ(box.GetSelection(), (TextSelection{0, 7}));
  MouseEvent up = Mouse(EMouseEventType::LBUTTON_UP, {0, 10});
  EXPECT_TRUE(box.OnMouseEvent(up));
  EXPECT_FALSE(box.IsSelectingWithMouse());
  EXPECT_TRUE(m->calls.empty());
  // A release without a move before it is the selection's last move.
  MouseEvent press = Mouse(EMouseEventType::LBUTTON_DOWN, {190, 10});
  EXPECT_TRUE(box.OnMouseEvent(press));
  // A press outside the old selection [0, 7) drops it at once, before any move arrives.
  EXPECT_EQ(box.GetSelection(), TextSelection{});
  MouseEvent release = Mouse(EMouseEventType::LBUTTON_UP, {m->margins.Left, 10});
  EXPECT_TRUE(box.OnMouseEvent(release));
  EXPECT_EQ(box.GetSelection(), (TextSelection{0, 7}));
  EXPECT_FALSE(box.IsSelectingWithMouse());
}

TEST_F(TextBoxBehaviour, ADragThatMovesDeletesOnlyWhatItTook) {
  const struct {
    const char* what;
    bool moved;
    bool changeDuringDrag;
    std::string after;
  } rows[] = {
      {"moved", true, false, "ad"},
      {"copied", false, false, "abcd"},
      // The text changed while the lock was released: [1, 3) is no longer
      // what was dragged.
      {"moved, the text changed meanwhile", true, true, "XXabcd"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TestTextBox* m = nullptr;
    TextBox& box = Show(m, "abcd");
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    std::string dragged;
    // Stands in for the platform's drag and drop, which would wait for the user. Its return value
    // says whether the text was moved; only then may the box delete the source.
    box.UseTextDragRunner([&](ptr<IView>, const xstring& s) {
      dragged.assign(s.begin(), s.end());
      // Plays a remote edit that arrives while the drag is still running, which shifts the dragged
      // text from [1, 3) to [3, 5).
      if (row.changeDuringDrag) m->RemoteInsert(0, "XX");
      return row.moved;
    });
    Place(box, 1, 3);
    const TextLayout& layout = box.GetTextLayout();
    PangoRectangle pos;
    pango_layout_index_to_pos(layout.layout, 1, &pos);
    // Pango counts 1024 units to a pixel, so dividing the width by 4096 gives a quarter of the
    // character's width. The press thus falls inside the b, within the selection, and starts a
    // drag instead of placing the caret.
    MouseEvent down = Mouse(EMouseEventType::LBUTTON_DOWN,
                            {m->margins.Left + pos.x / 1024.0 + pos.width / 4096.0, m->margins.Top + 3});
    EXPECT_TRUE(box.OnMouseEvent(down));
    EXPECT_EQ(dragged, "bc");
    // In the last row, deleting the remembered [1, 3) from "XXabcd" would take "Xa" and leave
    // "Xbcd", so the box must leave the text alone.
    EXPECT_EQ(m->Text(), row.after);
    root_->RemoveChild(box.AsView());
  }
}

TEST_F(TextBoxBehaviour, SizesFollowTheModel) {
  TestTextBox* m = nullptr;
  TextBox& box = Show(m, "");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // An empty box is one line high.
  const coord_t emptyHeight = box.GetSuggestedHeight();
  m->SetText("x");
  EXPECT_EQ(box.GetSuggestedHeight(), emptyHeight);
  EXPECT_GE(emptyHeight, 13 + 4);
  // -1 measures the text unwrapped, margins added; a width is taken as it
  // is.
  m->SetText("a rather long line of text that would wrap in two hundred pixels");
  EXPECT_GT(box.GetSuggestedWidth(), 200);
  // A separate layout with the same font and no width set measures the unwrapped line, which the
  // box's suggestion must match plus 4 for the margin on each side.
  TextLayout measured = TextLayout::Create();
  measured.SetFont(m->GetFontDescription());
  measured.SetText(m->AccessText());
  EXPECT_EQ(box.GetSuggestedWidth(), 4 + measured.GetPixelExtents().w + 4);
  // The box itself is only 200 wide, so the same text that suggests a greater width has to break
  // into several lines here.
  EXPECT_GT(box.GetSuggestedHeight(), emptyHeight) << "wrapped at the ambient width";
  m->suggestedWidth = 120;
  m->SetText("y");
  EXPECT_EQ(box.GetSuggestedWidth(), 120);
  const struct {
    ESizeCaps caps;
    bool fixedWidth, fixedHeight;
  } caps[] = {{ESizeCaps::FixedWidthFixedHeight, true, true},
              {ESizeCaps::FixedWidthVariableHeight, true, false},
              {ESizeCaps::VariableWidthFixedHeight, false, true},
              {ESizeCaps::VariableWidthVariableHeight, false, false}};
  for (const auto& c : caps) {
    m->caps = c.caps;
    EXPECT_EQ(box.GetSizeCaps(), c.caps);
    // A fixed direction has its least and greatest size both equal to the suggested one; a
    // variable direction runs from 0 to unbounded. Each of the four combinations is checked for
    // width and height separately.
    EXPECT_EQ(box.GetMinWidth(), c.fixedWidth ? 120 : 0);
    EXPECT_EQ(box.GetMaxWidth(), c.fixedWidth ? 120 : kUnboundedViewSize);
    EXPECT_EQ(box.GetMinHeight(), c.fixedHeight ? box.GetSuggestedHeight() : 0);
    EXPECT_EQ(box.GetMaxHeight(), c.fixedHeight ? box.GetSuggestedHeight() : kUnboundedViewSize);
  }
  EXPECT_EQ(box.GetVarWidthPriority(), 50);
  EXPECT_EQ(box.GetVarHeightPriority(), 50);
}

TEST_F(TextBoxBehaviour, TheCaretIsOnePixelJustLeftOfTheCursor) {
  TestTextBox* m = nullptr;
  TextBox& box = Show(m, "ab");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The places before, between and after the two letters, so both ends of the text are covered.
  for (int64 p : {0, 1, 2}) {
    Place(box, p, p);
    PangoRectangle strong;
    pango_layout_get_cursor_pos(box.GetTextLayout().layout, static_cast<int>(p), &strong, nullptr);
    const Box2d r = box.GetCaretRect();
    // Pango's rectangle is in units of 1/1024 pixel and relative to the text, so it is scaled and
    // moved by the margins. The caret is the last pixel before the cursor's right edge.
    EXPECT_EQ(r.x, m->margins.Left + strong.x / 1024.0 + strong.width / 1024.0 - 1) << p;
    EXPECT_EQ(r.y, m->margins.Top + strong.y / 1024.0);
    EXPECT_EQ(r.w, 1);
    EXPECT_EQ(r.h, strong.height / 1024.0);
    EXPECT_GT(r.h, 0);
  }
  // With -1 there is no caret position, and the answer is an empty rectangle at the origin.
  Place(box, -1, -1);
  EXPECT_EQ(box.GetCaretRect(), (Box2d{0, 0, 0, 0}));
}

TEST_F(TextBoxBehaviour, FocusEventsAndTheBlink) {
  TestTextBox* m = nullptr;
  TextBox& box = Show(m, "ab");
  {
    // The lock lasts only for this block, so that the timer is fired without it, as a tick comes
    // from outside any edit.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(box.GetHasKeyboardFocus());
    EXPECT_TRUE(box.OnKey(WindowsKeyEvent(EKeyEventType::OnGainWindowFocus)));
    EXPECT_TRUE(box.GetCaretBlinkOn());
    EXPECT_EQ(timer_->starts.back(), 500);
  }
  // Each tick inverts the caret while it shows.
  ASSERT_TRUE(timer_->Fire());
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_FALSE(box.GetCaretBlinkOn());
  }
  ASSERT_TRUE(timer_->Fire());
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(box.GetCaretBlinkOn());
    EXPECT_TRUE(box.OnKey(WindowsKeyEvent(EKeyEventType::OnLoseWindowFocus)));
    // Losing the window's focus stops the blinking, but the box remains the focused view of its
    // window; gaining focus again arms the timer.
    EXPECT_FALSE(timer_->armed);
    EXPECT_TRUE(box.GetHasKeyboardFocus());
    EXPECT_TRUE(box.OnKey(WindowsKeyEvent(EKeyEventType::OnGainViewFocus)));
    EXPECT_TRUE(timer_->armed);
    // A selection is made before the focus goes, to show at the end that losing the focus does not
    // clear it.
    Place(box, 0, 1);
    EXPECT_TRUE(box.OnKey(WindowsKeyEvent(EKeyEventType::OnLoseViewFocus)));
    EXPECT_FALSE(box.GetHasKeyboardFocus());
    EXPECT_FALSE(timer_->armed);
    EXPECT_FALSE(box.ShowsCaret());
    // Without the focus, editing keys go no further than the focus events.
    EXPECT_FALSE(box.OnKey(CharKey('x')));
    EXPECT_TRUE(m->calls.empty());
    EXPECT_EQ(box.GetSelection(), (TextSelection{0, 1})) << "kept";
  }
}

TEST_F(TextBoxBehaviour, ANotLinkedOrRefusingBoxTakesNothing) {
  TestTextBox* m = TestTextBox::Make("ab");
  const ptr<IView> v = CreateTextBox(m->AsTextBox());
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The view was never added to a root, so it takes neither keys nor mouse and the model gets no
  // edit requests.
  EXPECT_FALSE(v.OnKey(CharKey('x')));
  MouseEvent e = Mouse(EMouseEventType::LBUTTON_DOWN, {5, 5});
  EXPECT_FALSE(v.OnMouseEvent(e));
  EXPECT_TRUE(m->calls.empty());
  EXPECT_TRUE(SameView(m->view, v)) << "told its view";
  // The model sees keys first.
  TestTextBox* taker = nullptr;
  TextBox& box = Show(taker, "ab");
  taker->takeKeys = true;
  // The key counts as taken because the model took it, and the box must not insert the character
  // on top of that.
  EXPECT_TRUE(box.OnKey(CharKey('x')));
  EXPECT_TRUE(taker->calls.empty());
}

TEST_F(TextBoxBehaviour, EachTypedKeyIsOneRecordedBatch) {
  TestTextBox* m = nullptr;
  TextBox& box = Show(m, "");
  // Made after the box is shown, so that only the typing below is recorded.
  RecordingHook hook;
  // Each key has its own lock, which ends with the turn of the loop; the two keys must come out as
  // two closed batches.
  for (int c : {'a', 'b'}) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_TRUE(box.OnKey(CharKey(c)));
  }
  std::vector<std::string> edits;
  // Other hook calls are left out, but the order of the rest is kept, so the comparison also
  // proves that each insertion lies between its own begin and end.
  for (const std::string& call : hook.calls)
    if (call == "BeginWriteTxn" || call == "EndWriteTxn" || call == "AfterVectorInsert") edits.push_back(call);
  EXPECT_EQ(edits, (std::vector<std::string>{"BeginWriteTxn", "AfterVectorInsert", "EndWriteTxn", "BeginWriteTxn",
                                             "AfterVectorInsert", "EndWriteTxn"}));
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(m->Text(), "ab");
  EXPECT_EQ(box.GetCaretPos2(), 2);
}

TEST_F(TextBoxBehaviour, AnUnlinkedBoxNoLongerFollowsTheText) {
  TestTextBox* m = nullptr;
  TextBox& box = Show(m, "abcd");
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  Place(box, 2, 2);
  root_->RemoveChild(box.AsView());
  // A linked box would move its caret from 2 to 4 for these two bytes in front of it.
  m->RemoteInsert(0, "XX");
  EXPECT_EQ(box.GetCaretPos2(), 2);
}

}  // namespace
}  // namespace orvo::test
