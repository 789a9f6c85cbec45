// How the text list box, the drop-down list and the combo box behave in a
// window without the window toolkit: the list's item geometry and size,
// its mouse and keys, the indexes it never asks the model about; the
// drop-down list's and the combo box's face states, sizes and refusals.
// (Opening the popup needs a canvas: the window tests do it.)
#include <gtest/gtest.h>


#include <cstring>
#include <string>
#include <vector>

#include "guitest/GuiTest.h"
#include "ovControls/StandardControls.h"
#include "ovControls/gen/CreateComboBox.h"
#include "ovControls/gen/CreateDropDownList.h"
#include "ovControls/gen/CreateTextListBoxFactory.h"
#include "ovControls/gen/MTextListBoxFactory.h"
#include "ovControls/lists/ComboBox.h"
#include "ovControls/lists/DropDownList.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/tests/ListTestModels.h"
#include "ovControls/tests/WindowlessFixture.h"
#include "ovObject/CSpaceLock.h"

namespace orvo::test {
namespace {

const bool kListFonts = (guitest::UseTestFonts(), true);

using E = EMouseEventType;
using Calls = std::vector<std::string>;

MTextListBoxFactory ListLook(coord_t lineSpacing) {
  MTextListBoxFactory look = MakeStandardTextListBoxLook();
  look.Margins = MMargins{4, 2, 4, 2};
  look.LineSpacing = lineSpacing;
  return look;
}

class ListBehaviour : public WindowlessControlTest {
 protected:
  // A list of the look on a new model, linked at (10, 10) in its suggested
  // size (at least 1 x 1), the window with the keyboard focus.
  TextListBox& Linked(TestOptions*& m, std::vector<std::string> items, const MTextListBoxFactory& look = ListLook(0)) {
    m = TestOptions::Make(std::move(items));
    view_ = CreateTextListBoxFactory(look).CreateView(&ITextListBoxModel::GetReflectedInterface(), m->AsList());
    auto& list = *static_cast<TextListBox*>(view_.Object);
    const Point2d size = list.GetSize();
    root_->AddChild(view_, {10, 10, std::max<coord_t>(size.x, 100), std::max<coord_t>(size.y, 1)});
    window_->BeginEvent();
    window_->OnFocusInput(true);
    return list;
  }
  bool Mouse(E type, coord_t y, bool inView = true) {
    MouseEvent e;
    e.type = type;
    e.pos = Point2d{20, y};
    e.isMouseInView = inView;
    e.view = view_;
    e.captureView = capture_;
    const bool handled = view_.OnMouseEvent(e);
    // The window forgets a capture it lost.
    capture_ = type == E::LOSE_CAPTURE ? ptr<IView>() : e.captureView;
    return handled;
  }
  bool Key(int32 code, EKeyStroke stroke = EKeyStroke::KeyDown) {
    WindowsKeyEvent k;
    k.stroke = stroke;
    k.keyCode = code;
    return view_.OnKey(k);
  }
  bool Focus(EKeyEventType kind) { return view_.OnKey(WindowsKeyEvent(kind)); }

