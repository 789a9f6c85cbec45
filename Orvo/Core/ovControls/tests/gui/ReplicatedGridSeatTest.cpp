// A property grid over an object shared by two replicas, edited in a real
// window through the X server: a number typed and committed with Return, a
// check box clicked, an option picked in the drop-down list's popup and text
// typed into a string box. Each edit is one recorded batch at the editing
// replica; after a sync the other replica's object holds the same values,
// and a grid made there shows them.
#include <gtest/gtest.h>

#include <wx/weakref.h>

#include <optional>
#include <string>

#include "ControlFixture.h"
#include "ovControls/containers/GridLayout.h"
#include "ovControls/editors/GuiPolicy.h"
#include "ovControls/editors/PropertyGrids.h"
#include "ovControls/lists/DropDownList.h"
#include "ovControls/lists/TextListBox.h"
#include "ovControls/scrolling/PopupWindow.h"
#include "ovControls/tests/PropertyGridTesting.h"
#include "ovControls/tests/TextTestModels.h"
#include "ovControls/tests/gui/SharedSettings.gen.h"
#include "ovControls/tests/gui/TwoSiteSeat.h"
#include "ovOperation/OvOperationModule.h"
#include "ovOperation/WorkingSetMachine.h"
#include "ovOperation/tests/ReplicaSites.h"

