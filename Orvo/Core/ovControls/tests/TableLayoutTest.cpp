// The table's layout: its sizes, the grid margins with spare room shared by
// proportions and columns grouped to one width, the placing of children in
// their cells, tables without rows or columns, and the searches over the
// grid margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "ovControls/gen/CreateGridLayout.h"
#include "ovControls/gen/CreateTableCtrl.h"
#include "ovControls/tests/ContainerTestModels.h"

namespace orvo::test {
namespace {

// Fixture for the layout tests. A test passes ShowTable a function that sets the model's answers,
// and ShowTable makes the table over them and shows it. The test then takes a new space lock and
// reads sizes, grid margins and child rectangles through the model. The answers are callbacks that
// the layout may call whenever it reads the model, so what they capture by reference must live as
// long as the test still asks the table for anything.
class TableLayout : public ContainerFixture {
 protected:
  // A table over the model, shown at (10, 10) in the given size.
  TestTableModel* ShowTable(ssize_t rows, ssize_t cols, coord_t w, coord_t h,
                            const std::function<void(TestTableModel&)>& setUp) {
    TestTableModel* m = nullptr;
    ptr<IView> table;
    {
      // The lock covers only the making of the model and the table. It is released before Show
      // runs, and each test takes a lock of its own for the reads that follow.
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      m = TestTableModel::Make(rows, cols);
      // The answers are set before the table is created, so the table does not see the model
      // without them.
      setUp(*m);
      table = CreateTableCtrl(m->AsModel());
      EXPECT_EQ(table.Object, m->Table().Object) << "the model was given the table";
    }
    model_ = m;
    Show(table, Box2d{10, 10, w, h});
    return m;
  }
  // Margin i spans [colStarts[i], colEnds[i]), and column c is the room between margins:
  // [colEnds[c], colStarts[c + 1]). So n columns have n + 1 entries in each vector. Grid and
  // ChildRect go through model_, so they need a ShowTable before them and answer for the table
  // shown last.
  const GridMargins& Grid() { return model_->TableObject().GetGridMargins(); }
  // The rectangle is in the table's own coordinates: the table's place at (10, 10) does not enter
  // into it.
  Box2d ChildRect(ssize_t r, ssize_t c) { return model_->TableObject().GetChildRect(r, c); }

