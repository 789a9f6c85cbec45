// The auto table: the fill column and row chosen by the children's
// priorities, margins dragged to resize the children of a column or row of
// high priority, its size capabilities and the simple auto table over a
// list of views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovControls/gen/CreateSimpleAutoTable.h"
#include "ovControls/gen/CreateVBoxOf2Views.h"
#include "ovControls/tests/ContainerTestModels.h"

namespace orvo::test {
namespace {

using MT = EMouseEventType;

// Shows small tables of stub views in the fixture's window and checks the layout that results, at
// rest and after simulated mouse events. ShowAuto builds and shows a table, and Extents reads back
// its column or row sizes, each under a lock of its own that ends before it returns. Tests that go
// on to send mouse events keep their own read locks in inner blocks, closed before the next event.
// The table stands at (10, 10), so mouse positions are table positions plus 10.
class AutoTableTest : public ContainerFixture {
 protected:
  // A simple auto table of the views, shown at (10, 10) in the given size.
  AutoTable& ShowAuto(const std::vector<SizedView*>& views, ssize_t rows, ssize_t cols, coord_t w, coord_t h) {
    ptr<IView> table;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      xvector<ptr<IView>> list;
      // A null entry becomes an empty view and keeps its place, so the views after it stay in
      // their cells.
      for (SizedView* v : views) list.PushBack(v ? v->AsView() : ptr<IView>());
      table = CreateSimpleAutoTable(list, rows, cols);
    }
    Show(table, Box2d{10, 10, w, h});
    return *static_cast<AutoTable*>(table.Object);
  }
  // The laid-out widths of the columns (heights of the rows).
  static std::vector<coord_t> Extents(AutoTable& t, bool rows) {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const GridMargins& gm = t.GetGridMargins();
    const std::vector<coord_t>& s = rows ? gm.rowStarts : gm.colStarts;
    const std::vector<coord_t>& e = rows ? gm.rowEnds : gm.colEnds;
    std::vector<coord_t> out;
    // The starts and ends are those of the margins, one more than the columns, so column i runs
    // from the end of margin i to the start of margin i + 1. Margins at 0, 30 and 100 without
    // thickness give 30 and 70.
    for (size_t i = 0; i + 1 < s.size(); ++i) out.push_back(s[i + 1] - e[i]);
    return out;
  }
};

// The fill column gets the ambient width less the other columns, not below 0: 100 - 30 = 70 in the
// first case, while 15 - 20 gives 0 in the last. On equal priorities above 0 the first column
// wins. With no fill column the remaining 50 stays unused.
TEST_F(AutoTableTest, TheHighestPriorityChoosesTheFillColumnAndRow) {
  const struct {
    const char* what;
    VarSizePriority p0, p1;
    coord_t ambient;
    std::vector<coord_t> widths;
  } kCases[] = {
      {"priorities 0 and 5: column 1 fills", 0, 5, 100, {30, 70}},
      {"priorities 5 and 5: column 0 fills", 5, 5, 100, {80, 20}},
      {"priorities 0 and 0: no fill column", 0, 0, 100, {30, 20}},
      {"too little room: the fill column is 0 wide", 5, 0, 15, {0, 20}},
  };
  for (const auto& k : kCases) {
    AutoTable& t = ShowAuto({Sized("A", 30, 10, ESizeCaps::FixedWidthFixedHeight, k.p0),
                             Sized("B", 20, 10, ESizeCaps::FixedWidthFixedHeight, k.p1)},
                            1, 2, k.ambient, 10);
    EXPECT_EQ(Extents(t, false), k.widths) << k.what;
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    // The natural width, 30 + 20, holds in every case, whatever the ambient width and the fill
    // column.
    EXPECT_EQ(t.GetSuggestedWidth(), 50) << k.what;
    EXPECT_EQ(t.GetVarWidthPriority(), std::max(k.p0, k.p1)) << k.what;
  }
  // Rows without priorities: the second row takes what is left; a single
  // row has no fill row.
  AutoTable& three = ShowAuto({Sized("A", 10, 10), Sized("B", 10, 10), Sized("C", 10, 10)}, 3, 1, 10, 100);
  // The middle row gets 100 - 10 - 10 = 80.
  EXPECT_EQ(Extents(three, true), (std::vector<coord_t>{10, 80, 10}));
  AutoTable& one = ShowAuto({Sized("A", 10, 10)}, 1, 1, 10, 100);
  EXPECT_EQ(Extents(one, true), (std::vector<coord_t>{10}));
}

TEST_F(AutoTableTest, AMarginBesideAHighPriorityColumnResizesItsChildren) {
  // Priorities 100 and 200: column 1 fills, margin 1 (at x = 30, grabbed
  // within 3) resizes column 0.
  SizedView* a = Sized("A", 30, 10, ESizeCaps::FixedWidthFixedHeight, 100);
  SizedView* b = Sized("B", 20, 10, ESizeCaps::FixedWidthFixedHeight, 200);
  AutoTable& t = ShowAuto({a, b}, 1, 2, 100, 10);
  EXPECT_EQ(Extents(t, false), (std::vector<coord_t>{30, 70}));
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    const GridResizeCaps& caps = t.GetGridResizeCaps();
    EXPECT_EQ(caps.fillCol, 1);
    // The outer margins resize nothing, even margin 0 beside column 0 of high priority. Margin 1
    // lies between both columns and resizes the one that does not fill.
    EXPECT_EQ(auto_table::ColumnResizedByMargin(caps, 0, false), -1);
    EXPECT_EQ(auto_table::ColumnResizedByMargin(caps, 1, false), 0);
    EXPECT_EQ(auto_table::ColumnResizedByMargin(caps, 2, false), -1);
  }
  // Table x = 32 is 2 off the margin at 30, so it still counts as over it.
  Mouse(MT::MOVE, 10 + 32, 15);
  EXPECT_EQ(t.GetModel().MouseOverColMargin, 1);
  EXPECT_EQ(window_->cursor, EViewCursor::SizeWE);
  Mouse(MT::LBUTTON_DOWN, 10 + 32, 15);
  Mouse(MT::MOVE, 10 + 42, 15);
  // The drag counts from where the button went down: 42 - 32 = 10, so the margin goes to 40 and
  // not to the pointer's 42.
  EXPECT_EQ(Extents(t, false), (std::vector<coord_t>{40, 60})) << "column 0 widens by 10, the fill column loses 10";
  Mouse(MT::MOVE, 10 + 5032, 15);
  {
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    // The pointer is now 5000 past the grab, which would make 30 + 5000 = 5030 without the limit.
    EXPECT_EQ(a->GetSuggestedWidth(), 1920) << "a width drag stops at 1920";
  }
  Mouse(MT::LBUTTON_UP, 10 + 5032, 15);

