// The drop-down list, the combo box and the tree driven through the X
// server: the popup opened as a second window under the face, an option
// chosen by a click and by the keyboard, closed when a scroll view moves the
// face under it, a combo box that ignores a click, and a tree whose expand
// box is clicked and whose caret moves with the arrow keys; the looks
// against their goldens.
#include <gtest/gtest.h>

#include <wx/weakref.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "ovControls/gen/CreateComboBox.h"
#include "ovControls/gen/CreateDropDownList.h"
#include "ovControls/gen/CreateEditTextCtrl.h"
#include "ovControls/gen/CreateSimpleScrollView.h"
#include "ovControls/gen/CreateTreeCtrl.h"
#include "ovControls/lists/ComboBox.h"
#include "ovControls/lists/DropDownList.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/lists/TreeCtrl.h"
#include "ovControls/scrolling/PopupWindow.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/text/TextBox.h"
#include "ovControls/tests/ListTestModels.h"
#include "ovControls/tests/TextTestModels.h"

namespace orvo::test {
namespace {

using Strings = std::vector<std::string>;

class ListSeat : public ControlSeatFixture {
 protected:
  // The drop-down list the test drives: the control, unless the test shows
  // one inside another view and names it here.
  DropDownList& Drop() { return *static_cast<DropDownList*>((drop_ ? drop_ : control_).Object); }
  ptr<IView> PopupList() { return Drop().GetPopup()->GetCanvas()->GetRootView(); }
  TextListBox& PopupListBox() { return *static_cast<TextListBox*>(PopupList().Object); }
  Point2d ItemMiddle(int64 i) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const Box2d r = PopupListBox().GetItemRect(i);
    return {r.x + 12, r.y + r.h / 2};
  }
  bool Has(const TestOptions* m, const std::string& call) {
    return std::find(m->calls.begin(), m->calls.end(), call) != m->calls.end();
  }
  bool Logged(const std::string& entry) { return std::find(log_.begin(), log_.end(), entry) != log_.end(); }
  // Renders the popup's canvas and judges it against its golden.
  void ExpectPopupGolden(PopupWindow* popup, const std::string& name, const guitest::GoldenJudgement& judgement) {
    int w = 0, h = 0;
    popup->GetCanvas()->GetClientSize(&w, &h);
    popup->GetCanvas()->OnPaintInput();
    const guitest::RgbImage shot = guitest::ReadBackBuffer(0, 0, w, h, h);
    EXPECT_EQ(guitest::CompareWithGolden(shot, std::string(ORVO_GOLDEN_DIR) + "/" + name + ".png", judgement), "")
        << name;
  }

  ptr<IView> drop_;
};

TEST_F(ListSeat, ADropDownListOpensItsPopupUnderItselfAndChoosesByClickAndByKey) {
  TestOptions* m = TestOptions::Make({"Apple", "Banana", "Cherry", "Damson"}, 0);
  TestOptions* c = TestOptions::Make({"Elder", "Fig"}, 1);
  const ptr<IView> drop = CreateDropDownList(m->AsDropDown());
  const ptr<IView> combo = CreateComboBox(c->AsCombo());
  Point2d dropSize, comboSize;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    dropSize = {drop.GetSuggestedWidth() + 40, drop.GetSuggestedHeight()};
    comboSize = {combo.GetSuggestedWidth() + 40, combo.GetSuggestedHeight()};
  }
  const Box2d comboRect{160, 20, comboSize.x, comboSize.y};
  ShowViews({{drop, {20, 20, dropSize.x, dropSize.y}}, {combo, comboRect}});

  // Hovered and closed.
  ASSERT_TRUE(Move(drop, {20, dropSize.y / 2}, [&] { return Drop().GetIsMouseOver(); }));
  ExpectGolden("DropDownHovered", {2, 6, {{"the blue triangle", TruncateToPixel(dropSize.x - dropSize.y), 0,
                                           TruncateToPixel(dropSize.y), TruncateToPixel(dropSize.y), 2}}});

