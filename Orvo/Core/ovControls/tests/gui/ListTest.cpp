// The text list box and the drop-down list in a real window: what the
// list's overlays show and that they never paint its texture again; a long
// list and a tree of names, scrolled, with their text (a golden); the
// drop-down list's popup, opened where the face ends, chosen from and
// closed a turn later, also when the face has left the tree.
#include <gtest/gtest.h>

#include <wx/weakref.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "ovControls/gen/CreateDropDownList.h"
#include "ovControls/gen/CreateSimpleScrollView.h"
#include "ovControls/gen/CreateTextListBox.h"
#include "ovControls/gen/CreateTreeCtrl.h"
#include "ovControls/lists/DropDownList.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/lists/TreeCtrl.h"
#include "ovControls/scrolling/PopupWindow.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/tests/ListTestModels.h"

namespace orvo::test {
namespace {

using Strings = std::vector<std::string>;

class ListTest : public ControlFixture {
 protected:
  TextListBox& List() { return *static_cast<TextListBox*>(control_.Object); }
  int32 Runs() { return List().GetTexture().node.runs; }
  // A list of the model's items, 120 wide and as tall as it asks.
  void ShowListOf(TestOptions* m) {
    const ptr<IView> list = CreateTextListBox(m->AsList());
    coord_t h = 0;
    {
      CSpaceLock lock(ECSpaceLockMode::SharedRead);
      h = list.GetSuggestedHeight();
    }
    Show(list, {20, 20, 120, h});
  }
};

// The shot's pixels inside a rectangle of the control's coordinates.
struct PixelCount {
  int tinted = 0;  // dark red and green, blue showing through
  int black = 0;   // dark in every channel
};
PixelCount CountDark(const guitest::RgbImage& shot, const Box2d& r) {
  PixelCount c;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
      const std::uint8_t* p = shot.At(x, y);
      if (p[0] < 40 && p[1] < 40) ++(p[2] < 50 ? c.black : c.tinted);
    }
  return c;
}

TEST_F(ListTest, TheHighlightFollowsTheModelAndNeitherItNorTheCaretPaintsTheTexture) {
  TestOptions* m = TestOptions::Make({"one", "two", "three", "four"}, 1);
  ShowListOf(m);
  Box2d item1, item2;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    item1 = List().GetItemRect(1);
    item2 = List().GetItemRect(2);
  }
  // Blue at 0.3 over the white face, right of the text.
  const int x = TruncateToPixel(rect_.w - 8);
  guitest::RgbImage shot = ShootControl();
  EXPECT_GT(At(shot, x, TruncateToPixel(item1.y + item1.h / 2)).b, 250);
  EXPECT_LT(At(shot, x, TruncateToPixel(item1.y + item1.h / 2)).r, 200) << "item 1 highlighted";
  EXPECT_GT(At(shot, x, TruncateToPixel(item2.y + item2.h / 2)).r, 250) << "item 2 plain";
  const int32 runs = Runs();

  // The model's selection moves the highlight; the caret, the focus and
  // the selection never paint the texture again.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->SetSelected(2);
    List().SetCaretPos(3);
    canvas_->OnFocusInput(true);
    List().TakeTheKeyboardFocus();
  }
  shot = ShootControl();
  EXPECT_GT(At(shot, x, TruncateToPixel(item1.y + item1.h / 2)).r, 250) << "item 1 plain";
  EXPECT_LT(At(shot, x, TruncateToPixel(item2.y + item2.h / 2)).r, 200) << "item 2 highlighted";
  EXPECT_EQ(Runs(), runs);

  // A new item text paints it again.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    m->SetItems({"one", "two", "drei", "four"});
  }
  RenderAndRead();
  EXPECT_EQ(Runs(), runs + 1);
}

