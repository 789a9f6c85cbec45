// The grid layout: its sizes and grid margins by the table's rules, the
// children it makes through its model and replaces, their rectangles and
// contexts, hit testing, keys, mouse events, drawing hooks, and the nodes a
// change recomputes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ovControls/gen/CreateGridLayout.h"
#include "ovControls/tests/ContainerTestModels.h"

namespace orvo::test {
namespace {

// ShowGrid builds a model and its grid, keeps the view in grid_ and shows it. A later ShowGrid in
// the same test replaces grid_, so Grid() and grid_ refer to the grid shown last. Tests query it
// under a transaction lock of their own, taken after ShowGrid has returned.
class GridLayoutTest : public ContainerFixture {
 protected:
  // A grid over a new model, shown at (10, 10) in the given size.
  TestGridModel* ShowGrid(ssize_t rows, ssize_t cols, coord_t w, coord_t h,
                          const std::function<void(TestGridModel&)>& setUp) {
    TestGridModel* m = nullptr;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      m = TestGridModel::Make(rows, cols);
      // setUp runs before the grid exists, so its callbacks are in place when the grid first asks
      // the model. The model keeps those callbacks after setUp has returned, so whatever they
      // capture by reference must live in the test body.
      setUp(*m);
      grid_ = CreateGridLayout(m->AsModel());
    }
    Show(grid_, Box2d{10, 10, w, h});
    return m;
  }
  // The cast holds because ShowGrid fills grid_ from CreateGridLayout; before the first ShowGrid
  // there is no object to refer to.
  GridLayout& Grid() { return *static_cast<GridLayout*>(grid_.Object); }