  ptr<IView> view_;
  ptr<IView> capture_;
};

// Every item is one line of the font's height (a line break a space): the bands follow one another from the top margin, each as tall
// as a line plus the line spacing; the highlight's rectangle leaves the
// spacing out and spans the ambient width.
TEST_F(ListBehaviour, ItemBandsAreOneLineEachFromTheTopMarginWithTheLineSpacingBelowEach) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m;
  TextListBox& list = Linked(m, {"Zoë", "two\nlines", "c\r\nd\u2028e"}, ListLook(1));
  const coord_t h = list.LineHeight();
  ASSERT_GT(h, 5);
  for (const int64 i : {0, 1, 2}) EXPECT_EQ(list.ItemLayout(i).GetPixelExtents().h, h) << i;
  const coord_t top1 = 2 + h + 1, end = 2 + 3 * (h + 1);
  const struct {
    coord_t y;
    int64 item;
  } hits[] = {{1.9, -1}, {2, 0}, {top1 - 0.1, 0}, {top1, 1}, {end - 0.1, 2}, {end, -1}, {500, -1}};
  for (const auto& hit : hits) EXPECT_EQ(list.GetItemAtY(hit.y), hit.item) << "y = " << hit.y;
  EXPECT_EQ(list.GetItemRect(1), (Box2d{2, top1, list.GetAmbientViewWidth() - 4 + 2 - 2, h}));
  const auto width = [](const char* text) {
    return TextLayout::Create(MakeStandardFont(), text, static_cast<int32>(std::strlen(text))).GetPixelExtents().w;
  };
  const coord_t w1 = list.ItemLayout(1).GetPixelExtents().w;
  EXPECT_EQ(w1, width("two lines")) << "the lines on one, a space between";
  EXPECT_EQ(list.ItemLayout(2).GetPixelExtents().w, width("c d e"));
  EXPECT_EQ(list.GetSize(), (Point2d{4 + w1 + 4, 2 + 2 + 3 * h + 2}));
  const struct {
    coord_t y0, y1;
    TextListBox::ItemRange items;
  } ranges[] = {{0, 2, {0, 0}}, {0, 2.5, {0, 1}}, {top1, top1 + 1, {1, 2}}, {top1 - 1, top1 + 1, {0, 2}},
                {-100, 1000, {0, 3}}, {end, 1000, {3, 3}}, {5, 5, {0, 0}}};
  for (const auto& r : ranges)
    EXPECT_EQ(list.GetItemsBetween(r.y0, r.y1), r.items) << r.y0 << " to " << r.y1;
}

// A million items cost what shows: the width is measured over the first
// hundred, the item under a point and an item's rectangle ask for no item,
// and a frame lays out and paints only the items of the part it shows,
// keeping only their layouts. A wider item laid out further down widens
// the list at the window's next event, and it never narrows again.
TEST_F(ListBehaviour, AMillionItemsAreMeasuredByTheFirstHundredAndPaintedWhereTheyShow) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ManyItems* m = ManyItems::Make(1000000);
  m->wide = 5005;
  const ptr<IView> view = CreateTextListBoxFactory(ListLook(0)).CreateView(&ITextListBoxModel::GetReflectedInterface(),
                                                                          m->AsList());
  auto& list = *static_cast<TextListBox*>(view.Object);
  const Point2d size = list.GetSize();
  EXPECT_EQ(m->asked, 100);
  EXPECT_EQ(m->highest, 99);
  const coord_t h = list.LineHeight();
  EXPECT_EQ(size.y, 2 + 2 + 1e6 * h);
  ManyItems* hundred = ManyItems::Make(100);
  EXPECT_EQ(CreateTextListBoxFactory(ListLook(0)).CreateView(&ITextListBoxModel::GetReflectedInterface(), hundred->AsList()).GetSuggestedWidth(),
            size.x);

  // Shown 180 high at an offset that moves down the list.
  coord_t offset = 0;
  root_->AddChild(view, {10, 10, size.x, size.y});
  root_->draw = [&](TestView&) { DrawChildViewInRect(Box2d{10, 10 - offset, size.x, size.y}, view); };
  window_->OnSizeInput(300, 200);
  m->Forget();
  EXPECT_EQ(list.GetItemAtY(2 + 999999.5 * h), 999999);
  EXPECT_EQ(list.GetItemRect(999999).y, 2 + 999999 * h);
  EXPECT_EQ(m->asked, 0);
  for (const coord_t at : {0.0, 5000 * h, (1e6 - 10) * h, 0.0}) {
    offset = at;
    m->Forget();
    window_->OnPaintInput();
    // The part shown (190 pixels from the offset on), the margin of the
    // texture around it, the bands cut at either end and an item beyond
    // each: about 3 x 190 / h + 4.
    const int64 most = static_cast<int64>(3 * 190 / h) + 6;
    EXPECT_GT(m->asked, 0) << at;
    EXPECT_LE(m->asked, most) << at;
    EXPECT_LE(m->lowest, static_cast<int64>(at / h)) << at;
    EXPECT_GE(m->highest, std::min<int64>(static_cast<int64>((at + 190) / h) - 1, 999999)) << at;
    EXPECT_LE(list.CachedLayouts(), static_cast<size_t>(most)) << at;
    window_->ProcessPendingViewWork();
  }
  EXPECT_EQ(list.GetWidestItem(), list.ItemLayout(5005).GetPixelExtents().w);
  EXPECT_EQ(list.GetSize().x, 4 + list.GetWidestItem() + 4);
  EXPECT_GT(list.GetSize().x, size.x);
  root_->RemoveChild(view);
}