// The dotted caret outline is drawn before the highlight: where both lie on
// the same item, every dark pixel of the item's rectangle (the outline's
// edge inside it, the text) shows the blue of the highlight over it.
TEST_F(ListTest, TheCaretOutlineLiesUnderTheHighlight) {
  TestOptions* m = TestOptions::Make({"one", "two", "three"}, 1);
  ShowListOf(m);
  Box2d item;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    item = List().GetItemRect(1);
    canvas_->OnFocusInput(true);
    List().TakeTheKeyboardFocus();
    List().SetCaretPos(1);
  }
  const guitest::RgbImage focused = ShootControl();
  const PixelCount inside = CountDark(focused, item);
  EXPECT_EQ(inside.black, 0);
  // The outline's edges inside the item: its left column and its right one
  // (the rasteriser puts one of them inside), about half their pixels dark.
  const PixelCount left = CountDark(focused, Box2d{item.x, item.y + 2, 1, item.h - 4});
  const PixelCount right = CountDark(focused, Box2d{item.x + item.w - 1, item.y + 2, 1, item.h - 4});
  EXPECT_GE(std::max(left.tinted, right.tinted), static_cast<int>(item.h / 2) - 3);

  // Without the window's focus the outline goes.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    canvas_->OnFocusInput(false);
  }
  const guitest::RgbImage unfocused = ShootControl();
  EXPECT_LT(CountDark(unfocused, Box2d{item.x + item.w - 1, item.y + 2, 1, item.h - 4}).tinted +
                CountDark(unfocused, Box2d{item.x, item.y + 2, 1, item.h - 4}).tinted,
            2);
}

// A list of 1,000 items scrolled to item 500, and a tree of names scrolled
// past its first row, each in a simple scroll view: the items' text, the
// highlighted item, the caret's dotted outline, the vertical bar's thumb
// lengthened to its thickness; the nodes' text, the caret row, and the
// line that comes down from a parent above the view.
TEST_F(ListTest, AScrolledListAndTreeShowTheirText) {
  ptr<IView> list, listScroll, treeScroll;
  Log log;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ManyItems* items = ManyItems::Make(1000);
    items->selected = 502;
    list = CreateTextListBox(items->AsList());
    listScroll = CreateSimpleScrollView(list);
    TestTree* tree = TestTree::Make(&log);
    tree->textViews = true;
    tree->Add("root", "Fruit", true);
    for (const char* name : {"Apple", "Banana", "Cherry"}) tree->Add("Fruit", name);
    tree->At("Cherry").expanded = true;
    for (const char* name : {"Morello", "Sweet"}) tree->Add("Cherry", name);
    tree->Add("root", "Nuts");
    tree->SetCaretNow("Banana");
    treeScroll = CreateSimpleScrollView(CreateTreeCtrl(tree->AsTree()));
  }
  ShowViews({{listScroll, Box2d{4, 4, 100, 150}}, {treeScroll, Box2d{112, 4, 184, 150}}});
  auto& l = *static_cast<TextListBox*>(list.Object);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    static_cast<SimpleScrollModel*>(listScroll.GetViewModel().Object)->SetTranslateY(-l.GetItemRect(500).y);
    static_cast<SimpleScrollModel*>(treeScroll.GetViewModel().Object)->SetTranslateY(-24);
    l.SetCaretPos(501);
  }
  // Items 500 on are wider than the first hundred the list was measured
  // by: once painted, they widen it at the next event.
  RenderAndRead();
  ASSERT_TRUE(guitest::PumpEventsUntil([&] {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return l.GetWidestItem() > 0;
  }));
  // The focus last, with no event handled before the picture: the window
  // of a test beside this one may take the server's keyboard focus at any
  // event, and this window would hear of it.
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    canvas_->OnFocusInput(true);
    l.TakeTheKeyboardFocus();
    ASSERT_TRUE(l.ShowsFocus());
  }
  ExpectGoldenOf(Box2d{4, 4, 292, 150}, "ListAndTreeScrolled", {2, 6, {{"the caret's dotted outline", 2, 16, 62, 3, 0}}});
}

// ---- the drop-down list

class DropDownTest : public ControlFixture {
 protected:
  DropDownList& Drop() { return *static_cast<DropDownList*>(control_.Object); }
  // A mouse event of the type delivered to the view at p inside an event
  // of its canvas; answers whether the view took it.
  bool Deliver(ViewWindowCore& window, ptr<IView> view, EMouseEventType type, const Point2d& p) {
    bool handled = false;
    window.RunInEvent([&] {
      MouseEvent e;
      e.type = type;
      e.pos = p;
      e.isMouseInView = true;
      e.view = view;
      e.captureView = window.GetCaptureView();
      handled = view.OnMouseEvent(e);
    });
    return handled;
  }
  bool PressFace() { return Deliver(*canvas_, control_, EMouseEventType::LBUTTON_DOWN, {5, 5}); }
  ptr<IView> PopupList() { return Drop().GetPopup()->GetCanvas()->GetRootView(); }
  TextListBox& PopupListBox() { return *static_cast<TextListBox*>(PopupList().Object); }
  Point2d ItemMiddle(int64 i) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const Box2d r = PopupListBox().GetItemRect(i);
    return {r.x + 10, r.y + r.h / 2};
  }
  int64 SelectedItem() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return Drop().GetSelectedItem();
  }
};