namespace orvo::test {
namespace replicated_grid_seat {

using sharedtest::MSharedSettings;

// The rows of the grid of MSharedSettings.
enum SettingsRow : int64 { kCount, kOn, kWeather, kTitle };

std::string StringOf(const xstring& s) { return std::string(s.begin(), s.end()); }

// A grid of the settings' fields under a default policy of the current
// site's own.
ptr<IView> SettingsGrid(MSharedSettings* settings) {
  auto* gp = new TheDefaultGuiPolicy;
  RegisterGcObject(gp->AsIObject());
  return CreateReflectedClassInstanceCtrl(gp->AsPolicy(), MetaDataParams{}, settings->AsIObject(), Path(),
                                          sharedtest::GetReflectedClass_MSharedSettings(), settings);
}

// The window shows the grid at replica A; B is the peer.
class ReplicatedGridSeat : public TwoSiteSeatFixture {
 protected:
  static void SetUpTestSuite() {
    TwoSiteSeatFixture::SetUpTestSuite();
    sharedtest::RegisterTypes_ovControlsSharedSettings();
  }
  ptr<IView> Cell(int64 row) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    return static_cast<GridLayout*>(control_.Object)->GetChild(row, 1);
  }
};

TEST_F(ReplicatedGridSeat, EditsInTheWindowAreOneBatchEachAndReachThePeersObjectAndGrid) {
  MSharedSettings* atA = NewObject<MSharedSettings>(a_);
  Read(a_, [&] { ASSERT_TRUE(a_.space->AddRoot("settings", atA->AsIPersistable())); });
  MSharedSettings* atB = ShareObject(a_, atA, b_);

  ptr<IView> grid;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    grid = SettingsGrid(atA);
  }
  Show(grid, {10, 10, 280, 150});
  TextBox* countBox = TextBoxOf(Cell(kCount));
  TextBox* titleBox = TextBoxOf(Cell(kTitle));
  ASSERT_TRUE(countBox && titleBox);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    countBox->UseBlinkTimer(std::make_unique<ManualTimer>(timer_));
    titleBox->UseBlinkTimer(std::make_unique<ManualTimer>(timer_));
  }
  GSN batches = RecordedBatches(a_);
  const auto batchesSince = [&] {
    const GSN now = RecordedBatches(a_), made = now - batches;
    batches = now;
    return made;
  };

  // The number: typed over, then committed by Return in one write.
  ASSERT_TRUE(Click(countBox->AsView(), {10, 8}, [&] { return Holds([&] { return countBox->GetHasKeyboardFocus(); }); }));
  ASSERT_TRUE(Key('A', wxMOD_CONTROL, [&] {
    return Holds([&] { return countBox->GetSelection() == TextSelection{0, 1}; });
  }));
  ASSERT_TRUE(Text("42", [&] { return Holds([&] { return StringOf(countBox->Model().AccessText()) == "42"; }); }));
  EXPECT_EQ(atA->GetCount(), 0) << "typing leaves the field";
  EXPECT_EQ(batchesSince(), 0u);
  ASSERT_TRUE(Key(WXK_RETURN, 0, [&] { return Holds([&] { return atA->GetCount() == 42; }); }));
  EXPECT_EQ(batchesSince(), 1u);

  // The check box.
  const ptr<IView> on = Cell(kOn);
  ASSERT_TRUE(Click(on, {6, 8}, [&] { return Holds([&] { return atA->GetOn(); }); }));
  EXPECT_EQ(batchesSince(), 1u);

  // The drop-down list: its popup opened by a click, the third option
  // clicked in it.
  const ptr<IView> weather = Cell(kWeather);
  auto& drop = *static_cast<DropDownList*>(weather.Object);
  coord_t dropHeight = 0;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    dropHeight = weather.GetAmbientViewHeight();
  }
  ASSERT_TRUE(Click(weather, {20, dropHeight / 2}, [&] { return drop.GetPopup() && drop.GetPopup()->IsShownOnScreen(); }));
  wxWeakRef<PopupWindow> popup = drop.GetPopup();
  ASSERT_TRUE(guitest::PumpEventsUntil([&] { return popup->GetClientSize().y > 20; }));
  const ptr<IView> list = popup->GetCanvas()->GetRootView();
  Point2d rainy;
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const Box2d r = static_cast<TextListBox*>(list.Object)->GetItemRect(2);
    rainy = {r.x + 12, r.y + r.h / 2};
  }
  ASSERT_TRUE(Click(list, rainy, [&] {
    return Holds([&] { return atA->GetWeather() == sharedtest::EWeather::Rainy; }) && popup == nullptr;
  }));
  EXPECT_EQ(batchesSince(), 1u);

  // The string, edited in place: a write per typed character.
  ASSERT_TRUE(Click(titleBox->AsView(), {10, 8}, [&] { return Holds([&] { return titleBox->GetHasKeyboardFocus(); }); }));
  EXPECT_EQ(batchesSince(), 0u);
  ASSERT_TRUE(Text("Hi", [&] { return Holds([&] { return StringOf(atA->GetTitle()) == "Hi"; }); }));
  EXPECT_EQ(batchesSince(), 2u);
  // A one-line field: Return breaks no line (what is typed next follows
  // directly) and the row keeps its height.
  ASSERT_TRUE(Key(WXK_RETURN, 0, [] { return true; }));
  ASSERT_TRUE(Text("!", [&] { return Holds([&] { return atA->GetTitle().Length() == 3; }); }));
  EXPECT_TRUE(Holds([&] { return StringOf(atA->GetTitle()) == "Hi!"; }));
  ASSERT_TRUE(Key(WXK_BACK, 0, [&] { return Holds([&] { return StringOf(atA->GetTitle()) == "Hi"; }); }));
  EXPECT_EQ(batchesSince(), 2u);

  // The grid as the edits left it: 42, the tick, "Rainy", "Hi" with the
  // caret after it.
  ExpectGolden("ReplicatedGridEdited", {2, 6, {}});

  FullDuplexSync(a_.machine, b_.machine);
  Read(b_, [&] {
    EXPECT_EQ(atB->GetCount(), 42);
    EXPECT_TRUE(atB->GetOn());
    EXPECT_EQ(atB->GetWeather(), sharedtest::EWeather::Rainy);
    EXPECT_EQ(StringOf(atB->GetTitle()), "Hi");
  });

  // A grid made at B shows the values.
  {
    OnSite onB(b_);
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const ptr<IViewFactoryRegistry> registry = CreateViewFactoryRegistry();
    RegisterStandardControls(registry);
    SetTheViewFactoryRegistry(registry);
    auto* model = ModelOfClass<ReflectedClassInstanceGridLayoutModel>(SettingsGrid(atB).GetViewModel());
    ASSERT_NE(model, nullptr);
    auto* count = EditTextModelOf(model->CreateView(kCount, 1));
    auto* check = ModelOfClass<CheckBoxOnBoolFieldOfModel>(model->CreateView(kOn, 1).GetViewModel());
    auto* choice = ModelOfClass<DropDownListOnEnumFieldOfModel>(model->CreateView(kWeather, 1).GetViewModel());
    auto* title = EditTextModelOf(model->CreateView(kTitle, 1));
    ASSERT_TRUE(count && check && choice && title);
    EXPECT_EQ(StringOf(count->Model().AccessText()), "42");
    EXPECT_TRUE(check->GetState());
    EXPECT_EQ(choice->GetSelectedOptionIndex(), 2);
    EXPECT_EQ(StringOf(title->Model().AccessText()), "Hi");
    SetTheViewFactoryRegistry(registry_);
  }
}

}  // namespace replicated_grid_seat
}  // namespace orvo::test