// The width a later item gave the list goes with that item: when the items
// change, the width starts again from the items as they are now (the first
// hundred), and widens again as later items are laid out.
TEST_F(ListBehaviour, WhenTheItemsChangeTheWidthStartsAgainFromTheItemsAsTheyAreNow) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  std::vector<std::string> items;
  for (int32 i = 0; i < 150; ++i) items.push_back("Item " + std::to_string(i));
  items[120] += " that is far, far longer than every other item of the list";
  items[140] += " that is somewhat longer";
  TestOptions* m;
  TextListBox& list = Linked(m, items);
  const coord_t first = list.GetSize().x;
  const auto widened = [&](int64 i) {
    const coord_t w = list.ItemLayout(i).GetPixelExtents().w;
    window_->ProcessPendingViewWork();
    return w;
  };
  const coord_t w140 = widened(140);
  const coord_t w120 = widened(120);
  ASSERT_GT(w120, w140);
  ASSERT_GT(4 + w140 + 4, first);
  EXPECT_EQ(list.GetSize().x, 4 + w120 + 4);

  items.erase(items.begin() + 120);  // the widest goes, the other one is now item 139
  m->SetItems(items);
  EXPECT_EQ(list.GetSize().x, first) << "the removed item's width is not kept";
  EXPECT_EQ(list.GetWidestItem(), 0);
  EXPECT_EQ(widened(139), w140);
  EXPECT_EQ(list.GetSize().x, 4 + w140 + 4);
}

TEST_F(ListBehaviour, AnEmptyListHasOnlyItsMarginsLessOneSpacingAndSelectsNothing) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m;
  TextListBox& list = Linked(m, {}, ListLook(1));
  EXPECT_EQ(list.GetSize(), (Point2d{8, 3}));
  EXPECT_EQ(list.GetItemAtY(2), -1);
  EXPECT_TRUE(Mouse(E::LBUTTON_DOWN, 2));
  EXPECT_TRUE(Mouse(E::LBUTTON_UP, 2));
  for (const int32 key : {kKeyHome, kKeyEnd, kKeyReturn, kKeyUp, kKeyDown}) EXPECT_TRUE(Key(key)) << key;
  EXPECT_EQ(list.GetCaretRect(), (Box2d{0, 0, 0, 0}));
  EXPECT_EQ(m->calls, Calls{});
  EXPECT_EQ(m->asked, Calls{});
}

// The y of the middle of item i's band.
coord_t MiddleOf(TextListBox& list, int64 i) {
  const Box2d r = list.GetItemRect(i);
  return r.y + r.h / 2;
}

TEST_F(ListBehaviour, ADragReportsEachItemReachedInsideAndTheReleaseOverAnItemChoosesIt) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m;
  TextListBox& list = Linked(m, {"a", "b", "c", "d", "e", "f"});
  EXPECT_TRUE(Mouse(E::LBUTTON_DOWN, MiddleOf(list, 2)));
  EXPECT_TRUE(list.GetHasKeyboardFocus());
  EXPECT_TRUE(window_->captured);
  EXPECT_TRUE(Mouse(E::MOVE, MiddleOf(list, 3)));
  EXPECT_TRUE(Mouse(E::MOVE, MiddleOf(list, 3) + 1));
  EXPECT_TRUE(Mouse(E::MOVE, MiddleOf(list, 4)));
  EXPECT_TRUE(Mouse(E::LBUTTON_UP, MiddleOf(list, 4)));
  EXPECT_EQ(m->calls, (Calls{"OnItemSelected(2,false)", "OnItemSelected(3,false)", "OnItemSelected(3,false)",
                             "OnItemSelected(4,false)", "OnItemSelected(4,true)"}));
  EXPECT_EQ(list.GetCaretPos(), 4);
  EXPECT_FALSE(window_->captured);
  EXPECT_FALSE(list.GetIsMouseCaptured());

  // The second press of a double click, delivered as a double click,
  // presses as the first did.
  m->calls.clear();
  EXPECT_TRUE(Mouse(E::LBUTTON_DBL_CLICK, MiddleOf(list, 2)));
  EXPECT_TRUE(window_->captured);
  EXPECT_TRUE(Mouse(E::LBUTTON_UP, MiddleOf(list, 2)));
  EXPECT_EQ(m->calls, (Calls{"OnItemSelected(2,false)", "OnItemSelected(2,true)"}));
  EXPECT_FALSE(window_->captured);

  // Beside the list the caret follows the pointer's height untold; the
  // release there chooses nothing.
  m->calls.clear();
  EXPECT_TRUE(Mouse(E::LBUTTON_DOWN, MiddleOf(list, 1)));
  EXPECT_TRUE(Mouse(E::MOVE, MiddleOf(list, 3), false));
  EXPECT_EQ(list.GetCaretPos(), 3);
  EXPECT_TRUE(Mouse(E::MOVE, 1000, false)) << "below the last band";
  EXPECT_EQ(list.GetCaretPos(), 3);
  EXPECT_TRUE(Mouse(E::LBUTTON_UP, MiddleOf(list, 5), false));
  EXPECT_EQ(list.GetCaretPos(), 5);
  EXPECT_EQ(m->calls, (Calls{"OnItemSelected(1,false)"}));
  EXPECT_FALSE(window_->captured);
  EXPECT_FALSE(list.GetIsMouseCaptured());
}

