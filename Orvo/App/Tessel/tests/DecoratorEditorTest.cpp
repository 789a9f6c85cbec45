// The decorator editor: the add buttons append one decorator each, shown as
// a new last row under its name; the list buttons move and remove the
// selected decorator only while the list holds the keyboard focus; the
// list's selection rules; every change a recorded operation of the node's
// decorator list.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "DecoratorFixture.h"
#include "Tessel/activities/decorators/DecoratorEditor.h"
#include "Tessel/activities/decorators/DecoratorViews.h"
#include "ovControls/buttons/TextButton.h"
#include "ovTessel/gen/MActivity.h"

namespace orvo::test {
namespace decorator_editor_test {

using MT = EMouseEventType;
using Names = std::vector<std::string>;

// Collects the views a view visits as its children.
struct ChildViews final : IViewVisitor {
  std::vector<ptr<IView>> views;
  void Visit(ptr<IView> v) override { views.push_back(v); }
};

class DecoratorEditorTest : public DecoratorSite {
 protected:
  // The controls' types too: the editor is made of buttons and texts.
  static void SetUpTestSuite() {
    DecoratorSite::SetUpTestSuite();
    RegisterAllModules();
  }
  void SetUp() override {
    DecoratorSite::SetUp();
    InTransaction([&] {
      node_ = Leaf("own");
      activity_ = Activity::Make(nullptr, node_, FindActivityModel(*node_));
      editor_ = CreateEditDecoratorsTable(*activity_);
    });
    Show(editor_, {0, 0, 400, 300});
    Paint();
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    ChildViews box;
    editor_.VisitChildViews(box);
    ASSERT_EQ(box.views.size(), 8u) << "the table and seven add buttons";
    table_ = static_cast<EditDecoratorsTableModel*>(box.views[0].GetViewModel().Object);
    addButtons_.assign(box.views.begin() + 1, box.views.end());
    list_ = table_->GetListBoxView();
    auto* buttons = static_cast<EditDecoratorButtonsModel*>(table_->GetButtonsView().GetViewModel().Object);
    moveUp_ = buttons->GetMoveUpButtonView();
    moveDown_ = buttons->GetMoveDownButtonView();
    remove_ = buttons->GetRemoveButtonView();
    spy_->calls.clear();
  }

  template <class F>
  auto Read(F&& f) {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    return f();
  }

  EditDecoratorsListBoxModel& List() { return *static_cast<EditDecoratorsListBoxModel*>(list_.GetViewModel().Object); }
  EditDecoratorsModel& State() { return table_->GetEditModel(); }

  // A text button's label.
  static xstring ButtonLabel(ptr<IView> button) {
    return static_cast<SimpleTextButtonModel*>(button.GetViewModel().Object)->GetLabel();
  }
  // A click on the button through its mouse events, then a paint.
  void Press(ptr<IView> button) {
    const Point2d mid = Read([&] { return Point2d{button.GetSuggestedWidth() / 2, button.GetSuggestedHeight() / 2}; });
    Mouse(button, MT::MOVE, mid);
    Mouse(button, MT::LBUTTON_DOWN, mid);
    Mouse(button, MT::LBUTTON_UP, mid);
    Paint();
  }
  // A mouse event on the list at the middle of row i.
  bool OnRow(MT type, ssize_t i) {
    const Point2d p = Read([&] {
      const Box2d r = static_cast<TableCtrl*>(list_.Object)->GetChildRect(i, 0);
      return Point2d{r.x + 2, r.y + r.h / 2};
    });
    return Mouse(list_, type, p);
  }
  void ClickRow(ssize_t i) {
    OnRow(MT::LBUTTON_DOWN, i);
    OnRow(MT::LBUTTON_UP, i);
    Paint();
  }
  // The names the list's rows show, each row a view of its own.
  Names Rows() {
    Paint();
    return Read([&] {
      Names names;
      std::vector<void*> views;
      for (int64 i = 0; i < List().GetNumRows(); ++i) {
        const ptr<IView> row = List().GetCellView(i, 0);
        const bool own = row && std::find(views.begin(), views.end(), row.Object) == views.end();
        views.push_back(row.Object);
        names.push_back(own ? Str(List().GetDecoratorName(i)) : "<no view>");
      }
      return names;
    });
  }
  ssize_t Selected() {
    return Read([&] { return State().GetSelectedItem(); });
  }
  // The recorded changes of the node's decorators since the last call, as
  // "insert 2" and "erase 0".
  Names Changes() {
    Names changes;
    for (const HookCall& c : spy_->calls) {
      if (c.object != node_ || c.path != FieldPath({3})) continue;
      if (c.slot == "InsertIntoVector16") changes.push_back("insert " + std::to_string(c.index));
      if (c.slot == "EraseFromVector16") changes.push_back("erase " + std::to_string(c.index));
    }
    spy_->calls.clear();
    return changes;
  }
  // Decorators of the tests' own kind, named by their labels.
  void AddTestDecorators(const Names& labels) {
    InTransaction([&] {
      for (const std::string& label : labels) {
        auto* d = NewModel<TestDecoration>();
        d->SetLabel(xstring(label.c_str()));
        AppendDecorator(*activity_, pref<IPersistable>(d->AsIPersistable()));
      }
    });
    spy_->calls.clear();
  }