  // A click opens the popup, a second window at the face's bottom left.
  ASSERT_TRUE(Click(drop, {20, dropSize.y / 2}, [&] {
    return Drop().GetPopup() && Drop().GetPopup()->IsShownOnScreen();
  }));
  wxWeakRef<PopupWindow> popup = Drop().GetPopup();
  EXPECT_EQ(popup->GetScreenPosition(), Screen(drop, {0, dropSize.y}));
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup->GetClientSize().y > 20; }));
  ExpectPopupGolden(popup, "DropDownOpenList", {2, 8, {{"the highlight's edge", 0, 0, 4, 4, 2}}});

  // A click on the third option chooses it; the popup goes.
  ASSERT_TRUE(Click(PopupList(), ItemMiddle(2), [&] { return Has(m, "OnOptionSelected(2)") && popup == nullptr; }));
  EXPECT_EQ(m->calls, Strings{"OnOptionSelected(2)"});

  // Open again: a press in the list's margin takes the keyboard, which
  // the face's window forwards; Down and Return choose the next option.
  ASSERT_TRUE(Click(drop, {20, dropSize.y / 2}, [&] { return Drop().GetPopup() != nullptr; }));
  popup = Drop().GetPopup();
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup->IsShownOnScreen(); }));
  EXPECT_EQ(Drop().GetSelectedItem(), 2) << "where the last choice left it";
  ASSERT_TRUE(Click(PopupList(), {30, 1}, [&] { return PopupListBox().GetHasKeyboardFocus(); }));
  ASSERT_TRUE(Key(WXK_DOWN, 0, [&] { return Drop().GetSelectedItem() == 1; }));
  ASSERT_TRUE(Key(WXK_RETURN, 0, [&] { return Has(m, "OnOptionSelected(1)") && popup == nullptr; }));

  // The combo box beside it ignores a click.
  ASSERT_TRUE(Click(combo, {10, comboSize.y / 2}, [] { return true; }));
  for (int i = 0; i < 5; ++i) guitest::PumpPendingEvents();
  EXPECT_EQ(c->calls, Strings{});
  ExpectGoldenOf(comboRect, "ComboBoxAtRest", {2, 6, {}});
}


// The popup keeps its place under the face when the window moves; Escape
// closes it, and so does a click in a text box beside it, which then takes
// the keys typed next.
TEST_F(ListSeat, ThePopupMovesWithItsWindowAndClosesOnEscapeAndOnAClickBesideIt) {
  TestOptions* m = TestOptions::Make({"Apple", "Banana"}, 0);
  TestTextBox* t = TestTextBox::Make("");
  ptr<IView> drop, text;
  Point2d dropSize;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    drop = CreateDropDownList(m->AsDropDown());
    text = CreateEditTextCtrl(t->AsEditText());
    dropSize = {drop.GetSuggestedWidth() + 40, drop.GetSuggestedHeight()};
  }
  ShowViews({{drop, {20, 20, dropSize.x, dropSize.y}}, {text, {20, 150, 200, 26}}});
  auto open = [&] {
    return Click(drop, {20, dropSize.y / 2}, [&] { return Drop().GetPopup() && Drop().GetPopup()->IsShownOnScreen(); });
  };
  ASSERT_TRUE(open());
  wxWeakRef<PopupWindow> popup = Drop().GetPopup();
  const wxPoint under = Screen(drop, {0, dropSize.y});
  EXPECT_EQ(popup->GetScreenPosition(), under);
  frame_->Move(frame_->GetPosition() + wxPoint(40, 30));
  ASSERT_TRUE(guitest::PumpEventsUntil([&] {
    return Screen(drop, {0, dropSize.y}) != under && popup->GetScreenPosition() == Screen(drop, {0, dropSize.y});
  })) << "the popup at " << popup->GetScreenPosition().x << "," << popup->GetScreenPosition().y;
  ASSERT_TRUE(Key(WXK_ESCAPE, 0, [&] { return popup == nullptr; }));
  EXPECT_FALSE(Drop().GetIsActive());

  ASSERT_TRUE(open());
  popup = Drop().GetPopup();
  TextBox* box = nullptr;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    box = TextBoxOf(text);
  }
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(Click(text, {20, 13}, [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return popup == nullptr && box->GetHasKeyboardFocus();
  }));
  ASSERT_TRUE(Text("ab", [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return t->Text() == "ab";
  }));
  EXPECT_EQ(m->calls, Strings{});
}