TEST_F(ListBehaviour, WithoutAPressTheMouseIsTakenWithoutEffectAndTheWheelGoesOn) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m;
  TextListBox& list = Linked(m, {"a", "b"});
  const struct {
    E type;
    bool inView;
    bool handled;
  } rows[] = {{E::MOVE, true, true},         {E::RBUTTON_DOWN, true, true},  {E::WHEEL, true, false},
              {E::MOVE, false, false},       {E::LBUTTON_DOWN, false, false}, {E::LBUTTON_DBL_CLICK, false, false},
              {E::LOSE_CAPTURE, true, true}};
  for (const auto& r : rows) EXPECT_EQ(Mouse(r.type, MiddleOf(list, 1), r.inView), r.handled) << MouseTypeName(r.type);
  EXPECT_EQ(list.GetCaretPos(), 0);
  EXPECT_EQ(m->calls, Calls{});
  // A capture lost while pressed ends it.
  EXPECT_TRUE(Mouse(E::LBUTTON_DOWN, MiddleOf(list, 1)));
  EXPECT_TRUE(Mouse(E::LOSE_CAPTURE, MiddleOf(list, 1), false));
  EXPECT_FALSE(list.GetIsMouseCaptured());
}

TEST_F(ListBehaviour, KeysWithTheFocusMoveTheCaretWithinTheItemsAndReturnChooses) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m;
  TextListBox& list = Linked(m, {"a", "b", "c"});
  EXPECT_FALSE(Key(kKeyDown)) << "no focus yet";
  EXPECT_TRUE(Focus(EKeyEventType::TakeTheFocus));
  EXPECT_TRUE(list.GetHasKeyboardFocus());
  EXPECT_EQ(window_->GetViewWithFocus().view.Object, view_.Object);
  const struct {
    int32 key;
    EKeyStroke stroke;
    bool handled;
    int64 caret;
    Calls calls;
  } rows[] = {
      {kKeyUp, EKeyStroke::KeyDown, true, 0, {}},
      {kKeyDown, EKeyStroke::KeyDown, true, 1, {"OnItemSelected(1,false)"}},
      {kKeyEnd, EKeyStroke::KeyDown, true, 2, {"OnItemSelected(2,false)"}},
      {kKeyDown, EKeyStroke::KeyDown, true, 2, {}},
      {kKeyReturn, EKeyStroke::KeyDown, true, 2, {"OnItemSelected(2,true)"}},
      {kKeyHome, EKeyStroke::KeyDown, true, 0, {"OnItemSelected(0,false)"}},
      {kKeyLeft, EKeyStroke::KeyDown, true, 0, {}},
      {kKeyRight, EKeyStroke::KeyDown, true, 0, {}},
      {kKeyPageUp, EKeyStroke::KeyDown, true, 0, {}},
      {kKeyPageDown, EKeyStroke::KeyDown, true, 0, {}},
      {kKeyDown, EKeyStroke::KeyUp, false, 0, {}},
      {kKeyDown, EKeyStroke::Char, false, 0, {}},
      {'A', EKeyStroke::KeyDown, false, 0, {}},
  };
  for (const auto& r : rows) {
    m->calls.clear();
    EXPECT_EQ(Key(r.key, r.stroke), r.handled) << r.key;
    EXPECT_EQ(list.GetCaretPos(), r.caret) << r.key;
    EXPECT_EQ(m->calls, r.calls) << r.key;
  }
  // Gaining the view focus through the window sets nothing; losing it
  // drops the focus, and the keys go on.
  EXPECT_TRUE(Focus(EKeyEventType::OnGainViewFocus));
  EXPECT_TRUE(Focus(EKeyEventType::OnLoseWindowFocus));
  EXPECT_TRUE(list.GetHasKeyboardFocus());
  EXPECT_TRUE(Focus(EKeyEventType::OnLoseViewFocus));
  EXPECT_FALSE(list.GetHasKeyboardFocus());
  for (const int32 key : {kKeyLeft, kKeyReturn}) EXPECT_FALSE(Key(key)) << key;
  EXPECT_FALSE(Focus(EKeyEventType::StandardEvent));

  // Unlinked, the list takes no key at all.
  root_->RemoveChild(view_);
  EXPECT_FALSE(Focus(EKeyEventType::TakeTheFocus));
}