  MActivity* node_ = nullptr;
  Activity* activity_ = nullptr;
  ptr<IView> editor_;
  EditDecoratorsTableModel* table_ = nullptr;
  std::vector<ptr<IView>> addButtons_;
  ptr<IView> list_, moveUp_, moveDown_, remove_;
};

TEST_F(DecoratorEditorTest, AnEmptyListIgnoresTheListButtonsAndEachAddButtonAppendsOneRow) {
  Focus(list_);
  for (const ptr<IView>& b : {moveUp_, moveDown_, remove_}) Press(b);
  EXPECT_EQ(Rows(), Names{});
  EXPECT_EQ(Changes(), Names{});

  // The buttons in order, and the name of the decorator each adds.
  const char* const labels[] = {"Add solid backdrop", "Add image backdrop", "Add scroll", "Add pan/zoom",
                                "Add homogenous transformation", "Add margins", "Add proportional margins"};
  const char* const names[] = {"Solid Backdrop", "Image Backdrop", "Scroll", "PanZoom", "Trans", "Margins",
                               "PropMargins"};
  Names expected;
  Focus(nullptr);
  ASSERT_EQ(addButtons_.size(), std::size(labels));
  for (size_t k = 0; k < std::size(labels); ++k) {
    EXPECT_EQ(Read([&] { return Str(ButtonLabel(addButtons_[k])); }), labels[k]);
    Press(addButtons_[k]);
    expected.push_back(names[k]);
    EXPECT_EQ(Rows(), expected) << labels[k] << ": a new last row, without the focus";
    EXPECT_EQ(Changes(), Names{"insert " + std::to_string(k)}) << labels[k];
  }
  EXPECT_EQ(Selected(), -1) << "adding selects nothing";
}

TEST_F(DecoratorEditorTest, TheListButtonsMoveAndRemoveTheSelectedRowWhileTheListHasTheFocus) {
  AddTestDecorators({"A", "B", "C"});
  Focus(nullptr);
  ClickRow(0);
  EXPECT_EQ(Selected(), 0);
  EXPECT_TRUE(Read([&] { return ViewHasFocus(list_); })) << "a click gives the list the focus";

  Press(moveUp_);
  EXPECT_EQ(Rows(), (Names{"A", "B", "C"})) << "the first row does not move up";
  EXPECT_EQ(Changes(), Names{});
  Press(moveDown_);
  EXPECT_EQ(Rows(), (Names{"B", "A", "C"}));
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(Changes(), (Names{"erase 0", "insert 1"}));
  Press(moveDown_);
  Press(moveDown_);
  EXPECT_EQ(Rows(), (Names{"B", "C", "A"})) << "the last row does not move down";
  EXPECT_EQ(Selected(), 2);
  Press(moveUp_);
  EXPECT_EQ(Rows(), (Names{"B", "A", "C"}));
  EXPECT_EQ(Selected(), 1);
  Changes();

  // Elsewhere: the list buttons do nothing until the list is clicked again.
  Focus(nullptr);
  for (const ptr<IView>& b : {moveUp_, moveDown_, remove_}) Press(b);
  EXPECT_EQ(Rows(), (Names{"B", "A", "C"}));
  EXPECT_EQ(Changes(), Names{});
  EXPECT_EQ(Selected(), 1) << "the selection stays";
  ClickRow(2);
  Press(remove_);
  EXPECT_EQ(Rows(), (Names{"B", "A"}));
  EXPECT_EQ(Changes(), Names{"erase 2"});
  EXPECT_EQ(Selected(), 2) << "no row left selected";
  for (const ptr<IView>& b : {moveUp_, moveDown_, remove_}) Press(b);
  EXPECT_EQ(Changes(), Names{}) << "a selection past the end moves and removes nothing";

  // Removing keeps the selected row: the next decorator becomes selected.
  ClickRow(0);
  Press(remove_);
  EXPECT_EQ(Rows(), Names{"A"});
  EXPECT_EQ(Selected(), 0);
}

TEST_F(DecoratorEditorTest, TheListSelectsOnPressesAndArrowsButNotOnHover) {
  AddTestDecorators({"A", "B", "C"});
  Focus(nullptr);
  EXPECT_TRUE(OnRow(MT::MOVE, 1)) << "hovering another row shades it";
  EXPECT_EQ(Read([&] { return State().GetMouseOverPos(); }), 1);
  EXPECT_EQ(Selected(), -1);
  ClickRow(1);
  EXPECT_EQ(Selected(), 1);
  EXPECT_FALSE(OnRow(MT::MOVE, 1)) << "the selected row of a focused list is not shaded as hovered";
  EXPECT_FALSE(OnRow(MT::LBUTTON_DOWN, 1)) << "pressing the selected row of a focused list changes nothing";
  EXPECT_FALSE(Read([&] { return List().GetIsMouseCaptured(); })) << "the list never holds the mouse";
  EXPECT_TRUE(Key(list_, kDecoratorKeyDown));
  EXPECT_EQ(Selected(), 2);
  EXPECT_TRUE(Key(list_, kDecoratorKeyHome));
  EXPECT_EQ(Selected(), 0);
  // Another user's removal: the selection is left as it is.
  InTransaction([&] { node_->EraseFromDecorators(0, 3); });
  EXPECT_EQ(Rows(), Names{});
  EXPECT_EQ(Selected(), 0);
}

}  // namespace decorator_editor_test
}  // namespace orvo::test