  // Priorities 200 and 100: column 0 fills, margin 1 resizes column 1,
  // which narrows as the margin moves right.
  SizedView* c = Sized("C", 30, 10, ESizeCaps::FixedWidthFixedHeight, 200);
  SizedView* d = Sized("D", 20, 10, ESizeCaps::FixedWidthFixedHeight, 100);
  AutoTable& u = ShowAuto({c, d}, 1, 2, 100, 10);
  EXPECT_EQ(Extents(u, false), (std::vector<coord_t>{80, 20}));
  Mouse(MT::MOVE, 10 + 80, 15);
  EXPECT_EQ(u.GetModel().MouseOverColMargin, 1);
  Mouse(MT::LBUTTON_DOWN, 10 + 80, 15);
  Mouse(MT::MOVE, 10 + 90, 15);
  Mouse(MT::LBUTTON_UP, 10 + 90, 15);
  // Moving right by 10 takes 10 from column 1, 20 - 10, and the fill column takes it up, 80 + 10.
  EXPECT_EQ(Extents(u, false), (std::vector<coord_t>{90, 10}));
}

// The last two arguments of Sized are the width and height priorities. Row 1 has the higher one
// and fills, so margin 1 at y = 10 resizes row 0. Grabbed at 11 and moved to 5011, it adds 5000 to
// the height of 10, well past the 1920 at which a width stops.
TEST_F(AutoTableTest, AHeightDragHasNoUpperLimit) {
  SizedView* a = Sized("A", 30, 10, ESizeCaps::FixedWidthFixedHeight, 0, 100);
  SizedView* b = Sized("B", 30, 10, ESizeCaps::FixedWidthFixedHeight, 0, 200);
  AutoTable& t = ShowAuto({a, b}, 2, 1, 30, 100);
  EXPECT_EQ(Extents(t, true), (std::vector<coord_t>{10, 90}));
  Mouse(MT::MOVE, 20, 10 + 11);
  EXPECT_EQ(t.GetModel().MouseOverRowMargin, 1);
  EXPECT_EQ(window_->cursor, EViewCursor::SizeNS);
  Mouse(MT::LBUTTON_DOWN, 20, 10 + 11);
  Mouse(MT::MOVE, 20, 10 + 5011);
  Mouse(MT::LBUTTON_UP, 20, 10 + 5011);
  CSpaceLock lock(ECSpaceLockMode::SharedRead);
  EXPECT_EQ(a->GetSuggestedHeight(), 5010);
}

