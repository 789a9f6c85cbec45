// The edit-activities table driven through a window's input: selecting a
// row, renaming it in place (written once, and only when changed), the
// edit buttons, which act only while the list has the focus, and the add
// buttons with their factories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/activities/EditActivitiesTable.h"
#include "Tessel/media/MediaActivities.h"
#include "TesselTesting.h"
#include "ovControls/containers/TableCtrl.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/gen/ITextButtonModel.h"
#include "ovControls/tests/ScrollingTestModels.h"
#include "ovControls/text/TextBox.h"
#include "ovModel/gen/MImageLib.h"
#include "ovObject/ReflectedValuePrinter.h"
#include "ovTessel/gen/MActivity.h"
#include "ovTessel/gen/MActivityVec.h"
#include "ovTessel/gen/MChat.h"
#include "ovTessel/gen/MDrawingCanvas.h"
#include "ovTessel/gen/MTessel.h"
#include "ovTessel/gen/MTextDoc.h"
#include "ovTessel/gen/PImageBackdrop.h"
#include "ovUtils/testing/TraceCapture.h"
#include "ovView/ViewWindowCore.h"
#include "ovView/WindowsKeyEvent.h"

namespace orvo {
namespace {

using test::HookCall;
using test::Labels;
using test::Leaf;
using test::Str;

class EditActivitiesTable : public test::TesselSite {
 protected:
  // The buttons' looks are registered by the controls' module.
  static void SetUpTestSuite() {
    RegisterAllModules();
    test::RegisterTestActivities();
  }
  void SetUp() override {
    TesselSite::SetUp();
    vec_ = InTransaction([&] {
      MActivity* node = CreateNodeActivity();
      MActivityVec* vec = test::VecOf(node);
      for (const char* label : {"a", "b", "c"}) AppendActivity(*vec, cref<MActivity>(Leaf(label)));
      return vec;
    });
  }
  void TearDown() override {
    host_.reset();
    TesselSite::TearDown();
  }

  // Shows the table alone (its list and edit buttons).
  void ShowTable() {
    InTransaction([&] {
      table_ = new EditActivitiesTableModel(vec_);
      RegisterGcObject(table_->AsIObject());
      view_ = CreateTableCtrl(table_->AsModel());
    });
    Show(view_);
    spy_->calls.clear();
  }
  void Show(ptr<IView> view) {
    host_.emplace();
    host_->Show(view, Box2d{0, 0, 400, 300});
    host_->Paint();
    host_->Window().OnFocusInput(true);
    // The rows' text boxes blink by a timer of the test's.
    InTransaction([&] {
      if (table_ == nullptr) return;
      for (int64 r = 0; r < vec_->GetActivities().Count(); ++r)
        if (TextBox* box = Row(r)) box->UseBlinkTimer(std::make_unique<test::ManualTimer>(timer_));
    });
  }

  ptr<IView> ListView() { return table_->GetCellView(0, 0); }
  ptr<IView> ButtonsView() { return table_->GetCellView(0, 1); }
  EditActivitiesListBoxModel* List() {
    return static_cast<EditActivitiesListBoxModel*>(ListView().GetViewModel().Object);
  }
  TextBox* Row(int64 r) {
    const ptr<IView> box = List()->GetCellView(r, 0);
    return box ? static_cast<TextBox*>(box.Object) : nullptr;
  }
  ActivityNameViewModel* RowModel(int64 r) { return static_cast<ActivityNameViewModel*>(Row(r)->Model().Object); }

