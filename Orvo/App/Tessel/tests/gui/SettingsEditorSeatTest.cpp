// The settings editor of an activity vector in a real window, driven
// through the X server: under Stack its rows for rows, columns and the
// selected item are greyed out (against a golden); Grid picked from the
// layout's drop-down by clicks is one recorded write of the layout, and the
// rows and columns rows come alive (against a golden).
#include <gtest/gtest.h>

#include <wx/weakref.h>

#include <string>
#include <vector>

#include "TesselSeat.h"
#include "Tessel/NewObject.h"
#include "Tessel/activities/SettingsEditors.h"
#include "ovControls/containers/GridLayout.h"
#include "ovControls/lists/DropDownList.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/scrolling/PopupWindow.h"
#include "ovControls/tests/gui/ControlFixture.h"
#include "ovObject/tests/RecordingHook.h"
#include "ovTessel/gen/EActivityVecLayoutType.h"
#include "ovTessel/gen/MActivityVec.h"

namespace orvo::test {
namespace settings_editor_seat_test {

class SettingsEditorSeat : public TesselSeatFixture {
 protected:
  void SetUp() override {
    ControlSeatFixture::SetUp();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    vec_ = NewRegistered<MActivityVec>();
    AddGcRoot(vec_->AsIObject());
    editor_ = CreateSettingsCtrlForObject(GetActivityVecSettingsGuiPolicy(), vec_->AsIObject());
  }

  GridLayout& Grid() { return *static_cast<GridLayout*>(editor_.Object); }
  // The shown editor of a row.
  ptr<IView> Editor(ssize_t row) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return Grid().GetChildren().At(row, 1);
  }
  DropDownList& Layouts() { return *static_cast<DropDownList*>(Editor(0).Object); }
  EActivityVecLayoutType Layout() {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return vec_->GetLayoutType();
  }
  // The editors' rectangles in the grid, for the goldens' regions.
  Box2d EditorRect(ssize_t row) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return Grid().GetChildrenBoundingRects().At(row, 1);
  }
  // A golden's region over the first characters of a row's editor, where a
  // disabled box's grey text and an enabled one's black differ.
  guitest::GoldenRegion TextOf(const char* what, ssize_t row) {
    const Box2d r = EditorRect(row);
    return {what, TruncateToPixel(r.x) + 2, TruncateToPixel(r.y) + 2, 16, TruncateToPixel(r.h) - 4, 4};
  }

  MActivityVec* vec_ = nullptr;
  ptr<IView> editor_;
};

TEST_F(SettingsEditorSeat, GridPickedFromTheLayoutsEnablesTheRowsAndColumns) {
  Point2d size;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    size = {editor_.GetSuggestedWidth(), editor_.GetSuggestedHeight()};
  }
  ASSERT_LE(size.x, 280);
  ASSERT_LE(size.y, 180);
  Show(editor_, Box2d{10, 10, size.x, size.y});
  const ptr<IView> drop = Editor(0);
  ASSERT_TRUE(drop);
  const Point2d face{20, EditorRect(0).h / 2};

  // Stack: the layout's drop-down and the three number rows greyed out.
  ASSERT_TRUE(Move(editor_, {size.x - 2, size.y - 2}, [&] { return !Layouts().GetIsMouseOver(); }));
  ExpectGolden("activity-vec-settings-stack",
               {2, 40, {TextOf("rows", 1), TextOf("columns", 2), TextOf("selected item", 3)}});

  // A click opens the list of layouts; a click on "Grid" chooses it.
  ASSERT_TRUE(Click(drop, face, [&] { return Layouts().GetPopup() && Layouts().GetPopup()->IsShownOnScreen(); }));
  wxWeakRef<PopupWindow> popup = Layouts().GetPopup();
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup->GetClientSize().y > 20; }));
  const ptr<IView> list = popup->GetCanvas()->GetRootView();
  Point2d grid;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    ASSERT_EQ(std::string(Layouts().Model().GetOption(7).CStr()), "Grid");
    const Box2d item = static_cast<TextListBox*>(list.Object)->GetItemRect(7);
    grid = {item.x + 12, item.y + item.h / 2};
  }
  std::vector<std::string> writes;
  RecordingHook hook;
  hook.onCall = [&](const char* slot, CSpace*, ModelFieldEvent* e) {
    if (e && e->Object.Object == static_cast<void*>(vec_)) {
      std::string w = slot;
      for (octet b : e->FieldPath) w += " " + std::to_string(b);
      writes.push_back(w);
    }
  };
  ASSERT_TRUE(Click(list, grid, [&] { return Layout() == EActivityVecLayoutType::Grid && popup == nullptr; }));
  hook.onCall = nullptr;
  EXPECT_EQ(writes, std::vector<std::string>{"BeforeAssign 0"}) << "one recorded write of LayoutType";

  // Grid: the rows and columns rows enabled, the selected item's still not.
  ASSERT_TRUE(Move(editor_, {size.x - 2, size.y - 2}, [&] { return !Layouts().GetIsMouseOver(); }));
  ExpectGolden("activity-vec-settings-grid",
               {2, 40, {TextOf("rows", 1), TextOf("columns", 2), TextOf("selected item", 3)}});
}

}  // namespace settings_editor_seat_test
}  // namespace orvo::test