// A drop-down list in a scroll view (as every property grid sits in one):
// when the view scrolls under the open popup, by a notch of the wheel or by
// its own translation far enough that the face leaves the view, the popup
// closes untold, since it would stay where the face was; a click where one
// of its options was then reaches the content there and chooses nothing. A
// turn of the wheel that moves nothing (the content at its top) leaves the
// popup open.
TEST_F(ListSeat, ThePopupClosesWhenAScrollViewMovesItsFace) {
  TestOptions* m = TestOptions::Make({"Apple", "Banana", "Cherry", "Damson"}, 0);
  TestView* content = View("content", 260, 600);
  Box2d face;
  ptr<IView> scroll;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    drop_ = CreateDropDownList(m->AsDropDown());
    face = {20, 100, drop_.GetSuggestedWidth() + 40, drop_.GetSuggestedHeight()};
    content->AddChild(drop_, face);
    content->draw = [this, face](TestView&) {
      Fill({0, 0, 260, 600}, 0.9f, 0.9f, 0.8f);
      DrawChildViewInRect(face, drop_);
    };
    scroll = CreateSimpleScrollView(content->AsView());
  }
  // 300 x 200 with the vertical bar only: the content shows in 280 x 200.
  ShowViews({{scroll, {0, 0, 300, 200}}});
  SimpleScrollModel& model =
      *static_cast<SimpleScrollModel*>(static_cast<ScrollView*>(scroll.Object)->Model().Object);
  const auto translation = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return model.GetTranslateY();
  };
  const auto scrollTo = [&](coord_t ty) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model.SetTranslateY(ty);
  };
  const auto open = [&] {
    return Click(drop_, {20, face.h / 2}, [&] { return Drop().GetPopup() && Drop().GetPopup()->IsShownOnScreen(); });
  };
  // At the top, a notch away from the user (the pointer on the face) moves
  // nothing.
  ASSERT_TRUE(open());
  wxWeakRef<PopupWindow> popup = Drop().GetPopup();
  log_.clear();
  ASSERT_TRUE(guitest::TurnWheel(-1));
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return Logged("content:WHEEL"); }));
  canvas_->BeginEvent();
  EXPECT_EQ(Drop().GetPopup(), popup);
  EXPECT_NE(popup, nullptr);
  ASSERT_TRUE(Key(WXK_ESCAPE, 0, [&] { return popup == nullptr; }));

  const struct Row {
    const char* what;
    std::function<bool()> scroll;
    coord_t translation;
  } rows[] = {
      {"a notch of the wheel towards the user", [] { return guitest::TurnWheel(1); }, -40},
      {"the view's own translation, the face out of sight",
       [&] {
         scrollTo(-300);
         return true;
       },
       -300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    scrollTo(0);
    ASSERT_TRUE(open());
    popup = Drop().GetPopup();
    const wxPoint option = Screen(PopupList(), ItemMiddle(2));
    ASSERT_TRUE(row.scroll());
    ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup == nullptr; }))
        << "the popup stays where the face was, the translation " << translation();
    EXPECT_EQ(translation(), row.translation);
    EXPECT_EQ(Drop().GetPopup(), nullptr);
    EXPECT_FALSE(Drop().GetIsActive());
    EXPECT_EQ(canvas_->GetFocusRedirect(), nullptr);

    log_.clear();
    sim_.MouseMove(option);
    sim_.MouseClick();
    ASSERT_TRUE(guitest::PumpEventsUntil([&] { return Logged("content:LBUTTON_CLICK"); }));
    EXPECT_EQ(m->calls, Strings{});
  }
}

// root { a { a1, a2 { a21 } }, b } with coloured node views: a click on
// a2's expand box collapses it; a click on a1's row takes the caret and the
// focus; Down, Right and Down walk to a21.
TEST_F(ListSeat, ATreeExpandsByItsBoxAndWalksByTheArrowKeys) {
  TestTree* m = TestTree::Make(&log_);
  m->Add("root", "a", true);
  m->Add("a", "a1");
  m->Add("a", "a2", true);
  m->Add("a2", "a21");
  m->Add("root", "b");
  m->decorate = [](TestView& v) {
    const float shade = v.Name().size() == 1 ? 0.55f : v.Name().size() == 2 ? 0.7f : 0.85f;
    v.draw = [shade](TestView& self) { Fill({2, 3, self.GetWidth() - 4, self.GetHeight() - 6}, shade, shade, 0.3f); };
  };
  const ptr<IView> tree = CreateTreeCtrl(m->AsTree());
  Show(tree, {20, 20, 160, 100});
  TreeCtrl& t = *static_cast<TreeCtrl*>(tree.Object);
  auto row = [&](const char* name) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return *t.FindRow(m->Handle(name));
  };
  auto caret = [&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return m->Name(m->GetCaretPos());
  };

  const Box2d a2 = row("a2");
  ASSERT_TRUE(Click(tree, {a2.x - m->indent, a2.y + a2.h / 2}, [&] { return !m->At("a2").expanded; }));
  EXPECT_EQ(m->calls, Strings{"SetExpanded(a2,false)"});
  const Box2d a1 = row("a1");
  ASSERT_TRUE(Click(tree, {120, a1.y + a1.h / 2}, [&] { return caret() == "a1" && t.GetHasKeyboardFocus(); }));
  ASSERT_TRUE(Key(WXK_DOWN, 0, [&] { return caret() == "a2"; }));
  ASSERT_TRUE(Key(WXK_RIGHT, 0, [&] { return m->At("a2").expanded; }));
  ASSERT_TRUE(Key(WXK_DOWN, 0, [&] { return caret() == "a21"; }));
  EXPECT_EQ(m->calls, (Strings{"SetExpanded(a2,false)", "SetCaretPos(a1)", "SetCaretPos(a2)", "SetExpanded(a2,true)",
                               "SetCaretPos(a21)"}));
  // The pointer away, the caret's row in the focused colour.
  ASSERT_TRUE(Move(tree, {150, 95}, [&] { return t.GetMouseOverNode() == nullptr; }));
  ExpectGolden("TreeThreeLevels", {2, 6, {{"a2's vertical connection line", 36, 40, 4, 18, 0}}});
}

}  // namespace
}  // namespace orvo::test