  // A mouse event on a view, as the window would deliver it.
  bool Mouse(ptr<IView> v, EMouseEventType type, const Point2d& p) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    MouseEvent e;
    e.type = type;
    e.pos = e.windowPos = p;
    e.isMouseInView = true;
    e.view = v;
    e.captureView = capture_;
    const bool handled = v.OnMouseEvent(e);
    capture_ = e.captureView;
    return handled;
  }
  // A press and release on row r: its text box first, then the list (as
  // the window offers the innermost view first); a release goes to the view
  // that captured the press.
  void ClickRow(int64 r) {
    const ptr<IView> box = InTransaction([&] { return Row(r)->AsView(); });
    const Point2d inList = InTransaction([&] {
      const Box2d rect = static_cast<TableCtrl*>(ListView().Object)->GetChildRect(r, 0);
      return Point2d{rect.x + 20, rect.y + rect.h / 2};
    });
    for (EMouseEventType type : {EMouseEventType::LBUTTON_DOWN, EMouseEventType::LBUTTON_UP}) {
      if (capture_) {
        Mouse(capture_, type, SameView(capture_, box) ? Point2d{20, 8} : inList);
      } else if (!Mouse(box, type, {20, 8})) {
        Mouse(ListView(), type, inList);
      }
    }
    host_->Paint();
  }
  void Press(ptr<IView> button) {
    const Point2d mid = InTransaction([&] { return Point2d{button.GetSuggestedWidth() / 2, button.GetSuggestedHeight() / 2}; });
    for (EMouseEventType type : {EMouseEventType::MOVE, EMouseEventType::LBUTTON_DOWN, EMouseEventType::LBUTTON_UP})
      Mouse(button, type, mid);
    host_->Paint();
  }
  // The edit button of the row: 0 "Move up", 1 "Move down", 2 "Remove".
  void ClickButton(int64 row) {
    Press(InTransaction([&] {
      auto* buttons = static_cast<EditActivityButtonsModel*>(ButtonsView().GetViewModel().Object);
      return buttons->GetCellView(row, 0);
    }));
  }
  void Key(int32 code, EKeyStroke stroke = EKeyStroke::KeyDown) {
    WindowsKeyEvent e;
    e.stroke = stroke;
    e.keyCode = code;
    e.unicodeKey = stroke == EKeyStroke::Char ? code : 0;
    host_->Window().OnKeyInput(e);
    host_->Paint();
  }
  void Type(const std::string& text) {
    for (char c : text) Key(c, EKeyStroke::Char);
  }

  // The hook's reports of writes of a node (its Name is the only field the
  // table writes).
  std::vector<HookCall> NameWrites(int64 r) {
    const void* node = Locked([&] { return static_cast<const void*>(vec_->GetActivities()[static_cast<ssize32>(r)].Deref()); });
    std::vector<HookCall> writes;
    for (const HookCall& c : spy_->Of("BeforeAssign"))
      if (c.object == node) writes.push_back(c);
    return writes;
  }
  std::string NameOf(int64 r) {
    return Locked([&] { return Str(vec_->GetActivities()[static_cast<ssize32>(r)]->GetName()); });
  }
  int64 Selected() { return Locked([&] { return table_->GetSelectedItem(); }); }
  bool Editing() { return Locked([&] { return table_->GetEnableEditName(); }); }
  bool HasFocus(ptr<IView> v) { return Locked([&] { return ViewHasFocus(v); }); }

  MActivityVec* vec_ = nullptr;
  EditActivitiesTableModel* table_ = nullptr;
  ptr<IView> view_;
  std::optional<test::ViewHost> host_;
  ptr<IView> capture_;
  std::shared_ptr<test::ManualTimerState> timer_ = std::make_shared<test::ManualTimerState>();
};

TEST_F(EditActivitiesTable, AClickSelectsASecondEditsAndEnterWritesTheNameOnce) {
  ShowTable();
  ClickRow(1);
  EXPECT_EQ(Selected(), 1);
  EXPECT_FALSE(Editing());
  EXPECT_TRUE(HasFocus(ListView()));

  ClickRow(1);
  EXPECT_TRUE(Editing());
  EXPECT_TRUE(HasFocus(Row(1)->AsView()));
  Key(313);  // Home
  Type("X");
  EXPECT_EQ(Locked([&] { return Str(RowModel(1)->GetName()); }), "Xb");
  EXPECT_TRUE(Locked([&] { return RowModel(1)->GetIsDirty(); }));
  EXPECT_EQ(NameOf(1), "b") << "nothing is written while typing";
  EXPECT_TRUE(NameWrites(1).empty());

  Type("\r");
  EXPECT_EQ(NameOf(1), "Xb");
  const std::vector<HookCall> writes = NameWrites(1);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].path, Path::MakeIndices({0}));
  EXPECT_FALSE(Editing());
  EXPECT_EQ(Selected(), 1);
  EXPECT_TRUE(HasFocus(ListView())) << "the list takes the focus back";
  EXPECT_EQ(Locked([&] { return Str(RowModel(1)->GetName()); }), "Xb");
}

