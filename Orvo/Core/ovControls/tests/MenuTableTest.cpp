// The menu table: items row by row in the model's columns, each made once
// per cell until what it read changes, and replaced items unlinked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ovControls/gen/CreateMenuCtrl.h"
#include "ovControls/scrolling/ScrollView.h"
#include "ovControls/tests/ContainerTestModels.h"

namespace orvo::test {
namespace {

class MenuTableTest : public ContainerFixture {
 protected:
  void MakeMenu(ssize_t columns, ssize_t items) {
    ptr<IView> menu;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      model_ = TestMenuModel::Make(columns, items, &log_);
      menu = CreateMenuCtrl(model_->AsModel());
      table_ = static_cast<SimpleScrollModel*>(menu.GetViewModel().Object)->CreateView();
      EXPECT_FALSE(model_->GetView()) << "the menu model is not given the view";
    }
    Show(menu, Box2d{0, 0, 400, 300});
    window_->OnPaintInput();
  }
  MenuTableCtrlModel& Table() { return *static_cast<MenuTableCtrlModel*>(table_.GetViewModel().Object); }

  TestMenuModel* model_ = nullptr;
  ptr<IView> table_;
};

TEST_F(MenuTableTest, ItemsFillTheRowsOfTheColumnsOnce) {
  MakeMenu(3, 7);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  MenuTableCtrlModel& t = Table();
  EXPECT_EQ(t.GetNumCols(), 3);
  EXPECT_EQ(t.GetNumRows(), 3);
  EXPECT_EQ(model_->made.size(), 7u);
  EXPECT_FALSE(t.GetCellView(2, 1));
  EXPECT_FALSE(t.GetCellView(2, 2));
  const ptr<IView> item5 = t.GetCellView(1, 2);
  EXPECT_EQ(item5.Object, model_->latest[5]);
  EXPECT_TRUE(item5.IsLinked());
  auto* cell = dynamic_cast<TableCellContext*>(item5.GetContext());
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->row, 1);
  EXPECT_EQ(cell->col, 2);
  // A second read makes nothing.
  log_.clear();
  EXPECT_EQ(t.GetCellView(1, 2).Object, item5.Object);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(t.Cells().Find({1, 2})->GetDescription(), xstring("MenuTableCtrlModel::GetCellView(1,2)"));
  // Every item is stretched over its cell inside a margin of 1.
  EXPECT_EQ(item5.GetAmbientViewWidth(), table_.GetAmbientViewWidth() / 3 - 2);
}

// Cells read again make new items and unlink the old ones; a cell that
// the new grid no longer has keeps its item until the menu goes.
TEST_F(MenuTableTest, ANewColumnCountRemakesEveryItemAndUnlinksTheOld) {
  MakeMenu(3, 7);
  std::map<ssize_t, SizedView*> old;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    old = model_->latest;
    model_->columns = 2;
    model_->Touch();
  }
  window_->OnPaintInput();
  window_->BeginEvent();
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(Table().GetNumRows(), 4);
    ASSERT_EQ(model_->made.size(), 14u) << "every item made anew";
    for (const ssize_t i : {0, 1, 3, 4, 6}) {
      EXPECT_FALSE(old[i]->AsView().IsLinked()) << i;
      EXPECT_TRUE(old[i]->Lifecycle().calledOnDestroyView) << i;
    }
    EXPECT_EQ(Table().GetCellView(3, 0).Object, model_->latest[6]);
    EXPECT_TRUE(model_->latest[6]->AsView().IsLinked());
    EXPECT_TRUE(old[2]->AsView().IsLinked()) << "cell (0, 2) is not read again";
    root_->RemoveChild(shown_);
  }
  window_->BeginEvent();
  for (SizedView* v : model_->made) EXPECT_TRUE(v->Lifecycle().calledOnDestroyView);
}

TEST_F(MenuTableTest, EmptyMenusAndColumnCountsBelowOne) {
  MakeMenu(3, 0);
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(Table().GetNumRows(), 0);
    EXPECT_TRUE(model_->made.empty());
  }
  MakeMenu(0, 3);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(Table().GetNumCols(), 1);
  EXPECT_EQ(Table().GetNumRows(), 3);
  EXPECT_EQ(Table().GetCellView(2, 0).Object, model_->latest[2]);
  EXPECT_FALSE(CreateMenuCtrl(nullptr));
}

}  // namespace
}  // namespace orvo::test