TEST_F(DropDownTest, APressOpensThePopupUnderTheFaceAndASecondOneClosesItUntold) {
  TestOptions* m = TestOptions::Make({"red", "green", "blue"}, 1);
  Show(CreateDropDownList(m->AsDropDown()));
  EXPECT_TRUE(PressFace());
  wxWeakRef<PopupWindow> popup = Drop().GetPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(Drop().GetState(), EDropDownListState::Active);
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup->IsShownOnScreen(); }));
  EXPECT_EQ(popup->GetScreenPosition(), Screen(control_, {0, rect_.h}));
  // The popup's list, as large as its options ask, has the drop-down list
  // as its model.
  EXPECT_EQ(PopupList().GetViewModel().Object, control_.Object);
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_EQ(popup->GetClientSize(), wxSize(TruncateToPixel(PopupList().GetSuggestedWidth()),
                                            TruncateToPixel(PopupList().GetSuggestedHeight())));
  }

  EXPECT_TRUE(PressFace());
  EXPECT_EQ(Drop().GetPopup(), nullptr);
  EXPECT_NE(popup, nullptr) << "destroyed at a later turn of the loop, not inside the press";
  EXPECT_EQ(Drop().GetState(), EDropDownListState::MouseOver);
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup == nullptr; }));
  EXPECT_EQ(canvas_->GetFocusRedirect(), nullptr);
  EXPECT_EQ(m->calls, Strings{});
}

TEST_F(DropDownTest, ADragInThePopupMovesTheHighlightAndTheReleaseChoosesOnce) {
  TestOptions* m = TestOptions::Make({"a", "b", "c", "d", "e", "f"}, 0);
  Show(CreateDropDownList(m->AsDropDown()));
  ASSERT_TRUE(PressFace());
  wxWeakRef<PopupWindow> popup = Drop().GetPopup();
  ASSERT_NE(popup, nullptr);
  ViewWindowCore& window = *popup->GetCanvas();
  const ptr<IView> list = PopupList();
  EXPECT_TRUE(Deliver(window, list, EMouseEventType::LBUTTON_DOWN, ItemMiddle(3)));
  EXPECT_EQ(SelectedItem(), 3);
  EXPECT_TRUE(Deliver(window, list, EMouseEventType::MOVE, ItemMiddle(4)));
  EXPECT_EQ(SelectedItem(), 4);
  EXPECT_EQ(m->calls, Strings{});
  const Point2d fifth = ItemMiddle(5);
  EXPECT_TRUE(Deliver(window, list, EMouseEventType::LBUTTON_UP, fifth));
  EXPECT_EQ(SelectedItem(), 5);
  EXPECT_EQ(m->calls, Strings{"OnOptionSelected(5)"});
  EXPECT_EQ(Drop().GetPopup(), nullptr);
  EXPECT_FALSE(Drop().GetIsActive());
  EXPECT_NE(popup, nullptr) << "not destroyed inside its own list's event";
  // Until then the closed popup may still hear a press and a release, or a
  // Return (its list keeps the keyboard): neither chooses again.
  EXPECT_TRUE(Deliver(window, list, EMouseEventType::LBUTTON_DOWN, fifth));
  EXPECT_TRUE(Deliver(window, list, EMouseEventType::LBUTTON_UP, fifth));
  WindowsKeyEvent ret;
  ret.stroke = EKeyStroke::KeyDown;
  ret.keyCode = kKeyReturn;
  window.OnKeyInput(ret);
  EXPECT_EQ(m->calls, Strings{"OnOptionSelected(5)"});
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup == nullptr; }));
  EXPECT_EQ(m->calls, Strings{"OnOptionSelected(5)"});

  // The next opening highlights where the last one left off.
  ASSERT_TRUE(PressFace());
  EXPECT_EQ(SelectedItem(), 5);
  ASSERT_TRUE(PressFace());
}