TEST_F(EditActivitiesTable, LeavingAnUnchangedNameWritesNothing) {
  ShowTable();
  ClickRow(0);
  ClickRow(0);
  ASSERT_TRUE(Editing());
  // The list takes the focus back once the edit has ended: the row's box,
  // not made anew (its name did not change), loses it while no name is
  // being edited, which it traces.
  test::TraceCapture trace;
  Type("\r");
  EXPECT_NE(trace.Text().find("??? Text box lost focus with EnableEditName = false\n"), std::string::npos)
      << trace.Text();
  EXPECT_TRUE(HasFocus(ListView()));
  EXPECT_FALSE(Editing());
  EXPECT_TRUE(NameWrites(0).empty());
  EXPECT_EQ(NameOf(0), "a");
}

TEST_F(EditActivitiesTable, AClickElsewhereCommitsTheNameAndClearsTheSelection) {
  ShowTable();
  ClickRow(2);
  ClickRow(2);
  Key(312);  // End
  Type("Z");
  ClickRow(0);
  EXPECT_EQ(NameOf(2), "cZ");
  EXPECT_EQ(NameWrites(2).size(), 1u);
  EXPECT_EQ(Selected(), -1);
  EXPECT_FALSE(Editing());
}

TEST_F(EditActivitiesTable, TheEditButtonsMoveAndRemoveTheSelectedChild) {
  struct Case {
    int64 selected;
    int64 button;
    std::vector<std::string> order;
    int64 selectedAfter;
  };
  const Case cases[] = {
      {1, 0, {"b", "a", "c"}, 0}, {0, 0, {"a", "b", "c"}, 0},  // "Move up" on the first
      {1, 1, {"a", "c", "b"}, 2}, {2, 1, {"a", "b", "c"}, 2},  // "Move down" on the last
      {0, 2, {"b", "c"}, 0},      {2, 2, {"a", "b"}, 2},       // "Remove" on the last: past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.selected) + " " + std::to_string(c.button));
    InTransaction([&] {
      while (vec_->GetActivities().Count() > 0) RemoveActivity(*vec_, 0);
      for (const char* label : {"a", "b", "c"}) AppendActivity(*vec_, cref<MActivity>(Leaf(label)));
    });
    table_ = nullptr;
    ShowTable();
    ClickRow(c.selected);
    ClickButton(c.button);
    EXPECT_EQ(Locked([&] { return Labels(*vec_); }), c.order);
    EXPECT_EQ(Selected(), c.selectedAfter);
    EXPECT_TRUE(HasFocus(ListView())) << "a text button leaves the focus where it was";
  }
}

