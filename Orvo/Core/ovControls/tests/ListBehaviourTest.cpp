// How the text list box, the drop-down list and the combo box behave in a
// window without the window toolkit: the list's item geometry and size,
// its mouse and keys, the indexes it never asks the model about; the
// drop-down list's and the combo box's face states, sizes and refusals.
// (Opening the popup needs a canvas: the window tests do it.)
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "guitest/GuiTest.h"
#include "ovControls/StandardControls.h"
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

// Items of two heights: the bands follow one another from the top margin,
// each as tall as its item plus the line spacing; the highlight's rectangle
// leaves the spacing out and spans the ambient width.
TEST_F(ListBehaviour, ItemBandsStackFromTheTopMarginWithTheLineSpacingBelowEach) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m;
  TextListBox& list = Linked(m, {"Zoë", "two\nlines"}, ListLook(1));
  const coord_t h0 = list.ItemLayout(0).GetPixelExtents().h, h1 = list.ItemLayout(1).GetPixelExtents().h;
  ASSERT_GT(h1, h0);
  const coord_t top1 = 2 + h0 + 1, end = top1 + h1 + 1;
  const struct {
    coord_t y;
    int64 item;
  } hits[] = {{1.9, -1}, {2, 0}, {top1 - 0.1, 0}, {top1, 1}, {end - 0.1, 1}, {end, -1}, {500, -1}};
  for (const auto& h : hits) EXPECT_EQ(list.GetItemAtY(h.y), h.item) << "y = " << h.y;
  EXPECT_EQ(list.GetItemRect(1), (Box2d{2, top1, list.GetAmbientViewWidth() - 4 + 2 - 2, h1}));
  const coord_t w0 = list.ItemLayout(0).GetPixelExtents().w, w1 = list.ItemLayout(1).GetPixelExtents().w;
  EXPECT_EQ(list.GetSize(), (Point2d{4 + std::max(w0, w1) + 4, 2 + 2 + h0 + h1 + 1}));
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
  } rows[] = {{E::MOVE, true, true},        {E::LBUTTON_DBL_CLICK, true, true}, {E::RBUTTON_DOWN, true, true},
              {E::WHEEL, true, false},      {E::MOVE, false, false},            {E::LBUTTON_DOWN, false, false},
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

TEST_F(ListBehaviour, ItemLinesAreAlignedByTheLookAndStretchJustifies) {
  const struct {
    EHorizJustification hj;
    PangoAlignment alignment;
    bool justified;
  } rows[] = {{EHorizJustification::Left, PANGO_ALIGN_LEFT, false},
              {EHorizJustification::Centre, PANGO_ALIGN_CENTER, false},
              {EHorizJustification::Right, PANGO_ALIGN_RIGHT, false},
              {EHorizJustification::Stretch, PANGO_ALIGN_LEFT, true}};
  for (const auto& r : rows) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MTextListBoxFactory look = ListLook(0);
    look.HorizJust = r.hj;
    TestOptions* m;
    TextListBox& list = Linked(m, {"one two three\nfour"}, look);
    PangoLayout* layout = list.ItemLayout(0).layout;
    EXPECT_EQ(pango_layout_get_alignment(layout), r.alignment);
    EXPECT_EQ(static_cast<bool>(pango_layout_get_justify(layout)), r.justified);
    root_->RemoveChild(view_);
    window_->BeginEvent();
  }
}

// Destroyed, the list drops every cached layout.
TEST_F(ListBehaviour, ADestroyedListDropsItsLayouts) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  TestOptions* m;
  TextListBox& list = Linked(m, {"a", "b", "c"});
  (void)list.GetItemRect(2);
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
