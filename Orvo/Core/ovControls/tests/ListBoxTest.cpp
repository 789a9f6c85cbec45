// The list box over a table's rows: navigation keys only with the table's
// focus, presses, captured drags and hover reported to the handler, the
// overlay of the visible items, and the handler's state record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/tests/ListTestModels.h"
#include "ovObject/tests/ValueTestUtil.h"

namespace orvo::test {
namespace {

using LMT = EMouseEventType;

class ListBoxTest : public ContainerFixture {
 protected:
  // A list of n items (rows 0..n-1 at y = 20 i), shown at (0, 0, 100, 200)
  // in a window that has the keyboard focus.
  void MakeList(ssize_t n) {
    ptr<IView> table;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestListBoxModel::Make(n, &log_);
      table = CreateTableCtrl(model_->AsModel());
    }
    table_ = table;
    Show(table, Box2d{0, 0, 100, 200});
    window_->OnFocusInput(true);
    window_->OnPaintInput();
    log_.clear();
  }
  void Focus(bool on) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    window_->SetViewWithFocus(ViewWithFocus{on ? table_ : root_->AsView(), on});
  }
  void SetCaret(ssize_t c) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TransientListBoxStateModel s = model_->State();
    s.CaretPos = c;
    model_->SetState(s);
  }
  bool Key(int32 code, EKeyEventType type = EKeyEventType::StandardEvent) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    WindowsKeyEvent k(type);
    if (type == EKeyEventType::StandardEvent) k.stroke = EKeyStroke::KeyDown;
    k.keyCode = code;
    return table_.OnKey(k);
  }
  // A mouse event at (x, y) straight to the table.
  bool Send(LMT type, coord_t x, coord_t y, bool inView = true) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return SendMouse(table_, type, inView, capture_, Point2d{x, y});
  }
  TransientListBoxStateModel State() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return model_->State();
  }
  bool TableHasFocus() {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return ListHasFocus(table_);
  }

  TestListBoxModel* model_ = nullptr;
  ptr<IView> table_;
  ptr<IView> capture_;
};

TEST_F(ListBoxTest, NavigationKeysMoveTheCaretWithinTheItems) {
  const struct {
    ssize_t items, caret;
    int32 key;
    Log calls;
  } cases[] = {
      {3, 0, kKeyUp, {}},
      {3, 2, kKeyDown, {}},
      {3, 1, kKeyUp, {"SetCaretPos(0,ArrowKey)"}},
      {3, 1, kKeyDown, {"SetCaretPos(2,ArrowKey)"}},
      {3, -1, kKeyDown, {"SetCaretPos(0,ArrowKey)"}},
      {3, -1, kKeyUp, {}},
      {3, 1, kKeyHome, {"SetCaretPos(0,ArrowKey)"}},
      {3, 1, kKeyEnd, {"SetCaretPos(2,ArrowKey)"}},
      {0, -1, kKeyHome, {}},
      {0, -1, kKeyEnd, {}},
      {0, -1, kKeyDown, {}},
      {3, 1, kKeyLeft, {}},
      {3, 1, kKeyRight, {}},
      {3, 1, kKeyPageUp, {}},
      {3, 1, kKeyPageDown, {}},
  };
  for (const auto& c : cases) {
    MakeList(c.items);
    SetCaret(c.caret);
    Focus(true);
    log_.clear();
    EXPECT_TRUE(Key(c.key)) << c.key << " at " << c.caret << " of " << c.items;
    EXPECT_EQ(log_, c.calls) << c.key << " at " << c.caret << " of " << c.items;
  }

  // Other keys, and any key while another view has the focus, pass on.
  MakeList(3);
  Focus(true);
  EXPECT_FALSE(Key('A'));
  Focus(false);
  EXPECT_FALSE(Key(kKeyDown));
  EXPECT_TRUE(log_.empty());
  // The focus events are taken; TakeTheFocus gives the table the focus.
  for (const EKeyEventType t : {EKeyEventType::OnLoseViewFocus, EKeyEventType::OnGainViewFocus,
                                EKeyEventType::OnLoseWindowFocus, EKeyEventType::OnGainWindowFocus})
    EXPECT_TRUE(Key(0, t));
  EXPECT_FALSE(TableHasFocus());
  EXPECT_TRUE(Key(0, EKeyEventType::TakeTheFocus));
  EXPECT_TRUE(TableHasFocus());
}