TEST_F(EditActivitiesTable, TheEditButtonsActOnlyWhileTheListHasTheFocus) {
  ShowTable();
  // Before the list recorded its view: nothing.
  InTransaction([&] { table_->SetSelectedItem(1); });
  ClickButton(2);
  EXPECT_EQ(Locked([&] { return vec_->GetActivities().Count(); }), 3);
  // While the row's text box holds the focus: nothing.
  ClickRow(1);
  ClickRow(1);
  ASSERT_TRUE(HasFocus(Row(1)->AsView()));
  ClickButton(1);
  EXPECT_EQ(Locked([&] { return Labels(*vec_); }), (std::vector<std::string>{"a", "b", "c"}));
  // The list, clicked, holds the focus, but the window has lost the
  // keyboard's: nothing, until the window has it back.
  Type("\r");
  ClickRow(0);
  ASSERT_TRUE(HasFocus(ListView()));
  host_->Window().OnFocusInput(false);
  ClickButton(1);
  EXPECT_EQ(Locked([&] { return Labels(*vec_); }), (std::vector<std::string>{"a", "b", "c"}));
  host_->Window().OnFocusInput(true);
  ClickButton(1);
  EXPECT_EQ(Locked([&] { return Labels(*vec_); }), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(EditActivitiesTable, EachAddButtonAppendsOneNodeOfItsKind) {
  struct Added {
    const char* label;
    const char* name;
    const ReflectedClass* model;
  };
  const Added added[] = {
      {"Add node", "New node", &MActivityVec::InitReflectedClass()},
      {"Add tessel", "Tessel", &MTessel::InitReflectedClass()},
      {"Add image library", "Images", &MImageLib::InitReflectedClass()},
      {"Add text document", "Text", &MTextDoc::InitReflectedClass()},
      {"Add drawing", "Drawing", &MDrawingCanvas::InitReflectedClass()},
      {"Add image", "Image", &PImageBackdrop::InitReflectedClass()},
      {"Add chat", "Chat", &MChat::InitReflectedClass()},
      {"Add events", "Events", &MChat::InitReflectedClass()},
  };
  const std::vector<ActivityAdder>& adders = ActivityAdders();
  ASSERT_EQ(adders.size(), 8u);
  // The tab holds the table, whose column of buttons beside the list holds
  // the three edit buttons, then the add buttons in the adders' order (the
  // buttons made through the host's registry, the tab shown by the host).
  host_.emplace();
  const ptr<IView> tab = InTransaction([&] { return CreateEditActivitiesTable(vec_); });
  host_->Show(tab, Box2d{0, 0, 400, 300});
  host_->Paint();
  auto cell = [](ptr<IView> table, int64 row, int64 col) {
    return ptr<ITableCtrlModel>::FromAny(table.GetViewModel().QueryInterface(ITableCtrlModel::GetReflectedInterface()))
        .GetCellView(row, col);
  };
  const ptr<IView> buttons = InTransaction([&] { return cell(cell(tab, 0, 0), 0, 1); });
  auto* column = static_cast<EditActivityButtonsModel*>(buttons.GetViewModel().Object);
  EXPECT_EQ(InTransaction([&] { return column->GetNumRows(); }), 11) << "three edit buttons, then eight to add";
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(added[i].name);
    EXPECT_STREQ(adders[i].label, added[i].label);
    EXPECT_EQ(InTransaction([&] {
                return Str(ptr<ITextButtonModel>::FromAny(
                               cell(buttons, int64(3 + i), 0).GetViewModel().QueryInterface(
                                   ITextButtonModel::GetReflectedInterface()))
                               .GetLabel());
              }),
              added[i].label);
    InTransaction([&] { AppendActivity(*vec_, cref<MActivity>(adders[i].factory())); });
    Locked([&] {
      ASSERT_EQ(vec_->GetActivities().Count(), static_cast<ssize32>(4 + i));
      MActivity* node = vec_->GetActivities()[static_cast<ssize32>(3 + i)].Deref();
      EXPECT_EQ(Str(node->GetName()), added[i].name);
      EXPECT_EQ(AsIObject(node->GetActivity().Deref()).GetReflectedClass(), added[i].model);
    });
  }
  Locked([&] {
    auto chat = [&](int i) { return static_cast<MChat*>(vec_->GetActivities()[i]->GetActivity().Deref().Object); };
    EXPECT_FALSE(chat(9)->GetForEvents());
    EXPECT_TRUE(chat(10)->GetForEvents());
    // The new puzzle shows pieces at once: without a configured picture it
    // takes the installed one.
    auto* puzzle = static_cast<MTessel*>(vec_->GetActivities()[4]->GetActivity().Deref().Object);
    EXPECT_EQ(puzzle->GetImage_Size(), (MPoint2i{1024, 768}));
    EXPECT_NE(puzzle->GetImage_Ref().Get(), nullptr);
  });
}

// The media factories' models start at their defaults; each node is a new
// one, named as its button says.
TEST_F(EditActivitiesTable, TheMediaFactoriesMakeFreshModelsWithTheirDefaults) {
  InTransaction([&] {
    MActivity* text = CreateTextActivity();
    EXPECT_NE(text, CreateTextActivity());
    auto* doc = static_cast<MTextDoc*>(text->GetActivity().Deref().Object);
    EXPECT_TRUE(doc->GetText().Empty());
    EXPECT_TRUE(doc->GetIsMutable());
    auto* image = static_cast<PImageBackdrop*>(CreateImageActivity()->GetActivity().Deref().Object);
    EXPECT_FALSE(image->GetRepeatPattern());
    EXPECT_EQ(image->GetImage().Size.x, 0);
    auto* lib = static_cast<MImageLib*>(CreateImageLibActivity()->GetActivity().Deref().Object);
    EXPECT_EQ(lib->GetMap().size(), 0);
    EXPECT_TRUE(text->GetVisible());
  });
}

TEST_F(EditActivitiesTable, ARowPrintsItsNameAndWhetherItChanged) {
  ShowTable();
  ClickRow(0);
  ClickRow(0);
  Type("!");
  Locked([&] {
    StringTextWriter w;
    WriteReflectedClassValue(w, ActivityNameViewModel::Record(), RowModel(0));
    EXPECT_EQ(Str(w.ToXString()), "ActivityNameViewModel(a!,true)");
  });
}

}  // namespace
}  // namespace orvo