// Width and height are judged apart: one child of variable width is enough for a table of variable
// width, and likewise for height, so two children can each supply one half. A child with related
// width and height makes both variable.
TEST_F(AutoTableTest, SizeCapsFollowTheChildren) {
  const struct {
    std::vector<ESizeCaps> caps;
    ESizeCaps expected;
  } kCases[] = {
      {{ESizeCaps::FixedWidthFixedHeight, ESizeCaps::FixedWidthFixedHeight}, ESizeCaps::FixedWidthFixedHeight},
      {{ESizeCaps::FixedWidthVariableHeight, ESizeCaps::FixedWidthFixedHeight}, ESizeCaps::FixedWidthVariableHeight},
      {{ESizeCaps::VariableWidthFixedHeight, ESizeCaps::FixedWidthFixedHeight}, ESizeCaps::VariableWidthFixedHeight},
      {{ESizeCaps::FixedWidthVariableHeight, ESizeCaps::VariableWidthFixedHeight},
       ESizeCaps::VariableWidthVariableHeight},
      {{ESizeCaps::RelatedWidthAndHeight, ESizeCaps::FixedWidthFixedHeight}, ESizeCaps::VariableWidthVariableHeight},
  };
  for (const auto& k : kCases) {
    AutoTable& t = ShowAuto({Sized("A", 10, 10, k.caps[0]), Sized("B", 10, 10, k.caps[1])}, 1, 2, 20, 10);
    CSpaceLock lock(ECSpaceLockMode::SharedRead);
    EXPECT_EQ(t.GetSizeCaps(), k.expected) << static_cast<int>(k.caps[0]) << " " << static_cast<int>(k.caps[1]);
  }
}

TEST_F(AutoTableTest, ASimpleAutoTableWithFewerViewsLeavesCellsEmptyAndVisitsOnlyChildrenAskedFor) {
  SizedView* a = Sized("A", 10, 10);
  SizedView* b = Sized("B", 20, 15);
  SizedView* c = Sized("C", 30, 5);
  AutoTable& t = ShowAuto({a, b, c}, 2, 2, 100, 100);
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Views fill the cells row by row, so A and C share column 0 and A and B share row 0. A column
  // is as wide as its widest child, max(10, 30) = 30, and a row as high as its tallest, max(10,
  // 15) = 15.
  EXPECT_EQ(t.GetSuggestedWidth(), 30 + 20);
  EXPECT_EQ(t.GetSuggestedHeight(), 15 + 5);
  const ptr<IAutoTableModel> m = t.Model();
  EXPECT_FALSE(m.GetCellView(1, 1)) << "the fourth cell is empty";
  EXPECT_EQ(m.GetCellView(1, 0).Object, c);
  IViewContext* ctx = c->GetContext();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->GetAmbientWidth(), 30);
  EXPECT_EQ(ctx->ChildPosToParent({0, 0}), (Point2d{0, 15}));
  EXPECT_EQ(ctx->GetAmbientHeight(), 85) << "row 1 fills what row 0 leaves";

  // A vertical box of two: each view fills its row.
  SizedView* top = Sized("T", 40, 10);
  SizedView* bottom = Sized("U", 30, 20);
  ptr<IView> box = CreateVBoxOf2Views(top->AsView(), bottom->AsView());
  EXPECT_EQ(box.GetSuggestedWidth(), 40);
  EXPECT_EQ(box.GetSuggestedHeight(), 30);
  struct Count final : IViewVisitor {
    int n = 0;
    void Visit(ptr<IView>) override { ++n; }
  } count;
  // The visit has to follow the size reads above, since a visit reports only children that
  // something has already asked for.
  box.VisitChildViews(count);
  EXPECT_EQ(count.n, 2) << "both were asked for by the sizes";
  // The box is never shown, so its children are not linked and destroyed with a window; the
  // contexts they got from the box are cleared by hand.
  top->AsView().SetContext(nullptr);
  bottom->AsView().SetContext(nullptr);
}

}  // namespace
}  // namespace orvo::test