TEST_F(ListBoxTest, APressTakesTheCaretTheFocusAndTheCaptureUntilTheRelease) {
  MakeList(3);
  EXPECT_TRUE(Send(LMT::MOVE, 1000, 30)) << "x is not tested";
  EXPECT_EQ(State().MouseOverPos, 1);
  EXPECT_EQ(log_, (Log{"SetCaretPos(1,MouseHover)"}));
  log_.clear();

  EXPECT_TRUE(Send(LMT::LBUTTON_DOWN, 10, 45));
  EXPECT_EQ(log_, (Log{"SetCaretPos(2,MouseDown)", "SetIsMouseCaptured(1)"}));
  EXPECT_EQ(capture_.Object, table_.Object);
  EXPECT_TRUE(TableHasFocus());
  log_.clear();

  // Captured, a move outside the table reports no item.
  EXPECT_TRUE(Send(LMT::MOVE, 10, 500, false));
  EXPECT_EQ(State().MouseOverPos, -1);
  EXPECT_TRUE(Send(LMT::MOVE, 10, 5));
  EXPECT_TRUE(Send(LMT::LBUTTON_UP, 10, 5));
  EXPECT_EQ(log_, (Log{"SetCaretPos(-1,MouseCaptureMove)", "SetCaretPos(0,MouseCaptureMove)", "SetIsMouseCaptured(0)",
                       "SetCaretPos(0,MouseCaptureUp)"}));
  EXPECT_FALSE(capture_);
  EXPECT_FALSE(State().IsMouseCaptured);

  // A press outside every item only updates the mouse-over position.
  log_.clear();
  EXPECT_FALSE(Send(LMT::LBUTTON_DOWN, 10, 150));
  EXPECT_EQ(State().MouseOverPos, -1);
  EXPECT_TRUE(log_.empty());
}

TEST_F(ListBoxTest, RefusedCaretsAndCapturesAndALostCapture) {
  // A refused press ends there: no focus, no capture.
  MakeList(3);
  model_->acceptCaret = false;
  EXPECT_FALSE(Send(LMT::LBUTTON_DOWN, 10, 5));
  EXPECT_EQ(log_, (Log{"SetCaretPos(0,MouseDown)"}));
  EXPECT_FALSE(capture_);
  EXPECT_FALSE(TableHasFocus());
  EXPECT_FALSE(Send(LMT::MOVE, 10, 5)) << "a refused hover is not handled";

  // A refused capture still gives the caret and the focus; later moves
  // hover.
  MakeList(3);
  model_->acceptCapture = false;
  EXPECT_TRUE(Send(LMT::LBUTTON_DOWN, 10, 5));
  EXPECT_FALSE(capture_);
  EXPECT_TRUE(TableHasFocus());
  log_.clear();
  EXPECT_TRUE(Send(LMT::MOVE, 10, 25));
  EXPECT_EQ(log_, (Log{"SetCaretPos(1,MouseHover)"}));

  // Losing the capture ends it and is handled.
  MakeList(3);
  EXPECT_TRUE(Send(LMT::LBUTTON_DOWN, 10, 5));
  log_.clear();
  EXPECT_TRUE(Send(LMT::LOSE_CAPTURE, 10, 25));
  EXPECT_EQ(log_, (Log{"SetIsMouseCaptured(0)"}));
  EXPECT_FALSE(State().IsMouseCaptured);
}

TEST_F(ListBoxTest, TheOverlayDrawsTheVisibleItemsWithTheCaretOnlyUnderTheFocus) {
  MakeList(4);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    model_->SetState(TransientListBoxStateModel{false, 2, 1});
  }
  const auto overlay = [&](const Box2d& visible) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    log_.clear();
    model_->rects.clear();
    const GridMargins gm = static_cast<TableCtrl*>(table_.Object)->GetGridMargins();
    model_->DrawAbove(gm, DragGridLines{}, visible);
  };
  overlay(Box2d{0, 25, 100, 30});
  EXPECT_EQ(log_, (Log{"DrawOverItem(1,1,-1)", "DrawOverItem(2,1,-1)"}));
  EXPECT_EQ(model_->rects, (std::vector<Box2d>{{0, 20, 100, 20}, {0, 40, 100, 20}})) << "the whole width";
  Focus(true);
  overlay(Box2d{0, 0, 100, 200});
  EXPECT_EQ(log_, (Log{"DrawOverItem(0,1,2)", "DrawOverItem(1,1,2)", "DrawOverItem(2,1,2)", "DrawOverItem(3,1,2)"}));
}

TEST(ListBoxState, TheStateRecordAsAValue) {
  RegisterOvControlsModule();
  const TransientListBoxStateModel d;
  EXPECT_EQ(d, (TransientListBoxStateModel{false, -1, -1}));
  EXPECT_EQ(Printed(d), "TransientListBoxStateModel(0,-1,-1)");
  const TransientListBoxStateModel s{true, 5, -7};
  const Bytes bytes = Serialised(s);
  ASSERT_EQ(bytes.size(), 17u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 5);
  EXPECT_EQ(bytes[9], 0xF9);
  TransientListBoxStateModel back;
  DeserialiseValue(InputArchive(bytes.data(), bytes.size()), back);
  EXPECT_EQ(back, s);
  EXPECT_THROW(DeserialiseValue(InputArchive(bytes.data(), 16), back), EndOfStreamException);
  // Ordered by the flag, then the caret, then the mouse-over position.
  EXPECT_LT((TransientListBoxStateModel{false, 9, 9}), (TransientListBoxStateModel{true, 0, 0}));
  EXPECT_LT((TransientListBoxStateModel{true, 0, 9}), (TransientListBoxStateModel{true, 1, 0}));
  EXPECT_LT((TransientListBoxStateModel{true, 1, 0}), (TransientListBoxStateModel{true, 1, 1}));
}

}  // namespace
}  // namespace orvo::test