// The popup takes the keyboard of the face's window: Escape there closes it
// untold, as does a press elsewhere in that window, which then reaches what
// it pressed; other keys, and a press on the face (which toggles), do not
// dismiss it twice.
TEST_F(DropDownTest, EscapeOrAPressBesideTheFaceClosesThePopupUntold) {
  TestOptions* m = TestOptions::Make({}, -1);
  Show(CreateDropDownList(m->AsDropDown()));
  ASSERT_TRUE(PressFace());
  wxWeakRef<PopupWindow> popup = Drop().GetPopup();
  ASSERT_NE(popup, nullptr);
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_EQ(PopupList().GetSuggestedWidth(), 8) << "no options: an empty list";
    EXPECT_EQ(PopupList().GetSuggestedHeight(), 4);
  }
  auto key = [&](int32 code) {
    WindowsKeyEvent k;
    k.stroke = EKeyStroke::KeyDown;
    k.keyCode = code;
    canvas_->OnKeyInput(k);
  };
  key('A');
  key(kKeyReturn);
  EXPECT_EQ(Drop().GetPopup(), popup);
  key(kKeyEscape);
  EXPECT_EQ(Drop().GetPopup(), nullptr);
  EXPECT_FALSE(Drop().GetIsActive());
  EXPECT_EQ(canvas_->GetFocusRedirect(), nullptr);
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup == nullptr; }));

  auto press = [&](const Point2d& at) {
    PointerInput in;
    in.type = EMouseEventType::LBUTTON_DOWN;
    in.pos = Point2i{TruncateToPixel(at.x), TruncateToPixel(at.y)};
    canvas_->OnPointerInput(in);
    in.type = EMouseEventType::LBUTTON_UP;
    canvas_->OnPointerInput(in);
  };
  // Through the window: a press on the face opens and a second one closes.
  press({rect_.x + 5, rect_.y + 5});
  popup = Drop().GetPopup();
  ASSERT_NE(popup, nullptr);
  press({rect_.x + 5, rect_.y + 5});
  EXPECT_EQ(Drop().GetPopup(), nullptr) << "closed once, not closed and opened again";
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup == nullptr; }));

  press({rect_.x + 5, rect_.y + 5});
  popup = Drop().GetPopup();
  ASSERT_NE(popup, nullptr);
  log_.clear();
  press({250, 150});
  EXPECT_EQ(Drop().GetPopup(), nullptr);
  EXPECT_FALSE(Drop().GetIsActive());
  EXPECT_NE(std::find(log_.begin(), log_.end(), "root:LBUTTON_DOWN"), log_.end()) << "the press reached the root";
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup == nullptr; }));
  EXPECT_EQ(m->calls, Strings{});
}

// A popup left open when the face leaves the tree still chooses and
// closes; one destroyed with its window leaves the face closed.
TEST_F(DropDownTest, ThePopupOutlivesTheFaceAndTheFaceOutlivesThePopup) {
  TestOptions* m = TestOptions::Make({"a", "b", "c"}, 0);
  Show(CreateDropDownList(m->AsDropDown()));
  ASSERT_TRUE(PressFace());
  wxWeakRef<PopupWindow> popup = Drop().GetPopup();
  ASSERT_NE(popup, nullptr);
  const ptr<IView> face = control_;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    root_->RemoveChild(face);
  }
  canvas_->BeginEvent();
  ViewWindowCore& window = *popup->GetCanvas();
  EXPECT_TRUE(Deliver(window, PopupList(), EMouseEventType::LBUTTON_DOWN, ItemMiddle(2)));
  EXPECT_TRUE(Deliver(window, PopupList(), EMouseEventType::LBUTTON_UP, ItemMiddle(2)));
  EXPECT_EQ(m->calls, Strings{"OnOptionSelected(2)"});
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup == nullptr; }));

  // Shown again and opened, its popup destroyed by someone else.
  Show(face);
  ASSERT_TRUE(PressFace());
  popup = Drop().GetPopup();
  ASSERT_NE(popup, nullptr);
  guitest::DestroyAndWait(popup);
  EXPECT_EQ(Drop().GetPopup(), nullptr);
  EXPECT_FALSE(Drop().GetIsActive());
  EXPECT_TRUE(PressFace()) << "opens anew";
  EXPECT_NE(Drop().GetPopup(), nullptr);
  ASSERT_TRUE(PressFace());
}

}  // namespace
}  // namespace orvo::test