  ptr<IView> grid_;
};

TEST_F(GridLayoutTest, AGridWithoutColumnsIsItsFirstMarginWideAndAColumnWithoutRowsIsEmpty) {
  ShowGrid(1, 0, 100, 40, [](TestGridModel& m) { m.colMargin = [](ssize_t) { return 5.0; }; });
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // With no columns to add up, the sum is 1 and not 0.
    EXPECT_EQ(Grid().GetSumColProportions(), 1.0);
    EXPECT_EQ(Grid().GetTotalColMargins(), 5);
    EXPECT_EQ(grid_.GetSuggestedWidth(), 5);
    // A grid of n columns has n + 1 margins, so one margin remains with no columns: it runs from 0
    // to 5 and makes up the whole width.
    EXPECT_EQ(Grid().GetGridMargins().colStarts, (std::vector<coord_t>{0}));
    EXPECT_EQ(Grid().GetGridMargins().colEnds, (std::vector<coord_t>{5}));
  }
  // Here makeCell is set but there is no row to ask it for, so the suggested, minimum and maximum
  // widths of a column all come out as 0, the maximum included.
  ShowGrid(0, 2, 100, 40, [&](TestGridModel& m) {
    m.makeCell = [&](ssize_t, ssize_t) { return Sized("C", 30, 10)->AsView(); };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(Grid().GetSuggestedColWidthAccordingToChildren(1), 0);
  EXPECT_EQ(Grid().GetMinColWidthAccordingToChildren(1), 0);
  EXPECT_EQ(Grid().GetMaxColWidthAccordingToChildren(1), 0);
  EXPECT_EQ(grid_.GetSuggestedWidth(), 0);
}

// One row of children 10, 20 and 30 wide, margins of 2 around and between
// the columns.
TEST_F(GridLayoutTest, ColumnsTakeSpecifiedGroupAndSpareWidthsByTheTablesRules) {
  // Without other rules the suggested width is 10 + 20 + 30 plus four margins of 2, which is 68.
  // In the third case the spare 100 - 68 = 32 is split 1 : 0 : 3, giving 10 + 8, 20 and 30 + 24. A
  // specified width of -1 means none, while 0 is a real width and drops the child's 20. In the
  // ring, columns 0 and 2 both take the wider 30, so the sum is 80 + 8 = 88.
  const struct {
    const char* name;
    coord_t ambient;
    std::function<float64(ssize_t)> proportion;
    std::function<coord_t(ssize_t)> specified;
    std::function<ssize_t(ssize_t)> next;
    coord_t suggested;
    std::vector<coord_t> colWidths;
  } kCases[] = {
      {"proportions 0 leave the spare width", 100, nullptr, nullptr, nullptr, 68, {10, 20, 30}},
      {"an ambient below the suggested width gives no spare", 50, [](ssize_t) { return 1.0; }, nullptr, nullptr, 68,
       {10, 20, 30}},
      {"spare width by proportions", 100, [](ssize_t c) { return c == 2 ? 3.0 : c == 0 ? 1.0 : 0.0; }, nullptr,
       nullptr, 68, {18, 20, 54}},
      {"a specified width of 0", 100, nullptr, [](ssize_t c) { return c == 1 ? 0.0 : -1.0; }, nullptr, 48, {10, 0, 30}},
      {"a ring 0 -> 2 -> 0", 100, nullptr, nullptr, [](ssize_t c) { return c == 0 ? ssize_t{2} : c == 2 ? 0 : c; }, 88,
       {30, 20, 30}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    ShowGrid(1, 3, k.ambient, 40, [&](TestGridModel& m) {
      m.makeCell = [&](ssize_t, ssize_t c) { return Sized("C", 10.0 * static_cast<coord_t>(c + 1), 10)->AsView(); };
      m.colMargin = [](ssize_t) { return 2.0; };
      m.colProportion = k.proportion;
      m.colWidth = k.specified;
      m.nextCol = k.next;
    });
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(grid_.GetSuggestedWidth(), k.suggested);
    // An ambient of 50 against 68 must give a spare width of 0, not -18, so columns are not shrunk
    // below their suggested widths.
    const coord_t spare = k.ambient > k.suggested ? k.ambient - k.suggested : 0;
    EXPECT_EQ(Grid().GetExcessWidthAvailable(), spare);
    const GridMargins& gm = Grid().GetGridMargins();
    // Three columns have four margins; the loop reads colStarts[c + 1], so a shorter vector has to
    // stop the test here.
    ASSERT_EQ(gm.colStarts.size(), 4u);
    coord_t sum = 0;
    for (ssize_t c = 0; c < 3; ++c) {
      const size_t i = static_cast<size_t>(c);
      // A column fills the gap between the end of the margin before it and the start of the one
      // after it.
      EXPECT_EQ(gm.colStarts[i + 1] - gm.colEnds[i], k.colWidths[i]) << c;
      EXPECT_EQ(Grid().GetActualColWidth(c), k.colWidths[i]) << c;
      sum += k.colWidths[i];
    }
    // The 8 is the four margins of 2. Spare width that no column takes is not added: in the first
    // case the last margin ends at 68 although the ambient is 100.
    EXPECT_EQ(gm.colEnds.back(), sum + 8);
  }
}

TEST_F(GridLayoutTest, AnEmptyCellAddsItsMarginsAndIsNeitherDrawnNorHit) {
  SizedView* a = nullptr;
  TestGridModel* m = ShowGrid(1, 2, 100, 40, [&](TestGridModel& m) {
    a = Sized("A", 20, 10);
    m.makeCell = [&](ssize_t, ssize_t c) { return c == 0 ? a->AsView() : ptr<IView>(); };
    // The margins are in the order left, top, right, bottom, so column 1 has 1 + 3 = 4 across and
    // 2 + 4 = 6 down.
    m.cellMargins = [](ssize_t, ssize_t c) { return c == 1 ? MMargins{1, 2, 3, 4} : MMargins{}; };
  });
  window_->OnPaintInput();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(Grid().GetSuggestedColWidthAccordingToChildren(1), 4);
  EXPECT_EQ(grid_.GetSuggestedWidth(), 24);
  // The 6 of the empty cell's margins is less than A's 10, so A sets the row height.
  EXPECT_EQ(grid_.GetSuggestedHeight(), 10);
  // x is column 0's 20 plus the left margin 1, and y is the top margin 2. No width is left inside
  // the margins, but the row's 10 less 2 and 4 leaves a height of 4.
  EXPECT_EQ(Grid().GetChildrenBoundingRects().At(0, 1), (Box2d{21, 2, 0, 4}));
  EXPECT_EQ(a->draws, 1);
  // The model was asked for both cells; the null answer counts as an answer.
  EXPECT_EQ(m->created.size(), 2u);
  ViewHitLog hits;
  grid_.HitTest(hits, {21, 3});
  EXPECT_EQ(hits.views, (std::vector<void*>{grid_.Object}));
  int visited = 0;
  struct Counter final : IViewVisitor {
    int* n;
    void Visit(ptr<IView> v) override { *n += v ? 1 : 0; }
  } counter;
  counter.n = &visited;
  grid_.VisitChildViews(counter);
  EXPECT_EQ(visited, 1);
}

TEST_F(GridLayoutTest, AnotherViewAfterAnInvalidationReplacesTheOldOne) {
  SizedView* a = nullptr;
  SizedView* b = nullptr;
  bool second = false;
  TestGridModel* m = ShowGrid(1, 1, 100, 40, [&](TestGridModel& m) {
    a = Sized("A", 20, 10);
    b = Sized("B", 30, 10);
    m.makeCell = [&](ssize_t, ssize_t) { return (second ? b : a)->AsView(); };
  });
  window_->OnPaintInput();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_TRUE(a->IsLinked());
  EXPECT_EQ(Grid().GetChild(0, 0).Object, a->AsView().Object);
  // The flag alone changes nothing the grid can notice; Touch invalidates the model, and the next
  // query then asks makeCell again.
  second = true;
  m->Touch();
  EXPECT_EQ(grid_.GetSuggestedWidth(), 30);
  EXPECT_EQ(Grid().GetChild(0, 0).Object, b->AsView().Object);
  // The exchange happens while the queries above are answered, without a paint in between: A loses
  // its link and B gets a context.
  EXPECT_FALSE(a->IsLinked());
  ASSERT_NE(b->GetContext(), nullptr);
  EXPECT_TRUE(b->IsLinked());
  // One call for each view: the repeated queries after Touch reuse B.
  EXPECT_EQ((m->created[{0, 0}]), 2);
  EXPECT_EQ(b->GetAmbientViewWidth(), 30);
}

TEST_F(GridLayoutTest, ARelatedSizeChildWithOptionalStretchKeepsItsAspect) {
  SizedView* a = nullptr;
  ShowGrid(1, 1, 100, 30, [&](TestGridModel& m) {
    a = Sized("A", 20, 10, ESizeCaps::RelatedWidthAndHeight);
    m.makeCell = [&](ssize_t, ssize_t) { return a->AsView(); };
    m.colWidth = [](ssize_t) { return 100.0; };
    m.rowHeight = [](ssize_t) { return 30.0; };
    m.justification = [](ssize_t, ssize_t) {
      return Justify(EHorizJustification::Centre, EVertJustification::Centre, true, true);
    };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The 20 x 10 child may grow by 100 / 20 = 5 across but only 30 / 10 = 3 down. The smaller
  // factor wins, giving 60 x 30, and centring puts it at (100 - 60) / 2 = 20.
  EXPECT_EQ(Grid().GetChildrenBoundingRects().At(0, 0), (Box2d{20, 0, 60, 30}));
  EXPECT_EQ(a->GetAmbientViewWidth(), 60);
  EXPECT_EQ(a->GetAmbientViewHeight(), 30);
  // The context adds the child's offset of (20, 0) to (1, 2).
  EXPECT_EQ(a->GetContext()->ChildPosToParent({1, 2}), (Point2d{21, 2}));
}

TEST_F(GridLayoutTest, AChildsHeightMayFollowTheWidthTheGridGivesIt) {
  // Text wrapped to the width it is given, 1200 square pixels of it, beside
  // a label; the second column takes the spare width.
  SizedView* wrapped = nullptr;
  ShowGrid(1, 2, 100, 80, [&](TestGridModel& m) {
    wrapped = Sized("wrapped", 20, 0, ESizeCaps::VariableWidthFixedHeight);
    wrapped->heightForWidth = [](SizedView& v) {
      const coord_t w = v.GetAmbientViewWidth();
      // The width is tested first, so that a view that has no width yet gives a height of 0
      // instead of dividing by 0.
      return w > 0 ? std::ceil(1200 / w) : 0.0;
    };
    m.makeCell = [&](ssize_t, ssize_t c) { return c == 0 ? Sized("label", 40, 10)->AsView() : wrapped->AsView(); };
    m.colProportion = [](ssize_t c) { return c == 1 ? 1.0 : 0.0; };
    m.justification = [](ssize_t, ssize_t) {
      return Justify(EHorizJustification::Left, EVertJustification::Centre, true, true);
    };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The columns suggest 40 + 20 = 60, and the spare 40 goes to column 1, making it 60 wide. The
  // text is then 1200 / 60 = 20 high. At its suggested width of 20 it would be 60 high, so the row
  // height depends on the final column width.
  EXPECT_EQ(Grid().GetActualChildWidth(0, 1), 60);
  EXPECT_EQ(Grid().GetActualRowHeight(0), 20);
  EXPECT_EQ(Grid().GetChildrenBoundingRects().At(0, 1), (Box2d{40, 0, 60, 20}));
}

TEST_F(GridLayoutTest, OverlappingChildrenAreAllHitInRowMajorOrderThenTheGrid) {
  std::vector<SizedView*> v;
  ShowGrid(1, 2, 100, 40, [&](TestGridModel& m) {
    m.makeCell = [&](ssize_t, ssize_t c) {
      v.push_back(Sized(c == 0 ? "A" : "B", 30, 10));
      return v.back()->AsView();
    };
    // Columns of 10 are narrower than the children's 30, so A covers x from 0 to 30 and B from 10
    // to 40.
    m.colWidth = [](ssize_t) { return 10.0; };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  ViewHitLog hits;
  grid_.HitTest(hits, {15, 5});
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(hits.views, (std::vector<void*>{v[0]->AsView().Object, v[1]->AsView().Object, grid_.Object}));
  // Each point is in the coordinates of the view hit: B starts at x = 10, so 15 becomes 5 there,
  // while A and the grid start at 0.
  EXPECT_EQ(hits.points, (std::vector<Point2d>{{15, 5}, {5, 5}, {15, 5}}));
}

TEST_F(GridLayoutTest, KeysGoToTheChildrenOfALinkedGridAndMouseEventsAboutNoMarginToNobody) {
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    TestGridModel* m = TestGridModel::Make(1, 1);
    m->makeCell = [&](ssize_t, ssize_t) {
      SizedView* a = Sized("U", 20, 10);
      a->takesKeys = true;
      return a->AsView();
    };
    const ptr<IView> unlinked = CreateGridLayout(m->AsModel());
    log_.clear();
    // The child would take the key, but a grid that is not linked does not even make its children
    // to offer it to them.
    EXPECT_FALSE(unlinked.OnKey(WindowsKeyEvent{}));
    EXPECT_TRUE(m->created.empty());
    EXPECT_TRUE(log_.empty());
  }
  TestGridModel* m = ShowGrid(1, 2, 100, 40, [&](TestGridModel& g) {
    g.makeCell = [&](ssize_t, ssize_t c) {
      SizedView* a = Sized(c == 0 ? "A" : "B", 20, 10);
      a->takesKeys = c == 1;
      return a->AsView();
    };
    // Dragging is allowed for every row margin, yet the click at (5, 5) below lies inside a cell
    // and not on a margin, so this permission has no effect there.
    g.enableDragRow = [](ssize_t, MMargins&) { return true; };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  log_.clear();
  EXPECT_TRUE(grid_.OnKey(WindowsKeyEvent{}));
  // A is asked first and declines, so the key goes on to B, which takes it.
  EXPECT_EQ(log_, (Log{"A:OnKey", "B:OnKey"}));
  log_.clear();
  MouseEvent e;
  e.type = EMouseEventType::LBUTTON_DOWN;
  e.isMouseInView = true;
  e.pos = {5, 5};
  EXPECT_FALSE(grid_.OnMouseEvent(e));
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(m->calls.empty());

  // A row margin the model lets be dragged (margin 1 spans y in [12, 14))
  // is hovered with the north-south cursor.
  m->rowMargin = [](ssize_t) { return 2.0; };
  // Margin 0 spans y in [0, 2) and the row of 10 ends at 12, so y = 13 is on margin 1. Only that
  // margin may be dragged, so a wrong index would leave the event unhandled.
  m->enableDragRow = [](ssize_t r, MMargins&) { return r == 1; };
  // The new margins reach the layout only once the model is invalidated.
  m->Touch();
  MouseEvent over;
  over.type = EMouseEventType::MOVE;
  over.isMouseInView = true;
  over.pos = {5, 13};
  EXPECT_TRUE(grid_.OnMouseEvent(over));
  EXPECT_EQ(static_cast<int>(over.cursor), 19);
  EXPECT_EQ(Grid().GetModel().MouseOverRowMargin, 1);
  EXPECT_TRUE(log_.empty());
}

TEST_F(GridLayoutTest, AnEmptyVisibleRectangleStillCallsBothDrawingHooks) {
  TestGridModel* m = ShowGrid(1, 1, 50, 50, [&](TestGridModel& m) {
    m.makeCell = [&](ssize_t, ssize_t) { return Sized("A", 20, 10)->AsView(); };
  });
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // The grid is put back at (500, 500) so that no part of it is visible when the window paints.
    root_->RemoveChild(grid_);
    root_->AddChild(grid_, Box2d{500, 500, 50, 50});
    rect_ = Box2d{500, 500, 50, 50};
  }
  window_->OnPaintInput();
  EXPECT_EQ(m->calls, (std::vector<std::string>{"DrawBelow", "DrawAbove"}));
  // A width or height of 0 or less counts as empty, so only a rectangle with both sides positive
  // fails.
  EXPECT_FALSE(m->lastVisible.w > 0 && m->lastVisible.h > 0);
}

TEST_F(GridLayoutTest, ACellsMarginsRecomputeOnlyItsRowsAndColumnsNodes) {
  TestGridModel* m = ShowGrid(3, 3, 200, 200, [&](TestGridModel& m) {
    m.makeCell = [&](ssize_t r, ssize_t c) {
      return Sized("C" + std::to_string(r) + std::to_string(c), 10, 10)->AsView();
    };
  });
  window_->OnPaintInput();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(grid_.GetSuggestedWidth(), 30);
  // Each of the four is 30. Asking for them also brings the minimum and maximum nodes into being,
  // which the count below needs.
  EXPECT_EQ(grid_.GetMinWidth() + grid_.GetMaxWidth() + grid_.GetMinHeight() + grid_.GetMaxHeight(), 120);
  int measured = 0;
  Grid().ForEachNode([&](DGBaseNode& n) {
    measured += std::string(n.GetDescription().CStr()).find("AccordingToChildren") != std::string::npos;
  });
  // Three quantities (suggested, minimum, maximum) for each of three columns and three rows.
  EXPECT_EQ(measured, 18);
  m->TouchCellMargins(1, 1);
  std::set<std::string> dirty;
  // The dirty nodes are collected before the next size query, which would recompute them and clear
  // the marks.
  Grid().ForEachNode([&](DGBaseNode& n) {
    const std::string name(n.GetDescription().CStr());
    if (n.IsDirty() && name.find("AccordingToChildren") != std::string::npos) dirty.insert(name);
  });
  // Cell (1, 1) affects three nodes of column 1 and three of row 1; the other 12 keep their
  // values.
  EXPECT_EQ(dirty, (std::set<std::string>{"DrawGridLayoutMixin::GetMaxColWidthAccordingToChildren(1)",
                                          "DrawGridLayoutMixin::GetMaxRowHeightAccordingToChildren(1)",
                                          "DrawGridLayoutMixin::GetMinColWidthAccordingToChildren(1)",
                                          "DrawGridLayoutMixin::GetMinRowHeightAccordingToChildren(1)",
                                          "DrawGridLayoutMixin::GetSuggestedColWidthAccordingToChildren(1)",
                                          "DrawGridLayoutMixin::GetSuggestedRowHeightAccordingToChildren(1)"}));
  EXPECT_EQ(grid_.GetSuggestedWidth(), 30);
  // Recomputing sizes reuses the children: each cell was made once in the whole test.
  for (const auto& [cell, n] : m->created) EXPECT_EQ(n, 1) << cell.first << "," << cell.second;
}

TEST_F(GridLayoutTest, NodesAreNamedByQuantityAndKeyAndGoWhenTheViewIsDestroyed) {
  ShowGrid(1, 2, 100, 40, [&](TestGridModel& m) {
    m.makeCell = [&](ssize_t, ssize_t) { return Sized("C", 10, 10)->AsView(); };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // Nodes are made on demand, so a query has to come before the names are listed.
  grid_.GetSuggestedWidth();
  std::vector<std::string> children;
  Grid().ForEachNode([&](DGBaseNode& n) {
    const std::string name(n.GetDescription().CStr());
    // A match at position 0 is a prefix test, which leaves out nodes that merely mention GetChild.
    if (name.rfind("DrawGridLayoutMixin::GetChild(", 0) == 0) children.push_back(name);
  });
  EXPECT_EQ(children, (std::vector<std::string>{"DrawGridLayoutMixin::GetChild(0,0)", "DrawGridLayoutMixin::GetChild(0,1)"}));

  root_->RemoveChild(grid_);
  window_->BeginEvent();
  int keyed = 0;
  Grid().ForEachNode([&](DGBaseNode& n) {
    const std::string name(n.GetDescription().CStr());
    // Counts names with something between the parentheses, such as GetChild(0,1). A name ending in
    // () has no key and may remain.
    keyed += name.back() == ')' && name[name.size() - 2] != '(';
  });
  EXPECT_EQ(keyed, 0);
}

}  // namespace
}  // namespace orvo::test