// A list shrunk below its caret asks for no item past the count: no
// outline, Return tells nothing, Up comes back to the last item; a stale
// highlight index is not asked for either.
TEST_F(ListBehaviour, IndexesPastTheCountAreNeverAskedFor) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m;
  TextListBox& list = Linked(m, {"a", "b", "c", "d"});
  EXPECT_TRUE(Focus(EKeyEventType::TakeTheFocus));
  EXPECT_TRUE(Key(kKeyEnd));
  m->SetItems({"a", "b"});
  m->SetSelected(3);
  m->calls.clear();
  m->asked.clear();
  EXPECT_EQ(list.GetCaretRect(), (Box2d{0, 0, 0, 0}));
  EXPECT_TRUE(Key(kKeyReturn));
  EXPECT_TRUE(Key(kKeyDown));
  EXPECT_EQ(m->calls, Calls{});
  EXPECT_TRUE(Key(kKeyUp));
  EXPECT_EQ(m->calls, (Calls{"OnItemSelected(1,false)"}));
  for (const std::string& a : m->asked) EXPECT_TRUE(a == "GetItem(0)" || a == "GetItem(1)") << a;
}

// Destroyed, the list drops every cached layout.
TEST_F(ListBehaviour, ADestroyedListDropsItsLayouts) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m;
  TextListBox& list = Linked(m, {"a", "b", "c"});
  for (const int64 i : {0, 1, 2}) (void)list.ItemLayout(i);
  EXPECT_EQ(list.CachedLayouts(), 3u);
  root_->RemoveChild(view_);
  window_->BeginEvent();
  EXPECT_EQ(list.CachedLayouts(), 0u);
}

// ---- the drop-down list and the combo box, without their popup

class FaceBehaviour : public WindowlessControlTest {
 protected:
  template <class V>
  V& Linked(ptr<IView> v) {
    view_ = v;
    auto& view = *static_cast<V*>(v.Object);
    root_->AddChild(v, {10, 10, view.GetSize().x, view.GetSize().y});
    window_->BeginEvent();
    return view;
  }
  bool Mouse(E type, bool inView = true, ptr<IView> capture = nullptr) {
    MouseEvent e;
    e.type = type;
    e.pos = Point2d{5, 5};
    e.isMouseInView = inView;
    e.view = view_;
    e.captureView = capture;
    return view_.OnMouseEvent(e);
  }

  ptr<IView> view_;
};

TEST_F(FaceBehaviour, ADisabledOrOutcapturedDropDownListShowsNoHoverAndRefusesPresses) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m = TestOptions::Make({"a", "b"}, 1);
  auto& d = Linked<DropDownList>(CreateDropDownList(m->AsDropDown()));
  EXPECT_EQ(d.GetState(), EDropDownListState::Inactive);
  EXPECT_TRUE(Mouse(E::MOVE));
  EXPECT_EQ(d.GetState(), EDropDownListState::MouseOver);
  EXPECT_FALSE(Mouse(E::WHEEL));
  EXPECT_TRUE(Mouse(E::RBUTTON_DOWN));
  // Another view holds the capture: no hover, the press is refused.
  EXPECT_FALSE(Mouse(E::LBUTTON_DOWN, true, root_->AsView()));
  EXPECT_FALSE(d.GetIsMouseOver());
  EXPECT_FALSE(d.GetIsActive());
  m->SetEnabled(false);
  EXPECT_EQ(d.GetState(), EDropDownListState::Disabled);
  EXPECT_FALSE(Mouse(E::MOVE));
  EXPECT_FALSE(Mouse(E::LBUTTON_DOWN));
  EXPECT_FALSE(d.GetIsMouseOver());
  EXPECT_EQ(d.GetPopup(), nullptr);
  EXPECT_EQ(m->calls, Calls{});
  EXPECT_FALSE(d.OnKey(WindowsKeyEvent(EKeyEventType::TakeTheFocus)));
}