  TestTableModel* model_ = nullptr;
};

// The suggested size is the child's plus the cell margins: 30 + 1 + 1 = 32 by 10 + 1 + 1 = 12. The
// proportion of 1 gives the column all the spare 100 - 32 = 68, so it becomes 100 wide, and the
// stretched child gets 100 - 2 = 98 by 40 - 2 = 38.
TEST_F(TableLayout, OneCellWithMarginsAndAProportionStretchesItsChildOverTheAmbientWidth) {
  SizedView* child = nullptr;
  TestTableModel* m = ShowTable(1, 1, 100, 40, [&](TestTableModel& m) {
    child = Sized("C", 30, 10);
    m.makeCell = [&](ssize_t, ssize_t) { return child->AsView(); };
    m.cellMargins = [](ssize_t, ssize_t) { return MMargins{1, 1, 1, 1}; };
    m.colProportion = m.rowProportion = [](ssize_t) { return 1.0; };
    m.justification = [](ssize_t, ssize_t) { return Stretched(); };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> t = m->Table();
  EXPECT_EQ(t.GetSuggestedWidth(), 32);
  EXPECT_EQ(t.GetSuggestedHeight(), 12);
  EXPECT_EQ(ChildRect(0, 0), (Box2d{1, 1, 98, 38}));
  EXPECT_EQ(child->GetAmbientViewWidth(), 98);
  EXPECT_EQ(child->GetAmbientViewHeight(), 38);
  EXPECT_EQ(Grid().colStarts, (std::vector<coord_t>{0, 100}));
}

// Neither proportions nor justification are set here. The spare width of 100 - 30 = 70 is reported
// as excess but enters no column, so the last margin stays at 30 and the child keeps its suggested
// size.
TEST_F(TableLayout, WithTheBaseAnswersTheSpareWidthIsLeftOver) {
  SizedView* child = nullptr;
  TestTableModel* m = ShowTable(1, 1, 100, 40, [&](TestTableModel& m) {
    child = Sized("C", 30, 10);
    m.makeCell = [&](ssize_t, ssize_t) { return child->AsView(); };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(m->Table().GetSuggestedWidth(), 30);
  EXPECT_EQ(m->TableObject().GetExcessWidthAvailable(), 70);
  EXPECT_EQ(Grid().colStarts, (std::vector<coord_t>{0, 30})) << "proportion 0 takes no spare width";
  EXPECT_EQ(ChildRect(0, 0), (Box2d{0, 0, 30, 10}));
  EXPECT_EQ(child->GetAmbientViewWidth(), 30);
}

// A width of -1 means not specified, so column 1 takes its child's 20 and the suggested width is
// 10 + 20 + 30 = 60. The spare 200 - 60 = 140 goes to column 1, the only one with a proportion,
// which becomes 160 wide and spans [10, 170). Starts and ends are equal because the column margins
// have no width.
TEST_F(TableLayout, SpecifiedWidthsAndAProportionGiveTheSpareWidthToTheProportionalColumn) {
  TestTableModel* m = ShowTable(1, 3, 200, 20, [&](TestTableModel& m) {
    m.makeCell = [this](ssize_t, ssize_t c) { return Sized("C" + std::to_string(c), 20, 10)->AsView(); };
    m.colWidth = [](ssize_t c) { return std::vector<coord_t>{10, -1, 30}[static_cast<size_t>(c)]; };
    m.colProportion = [](ssize_t c) { return c == 1 ? 1.0 : 0.0; };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(m->Table().GetSuggestedWidth(), 60);
  EXPECT_EQ(Grid().colEnds, (std::vector<coord_t>{0, 10, 170, 200}));
  EXPECT_EQ(Grid().colStarts, (std::vector<coord_t>{0, 10, 170, 200}));
}

TEST_F(TableLayout, GroupedColumnsShareTheWidestWidth) {
  TestTableModel* m = ShowTable(1, 3, 300, 20, [&](TestTableModel& m) {
    m.makeCell = [this](ssize_t, ssize_t c) {
      return Sized("C", std::vector<coord_t>{40, 10, 70}[static_cast<size_t>(c)], 10)->AsView();
    };
    // nextCol links the columns of a group into a ring: 0 -> 2 -> 0, while column 1 leads to
    // itself and is alone. Columns 0 and 2 both get max(40, 70) = 70, and column 1 keeps its 10.
    m.nextCol = [](ssize_t c) { return c == 0 ? 2 : c == 2 ? 0 : c; };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(Grid().colStarts, (std::vector<coord_t>{0, 70, 80, 150}));
  EXPECT_EQ(m->Table().GetSuggestedWidth(), 150);
}

// The walk from column 0 or column 2 enters the loop at column 1 and never meets its start again,
// so it needs an end other than coming back. The widths stay 40, 10 and 70, because column 1 is
// narrower than both columns that lead to it.
TEST_F(TableLayout, AGroupRingThatDoesNotComeBackEndsAndIsTracedOnce) {
  // The capture is made before the table is shown, so that it also holds what the first layout
  // traces.
  TraceCapture trace;
  ShowTable(1, 3, 300, 20, [&](TestTableModel& m) {
    m.makeCell = [this](ssize_t, ssize_t c) {
      return Sized("C", std::vector<coord_t>{40, 10, 70}[static_cast<size_t>(c)], 10)->AsView();
    };
    m.nextCol = [](ssize_t c) { return c == 0 ? 1 : 1; };  // 0 -> 1 -> 1 -> ...
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  EXPECT_EQ(Grid().colStarts, (std::vector<coord_t>{0, 40, 50, 120}));
  const std::string text = trace.Text();
  const std::string line = "does not come back";
  ASSERT_NE(text.find(line), std::string::npos);
  // The first and the last occurrence are the same one, although the rings of two columns fail to
  // close.
  EXPECT_EQ(text.find(line), text.rfind(line)) << "traced once";
}

TEST_F(TableLayout, JustificationPlacesTheChildInItsCell) {
  // Column 0 is 15 wide; column 1 too, but its cell's right margin of 20
  // leaves a box of -5 (negative room). Rows are 40 high.
  struct Case {
    const char* what;
    ssize_t col;
    coord_t cw, ch;  // the child's suggested size
    MJustify j;
    ESizeCaps caps;
    Box2d rect;
  };
  using H = EHorizJustification;
  using V = EVertJustification;
  // In the cell of 15 x 40, centring gives (15 - 10) / 2 = 2.5, floored to 2, and right and bottom
  // give 15 - 10 = 5 and 40 - 10 = 30. Keeping the aspect scales 10 x 20 by 1.5 to 15 x 30, which
  // centred vertically starts at (40 - 30) / 2 = 5. A child of 15 x 40 fits both ways at scale 1.
  // With a width of 0 there is no ratio to keep, so the suggested size stands.
  const Case kCases[] = {
      {"centre of 10 in [0, 15]", 0, 10, 10, Justify(H::Centre, V::Top), ESizeCaps::FixedWidthFixedHeight,
       {2, 0, 10, 10}},
      {"right and bottom", 0, 10, 10, Justify(H::Right, V::Bottom), ESizeCaps::FixedWidthFixedHeight,
       {5, 30, 10, 10}},
      {"aspect in a tall cell: the height fits", 0, 10, 20, Justify(H::Left, V::Centre, false, false, true),
       ESizeCaps::FixedWidthFixedHeight, {0, 5, 15, 30}},
      {"aspect, a tie: the width branch", 0, 15, 40, Justify(H::Right, V::Bottom, false, false, true),
       ESizeCaps::FixedWidthFixedHeight, {0, 0, 15, 40}},
      {"aspect with a zero extent counts as not set", 0, 0, 10, Justify(H::Left, V::Top, false, false, true),
       ESizeCaps::FixedWidthFixedHeight, {0, 0, 0, 10}},
      {"optional stretch of a fixed child keeps its justification", 0, 10, 10,
       Justify(H::Left, V::Top, true, true), ESizeCaps::FixedWidthFixedHeight, {0, 0, 10, 10}},
      {"optional stretch of a variable child stretches it", 0, 10, 10, Justify(H::Left, V::Top, true, true),
       ESizeCaps::VariableWidthVariableHeight, {0, 0, 15, 40}},
      {"optional stretch of a related child keeps its aspect", 0, 10, 20, Justify(H::Left, V::Top, true, false),
       ESizeCaps::RelatedWidthAndHeight, {0, 0, 15, 30}},
  };
  for (const Case& k : kCases) {
    SizedView* child = nullptr;
    // The table gets far more width than its two columns of 15 need. With no proportions set the
    // rest stays unused, so the cells keep the sizes the cases count on.
    ShowTable(1, 2, 400, 40, [&](TestTableModel& m) {
      child = Sized("C", k.cw, k.ch, k.caps);
      // The other column gets a null view, which leaves its cell empty.
      m.makeCell = [&](ssize_t, ssize_t c) { return c == k.col ? child->AsView() : nullptr; };
      m.colWidth = [](ssize_t) { return 15.0; };
      m.rowHeight = [](ssize_t) { return 40.0; };
      m.cellMargins = [](ssize_t, ssize_t c) { return c == 1 ? MMargins{0, 0, 20, 0} : MMargins{}; };
      m.justification = [&](ssize_t, ssize_t) { return k.j; };
    });
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    EXPECT_EQ(ChildRect(0, k.col), k.rect) << k.what;
    // The child must be told the same width as its rectangle has, or it would lay itself out for
    // another size than it is given.
    EXPECT_EQ(child->GetAmbientViewWidth(), k.rect.w) << k.what << ": the child's ambient width";
  }
}

TEST_F(TableLayout, NegativeRoomCentresAtTheFloor) {
  // A 10-wide child centred in [0, -5] starts at floor(-7.5).
  SizedView* child = nullptr;
  ShowTable(1, 1, 400, 40, [&](TestTableModel& m) {
    child = Sized("C", 10, 10);
    m.makeCell = [&](ssize_t, ssize_t) { return child->AsView(); };
    m.colWidth = [](ssize_t) { return 15.0; };
    m.cellMargins = [](ssize_t, ssize_t) { return MMargins{0, 0, 20, 0}; };
    m.justification = [](ssize_t, ssize_t) { return Justify(EHorizJustification::Centre, EVertJustification::Top); };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  // The room is 15 - 20 = -5, and (-5 - 10) / 2 = -7.5. Cutting off the fraction would give -7, so
  // this tells a floor from a truncation, which a positive offset such as 2.5 cannot.
  EXPECT_EQ(ChildRect(0, 0).x, -8);
}

TEST_F(TableLayout, ATableWithoutRowsOrColumnsIsItsMarginsOnly) {
  // A grid missing either dimension counts as empty in both: with 0 x 3 there is still just one
  // column margin in the grid margins.
  for (const auto& [rows, cols] : {std::pair<ssize_t, ssize_t>{0, 0}, {0, 3}, {2, 0}}) {
    TestTableModel* m = ShowTable(rows, cols, 100, 50, [&](TestTableModel& m) {
      m.makeCell = [this](ssize_t, ssize_t) { return Sized("C", 10, 10)->AsView(); };
      m.colMargin = [](ssize_t) { return 2.0; };
      m.rowMargin = [](ssize_t) { return 3.0; };
    });
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    const GridMargins& gm = Grid();
    EXPECT_EQ(gm.colStarts.size(), 1u) << rows << "x" << cols;
    EXPECT_EQ(gm.rowStarts.size(), 1u) << rows << "x" << cols;
    EXPECT_EQ(gm.colEnds, (std::vector<coord_t>{2}));
    // The suggested sizes, unlike the grid margins, still count the margins of the dimension that
    // is there: 0 x 3 suggests 2 * 4 = 8 wide, and 2 x 0 suggests 3 * 3 = 9 high.
    EXPECT_EQ(m->Table().GetSuggestedWidth(), 2.0 * (cols > 0 ? cols + 1 : 1));
    EXPECT_EQ(m->Table().GetSuggestedHeight(), 3.0 * (rows > 0 ? rows + 1 : 1));
    EXPECT_EQ(m->cellViewCalls, 0) << "no cell is asked for";
  }
}

TEST_F(TableLayout, SizesSumTheCellsAndMarginsAndNotANumberDoesNotBreakTheLayout) {
  TestTableModel* m = ShowTable(2, 2, 400, 300, [&](TestTableModel& m) {
    m.makeCell = [this](ssize_t r, ssize_t c) {
      SizedView* v = Sized("C", 10 + 10 * c, 5 + 5 * r);
      v->minSize = {1.0 + c, 2.0 + r};
      v->maxSize = {100.0 + c, 200.0 + r};
      return v->AsView();
    };
    m.colMargin = [](ssize_t) { return 1.0; };
    m.cellMargins = [](ssize_t, ssize_t) { return MMargins{1, 0, 1, 0}; };
    m.colWidth = [](ssize_t c) { return c == 0 ? 50.0 : -1.0; };
  });
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const ptr<IView> t = m->Table();
  // Column 0 has its specified 50, to which the cell margins are not added. Column 1 has its
  // child's 20 plus 2 of cell margins, and the three column margins of 1 add 3, which makes 75.
  EXPECT_EQ(t.GetSuggestedWidth(), 50 + 22 + 3);
  EXPECT_EQ(t.GetMinWidth(), (1 + 2) + (2 + 2) + 3) << "specified widths play no part";
  EXPECT_EQ(t.GetMaxWidth(), (100 + 2) + (101 + 2) + 3);
  // No row margins are set and the cell margins are 0 at top and bottom, so heights are the plain
  // sums over the rows.
  EXPECT_EQ(t.GetMinHeight(), 2 + 3);
  EXPECT_EQ(t.GetSuggestedHeight(), 5 + 10);

  // The answers change under the shown table, and Touch makes it read them again instead of
  // answering from what it has kept. The results are not compared: the test asks only that the
  // calls come back with widths that are not a number and proportions that are infinite.
  m->colWidth = [](ssize_t) { return std::nan(""); };
  m->colProportion = [](ssize_t) { return std::numeric_limits<float64>::infinity(); };
  m->Touch();
  (void)Grid();
  (void)ChildRect(1, 1);
  (void)t.GetSuggestedWidth();
}

// The table and the grid layout size and place their columns by one rule:
// over one model's answers they give the same sums and the same grid
// margins, to the bit, also at the edges. One row of children 10, 20 and
// 30 wide (fewer or more columns repeat the pattern), stretched over their
// cells, with margins of 2.
class GridSumEdges : public ContainerFixture {
 protected:
  struct Answers {
    ssize_t cols = 3;
    coord_t ambient = 100;
    // Left null, it leaves the model's proportion answer unset.
    std::function<float64(ssize_t)> proportion;
  };
  // Serves both model types, which name these answers alike. Being a template with parameters, it
  // does not override gtest's SetUp(), so the base fixture's own set-up still runs.
  template <class Model>
  void SetUp(Model& m, const Answers& a) {
    m.makeCell = [this](ssize_t, ssize_t c) { return Sized("C", 10.0 * static_cast<coord_t>(c % 3 + 1), 10)->AsView(); };
    m.colMargin = [](ssize_t) { return 2.0; };
    m.colProportion = a.proportion;
    m.justification = [](ssize_t, ssize_t) { return Stretched(); };
  }
  // What a container worked out, read while it is shown.
  struct Sums {
    // The values are copies, so the table's and the layout's can be compared after both locks are
    // gone.
    float64 sumProportions = 0;
    coord_t totalMargins = 0;
    coord_t suggested = 0;
    GridMargins gm;
    std::vector<coord_t> cellWidths;  // the room each column gives its cells
  };
  // The two containers share the names of the getters used here but not the one for a cell's
  // width, so the caller passes that in. The loop counts the columns of the grid margins, not
  // those of the model, whose count may be negative.
  template <class Container, class F>
  static Sums Read(Container& c, F&& cellWidth) {
    Sums s{c.GetSumColProportions(), c.GetTotalColMargins(), c.GetSuggestedWidth(), c.GetGridMargins(), {}};
    for (ssize_t i = 0; i < s.gm.NumCols(); ++i) s.cellWidths.push_back(cellWidth(i));
    return s;
  }
};

TEST_F(GridSumEdges, TheTableAndTheGridLayoutAgreeAtTheEdges) {
  const float64 nan = std::nan(""), inf = std::numeric_limits<float64>::infinity();
  // The suggested width of 68 is 10 + 20 + 30 plus four margins of 2, which leaves 32 to share at
  // an ambient of 100. A column gains spare * proportion / sum: with 1, 0 and 3 the gains are 8, 0
  // and 24. A sum of 0 is replaced by 1 to keep the division possible, while the single
  // proportions stay: 1, -1 and 0 give 10 + 32 = 42, 20 - 32 = -12 and 30.
  const struct {
    const char* name;
    Answers answers;
    float64 sumProportions;
    coord_t suggested;
    std::vector<coord_t> colWidths;  // empty: checked only for agreement
  } kCases[] = {
      {"all proportions 0 leave the spare width", {3, 100, nullptr}, 1, 68, {10, 20, 30}},
      {"proportions fill the spare width", {3, 100, [](ssize_t c) { return c == 1 ? 0.0 : c == 0 ? 1.0 : 3.0; }}, 4,
       68, {18, 20, 54}},
      {"a proportion not a finite number counts as 0",
       {3, 100, [&](ssize_t c) { return c == 0 ? nan : c == 1 ? 1.0 : inf; }}, 1, 68, {10, 52, 30}},
      {"every proportion not a number: the sum is 1", {3, 100, [&](ssize_t) { return nan; }}, 1, 68, {10, 20, 30}},
      {"proportions that sum to 0 count as 1 and enter unchanged",
       {3, 100, [](ssize_t c) { return c == 0 ? 1.0 : c == 1 ? -1.0 : 0.0; }}, 1, 68, {42, -12, 30}},
      {"an ambient below the suggested width leaves no spare", {3, 50, [](ssize_t) { return 1.0; }}, 3, 68,
       {10, 20, 30}},
      {"no columns: the first margin", {0, 100, [](ssize_t) { return 1.0; }}, 1, 2, {}},
      {"a negative count is no columns", {-2, 100, [](ssize_t) { return 1.0; }}, 1, 2, {}},
      {"fractions add in one order", {3, 100.1, [](ssize_t c) { return c == 0 ? 0.1 : c == 1 ? 0.7 : 0.2; }}, 1.0, 68,
       {}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    const Box2d rect{10, 10, k.answers.ambient, 40};
    Sums table, grid;
    {
      TestTableModel* m = nullptr;
      {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        m = TestTableModel::Make(1, k.answers.cols);
        SetUp(*m, k.answers);
        // The returned view is not kept, since the model was given the table and hands it out
        // through Table().
        CreateTableCtrl(m->AsModel());
      }
      Show(m->Table(), rect);
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      TableCtrl& t = m->TableObject();
      table = Read(t, [&](ssize_t c) { return t.GetActualChildWidth(0, c); });
    }
    {
      ptr<IView> view;
      {
        CSpaceLock lock(ECSpaceLockMode::Transaction);
        TestGridModel* m = TestGridModel::Make(1, k.answers.cols);
        SetUp(*m, k.answers);
        view = CreateGridLayout(m->AsModel());
      }
      Show(view, rect);
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      // The cast relies on CreateGridLayout returning a view whose object is a GridLayout.
      GridLayout& g = *static_cast<GridLayout*>(view.Object);
      grid = Read(g, [&](ssize_t c) { return g.GetActualColWidth(c); });
    }

    EXPECT_NEAR(table.sumProportions, k.sumProportions, 1e-12);
    EXPECT_EQ(table.suggested, k.suggested);
    // Compared exactly, unlike the expected sum above: floating-point sums depend on the order of
    // the additions, so a different order in one container could show here as a difference in the
    // last bit.
    EXPECT_EQ(grid.sumProportions, table.sumProportions);
    EXPECT_EQ(grid.totalMargins, table.totalMargins);
    EXPECT_EQ(grid.suggested, table.suggested);
    EXPECT_EQ(grid.gm.colStarts, table.gm.colStarts);
    EXPECT_EQ(grid.gm.colEnds, table.gm.colEnds);
    if (k.answers.cols <= 0) {
      EXPECT_EQ(table.totalMargins, 2);
      EXPECT_EQ(table.gm.colStarts, (std::vector<coord_t>{0}));
      EXPECT_EQ(table.gm.colEnds, (std::vector<coord_t>{2}));
    } else if (k.colWidths.empty()) {
      // The columns fill the ambient width but never shrink below the suggested one. The fractions
      // make the last edge inexact, hence the tolerance.
      EXPECT_NEAR(table.gm.colEnds.back(), std::max(k.answers.ambient, k.suggested), 1e-9);
    } else {
      // Starts with the four margins of 2, so that adding the columns gives the last margin's end:
      // 8 + 18 + 20 + 54 = 100 when the proportions fill the ambient width.
      coord_t sum = 8;
      for (size_t c = 0; c < k.colWidths.size(); ++c) {
        EXPECT_EQ(table.gm.colStarts[c + 1] - table.gm.colEnds[c], k.colWidths[c]) << c;
        EXPECT_EQ(table.cellWidths[c], k.colWidths[c]) << c;
        EXPECT_EQ(grid.cellWidths[c], k.colWidths[c]) << c;
        sum += k.colWidths[c];
      }
      EXPECT_EQ(table.gm.colEnds.back(), sum);
    }
  }
}

TEST(GridSearches, FindAndVisibleRangesFollowHalfOpenCells) {
  // Three columns: margins [0, 2), [12, 14), [24, 26), [36, 38).
  GridMargins gm;
  gm.colStarts = {0, 12, 24, 36};
  gm.colEnds = {2, 14, 26, 38};
  gm.rowStarts = {0, 10};
  gm.rowEnds = {0, 10};
  const struct {
    coord_t x;
    bool found;
    // A cell holds its first point and not its end: 2 is in column 0, while 12 is already margin.
    // Points on a margin or outside the grid find nothing, and then the index is not checked.
    ssize_t col;
  } kFinds[] = {{-1, false, -1}, {0, false, -1}, {1.5, false, -1}, {2, true, 0}, {11.9, true, 0},
                {12, false, -1}, {14, true, 1},   {25, false, -1},  {35, true, 2}, {36, false, -1},
                {40, false, -1}};
  for (const auto& f : kFinds) {
    const GridFind r = FindColAt(gm, f.x);
    EXPECT_EQ(r.found, f.found) << f.x;
    if (f.found) {
      EXPECT_EQ(r.index, f.col) << f.x;
    }
  }
  const struct {
    coord_t x0, x1;
    ssize_t first, end;
  } kRanges[] = {{0, 38, 0, 3}, {13, 20, 1, 2}, {14, 25, 1, 2}, {-10, -5, 0, 0}, {50, 60, 2, 3}, {3, 14, 0, 1}};
  for (const auto& k : kRanges) {
    const GridRange r = GetVisibleColRange(gm, k.x0, k.x1);
    EXPECT_EQ(r.first, k.first) << k.x0 << " " << k.x1;
    EXPECT_EQ(r.end, k.end) << k.x0 << " " << k.x1;
  }
}

// The blue of 1.25 shows the order of the steps. The tint comes before the limit to 1, as 1.25 *
// 0.8 = 1.0 and not 0.8, and the shade comes after it, as the darker half has 1 * 0.61 and not
// 1.25 * 0.61. Hovering and dragging tint alike, and alpha passes through unchanged.
TEST(GridSearches, RaisedMarginsTintHoveredAndDraggedBandsAndShadeHalves) {
  // One column and one row: margins [0, 2) and [12, 14) each way.
  GridMargins gm;
  gm.colStarts = gm.rowStarts = {0, 12};
  gm.colEnds = gm.rowEnds = {2, 14};
  DragGridLines dgl;
  dgl.MouseOverColMargin = 1;
  dgl.DragRowMargin = 0;
  const std::vector<ColouredQuad> q = GridMarginsRaisedQuads(gm, dgl, 1.0f, 0.5f, 1.25f, 0.7f);
  // Two margins each way with two halves each make 8. A wrong count stops the test here, before
  // the loop indexes the quads.
  ASSERT_EQ(q.size(), 8u);
  const struct {
    Box2d rect;
    float32 r, g, b;
  } kQuads[] = {
      // Rows first, across the grid: the top half in the base colour, the
      // bottom half at 0.61 of it; row margin 0 is dragged (0.8).
      {{0, 0, 14, 1}, 0.8f, 0.4f, 1.0f},
      {{0, 1, 14, 1}, 0.8f * 0.61f, 0.4f * 0.61f, 0.61f},
      {{0, 12, 14, 1}, 1.0f, 0.5f, 1.0f},
      {{0, 13, 14, 1}, 0.61f, 0.5f * 0.61f, 0.61f},
      // Then columns, down the grid: the left half at 0.61, the right half
      // in the base colour; column margin 1 is hovered.
      {{0, 0, 1, 14}, 0.61f, 0.5f * 0.61f, 0.61f},
      {{1, 0, 1, 14}, 1.0f, 0.5f, 1.0f},
      {{12, 0, 1, 14}, 0.8f * 0.61f, 0.4f * 0.61f, 0.61f},
      {{13, 0, 1, 14}, 0.8f, 0.4f, 1.0f},
  };
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(q[i].rect, kQuads[i].rect) << i;
    EXPECT_FLOAT_EQ(q[i].r, kQuads[i].r) << i;
    EXPECT_FLOAT_EQ(q[i].g, kQuads[i].g) << i;
    EXPECT_FLOAT_EQ(q[i].b, kQuads[i].b) << i;
    EXPECT_EQ(q[i].a, 0.7f) << i;
  }
}

}  // namespace
}  // namespace orvo::test