// The face's text is the selected option's; no option, or an index the
// model no longer has, shows an empty line, and the size is then the
// margins around an empty line and its square.
TEST_F(FaceBehaviour, TheSizeHoldsTheSelectedOptionsTextAndTheTrianglesSquare) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m = TestOptions::Make({"Zoë", "a longer option"}, 1);
  auto& d = Linked<DropDownList>(CreateDropDownList(m->AsDropDown()));
  const Box2i text = d.GetTextLayout().GetPixelExtents();
  EXPECT_EQ(d.GetSize(), (Point2d{text.w + text.h + 12.0, text.h + 8.0}));
  const Box2i empty = TextLayout::Create(MakeStandardFont(), "", 0).GetPixelExtents();
  for (const int64 index : {int64{-1}, int64{7}}) {
    m->SetSelected(index);
    m->asked.clear();
    EXPECT_EQ(d.GetSize(), (Point2d{empty.h + 12.0, empty.h + 8.0})) << index;
    EXPECT_EQ(d.GetTextLayout().textLength, 0);
    EXPECT_EQ(m->asked, Calls{}) << index;
  }
  m->SetSelected(0);
  EXPECT_EQ(d.GetSize().x, d.GetTextLayout().GetPixelExtents().w + d.GetTextLayout().GetPixelExtents().h + 12.0);
}

// The drop-down list is its popup list's model: the options are the items,
// the highlight is SelectedItem, a move only moves it.
TEST_F(FaceBehaviour, TheListAdapterServesTheOptionsAndKeepsTheHighlight) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m = TestOptions::Make({"a", "b", "c"}, 2);
  auto& d = Linked<DropDownList>(CreateDropDownList(m->AsDropDown()));
  const ptr<ITextListBoxModel> adapter = d.AsListBoxModel();
  EXPECT_EQ(adapter.GetNumItems(), 3);
  EXPECT_EQ(std::string(adapter.GetItem(1).Data(), adapter.GetItem(1).Length()), "b");
  EXPECT_EQ(adapter.GetItemSelected(), 0) << "SelectedItem starts at 0, whatever the model's choice";
  EXPECT_EQ(adapter.GetSelectionMode(), EListBoxSelectionMode::Single);
  adapter.OnItemSelected(1, false);
  EXPECT_EQ(adapter.GetItemSelected(), 1);
  EXPECT_EQ(m->calls, Calls{});
}

TEST_F(FaceBehaviour, TheComboBoxShowsTheSelectedOptionAndTakesNoInput) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m = TestOptions::Make({"a", "a much longer option"}, 0);
  auto& c = Linked<ComboBox>(CreateComboBox(m->AsCombo()));
  EXPECT_EQ(c.GetState(), EComboBoxState::Inactive);
  const coord_t narrow = c.GetSize().x;
  m->asked.clear();
  for (const E type : {E::MOVE, E::LBUTTON_DOWN, E::LBUTTON_UP, E::WHEEL, E::LBUTTON_DBL_CLICK})
    EXPECT_FALSE(Mouse(type)) << MouseTypeName(type);
  for (const EKeyEventType kind : {EKeyEventType::StandardEvent, EKeyEventType::TakeTheFocus})
    EXPECT_FALSE(view_.OnKey(WindowsKeyEvent(kind)));
  EXPECT_EQ(c.GetState(), EComboBoxState::Inactive);
  EXPECT_EQ(m->calls, Calls{});
  EXPECT_EQ(m->asked, Calls{});
  // A new selected option is measured anew.
  m->SetSelected(1);
  EXPECT_GT(c.GetSize().x, narrow);
  m->SetEnabled(false);
  EXPECT_EQ(c.GetState(), EComboBoxState::Disabled);
}

TEST(CallGetItemText, CallsTheItemTextOperationOfEachItemListInterface) {
  RegisterOvControlsModule();
  CSpace space;
  CSpaceSwitch current(&space);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m = TestOptions::Make({"x", "y"});
  EXPECT_EQ(std::string(CallGetItemText(m->AsDropDown(), 1).Data(), 1), "y");
  EXPECT_EQ(std::string(CallGetItemText(m->AsCombo(), 0).Data(), 1), "x");
  EXPECT_EQ(m->asked, (Calls{"GetItem(1)", "GetItem(0)"}));
}

}  // namespace
}  // namespace orvo::test
